// The simulated tracker, driven over its pty the way the program drives a
// device: CLI mode, answers, file system, ZMODEM through lrzsz, GPIO, faults
// and cleanup.
#include "ptyclient.h"
#include "simharness.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QDateTime>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "e2esupport.h"

using namespace e2e;

namespace {

constexpr int kWait = 3000;     // real ms for an answer; scale 0.02 makes every protocol wait short

// CRC-16 with polynomial 0x1021 and start value 0xFFFF, unlike the ZMODEM CRC's start of 0.
// file_verify takes this value as a decimal number.
quint16 crc16(const QByteArray &data)
{
    quint16 crc = 0xFFFF;
    for (const char ch : data) {
        crc ^= static_cast<quint16>(static_cast<quint8>(ch)) << 8;
        for (int i = 0; i < 8; ++i)
            crc = (crc & 0x8000) ? static_cast<quint16>((crc << 1) ^ 0x1021) : static_cast<quint16>(crc << 1);
    }
    return crc;
}

// Uses the shared global generator, so contents, and the CRCs derived from them, differ from run
// to run.
QByteArray randomBytes(int n)
{
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i)
        b[i] = static_cast<char>(QRandomGenerator::global()->bounded(256));
    return b;
}

// One simulator plus the host end of its pty, in CLI mode when asked.
class DevsimTest : public ::testing::Test
{
protected:
    // With cli false the device stays in log mode, for tests that look at the stream first.
    void startSim(QStringList args = QStringList(), bool cli = true)
    {
        args << QStringLiteral("--startup-ms") << QStringLiteral("0") << QStringLiteral("--ready-ms")
             << QStringLiteral("0");
        QString err;
        ASSERT_TRUE(sim.start(args, &err)) << err.toStdString();
        ASSERT_TRUE(pty.open(sim.tty())) << "cannot open " << sim.tty().toStdString();
        if (cli)
            enterCli();
    }
    void enterCli()
    {
        bool found = false;
        pty.write("cli\r\n");
        // The device echoes "cli\r\n" and then answers "\r\nCLI>\n"; the whole sequence must match
        // exactly.
        const QByteArray got = pty.readUntil("cli\r\n\r\nCLI>\n", kWait, &found);
        ASSERT_TRUE(found) << "no CLI prompt, got: " << got.right(200).toStdString();
    }
    QByteArray cmd(const QByteArray &c, bool *found = nullptr) { return pty.command(c, kWait, found); }

    cSimHarness sim;
    cPtyClient pty;
};

TEST(DevsimTty, aProgramThatDiedHoldingTheTtyDoesNotLockOthersOut)
{
    cSimHarness sim;
    QString err;
    ASSERT_TRUE(sim.start({QStringLiteral("--startup-ms"), QStringLiteral("0")}, &err)) << err.toStdString();
    const QByteArray tty = QFile::encodeName(sim.tty());
    // O_NONBLOCK keeps the open from waiting on the pty. The test takes the flock and the
    // exclusive mark itself, as a program owning the port would.
    int fd = ::open(tty.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ASSERT_EQ(::ioctl(fd, TIOCEXCL), 0);
    // While the owner lives the mark stays.
    QThread::msleep(1200);
    int exclusive = 0;
    ASSERT_EQ(::ioctl(fd, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1);
    // It dies: its descriptor closes without the mark being cleared.
    ::close(fd);
    QElapsedTimer t;
    t.start();
    // Polls every 50 ms for up to 3 s. A failed open counts as still exclusive, because exclusive
    // is preset to 1.
    do {
        QThread::msleep(50);
        // Others than root cannot even open an exclusive tty.
        fd = ::open(tty.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        exclusive = 1;
        if (fd >= 0) {
            ::ioctl(fd, TIOCGEXCL, &exclusive);
            ::close(fd);
        }
    } while (exclusive && t.elapsed() < 3000);
    EXPECT_EQ(exclusive, 0) << "the dead owner's mark keeps the tty exclusive";
}

TEST_F(DevsimTest, cliMode_entersWithTheHostsExactMatch_andExitResumesTheLog)
{
    startSim({}, false);
    bool found = false;
    // In log mode a line ending in "\r\n" arrives before any command is sent.
    pty.readUntil("\r\n", kWait, &found);
    ASSERT_TRUE(found) << "no log line in log mode";
    enterCli();
    // In CLI mode nothing but answers: no log line sneaks in.
    EXPECT_EQ(pty.readFor(150), QByteArray());
    // Typed characters are echoed, a carriage return as "\r\n".
    pty.write("BOARD_TYPE");
    // Each typed character is echoed, so the echo alone arrives before the carriage return is
    // sent.
    EXPECT_EQ(pty.readUntil("BOARD_TYPE", kWait), QByteArray("BOARD_TYPE"));
    pty.write("\r");
    // The CR echoes as "\r\n", followed by the answer and the prompt with nothing between them.
    EXPECT_EQ(pty.readUntil("CLI>", kWait), QByteArray("\r\nVESKA-RA14Z\r\nCLI>"));
    // "cli" again in CLI mode answers the same way (the host repeats it).
    pty.write("cli\r\n");
    pty.readUntil("cli\r\n\r\nCLI>\n", kWait, &found);
    EXPECT_TRUE(found);
    pty.write("exit\r\n");
    // The echo of exit comes first, and the log resumes after it.
    pty.readUntil("exit\r\n", kWait, &found);
    ASSERT_TRUE(found);
    const QByteArray log = pty.readFor(300);
    // Either a sens_nd record or any "name = { ... }" record shows that the log came back.
    EXPECT_TRUE(log.contains("sens_nd[") || log.contains(" = { ")) << log.left(200).toStdString();
    EXPECT_FALSE(log.contains("CLI>"));
}

TEST_F(DevsimTest, commands_answerExactlyWhatTheHostParses)
{
    // --serial sets the value device.user_number reports.
    startSim({QStringLiteral("--serial"), QStringLiteral("79001112233")});
    // Every answer is framed by "\r\n" on both sides. An unknown command is repeated with its
    // arguments, and an empty command gets only "\r\n".
    struct { const char *command; const char *answer; } cases[] = {
        {"GET_APP_RUN_STATE", "\r\nDONE\r\n"},
        {"BOARD_TYPE", "\r\nVESKA-RA14Z\r\n"},
        {"CLI", "\r\n\r\n"},
        {"SELF_TEST_ENTER", "\r\nSelf test mode\r\n"},
        {"frobnicate 1 2", "\r\nUnknown command: frobnicate 1 2\r\n"},
        {"", "\r\n"},
    };
    for (const auto &c : cases) {
        bool found = false;
        const QByteArray got = cmd(c.command, &found);
        EXPECT_TRUE(found) << c.command;
        EXPECT_EQ(got, QByteArray(c.answer)) << c.command;
    }

    // The production library reads the device number from two characters
    // after the last ':' up to, not including, the last character.
    auto number = [](const QByteArray &a) { const int p = a.lastIndexOf(':'); return a.mid(p + 2, a.size() - p - 3); };
    QByteArray a = cmd("sms BB+GP=device.user_number");
    EXPECT_TRUE(a.startsWith("\r\nOK. Answer: OK")) << a.toStdString();
    EXPECT_EQ(number(a), QByteArray("79001112233"));
    // CP sets a parameter as name, comma, value, and GP reads it back.
    a = cmd("sms BB+CP=device.user_number,3000007");
    EXPECT_TRUE(a.startsWith("\r\nOK. Answer: OK")) << a.toStdString();
    EXPECT_EQ(number(cmd("sms BB+GP=device.user_number")), QByteArray("3000007"));
    // ...and the package writer finds it where it looks for it.
    const QByteArray values = readAll(sim.fsDir() + QStringLiteral("/yaffs/serial_param/current/param/values.lua"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("\\{\\s*'number_device',\\s*3000007\\s*\\}")).match(QString::fromLatin1(values)).hasMatch())
        << values.toStdString();
    // factory_number stays a quoted string of digits, next to the numeric number_device.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("\\{\\s*'factory_number',\\s*'\\d+'\\s*\\}")).match(QString::fromLatin1(values)).hasMatch());
    // An SMS test's payload is the trimmed answer from index 15.
    EXPECT_EQ(cmd("sms BB+VER").trimmed().mid(15), QByteArray("2.4.17"));
    // An unknown parameter must not answer with the OK prefix.
    EXPECT_FALSE(cmd("sms BB+GP=no.such").startsWith("\r\nOK. Answer: OK"));
}

TEST_F(DevsimTest, restart_isSilentForTheStartUpTime_thenStreamsTheLog)
{
    QString err;
    ASSERT_TRUE(sim.start({QStringLiteral("--startup-ms"), QStringLiteral("25000"), QStringLiteral("--ready-ms"),
                           QStringLiteral("50000")}, &err)) << err.toStdString();     // 500 ms and 1 s at 0.02
    ASSERT_TRUE(pty.open(sim.tty()));
    bool found = false;
    // The first log line shows start-up is over. CLI mode is then entered before the ready time.
    pty.readUntil("\r\n", kWait, &found);
    ASSERT_TRUE(found);
    enterCli();
    EXPECT_EQ(cmd("GET_APP_RUN_STATE"), QByteArray("\r\nINIT\r\n")) << "ready before the ready time";
    // After "Restarting..." the device must keep silent for its start-up time.
    pty.write("restart noboot\r\n");
    pty.readUntil("Restarting...\r\n", kWait, &found);
    ASSERT_TRUE(found);
    EXPECT_EQ(pty.readFor(150), QByteArray()) << "talks while booting";
    pty.write("cli\r\n");                                      // ignored while booting
    // The banner ends the silent phase. The cli typed during it must have had no effect, so only
    // log output follows.
    pty.readUntil("VESKA-RA14Z application", kWait, &found);
    EXPECT_TRUE(found);
    pty.readUntil("\r\n", kWait);
    const QByteArray log = pty.readFor(200);
    EXPECT_FALSE(log.contains("CLI>"));
    enterCli();
    QElapsedTimer t;
    t.start();
    QByteArray state;
    // Polls until the ready time passes and the state turns DONE, or until kWait runs out.
    while (t.elapsed() < kWait && (state = cmd("GET_APP_RUN_STATE")) != "\r\nDONE\r\n")
        QThread::msleep(20);
    EXPECT_EQ(state, QByteArray("\r\nDONE\r\n"));
}

TEST_F(DevsimTest, appState_unknownAndNeverReady)
{
    {
        cSimHarness s;
        cPtyClient p;
        QString err;
        // --cli starts the device already in CLI mode, so no enterCli is needed. With --app-state
        // unknown, the state command itself is unknown.
        ASSERT_TRUE(s.start({QStringLiteral("--app-state"), QStringLiteral("unknown"), QStringLiteral("--cli"),
                             QStringLiteral("--startup-ms"), QStringLiteral("0")}, &err)) << err.toStdString();
        ASSERT_TRUE(p.open(s.tty()));
        EXPECT_EQ(p.command("GET_APP_RUN_STATE", kWait), QByteArray("\r\nUnknown command: GET_APP_RUN_STATE\r\n"));
    }
    startSim({QStringLiteral("--fault"), QStringLiteral("never-ready")});
    // 100 ms is well past the zeroed ready time, so an INIT here comes from the fault alone.
    QThread::msleep(100);
    EXPECT_EQ(cmd("GET_APP_RUN_STATE"), QByteArray("\r\nINIT\r\n"));
    EXPECT_EQ(sim.request("FAULT never-ready 0"), QByteArray("OK"));
    EXPECT_EQ(cmd("GET_APP_RUN_STATE"), QByteArray("\r\nDONE\r\n"));
}

TEST_F(DevsimTest, listing_formatEmptyAndMissing)
{
    startSim();
    // A 12-byte file gives a known size for the entry checked below.
    ASSERT_TRUE(writeAll(sim.fsDir() + QStringLiteral("/statfs/twelve.bin"), "0123456789ab"));
    const QByteArray root = cmd("dir / f");
    // Entries have the form "|name*perms*mtime*size|", and a directory's perms start with d.
    EXPECT_TRUE(root.contains("|statfs*drw*")) << root.toStdString();
    EXPECT_TRUE(root.contains("|yaffs*drw*"));

    QByteArray list = cmd("dir /statfs f").trimmed();
    QByteArray twelve;
    // Entries are separated by "\n\r". Mapping that pair to 0x01 lets split handle the two-byte
    // separator.
    for (const QByteArray &l : list.replace("\n\r", "\x01").split('\x01'))
        if (l.startsWith("|twelve.bin*"))
            twelve = l;
    // twelve.bin must show regular-file perms -rw, a decimal time, then size 12.
    const QRegularExpression entry(QStringLiteral("^\\|twelve\\.bin\\*-rw\\*(\\d+)\\*12\\|$"));
    const auto m = entry.match(QString::fromLatin1(twelve));
    ASSERT_TRUE(m.hasMatch()) << list.toStdString();
    // The time is in seconds since the epoch and may differ by one from the host file's
    // modification time.
    EXPECT_NEAR(m.captured(1).toLongLong(), QFileInfo(sim.fsDir() + QStringLiteral("/statfs/twelve.bin")).lastModified().toSecsSinceEpoch(), 1);
    // Every entry line has the framed four-field form, separated by "\n\r".
    for (const QByteArray &l : cmd("dir /statfs f").trimmed().split('\r')) {
        const QByteArray e = l.trimmed();
        if (!e.isEmpty()) {
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\|[^*|]+\\*[d-][r-][w-]\\*\\d+\\*\\d+\\|$")).match(QString::fromLatin1(e)).hasMatch())
                << e.toStdString();
        }
    }
    // An empty folder gets a fixed text instead of entries, and so do a missing path and a path to
    // a file.
    EXPECT_EQ(cmd("dir /yaffs/tmp f"), QByteArray("\r\nDir empty\r\n"));
    EXPECT_EQ(cmd("dir /no/such f"), QByteArray("\r\nCan't open dir\r\n"));
    EXPECT_EQ(cmd("dir /statfs/twelve.bin f"), QByteArray("\r\nCan't open dir\r\n"));
}

TEST_F(DevsimTest, fileSystemCommands_successAndFailureTexts)
{
    startSim();
    // The steps run in order and build on each other, so a repeated command answers differently
    // the second time. /statfs/boot.log and the folder /statfs/fw exist in a fresh file system.
    const struct { const char *command; const char *text; } steps[] = {
        {"mk /statfs/new", "directory created"},
        {"mk /statfs/new", "Can't create directory: already exists"},
        {"mk /statfs/a/b", "Can't create directory: no parent directory"},
        {"FS__DIR_CREATE /statfs/new/inner ", "directory created"},
        {"rm /statfs/new", "Can't delete directory: not empty"},
        {"FS__DIR_REMOVE /statfs/new/inner ", "directory is deleted"},
        {"rm /statfs/new", "directory is deleted"},
        {"rm /statfs/new", "Can't delete directory: no such directory"},
        {"del /statfs/boot.log", "file is deleted"},
        {"FS__FILE_REMOVE /statfs/boot.log ", "Can't delete file: no such file"},
        {"del /statfs/fw", "Can't delete file: it is a directory"},
    };
    for (const auto &s : steps) {
        bool found = false;
        const QByteArray got = cmd(s.command, &found);
        EXPECT_TRUE(found) << s.command;
        EXPECT_EQ(got, "\r\n" + QByteArray(s.text) + "\r\n") << s.command;
    }
    // After the steps the file is gone, and the folder that del refused is untouched.
    EXPECT_FALSE(QFileInfo::exists(sim.fsDir() + QStringLiteral("/statfs/boot.log")));
    EXPECT_TRUE(QFileInfo(sim.fsDir() + QStringLiteral("/statfs/fw")).isDir());
}

TEST(DevsimDialect, eachDialectKnowsOnlyItsForms)
{
    // Each case marks whether a command form is known in one dialect; "both" accepts the forms of
    // first and second.
    const struct { const char *dialect; const char *command; bool known; } cases[] = {
        {"first", "dir / f", true},         {"first", "FS__DIR_LIST / f", false},
        {"first", "mk /x", true},           {"first", "FS__DIR_CREATE /y ", false},
        {"first", "putfile /", false},      {"first", "fs__file_get /statfs/config.txt", true},
        {"second", "dir / f", false},       {"second", "FS__DIR_LIST / f", true},
        {"second", "del /statfs/boot.log", false}, {"second", "FS__FILE_REMOVE /statfs/boot.log ", true},
        {"second", "fs__file_get /x", false}, {"second", "getfile /x", true},
        {"both", "dir / f", true},          {"both", "FS__DIR_LIST / f", true},
    };
    // A fresh simulator for each dialect, started directly in CLI mode.
    for (const char *dialect : {"first", "second", "both"}) {
        cSimHarness sim;
        cPtyClient pty;
        QString err;
        ASSERT_TRUE(sim.start({QStringLiteral("--dialect"), QString::fromLatin1(dialect), QStringLiteral("--cli"),
                               QStringLiteral("--startup-ms"), QStringLiteral("0")}, &err)) << err.toStdString();
        ASSERT_TRUE(pty.open(sim.tty()));
        for (const auto &c : cases) {
            if (qstrcmp(c.dialect, dialect) != 0)
                continue;
            if (QByteArray(c.command).contains("file_get") && c.known)
                continue;       // a known get starts a transfer; covered by the ZMODEM tests
            bool found = false;
            const QByteArray got = pty.command(c.command, kWait, &found);
            EXPECT_TRUE(found) << dialect << ": " << c.command;
            // Only recognition is checked. A known command may still fail, but must not answer
            // "Unknown command: ".
            EXPECT_EQ(got.contains("Unknown command: "), !c.known) << dialect << ": " << c.command << " -> " << got.toStdString();
        }
    }
}

TEST_F(DevsimTest, paths_neverReachOutsideTheFileSystemFolder)
{
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    ASSERT_TRUE(writeAll(outside.path() + QStringLiteral("/secret.txt"), "secret"));
    startSim();
    // A symlink inside the file system points outside it. Following it must be refused like any
    // other way out.
    ASSERT_EQ(::symlink(QFile::encodeName(outside.path()).constData(),
                        QFile::encodeName(sim.fsDir() + QStringLiteral("/statfs/out")).constData()), 0);
    // The outside folder as a path relative to the file-system folder, sent with a leading '/'.
    const QByteArray rel = QDir(sim.fsDir()).relativeFilePath(outside.path()).toLocal8Bit();
    // Every way out gets the command's ordinary failure text, with "invalid path" for del and mk.
    const struct { QByteArray command; const char *text; } cases[] = {
        {"dir .. f", "Can't open dir"},
        {"dir /../.. f", "Can't open dir"},
        {"dir /" + rel + " f", "Can't open dir"},
        {"dir /statfs/out f", "Can't open dir"},
        {"del /statfs/out/secret.txt", "Can't delete file: invalid path"},
        {"del /../" + QFileInfo(outside.path()).fileName().toLocal8Bit() + "/secret.txt", "Can't delete file: invalid path"},
        {"mk /statfs/out/new", "Can't create directory: invalid path"},
        {"fs__file_get /statfs/out/secret.txt", "Can't open file"},
        {"fs__file_get \"/../../../../etc/passwd\"", "Can't open file"},
        {"putfile /statfs/out", "Can't set upload directory"},
        {"file_verify /statfs/out/secret.txt 1", "VERIFY:FAIL"},
    };
    for (const auto &c : cases) {
        bool found = false;
        const QByteArray got = cmd(c.command, &found);
        EXPECT_TRUE(found) << c.command.toStdString();
        EXPECT_EQ(got, "\r\n" + QByteArray(c.text) + "\r\n") << c.command.toStdString();
    }
    // The outside file is unchanged, and mk created nothing there.
    EXPECT_EQ(readAll(outside.path() + QStringLiteral("/secret.txt")), QByteArray("secret"));
    EXPECT_FALSE(QFileInfo::exists(outside.path() + QStringLiteral("/new")));
}

TEST_F(DevsimTest, zmodem_getAndPutAMebibyteByteIdentical_thenVerify)
{
    const QString rz = tool("rz"), sz = tool("sz");
    ASSERT_FALSE(rz.isEmpty() || sz.isEmpty()) << "lrzsz (rz, sz) is not installed";
    startSim();
    const QByteArray data = randomBytes(1 << 20);
    ASSERT_TRUE(writeAll(sim.fsDir() + QStringLiteral("/statfs/big.bin"), data));
    QTemporaryDir host;

    // Get: the device runs sz; rz on our side of the pty.
    for (const QByteArray &getCmd : {QByteArray("fs__file_get \"/statfs/big.bin\"\r"), QByteArray("getfile /statfs/big.bin\r")}) {
        QFile::remove(host.path() + QStringLiteral("/big.bin"));
        // A bare newline followed by a drain leaves no stale prompt or echo ahead of the transfer.
        pty.write("\n");
        pty.drain();
        pty.write(getCmd);
        QByteArray err;
        // rz -b receives in binary and -y overwrites; the transfer has up to 30 s over the same
        // pty.
        const int rc = pty.runTool(rz, {QStringLiteral("-b"), QStringLiteral("-y")}, host.path(), 30000, &err);
        ASSERT_EQ(rc, 0) << getCmd.toStdString() << err.toStdString();
        EXPECT_TRUE(readAll(host.path() + QStringLiteral("/big.bin")) == data) << "fetched file differs";
        bool found = false;
        // "\n\r" brings the device back to its prompt after the transfer.
        pty.write("\n\r");
        pty.readUntil("CLI>", kWait, &found);
        EXPECT_TRUE(found) << "no prompt after the transfer";
        pty.drain();
    }

    // Put: "putfile" sets the folder and starts rz; sz on our side.
    const QByteArray up = randomBytes(1 << 20);
    ASSERT_TRUE(writeAll(host.path() + QStringLiteral("/up.bin"), up));
    bool found = false;
    // putfile sets the folder the received file lands in and starts the device's receiver.
    pty.write("putfile /yaffs/tmp\r");
    pty.readUntil("Upload directory set", kWait, &found);
    ASSERT_TRUE(found);
    QByteArray err;
    ASSERT_EQ(pty.runTool(sz, {QStringLiteral("-b"), QStringLiteral("up.bin")}, host.path(), 30000, &err), 0) << err.toStdString();
    // Back to command mode the way the host does it.
    for (int i = 0; i < 10 && !found; ++i) {
        pty.write("\n\r");
        pty.readUntil("CLI>", 500, &found);
    }
    // With found reset, up to ten "\n\r" tries of 500 ms each must bring a CLI> prompt.
    found = false;
    for (int i = 0; i < 10 && !found; ++i) {
        pty.write("\n\r");
        pty.readUntil("CLI>", 500, &found);
    }
    ASSERT_TRUE(found) << "no return to command mode";
    pty.drain();
    EXPECT_TRUE(readAll(sim.fsDir() + QStringLiteral("/yaffs/tmp/up.bin")) == up) << "stored file differs";

    // The CRC-16 with start 0xFFFF, in decimal, is the form file_verify expects.
    const QByteArray crc = QByteArray::number(crc16(up));
    EXPECT_EQ(cmd("file_verify /yaffs/tmp/up.bin " + crc), QByteArray("\r\nVERIFY:OK\r\n"));
    // Adding one modulo 65536 always gives a value different from the right one; 0xFFFF wraps to
    // 0.
    EXPECT_EQ(cmd("file_verify /yaffs/tmp/up.bin " + QByteArray::number((crc16(up) + 1) & 0xFFFF)), QByteArray("\r\nVERIFY:FAIL\r\n"));
    // VERIFY takes a bare name, looked up in the folder putfile set.
    EXPECT_EQ(cmd("VERIFY up.bin " + crc), QByteArray("\r\nVERIFY:OK\r\n")) << "old verify: name in the upload folder";
    EXPECT_EQ(cmd("file_verify /yaffs/tmp/up.bin x"), QByteArray("\r\nERROR: bad arguments\r\n"));
    // verify-fail makes even the right CRC fail.
    EXPECT_EQ(sim.request("FAULT verify-fail 1"), QByteArray("OK"));
    EXPECT_EQ(cmd("file_verify /yaffs/tmp/up.bin " + crc), QByteArray("\r\nVERIFY:FAIL\r\n"));
}

TEST_F(DevsimTest, zmodem_survivesAFlippedByte)
{
    const QString rz = tool("rz");
    ASSERT_FALSE(rz.isEmpty()) << "lrzsz (rz) is not installed";
    // zflip damages a byte of the device's ZMODEM output.
    startSim({QStringLiteral("--fault"), QStringLiteral("zflip")});
    const QByteArray data = randomBytes(64 * 1024);
    ASSERT_TRUE(writeAll(sim.fsDir() + QStringLiteral("/statfs/f.bin"), data));
    QTemporaryDir host;
    pty.write("fs__file_get /statfs/f.bin\r");
    QByteArray err;
    // -vv makes rz report on stderr, which runTool collects in err.
    ASSERT_EQ(pty.runTool(rz, {QStringLiteral("-b"), QStringLiteral("-vv")}, host.path(), 30000, &err), 0) << err.toStdString();
    // The damaged data is sent again, so the file still arrives intact. The "Bad CRC" line proves
    // the damage happened.
    EXPECT_TRUE(readAll(host.path() + QStringLiteral("/f.bin")) == data);
    EXPECT_TRUE(err.contains("Bad CRC")) << "the flipped byte went unnoticed: "
                                                                                     << err.right(300).toStdString();
}

TEST_F(DevsimTest, zmodem_headerWithoutRz_startsTheReceiver)
{
    startSim();
    // ZRQINIT as a sender writes it, no "rz\r" first: the device answers ZRINIT.
    pty.write(QByteArray("**\x18" "B00000000000000\r\x8a\x11", 21));
    bool found = false;
    // The six bytes ZPAD ZPAD ZDLE 'B' "01" open a ZRINIT header.
    pty.readUntil(QByteArray("**\x18" "B01", 6), kWait, &found);
    EXPECT_TRUE(found) << "no ZRINIT from the device";
    // STATE reports transfer while the device's receiver runs.
    EXPECT_EQ(sim.request("STATE"), QByteArray("OK transfer BOOT=0"));
    pty.write(QByteArray(8, '\x18'));     // cancel, as a sender that gives up
    pty.readUntil("CLI>", kWait, &found);
    EXPECT_TRUE(found);
}

TEST_F(DevsimTest, zmodem_peerThatNeverAnswers_deviceReturnsToItsCli)
{
    startSim();
    // The device starts sending config.txt, but nothing on the host answers.
    pty.write("fs__file_get /statfs/config.txt\r");
    bool found = false;
    // 6000 ms, longer than kWait, lets the device give up on the silent peer by itself.
    pty.readUntil("CLI>", 6000, &found);
    EXPECT_TRUE(found) << "still stuck in the transfer";
    EXPECT_EQ(sim.request("STATE"), QByteArray("OK cli BOOT=0"));
    EXPECT_EQ(cmd("BOARD_TYPE"), QByteArray("\r\nVESKA-RA14Z\r\n"));
}

TEST_F(DevsimTest, session_uploadsIntoTheNewSetAndCommitsOnStop)
{
    const QString sz = tool("sz");
    ASSERT_FALSE(sz.isEmpty()) << "lrzsz (sz) is not installed";
    startSim();
    // While a session is open, uploads go to the new parameter set instead of the current one.
    EXPECT_EQ(cmd("session start"), QByteArray("\r\nSession open\r\n"));
    EXPECT_EQ(cmd("session path_get"), QByteArray("\r\nPath: /yaffs/serial_param/new\r\n"));
    QTemporaryDir host;
    const QByteArray values = "values =\n{\n  { 'number_device', 42 },\n}\n";
    // The file sits under param/ on the host. sz -f sends that relative path, so the file lands in
    // new/param/values.lua.
    ASSERT_TRUE(writeAll(host.path() + QStringLiteral("/param/values.lua"), values));
    // A ZMODEM sender starting in CLI mode ("rz\r" and ZRQINIT) reaches a receiver.
    QByteArray err;
    ASSERT_EQ(pty.runTool(sz, {QStringLiteral("-b"), QStringLiteral("-f"), QStringLiteral("param/values.lua")}, host.path(), 30000, &err), 0)
        << err.toStdString();
    bool found = false;
    // Up to ten "\n\r" tries of 500 ms each to get back to the prompt after the upload.
    for (int i = 0; i < 10 && !found; ++i) {
        pty.write("\n\r");
        pty.readUntil("CLI>", 500, &found);
    }
    ASSERT_TRUE(found);
    pty.drain();
    // The uppercase verify form takes the same decimal CRC-16.
    EXPECT_EQ(cmd("FS__FILE_VERIFY /yaffs/serial_param/new/param/values.lua " + QByteArray::number(crc16(values))),
              QByteArray("\r\nVERIFY:OK\r\n"));
    // Stopping commits the session: the new set replaces current, and the new folder is removed.
    EXPECT_EQ(cmd("session stop"), QByteArray("\r\nSession close\r\n"));
    EXPECT_EQ(readAll(sim.fsDir() + QStringLiteral("/yaffs/serial_param/current/param/values.lua")), values);
    EXPECT_FALSE(QFileInfo::exists(sim.fsDir() + QStringLiteral("/yaffs/serial_param/new")));
    // A second stop finds no session open.
    EXPECT_EQ(cmd("session stop"), QByteArray("\r\nSession not open\r\n"));
}

TEST_F(DevsimTest, reset_throughTheControlSocket)
{
    startSim();
    // PING answers with the simulator's id.
    EXPECT_EQ(sim.request("PING"), "OK " + sim.id().toLatin1());
    EXPECT_EQ(sim.request("STATE"), QByteArray("OK cli BOOT=0"));
    // The host's reset: boot 0, reset 1, reset 0.
    EXPECT_EQ(sim.request("GPIO SET BOOT 0"), QByteArray("OK"));
    EXPECT_EQ(sim.request("GPIO SET RESET 1"), QByteArray("OK"));
    EXPECT_EQ(sim.request("GPIO GET RESET"), QByteArray("OK 1"));
    // While RESET is high, STATE reports reset and the device stays silent.
    EXPECT_EQ(sim.request("STATE"), QByteArray("OK reset BOOT=0"));
    pty.write("cli\r\n");
    EXPECT_EQ(pty.readFor(100), QByteArray()) << "answers while held in reset";
    EXPECT_EQ(sim.request("GPIO SET RESET 0"), QByteArray("OK"));
    bool found = false;
    pty.readUntil("application", kWait, &found);
    EXPECT_TRUE(found) << "no boot after the falling edge";
    // After the falling edge with BOOT low, the application boots into log mode, not back into
    // CLI.
    EXPECT_EQ(sim.request("STATE"), QByteArray("OK log BOOT=0"));
    enterCli();
    // BOOT high at the falling edge: the boot loader, which stays silent.
    sim.request("GPIO SET BOOT 1");
    sim.request("GPIO SET RESET 1");
    sim.request("GPIO SET RESET 0");
    // 50 ms lets the simulator act on the edge before STATE is asked.
    QThread::msleep(50);
    // With BOOT high at the edge the state is loader, and STATE reports BOOT=1.
    EXPECT_EQ(sim.request("STATE"), QByteArray("OK loader BOOT=1"));
    // An unknown pin name and a level of 2 are both refused.
    EXPECT_EQ(sim.request("GPIO SET NOPE 1").left(3), QByteArray("ERR"));
    EXPECT_EQ(sim.request("GPIO SET BOOT 2").left(3), QByteArray("ERR"));
    // The RESET command restarts into the application even though BOOT was left high.
    EXPECT_EQ(sim.request("RESET"), QByteArray("OK"));
    pty.readUntil("application", kWait, &found);
    EXPECT_TRUE(found);
}

TEST_F(DevsimTest, controlSocket_gpioInputsAndI2cChips)
{
    startSim();
    // IN1 starts high.
    EXPECT_EQ(sim.request("GPIO GET IN1"), QByteArray("OK 1"));
    EXPECT_EQ(sim.request("GPIO SET IN1 0"), QByteArray("OK"));
    EXPECT_EQ(sim.request("GPIO GET IN1"), QByteArray("OK 0"));
    // WRITE takes an address, then hex bytes whose first is the register. The answer counts every
    // byte, so 10 de ad be ef gives 5.
    EXPECT_EQ(sim.request("I2C WRITE 0x50 10 de ad be ef"), QByteArray("OK 5"));
    // Address 80 is decimal for 0x50. The register-only write sets the read position back to 10,
    // where deadbeef was written.
    EXPECT_EQ(sim.request("I2C WRITE 80 10"), QByteArray("OK 1"));
    EXPECT_EQ(sim.request("I2C READ 0x50 4"), QByteArray("OK deadbeef"));
    EXPECT_EQ(sim.request("I2C WRITE 0x50 00"), QByteArray("OK 1"));
    // Register 00 of chip 0x50 holds the start of the simulator's id, so five bytes read back as
    // the hex of its first five characters.
    EXPECT_EQ(sim.request("I2C READ 0x50 5"), "OK " + sim.id().left(5).toLatin1().toHex());
    EXPECT_EQ(sim.request("I2C WRITE 0x48 00"), QByteArray("OK 1"));
    const QByteArray t = sim.request("I2C READ 0x48 2");
    ASSERT_TRUE(t.startsWith("OK ")) << t.toStdString();
    // The first of the two bytes read from 0x48 is taken as a signed value and must lie between 15
    // and 35.
    const int temp = static_cast<qint8>(QByteArray::fromHex(t.mid(3)).at(0));
    EXPECT_GE(temp, 15);
    EXPECT_LE(temp, 35);
    // No chip at 0x22, a non-hex data byte and an unknown command each give ERR.
    EXPECT_EQ(sim.request("I2C READ 0x22 1").left(3), QByteArray("ERR"));
    EXPECT_EQ(sim.request("I2C WRITE 0x50 zz").left(3), QByteArray("ERR"));
    EXPECT_EQ(sim.request("HELLO").left(3), QByteArray("ERR"));
}

TEST(DevsimRegistry, twoSimulatorsAtOnce_haveTheirOwnIdsTtysAndFolders)
{
    QTemporaryDir reg;
    cSimHarness a, b;
    // Both simulators share one registry folder, where each publishes a .json descriptor; the
    // count of two checks this.
    a.setSimDir(reg.path());
    b.setSimDir(reg.path());
    QString err;
    ASSERT_TRUE(a.start({QStringLiteral("--cli"), QStringLiteral("--startup-ms"), QStringLiteral("0")}, &err)) << err.toStdString();
    ASSERT_TRUE(b.start({QStringLiteral("--cli"), QStringLiteral("--startup-ms"), QStringLiteral("0")}, &err)) << err.toStdString();
    EXPECT_NE(a.id(), b.id());
    EXPECT_NE(a.tty(), b.tty());
    EXPECT_NE(a.fsDir(), b.fsDir());
    // The default kind gives ids of the form RA14Z-SIM-<number>.
    EXPECT_TRUE(a.id().startsWith(QStringLiteral("RA14Z-SIM-")));
    EXPECT_TRUE(a.type().startsWith(QStringLiteral("ST GNSS")));
    EXPECT_EQ(a.gpio(), QStringList({"BOOT", "RESET", "IN1", "IN2"}));
    EXPECT_EQ(QDir(reg.path()).entryList({QStringLiteral("*.json")}).size(), 2);
    cPtyClient pa, pb;
    ASSERT_TRUE(pa.open(a.tty()));
    ASSERT_TRUE(pb.open(b.tty()));
    EXPECT_EQ(pa.command("BOARD_TYPE", kWait), QByteArray("\r\nVESKA-RA14Z\r\n"));
    EXPECT_EQ(pb.command("BOARD_TYPE", kWait), QByteArray("\r\nVESKA-RA14Z\r\n"));
    EXPECT_EQ(a.request("PING"), "OK " + a.id().toLatin1());
    EXPECT_EQ(b.request("PING"), "OK " + b.id().toLatin1());

    // A given number that is taken is refused; another kind is a device that cannot be reset.
    cSimHarness c;
    c.setSimDir(reg.path());
    // section(-, 2) takes the number from a's id. Asking for it again is refused with an error
    // mentioning "taken".
    EXPECT_FALSE(c.start({QStringLiteral("--index"), a.id().section(QLatin1Char('-'), 2)}, &err));
    EXPECT_TRUE(err.contains(QStringLiteral("taken"))) << err.toStdString();
    cSimHarness d;
    d.setSimDir(reg.path());
    // The SIMXX kind with an explicit index 7 gets the id SIMXX-SIM-7.
    ASSERT_TRUE(d.start({QStringLiteral("--kind"), QStringLiteral("SIMXX"), QStringLiteral("--index"), QStringLiteral("7")}, &err))
        << err.toStdString();
    EXPECT_EQ(d.id(), QStringLiteral("SIMXX-SIM-7"));
    EXPECT_TRUE(d.type().startsWith(QStringLiteral("ST GNSS")));
}

TEST(DevsimCleanup, sigtermRemovesDescriptorSocketAndTty)
{
    cSimHarness sim;
    QString err;
    ASSERT_TRUE(sim.start({}, &err)) << err.toStdString();
    const QString desc = sim.descriptorPath(), sock = sim.control(), tty = sim.tty();
    ASSERT_TRUE(QFileInfo::exists(desc) && QFileInfo::exists(sock) && QFileInfo::exists(tty));
    struct stat before{};
    ASSERT_EQ(::stat(QFile::encodeName(tty).constData(), &before), 0);
    // stop ends the process; its descriptor and control socket must then be gone.
    sim.stop();
    EXPECT_EQ(sim.exitCode(), -1);      // the process object is gone after stop
    EXPECT_FALSE(QFileInfo::exists(desc));
    EXPECT_FALSE(QFileInfo::exists(sock));
    // Gone, or the number already taken by a new pty (tests run side by side).
    struct stat after{};
    // A tty path that still exists must have a different change time, showing it is a new pty with
    // the same number.
    if (::stat(QFile::encodeName(tty).constData(), &after) == 0) {
        EXPECT_TRUE(after.st_ctim.tv_sec != before.st_ctim.tv_sec || after.st_ctim.tv_nsec != before.st_ctim.tv_nsec)
            << tty.toStdString() << " outlived the simulator";
    }
}

TEST(DevsimCleanup, vanishFault_isAPulledCable)
{
    cSimHarness sim;
    cPtyClient pty;
    QString err;
    ASSERT_TRUE(sim.start({QStringLiteral("--startup-ms"), QStringLiteral("0")}, &err)) << err.toStdString();
    ASSERT_TRUE(pty.open(sim.tty()));
    // vanish makes the simulator exit as if its cable were pulled, removing its descriptor and
    // socket.
    EXPECT_EQ(sim.request("FAULT vanish 1"), QByteArray("OK"));
    EXPECT_TRUE(sim.waitForExit(3000));
    EXPECT_FALSE(QFileInfo::exists(sim.descriptorPath()));
    EXPECT_FALSE(QFileInfo::exists(sim.control()));
    // The open tty reports the loss: reads end instead of waiting.
    char b[64];
    ssize_t n = 1;
    // Up to 100 reads drain any buffered output. The loop ends at the first read returning 0 or an
    // error, which must come.
    for (int i = 0; i < 100 && n > 0; ++i)
        n = ::read(pty.fd(), b, sizeof(b));
    EXPECT_LE(n, 0);
}

TEST(DevsimCleanup, parentGone_simulatorCleansUp)
{
    QTemporaryDir reg, fs;
    QProcess sh;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // VESKA_SIM_DIR points the simulator at a private registry folder.
    env.insert(QStringLiteral("VESKA_SIM_DIR"), reg.path());
    sh.setProcessEnvironment(env);
    // The shell starts the simulator and ends; its child must not outlive it.
    sh.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("\"$0\" --fs \"$1\" --quiet & sleep 1"),
                                         cSimHarness::program(), fs.path() + QStringLiteral("/fs")});
    // The script gets the program path as $0 and the fs folder as $1. It starts the simulator in
    // the background and exits after one second.
    ASSERT_TRUE(sh.waitForStarted());
    QElapsedTimer t;
    t.start();
    bool seen = false;
    // Waits up to 3 s for the descriptor, so the final check cannot pass for a simulator that
    // never started.
    while (t.elapsed() < 3000 && !seen) {
        seen = !QDir(reg.path()).entryList({QStringLiteral("*.json")}).isEmpty();
        QThread::msleep(20);
    }
    ASSERT_TRUE(seen) << "simulator did not publish itself";
    ASSERT_TRUE(sh.waitForFinished(5000));
    t.restart();
    // After the shell has exited, the descriptor must disappear within 3 s.
    while (t.elapsed() < 3000 && !QDir(reg.path()).entryList({QStringLiteral("*.json")}).isEmpty())
        QThread::msleep(20);
    EXPECT_TRUE(QDir(reg.path()).entryList({QStringLiteral("*.json")}).isEmpty()) << "descriptor outlived the parent";
}

TEST_F(DevsimTest, faults_silentSlowAndGarbage)
{
    startSim({QStringLiteral("--slow-ms"), QStringLiteral("10000")});    // 200 ms at scale 0.02
    EXPECT_EQ(sim.request("FAULT silent 1"), QByteArray("OK"));
    // With silent on, not even the echo comes back.
    pty.write("BOARD_TYPE\r");
    EXPECT_EQ(pty.readFor(150), QByteArray());
    EXPECT_EQ(sim.request("FAULT silent 0"), QByteArray("OK"));
    // A bare CR, the prompt and a drain resync the line before the next fault.
    pty.write("\r");
    pty.readUntil("CLI>", kWait);
    pty.drain();

    EXPECT_EQ(sim.request("FAULT slow 1"), QByteArray("OK"));
    QElapsedTimer t;
    t.start();
    bool found = false;
    pty.write("BOARD_TYPE\r");
    pty.readUntil("CLI>", kWait, &found);
    EXPECT_TRUE(found);
    // slow delays the answer by 200 ms of real time; 150 ms allows for timing slack.
    EXPECT_GE(t.elapsed(), 150);
    sim.request("FAULT slow 0");

    EXPECT_EQ(sim.request("FAULT garbage 1"), QByteArray("OK"));
    pty.write("BOARD_TYPE\r");
    const QByteArray got = pty.readUntil("CLI>", kWait, &found);
    EXPECT_TRUE(found);
    // garbage adds bytes, so more arrives than the echo, answer and prompt.
    EXPECT_GT(got.size(), QByteArray("BOARD_TYPE\r\nVESKA-RA14Z\r\nCLI>").size());
    // FAULTS lists the active faults: slow was cleared and garbage is still on.
    EXPECT_EQ(sim.request("FAULTS"), QByteArray("OK garbage"));
    // An unknown fault name is refused.
    EXPECT_EQ(sim.request("FAULT bogus 1").left(3), QByteArray("ERR"));
}

// Every telemetry record kind the log monitor knows shows up in the stream.
TEST_F(DevsimTest, logStream_carriesEveryTelemetryRecordKind)
{
    // Log mode with --log-rate 50 and no CLI, so the stream flows from the start.
    startSim({QStringLiteral("--log-rate"), QStringLiteral("50")}, false);
    // The patterns the log monitor parses. Each must match at least one collected line; the Cpu
    // and Partition lines match in any case.
    const char *patterns[] = {
        "^\\s*sens_nd\\[\\d+\\]\\s*=\\s*\\{\\s*(.*)\\s*\\}",
        "^\\s*mng_gsm\\[\\d+\\]\\s*=\\s*\\{\\s*(.*)\\s*\\}",
        "^\\s*ain(\\d+)\\[\\d+\\]\\s*=\\s*\\{\\s*(.*)\\s*\\}",
        "^\\s*can_ain(\\d+)\\[\\d+\\]\\s*=\\s*\\{\\s*(.*)\\s*\\}",
        "^\\s*din(\\d+)\\[\\d+\\]\\s*=\\s*\\{\\s*(.*)\\s*\\}",
        "^\\s*can_din(\\d+)\\[\\d+\\]\\s*=\\s*\\{\\s*(.*)\\s*\\}",
        "^\\s*fuel(\\d+)\\[\\d+\\]\\s*=\\s*\\{\\s*(.*)\\s*\\}",
        "^\\s*fuel(\\d+)_(\\d+)_can\\[\\d+\\]\\s*=\\s*\\{\\s*(.*)\\s*\\}",
        "^\\s*veh_bus__values__log\\[\\d+\\]\\s*=\\s*\\{\\s*(.*)\\s*\\}",
        "^\\s*can_log\\[\\d+\\]\\s*=\\s*\\{\\s*(.*)\\s*\\}",
        "^\\s*vin\\[\\d+\\]\\s*=\\s*\\{.*mv\\s*=\\s*(\\d+).*\\}",
        "^\\s*ext_vin\\[\\d+\\]\\s*=\\s*\\{.*mv\\s*=\\s*(\\d+).*\\}",
        "^\\s*vscap\\[\\d+\\]\\s*=\\s*\\{.*mv\\s*=\\s*(\\d+).*\\}",
        "^\\s*counter(\\d+)\\[\\d+\\]\\s*=\\s*\\{.*value\\s*=\\s*(\\d+).*\\}",
        "^\\s*can_counter(\\d+)\\[\\d+\\]\\s*=\\s*\\{.*value\\s*=\\s*(\\d+).*\\}",
        "^\\s*fmeter(\\d+)\\[\\d+\\]\\s*=\\s*\\{.*value\\s*=\\s*(\\d+).*\\}",
        "^\\s*stor_chnl_(\\d+)\\[\\d+\\]\\s*=\\s*\\{\\s*(.*)\\s*\\}",
        "^\\s*tracker_(\\d+)\\[\\d+\\]\\s*=\\s*\\{\\s*(.*)\\s*\\}",
        "^\\s*flag_sos\\[\\d+\\]\\s*=\\s*\\{\\s*(.*)\\s*\\}",
        "^\\s*flag_call_request\\[\\d+\\]\\s*=\\s*\\{\\s*(.*)\\s*\\}",
        "(?i)Cpu usage:\\s*(\\d+\\.*\\d*).*Cnt_tasks:\\s*(\\d+)",
        "(?i)Partition total/used/free:\\s*(\\d+)/(\\d+)/\\d+\\.\\s*Heap total/used/free:\\s*(\\d+)/(\\d+)/\\d+\\.\\s*Heap free min:\\s*(\\d+)",
        "^\\s*can_log_ext\\[\\d+\\]\\s*=\\s*\\{\\s*(.*)\\s*\\}",
    };
    // Two cycles, and the navigation record must move between them.
    QList<QByteArray> lines;
    QElapsedTimer t;
    t.start();
    int navs = 0;
    // Collects whole lines until three sens_nd records arrive or 5 s pass. A 1 s read with no line
    // end just tries again.
    while (t.elapsed() < 5000 && navs < 3) {
        bool found = false;
        QByteArray l = pty.readUntil("\r\n", 1000, &found);
        if (!found)
            continue;
        // Drops the "\r\n" so patterns anchored with ^ see the bare line.
        l.chop(2);
        lines << l;
        if (l.startsWith("sens_nd["))
            ++navs;
    }
    ASSERT_GE(navs, 3) << "log too slow";
    for (const char *p : patterns) {
        const QRegularExpression rx(QString::fromLatin1(p));
        bool any = false;
        for (const QByteArray &l : lines)
            any = any || rx.match(QString::fromLatin1(l)).hasMatch();
        EXPECT_TRUE(any) << "no line matches " << p;
    }
    QList<QByteArray> navLines;
    for (const QByteArray &l : lines)
        if (l.startsWith("sens_nd["))
            navLines << l.mid(l.indexOf('='));
    // With three records collected, the first and last are two cycles apart.
    EXPECT_NE(navLines.first(), navLines.last()) << "values do not move";
    for (const QByteArray &l : lines) {
        // In log mode no prompt may appear, and no line may mention cli in any case or contain
        // "Unknown".
        EXPECT_FALSE(l.contains("CLI>") || l.toLower().contains("cli")) << l.toStdString();
        EXPECT_FALSE(l.contains("Unknown")) << l.toStdString();
    }
}

TEST(DevsimReplay, streamsTheRecordedLinesInALoop)
{
    QTemporaryDir dir;
    // One line ends with LF only and the other with CR LF; the replay sends both ending in CR LF.
    ASSERT_TRUE(writeAll(dir.path() + QStringLiteral("/rec.log"), "line one\nvin[1] = { mv = 12000 }\r\n"));
    cSimHarness sim;
    cPtyClient pty;
    QString err;
    ASSERT_TRUE(sim.start({QStringLiteral("--replay"), dir.path() + QStringLiteral("/rec.log"), QStringLiteral("--startup-ms"),
                           QStringLiteral("0"), QStringLiteral("--log-rate"), QStringLiteral("50")}, &err)) << err.toStdString();
    ASSERT_TRUE(pty.open(sim.tty()));
    bool found = false;
    pty.readUntil("line one\r\n", kWait, &found);
    ASSERT_TRUE(found);
    EXPECT_EQ(pty.readUntil("\r\n", kWait), QByteArray("vin[1] = { mv = 12000 }\r\n"));
    // After the last recorded line, the replay starts over at the first.
    EXPECT_EQ(pty.readUntil("\r\n", kWait), QByteArray("line one\r\n"));
    // EMIT puts the given text into the stream as a line of its own.
    EXPECT_EQ(sim.request("EMIT hello there"), QByteArray("OK"));
    pty.readUntil("hello there\r\n", kWait, &found);
    EXPECT_TRUE(found);

    cSimHarness bad;
    // A missing replay file fails start with an error naming replay. The same harness then fails
    // again on an unknown option.
    EXPECT_FALSE(bad.start({QStringLiteral("--replay"), dir.path() + QStringLiteral("/missing.log")}, &err));
    EXPECT_TRUE(err.contains(QStringLiteral("replay"))) << err.toStdString();
    EXPECT_FALSE(bad.start({QStringLiteral("--bogus")}, &err));
    EXPECT_TRUE(err.contains(QStringLiteral("unknown option '--bogus'"))) << err.toStdString();
}

} // namespace

int main(int argc, char **argv)
{
    // Creates the Qt application object for the whole run, then lets InitGoogleTest take its flags
    // from argc and argv.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
