// The simulated tracker as an honest peer: the log rate it promises, what it
// counts, a bounded receive buffer, names stored the way commands name them,
// line noise only between lines, the line rate it listens at, and arguments
// split as the device's CLI splits them.
#include "ptyclient.h"
#include "simharness.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QThread>

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <termios.h>

#include "e2esupport.h"

using namespace e2e;

namespace {

constexpr int kWait = 3000;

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

// "OK lines=1 bytes=2 ..." -> the value of one key, -1 when missing.
long long statValue(const QByteArray &answer, const char *key)
{
    const QRegularExpression re(QStringLiteral("\\b%1=(\\d+)").arg(QLatin1String(key)));
    const auto m = re.match(QString::fromLatin1(answer));
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

void setSpeed(int fd, speed_t s)
{
    termios t{};
    ::tcgetattr(fd, &t);
    ::cfsetspeed(&t, s);
    ::tcsetattr(fd, TCSANOW, &t);
}

// The process ids whose parent is `parent`.
QList<pid_t> childrenOf(qint64 parent)
{
    QList<pid_t> out;
    DIR *d = ::opendir("/proc");
    if (!d)
        return out;
    while (dirent *e = ::readdir(d)) {
        bool ok = false;
        const pid_t pid = QByteArray(e->d_name).toInt(&ok);
        if (!ok)
            continue;
        const QByteArray stat = readAll(QStringLiteral("/proc/%1/stat").arg(pid));
        const int close = stat.lastIndexOf(')');
        const QList<QByteArray> f = stat.mid(close + 2).split(' ');
        if (f.size() > 1 && f.at(1).toLongLong() == parent)
            out << pid;
    }
    ::closedir(d);
    return out;
}

class PeerTest : public ::testing::Test
{
protected:
    void startSim(QStringList args = QStringList(), bool cli = true)
    {
        args << QStringLiteral("--startup-ms") << QStringLiteral("0") << QStringLiteral("--ready-ms") << QStringLiteral("0");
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
        const QByteArray got = pty.readUntil("cli\r\n\r\nCLI>\n", kWait, &found);
        ASSERT_TRUE(found) << "no CLI prompt, got: " << got.right(200).toStdString();
    }
    QByteArray cmd(const QByteArray &c, bool *found = nullptr) { return pty.command(c, kWait, found); }

    cSimHarness sim;
    cPtyClient pty;
};

// A rate is a promise on average, whatever the timer granularity; STATS
// counts exactly what left the device, so a recording can be compared to it.
TEST(DevsimLogRate, deliversTheAskedRateOnAverage_andStatsCountWhatWasSent)
{
    const QByteArray oldScale = qgetenv("VESKA_TIME_SCALE");
    qputenv("VESKA_TIME_SCALE", "1");       // the rate is per protocol second: measure it unscaled
    for (const double rate : {150.0, 600.0, 3000.0}) {
        cSimHarness sim;
        cPtyClient pty;
        QString err;
        ASSERT_TRUE(sim.start({QStringLiteral("--startup-ms"), QStringLiteral("0"), QStringLiteral("--log-rate"),
                               QString::number(rate)}, &err)) << err.toStdString();
        ASSERT_TRUE(pty.open(sim.tty()));
        QByteArray received = pty.readFor(300);
        const long long before = statValue(sim.request("STATS"), "lines");
        QElapsedTimer t;
        t.start();
        received += pty.readFor(1500);
        const long long after = statValue(sim.request("STATS"), "lines");
        const double measured = (after - before) * 1000.0 / t.elapsed();
        EXPECT_NEAR(measured, rate, rate * 0.1) << "asked " << rate << " lines/s";

        // Everything the device says it sent arrived, line for line.
        bool found = false;
        pty.write("cli\r\n");
        received += pty.readUntil("cli\r\n\r\nCLI>", kWait, &found);
        ASSERT_TRUE(found);
        const QByteArray stats = sim.request("STATS");
        const int bannerEnd = received.indexOf(")\r\n");      // "\r\nVESKA ... (<id>)\r\n" comes first
        ASSERT_GE(bannerEnd, 0);
        const QByteArray log = received.mid(bannerEnd + 3, received.size() - bannerEnd - 3 - int(strlen("cli\r\n\r\nCLI>")));
        EXPECT_EQ(log.count("\r\n"), statValue(stats, "lines")) << stats.toStdString();
        EXPECT_EQ(log.size(), statValue(stats, "bytes")) << stats.toStdString();
    }
    qputenv("VESKA_TIME_SCALE", oldScale);
}

TEST(DevsimLogRate, refusesRatesThatAreNotFiniteNumbersInItsRange)
{
    const struct { const char *rate; bool accepted; } cases[] = {
        {"nan", false}, {"inf", false}, {"-inf", false}, {"1e-300", false}, {"0.001", false},
        {"-1", false}, {"10000.5", false}, {"1e400", false}, {"abc", false}, {"", false},
        {"0", true}, {"0.01", true}, {"10", true}, {"10000", true},
    };
    for (const auto &c : cases) {
        QProcess p;
        p.start(cSimHarness::program(), {QStringLiteral("--log-rate"), QString::fromLatin1(c.rate), QStringLiteral("--help")});
        ASSERT_TRUE(p.waitForFinished(5000));
        EXPECT_EQ(p.exitCode(), c.accepted ? 0 : 2) << "--log-rate '" << c.rate << "'";
        if (!c.accepted) {
            EXPECT_TRUE(p.readAllStandardError().contains("--log-rate wants 0 or a number of lines per second from 0.01 to 10000"))
                << c.rate;
        }
    }
}

// While the receiver is busy the device takes a receive buffer's worth, no
// more: the rest stays in the tty and the host's writes block.
TEST_F(PeerTest, receiveBuffer_isBounded_soTheHostsWritesBlock)
{
    ASSERT_FALSE(tool("rz").isEmpty()) << "lrzsz (rz) is not installed";
    startSim();
    pty.write("rz\r");
    QElapsedTimer t;
    t.start();
    while (sim.request("STATE") != "OK transfer BOOT=0" && t.elapsed() < kWait)
        QThread::msleep(10);
    ASSERT_EQ(sim.request("STATE"), QByteArray("OK transfer BOOT=0"));
    const QList<pid_t> kids = childrenOf(sim.pid());
    ASSERT_EQ(kids.size(), 1) << "expected rz as the only child";
    ASSERT_EQ(::kill(kids.first(), SIGSTOP), 0);     // a receiver that has stopped reading

    ::fcntl(pty.fd(), F_SETFL, ::fcntl(pty.fd(), F_GETFL) | O_NONBLOCK);
    const QByteArray chunk(4096, 'x');
    long long accepted = 0;
    for (int quiet = 0; quiet < 4 && accepted < 8 * 1024 * 1024;) {
        const ssize_t n = ::write(pty.fd(), chunk.constData(), static_cast<size_t>(chunk.size()));
        if (n > 0) {
            accepted += n;
            quiet = 0;
        } else {
            ++quiet;
            QThread::msleep(40);
        }
    }
    ::kill(kids.first(), SIGKILL);
    ::kill(kids.first(), SIGCONT);
    // The tty's own buffering plus a few KiB in the device: far below what an
    // unbounded relay swallows.
    EXPECT_LT(accepted, 256 * 1024) << "the device took " << accepted << " bytes into a stalled transfer";
    ::fcntl(pty.fd(), F_SETFL, ::fcntl(pty.fd(), F_GETFL) & ~O_NONBLOCK);
    bool found = false;
    pty.readUntil("CLI>", 5000, &found);
    EXPECT_TRUE(found) << "no return to the CLI after the receiver died";
}

// Names arrive as Windows-1251 bytes; the file is then found by the same
// name through every command.
TEST_F(PeerTest, receivedNames_areStoredAsEveryCommandNamesThem)
{
    const QString sz = tool("sz");
    ASSERT_FALSE(sz.isEmpty()) << "lrzsz (sz) is not installed";
    startSim();
    QTextCodec *cp1251 = QTextCodec::codecForName("Windows-1251");
    ASSERT_TRUE(cp1251);
    const QString name = QString::fromUtf8("отчёт.txt");
    const QByteArray raw = cp1251->fromUnicode(name);
    QTemporaryDir host;
    const QByteArray data = "hello from the host\n";
    {
        // A host file whose name bytes are Windows-1251, as the plug-in sends them.
        const QByteArray path = QFile::encodeName(host.path()) + '/' + raw;
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, data.constData(), static_cast<size_t>(data.size())), data.size());
        ::close(fd);
    }
    bool found = false;
    pty.write("putfile /yaffs/tmp\r");
    pty.readUntil("Upload directory set", kWait, &found);
    ASSERT_TRUE(found);
    QByteArray err;
    // The raw name reaches sz through the shell's glob, untouched by any codec.
    ASSERT_EQ(pty.runTool(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exec \"$0\" -b -- *"), sz}, host.path(), 30000, &err), 0)
        << err.toStdString();
    found = false;
    for (int i = 0; i < 10 && !found; ++i) {
        pty.write("\n\r");
        pty.readUntil("CLI>", 500, &found);
    }
    ASSERT_TRUE(found);
    pty.drain();
    EXPECT_EQ(readAll(sim.fsDir() + QStringLiteral("/yaffs/tmp/") + name), data) << "not stored under its UTF-8 name";
    EXPECT_TRUE(cmd("dir /yaffs/tmp f").contains("|" + raw + "*-rw*"));
    EXPECT_EQ(cmd("file_verify \"/yaffs/tmp/" + raw + "\" " + QByteArray::number(crc16(data))), QByteArray("\r\nVERIFY:OK\r\n"));
    // Nothing else was left behind, in the folder or beside it.
    EXPECT_EQ(QDir(sim.fsDir() + QStringLiteral("/yaffs/tmp")).entryList(QDir::Files | QDir::Hidden), QStringList{name});
    EXPECT_TRUE(QDir(QFileInfo(sim.fsDir()).absolutePath()).entryList({QStringLiteral(".veska-rx-*")}, QDir::AllEntries | QDir::Hidden).isEmpty());

    // Sent back, the name goes out in the same Windows-1251 bytes.
    const QString rz = tool("rz");
    ASSERT_FALSE(rz.isEmpty()) << "lrzsz (rz) is not installed";
    QTemporaryDir back;
    pty.write("fs__file_get \"/yaffs/tmp/" + raw + "\"\r");
    ASSERT_EQ(pty.runTool(rz, {QStringLiteral("-b")}, back.path(), 30000, &err), 0) << err.toStdString();
    QList<QByteArray> names;
    if (DIR *d = ::opendir(QFile::encodeName(back.path()).constData())) {
        while (dirent *e = ::readdir(d))
            if (e->d_name[0] != '.')
                names << QByteArray(e->d_name);
        ::closedir(d);
    }
    EXPECT_EQ(names, QList<QByteArray>{raw});
    pty.readUntil("CLI>", kWait);       // the device's sender has ended
    EXPECT_TRUE(QDir(QFileInfo(sim.fsDir()).absolutePath()).entryList({QStringLiteral(".veska-tx-*")}, QDir::AllEntries | QDir::Hidden).isEmpty());
}

// Noise comes as lines of its own: the host still reaches the CLI every
// time and sees whole answers, with junk lines between them.
TEST_F(PeerTest, garbage_putsNoiseBetweenLines_neverInsideThePrompt)
{
    startSim({QStringLiteral("--fault"), QStringLiteral("garbage")}, false);
    const QByteArray log = pty.readFor(300);
    int noisy = 0, clean = 0;       // the stream is plain ASCII; noise is not
    for (QByteArray line : log.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        bool ascii = true;
        for (const char c : line)
            ascii = ascii && static_cast<quint8>(c) >= 0x20 && static_cast<quint8>(c) < 0x7F;
        ++(ascii ? clean : noisy);
    }
    EXPECT_GT(clean, 10);
    EXPECT_GT(noisy, 0) << "no noise in the log";
    for (int i = 0; i < 5; ++i) {
        enterCli();
        bool found = false;
        const QByteArray got = cmd("BOARD_TYPE", &found);
        EXPECT_TRUE(found);
        EXPECT_TRUE(got.endsWith("\r\nVESKA-RA14Z\r\n")) << "answer broken by noise: " << got.toStdString();
        pty.write("exit\r\n");
        pty.readFor(60);
    }
}

// The device listens at the rate it runs; at any other the host hears noise.
TEST_F(PeerTest, lineRate_answersOnlyAtTheDevicesRate)
{
    startSim();
    setSpeed(pty.fd(), B115200);
    pty.write("BOARD_TYPE\r");
    const QByteArray wrong = pty.readFor(200);
    EXPECT_FALSE(wrong.contains("VESKA-RA14Z")) << "answered at 115200";
    setSpeed(pty.fd(), B460800);
    pty.write("\r");
    pty.drain();
    EXPECT_EQ(cmd("BOARD_TYPE"), QByteArray("\r\nVESKA-RA14Z\r\n"));
    // While the host sits at the wrong rate, what the device says is noise.
    pty.write("exit\r\n");
    pty.readUntil("exit\r\n", kWait);
    setSpeed(pty.fd(), B921600);
    QThread::msleep(20);
    ASSERT_EQ(sim.request("EMIT hello there"), QByteArray("OK"));
    const QByteArray heard = pty.readFor(200);
    EXPECT_FALSE(heard.contains("hello there"));
    EXPECT_FALSE(heard.isEmpty()) << "the device fell silent instead of sounding like noise";

    // --baud 0: any rate.
    cSimHarness any;
    cPtyClient p;
    QString err;
    ASSERT_TRUE(any.start({QStringLiteral("--baud"), QStringLiteral("0"), QStringLiteral("--cli"), QStringLiteral("--startup-ms"),
                           QStringLiteral("0")}, &err)) << err.toStdString();
    ASSERT_TRUE(p.open(any.tty()));
    setSpeed(p.fd(), B9600);
    EXPECT_EQ(p.command("BOARD_TYPE", kWait), QByteArray("\r\nVESKA-RA14Z\r\n"));
}

// Blanks separate arguments except inside quotes, as on the device: an
// unquoted path with a blank is an error, never a guess.
TEST_F(PeerTest, arguments_splitOnBlanksExceptInsideQuotes)
{
    startSim();
    ASSERT_TRUE(QDir().mkpath(sim.fsDir() + QStringLiteral("/yaffs/my dir")));
    {
        QFile f(sim.fsDir() + QStringLiteral("/yaffs/my dir/a b.txt"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("12345");
    }
    ASSERT_TRUE(QDir().mkpath(sim.fsDir() + QStringLiteral("/yaffs/my")));
    const struct { const char *command; const char *answer; } cases[] = {
        {"dir \"/yaffs/my dir\" f", "|a b.txt*-rw*"},
        {"dir /yaffs/my dir f", "Can't open dir: too many arguments"},
        {"dir /yaffs/my x", "Can't open dir: unknown option"},
        {"mk /yaffs/new dir", "Can't create directory: too many arguments"},
        {"mk \"/yaffs/new dir\"", "directory created"},
        {"rm /yaffs/new dir", "Can't delete directory: too many arguments"},
        {"del /yaffs/my dir/a b.txt", "Can't delete file: too many arguments"},
        {"file_verify /yaffs/my dir/a b.txt 1", "ERROR: bad arguments"},
        {"fs__file_get /yaffs/my dir/a b.txt", "Can't open file: too many arguments"},
        {"putfile /yaffs/my dir", "Can't set upload directory: too many arguments"},
        {"del \"/yaffs/my dir/a b.txt\"", "file is deleted"},
        {"rm \"/yaffs/new dir\"", "directory is deleted"},
    };
    for (const auto &c : cases) {
        bool found = false;
        const QByteArray got = cmd(c.command, &found);
        EXPECT_TRUE(found) << c.command;
        EXPECT_TRUE(got.contains(c.answer)) << c.command << " -> " << got.toStdString();
    }
    EXPECT_TRUE(QFileInfo(sim.fsDir() + QStringLiteral("/yaffs/my")).isDir()) << "an unquoted path reached a shorter one";
    EXPECT_FALSE(QFileInfo::exists(sim.fsDir() + QStringLiteral("/yaffs/new")));
    EXPECT_FALSE(QFileInfo::exists(sim.fsDir() + QStringLiteral("/yaffs/my dir/a b.txt")));
}

// With --pace bytes move no faster than the rate the host set: 10 bits a
// byte, both ways.
TEST_F(PeerTest, pace_movesBytesAtTheHostsLineRate)
{
    startSim({QStringLiteral("--pace"), QStringLiteral("--log-rate"), QStringLiteral("10000")}, false);
    const double perSecond = 460800 / 10.0;
    pty.readFor(200);                                       // past the start
    QElapsedTimer t;
    t.start();
    const qint64 got = pty.readFor(1000).size();
    const double out = got * 1000.0 / t.elapsed();
    // Never faster than the line; not far below it either (a busy machine may lag).
    EXPECT_LE(out, perSecond * 1.05) << "device to host";
    EXPECT_GE(out, perSecond * 0.5) << "device to host";

    // Host to device: the device takes the line's worth, the rest waits.
    cSimHarness quiet;
    cPtyClient p;
    QString err;
    ASSERT_TRUE(quiet.start({QStringLiteral("--pace"), QStringLiteral("--log-rate"), QStringLiteral("0"), QStringLiteral("--startup-ms"),
                             QStringLiteral("0")}, &err)) << err.toStdString();
    ASSERT_TRUE(p.open(quiet.tty()));
    const long long rx0 = statValue(quiet.request("STATS"), "rx");
    ::fcntl(p.fd(), F_SETFL, ::fcntl(p.fd(), F_GETFL) | O_NONBLOCK);
    const QByteArray chunk(4096, 'y');
    QElapsedTimer w;
    w.start();
    while (w.elapsed() < 1000) {
        if (::write(p.fd(), chunk.constData(), static_cast<size_t>(chunk.size())) <= 0)
            QThread::msleep(5);
    }
    const double in = (statValue(quiet.request("STATS"), "rx") - rx0) * 1000.0 / w.elapsed();
    EXPECT_LE(in, perSecond * 1.05) << "host to device";
    EXPECT_GE(in, perSecond * 0.5) << "host to device";
}

QByteArray zHex(int type, quint32 pos)
{
    QByteArray h(1, static_cast<char>(type));
    for (int i = 0; i < 4; ++i)
        h += static_cast<char>(pos >> (8 * i));
    quint16 c = 0;
    for (const char ch : h) {
        c ^= static_cast<quint16>(static_cast<quint8>(ch) << 8);
        for (int k = 0; k < 8; ++k)
            c = (c & 0x8000) ? static_cast<quint16>(c << 1 ^ 0x1021) : static_cast<quint16>(c << 1);
    }
    return "**\x18" "B" + h.toHex() + QByteArray(1, static_cast<char>(c >> 8)).toHex() + QByteArray(1, static_cast<char>(c)).toHex() +
           "\r\x8a\x11";
}

// A ZMODEM session the host starts without "rz": a remote command is the
// application's to answer (WHO_IS_THERE 0, "not the boot loader"), a file
// still reaches rz.
TEST_F(PeerTest, zmodemWithoutRz_theApplicationAnswersCommands_andFilesStillReachRz)
{
    const QString sz = tool("sz");
    ASSERT_FALSE(sz.isEmpty()) << "lrzsz (sz) is not installed";
    startSim();
    pty.write(zHex(0, 0));                                              // ZRQINIT
    bool found = false;
    pty.readUntil("**\x18" "B01", kWait, &found);
    ASSERT_TRUE(found) << "no ZRINIT";
    pty.drain(20);
    // ZCOMMAND "WHO_IS_THERE" (hex header, one ZCRCW subpacket with CRC-16).
    QByteArray request = zHex(18, 0);
    const QByteArray text("WHO_IS_THERE\0", 13);
    quint16 c = 0;
    for (const char ch : text + 'k') {
        c ^= static_cast<quint16>(static_cast<quint8>(ch) << 8);
        for (int k = 0; k < 8; ++k)
            c = (c & 0x8000) ? static_cast<quint16>(c << 1 ^ 0x1021) : static_cast<quint16>(c << 1);
    }
    request += text + "\x18k" + static_cast<char>(c >> 8) + static_cast<char>(c);
    pty.write(request);
    const QByteArray answer = pty.readUntil("\r\x8a", kWait, &found);
    ASSERT_TRUE(found);
    EXPECT_TRUE(answer.endsWith(zHex(15, 0).left(zHex(15, 0).size() - 1))) << "not ZCOMPL 0: " << answer.toHex().toStdString();
    pty.write(zHex(8, 0));                                              // ZFIN
    pty.readUntil("**\x18" "B08", kWait, &found);
    EXPECT_TRUE(found);
    pty.write("OO");
    pty.readUntil("CLI>", kWait, &found);
    ASSERT_TRUE(found) << "no prompt after the session";
    pty.drain(30);
    EXPECT_EQ(cmd("BOARD_TYPE"), QByteArray("\r\nVESKA-RA14Z\r\n")) << "the closing OO leaked into the CLI";

    // A file: ZRQINIT first (answered here), then lrzsz's sz sends it.
    QTemporaryDir host;
    const QByteArray data(50000, 'f');
    {
        QFile f(host.path() + QStringLiteral("/auto.bin"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(data) == data.size());
    }
    pty.write(zHex(0, 0));
    pty.readUntil("**\x18" "B01", kWait, &found);
    ASSERT_TRUE(found);
    QByteArray err;
    ASSERT_EQ(pty.runTool(sz, {QStringLiteral("-b"), QStringLiteral("auto.bin")}, host.path(), 30000, &err), 0) << err.toStdString();
    found = false;
    for (int i = 0; i < 10 && !found; ++i) {
        pty.write("\n\r");
        pty.readUntil("CLI>", 500, &found);
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(readAll(sim.fsDir() + QStringLiteral("/auto.bin")), data);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
