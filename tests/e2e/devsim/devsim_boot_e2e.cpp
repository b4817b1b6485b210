// The simulated tracker's boot modes driven through its pty by a small host
// written here from the protocol: BOOT/RESET through the control socket,
// XLOADER frames to the boot0 loader at 115200, the NOR test's lines, the
// boot programmer's two stages, then the boot loader at 921600: ZMODEM
// commands with numeric answers, tst.bin and map.bin sent by lrzsz's sz, the
// exit code, and the new application on the CLI.
#include "ptyclient.h"
#include "simharness.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <termios.h>

#include "e2esupport.h"

using namespace e2e;

namespace {

constexpr int kWait = 3000;

// ---- the host side, written from the protocol (not shared with the simulator)

quint32 crc32(const QByteArray &data)
{
    // Reflected CRC-32 with polynomial 0xEDB88320, a start value of all ones and a final
    // inversion. The host computes it itself so the check does not rely on the simulator's code.
    quint32 crc = 0xFFFFFFFFu;
    for (const char ch : data) {
        crc ^= static_cast<quint8>(ch);
        // The mask 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
        // polynomial is applied without a branch.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Four bytes, least significant first. The cast keeps only the low eight bits of each shift, so
// 0x5F000000 gives 00 00 00 5F.
QByteArray le32(quint32 v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<char>(v >> (8 * i));
    return b;
}

// The inverse of le32, built from the highest index down. The caller must supply at least at + 4
// bytes.
quint32 fromLe32(const QByteArray &b, int at)
{
    quint32 v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | static_cast<quint8>(b.at(at + i));
    return v;
}

QByteArray xloaderFrame(const QByteArray &image)
{
    // The CRC-32 covers only this tail: the image size, a zero word and the image. Five four-byte
    // header fields plus these eight bytes make every frame 28 bytes longer than its image, which
    // the first test checks for stage 1 (20109 + 28).
    const QByteArray tail = le32(static_cast<quint32>(image.size())) + le32(0) + image;
    return le32(0xBCD501F4u) + le32(0x83984073u) + QByteArray("\x01\x01\xFF\x00", 4) + le32(0) + le32(crc32(tail)) + tail;
}

// A RAM program stand-in of the exact size, marked as ours in its first bytes.
QByteArray ramProgram(int size, char fill)
{
    QByteArray b(size, fill);
    // The 24-byte marker, including its two NUL bytes, overwrites the start. The rest keeps the
    // fill byte.
    b.replace(0, 24, QByteArray("VESKA-TEST-PLACEHOLDER\0\0", 24));
    return b;
}

// A 19072-byte RAM program followed by a parameter block: offset, length, a 0x01 byte and the
// CRC-32 of the data, then the data. For 1024 bytes this is 19072 + 4 + 4 + 1 + 4 + 1024 = 20109.
// The CRC starts at block offset 9, the byte the damaged-block test flips.
QByteArray bootWrite(quint32 offset, const QByteArray &data)
{
    return ramProgram(19072, 'P') + le32(offset) + le32(static_cast<quint32>(data.size())) + QByteArray(1, '\x01') +
           le32(crc32(data)) + data;
}

// CRC-16 with polynomial 0x1021 and start value 0, the form ZMODEM headers and subpackets use.
// Each byte enters the high byte and is shifted out MSB first.
quint16 crc16(const QByteArray &data)
{
    quint16 crc = 0;
    for (const char ch : data) {
        crc ^= static_cast<quint16>(static_cast<quint8>(ch) << 8);
        for (int k = 0; k < 8; ++k)
            crc = (crc & 0x8000) ? static_cast<quint16>(crc << 1 ^ 0x1021) : static_cast<quint16>(crc << 1);
    }
    return crc;
}

// A ZMODEM hex header: the frame type and four position bytes (least significant first) as
// lowercase hex, the CRC high byte first, then CR, LF with the high bit set, and XON. For zHex(0,
// 0), ZRQINIT, the CRC over five zero bytes is 0, so fourteen '0' characters follow "**\x18B".
QByteArray zHex(int type, quint32 pos)
{
    const QByteArray h = QByteArray(1, static_cast<char>(type)) + le32(pos);
    const quint16 c = crc16(h);
    return "**\x18" "B" + h.toHex() + QByteArray(1, static_cast<char>(c >> 8)).toHex() + QByteArray(1, static_cast<char>(c)).toHex() +
           "\r\x8a\x11";
}

// ZDLE escaping: 0x18 itself, and CR, DLE, XON and XOFF with or without the high bit, become 0x18
// followed by the byte XOR 0x40. For example, 0x11 becomes 18 51 and 0x8D becomes 18 CD.
QByteArray zEscape(const QByteArray &in)
{
    QByteArray out;
    for (const char ch : in) {
        const quint8 c = static_cast<quint8>(ch);
        if ((c & 0x7F) == 0x0D || (c & 0x7F) == 0x10 || (c & 0x7F) == 0x11 || (c & 0x7F) == 0x13 || c == 0x18) {
            out += '\x18';
            out += static_cast<char>(c ^ 0x40);
        } else {
            out += ch;
        }
    }
    return out;
}

// ZCOMMAND in a binary CRC-16 header, the command in one ZCRCW subpacket.
QByteArray zCommand(const QByteArray &command)
{
    // Frame type 18 is ZCOMMAND, and its four flag bytes are zero.
    const QByteArray h = QByteArray(1, 18) + le32(0);
    const quint16 hc = crc16(h);
    const QByteArray data = command + '\0';
    // The subpacket CRC covers the data and the ZCRCW end byte 'k'. The 'k' itself goes out
    // unescaped after its ZDLE.
    const quint16 dc = crc16(data + 'k');
    // The header and its CRC are escaped together as one binary stretch after ZPAD ZDLE 'A'.
    return "*\x18" "A" + zEscape(h + static_cast<char>(hc >> 8) + static_cast<char>(hc)) + zEscape(data) + "\x18k" +
           zEscape(QByteArray(1, static_cast<char>(dc >> 8)) + static_cast<char>(dc));
}

// Holds one simulator, the host end of its pty, and the folder where the simulator keeps its flash
// area files.
class BootTest : public ::testing::Test
{
protected:
    void startSim(QStringList args = QStringList())
    {
        // The caller's arguments come first, then zero start-up and ready delays and a fixed erase
        // time.
        args << QStringLiteral("--startup-ms") << QStringLiteral("0") << QStringLiteral("--ready-ms") << QStringLiteral("0")
             << QStringLiteral("--erase-ms") << QStringLiteral("500");
        QString err;
        // A failing ASSERT here returns only from startSim, not from the test that called it.
        ASSERT_TRUE(sim.start(args, &err)) << err.toStdString();
        ASSERT_TRUE(pty.open(sim.tty()));
        // The flash areas live in a sibling folder named after the file-system folder plus
        // ".flash". The tests read boot.bin, app.bin and map.bin from there.
        flashDir = sim.fsDir() + QStringLiteral(".flash");
    }
    // Sets input and output speed together, applied at once. At a rate the loader does not use, it
    // does not hear the host, as the 460800 check in the fault test shows.
    void speed(speed_t s)
    {
        termios t{};
        ::tcgetattr(pty.fd(), &t);
        ::cfsetspeed(&t, s);
        ::tcsetattr(pty.fd(), TCSANOW, &t);
    }
    // BOOT is set before the pulse because its level at RESET's falling edge picks the mode. High
    // enters the boot0 loader.
    void pins(bool boot)
    {
        ASSERT_EQ(sim.request(boot ? "GPIO SET BOOT 1" : "GPIO SET BOOT 0"), QByteArray("OK"));
        ASSERT_EQ(sim.request("GPIO SET RESET 1"), QByteArray("OK"));
        ASSERT_EQ(sim.request("GPIO SET RESET 0"), QByteArray("OK"));
    }
    // One XLOADER exchange: reset into boot0, the frame, the two-byte answer
    // ("" when none came).
    QByteArray xloader(const QByteArray &image, int ms = kWait)
    {
        pins(true);
        speed(B115200);
        // Drops whatever the reset produced, so only the answer to this frame is collected.
        pty.drain(20);
        pty.write(xloaderFrame(image));
        QByteArray got;
        QElapsedTimer t;
        t.start();
        // Reads in 20 ms slices until two bytes have arrived or the limit passes. A slice can
        // bring more than two bytes, and the caller compares all of them.
        while (got.size() < 2 && t.elapsed() < ms)
            got += pty.readFor(20);
        return got;
    }
    // One ZMODEM command: the number in the ZCOMPL header's position bytes.
    bool command(const QByteArray &c, quint32 *value)
    {
        pty.write(zCommand(c));
        bool found = false;
        // Waits for the start of a hex header of frame type 0x0f, ZCOMPL.
        pty.readUntil("**\x18" "B0f", kWait, &found);
        if (!found)
            return false;
        QByteArray rest;
        QElapsedTimer t;
        t.start();
        // Twelve hex characters follow: eight for the four position bytes and four for the CRC.
        while (rest.size() < 12 && t.elapsed() < kWait)
            rest += pty.readFor(10);
        // Putting back the consumed "0f" gives seven bytes: type, four position bytes, CRC high,
        // CRC low. The CRC is checked over the first five. An answer of 1 arrives as 0f 01 00 00
        // 00, so fromLe32 yields 1.
        const QByteArray h = QByteArray::fromHex("0f" + rest.left(12));
        if (h.size() != 7 || crc16(h.left(5)) != static_cast<quint16>(static_cast<quint8>(h.at(5)) << 8 | static_cast<quint8>(h.at(6))))
            return false;
        *value = fromLe32(h, 1);
        return true;
    }
    bool session()
    {
        // Writes "rz\r" first, as a sender starting a remote receiver does, then ZRQINIT.
        pty.write("rz\r" + zHex(0, 0));        // ZRQINIT
        bool found = false;
        pty.readUntil("**\x18" "B01", kWait, &found);   // ZRINIT
        // Drops the rest of the ZRINIT header so the next command's reply starts clean.
        pty.drain(20);
        return found;
    }
    void endSession()
    {
        pty.write(zHex(8, 0));                  // ZFIN
        bool found = false;
        pty.readUntil("**\x18" "B08", kWait, &found);
        EXPECT_TRUE(found) << "no ZFIN back";
        // "OO" is ZMODEM's over-and-out, which closes the session after the ZFIN exchange.
        pty.write("OO");
        pty.drain(20);
    }
    QByteArray flash() { return sim.request("FLASH"); }

    cSimHarness sim;
    cPtyClient pty;
    QString flashDir;
};

TEST_F(BootTest, wholeProgramming_eraseTestBootThenApplication_theTrackerRunsTheNewFirmware)
{
    const QString sz = tool("sz");
    ASSERT_FALSE(sz.isEmpty()) << "lrzsz (sz) is not installed";
    startSim();
    // The factory state of a fresh simulator. The erase below must clear all of it except the
    // board.
    EXPECT_EQ(flash(), QByteArray("OK boot=factory bootver=9 app=factory map=none fw=2.4.17 board=VESKA-RA14Z"));
    const QByteArray ack("\x55\xAA", 2);

    // Erase (user eraser), then the NOR test left in RAM runs after a reset with BOOT low.
    EXPECT_EQ(xloader(ramProgram(19044, 'E')), ack);
    // After the eraser, the device stays in boot0 running the RAM program, with BOOT still high.
    EXPECT_EQ(sim.request("STATE"), QByteArray("OK ramprog BOOT=1"));
    EXPECT_EQ(flash(), QByteArray("OK boot=none bootver=0 app=none map=none fw=none board=VESKA-RA14Z"));
    EXPECT_EQ(xloader(ramProgram(30944, 'T')), ack);
    pins(false);
    bool found = false;
    const QByteArray test = pty.readUntil("Test NOR OK\n\r", kWait, &found);
    ASSERT_TRUE(found) << test.toStdString();
    // A match from readUntil alone could sit inside a longer line. Splitting at CR shows the line
    // stands alone as the host parses it.
    EXPECT_TRUE(test.split('\r').contains("Test NOR OK\n")) << "the host splits lines at CR and compares \"Test NOR OK\\n\"";

    // The boot loader in two stages: its first KiB, then everything from 0x20000.
    QByteArray boot(0x20000 + 40000, '\0');
    // Neighbouring bytes always differ, so a misplaced or shifted write shows in the comparisons
    // below.
    for (int i = 0; i < boot.size(); ++i)
        boot[i] = static_cast<char>(i * 13 + 5);
    // Version 9 at offset 516 is what BOOT_VER reports later.
    boot.replace(516, 4, le32(9));
    boot.replace(528, 4, le32(0x5F000000));        // the boot id the host sets for version 9 and above
    // Stage 1 writes the first KiB at offset 0 and stage 2 writes the 40000 bytes from 0x20000, so
    // the gap between them must stay erased.
    const QByteArray stage1 = bootWrite(0, boot.left(1024));
    EXPECT_EQ(stage1.size(), 20109) << "the boot-programming frame of stage 1";
    EXPECT_EQ(xloaderFrame(stage1).size(), 20109 + 28);
    EXPECT_EQ(xloader(stage1), ack);
    EXPECT_EQ(xloader(bootWrite(0x20000, boot.mid(0x20000))), ack);
    // The boot area file spans the whole image, 0x20000 + 40000 = 171072 bytes, including the
    // unwritten gap.
    const QByteArray area = readAll(flashDir + QStringLiteral("/boot.bin"));
    ASSERT_EQ(area.size(), boot.size());
    EXPECT_TRUE(area.left(1024) == boot.left(1024));
    EXPECT_TRUE(area.mid(1024, 0x20000 - 1024) == QByteArray(0x20000 - 1024, '\xFF')) << "never written: still erased";
    EXPECT_TRUE(area.mid(0x20000) == boot.mid(0x20000));

    // Boot loader at 921600: "SDRAM", then the queries.
    speed(B921600);
    pins(false);
    pty.readUntil("SDRAM", kWait, &found);
    ASSERT_TRUE(found) << "no SDRAM line from the boot loader";
    EXPECT_EQ(sim.request("STATE"), QByteArray("OK bootloader BOOT=0"));
    ASSERT_TRUE(session());
    // FW_VER is 0 because the erase removed the application. Each answer comes back as a ZCOMPL
    // position.
    const struct { const char *command; quint32 answer; } queries[] = {
        {"WHO_IS_THERE", 1}, {"BOOT_VER", 9}, {"HW_VER", 0x103}, {"FW_VER", 0}, {"START_ADDR", 0x100000},
    };
    for (const auto &q : queries) {
        // 0xDEAD marks a value that command() never wrote.
        quint32 v = 0xDEAD;
        ASSERT_TRUE(command(q.command, &v)) << q.command;
        EXPECT_EQ(v, q.answer) << q.command;
    }
    endSession();

    // The images, sent by an independent ZMODEM sender.
    QTemporaryDir host;
    // The pattern also shifts every 1000 bytes, so the stored copy must match byte for byte.
    QByteArray app(300000, '\0');
    for (int i = 0; i < app.size(); ++i)
        app[i] = static_cast<char>(i * 31 + i / 1000);
    // The tag is exactly 44 bytes and goes in at 4096 with its NUL. The board and version reported
    // at the end match it.
    const QByteArray tag("VESKA-FW board=VESKA-RA14Z-NEW version=3.0.1", 44);
    app.replace(4096, tag.size() + 1, tag + '\0');
    const QByteArray map(5000, 'M');
    {
        // The inner scope closes both files before sz reads them.
        QFile a(host.path() + QStringLiteral("/tst.bin")), m(host.path() + QStringLiteral("/map.bin"));
        ASSERT_TRUE(a.open(QIODevice::WriteOnly) && a.write(app) == app.size());
        ASSERT_TRUE(m.open(QIODevice::WriteOnly) && m.write(map) == map.size());
    }
    QByteArray err;
    // sz -b sends both files in binary over the pty from the temporary folder, and must exit with
    // 0.
    ASSERT_EQ(pty.runTool(sz, {QStringLiteral("-b"), QStringLiteral("tst.bin"), QStringLiteral("map.bin")}, host.path(), 30000, &err), 0)
        << err.toStdString();
    const QByteArray exit = pty.readUntil("Exit code:", kWait, &found);
    ASSERT_TRUE(found) << exit.toStdString();
    // The byte right after "Exit code:" is the code itself, as a raw value.
    const QByteArray code = pty.readFor(100);
    ASSERT_FALSE(code.isEmpty());
    EXPECT_EQ(code.at(0), '\x03') << "exit code: update application started";
    EXPECT_TRUE(readAll(flashDir + QStringLiteral("/app.bin")) == app);
    EXPECT_TRUE(readAll(flashDir + QStringLiteral("/map.bin")) == map);

    // The new application on its CLI reports itself.
    speed(B460800);
    QElapsedTimer t;
    t.start();
    QByteArray board;
    // The application may still be starting, so cli and BOARD_TYPE are retried until the new board
    // name appears or kWait runs out.
    while (t.elapsed() < kWait && !board.contains("VESKA-RA14Z-NEW")) {
        pty.write("cli\r\n");
        pty.readUntil("CLI>", 200);
        board = pty.command("BOARD_TYPE", 300);
    }
    EXPECT_EQ(board, QByteArray("\r\nVESKA-RA14Z-NEW\r\n"));
    EXPECT_TRUE(pty.command("sms BB+VER", kWait).contains("OK. Answer: OK 3.0.1"));
    // FLASH now reports the version and board from the tag in app.bin.
    EXPECT_TRUE(flash().contains(" fw=3.0.1 board=VESKA-RA14Z-NEW")) << flash().toStdString();
}

TEST_F(BootTest, boot0_refusesDamagedFramesAndObeysItsFaults)
{
    startSim();
    const QByteArray ack("\x55\xAA", 2), nack("\xAA\x55", 2);
    const QByteArray eraser = ramProgram(18760, 'X');      // the expert eraser

    // Only at 115200: the loader does not hear a host at 460800.
    pins(true);
    pty.drain(20);
    pty.write(xloaderFrame(eraser));
    EXPECT_EQ(pty.readFor(150), QByteArray());

    // A parameter block whose CRC does not match its data.
    QByteArray badBlock = bootWrite(0, QByteArray(1024, 'b'));
    // Index 19072 + 9 is the low byte of the parameter block's CRC-32. The data stays intact and
    // only the check fails.
    badBlock[19072 + 9] = static_cast<char>(badBlock.at(19072 + 9) ^ 0x01);
    EXPECT_EQ(xloader(badBlock), nack);
    // A refused block writes nothing: the boot area file is not even created.
    EXPECT_FALSE(QFileInfo::exists(flashDir + QStringLiteral("/boot.bin")));

    // One flipped byte: refused once, the retry goes through.
    EXPECT_EQ(sim.request("FAULT frame-flip 1"), QByteArray("OK"));
    EXPECT_EQ(xloader(ramProgram(30944, 'T')), nack);
    // An empty FAULTS list shows that frame-flip cleared itself after damaging one frame.
    EXPECT_EQ(sim.request("FAULTS"), QByteArray("OK"));
    EXPECT_EQ(xloader(ramProgram(30944, 'T')), ack);

    const struct { const char *fault; QByteArray image; QByteArray answer; } cases[] = {
        {"erase-refuse", eraser, nack},
        {"erase-refuse", ramProgram(30944, 'T'), ack},      // only the eraser is refused
        {"boot-nack", ramProgram(30944, 'T'), nack},
        {"boot-silent", eraser, QByteArray()},
    };
    // Each fault is on for one exchange with a 300 ms limit, so the silent case ends quickly. It
    // is switched off before the next case.
    for (const auto &c : cases) {
        ASSERT_EQ(sim.request("FAULT " + QByteArray(c.fault) + " 1"), QByteArray("OK"));
        EXPECT_EQ(xloader(c.image, 300), c.answer) << c.fault;
        ASSERT_EQ(sim.request("FAULT " + QByteArray(c.fault) + " 0"), QByteArray("OK"));
    }
    EXPECT_TRUE(flash().startsWith("OK boot=factory")) << "a refused erase erased";

    // The NOR test can fail.
    EXPECT_EQ(sim.request("FAULT eon-fail 1"), QByteArray("OK"));
    // The NOR test still loads, and the fault shows only in the line printed after the reset with
    // BOOT low.
    EXPECT_EQ(xloader(ramProgram(30944, 'T')), ack);
    pins(false);
    bool found = false;
    pty.readUntil("Test NOR Fail\n\r", kWait, &found);
    EXPECT_TRUE(found);
}

TEST_F(BootTest, bootLoader_faults_exitCodeAndStartAddress)
{
    const QString sz = tool("sz");
    ASSERT_FALSE(sz.isEmpty()) << "lrzsz (sz) is not installed";
    // --start-addr sets the value START_ADDR reports.
    startSim({QStringLiteral("--start-addr"), QStringLiteral("0x08040000")});
    speed(B921600);
    // No boot0 step is needed: BOOT low at the reset reaches the factory boot loader directly.
    pins(false);
    bool found = false;
    pty.readUntil("SDRAM", kWait, &found);
    ASSERT_TRUE(found);
    ASSERT_TRUE(session());
    quint32 v = 0;
    ASSERT_TRUE(command("START_ADDR", &v));
    EXPECT_EQ(v, 0x08040000u);
    EXPECT_EQ(sim.request("FAULT wrong-start-addr 1"), QByteArray("OK"));
    ASSERT_TRUE(command("START_ADDR", &v));
    // The fault only has to change the answer; its value is not checked.
    EXPECT_NE(v, 0x08040000u);
    ASSERT_TRUE(command("FW_VER", &v));
    // FW_VER packs major, minor and patch into the top three bytes, so 2.4.17 is 02 04 11 00.
    EXPECT_EQ(v, 0x02041100u) << "the factory application 2.4.17";
    endSession();

    // A bad exit code: the update is not taken, the old application runs on.
    EXPECT_EQ(sim.request("FAULT exit-bad 1"), QByteArray("OK"));
    QTemporaryDir host;
    // The files only need to exist with a tag; the exit-bad fault decides the outcome.
    for (const char *n : {"tst.bin", "map.bin"}) {
        QFile f(host.path() + QLatin1Char('/') + QLatin1String(n));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("VESKA-FW board=OTHER version=9.9.9");
    }
    QByteArray err;
    ASSERT_EQ(pty.runTool(sz, {QStringLiteral("-b"), QStringLiteral("tst.bin"), QStringLiteral("map.bin")}, host.path(), 30000, &err), 0)
        << err.toStdString();
    pty.readUntil("Exit code:", kWait, &found);
    ASSERT_TRUE(found);
    const QByteArray code = pty.readFor(100);
    ASSERT_FALSE(code.isEmpty());
    // 0x02, unlike the 0x03 in the first test, means the update was not started.
    EXPECT_EQ(code.at(0), '\x02');
    EXPECT_TRUE(flash().contains(" fw=2.4.17 ")) << flash().toStdString();
}

TEST(BootLoaderOnly, aDeviceTheHostCannotReset_waitsInItsBootLoaderAt921600)
{
    cSimHarness sim;
    QString err;
    // --bootloader starts the SIMXX kind already waiting in its boot loader, with no pin changes.
    ASSERT_TRUE(sim.start({QStringLiteral("--kind"), QStringLiteral("SIMXX"), QStringLiteral("--bootloader"), QStringLiteral("--startup-ms"),
                           QStringLiteral("0")}, &err)) << err.toStdString();
    EXPECT_TRUE(sim.id().startsWith(QStringLiteral("SIMXX-SIM-")));
    EXPECT_EQ(sim.request("STATE"), QByteArray("OK bootloader BOOT=0"));
    // The tty comes up at the boot loader's rate, so a host that sets none talks to it.
    const int fd = ::open(QFile::encodeName(sim.tty()).constData(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    termios t{};
    ::tcgetattr(fd, &t);
    EXPECT_EQ(::cfgetospeed(&t), static_cast<speed_t>(B921600));
    ::close(fd);
    cPtyClient pty;
    ASSERT_TRUE(pty.open(sim.tty()));
    ::tcgetattr(pty.fd(), &t);
    ::cfsetspeed(&t, B921600);          // cPtyClient opens at 460800
    ::tcsetattr(pty.fd(), TCSANOW, &t);
    pty.drain(30);
    pty.write("rz\r" + zHex(0, 0));
    bool found = false;
    pty.readUntil("**\x18" "B01", kWait, &found);
    ASSERT_TRUE(found) << "no ZRINIT";
    pty.write(zCommand("WHO_IS_THERE"));
    // The ZCOMPL hex header up to its position, 01 00 00 00, which is the value 1 least
    // significant first.
    pty.readUntil("**\x18" "B0f01000000", kWait, &found);
    EXPECT_TRUE(found) << "WHO_IS_THERE did not answer 1";
}

} // namespace

int main(int argc, char **argv)
{
    // The Qt application object lives for the whole run. InitGoogleTest then removes gtest's own
    // flags from argc and argv.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
