// The device plug-in end to end: loaded by the real plug-in manager from the
// staged plugins folder, driving a veska_devsim tracker through the port
// library, and veska_cli on top of both.
#include "ctxstore/context.h"
#include "logeng/logengine.h"
#include "plughost/plughost.h"
#include "portio/portio.h"
#include "simharness.h"
#include "vkbase/text1251.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "e2esupport.h"

using namespace e2e;

namespace {

// ---- what the plug-in reports ------------------------------------------------

QMutex g_mutex;
// Lines the plug-in logged in the PLUGIN group, appended by the handler that main connects.
// g_mutex guards them and g_progress, since callbacks add to them while tests read them.
QStringList g_logs;
QList<int> g_progress;
// g_cancelAt is the progress percent at which a cancel is requested, with -1 meaning never.
// g_cancelNow latches once that percent is reached, and onCancel reports it.
std::atomic<int> g_cancelAt{-1};
std::atomic<bool> g_cancelNow{false};

// Registered as the context's progress callback. With g_cancelAt at 20, the first report of 20 or
// more sets g_cancelNow, and every later onCancel poll returns true.
void onProgress(quint8 p)
{
    QMutexLocker l(&g_mutex);
    g_progress << p;
    if (g_cancelAt >= 0 && p >= g_cancelAt)
        g_cancelNow = true;
}

bool onCancel()
{
    return g_cancelNow.load();
}

// Syncing the log engine first delivers queued messages to the handler, so the copy includes what
// the plug-in just logged.
QStringList pluginLogs()
{
    logs::get()->sync();
    QMutexLocker l(&g_mutex);
    return g_logs;
}

bool logged(const QString &line)
{
    return pluginLogs().contains(line);
}

quint16 verifyCrc(const QByteArray &data)
{
    quint16 crc = 0xFFFF;
    for (const char ch : data) {
        crc ^= quint16(quint8(ch)) << 8;
        for (int i = 0; i < 8; ++i)
            crc = (crc & 0x8000) ? quint16((crc << 1) ^ 0x1021) : quint16(crc << 1);
    }
    return crc;
}

// The generator is seeded from the size alone, so equal sizes give equal bytes within a run. Size
// 3000 seeds with 3000 × 7919 = 23757000.
QByteArray randomData(int size)
{
    QByteArray d(size, Qt::Uninitialized);
    QRandomGenerator rng(quint32(size) * 7919u);
    for (int i = 0; i < size; ++i)
        d[i] = char(rng.generate() & 0xFF);
    return d;
}

class GnssbootE2E : public ::testing::Test
{
protected:
    // The globals outlive each test, so they are cleared here along with any cancel request a
    // previous test left.
    void SetUp() override
    {
        {
            QMutexLocker l(&g_mutex);
            g_logs.clear();
            g_progress.clear();
        }
        g_cancelAt = -1;
        g_cancelNow = false;
        pm = pm::get(false);
        ASSERT_NE(pm, nullptr);
        // pluginNames must include gnssboot, or nothing below reaches the plug-in under test.
        ASSERT_TRUE(pm->pluginNames().contains(QStringLiteral("gnssboot")))
            << "libgnssboot.so not loaded from " << stage().toStdString() << "/plugins";
    }

    void TearDown() override
    {
        // The port is closed only if this fixture still owns it; tests that hand the port to
        // veska_cli set open to false.
        if (open)
            port::close_port(dev, 300);
        pm->unregisterContext(&ctx);
        if (HasFailure())
            std::fprintf(stderr, "plug-in log:\n  %s\nsimulator stderr:\n%s\n",
                         pluginLogs().join(QStringLiteral("\n  ")).toLocal8Bit().constData(), sim.stdErr().constData());
    }

    // Starts the simulator and opens its port; the device is not in transfer mode yet.
    void startDevice(const QStringList &args)
    {
        // The order matters: the port library must list the simulator's device before it can be
        // opened, and the I/O handle is taken only from an opened port. The plug-ins are then
        // looked up for that device, and the context with its callbacks is registered.
        QString err;
        ASSERT_TRUE(sim.start(args, &err)) << err.toStdString();
        ASSERT_TRUE(port::findDevice(sim.id(), &dev)) << "the port library does not list " << sim.id().toStdString();
        ASSERT_TRUE(port::open_port(dev));
        open = true;
        h = port::calc_io_handle(dev);
        ASSERT_NE(h, nullptr);
        res = pm->resPlugin(dev);
        cli = pm->cliPlugin(dev);
        ASSERT_NE(res, nullptr);
        ASSERT_NE(cli, nullptr);
        id = vk::toLocal8(dev.id);
        pm->registerContext(&ctx, onProgress, 0, onCancel);
    }

    // begin_transfer signals success with 1; any other value counts as failure.
    bool begin() { return res->begin_transfer(h, id.constData(), &ctx) == 1; }
    int status() { return pm->contextStatus(&ctx); }
    void resetStatus() { pm->resetContextStatus(&ctx); }
    QString fsPath(const QString &devicePath) { return sim.fsDir() + devicePath; }

    // null tells a missing answer from an empty one: both have an empty QByteArray, but only a
    // missing answer has length 0.
    struct sCli
    {
        int ok = 0;
        bool null = true;
        QByteArray answer;
        uint32_t length = 0;
    };
    sCli runCli(const QByteArray &cmd, uint32_t timeoutMs = 3000)
    {
        sCli r;
        char *answer = nullptr;
        // The plug-in hands back an answer buffer that is released with std::free. length counts a
        // terminating byte, so "\r\nVESKA-TEST\r\n" (14 bytes) comes with length 15.
        r.ok = cli->cli(h, cmd.constData(), uint32_t(cmd.size()), &answer, &r.length, &ctx, timeoutMs);
        r.null = answer == nullptr;
        if (answer)
            r.answer = QByteArray(answer);
        std::free(answer);
        return r;
    }
    // Whatever the device sent that nobody read yet (waits a little for it).
    QByteArray leftover(unsigned ms = 150)
    {
        QByteArray all;
        char buf[256];
        unsigned got = 0;
        // The first read waits the full ms for data, and later reads only 20 ms. The loop stops at
        // the first read that fails or returns nothing.
        while (port::read(h, buf, sizeof(buf), &got, ms) == 1 && got > 0) {
            all.append(buf, int(got));
            ms = 20;
        }
        return all;
    }

    cSimHarness sim;
    iPlughost *pm = nullptr;
    port::sIODevice dev;
    bool open = false;
    void *h = nullptr;
    const _iRes *res = nullptr;
    const _iCli *cli = nullptr;
    QByteArray id;
    cContext ctx;
};

} // namespace

// ---- transfer mode -----------------------------------------------------------

TEST_F(GnssbootE2E, BeginTransferOnADeviceThatAnswersAtOnce)
{
    // A device that answers at once is put into CLI mode without a reset.
    startDevice({QStringLiteral("--startup-ms"), QStringLiteral("0"), QStringLiteral("--log-rate"), QStringLiteral("20")});
    ASSERT_TRUE(begin());
    EXPECT_TRUE(logged(QStringLiteral("Target in CLI mode")));
    EXPECT_FALSE(logged(QStringLiteral("Reseting device...")));
    EXPECT_EQ(res->end_transfer(h, id.constData(), &ctx), 1);
    EXPECT_TRUE(logged(QStringLiteral("res_transfer_deinit called for device '%1'").arg(sim.id())));
}

TEST_F(GnssbootE2E, BeginTransferResetsADeviceThatStaysSilent)
{
    startDevice({QStringLiteral("--startup-ms"), QStringLiteral("500")});
    // Latch the boot loader: the tracker says nothing until it is reset with BOOT low.
    ASSERT_EQ(sim.request("GPIO SET BOOT 1"), QByteArray("OK"));
    ASSERT_EQ(sim.request("GPIO SET RESET 1"), QByteArray("OK"));
    ASSERT_EQ(sim.request("GPIO SET RESET 0"), QByteArray("OK"));
    ASSERT_TRUE(begin());
    EXPECT_TRUE(logged(QStringLiteral("Reseting device...")));
    EXPECT_TRUE(logged(QStringLiteral("Wait enter cli mode...")));
    EXPECT_TRUE(logged(QStringLiteral("CLI started. (Pass = 7)")));
    EXPECT_EQ(sim.request("GPIO GET BOOT"), QByteArray("OK 0")) << "the boot pin is released at the end";
}

TEST_F(GnssbootE2E, ADeviceThatCannotBeResetAndNeverAnswersFails)
{
    // A SIMXX with the silent fault gets no reset attempt and never answers. begin fails and
    // leaves VK_STATUS_FAILED on the context.
    startDevice({QStringLiteral("--kind"), QStringLiteral("SIMXX"), QStringLiteral("--fault"), QStringLiteral("silent")});
    EXPECT_FALSE(begin());
    EXPECT_TRUE(logged(QStringLiteral("Can't enter to CLI mode")));
    EXPECT_FALSE(logged(QStringLiteral("Reseting device...")));
    EXPECT_EQ(status(), VK_STATUS_FAILED);
}

// ---- the CLI entry ---------------------------------------------------------------

TEST_F(GnssbootE2E, CliCases)
{
    startDevice({QStringLiteral("--startup-ms"), QStringLiteral("0"), QStringLiteral("--log-rate"), QStringLiteral("0"),
                 QStringLiteral("--board"), QStringLiteral("VESKA-TEST")});
    ASSERT_TRUE(begin());

    sCli r = runCli("BOARD_TYPE");
    EXPECT_EQ(r.ok, 1);
    EXPECT_EQ(r.answer, QByteArray("\r\nVESKA-TEST\r\n"));
    // length is the answer size plus one, the terminating byte.
    EXPECT_EQ(r.length, uint32_t(r.answer.size() + 1));

    // A command that already ends in "\r" gets no second one: no extra prompt follows.
    r = runCli("BOARD_TYPE\r");
    // With the "\r" already sent, the echo ends in "\r" alone, so the answer begins with the "\n"
    // that follows. Nothing is left unread, because no extra line ending produced a second prompt.
    EXPECT_EQ(r.answer, QByteArray("\nVESKA-TEST\r\n"));
    EXPECT_EQ(leftover(), QByteArray());

    // The echo of "\r\n" and then the prompt at once: empty, not null.
    r = runCli("\r\n");
    EXPECT_EQ(r.ok, 1);
    EXPECT_FALSE(r.null);
    EXPECT_EQ(r.answer, QByteArray());
    EXPECT_EQ(r.length, 1u);

    // More than 1999 bytes before the prompt: the first 1998 come back.
    ASSERT_TRUE(QDir().mkpath(fsPath(QStringLiteral("/many"))));
    // Eighty long file names make the listing far longer than the answer can hold.
    for (int i = 0; i < 80; ++i)
        ASSERT_TRUE(writeAll(fsPath(QStringLiteral("/many/file_with_a_long_name_%1.txt").arg(i)), "x"));
    r = runCli("dir /many f");
    EXPECT_EQ(r.ok, 1);
    // The answer is cut to 1998 bytes, with length 1999 counting the terminating byte.
    EXPECT_EQ(r.answer.size(), 1998);
    EXPECT_EQ(r.length, 1999u);

    // No echo at all.
    ASSERT_EQ(sim.request("FAULT silent 1"), QByteArray("OK"));
    // The silent fault stops the echo; the shorter 1000 ms timeout keeps the wait short. The call
    // still returns 1 but gives a null answer of length 0.
    r = runCli("BOARD_TYPE", 1000);
    EXPECT_EQ(r.ok, 1);
    EXPECT_TRUE(r.null);
    EXPECT_EQ(r.length, 0u);
    EXPECT_TRUE(logged(QStringLiteral("Null answer")));
}

// ---- file system ----------------------------------------------------------------

TEST_F(GnssbootE2E, ListMakePutGetAndDelete)
{
    startDevice({QStringLiteral("--startup-ms"), QStringLiteral("0"), QStringLiteral("--log-rate"), QStringLiteral("5")});
    ASSERT_TRUE(begin());
    EXPECT_EQ(res->make_dir(h, "/e2e", &ctx), 1);
    EXPECT_EQ(res->make_dir(h, "/e2e/sub", &ctx), 1);
    EXPECT_TRUE(QFileInfo(fsPath(QStringLiteral("/e2e/sub"))).isDir());

    const QByteArray data = randomData(1 << 20);
    // Only the progress of this upload counts, so the last report must be 100.
    g_progress.clear();
    ASSERT_EQ(res->put_file(h, id.constData(), "/e2e/sub/big.bin", reinterpret_cast<const unsigned char *>(data.constData()),
                            uint32_t(data.size()), &ctx), 1);
    EXPECT_EQ(status(), VK_STATUS_OK);
    EXPECT_TRUE(logged(QStringLiteral("Verify ok")));
    EXPECT_EQ(readAll(fsPath(QStringLiteral("/e2e/sub/big.bin"))), data);
    {
        QMutexLocker l(&g_mutex);
        ASSERT_FALSE(g_progress.isEmpty());
        EXPECT_EQ(g_progress.last(), 100);
    }

    char *listing = nullptr;
    ASSERT_EQ(res->list_dir(h, "/e2e/sub", &listing, &ctx), 1);
    ASSERT_NE(listing, nullptr);
    // A listing entry reads "|name*permissions*...*size|", so both the name and the size 1048576
    // are found between these markers.
    EXPECT_TRUE(QByteArray(listing).contains("|big.bin*-rw*")) << listing;
    EXPECT_TRUE(QByteArray(listing).contains("*1048576|")) << listing;
    std::free(listing);

    unsigned char *back = nullptr;
    uint32_t size = 0;
    // The device path is given in double quotes here, and the quoted form must fetch the same
    // file.
    ASSERT_EQ(res->get_file(h, id.constData(), "\"/e2e/sub/big.bin\"", &back, &size, &ctx), 1);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(QByteArray(reinterpret_cast<char *>(back), int(size)), data);
    std::free(back);

    // The tree goes the way the file manager deletes it: files, then directories deepest first.
    EXPECT_EQ(res->delete_dir(h, "/e2e", &ctx), 0) << "not empty";
    EXPECT_TRUE(logged(QStringLiteral("Directory not deleted !")));
    resetStatus();
    EXPECT_EQ(res->delete_file(h, "/e2e/sub/big.bin", &ctx), 1);
    EXPECT_EQ(res->delete_dir(h, "/e2e/sub", &ctx), 1);
    EXPECT_EQ(res->delete_dir(h, "/e2e", &ctx), 1);
    EXPECT_FALSE(QFileInfo::exists(fsPath(QStringLiteral("/e2e"))));
    EXPECT_EQ(status(), VK_STATUS_OK);
    EXPECT_EQ(res->delete_file(h, "/e2e/gone", &ctx), 0);
    EXPECT_TRUE(logged(QStringLiteral("File not deleted !")));
}

TEST_F(GnssbootE2E, FsOnlyFirmwareFallsBackThenStartsWithTheFsForm)
{
    startDevice({QStringLiteral("--startup-ms"), QStringLiteral("0"), QStringLiteral("--dialect"), QStringLiteral("fs")});
    ASSERT_TRUE(begin());
    char *listing = nullptr;
    // The first listing tries the dir command, learns that it is not supported, and falls back.
    ASSERT_EQ(res->list_dir(h, "/", &listing, &ctx), 1);
    std::free(listing);
    EXPECT_TRUE(logged(QStringLiteral("Try send dir command ...")));
    EXPECT_TRUE(logged(QStringLiteral("Command not supported !")));
    {
        QMutexLocker l(&g_mutex);
        g_logs.clear();
    }
    // After the logs are cleared, a second listing must go straight to FS__DIR_LIST, which shows
    // that the plug-in remembered the fallback.
    ASSERT_EQ(res->list_dir(h, "/", &listing, &ctx), 1);
    std::free(listing);
    const QStringList after = pluginLogs();
    EXPECT_TRUE(after.contains(QStringLiteral("Try send FS__DIR_LIST command ...")));
    EXPECT_FALSE(after.contains(QStringLiteral("Try send dir command ...")));

    // The other families fall back the same way.
    EXPECT_EQ(res->make_dir(h, "/fsonly", &ctx), 1);
    const QByteArray data("fs dialect");
    EXPECT_EQ(res->put_file(h, id.constData(), "/fsonly/a.txt", reinterpret_cast<const unsigned char *>(data.constData()),
                            uint32_t(data.size()), &ctx), 1);
    unsigned char *back = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(res->get_file(h, id.constData(), "/fsonly/a.txt", &back, &size, &ctx), 1);
    EXPECT_EQ(QByteArray(reinterpret_cast<char *>(back), int(size)), data);
    std::free(back);
    EXPECT_EQ(res->delete_file(h, "/fsonly/a.txt", &ctx), 1);
    EXPECT_EQ(res->delete_dir(h, "/fsonly", &ctx), 1);
}

TEST_F(GnssbootE2E, VerifyFailureIsAFailure)
{
    // The verify-fail fault makes the device report a failed check after the upload, so put_file
    // returns 0 and the status is FAILED.
    startDevice({QStringLiteral("--startup-ms"), QStringLiteral("0"), QStringLiteral("--fault"), QStringLiteral("verify-fail")});
    ASSERT_TRUE(begin());
    const QByteArray data = randomData(3000);
    EXPECT_EQ(res->put_file(h, id.constData(), "/v.bin", reinterpret_cast<const unsigned char *>(data.constData()),
                            uint32_t(data.size()), &ctx), 0);
    EXPECT_EQ(status(), VK_STATUS_FAILED);
    EXPECT_TRUE(logged(QStringLiteral(" Verify fail")));
    EXPECT_TRUE(logged(QStringLiteral("Verify error!")));
}

TEST_F(GnssbootE2E, CancelDuringATransferEndsWithStatus3)
{
    startDevice({QStringLiteral("--startup-ms"), QStringLiteral("0")});
    ASSERT_TRUE(begin());
    // 4 MiB takes long enough to report progress of 20 or more before the transfer ends.
    const QByteArray data = randomData(4 << 20);
    g_cancelAt = 20;
    // A cancelled transfer still returns 1; only the status VK_STATUS_CANCELLED tells it apart
    // from success.
    EXPECT_EQ(res->put_file(h, id.constData(), "/cancelled.bin", reinterpret_cast<const unsigned char *>(data.constData()),
                            uint32_t(data.size()), &ctx), 1);
    EXPECT_EQ(status(), VK_STATUS_CANCELLED);
    g_cancelAt = -1;
    // The cancel request is cleared and the status reset before the next call, or that call would
    // be cancelled too.
    g_cancelNow = false;
    resetStatus();
    // The device is usable again afterwards.
    char *listing = nullptr;
    EXPECT_EQ(res->list_dir(h, "/", &listing, &ctx), 1);
    std::free(listing);

    // The same while receiving.
    ASSERT_TRUE(writeAll(fsPath(QStringLiteral("/down.bin")), data));
    g_cancelAt = 20;
    unsigned char *back = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(res->get_file(h, id.constData(), "/down.bin", &back, &size, &ctx), 1);
    // A cancelled download hands back no buffer, although get_file returns 1.
    EXPECT_EQ(back, nullptr);
    std::free(back);
    EXPECT_EQ(status(), VK_STATUS_CANCELLED);
    g_cancelAt = -1;
    g_cancelNow = false;
    resetStatus();
    EXPECT_EQ(res->list_dir(h, "/", &listing, &ctx), 1);
    std::free(listing);
}

TEST_F(GnssbootE2E, SessionUploadOfTwoFiles)
{
    startDevice({QStringLiteral("--startup-ms"), QStringLiteral("0")});
    ASSERT_TRUE(begin());
    const QByteArray values("number_device = \"79001234567\"\n"), shared = randomData(20000);
    // The list is linked through the last field: first points to second, and second ends it with
    // nullptr. Both files land in /yaffs/serial_param/current.
    _vk_res_data_t second{const_cast<char *>("shared.lua"), reinterpret_cast<unsigned char *>(const_cast<char *>(shared.constData())),
                          uint32_t(shared.size()), 0, nullptr};
    _vk_res_data_t first{const_cast<char *>("values.lua"), reinterpret_cast<unsigned char *>(const_cast<char *>(values.constData())),
                         uint32_t(values.size()), 0, &second};
    ASSERT_EQ(res->put_res_list(h, id.constData(), nullptr, &first, &ctx), 1);
    EXPECT_EQ(status(), VK_STATUS_OK);
    EXPECT_TRUE(logged(QStringLiteral("Session path ready")));
    EXPECT_TRUE(logged(QStringLiteral("End params list")));
    EXPECT_EQ(readAll(fsPath(QStringLiteral("/yaffs/serial_param/current/values.lua"))), values);
    EXPECT_EQ(readAll(fsPath(QStringLiteral("/yaffs/serial_param/current/shared.lua"))), shared);
}

// ---- veska_cli on top of it all ----------------------------------------------------

TEST_F(GnssbootE2E, VeskaCliRoundTripsAMegabyte)
{
    startDevice({QStringLiteral("--startup-ms"), QStringLiteral("0")});
    port::close_port(dev, 300);   // veska_cli opens it itself
    open = false;
    QTemporaryDir tmp;
    const QString local = tmp.filePath(QStringLiteral("up.bin")), back = tmp.filePath(QStringLiteral("down.bin"));
    const QByteArray data = randomData(1 << 20);
    ASSERT_TRUE(writeAll(local, data));
    // Each run of veska_cli gets 60 s; a run that does not finish gives -1. stderr is printed only
    // for a non-zero exit.
    auto run = [&](const QStringList &args, QByteArray *out = nullptr) {
        QProcess p;
        p.start(stage() + QStringLiteral("/bin/veska_cli"), args);
        if (!p.waitForFinished(60000))
            return -1;
        if (out)
            *out = p.readAllStandardOutput();
        const QByteArray err = p.readAllStandardError();
        if (p.exitCode() != 0)
            std::fprintf(stderr, "veska_cli %s: %s\n", args.join(QLatin1Char(' ')).toLocal8Bit().constData(), err.constData());
        return p.exitCode();
    };
    const QString d = sim.id();
    EXPECT_EQ(run({QStringLiteral("mkdir"), d, QStringLiteral("/cli")}), 0);
    EXPECT_EQ(run({QStringLiteral("put"), d, local, QStringLiteral("/cli/")}), 0);
    QByteArray listing;
    EXPECT_EQ(run({QStringLiteral("ls"), d, QStringLiteral("/cli")}, &listing), 0);
    EXPECT_TRUE(listing.contains("1048576")) << listing.constData();
    EXPECT_TRUE(listing.contains("up.bin")) << listing.constData();
    EXPECT_EQ(run({QStringLiteral("get"), d, QStringLiteral("/cli/up.bin"), back}), 0);
    EXPECT_EQ(readAll(back), data);
    EXPECT_EQ(run({QStringLiteral("rm"), d, QStringLiteral("/cli/up.bin")}), 0);
    EXPECT_FALSE(QFileInfo::exists(fsPath(QStringLiteral("/cli/up.bin"))));
    EXPECT_EQ(run({QStringLiteral("rmdir"), d, QStringLiteral("/cli")}), 0);
    // Failures exit non-zero.
    EXPECT_NE(run({QStringLiteral("get"), d, QStringLiteral("/cli/up.bin"), back}), 0);
    EXPECT_NE(run({QStringLiteral("ls"), d, QStringLiteral("/no/such/dir")}), 0);
    EXPECT_NE(run({QStringLiteral("ls"), QStringLiteral("NO-SUCH-DEVICE")}), 0);
    QByteArray answer;
    EXPECT_EQ(run({QStringLiteral("cli"), d, QStringLiteral("BOARD_TYPE")}, &answer), 0);
    // With no --board given, the simulator answers BOARD_TYPE with VESKA-RA14Z.
    EXPECT_TRUE(answer.contains("VESKA-RA14Z")) << answer.constData();
}

TEST_F(GnssbootE2E, ASilentDeviceAMissingFileAndARefusedDirectoryEndQuickly)
{
    // Silent: given up after 30 s of protocol time (1.5 s here), not 496 s.
    startDevice({QStringLiteral("--startup-ms"), QStringLiteral("0"), QStringLiteral("--fault"), QStringLiteral("silent")});
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(begin());
    // The 8 s bound only holds if the plug-in gives up on the silent device instead of trying for
    // the full unscaled time.
    EXPECT_LT(t.elapsed(), 8000);
    EXPECT_TRUE(logged(QStringLiteral("Can't enter to CLI mode")));
    // The silent simulator is stopped and its port closed before startDevice opens a fresh device
    // on the same fixture.
    sim.stop();
    port::close_port(dev, 300);
    open = false;

    startDevice({QStringLiteral("--startup-ms"), QStringLiteral("0")});
    ASSERT_TRUE(begin());
    unsigned char *data = nullptr;
    uint32_t size = 0;
    t.restart();
    EXPECT_EQ(res->get_file(h, id.constData(), "/no/such/file.bin", &data, &size, &ctx), 0);
    EXPECT_EQ(data, nullptr);
    EXPECT_LT(t.elapsed(), 10000 * 0.05);   // never the 10 s without data
    // The plug-in must see the device's refusal to open the file, not wait out a transfer timeout.
    EXPECT_TRUE(logged(QStringLiteral("The device can't open the file")));
    resetStatus();
    // The device is at its prompt again.
    char *listing = nullptr;
    EXPECT_EQ(res->list_dir(h, "/", &listing, &ctx), 1);
    std::free(listing);
}

TEST_F(GnssbootE2E, VeskaCliUploadChecksFilesBeforeTheDeviceAndSaysOnlyWhatHappened)
{
    startDevice({QStringLiteral("--startup-ms"), QStringLiteral("0")});
    port::close_port(dev, 300);
    open = false;
    QTemporaryDir tmp;
    auto run = [&](const QStringList &args, QByteArray *err = nullptr) {
        QProcess p;
        p.start(stage() + QStringLiteral("/bin/veska_cli"), args);
        if (!p.waitForFinished(60000))
            return -1;
        if (err)
            *err = p.readAllStandardError();
        return p.exitCode();
    };
    const QString d = sim.id();
    const QString good = tmp.filePath(QStringLiteral("values.lua"));
    ASSERT_TRUE(writeAll(good, QByteArray("number_device = 1\n")));
    // A file no device holds: 2 GiB and more, sparse so the test stays light.
    const QString huge = tmp.filePath(QStringLiteral("huge.bin"));
    {
        QFile f(huge);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // resize to 2^31 + 1 = 2147483649 bytes makes a sparse file with no data written.
        ASSERT_TRUE(f.resize((qint64(1) << 31) + 1));
    }
    // Argument errors exit 2, unreadable or oversized files exit 1, and only the last case
    // uploads.
    const struct { QStringList args; int code; const char *says; } cases[] = {
        {{QStringLiteral("upload"), d}, 2, "usage: veska_cli upload"},
        {{QStringLiteral("upload"), d, QStringLiteral("--bogus")}, 2, "unknown option --bogus"},
        {{QStringLiteral("upload"), d, good + QStringLiteral("=")}, 2, "names no file"},
        {{QStringLiteral("cli"), d, QStringLiteral("BOARD_TYPE"), QStringLiteral("--timeout"), QStringLiteral("soon")}, 2,
         "--timeout takes"},
        {{QStringLiteral("upload"), d, tmp.filePath(QStringLiteral("missing.lua"))}, 1, "is not a readable file"},
        {{QStringLiteral("upload"), d, good, huge}, 1, "more than a device holds"},
        {{QStringLiteral("upload"), d, good}, 0, "1 file(s) uploaded and verified"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        QByteArray err;
        EXPECT_EQ(run(c.args, &err), c.code) << err.constData();
        EXPECT_TRUE(err.contains(c.says)) << err.constData();
        // No failing case may have started an upload: the huge file must never reach the device's
        // parameter folder.
        if (c.code != 0)
            EXPECT_FALSE(QFileInfo::exists(fsPath(QStringLiteral("/yaffs/serial_param/current/huge.bin"))));
    }
    // The only successful case left values.lua on the device with exactly the local bytes.
    EXPECT_EQ(readAll(fsPath(QStringLiteral("/yaffs/serial_param/current/values.lua"))), QByteArray("number_device = 1\n"));
}

int main(int argc, char **argv)
{
    // A private root whose plugins folder is the staged one, so the manager
    // loads the plug-in just built and logs land in a throw-away folder.
    QTemporaryDir root;
    if (stage().isEmpty() || !QFileInfo(stage() + QStringLiteral("/plugins/libgnssboot.so")).exists()) {
        std::fprintf(stderr, "gnssboot_e2e: %s/plugins/libgnssboot.so is missing (VESKA_STAGE unset or not built)\n",
                     stage().toLocal8Bit().constData());
        return 1;
    }
    // The simulated tracker needs lrzsz's sz and rz on the PATH, so their absence ends the run
    // before any test.
    for (const char *tool : {"sz", "rz"})
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty()) {
            std::fprintf(stderr, "gnssboot_e2e: lrzsz's %s is missing; the simulated tracker needs it (install the Debian package lrzsz)\n", tool);
            return 1;
        }
    QFile::link(stage() + QStringLiteral("/plugins"), root.filePath(QStringLiteral("plugins")));
    QDir().mkpath(root.filePath(QStringLiteral("log")));
    qputenv("VESKA_ROOT", QFile::encodeName(root.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.filePath(QStringLiteral("config"))));
    // Organization and application names are set before QCoreApplication is built, so the
    // program's settings use these test names.
    QCoreApplication::setOrganizationName(QStringLiteral("Quorvane-test"));
    QCoreApplication::setApplicationName(QStringLiteral("gnssboot-e2e"));
    QCoreApplication app(argc, argv);
    // Collects only messages in the PLUGIN group into g_logs, under g_mutex, for the tests' logged
    // checks.
    QObject::connect(logs::get(), &iLogEngine::messageAdded, logs::get(),
                     [](const QString &text, int, const QString &group) {
                         if (group == QLatin1String("PLUGIN")) {
                             QMutexLocker l(&g_mutex);
                             g_logs << text;
                         }
                     });
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    // The plug-in manager is released before the log engine, once every test has finished.
    pm::release();
    logs::release();
    return rc;
}
