// The program's own ZMODEM engine (the one the device plug-in programs
// firmware with) against the simulator's boot loader and application: the
// contract both sides keep, checked end to end over the pty.
#include "simharness.h"
#include "zmodem.h"

#include <QCoreApplication>
#include <QFile>

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Adapts a raw pty to the ZMODEM engine's transport interface so the engine talks to the simulator
// exactly as it would to a serial port.
class cPtyTransport : public zmodem::iTransport
{
public:
    explicit cPtyTransport(const QString &tty, speed_t speed)
    {
        // O_NOCTTY keeps the pty from becoming the test's controlling terminal; cfmakeraw below
        // turns off echo and line editing so binary ZMODEM bytes pass through unchanged.
        m_fd = ::open(QFile::encodeName(tty).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios t{};
        ::tcgetattr(m_fd, &t);
        ::cfmakeraw(&t);
        ::cfsetspeed(&t, speed);
        ::tcsetattr(m_fd, TCSANOW, &t);
    }
    ~cPtyTransport() override { ::close(m_fd); }
    bool ok() const { return m_fd >= 0; }
    // A time-out is not a failure: it returns true with *got at 0. It returns false only when poll
    // or read reports an error.
    bool read(uint8_t *buffer, size_t capacity, size_t *got, unsigned timeoutMs) override
    {
        *got = 0;
        pollfd p{m_fd, POLLIN, 0};
        const int r = ::poll(&p, 1, static_cast<int>(timeoutMs));
        if (r <= 0)
            return r == 0;
        const ssize_t n = ::read(m_fd, buffer, capacity);
        if (n < 0)
            return false;
        *got = static_cast<size_t>(n);
        return true;
    }
    // Loops over partial writes, so true means every byte was handed to the pty.
    bool write(const uint8_t *data, size_t size) override
    {
        for (size_t done = 0; done < size;) {
            const ssize_t n = ::write(m_fd, data + done, size - done);
            if (n <= 0)
                return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }
    // The tests never abort a transfer from the host side.
    bool cancelled() override { return false; }
    // Reads until `text` and returns the byte after it (-1 on time-out).
    int byteAfter(const std::string &text, int reads)
    {
        std::string seen;
        uint8_t b = 0;
        size_t got = 0;
        for (int i = 0; i < reads; ++i) {
            if (!read(&b, 1, &got, 200))
                return -1;
            if (!got)
                continue;
            // The match is checked before the byte is appended, so `seen` holds only earlier
            // bytes. For "Exit code:" followed by 0x03, the 0x03 arrives when `seen` already ends
            // in the text, and 3 is returned.
            if (seen.size() >= text.size() && seen.compare(seen.size() - text.size(), text.size(), text) == 0)
                return b;
            seen += static_cast<char>(b);
        }
        return -1;
    }

private:
    int m_fd = -1;
};

TEST(HostEngine, queriesTheBootLoader_uploadsBothImages_andReadsTheExitCode)
{
    cSimHarness sim;
    QString err;
    ASSERT_TRUE(sim.start({QStringLiteral("--kind"), QStringLiteral("SIMXX"), QStringLiteral("--bootloader"),
                           QStringLiteral("--start-addr"), QStringLiteral("0x08040000")}, &err)) << err.toStdString();
    cPtyTransport t(sim.tty(), B921600);
    ASSERT_TRUE(t.ok());
    // Every answer must match exactly what the simulator was started with, including the start
    // address passed above.
    const struct { const char *command; int32_t answer; } queries[] = {
        {"WHO_IS_THERE", 1}, {"BOOT_VER", 9}, {"HW_VER", 0x103}, {"FW_VER", 0x02041100}, {"START_ADDR", 0x08040000},
    };
    for (const auto &q : queries) {
        int32_t status = -1;
        ASSERT_EQ(zmodem::sendCommand(t, q.command, &status), zmodem::eResult::Ok) << q.command;
        EXPECT_EQ(status, q.answer) << q.command;
    }
    // The tag is copied with its terminating NUL at offset 100; the FLASH report below must show
    // the board and version parsed from it.
    std::vector<uint8_t> app(200000, 'a');
    const char *tag = "VESKA-FW board=VESKA-HOST version=4.5.6";
    std::memcpy(app.data() + 100, tag, std::strlen(tag) + 1);
    const std::vector<uint8_t> map(3000, 'm');
    ASSERT_EQ(zmodem::sendFile(t, "tst.bin", app.data(), app.size()), zmodem::eResult::Ok);
    ASSERT_EQ(zmodem::sendFile(t, "map.bin", map.data(), map.size()), zmodem::eResult::Ok);
    EXPECT_EQ(t.byteAfter("Exit code:", 500), 3);
    EXPECT_TRUE(sim.request("FLASH").contains(" fw=4.5.6 board=VESKA-HOST")) << sim.request("FLASH").toStdString();
}

TEST(HostEngine, anApplicationAnswersWhoIsThereWithZero)
{
    cSimHarness sim;
    QString err;
    ASSERT_TRUE(sim.start({QStringLiteral("--cli"), QStringLiteral("--startup-ms"), QStringLiteral("0")}, &err)) << err.toStdString();
    // 460800 here versus 921600 for the boot loader: each side is opened at its own rate.
    cPtyTransport t(sim.tty(), B460800);
    ASSERT_TRUE(t.ok());
    int32_t status = -1;
    ASSERT_EQ(zmodem::sendCommand(t, "WHO_IS_THERE", &status), zmodem::eResult::Ok);
    EXPECT_EQ(status, 0) << "an application must not pass for the boot loader";
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
