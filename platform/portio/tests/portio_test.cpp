// The port functions over a real pseudo-terminal pair, the simulator registry
// and the in-memory fake.
#include "portio/fakeport.h"
#include "portio/portio.h"
#include "portio/simdevice.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

struct PtyPair
{
    int master = -1;
    QString slave;
    PtyPair()
    {
        int s = -1;
        char name[128] = {};
        termios t{};
        cfmakeraw(&t);
        if (openpty(&master, &s, name, &t, nullptr) == 0) {
            slave = QString::fromLocal8Bit(name);
            ::close(s); // the port library opens the slave itself
        }
    }
    ~PtyPair()
    {
        if (master >= 0)
            ::close(master);
    }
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
    usleep(20000);
    ASSERT_EQ(port::read(h, buf, 3, &n, 500), 1);
    EXPECT_EQ(QByteArray(buf, int(n)), QByteArray("CLI"));
    ASSERT_EQ(port::flush(h), 1);
    ASSERT_EQ(port::read(h, buf, sizeof buf, &n, 50), 1);
    EXPECT_EQ(n, 0u) << "flush discards pending input";

    for (unsigned baud : {115200u, 460800u, 921600u, 250000u})
        EXPECT_EQ(port::set_baud_rate(h, baud), 1) << baud;

    // A pty has no modem lines: the request fails cleanly.
    EXPECT_EQ(port::gpio_set_state(h, "RTS", 1), 0);
    EXPECT_EQ(port::gpio_set_state(h, "BOOT", 1), 0);
    EXPECT_EQ(port::i2c_read(h, 0x50, buf, 4, &n), 0);

    ASSERT_TRUE(port::close_port(dev, 300));
    EXPECT_EQ(port::calc_io_handle(dev), nullptr);
    EXPECT_EQ(port::read(h, buf, sizeof buf, &n, 10), 0) << "a stale handle fails instead of crashing";
}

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

TEST(PortIo, readFailsWhenTheDeviceGoesAway)
{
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
    qunsetenv("VESKA_SIM_DIR");
}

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
    const char *bad[] = {"[]", "{\"tty\":\"/dev/pts/1\",\"pid\":3}", "{\"id\":\"x\",\"tty\":\"/dev/pts/1\"}"};
    for (const char *b : bad)
        EXPECT_FALSE(port::sim::fromJson(b, &back, &err)) << b;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
