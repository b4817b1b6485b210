// The port functions over a real pseudo-terminal pair, the simulator registry
// and the in-memory fake.
#include "portio/fakeport.h"
#include "portio/portio.h"
#include "portio/simdevice.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>

namespace {

// A raw pty whose master stays with the test and plays the device. The slave descriptor is closed
// at once and only its name is kept. slave stays empty if openpty failed, which the tests assert.
struct PtyPair
{
    int master = -1;
    QString slave;
    PtyPair()
    {
        int s = -1;
        char name[128] = {};
        termios t{};
        // Raw mode starts the pty without echo or line translation, so bytes cross it unchanged.
        cfmakeraw(&t);
        if (openpty(&master, &s, name, &t, nullptr) == 0) {
            slave = QString::fromLocal8Bit(name);
            ::close(s); // the port library opens the slave itself
        }
    }
    // Closing the master is the hang-up that readFailsWhenTheDeviceGoesAway relies on.
    ~PtyPair()
    {
        if (master >= 0)
            ::close(master);
    }
    // Reads until expected bytes have arrived. A read that returns nothing or an error sleeps 10
    // ms, and after 100 reads it returns whatever it has, possibly short.
    QByteArray readMaster(int expected)
    {
        QByteArray out;
        for (int i = 0; i < 100 && out.size() < expected; ++i) {
            char buf[256];
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n > 0)
                out.append(buf, int(n));
            else
                usleep(10000);
        }
        return out;
    }
};

// One handle through the whole life of an open port: write, timed read, flush, baud rates,
// unsupported lines and a use after close.
TEST(PortIo, openReadWriteFlushAndCloseOnAPty)
{
    PtyPair pty;
    ASSERT_FALSE(pty.slave.isEmpty());
    port::sIODevice dev = port::deviceForPath(pty.slave);
    ASSERT_TRUE(port::open_port(dev));
    void *h = port::calc_io_handle(dev);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(port::is_open(h), 1);

    unsigned n = 0;
    ASSERT_EQ(port::write(h, "cli\r\n", 5, &n), 1);
    EXPECT_EQ(n, 5u);
    EXPECT_EQ(pty.readMaster(5), QByteArray("cli\r\n"));

    // A read with nothing to read succeeds with 0 bytes after the time-out.
    char buf[64];
    ASSERT_EQ(port::read(h, buf, sizeof buf, &n, 50), 1);
    EXPECT_EQ(n, 0u);

    // What arrived is returned, up to the capacity.
    ASSERT_EQ(::write(pty.master, "CLI>\n", 5), 5);
    // The 20 ms pause lets the five bytes reach the slave side first. The read then takes only
    // "CLI" (capacity 3), and flush must discard the remaining ">\n".
    usleep(20000);
    ASSERT_EQ(port::read(h, buf, 3, &n, 500), 1);
    EXPECT_EQ(QByteArray(buf, int(n)), QByteArray("CLI"));
    ASSERT_EQ(port::flush(h), 1);
    ASSERT_EQ(port::read(h, buf, sizeof buf, &n, 50), 1);
    EXPECT_EQ(n, 0u) << "flush discards pending input";

    // 250000 is not one of the standard termios rate constants, yet it is expected to succeed like
    // the others.
    for (unsigned baud : {115200u, 460800u, 921600u, 250000u})
        EXPECT_EQ(port::set_baud_rate(h, baud), 1) << baud;

    // A pty has no modem lines: the request fails cleanly.
    EXPECT_EQ(port::gpio_set_state(h, "RTS", 1), 0);
    // BOOT and I2C are simulator features; a plain pty has no control socket, so both must fail
    // with 0.
    EXPECT_EQ(port::gpio_set_state(h, "BOOT", 1), 0);
    EXPECT_EQ(port::i2c_read(h, 0x50, buf, 4, &n), 0);

    ASSERT_TRUE(port::close_port(dev, 300));
    EXPECT_EQ(port::calc_io_handle(dev), nullptr);
    // h was taken before the close; using it afterwards must return 0 rather than touch freed
    // state.
    EXPECT_EQ(port::read(h, buf, sizeof buf, &n, 10), 0) << "a stale handle fails instead of crashing";
}

// Two opens by the same (default) user count twice. The first close keeps the same handle alive,
// the second releases it, and a third close of a port that is no longer open returns false.
TEST(PortIo, sharedOpenKeepsThePortUntilTheLastClose)
{
    PtyPair pty;
    port::sIODevice dev = port::deviceForPath(pty.slave);
    ASSERT_TRUE(port::open_port(dev));
    ASSERT_TRUE(port::open_port(dev));
    void *h = port::calc_io_handle(dev);
    ASSERT_TRUE(port::close_port(dev, 300));
    EXPECT_EQ(port::calc_io_handle(dev), h);
    ASSERT_TRUE(port::close_port(dev, 300));
    EXPECT_EQ(port::calc_io_handle(dev), nullptr);
    EXPECT_FALSE(port::close_port(dev, 300));
}

// Closing without a name counts as a different user, so it is refused just like "Tests page".
TEST(PortIo, onlyAUserThatOpenedThePortClosesIt)
{
    PtyPair pty;
    port::sIODevice dev = port::deviceForPath(pty.slave);
    ASSERT_TRUE(port::open_port(dev, QStringLiteral("Logs page")));
    void *h = port::calc_io_handle(dev);
    // A page that never opened it cannot take it from the one that did.
    EXPECT_FALSE(port::close_port(dev, 300, QStringLiteral("Tests page")));
    EXPECT_FALSE(port::close_port(dev, 300));
    EXPECT_EQ(port::calc_io_handle(dev), h);
    EXPECT_EQ(port::is_open(h), 1);
    EXPECT_TRUE(port::close_port(dev, 300, QStringLiteral("Logs page")));
    EXPECT_EQ(port::calc_io_handle(dev), nullptr);
}

TEST(PortIo, readFailsWhenTheDeviceGoesAway)
{
    // Allocated on the heap so it can be destroyed while the port is still open.
    auto *pty = new PtyPair;
    port::sIODevice dev = port::deviceForPath(pty->slave);
    ASSERT_TRUE(port::open_port(dev));
    void *h = port::calc_io_handle(dev);
    delete pty; // the other side hangs up, like a pulled cable
    char buf[16];
    unsigned n = 0;
    EXPECT_EQ(port::read(h, buf, sizeof buf, &n, 200), 0);
    port::close_port(dev, 300);
}

TEST(PortIo, openingAMissingTtyFails)
{
    port::sIODevice dev = port::deviceForPath(QStringLiteral("/dev/does-not-exist"));
    EXPECT_FALSE(port::open_port(dev));
    port::sIODevice empty;
    EXPECT_FALSE(port::open_port(empty));
}

// A registered name stands in for a device node: deviceForPath("fake:1") resolves to the fake.
// addReply pairs a request with its reply bytes, and setGpioSupported limits which line names
// succeed. The registration is removed with nullptr at the end so that later tests do not see it.
TEST(PortIo, aVirtualPortStandsBehindThePortFunctions)
{
    auto fake = std::make_shared<port::cFakePort>();
    fake->addReply("GET_APP_RUN_STATE", "GET_APP_RUN_STATE\r\nDONE\r\nCLI>");
    fake->setGpioSupported({"BOOT"});
    port::registerVirtualPort(QStringLiteral("fake:1"), fake);
    port::sIODevice dev = port::deviceForPath(QStringLiteral("fake:1"));
    ASSERT_TRUE(port::open_port(dev));
    void *h = port::calc_io_handle(dev);
    unsigned n = 0;
    // 18 is the command text plus the trailing "\r".
    ASSERT_EQ(port::write(h, "GET_APP_RUN_STATE\r", 18, &n), 1);
    char buf[64];
    ASSERT_EQ(port::read(h, buf, sizeof buf, &n, 100), 1);
    EXPECT_EQ(QByteArray(buf, int(n)), QByteArray("GET_APP_RUN_STATE\r\nDONE\r\nCLI>"));
    EXPECT_EQ(port::gpio_set_state(h, "BOOT", 1), 1);
    EXPECT_EQ(port::gpio_set_state(h, "RESET", 1), 0);
    fake->failRead(true);
    EXPECT_EQ(port::read(h, buf, sizeof buf, &n, 10), 0);
    port::close_port(dev, 300);
    port::registerVirtualPort(QStringLiteral("fake:1"), nullptr);
}

// VESKA_SIM_DIR points the registry at a temporary folder holding three descriptors: one whose pid
// is this test process, one with a dead pid and one that is not JSON. Entries with flag 1 are the
// simulator ones; exactly the live one must appear.
TEST(PortRegistry, listsLiveDescriptorsAndSkipsStaleAndMalformedOnes)
{
    QTemporaryDir dir;
    qputenv("VESKA_SIM_DIR", dir.path().toLocal8Bit());
    PtyPair pty;
    auto write = [&](const QString &name, const QByteArray &json) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(json);
    };
    port::sim::sDescriptor live;
    live.tty = pty.slave;
    live.control = dir.filePath(QStringLiteral("live.sock"));
    live.id = QStringLiteral("RA14Z-SIM-1");
    live.name = QStringLiteral("Simulated tracker 1");
    live.type = QStringLiteral("ST GNSS simulated tracker");
    // The test's own pid stays alive for as long as the test runs.
    live.pid = getpid();
    live.gpio = QStringList{QStringLiteral("BOOT"), QStringLiteral("RESET")};
    write(QStringLiteral("RA14Z-SIM-1.json"), port::sim::toJson(live));
    port::sim::sDescriptor stale = live;
    stale.id = QStringLiteral("RA14Z-SIM-2");
    stale.pid = 999999; // no such process
    write(QStringLiteral("RA14Z-SIM-2.json"), port::sim::toJson(stale));
    write(QStringLiteral("RA14Z-SIM-3.json"), "{ not json");

    QList<port::sIODevice> sims;
    for (const auto &d : port::enumerate())
        if (d.flag == 1)
            sims << d;
    ASSERT_EQ(sims.size(), 1);
    EXPECT_EQ(sims[0].id, QStringLiteral("RA14Z-SIM-1"));
    EXPECT_TRUE(sims[0].type.startsWith(QStringLiteral("ST GNSS")));
    EXPECT_EQ(sims[0].path(), pty.slave);
    EXPECT_EQ(sims[0].devices[0].gpio, live.gpio);
    EXPECT_EQ(sims[0].control, live.control);

    // GPIO through a control socket nobody serves fails cleanly.
    ASSERT_TRUE(port::open_port(sims[0]));
    EXPECT_EQ(port::gpio_set_state(port::calc_io_handle(sims[0]), "BOOT", 1), 0);
    port::close_port(sims[0], 300);
    // Unset so that later tests enumerate the default registry.
    qunsetenv("VESKA_SIM_DIR");
}

// Another program: this test binary again, opening a port (see main()).
QString otherProgram(const QString &path, const QString &use)
{
    // A child still blocked after 10 s reports "hung", so a port that waits on the lock is told
    // apart from one that refuses.
    QProcess p;
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--try-open"), path, use});
    if (!p.waitForFinished(10000))
        return QStringLiteral("hung");
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The second process must be refused in under a second ("fast"). The refusal names the owning
// program, its pid and its users in the order they opened the port, and the list shrinks as each
// user closes.
TEST(PortLock, aSecondProcessIsRefusedAtOnceWithTheOwnerAndGetsThePortOnceItIsFree)
{
    PtyPair pty;
    ASSERT_FALSE(pty.slave.isEmpty());
    port::sIODevice dev = port::deviceForPath(pty.slave);
    ASSERT_TRUE(port::open_port(dev, QStringLiteral("Files page")));
    // Another page of this process shares it.
    ASSERT_TRUE(port::open_port(dev, QStringLiteral("Logs page")));

    // "portio_test" comes from setApplicationName in main, which the child process runs as well.
    const QString owner = QStringLiteral("%1 is in use by portio_test (pid %2, ").arg(pty.slave).arg(::getpid());
    EXPECT_EQ(otherProgram(pty.slave, QStringLiteral("ls")),
              QStringLiteral("refused fast: ") + owner + QStringLiteral("Files page, Logs page)"));

    // The page that leaves is no longer named; the port stays held.
    ASSERT_TRUE(port::close_port(dev, 300, QStringLiteral("Files page")));
    EXPECT_EQ(otherProgram(pty.slave, QStringLiteral("ls")), QStringLiteral("refused fast: ") + owner + QStringLiteral("Logs page)"));
    ASSERT_TRUE(port::close_port(dev, 300, QStringLiteral("Logs page")));
    EXPECT_EQ(otherProgram(pty.slave, QStringLiteral("ls")), QStringLiteral("open"));
}

// The child is killed with SIGKILL and runs no clean-up, so the open after the kill succeeds only
// if the hold ends with the process itself.
TEST(PortLock, anOwnerThatDiesLeavesThePortFree)
{
    PtyPair pty;
    ASSERT_FALSE(pty.slave.isEmpty());
    QProcess p;
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--hold"), pty.slave, QStringLiteral("flash")});
    // The parent waits for the child's "open" line, so its own attempt happens while the child
    // holds the port.
    ASSERT_TRUE(p.waitForReadyRead(10000));
    ASSERT_EQ(p.readLine().trimmed(), QByteArray("open"));
    port::sIODevice dev = port::deviceForPath(pty.slave);
    EXPECT_FALSE(port::open_port(dev));
    EXPECT_TRUE(port::lastError().contains(QStringLiteral("(pid %1, flash)").arg(p.processId())))
        << port::lastError().toStdString();
    ::kill(pid_t(p.processId()), SIGKILL);   // no close, no clean-up
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_TRUE(port::open_port(dev)) << port::lastError().toStdString();
    port::close_port(dev, 300);
}

// A flock taken on a separate open of the slave stands for another program's lock. With no owner
// note, the refusal can only say the port is busy, and it becomes free as soon as that descriptor
// is closed.
TEST(PortLock, aTtyHeldByAProgramWithoutANoteIsRefusedToo)
{
    // A terminal program holding its own flock on the tty.
    PtyPair pty;
    const int fd = ::open(QFile::encodeName(pty.slave).constData(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    port::sIODevice dev = port::deviceForPath(pty.slave);
    EXPECT_FALSE(port::open_port(dev));
    EXPECT_EQ(port::lastError(), QStringLiteral("%1 is busy: another program holds it").arg(pty.slave));
    ::close(fd);
    EXPECT_TRUE(port::open_port(dev)) << port::lastError().toStdString();
    port::close_port(dev, 300);
}

// Listing depends on the folder's mode: one descriptor is listed under 0700, none under 0777. Only
// root can hand the descriptor file to uid 65534, so that part runs only as root.
TEST(PortRegistry, aFolderOthersMayWriteInAndDescriptorsOfOthersAreNotTrusted)
{
    QTemporaryDir dir;
    qputenv("VESKA_SIM_DIR", dir.path().toLocal8Bit());
    PtyPair pty;
    port::sim::sDescriptor d;
    d.tty = pty.slave;
    d.control = dir.filePath(QStringLiteral("x.sock"));
    d.id = QStringLiteral("RA14Z-SIM-7");
    d.pid = getpid();
    {
        QFile f(dir.filePath(QStringLiteral("RA14Z-SIM-7.json")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(port::sim::toJson(d));
    }
    auto sims = [] {
        int n = 0;
        for (const auto &e : port::enumerate())
            n += e.flag == 1 ? 1 : 0;
        return n;
    };
    ASSERT_EQ(sims(), 1);
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
    EXPECT_EQ(sims(), 0) << "a world-writable registry folder was used";
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0700), 0);
    EXPECT_EQ(sims(), 1);
    if (::getuid() == 0) {
        // Only root can give a file away; elsewhere the folder case above stands.
        ASSERT_EQ(::chown(QFile::encodeName(dir.filePath(QStringLiteral("RA14Z-SIM-7.json"))).constData(), 65534, 65534), 0);
        EXPECT_EQ(sims(), 0) << "a descriptor of another user was listed";
    }
    qunsetenv("VESKA_SIM_DIR");
}

// toJson/fromJson round trip with only tty, id and pid set. Each bad input fails for a different
// reason: a top-level array, a missing id, a missing pid, a pid too large to convert, and a pid
// beyond an int.
TEST(PortRegistry, descriptorRoundTripAndRejects)
{
    port::sim::sDescriptor d;
    d.tty = QStringLiteral("/dev/pts/9");
    d.id = QStringLiteral("RA14Z-SIM-4");
    d.pid = 42;
    port::sim::sDescriptor back;
    QString err;
    ASSERT_TRUE(port::sim::fromJson(port::sim::toJson(d), &back, &err)) << err.toStdString();
    EXPECT_EQ(back.tty, d.tty);
    EXPECT_EQ(back.name, d.id) << "a missing name falls back to the id";
    // A pid beyond an int names no process: 1e300 does not convert at all,
    // and 4294967297 cut to a pid_t would be init.
    const char *bad[] = {"[]", "{\"tty\":\"/dev/pts/1\",\"pid\":3}", "{\"id\":\"x\",\"tty\":\"/dev/pts/1\"}",
                         "{\"id\":\"x\",\"tty\":\"/dev/pts/1\",\"pid\":1e300}",
                         "{\"id\":\"x\",\"tty\":\"/dev/pts/1\",\"pid\":4294967297}"};
    for (const char *b : bad)
        EXPECT_FALSE(port::sim::fromJson(b, &back, &err)) << b;
}

} // namespace

// The binary doubles as the other program in the lock tests. With exactly three arguments after
// the name (mode, path, user), it opens the port under that user and prints "open" or "refused
// fast|slow: <error>". With --try-open it then closes the port and exits; with --hold it waits in
// pause until it is killed.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("portio_test"));
    // The other program of the port lock tests.
    const QStringList args = app.arguments();
    if (args.size() == 4 && (args.at(1) == QLatin1String("--try-open") || args.at(1) == QLatin1String("--hold"))) {
        port::sIODevice d = port::deviceForPath(args.at(2));
        const auto t0 = std::chrono::steady_clock::now();
        const bool ok = port::open_port(d, args.at(3));
        // 1000 ms separates a refusal given at once from one that waited on the lock.
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
        if (!ok) {
            std::printf("refused %s: %s\n", ms < 1000 ? "fast" : "slow", port::lastError().toUtf8().constData());
            return 1;
        }
        std::printf("open\n");
        // stdout to a pipe is fully buffered. Without the flush, the held child would sit in pause
        // with "open" unsent and the parent's waitForReadyRead would time out.
        std::fflush(stdout);
        if (args.at(1) == QLatin1String("--hold"))
            for (;;)
                ::pause();
        port::close_port(d, 300, args.at(3));
        return 0;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
