// The simulator's device-side protocol pieces fed bytes directly: the boot0
// frame reader, the boot programmer's parameter block, the boot loader's
// ZMODEM receiver and the flash store.
#include "bootframes.h"
#include "flashstore.h"
#include "zmodemrx.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Filler that reaches every byte value. Because 7 is odd, i*7 runs through all 256 values in each
// block of 256 indices, and i/256 shifts each block. i=1 gives 7, and i=256 gives (1792+1)&0xFF =
// 1.
QByteArray allBytes(int n)
{
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i)
        b[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
    return b;
}

TEST(Crc, knownVectors)
{
    // These are the standard CRC-32 check values, and empty input must give 0.
    EXPECT_EQ(boot0::crc32(QByteArray("123456789")), 0xCBF43926u);
    EXPECT_EQ(boot0::crc32(QByteArray()), 0u);
    EXPECT_EQ(boot0::crc32(QByteArray("The quick brown fox jumps over the lazy dog")), 0x414FA339u);
    EXPECT_EQ(zm::crc16("123456789", 9), 0x31C3);     // CRC-16/XMODEM
}

// The frame is a 28-byte header and then the image. The header holds 16 fixed bytes, the CRC word
// at 16 and an 8-byte length at 20 (3 here), so 28+3 = 31. The CRC covers the length field and the
// image but not the fixed bytes.
TEST(XloaderFrame, layoutIsTheHostsByteForByte)
{
    const QByteArray image("\x01\x02\x03", 3);
    const QByteArray f = boot0::buildFrame(image);
    ASSERT_EQ(f.size(), 31);
    EXPECT_EQ(f.left(16), QByteArray("\xF4\x01\xD5\xBC\x73\x40\x98\x83\x01\x01\xFF\x00\x00\x00\x00\x00", 16));
    EXPECT_EQ(f.mid(20, 8), QByteArray("\x03\x00\x00\x00\x00\x00\x00\x00", 8));
    EXPECT_EQ(boot0::word(f, 16), boot0::crc32(f.mid(20)));
    EXPECT_EQ(f.mid(28), image);
}

TEST(XloaderFrame, readerFindsFramesInAnyPiecesAfterNoise)
{
    const QByteArray a = allBytes(19044), b = allBytes(30944);
    // The junk ends in a copy of the frame's first three bytes, so the reader must recover from a
    // false start before the real frame.
    const QByteArray stream = QByteArray("\x00\xFF junk \xF4\x01\xD5", 10) + boot0::buildFrame(a) + boot0::buildFrame(b);
    // Piece sizes from one byte to more than the whole stream check that frames are found however
    // the reads split the bytes.
    for (const int piece : {1, 7, 4096, 1 << 20}) {
        boot0::cFrameReader r;
        QList<QByteArray> got;
        for (int i = 0; i < stream.size(); i += piece) {
            // After each piece the reader is drained with empty feeds, since one feed can complete
            // more than one frame. It reports None when it needs more bytes.
            for (auto ev = r.feed(stream.mid(i, piece)); ev != boot0::cFrameReader::eEvent::None; ev = r.feed(QByteArray())) {
                ASSERT_EQ(ev, boot0::cFrameReader::eEvent::Frame) << r.reason().constData();
                got << r.image();
            }
        }
        ASSERT_EQ(got.size(), 2) << "pieces of " << piece;
        EXPECT_TRUE(got.at(0) == a);
        EXPECT_TRUE(got.at(1) == b);
    }
}

TEST(XloaderFrame, damagedFramesAreRefused_andTheNextOneIsStillFound)
{
    const QByteArray good = boot0::buildFrame(allBytes(1000));
    // Each case damages one byte of a good frame holding 1000 bytes and names the reason the
    // reader must give. The length field's low byte 0xE8 xor 0x08 becomes 0xE0, a claimed 992
    // bytes. Byte 23 xor 0x7F makes the length enormous, and byte 25 falls in the reserved word.
    struct { const char *what; int at; quint8 xorWith; const char *reason; } cases[] = {
        {"image byte", 500, 0x01, "bad CRC"},
        {"CRC field", 17, 0x80, "bad CRC"},
        {"length field", 20, 0x08, "bad CRC"},          // a shorter claimed length: the CRC no longer fits
        {"fixed bytes", 10, 0x01, "bad header"},
        {"reserved word", 25, 0x01, "bad header"},
        {"huge length", 23, 0x7F, "bad length"},
    };
    for (const auto &c : cases) {
        QByteArray bad = good;
        bad[c.at] = static_cast<char>(bad.at(c.at) ^ c.xorWith);
        boot0::cFrameReader r;
        // The refused frame, then a good one (the host's retry) right behind it.
        auto ev = r.feed(bad + good);
        ASSERT_EQ(ev, boot0::cFrameReader::eEvent::Bad) << c.what;
        EXPECT_EQ(r.reason(), QByteArray(c.reason)) << c.what;
        bool found = false;
        // Draining after Bad must still find the good frame behind the refused one in the same
        // buffer.
        for (ev = r.feed(QByteArray()); ev != boot0::cFrameReader::eEvent::None; ev = r.feed(QByteArray()))
            found = found || (ev == boot0::cFrameReader::eEvent::Frame && r.image() == allBytes(1000));
        EXPECT_TRUE(found) << "the retry after a damaged " << c.what << " was not found";
    }
}

TEST(BootProgrammer, parameterBlockMustDescribeTheData)
{
    const QByteArray data = allBytes(1024);
    // Boot programmer bytes come first, then the parameter block: the offset at 0, the length at
    // 4, a flag byte at 8 and the data CRC at 9. The payload follows.
    auto build = [&](quint32 offset, quint32 length, char one, quint32 crc, const QByteArray &payload) {
        QByteArray img = allBytes(boot0::kBootProgrammer);
        QByteArray block(boot0::kParamBlock, '\0');
        boot0::putWord(&block, 0, offset);
        boot0::putWord(&block, 4, length);
        block[8] = one;
        boot0::putWord(&block, 9, crc);
        return img + block + payload;
    };
    const quint32 crc = boot0::crc32(data);
    // Only the consistent block is accepted. Refused are a flag of 2, a length one byte over the
    // 1024 supplied, a CRC with one bit wrong, and an image that ends five bytes past the boot
    // programmer.
    struct { const char *what; QByteArray image; bool ok; } cases[] = {
        {"valid", build(0x20000, 1024, 1, crc, data), true},
        {"flag not 1", build(0, 1024, 2, crc, data), false},
        {"length too long", build(0, 1025, 1, crc, data), false},
        {"wrong CRC", build(0, 1024, 1, crc ^ 1, data), false},
        {"truncated", allBytes(boot0::kBootProgrammer + 5), false},
    };
    for (const auto &c : cases) {
        boot0::sBootWrite w;
        QByteArray why;
        EXPECT_EQ(boot0::parseBootWrite(c.image, &w, &why), c.ok) << c.what << ": " << why.constData();
        if (c.ok) {
            EXPECT_EQ(w.offset, 0x20000u);
            EXPECT_TRUE(w.data == data);
            EXPECT_EQ(c.image.size() - w.data.size(), 19085);    // the frame is 19085 bytes longer than its data
        }
    }
}

// A ZMODEM sender written from the protocol, for feeding the receiver.
struct sSender
{
    bool crc32 = true;
    // crc32 chooses between binary headers with CRC-32 and with CRC-16.
    QByteArray header(int type, quint32 pos) const { return zm::binHeader(type, pos, crc32); }
    QByteArray file(const QByteArray &name, const QByteArray &data, int chunk = 1024) const
    {
        // The ZFILE subpacket holds the name, a NUL, the size and further fields, and ends with
        // 'k' (ZCRCW). Then come ZDATA at 0, chunks ended by 'i' (ZCRCG) except the last, which
        // ends with 'h' (ZCRCE), and finally ZEOF at the full size.
        QByteArray out = header(zm::ZFILE, 0) + zm::subpacket(name + '\0' + QByteArray::number(data.size()) + " 0 0 0 1 " +
                                                              QByteArray::number(data.size()), 'k', crc32);
        out += header(zm::ZDATA, 0);
        for (int i = 0; i < data.size(); i += chunk)
            out += zm::subpacket(data.mid(i, chunk), i + chunk >= data.size() ? 'h' : 'i', crc32);
        return out + header(zm::ZEOF, static_cast<quint32>(data.size()));
    }
};

// Collects the receiver's answers as parsed headers.
struct sPeer
{
    zm::cReceiver rx;
    QByteArray sent;
    QList<QPair<QByteArray, QByteArray>> files;
    QList<QByteArray> commands;
    int sessionEnds = 0, aborts = 0;
    sPeer()
    {
        rx.onSend = [this](const QByteArray &b) { sent += b; };
        // START_ADDR is answered with 0x08040000 and any other command with 7, so the ZCOMPL
        // position shows which result went out.
        rx.onCommand = [this](const QByteArray &c) { commands << c; return c == "START_ADDR" ? 0x08040000u : 7u; };
        // Refusing skip.bin lets a test look for the ZSKIP answer.
        rx.acceptFile = [](const QByteArray &n) { return n != "skip.bin"; };
        rx.onFile = [this](const QByteArray &n, const QByteArray &d) { files << qMakePair(n, d); };
        rx.onSessionEnd = [this] { ++sessionEnds; };
        rx.onAbort = [this] { ++aborts; };
    }
    // The hex headers the receiver sent, as "type:pos" texts.
    QStringList answers() const
    {
        QStringList out;
        int at = 0;
        // Each hex header starts with two '*' characters, ZDLE and 'B'. The 14 hex digits after it
        // decode to the type, four position bytes and two CRC bytes. Moving at past the lead lets
        // the next search find the following header.
        while ((at = sent.indexOf("**\x18" "B", at)) >= 0) {
            const QByteArray h = QByteArray::fromHex(sent.mid(at + 4, 14));
            out << QStringLiteral("%1:%2").arg(static_cast<quint8>(h.at(0))).arg(boot0::word(h, 1));
            at += 4;
        }
        return out;
    }
};

TEST(BootLoaderZmodem, commandsAreAnsweredByZcomplWithTheNumber_inEveryHeaderForm)
{
    for (const int form : {0, 1, 2}) {         // hex, binary CRC-16, binary CRC-32
        sPeer p;
        auto hdr = [&](int type, quint32 pos) {
            return form == 0 ? zm::hexHeader(type, pos) : zm::binHeader(type, pos, form == 2);
        };
        // The "rz\r" in front is junk that the receiver must skip before the first header.
        p.rx.feed("rz\r" + zm::hexHeader(zm::ZRQINIT, 0));
        p.rx.feed(hdr(zm::ZCOMMAND, 0) + zm::subpacket(QByteArray("START_ADDR") + '\0', 'k', form == 2));
        // The "OO" after ZFIN is left as junk in the receiver's buffer and must not produce an
        // answer.
        p.rx.feed(zm::hexHeader(zm::ZFIN, 0) + "OO");
        EXPECT_EQ(p.commands, QList<QByteArray>{"START_ADDR"}) << "form " << form;
        // ZRINIT (type 1) carries the capability flags 0x23 in its top byte. ZCOMPL (15) carries
        // the callback's 0x08040000, and ZFIN (8) comes last at 0.
        EXPECT_EQ(p.answers(), (QStringList{QStringLiteral("1:%1").arg(0x23u << 24), QStringLiteral("15:%1").arg(0x08040000u),
                                            QStringLiteral("8:0")})) << "form " << form;
        EXPECT_EQ(p.sessionEnds, 1);
    }
}

TEST(BootLoaderZmodem, filesArriveWhole_throughEscapesAndAcrossAnyFeedSize)
{
    const QByteArray data = allBytes(70000);        // every byte value, ZDLE and XON among them
    sSender s;
    // skip.bin sits between two accepted files, so refusing it must not disturb the files around
    // it.
    const QByteArray stream = zm::hexHeader(zm::ZRQINIT, 0) + s.file("tst.bin", data) + s.file("skip.bin", "x") +
                              s.file("map.bin", "MAP") + zm::hexHeader(zm::ZFIN, 0);
    for (const int piece : {1, 13, 4096}) {
        sPeer p;
        for (int i = 0; i < stream.size(); i += piece)
            p.rx.feed(stream.mid(i, piece));
        // 70000 bytes in 1024-byte chunks make 69 subpackets. Only the last ends with ZCRCE.
        ASSERT_EQ(p.files.size(), 2) << "pieces of " << piece;
        EXPECT_EQ(p.files.at(0).first, QByteArray("tst.bin"));
        EXPECT_TRUE(p.files.at(0).second == data);
        EXPECT_EQ(p.files.at(1).first, QByteArray("map.bin"));
        EXPECT_EQ(p.files.at(1).second, QByteArray("MAP"));
        // Type 5 is ZSKIP, sent with position 0.
        EXPECT_TRUE(p.answers().contains(QStringLiteral("5:0"))) << "skip.bin not skipped";
        EXPECT_EQ(p.sessionEnds, 1);
    }
}

TEST(BootLoaderZmodem, damagedOrMisplacedDataIsAskedForAgainAtOnce)
{
    sSender s;
    s.crc32 = false;
    const QByteArray data = allBytes(3000);
    sPeer p;
    // Accepting the ZFILE makes the receiver answer ZRPOS 0 and expect data from position 0.
    p.rx.feed(zm::hexHeader(zm::ZRQINIT, 0) + s.header(zm::ZFILE, 0) + zm::subpacket("a.bin\0" "3000", 'k', false));
    // First subpacket good, second damaged in transit.
    QByteArray second = zm::subpacket(data.mid(1000, 1000), 'i', false);
    // The damaged byte makes the second subpacket fail its check, and it is counted once.
    second[10] = static_cast<char>(second.at(10) ^ 0x04);
    p.rx.feed(s.header(zm::ZDATA, 0) + zm::subpacket(data.left(1000), 'i', false) + second);
    // The first 1000 bytes were taken, so ZRPOS (type 9) asks again from 1000.
    EXPECT_EQ(p.answers().last(), QStringLiteral("9:1000")) << "no ZRPOS for the damaged subpacket";
    EXPECT_EQ(p.rx.badCrcCount(), 1);
    // Data at a wrong offset: ZRPOS with where we are, without waiting.
    p.rx.feed(s.header(zm::ZDATA, 2000) + zm::subpacket(data.mid(2000), 'h', false));
    EXPECT_EQ(p.answers().last(), QStringLiteral("9:1000"));
    // The sender goes back; the file completes.
    p.rx.feed(s.header(zm::ZDATA, 1000) + zm::subpacket(data.mid(1000), 'h', false) + s.header(zm::ZEOF, 3000));
    ASSERT_EQ(p.files.size(), 1);
    EXPECT_TRUE(p.files.at(0).second == data);
}

TEST(BootLoaderZmodem, fiveCansAbortTheSession)
{
    sSender s;
    sPeer p;
    p.rx.feed(zm::hexHeader(zm::ZRQINIT, 0) + s.header(zm::ZFILE, 0) + zm::subpacket("tst.bin\0" "9", 'k', true) +
              s.header(zm::ZDATA, 0) + zm::subpacket("1234", 'g', true));
    // Eight CANs and eight backspaces form the usual cancel sequence, and five CANs in a row are
    // enough to abort.
    p.rx.feed(QByteArray(8, 0x18) + QByteArray(8, '\b'));
    EXPECT_EQ(p.aborts, 1);
    // No ZEOF arrived, so no file is delivered.
    EXPECT_TRUE(p.files.isEmpty());
}

TEST(FlashStore, factoryEraseAndProgrammingPersist)
{
    QTemporaryDir tmp;
    const QString dir = tmp.path() + QStringLiteral("/dev.flash");
    cFlashStore::sAppInfo factory;
    factory.board = QStringLiteral("VESKA-RA14Z");
    factory.version = QStringLiteral("2.4.17");
    {
        // The factory info and boot version 9 stand for a device that has never been written.
        cFlashStore f(dir, factory, 9);
        EXPECT_TRUE(f.bootPresent());
        EXPECT_TRUE(f.appPresent());
        EXPECT_EQ(f.bootVersion(), 9u);
        // Version 2.4.17 packs one byte per part from the top: 0x02, 0x04, 0x11 (17), then 0x00.
        EXPECT_EQ(f.app().number, 0x02041100u);
        EXPECT_FALSE(QFileInfo::exists(dir)) << "a factory device writes nothing";
        QString err;
        ASSERT_TRUE(f.erase(&err)) << err.toStdString();
        EXPECT_FALSE(f.bootPresent());
        EXPECT_FALSE(f.appPresent());
        QByteArray boot = allBytes(0x20000 + 5000);
        // Putting 12 at byte 516 of the boot image is what makes bootVersion report 12 after the
        // writes.
        boot0::putWord(&boot, 516, 12);
        // Two writes with an untouched gap between 1024 and 0x20000 check that unwritten flash
        // reads back as erased 0xFF.
        ASSERT_TRUE(f.writeBoot(0, boot.left(1024), &err));
        ASSERT_TRUE(f.writeBoot(0x20000, boot.mid(0x20000), &err));
        const QByteArray area = f.bootArea();
        ASSERT_EQ(area.size(), boot.size());
        EXPECT_TRUE(area.left(1024) == boot.left(1024));
        EXPECT_EQ(area.mid(1024, 0x20000 - 1024), QByteArray(0x20000 - 1024, static_cast<char>(0xFF))) << "the gap stays erased";
        EXPECT_TRUE(area.mid(0x20000) == boot.mid(0x20000));
        EXPECT_EQ(f.bootVersion(), 12u);
        // Writing the boot area does not bring back the erased application.
        EXPECT_FALSE(f.appPresent());
    }
    cFlashStore again(dir, factory, 9);      // a restart sees what was done
    EXPECT_TRUE(again.bootPresent());
    EXPECT_FALSE(again.appPresent());
    QString err;
    // The tag may sit anywhere in the image. The board= and version= words after the marker are
    // read, and 3.1.4 gives 0x03010400.
    ASSERT_TRUE(again.installApp("head VESKA-FW board=VESKA-X1 version=3.1.4 tail", "map", &err));
    EXPECT_EQ(again.app().board, QStringLiteral("VESKA-X1"));
    EXPECT_EQ(again.app().version, QStringLiteral("3.1.4"));
    EXPECT_EQ(again.app().number, 0x03010400u);
}

TEST(FlashStore, applicationTags)
{
    // length 0: the image is the C string; otherwise its exact byte count.
    const struct { const char *image; bool ok; const char *board; const char *version; int length = 0; } cases[] = {
        {"VESKA-FW board=VESKA-RA14Z version=2.5.0", true, "VESKA-RA14Z", "2.5.0"},
        {"\x00\xFFVESKA-FW board=B1 version=1.2.3.4\x00", true, "B1", "1.2.3.4", 36},
        {"VESKA-FW board= version=1.2.3", false, "", ""},
        {"VESKA-FW board=B1 version=1.2", false, "", ""},
        {"no tag at all", false, "", ""},
    };
    // An empty board and a two-part version are refused, while four parts are accepted. Binary
    // bytes before the tag and a trailing NUL do not matter.
    for (const auto &c : cases) {
        cFlashStore::sAppInfo info;
        EXPECT_EQ(cFlashStore::parseAppTag(QByteArray(c.image, c.length ? c.length : static_cast<int>(strlen(c.image))), &info), c.ok) << c.image;
        if (c.ok) {
            EXPECT_EQ(info.board, QLatin1String(c.board));
            EXPECT_EQ(info.version, QLatin1String(c.version));
        }
    }
}

} // namespace
