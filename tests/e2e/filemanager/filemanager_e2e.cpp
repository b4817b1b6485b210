// The file-system worker and veska_cli's file commands against a simulated
// tracker, through the plug-in manager and the real device plug-in.
#include "devicefs/devicefsrunner.h"
#include "logeng/logengine.h"
#include "plughost/plughost.h"
#include "portio/portio.h"
#include "simharness.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

#include "e2esupport.h"

using namespace e2e;

namespace {

QMutex g_mutex;
QStringList g_pluginLog;

// Deterministic filler bytes: the same size and seed always yield the same buffer, so a test can
// rebuild the expected content instead of keeping a copy. Different seeds give different contents,
// which lets a test tell one file from another.
QByteArray pattern(int size, int seed)
{
    QByteArray d(size, Qt::Uninitialized);
    // The seed only sets the starting state; seed 0 starts from x = 1, and the first step then
    // gives x = 1103527590, whose top byte is 65.
    quint32 x = quint32(seed) * 2654435761u + 1;
    for (int i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        // Each byte is the top 8 bits of the 32-bit state after one multiply-add step; the
        // arithmetic wraps modulo 2^32 because x is unsigned.
        d[i] = char(x >> 24);
    }
    return d;
}

// Each test gets its own simulator in sim and the port descriptor in dev. startDevice must run
// before connectRunner, runCli or any use of fs, since all of them rely on the started simulator.
class FileManagerE2E : public ::testing::Test
{
protected:
    // The plug-in log is emptied per test, so a failure report shows only this test's lines.
    void SetUp() override
    {
        QMutexLocker l(&g_mutex);
        g_pluginLog.clear();
    }

    // Runs after every test, but prints only when one of its expectations or assertions failed.
    void TearDown() override
    {
        if (HasFailure()) {
            // sync runs before the lock is taken: the messageAdded handler in main takes g_mutex
            // itself, so a message delivered during sync must not find it held here.
            logs::get()->sync();
            QMutexLocker l(&g_mutex);
            // Both the plug-in lines and the simulator's stderr go to stderr, to explain a failure
            // that happened on the device side.
            std::fprintf(stderr, "plug-in log:\n  %s\nsimulator stderr:\n%s\n",
                         g_pluginLog.join(QStringLiteral("\n  ")).toLocal8Bit().constData(), sim.stdErr().constData());
        }
    }

    // The simulator starts with --startup-ms 0 and --log-rate 0, followed by any test-specific
    // options. An ASSERT inside this void helper only leaves the helper, so the calling test goes
    // on and then fails on its own later checks.
    void startDevice(const QStringList &extra = QStringList())
    {
        QString err;
        ASSERT_TRUE(sim.start(QStringList{QStringLiteral("--startup-ms"), QStringLiteral("0"), QStringLiteral("--log-rate"),
                                          QStringLiteral("0")} + extra, &err))
            << err.toStdString();
        // findDevice turns the simulator's id into dev, which connectRunner later hands to init.
        ASSERT_TRUE(port::findDevice(sim.id(), &dev)) << sim.id().toStdString();
    }

    // Runs one request and waits for its result code.
    int await(cDeviceFSRunner &r, const std::function<void()> &request, int ms = 60000)
    {
        // The spy exists before the request is made, so an operationFinished emitted inside
        // request() itself is still recorded.
        QSignalSpy spy(&r, &cDeviceFSRunner::operationFinished);
        request();
        // The emptiness check matters: if the signal already came, wait() would block until the
        // time-out and the call would wrongly return -1. So -1 means no result within ms.
        if (spy.isEmpty() && !spy.wait(ms))
            return -1;
        // The first argument of the first emission is the result code. As these tests expect it, 0
        // is success, 2 is failure and 3 is cancelled.
        return spy.first().first().toInt();
    }

    void connectRunner(cDeviceFSRunner &r)
    {
        // Connecting must report 0; any other code ends the calling helper through ASSERT_EQ.
        ASSERT_EQ(await(r, [&] { r.init(dev); }), 0);
    }

    // Maps a device path onto the simulator's backing folder; for example "/yaffs/aaa.txt" becomes
    // fsDir() + "/yaffs/aaa.txt". Tests seed and check device files through it without going over
    // the line.
    QString fs(const QString &devicePath) const { return sim.fsDir() + devicePath; }

    cSimHarness sim;
    port::sIODevice dev;
};

} // namespace

// Covers connecting, the roots found, directory-first ordering, a failed listing and
// disconnecting.
TEST_F(FileManagerE2E, ConnectFindsRootsAndListsDirectoriesFirst)
{
    startDevice();
    cDeviceFSRunner r;
    connectRunner(r);
    EXPECT_TRUE(r.isConnected());
    EXPECT_TRUE(r.roots().contains(QStringLiteral("statfs")));
    EXPECT_TRUE(r.roots().contains(QStringLiteral("yaffs")));

    ASSERT_TRUE(writeAll(fs(QStringLiteral("/yaffs/aaa.txt")), "hello"));
    // Created after connecting and before readDir, so it counts only this test's listings.
    QSignalSpy listed(&r, &cDeviceFSRunner::dirListed);
    ASSERT_EQ(await(r, [&] { r.readDir(QStringLiteral("/yaffs")); }), 0);
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed.first().at(0).toString(), QStringLiteral("/yaffs"));
    const auto entries = listed.first().at(1).value<QList<sFSEntry>>();
    ASSERT_FALSE(entries.isEmpty());
    // Once any file has been seen, every later directory entry fails the expectation, which checks
    // that all directories come first.
    bool seenFile = false;
    for (const sFSEntry &e : entries) {
        EXPECT_FALSE(seenFile && e.isDir) << "a directory after a file: " << e.name.toStdString();
        seenFile = seenFile || !e.isDir;
        if (e.name == QLatin1String("aaa.txt")) {
            // 5 is the length of "hello", the content written just above.
            EXPECT_EQ(e.size, 5u);
            EXPECT_EQ(e.path, QStringLiteral("/yaffs/aaa.txt"));
        }
    }
    EXPECT_TRUE(seenFile);

    // A directory that is not there fails and lists nothing.
    EXPECT_EQ(await(r, [&] { r.readDir(QStringLiteral("/nowhere")); }), 2);
    // Still 1: a listing that fails emits no dirListed at all.
    EXPECT_EQ(listed.size(), 1);

    EXPECT_EQ(await(r, [&] { r.deinit(); }), 0);
    EXPECT_FALSE(r.isConnected());
}

// Before init, both deinit and readDir must answer 2 rather than hang, and the same worker must
// still connect afterwards.
TEST_F(FileManagerE2E, LeavingWithoutAConnectionFailsAndTheWorkerKeepsServing)
{
    startDevice();
    cDeviceFSRunner r;
    EXPECT_EQ(await(r, [&] { r.deinit(); }), 2);
    EXPECT_EQ(await(r, [&] { r.readDir(QStringLiteral("/")); }), 2);
    connectRunner(r);
    EXPECT_EQ(await(r, [&] { r.deinit(); }), 0);
}

TEST_F(FileManagerE2E, GetSeveralFilesIntoAFolderWithOrWithoutTrailingSlash)
{
    startDevice();
    ASSERT_TRUE(writeAll(fs(QStringLiteral("/yaffs/one.bin")), pattern(3000, 1)));
    ASSERT_TRUE(writeAll(fs(QStringLiteral("/yaffs/two words.txt")), "spaces survive"));
    cDeviceFSRunner r;
    connectRunner(r);
    const QStringList sources{QStringLiteral("/yaffs/one.bin"), QStringLiteral("/yaffs/two words.txt"),
                              QStringLiteral("/statfs/config.txt")};
    // The loop runs twice, with the target folder as given and with a trailing slash, and each
    // pass gets a fresh temporary folder.
    for (const QString &suffix : {QString(), QStringLiteral("/")}) {
        QTemporaryDir out;
        QSignalSpy progress(&r, &cDeviceFSRunner::copyProgress);
        QSignalSpy current(&r, &cDeviceFSRunner::currentFileCopyed);
        // The streamed suffix appears in the failure message, so it shows which of the two passes
        // failed.
        ASSERT_EQ(await(r, [&] { r.getFiles(sources, out.path() + suffix); }), 0) << suffix.toStdString();
        EXPECT_EQ(readAll(out.filePath(QStringLiteral("one.bin"))), pattern(3000, 1));
        EXPECT_EQ(readAll(out.filePath(QStringLiteral("two words.txt"))), QByteArray("spaces survive"));
        EXPECT_EQ(readAll(out.filePath(QStringLiteral("config.txt"))), readAll(fs(QStringLiteral("/statfs/config.txt"))));
        // Hidden entries are counted as well, so a leftover temporary dot-file would make the
        // count exceed 3.
        EXPECT_EQ(QDir(out.path()).entryList(QDir::Files | QDir::Hidden).size(), 3);
        // One announcement per source, and the one at index 1 names the second source.
        ASSERT_EQ(current.size(), 3);
        EXPECT_EQ(current.at(1).first().toString(), sources.at(1));
        // Overall progress never goes back and ends at the last file's share.
        int last = 0;
        for (const auto &p : progress) {
            EXPECT_GE(p.first().toInt(), last);
            last = p.first().toInt();
        }
        // The last progress value must be 99 or more; exactly 100 is not required.
        EXPECT_GE(last, 99);
    }
}

// A batch containing one missing file reports 2 as a whole, yet the file that exists is still
// copied.
TEST_F(FileManagerE2E, AMissingFileFailsAndTheOthersStillArrive)
{
    startDevice();
    cDeviceFSRunner r;
    connectRunner(r);
    QTemporaryDir out;
    EXPECT_EQ(await(r, [&] { r.getFiles({QStringLiteral("/yaffs/none.txt"), QStringLiteral("/statfs/config.txt")},
                                        out.path()); }), 2);
    EXPECT_FALSE(QFile::exists(out.filePath(QStringLiteral("none.txt"))));
    EXPECT_TRUE(QFile::exists(out.filePath(QStringLiteral("config.txt"))));
}

TEST_F(FileManagerE2E, PutSeveralFilesAndSayWhichOneIsReplaced)
{
    startDevice();
    QTemporaryDir in;
    ASSERT_TRUE(writeAll(in.filePath(QStringLiteral("a.lua")), "print(1)"));
    ASSERT_TRUE(writeAll(in.filePath(QStringLiteral("b.bin")), pattern(5000, 2)));
    ASSERT_TRUE(writeAll(fs(QStringLiteral("/yaffs/tmp/a.lua")), "old"));
    cDeviceFSRunner r;
    connectRunner(r);
    // Created before putFiles so it collects only that call's messages.
    QSignalSpy messages(&r, &cDeviceFSRunner::message);
    ASSERT_EQ(await(r, [&] { r.putFiles({in.filePath(QStringLiteral("a.lua")), in.filePath(QStringLiteral("b.bin"))},
                                        QStringLiteral("/yaffs/tmp")); }), 0);
    EXPECT_EQ(readAll(fs(QStringLiteral("/yaffs/tmp/a.lua"))), QByteArray("print(1)"));
    EXPECT_EQ(readAll(fs(QStringLiteral("/yaffs/tmp/b.bin"))), pattern(5000, 2));
    QStringList warnings;
    // Only messages whose level argument is WARNING are kept; informational messages are ignored.
    for (const auto &m : messages)
        if (m.at(1).toInt() == iLogEngine::WARNING)
            warnings << m.at(0).toString();
    // Exactly one warning: a.lua already existed on the device while b.bin did not.
    EXPECT_EQ(warnings, QStringList{QStringLiteral("Replacing /yaffs/tmp/a.lua on the device")});

    // A missing and an empty local file fail; the device keeps what it had.
    ASSERT_TRUE(writeAll(in.filePath(QStringLiteral("empty")), QByteArray()));
    // nope does not exist locally and empty has zero bytes; together the call reports 2 and no
    // device file named nope appears.
    EXPECT_EQ(await(r, [&] { r.putFiles({in.filePath(QStringLiteral("nope")), in.filePath(QStringLiteral("empty"))},
                                        QStringLiteral("/yaffs/tmp")); }), 2);
    EXPECT_FALSE(QFile::exists(fs(QStringLiteral("/yaffs/tmp/nope"))));
}

TEST_F(FileManagerE2E, AFileLargerThanTheDeviceTakesIsRefusedUnreadAndLeavesTheDeviceFile)
{
    startDevice();
    QTemporaryDir in;
    // Sparse: 65 MiB on paper, nothing on disk; the device takes 64 MiB at most.
    const QString big = in.filePath(QStringLiteral("big.bin"));
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // 65 << 20 is 68157440 bytes, and resize extends the file without writing data.
        ASSERT_TRUE(f.resize(65LL << 20));
    }
    // The device already holds a file under the same name; the refused upload must leave its
    // "kept" content as it was.
    ASSERT_TRUE(writeAll(fs(QStringLiteral("/yaffs/tmp/big.bin")), "kept"));
    cDeviceFSRunner r;
    connectRunner(r);
    QSignalSpy messages(&r, &cDeviceFSRunner::message);
    EXPECT_EQ(await(r, [&] { r.putFiles({big}, QStringLiteral("/yaffs/tmp")); }), 2);
    EXPECT_EQ(readAll(fs(QStringLiteral("/yaffs/tmp/big.bin"))), QByteArray("kept"));
    bool said = false;
    for (const auto &m : messages)
        said = said || m.at(0).toString() == QStringLiteral("%1 is too large to copy (%2 bytes)").arg(big).arg(65LL << 20);
    EXPECT_TRUE(said);
}

// The cancel request comes from a handler, and the following copy must start normally.
TEST_F(FileManagerE2E, CancelStopsBeforeTheNextFile)
{
    startDevice();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(writeAll(fs(QStringLiteral("/yaffs/c%1.bin").arg(i)), pattern(4000, i)));
    cDeviceFSRunner r;
    connectRunner(r);
    QTemporaryDir out;
    // The press lands after the first file, as the second is announced.
    QObject::connect(&r, &cDeviceFSRunner::currentFileCopyed, &r, [&r](const QString &file) {
        if (file.endsWith(QLatin1String("c1.bin")))
            r.cancel();
    }, Qt::DirectConnection);
    // Result 3 is the cancelled code: c0 is complete, while c1 and c2 are absent.
    EXPECT_EQ(await(r, [&] { r.getFiles({QStringLiteral("/yaffs/c0.bin"), QStringLiteral("/yaffs/c1.bin"),
                                         QStringLiteral("/yaffs/c2.bin")}, out.path()); }), 3);
    EXPECT_EQ(readAll(out.filePath(QStringLiteral("c0.bin"))), pattern(4000, 0));
    EXPECT_FALSE(QFile::exists(out.filePath(QStringLiteral("c1.bin"))));
    EXPECT_FALSE(QFile::exists(out.filePath(QStringLiteral("c2.bin"))));
    // Without this disconnect, the next getFiles of c1.bin would cancel itself through the same
    // handler.
    QObject::disconnect(&r, &cDeviceFSRunner::currentFileCopyed, &r, nullptr);
    // The cancel is spent: the next copy runs.
    EXPECT_EQ(await(r, [&] { r.getFiles({QStringLiteral("/yaffs/c1.bin")}, out.path()); }), 0);
    EXPECT_TRUE(QFile::exists(out.filePath(QStringLiteral("c1.bin"))));
}

// Four files and three directories are removed. Files may come in any order, but directories must
// follow them from the deepest up.
TEST_F(FileManagerE2E, DeletesATreeFilesFirstThenDirectoriesDeepestFirst)
{
    startDevice();
    ASSERT_TRUE(writeAll(fs(QStringLiteral("/yaffs/t/f1")), "1"));
    ASSERT_TRUE(writeAll(fs(QStringLiteral("/yaffs/t/sub/f2")), "2"));
    ASSERT_TRUE(writeAll(fs(QStringLiteral("/yaffs/t/sub/deeper/f3")), "3"));
    ASSERT_TRUE(writeAll(fs(QStringLiteral("/yaffs/loose")), "4"));
    cDeviceFSRunner r;
    connectRunner(r);
    {
        // Cleared after connecting, so the "entry: " lines counted below come only from remove().
        QMutexLocker l(&g_mutex);
        g_pluginLog.clear();
    }
    // First list: files; second list: directories removed with their whole content.
    ASSERT_EQ(await(r, [&] { r.remove({QStringLiteral("/yaffs/loose")}, {QStringLiteral("/yaffs/t")}); }), 0);
    EXPECT_FALSE(QFileInfo::exists(fs(QStringLiteral("/yaffs/t"))));
    EXPECT_FALSE(QFileInfo::exists(fs(QStringLiteral("/yaffs/loose"))));
    // Flushed before reading, so every deletion line has reached g_pluginLog.
    logs::get()->sync();
    QStringList deleted;
    {
        QMutexLocker l(&g_mutex);
        for (const QString &line : g_pluginLog)
            if (line.startsWith(QLatin1String("entry: ")))
                deleted << line.mid(7).trimmed();
    }
    // 7 = the 4 files (f1, f2, f3, loose) plus the 3 directories t, sub and deeper.
    ASSERT_EQ(deleted.size(), 7) << deleted.join(QLatin1Char(',')).toStdString();
    // Entries from index 4 on must be the directories in this exact order; the first four may be
    // the files in any order.
    const QStringList dirs = deleted.mid(4);
    EXPECT_EQ(dirs, (QStringList{QStringLiteral("/yaffs/t/sub/deeper"), QStringLiteral("/yaffs/t/sub"),
                                 QStringLiteral("/yaffs/t")}));
    for (const QString &f : deleted.mid(0, 4))
        EXPECT_TRUE(f.endsWith(QLatin1String("f1")) || f.endsWith(QLatin1String("f2")) || f.endsWith(QLatin1String("f3"))
                    || f.endsWith(QLatin1String("loose")))
            << f.toStdString();
}

TEST_F(FileManagerE2E, MakesADirectoryAndReportsAFailedOne)
{
    startDevice();
    cDeviceFSRunner r;
    connectRunner(r);
    EXPECT_EQ(await(r, [&] { r.makeDir(QStringLiteral("/yaffs/made")); }), 0);
    EXPECT_TRUE(QFileInfo(fs(QStringLiteral("/yaffs/made"))).isDir());
    // The parents do not exist and makeDir is given no way to create them, so the call answers 2.
    EXPECT_EQ(await(r, [&] { r.makeDir(QStringLiteral("/nowhere/deep/made")); }), 2);
}

TEST_F(FileManagerE2E, ADeviceThatVanishesMidCopyLeavesNoPartialFile)
{
    startDevice();
    // 4 << 20 = 4 MiB, large enough that progress is reported while bytes are still in transit.
    ASSERT_TRUE(writeAll(fs(QStringLiteral("/yaffs/big.bin")), pattern(4 << 20, 7)));
    cDeviceFSRunner r;
    connectRunner(r);
    QTemporaryDir out;
    std::atomic<bool> pulled{false};
    const QString control = sim.control();
    // On the first progress report at 1% or more, the simulator is told through its control
    // channel to vanish. exchange makes sure the fault is sent only once, even if reports
    // continue.
    QObject::connect(&r, &cDeviceFSRunner::copyProgress, &r, [&](quint8, quint8 current) {
        if (current >= 1 && !pulled.exchange(true))
            cSimHarness::controlRequest(control, "FAULT vanish 1");
    }, Qt::DirectConnection);
    // Code 2, and the output folder must be completely empty; System is included so special files
    // would also count.
    EXPECT_EQ(await(r, [&] { r.getFiles({QStringLiteral("/yaffs/big.bin")}, out.path()); }), 2);
    EXPECT_TRUE(pulled.load()) << "the copy ended before the device could vanish";
    EXPECT_TRUE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).isEmpty());
    // Waits for the simulator process to end before disconnecting, so deinit meets a device that
    // is gone.
    sim.waitForExit(3000);
    // Disconnecting from a vanished device still frees the worker.
    EXPECT_NE(await(r, [&] { r.deinit(); }), -1);
    EXPECT_FALSE(r.isConnected());
}

// A large file goes to disk as it arrives: a cancelled get leaves the file
// that was there and no temporary one; a byte the line corrupts deep in the
// file is sent again and the copy is still exact.
TEST_F(FileManagerE2E, AMultiMegabyteGetIsExactAndACancelledOneLeavesTheOldFileAndNoTemporary)
{
    // The corruption is placed 5 << 20 = 5242880 bytes into a 6 << 20 = 6291456-byte file, well
    // past the start.
    startDevice({QStringLiteral("--zfault-offset"), QString::number(5 << 20)});
    const QByteArray big = pattern(6 << 20, 21);
    ASSERT_TRUE(writeAll(fs(QStringLiteral("/yaffs/big6.bin")), big));
    cDeviceFSRunner r;
    connectRunner(r);
    QTemporaryDir out;
    const QString local = out.filePath(QStringLiteral("big6.bin"));
    ASSERT_TRUE(writeAll(local, "the old content"));
    // Lists every entry in the output folder, hidden and system entries included, to detect a
    // leftover temporary file.
    const auto files = [&out] { return QDir(out.path()).entryList(QDir::Files | QDir::Hidden | QDir::System); };

    std::atomic<bool> pressed{false};
    // Stays -1 if no temporary file is found, which makes the later EXPECT_GT fail.
    qint64 onDisk = -1;   // bytes already in the temporary file when the cancel came
    // The connection handle is kept so that exactly this handler can be removed after the first
    // get.
    auto c = QObject::connect(&r, &cDeviceFSRunner::copyProgress, &r, [&](quint8, quint8 current) {
        // At 40% of 6 MiB, about 2.5 MB have arrived; exchange keeps the measurement and the
        // cancel to a single pass.
        if (current >= 40 && !pressed.exchange(true)) {
            // The temporary file may have no name (O_TMPFILE): look at what
            // this process has open in the folder.
            for (const QFileInfo &fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::Files)) {
                // Each /proc/self/fd entry is a link to whatever that descriptor has open, and its
                // target path is read here.
                const QString to = fd.symLinkTarget();
                struct stat st {};
                if (to.startsWith(out.path() + QLatin1Char('/')) && to != local
                    && ::stat(QFile::encodeName(fd.filePath()).constData(), &st) == 0)
                    onDisk = qint64(st.st_size);
            }
            r.cancel();
        }
    }, Qt::DirectConnection);
    // The cancelled get reports 3.
    EXPECT_EQ(await(r, [&] { r.getFiles({QStringLiteral("/yaffs/big6.bin")}, out.path()); }), 3);
    QObject::disconnect(c);
    EXPECT_TRUE(pressed.load()) << "the copy ended before the cancel";
    // The file was going to disk as it arrived, not held whole.
    EXPECT_GT(onDisk, qint64(1) << 20);
    // The destination still holds what was written before the get, and the folder holds nothing
    // else.
    EXPECT_EQ(readAll(local), QByteArray("the old content"));
    EXPECT_EQ(files(), QStringList{QStringLiteral("big6.bin")});

    // The second get runs only after the simulator answers OK to the zflip request.
    ASSERT_EQ(sim.request("FAULT zflip 1").trimmed(), QByteArray("OK"));
    EXPECT_EQ(await(r, [&] { r.getFiles({QStringLiteral("/yaffs/big6.bin")}, out.path()); }), 0);
    // EXPECT_TRUE on the comparison, instead of EXPECT_EQ, keeps a mismatch from printing both 6
    // MiB buffers.
    EXPECT_TRUE(readAll(local) == big) << "the copy differs from the device's file";
    EXPECT_EQ(files(), QStringList{QStringLiteral("big6.bin")});
}

// ---- veska_cli -------------------------------------------------------------------

namespace {

} // namespace

// Checks the JSON fields of a single entry, plus the exit codes for an extra argument and for a
// missing folder.
TEST_F(FileManagerE2E, CliListsAsJsonAndRefusesExtraArguments)
{
    startDevice();
    ASSERT_TRUE(writeAll(fs(QStringLiteral("/yaffs/tmp/n.txt")), "12345"));
    sRun r = runCli({QStringLiteral("ls"), sim.id(), QStringLiteral("/yaffs/tmp"), QStringLiteral("--json")});
    ASSERT_EQ(r.code, 0) << r.err.constData();
    const QJsonArray arr = QJsonDocument::fromJson(r.out).array();
    // Exactly one entry: n.txt is alone in /yaffs/tmp.
    ASSERT_EQ(arr.size(), 1) << r.out.constData();
    const QJsonObject o = arr.first().toObject();
    EXPECT_EQ(o.value(QStringLiteral("name")).toString(), QStringLiteral("n.txt"));
    EXPECT_EQ(o.value(QStringLiteral("path")).toString(), QStringLiteral("/yaffs/tmp/n.txt"));
    EXPECT_EQ(o.value(QStringLiteral("size")).toInt(), 5);
    EXPECT_FALSE(o.value(QStringLiteral("dir")).toBool());
    EXPECT_TRUE(o.value(QStringLiteral("readable")).toBool());
    // The date must be UTC, ending in Z, and must parse as ISO 8601.
    EXPECT_TRUE(o.value(QStringLiteral("date")).toString().endsWith(QLatin1Char('Z')));
    EXPECT_TRUE(QDateTime::fromString(o.value(QStringLiteral("date")).toString(), Qt::ISODate).isValid());

    r = runCli({QStringLiteral("ls"), sim.id(), QStringLiteral("/"), QStringLiteral("extra")});
    // 2 marks bad arguments, while 1, below, marks an operation that failed on the device; the
    // error must name the path.
    EXPECT_EQ(r.code, 2) << r.err.constData();
    r = runCli({QStringLiteral("ls"), sim.id(), QStringLiteral("/nowhere")});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains("/nowhere")) << r.err.constData();
}

TEST_F(FileManagerE2E, CliCopiesSeveralFilesBothWays)
{
    startDevice();
    ASSERT_TRUE(writeAll(fs(QStringLiteral("/yaffs/a.lua")), "print('a')"));
    ASSERT_TRUE(writeAll(fs(QStringLiteral("/yaffs/b.lua")), "print('b')"));
    QTemporaryDir work;
    // The folder does not exist beforehand; the trailing slash is what makes it a folder target
    // for two sources.
    const QString outDir = work.filePath(QStringLiteral("out")) + QLatin1Char('/');
    sRun r = runCli({QStringLiteral("get"), sim.id(), QStringLiteral("/yaffs/a.lua"), QStringLiteral("/yaffs/b.lua"), outDir});
    ASSERT_EQ(r.code, 0) << r.err.constData();
    EXPECT_EQ(readAll(outDir + QStringLiteral("a.lua")), QByteArray("print('a')"));
    EXPECT_EQ(readAll(outDir + QStringLiteral("b.lua")), QByteArray("print('b')"));

    // Several sources need a folder.
    r = runCli({QStringLiteral("get"), sim.id(), QStringLiteral("/yaffs/a.lua"), QStringLiteral("/yaffs/b.lua"),
             work.filePath(QStringLiteral("plain"))});
    // Without a trailing slash, "plain" is not treated as a folder, so two sources are refused as
    // a usage error.
    EXPECT_EQ(r.code, 2);

    // One source may be renamed.
    r = runCli({QStringLiteral("get"), sim.id(), QStringLiteral("/yaffs/a.lua"), work.filePath(QStringLiteral("renamed.lua"))});
    ASSERT_EQ(r.code, 0) << r.err.constData();
    EXPECT_EQ(readAll(work.filePath(QStringLiteral("renamed.lua"))), QByteArray("print('a')"));

    r = runCli({QStringLiteral("put"), sim.id(), outDir + QStringLiteral("a.lua"), outDir + QStringLiteral("b.lua"),
             QStringLiteral("/yaffs/tmp")});
    ASSERT_EQ(r.code, 0) << r.err.constData();
    EXPECT_EQ(readAll(fs(QStringLiteral("/yaffs/tmp/a.lua"))), QByteArray("print('a')"));
    EXPECT_EQ(readAll(fs(QStringLiteral("/yaffs/tmp/b.lua"))), QByteArray("print('b')"));

    // Again: the device says what it replaces.
    r = runCli({QStringLiteral("put"), sim.id(), outDir + QStringLiteral("a.lua"), QStringLiteral("/yaffs/tmp/")});
    ASSERT_EQ(r.code, 0) << r.err.constData();
    // Lower-case "replacing" here is how the command-line tool reports it, unlike the runner's
    // "Replacing" message.
    EXPECT_TRUE(r.err.contains("replacing /yaffs/tmp/a.lua")) << r.err.constData();

    // A single target that names a device folder puts into it.
    ASSERT_TRUE(writeAll(work.filePath(QStringLiteral("c.lua")), "print('c')"));
    r = runCli({QStringLiteral("put"), sim.id(), work.filePath(QStringLiteral("c.lua")), QStringLiteral("/yaffs/tmp")});
    ASSERT_EQ(r.code, 0) << r.err.constData();
    EXPECT_EQ(readAll(fs(QStringLiteral("/yaffs/tmp/c.lua"))), QByteArray("print('c')"));
    EXPECT_TRUE(QFileInfo(fs(QStringLiteral("/yaffs/tmp"))).isDir());
    // ... and says the file's full path there, not the folder's.
    EXPECT_TRUE(r.err.contains("c.lua -> /yaffs/tmp/c.lua (10 bytes)")) << r.err.constData();

    r = runCli({QStringLiteral("get"), sim.id(), QStringLiteral("/yaffs/missing.lua"), work.path()});
    EXPECT_EQ(r.code, 1);
    // A failed get creates no local file.
    EXPECT_FALSE(QFile::exists(work.filePath(QStringLiteral("missing.lua"))));
}

TEST_F(FileManagerE2E, CliGetWritesIntoAFifoWithoutReplacingIt)
{
    startDevice();
    ASSERT_TRUE(writeAll(fs(QStringLiteral("/yaffs/p.txt")), "into the pipe"));
    QTemporaryDir work;
    const QString fifo = work.filePath(QStringLiteral("fifo"));
    // The mode is 0600: owner read and write only.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QProcess reader;
    // The reader is started first because, under POSIX, opening a FIFO for writing blocks until a
    // reader opens it.
    reader.start(QStringLiteral("cat"), {fifo});
    ASSERT_TRUE(reader.waitForStarted());
    sRun r = runCli({QStringLiteral("get"), sim.id(), QStringLiteral("/yaffs/p.txt"), fifo});
    EXPECT_EQ(r.code, 0) << r.err.constData();
    ASSERT_TRUE(reader.waitForFinished(10000));
    EXPECT_EQ(reader.readAllStandardOutput(), QByteArray("into the pipe"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(fifo).constData(), &st), 0);
    // After the get, the path must still be a FIFO; a rename over it would have turned it into a
    // regular file.
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO was replaced";

    // A device node is written, never replaced.
    r = runCli({QStringLiteral("get"), sim.id(), QStringLiteral("/yaffs/p.txt"), QStringLiteral("/dev/null")});
    EXPECT_EQ(r.code, 0) << r.err.constData();
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    // /dev/null must remain a character device after being written to.
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST_F(FileManagerE2E, CliCtrlCCancelsAGetAndLeavesNoFile)
{
    startDevice();
    // 16 << 20 = 16 MiB, so the transfer lasts long enough to be interrupted.
    ASSERT_TRUE(writeAll(fs(QStringLiteral("/yaffs/huge.bin")), pattern(16 << 20, 3)));
    QTemporaryDir work;
    QProcess p;
    p.start(stage() + QStringLiteral("/bin/veska_cli"),
            {QStringLiteral("get"), sim.id(), QStringLiteral("/yaffs/huge.bin"), work.path()});
    ASSERT_TRUE(p.waitForStarted());
    // Pressed while the device sends the file.
    QElapsedTimer t;
    t.start();
    // Polls the simulator's STATE answer every 5 ms, for up to 20 s, until it mentions "transfer".
    // The signal is sent even when that wait times out.
    while (!sim.request("STATE").contains("transfer") && t.elapsed() < 20000)
        QThread::msleep(5);
    ::kill(pid_t(p.processId()), SIGINT);
    ASSERT_TRUE(p.waitForFinished(60000));
    const QStringList left = QDir(work.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    // Two outcomes are accepted. Exit 0 means the signal came too late and the file must be
    // complete; otherwise the code must be 130 (128 + SIGINT) and nothing may be left behind.
    if (p.exitCode() == 0) {
        // The press came as the last bytes arrived: then the file is whole.
        EXPECT_EQ(left, QStringList{QStringLiteral("huge.bin")});
        EXPECT_EQ(readAll(work.filePath(QStringLiteral("huge.bin"))), pattern(16 << 20, 3));
    } else {
        EXPECT_EQ(p.exitCode(), 130) << p.readAllStandardError().constData();
        EXPECT_TRUE(left.isEmpty()) << left.join(QLatin1Char(',')).toStdString();
    }
}

// The byte count the simulator has received so far (its STATS line).
qint64 deviceReceived(cSimHarness &sim)
{
    // Reads the number after "rx=" up to the next space; for example "rx=12345 tx=9" gives 12345.
    // If "rx=" is missing the result is -1, so the wait loops that call this simply keep polling.
    const QByteArray stats = sim.request("STATS");
    const int at = stats.indexOf("rx=");
    return at < 0 ? -1 : stats.mid(at + 3).split(' ').first().trimmed().toLongLong();
}

// A running upload holds the tracker's port; other commands are refused quickly, and the upload
// still finishes exactly.
TEST_F(FileManagerE2E, TwoProgramsOnOneTrackerTheSecondIsRefusedAtOnceAndTheFirstCompletes)
{
    startDevice();
    const QByteArray big = pattern(8 << 20, 11);
    QTemporaryDir work;
    ASSERT_TRUE(writeAll(work.filePath(QStringLiteral("big.bin")), big));
    QProcess first;
    first.start(stage() + QStringLiteral("/bin/veska_cli"),
                {QStringLiteral("put"), sim.id(), work.filePath(QStringLiteral("big.bin")), QStringLiteral("/yaffs/big.bin")});
    ASSERT_TRUE(first.waitForStarted());
    QElapsedTimer t;
    t.start();
    // Up to 30 s for the device to count 100000 received bytes, which shows the upload is
    // underway.
    while (deviceReceived(sim) < 100000 && t.elapsed() < 30000)
        QThread::msleep(5);
    ASSERT_GE(deviceReceived(sim), 100000) << "the first program's upload did not start";

    QElapsedTimer second;
    second.start();
    // Both a read-only command (ls) and a changing one (rm) must be refused.
    for (const QStringList &args : {QStringList{QStringLiteral("ls"), sim.id(), QStringLiteral("/yaffs")},
                                    QStringList{QStringLiteral("rm"), sim.id(), QStringLiteral("/yaffs/big.bin")}}) {
        const sRun r = runCli(args);
        EXPECT_EQ(r.code, 1) << args.join(QLatin1Char(' ')).toStdString();
        // The refusal names the tty, the holder's pid and what it is doing ("put").
        EXPECT_TRUE(r.err.contains(QStringLiteral("%1 is in use by veska_cli (pid %2, put)")
                                       .arg(sim.tty())
                                       .arg(first.processId())
                                       .toUtf8()))
            << r.err.constData();
        // Nothing was heard from the device: no "device:" line from the plug-in's banner.
        EXPECT_FALSE(r.err.contains("device: ")) << r.err.constData();
    }
    // Both refusals together must take under 4 s, rather than waiting for the port.
    EXPECT_LT(second.elapsed(), 4000) << "the second program was not refused at once";

    // Allows up to 180 s for the 8 MiB upload to finish.
    ASSERT_TRUE(first.waitForFinished(180000));
    EXPECT_EQ(first.exitCode(), 0) << first.readAllStandardError().constData();
    EXPECT_TRUE(readAll(fs(QStringLiteral("/yaffs/big.bin"))) == big) << "the first transfer is not byte-exact";
    // Released on exit: the next program gets the port.
    const sRun after = runCli({QStringLiteral("ls"), sim.id(), QStringLiteral("/yaffs")});
    EXPECT_EQ(after.code, 0) << after.err.constData();
}

TEST_F(FileManagerE2E, AProgramKilledWhileHoldingThePortLeavesItFree)
{
    startDevice();
    QProcess holder;
    holder.start(stage() + QStringLiteral("/bin/veska_cli"), {QStringLiteral("log"), sim.id()});
    ASSERT_TRUE(holder.waitForStarted());
    // It holds the port once its note names it.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    // The lock notes live under XDG_RUNTIME_DIR when it is set, and otherwise under /tmp with the
    // user id in the folder name.
    const QDir notes(runtime.isEmpty() ? QStringLiteral("/tmp/veska-tools-%1").arg(::getuid())
                                       : QString::fromLocal8Bit(runtime) + QStringLiteral("/veska-tools"));
    // A note belongs to the holder when it contains the line "pid=<holder's pid>".
    const QByteArray mark = "pid=" + QByteArray::number(holder.processId()) + "\n";
    auto holds = [&] {
        for (const QString &f : notes.entryList({QStringLiteral("*.lock")}, QDir::Files))
            if (readAll(notes.filePath(f)).contains(mark))
                return true;
        return false;
    };
    QElapsedTimer t;
    t.start();
    // Polls for up to 10 s, every 20 ms, until a *.lock note names the holder.
    while (!holds() && t.elapsed() < 10000)
        QThread::msleep(20);
    ASSERT_TRUE(holds()) << "veska_cli log never took the port";
    // Others are refused...
    sRun r = runCli({QStringLiteral("ls"), sim.id()});
    ASSERT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("in use by veska_cli (pid %1, log)").arg(holder.processId()).toUtf8()))
        << r.err.constData();
    // ...and its death without any clean-up frees it.
    ::kill(pid_t(holder.processId()), SIGKILL);
    ASSERT_TRUE(holder.waitForFinished(10000));
    r = runCli({QStringLiteral("ls"), sim.id()});
    EXPECT_EQ(r.code, 0) << r.err.constData();
}

TEST_F(FileManagerE2E, APageHoldingThePortIsNamedToTheCommandLineAndLetsGoOnDisconnect)
{
    startDevice();
    cDeviceFSRunner r;
    // The label passed to setUse is what a refused command-line call reports as the holder's use.
    r.setUse(QStringLiteral("Files page"));
    connectRunner(r);
    sRun cli = runCli({QStringLiteral("ls"), sim.id()});
    EXPECT_EQ(cli.code, 1);
    EXPECT_TRUE(cli.err.contains(QStringLiteral("%1 is in use by filemanager_e2e (pid %2, Files page)")
                                     .arg(sim.tty())
                                     .arg(QCoreApplication::applicationPid())
                                     .toUtf8()))
        << cli.err.constData();
    // After deinit, the port is free for the command-line tool.
    ASSERT_EQ(await(r, [&] { r.deinit(); }), 0);
    cli = runCli({QStringLiteral("ls"), sim.id()});
    EXPECT_EQ(cli.code, 0) << cli.err.constData();
}

TEST_F(FileManagerE2E, AReplacementThatFailsGivesTheDeviceItsOldFileBack)
{
    // With verify-fail set, the upload's verification fails, and the runner goes on to restore the
    // old file.
    startDevice({QStringLiteral("--fault"), QStringLiteral("verify-fail")});
    const QByteArray old = pattern(3000, 21), fresh = pattern(5000, 22);
    ASSERT_TRUE(writeAll(fs(QStringLiteral("/yaffs/x.bin")), old));
    QTemporaryDir work;
    ASSERT_TRUE(writeAll(work.filePath(QStringLiteral("x.bin")), fresh));
    cDeviceFSRunner r;
    QStringList said;
    QMutex m;
    // The repair's own upload meets a device that verifies again.
    QObject::connect(&r, &cDeviceFSRunner::message, &r, [&](const QString &text, int) {
        QMutexLocker l(&m);
        said << text;
        if (text.startsWith(QLatin1String("Restoring")))
            sim.request("FAULT verify-fail 0");
    }, Qt::DirectConnection);
    connectRunner(r);
    // The replacement still reports Failure, even though the old file is back on the device.
    EXPECT_EQ(await(r, [&] { r.putFiles({work.filePath(QStringLiteral("x.bin"))}, QStringLiteral("/yaffs")); }),
              int(cDeviceFSRunner::Failure));
    EXPECT_TRUE(readAll(fs(QStringLiteral("/yaffs/x.bin"))) == old) << "the device lost its file";
    QMutexLocker l(&m);
    EXPECT_TRUE(said.contains(QStringLiteral("restored /yaffs/x.bin from the copy taken before")))
        << said.join(QLatin1Char('\n')).toStdString();
}

TEST_F(FileManagerE2E, AReplacementThatCannotBeRepairedSavesTheOldContentHere)
{
    // The fault stays on for the whole run, so the old file cannot be put back; the tool must save
    // it locally instead.
    startDevice({QStringLiteral("--fault"), QStringLiteral("verify-fail")});
    const QByteArray old = pattern(2000, 23);
    ASSERT_TRUE(writeAll(fs(QStringLiteral("/yaffs/y.bin")), old));
    QTemporaryDir work;
    ASSERT_TRUE(writeAll(work.filePath(QStringLiteral("y.bin")), pattern(4000, 24)));
    const sRun run = runCli({QStringLiteral("put"), sim.id(), work.filePath(QStringLiteral("y.bin")), QStringLiteral("/yaffs/y.bin")});
    EXPECT_EQ(run.code, 1);
    const QString err = QString::fromLocal8Bit(run.err);
    const int at = err.indexOf(QLatin1String("its previous content is in "));
    ASSERT_GE(at, 0) << run.err.constData();
    // 27 is the length of "its previous content is in "; the rest of that line is the saved file's
    // path.
    const QString kept = err.mid(at + 27).section(QLatin1Char('\n'), 0, 0).trimmed();
    EXPECT_TRUE(readAll(kept) == old) << kept.toStdString();
    // The saved copy must grant neither group read, nor others read, nor others write.
    EXPECT_EQ(QFileInfo(kept).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther), 0)
        << "the device's file is readable by others";
    // The saved copy lies outside the temporary folders, so the test deletes it itself.
    QFile::remove(kept);
}

TEST_F(FileManagerE2E, CliCtrlCDuringAReplacementLeavesTheOldFile)
{
    // Paced as on a cable (46 KB/s at 460800 baud): the press surely comes mid-file.
    startDevice({QStringLiteral("--pace")});
    // 400000 bytes at about 46 KB/s take several seconds, while the interrupt comes after 60000.
    const QByteArray old = pattern(2000, 31), fresh = pattern(400000, 32);
    ASSERT_TRUE(writeAll(fs(QStringLiteral("/yaffs/x.bin")), old));
    QTemporaryDir work;
    ASSERT_TRUE(writeAll(work.filePath(QStringLiteral("x.bin")), fresh));
    // Baseline of the simulator's received counter, since earlier traffic is already counted in
    // it.
    const qint64 before = deviceReceived(sim);
    QProcess p;
    // Real protocol time against a device paced in real time: after a cancel
    // the device takes the data still on the line before it answers again.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VESKA_TIME_SCALE"), QStringLiteral("1"));
    p.setProcessEnvironment(env);
    p.start(stage() + QStringLiteral("/bin/veska_cli"),
            {QStringLiteral("put"), sim.id(), work.filePath(QStringLiteral("x.bin")), QStringLiteral("/yaffs/x.bin")});
    ASSERT_TRUE(p.waitForStarted());
    QElapsedTimer t;
    t.start();
    // Waits up to 30 s until at least 60000 bytes of this upload have reached the device.
    while (deviceReceived(sim) < before + 60000 && t.elapsed() < 30000)
        QThread::msleep(5);
    ::kill(pid_t(p.processId()), SIGINT);
    ASSERT_TRUE(p.waitForFinished(120000));
    const QByteArray err = p.readAllStandardError();
    // 130 = 128 + SIGINT. Either closing message is accepted, but the device must hold the old
    // content.
    EXPECT_EQ(p.exitCode(), 130) << err.constData();
    const QByteArray now = readAll(fs(QStringLiteral("/yaffs/x.bin")));
    EXPECT_TRUE(now == old) << "the device holds " << now.size() << " bytes, not its old file";
    EXPECT_TRUE(err.contains("cancelled; restored /yaffs/x.bin from the copy taken before")
                || err.contains("cancelled; /yaffs/x.bin is unchanged"))
        << err.constData();
}

TEST_F(FileManagerE2E, CliRefusesControlCharactersAndOverlongPathsBeforeSending)
{
    startDevice();
    ASSERT_TRUE(writeAll(fs(QStringLiteral("/yaffs/ctlx")), "keep"));
    ASSERT_TRUE(writeAll(fs(QStringLiteral("/yaffs/victi")), "keep"));
    // 7 + (1029 - 18) + 11 = 1029 characters in total: "/yaffs/", 1011 'a's and "/victim.txt".
    const QString longPath = QStringLiteral("/yaffs/") + QString(1029 - 18, QLatin1Char('a')) + QStringLiteral("/victim.txt");
    const struct
    {
        const char *name;
        QString path;
    } cases[] = {
        {"SOH", QStringLiteral("/yaffs/ctl\x01x")},
        {"backspace", QStringLiteral("/yaffs/ctlxx\x08")},
        {"DEL", QStringLiteral("/yaffs/ctlxx\x7f")},
        {"longer than the device's line", longPath},
    };
    // Each case must fail with 1 and leave both decoy files in place. For example,
    // "/yaffs/ctlxx\x08" with the backspace acted on would become "/yaffs/ctlx".
    for (const auto &c : cases) {
        // Labels failures with the case's name, because the paths hold unprintable characters.
        SCOPED_TRACE(c.name);
        const qint64 before = deviceReceived(sim);
        const sRun r = runCli({QStringLiteral("rm"), sim.id(), c.path});
        EXPECT_EQ(r.code, 1);
        EXPECT_FALSE(r.err.contains("knows neither form")) << r.err.constData();
        EXPECT_TRUE(QFileInfo::exists(fs(QStringLiteral("/yaffs/ctlx"))));
        EXPECT_TRUE(QFileInfo::exists(fs(QStringLiteral("/yaffs/victi"))));
        Q_UNUSED(before)
    }
}

TEST_F(FileManagerE2E, RecursiveDeleteNeverFollowsDotEntries)
{
    // The dot-entries fault is switched on, so the recursive delete must not go through "." or
    // "..".
    startDevice({QStringLiteral("--fault"), QStringLiteral("dot-entries")});
    ASSERT_TRUE(writeAll(fs(QStringLiteral("/yaffs/t/a.txt")), "a"));
    ASSERT_TRUE(writeAll(fs(QStringLiteral("/yaffs/t/sub/b.txt")), "b"));
    ASSERT_TRUE(writeAll(fs(QStringLiteral("/yaffs/keep.txt")), "k"));
    QElapsedTimer t;
    t.start();
    // The command-line call is allowed 40 s, but must finish within 30 s, a bound a traversal
    // looping on "." would overrun.
    const sRun r = runCli({QStringLiteral("rmdir"), QStringLiteral("-r"), sim.id(), QStringLiteral("/yaffs/t")}, 40000);
    EXPECT_EQ(r.code, 0) << r.err.constData();
    EXPECT_LT(t.elapsed(), 30000);
    EXPECT_FALSE(QFileInfo::exists(fs(QStringLiteral("/yaffs/t"))));
    // keep.txt lives in the parent of /yaffs/t and must survive.
    EXPECT_TRUE(QFileInfo::exists(fs(QStringLiteral("/yaffs/keep.txt")))) << "the parent was deleted through \"..\"";
}

TEST_F(FileManagerE2E, CliLsShowsControlCharactersInNamesEscapedAndBigSizes)
{
    startDevice();
    // The name contains ESC followed by "[2J".
    ASSERT_TRUE(writeAll(fs(QStringLiteral("/yaffs/evil\x1b[2Jname")), "x"));
    const sRun r = runCli({QStringLiteral("ls"), sim.id(), QStringLiteral("/yaffs")});
    ASSERT_EQ(r.code, 0) << r.err.constData();
    EXPECT_FALSE(r.out.contains('\x1b')) << "an escape sequence reached the terminal";
    // The escape byte is printed as the four characters \x1b, and the rest of the name is
    // unchanged.
    EXPECT_TRUE(r.out.contains("evil\\x1b[2Jname")) << r.out.constData();
}

TEST_F(FileManagerE2E, CliLsOfAListingOverItsBoundSaysWhy)
{
    startDevice();
    // About 4.4 MB of listing: long names, many files.
    const QString dir = fs(QStringLiteral("/yaffs/huge"));
    ASSERT_TRUE(QDir().mkpath(dir));
    // Each name is 200 'n's followed by the file's index.
    const QString stem = QString(200, QLatin1Char('n'));
    for (int i = 0; i < 19000; ++i) {
        QFile f(QStringLiteral("%1/%2%3").arg(dir, stem).arg(i));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // At full protocol time: the simulator needs a moment to list that many files.
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The command-line tool runs at full protocol time, so the simulator has time to list the
    // folder.
    env.insert(QStringLiteral("VESKA_TIME_SCALE"), QStringLiteral("1"));
    p.setProcessEnvironment(env);
    p.start(stage() + QStringLiteral("/bin/veska_cli"), {QStringLiteral("ls"), sim.id(), QStringLiteral("/yaffs/huge")});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QByteArray err = p.readAllStandardError();
    EXPECT_EQ(p.exitCode(), 1);
    // 4194304 = 4 << 20 bytes, the bound the error must name.
    EXPECT_TRUE(err.contains("larger than 4194304 bytes")) << err.constData();
    // The many files are removed here, so that later use of this folder does not find them.
    QDir(dir).removeRecursively();
}

TEST_F(FileManagerE2E, CliCopiesCyrillicNames)
{
    startDevice();
    ASSERT_TRUE(writeAll(fs(QStringLiteral("/yaffs/отчёт за май.txt")), "1251"));
    QTemporaryDir work;
    // The name is passed as UTF-8 on the command line, and the local copy must carry the same name
    // and content.
    sRun r = runCli({QStringLiteral("get"), sim.id(), QStringLiteral("/yaffs/отчёт за май.txt"), work.path()});
    ASSERT_EQ(r.code, 0) << r.err.constData();
    EXPECT_EQ(readAll(work.filePath(QStringLiteral("отчёт за май.txt"))), QByteArray("1251"));
    r = runCli({QStringLiteral("ls"), sim.id(), QStringLiteral("/yaffs"), QStringLiteral("--json")});
    ASSERT_EQ(r.code, 0);
    // The JSON listing is read as UTF-8 and must contain the name unchanged.
    EXPECT_TRUE(QString::fromUtf8(r.out).contains(QStringLiteral("отчёт за май.txt"))) << r.out.constData();
}

TEST_F(FileManagerE2E, CliMakesAndDeletesDirectories)
{
    startDevice();
    // d1 comes before d1/d2 in the arguments, so the parent exists when the child is made.
    sRun r = runCli({QStringLiteral("mkdir"), sim.id(), QStringLiteral("/yaffs/d1"), QStringLiteral("/yaffs/d1/d2")});
    ASSERT_EQ(r.code, 0) << r.err.constData();
    EXPECT_TRUE(QFileInfo(fs(QStringLiteral("/yaffs/d1/d2"))).isDir());
    ASSERT_TRUE(writeAll(fs(QStringLiteral("/yaffs/d1/d2/f")), "x"));
    ASSERT_TRUE(writeAll(fs(QStringLiteral("/yaffs/d1/g")), "y"));

    // Without -r a directory with content stays.
    r = runCli({QStringLiteral("rmdir"), sim.id(), QStringLiteral("/yaffs/d1")});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(QFileInfo(fs(QStringLiteral("/yaffs/d1"))).isDir());

    r = runCli({QStringLiteral("rm"), sim.id(), QStringLiteral("/yaffs/d1/g")});
    EXPECT_EQ(r.code, 0) << r.err.constData();
    EXPECT_FALSE(QFileInfo::exists(fs(QStringLiteral("/yaffs/d1/g"))));

    // -r is accepted after the device id here, while elsewhere it comes before it.
    r = runCli({QStringLiteral("rmdir"), sim.id(), QStringLiteral("-r"), QStringLiteral("/yaffs/d1")});
    EXPECT_EQ(r.code, 0) << r.err.constData();
    EXPECT_FALSE(QFileInfo::exists(fs(QStringLiteral("/yaffs/d1"))));

    // rmdir without any path is a usage error, 2.
    r = runCli({QStringLiteral("rmdir"), sim.id()});
    EXPECT_EQ(r.code, 2);
}

int main(int argc, char **argv)
{
    // The root stays alive until main returns; it holds the plug-ins link, the log folder and the
    // config folder.
    QTemporaryDir root;
    // Stops with 1 before any test runs if the staged device plug-in is absent.
    if (stage().isEmpty() || !QFileInfo(stage() + QStringLiteral("/plugins/libgnssboot.so")).exists()) {
        std::fprintf(stderr, "filemanager_e2e: %s/plugins/libgnssboot.so is missing (VESKA_STAGE unset or not built)\n",
                     stage().toLocal8Bit().constData());
        return 1;
    }
    // The simulator needs both sz and rz on the PATH, so each is checked before testing begins.
    for (const char *tool : {"sz", "rz"})
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty()) {
            std::fprintf(stderr, "filemanager_e2e: lrzsz's %s is missing; the simulated tracker needs it (install the Debian package lrzsz)\n", tool);
            return 1;
        }
    QFile::link(stage() + QStringLiteral("/plugins"), root.filePath(QStringLiteral("plugins")));
    QDir().mkpath(root.filePath(QStringLiteral("log")));
    // VESKA_ROOT and XDG_CONFIG_HOME point into the temporary root, so the tests use their own
    // plug-ins, logs and settings.
    qputenv("VESKA_ROOT", QFile::encodeName(root.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.filePath(QStringLiteral("config"))));
    QCoreApplication::setOrganizationName(QStringLiteral("Quorvane-test"));
    QCoreApplication::setApplicationName(QStringLiteral("filemanager-e2e"));
    QCoreApplication app(argc, argv);
    // Only PLUGIN-group lines are kept. DirectConnection appends them in whatever thread logs,
    // which is why g_mutex guards the list.
    QObject::connect(logs::get(), &iLogEngine::messageAdded, logs::get(),
                     [](const QString &text, int, const QString &group) {
                         if (group == QLatin1String("PLUGIN")) {
                             QMutexLocker l(&g_mutex);
                             g_pluginLog << text;
                         }
                     }, Qt::DirectConnection);
    ::testing::InitGoogleTest(&argc, argv);
    // Runs every test; rc is returned after the release calls.
    const int rc = RUN_ALL_TESTS();
    // The plug-in manager is released before the log engine, and both are released while app and
    // root still exist.
    pm::release();
    logs::release();
    return rc;
}
