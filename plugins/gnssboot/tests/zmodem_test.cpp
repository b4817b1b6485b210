// The ZMODEM engine on its own: checksums, escaping, headers, and our sender
// against our receiver over a socket pair.
#include "ptypair.h"
#include "zmodem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <thread>

using namespace zmodem;

namespace {

// A byte for each character, embedded NULs included when the string was built with a length.
std::vector<uint8_t> bytes(const std::string &s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

// Deterministic for a given seed, so a failing case reproduces; each byte is the low 8 bits of a
// 32-bit Mersenne Twister draw.
std::vector<uint8_t> randomBytes(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto &b : v)
        b = uint8_t(rng());
    return v;
}

// Every escaped value, several times and next to each other.
std::vector<uint8_t> escapeHeavy()
{
    // Each triple sets an escaped value, a literal ZDLE and the round counter side by side; with
    // ten table entries this is 64 × 10 × 3 = 1920 bytes.
    std::vector<uint8_t> v;
    for (int round = 0; round < 64; ++round)
        for (uint8_t b : escapeTable()) {
            v.push_back(b);
            v.push_back(ZDLE);
            v.push_back(uint8_t(round));
        }
    return v;
}

// A connected stream pair that stands in for the serial line. A failed socketpair is recorded by
// EXPECT without stopping the test.
struct cSocketPair
{
    int fd[2] = {-1, -1};
    cSocketPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fd), 0); }
    ~cSocketPair()
    {
        ::close(fd[0]);
        ::close(fd[1]);
    }
};

} // namespace

TEST(ZmodemCrc, Crc16WithBothInitialValuesMatchesKnownChecks)
{
    const auto v = bytes("123456789");
    EXPECT_EQ(crc16(v.data(), v.size()), 0x31C3);          // XMODEM
    EXPECT_EQ(crc16(v.data(), v.size(), 0xFFFF), 0x29B1);  // CCITT-FALSE, the device's verify
    // With no input, the start value comes back unchanged.
    EXPECT_EQ(crc16(nullptr, 0, 0xFFFF), 0xFFFF);
    EXPECT_EQ(crc32(v.data(), v.size()), 0xCBF43926u);
}

TEST(ZmodemCrc, Crc16OfEveryLengthAndStartMatchesTheBitwiseDefinition)
{
    // The table-driven CRC takes eight bytes a step: check it against the
    // definition, bit by bit, across the step's edges and with any start.
    auto bitwise = [](const std::vector<uint8_t> &v, size_t n, uint16_t crc) {
        // MSB-first CRC with polynomial 0x1021, no reflection and no final XOR, one bit per inner
        // step.
        for (size_t i = 0; i < n; ++i) {
            crc = uint16_t(crc ^ (v[i] << 8));
            for (int k = 0; k < 8; ++k)
                crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ 0x1021) : uint16_t(crc << 1);
        }
        return crc;
    };
    const auto v = randomBytes(1100, 31);
    std::vector<size_t> lengths;
    // Lengths 0 to 40 hit every remainder of the eight-byte step several times; the lengths around
    // 1024 and 1100 exercise long runs.
    for (size_t n = 0; n <= 40; ++n)
        lengths.push_back(n);
    for (size_t n : {1023, 1024, 1025, 1100})
        lengths.push_back(n);
    // The two start values used on the wire plus an arbitrary one.
    for (uint16_t init : {uint16_t(0), uint16_t(0xFFFF), uint16_t(0x1234)})
        for (size_t n : lengths)
            ASSERT_EQ(crc16(v.data(), n, init), bitwise(v, n, init)) << "length " << n << " start " << init;
}

TEST(ZmodemEscape, EscapesExactlyTheTableAndNothingElse)
{
    const std::vector<uint8_t> expected = {13, 16, 17, 19, 24, 141, 144, 145, 147, 152};
    EXPECT_EQ(escapeTable(), expected);
    // Each of the 256 values: escaped ones must become ZDLE and the value XOR 0x40, all others
    // pass unchanged.
    for (int i = 0; i < 256; ++i) {
        const uint8_t b = uint8_t(i);
        std::vector<uint8_t> out;
        appendEscaped(out, &b, 1);
        if (needsEscape(b))
            EXPECT_EQ(out, (std::vector<uint8_t>{ZDLE, uint8_t(b ^ 0x40)})) << i;
        else
            EXPECT_EQ(out, std::vector<uint8_t>{b}) << i;
    }
}

TEST(ZmodemEscape, SubpacketsMatchAByteByByteEncodingAtEveryAlignment)
{
    // The encoder copies runs of plain bytes found eight at a time: check it
    // against the escape table byte by byte, every escaped value at every
    // position of that step, and both kinds of end.
    std::vector<uint8_t> data = escapeHeavy();
    const auto noise = randomBytes(4000, 51);
    data.insert(data.end(), noise.begin(), noise.end());
    // Plain encoder: every byte escaped on its own, then ZDLE and the raw end type, then the CRC
    // high byte first with each byte escaped; only ZCRCW adds an XON.
    auto reference = [](const uint8_t *d, size_t n, uint8_t end) {
        std::vector<uint8_t> v;
        auto put = [&v](uint8_t b) {
            if (needsEscape(b)) {
                v.push_back(ZDLE);
                v.push_back(uint8_t(b ^ 0x40));
            } else {
                v.push_back(b);
            }
        };
        for (size_t i = 0; i < n; ++i)
            put(d[i]);
        // The CRC covers the data and also the end type, though the end type goes out unescaped
        // after ZDLE.
        const uint16_t crc = crc16Update(crc16(d, n), end);
        v.push_back(ZDLE);
        v.push_back(end);
        put(uint8_t(crc >> 8));
        put(uint8_t(crc));
        if (end == ZCRCW)
            v.push_back(XON);
        return v;
    };
    // Offsets step by 13, which is coprime with 8, so the 17 starts cover every position in the
    // eight-byte step. The furthest start, 208, plus 1024 bytes still stays inside the
    // escape-heavy part.
    for (uint8_t end : {ZCRCG, ZCRCW})
        for (size_t off = 0; off < 17; ++off)
            for (size_t n : {size_t(0), size_t(1), size_t(7), size_t(8), size_t(9), size_t(63), size_t(1024)}) {
                std::vector<uint8_t> got;
                appendSubpacket(got, data.data() + off * 13, n, end);
                ASSERT_EQ(got, reference(data.data() + off * 13, n, end)) << "offset " << off * 13 << " length " << n;
            }
}

TEST(ZmodemHeader, HexHeadersMatchTheWireFormatOfOtherImplementations)
{
    // The ZRQINIT and ZRINIT every lrzsz user has seen on a terminal.
    EXPECT_EQ(encodeHexHeader(sHeader::make(ZRQINIT)), bytes("**\x18" "B00000000000000\r\x8a\x11"));
    EXPECT_EQ(encodeHexHeader(sHeader::flags(ZRINIT, CANFDX | CANOVIO | CANFC32)),
              bytes("**\x18" "B0100000023be50\r\x8a\x11"));
    // No XON after ZFIN and ZACK.
    EXPECT_EQ(encodeHexHeader(sHeader::make(ZFIN)).back(), 0x8A);
    EXPECT_EQ(encodeHexHeader(sHeader::make(ZACK, 5)).back(), 0x8A);
}

TEST(ZmodemHeader, EncodedHeadersDecodeToTheSameFrame)
{
    // Besides 0 and the all-ones extreme, these positions are built from bytes in the escape
    // table, so binary headers must escape their position fields.
    const uint32_t positions[] = {0, 1, 0x18, 0x11131810, 0x8D909193, 0xFFFFFFFF};
    for (uint32_t pos : positions)
        for (uint8_t type : {ZRPOS, ZDATA, ZEOF, ZACK}) {
            for (bool hex : {true, false}) {
                const sHeader h = sHeader::make(type, pos);
                std::vector<uint8_t> wire = bytes("garbage\r\n**");   // noise before the frame
                const auto enc = hex ? encodeHexHeader(h) : encodeBinHeader(h);
                wire.insert(wire.end(), enc.begin(), enc.end());
                sHeader out;
                // Starts true so the test sees decodeHeader clear it for these CRC-16 frames.
                bool c32 = true;
                ASSERT_TRUE(decodeHeader(wire.data(), wire.size(), &out, &c32)) << int(type) << " " << pos;
                EXPECT_EQ(out.type, type);
                EXPECT_EQ(out.pos(), pos);
                EXPECT_FALSE(c32);
                if (!hex)
                    for (size_t i = 3; i < enc.size(); ++i) {
                        if (enc[i] == ZDLE)
                            ++i;   // the escaped byte follows
                        else
                            EXPECT_FALSE(needsEscape(enc[i])) << "unescaped byte in binary header";
                    }
            }
        }
}

TEST(ZmodemHeader, AcceptsCrc32HeadersAndRejectsBadChecksums)
{
    // A CRC-32 binary header as a peer sends it: "*" ZDLE "C", type, 4 bytes, CRC LSB first.
    uint8_t raw[5] = {ZDATA, 0x00, 0x04, 0x00, 0x00};
    // CRC-32 over the type and the four position bytes, appended least significant byte first.
    const uint32_t crc = crc32(raw, 5);
    uint8_t all[9];
    std::memcpy(all, raw, 5);
    for (int i = 0; i < 4; ++i)
        all[5 + i] = uint8_t(crc >> (8 * i));
    std::vector<uint8_t> wire = {ZPAD, ZDLE, ZBIN32};
    appendEscaped(wire, all, 9);
    sHeader out;
    bool c32 = false;
    ASSERT_TRUE(decodeHeader(wire.data(), wire.size(), &out, &c32));
    EXPECT_TRUE(c32);
    EXPECT_EQ(out.type, ZDATA);
    // The position bytes 00 04 00 00, read little-endian, give 0x400 = 1024.
    EXPECT_EQ(out.pos(), 1024u);

    wire[4] ^= 0x01;   // damage the type byte
    EXPECT_FALSE(decodeHeader(wire.data(), wire.size(), &out));
    auto hex = encodeHexHeader(sHeader::make(ZRPOS, 77));
    // A hex digit past the type: swapping '0' and '1' changes the value, so the CRC no longer
    // matches.
    hex[6] = hex[6] == '0' ? '1' : '0';
    EXPECT_FALSE(decodeHeader(hex.data(), hex.size(), &out));
}

TEST(ZmodemHeader, FileInfoCarriesSizeAndOneFileLeft)
{
    const auto v = fileInfo("tst.bin", 1234);
    // Name and NUL, then the size and five more numbers and a NUL: 8 + 18 = 26 bytes in all.
    EXPECT_EQ(std::string(v.begin(), v.end()), std::string("tst.bin\0" "1234 0 0 0 1 1234\0", 26));
}

namespace {

struct sRun
{
    // Both results start as an error, so a side that never stores its result shows up as a
    // failure.
    eResult sent = eResult::ProtocolError;
    eResult got = eResult::ProtocolError;
    sReceived rx;
};

// Our sender on one end, our receiver on the other.
sRun transfer(const std::vector<uint8_t> &data, const std::function<void(pty::cFdTransport &, pty::cFdTransport &)> &tweak = {},
              sReceiveOptions ro = sReceiveOptions())
{
    // The sender runs on the calling thread and the receiver on a second one. tweak sets faults on
    // either transport before any byte moves, and both idle limits are forced to 4000 whatever ro
    // holds.
    cSocketPair sp;
    pty::cFdTransport a(sp.fd[0]), b(sp.fd[1]);
    if (tweak)
        tweak(a, b);
    sRun run;
    sOptions so;
    so.idleMs = 4000;
    ro.idleMs = 4000;
    // run is captured by reference; the join before returning keeps it alive for the thread.
    std::thread rxThread([&] { run.got = receive(b, &run.rx, ro); });
    run.sent = sendFile(a, "file.bin", data.data(), data.size(), so);
    rxThread.join();
    return run;
}

} // namespace

TEST(ZmodemEngine, SenderAndReceiverMoveFilesByteIdentical)
{
    // Empty, one byte, escape-dense and large random content.
    const std::vector<std::vector<uint8_t>> cases = {{}, {0x42}, escapeHeavy(), randomBytes(200000, 1)};
    for (const auto &data : cases) {
        const sRun r = transfer(data);
        EXPECT_EQ(r.sent, eResult::Ok) << data.size();
        ASSERT_EQ(r.got, eResult::Ok) << data.size();
        EXPECT_EQ(r.rx.name, "file.bin");
        EXPECT_EQ(r.rx.announced, data.size());
        EXPECT_TRUE(r.rx.data == data) << "content differs for size " << data.size();
    }
}

TEST(ZmodemEngine, DamagedByteInTransitIsResentNotStored)
{
    const auto data = randomBytes(300000, 2);
    // Flips near the start, early in the data and deep inside; each time the stored file must
    // still equal the original exactly.
    for (long long at : {40LL, 5000LL, 150000LL}) {
        const sRun r = transfer(data, [at](pty::cFdTransport &a, pty::cFdTransport &) { a.flipWriteAt = at; });
        EXPECT_EQ(r.sent, eResult::Ok) << at;
        ASSERT_EQ(r.got, eResult::Ok) << at;
        EXPECT_TRUE(r.rx.data == data) << "flip at " << at;
    }
}

TEST(ZmodemEngine, CancelStopsBothSides)
{
    const auto data = randomBytes(2000000, 3);
    // The sender's transport reports cancellation after 300000 bytes written, well before the
    // 2000000-byte file can finish.
    const sRun r = transfer(data, [](pty::cFdTransport &a, pty::cFdTransport &) { a.cancelAfterWritten = 300000; });
    EXPECT_EQ(r.sent, eResult::Cancelled);
    EXPECT_EQ(r.got, eResult::Aborted);
}

TEST(ZmodemEngine, AnnouncedSizeBeyondTheLimitIsRefusedWithoutAllocating)
{
    const auto data = randomBytes(50000, 4);
    sReceiveOptions ro;
    // The limit is below the announced 50000 bytes: the receiver must refuse from the announcement
    // alone, and its buffer's capacity stays under the limit.
    ro.maxSize = 10000;
    std::vector<std::string> logs;
    ro.log = [&logs](const std::string &s) { logs.push_back(s); };
    const sRun r = transfer(data, {}, ro);
    EXPECT_EQ(r.sent, eResult::Skipped);
    EXPECT_EQ(r.got, eResult::Refused);
    EXPECT_LT(r.rx.data.capacity(), 10000u);
    ASSERT_FALSE(logs.empty());
    EXPECT_NE(logs.front().find("refused"), std::string::npos) << logs.front();
}

TEST(ZmodemEngine, CommandGetsTheReceiversStatus)
{
    cSocketPair sp;
    pty::cFdTransport a(sp.fd[0]), b(sp.fd[1]);
    sReceiveOptions ro;
    ro.idleMs = 4000;
    // The handler's return value is what the sender gets back as status.
    ro.onCommand = [](const std::string &cmd) { return cmd == "BOOT_VER" ? 5 : 0; };
    sReceived rx;
    eResult got = eResult::ProtocolError;
    std::thread t([&] { got = receive(b, &rx, ro); });
    int32_t status = -1;
    sOptions so;
    so.idleMs = 4000;
    EXPECT_EQ(sendCommand(a, "BOOT_VER", &status, so), eResult::Ok);
    t.join();
    EXPECT_EQ(status, 5);
    EXPECT_EQ(got, eResult::Ok);
    EXPECT_EQ(rx.commands, std::vector<std::string>{"BOOT_VER"});
}

TEST(ZmodemEngine, SilentPeerTimesOutWithoutWritingAnything)
{
    cSocketPair sp;
    pty::cFdTransport b(sp.fd[1]);
    sReceiveOptions ro;
    ro.idleMs = 2000;   // 0.1 s at the test's time scale
    sReceived rx;
    EXPECT_EQ(receive(b, &rx, ro), eResult::Timeout);
    // A receiver that never heard ZMODEM keeps quiet (the line may be a CLI).
    uint8_t buf[16];
    // A zero-timeout poll of the other end: nothing readable means the receiver sent no byte at
    // all.
    pollfd p{sp.fd[0], POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 0);
    (void)buf;
}

// ---- a hand-driven peer, for what our own engine never does ---------------

namespace {

// One end of a socket pair spoken to frame by frame.
struct cRawPeer
{
    // pending keeps bytes read but not yet consumed by header(), carried between calls.
    int fd;
    std::vector<uint8_t> pending;

    void write(const std::vector<uint8_t> &v) { ASSERT_EQ(::write(fd, v.data(), v.size()), ssize_t(v.size())); }
    void hex(uint8_t type, uint32_t pos = 0) { write(encodeHexHeader(sHeader::make(type, pos))); }
    // With end 0 only the header goes out; otherwise sub follows as one subpacket with that end
    // type.
    void bin(const sHeader &h, const std::vector<uint8_t> &sub = {}, uint8_t end = 0)
    {
        std::vector<uint8_t> v = encodeBinHeader(h);
        if (end)
            appendSubpacket(v, sub.data(), sub.size(), end);
        write(v);
    }
    // Next header within ms real time; type -1 when none came.
    int header(sHeader *h, int ms)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            // pending is tried first, so a header that is already buffered returns without
            // reading.
            if (decodeHeader(pending.data(), pending.size(), h)) {
                // Drop through the end of a hex header (CR, LF|0x80, XON); what
                // follows a binary one is of no interest to these tests.
                auto at = std::find(pending.begin(), pending.end(), uint8_t(0x8A));
                // Without a 0x8A in pending, everything buffered is dropped.
                if (at != pending.end() && ++at != pending.end() && *at == XON)
                    ++at;
                pending.erase(pending.begin(), at);
                return h->type;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
            if (left <= 0)
                return -1;
            pollfd p{fd, POLLIN, 0};
            // A timed-out or interrupted poll loops back to check the deadline again.
            if (::poll(&p, 1, int(left)) <= 0)
                continue;
            uint8_t buf[4096];
            const ssize_t n = ::read(fd, buf, sizeof(buf));
            // End of file or a read error counts as no header.
            if (n <= 0)
                return -1;
            pending.insert(pending.end(), buf, buf + n);
        }
    }
    // Everything that arrives within ms.
    std::vector<uint8_t> drain(int ms)
    {
        // Returns pending plus everything read until ms passes with nothing new. Each arrival
        // restarts the wait, so a steady stream keeps it reading.
        std::vector<uint8_t> all = pending;
        pending.clear();
        pollfd p{fd, POLLIN, 0};
        uint8_t buf[4096];
        while (::poll(&p, 1, ms) > 0) {
            const ssize_t n = ::read(fd, buf, sizeof(buf));
            if (n <= 0)
                break;
            all.insert(all.end(), buf, buf + n);
        }
        return all;
    }
};

bool endsWithCancel(const std::vector<uint8_t> &v)
{
    static const std::vector<uint8_t> seq = {24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8};
    // True only when the last 20 bytes are exactly this sequence; anything written after it fails
    // the check.
    return v.size() >= seq.size() && std::equal(seq.begin(), seq.end(), v.end() - seq.size());
}

} // namespace

TEST(ZmodemEngine, DataAtAWrongOffsetIsAnsweredWithZrposAtOnce)
{
    cSocketPair sp;
    pty::cFdTransport b(sp.fd[1]);
    sReceiveOptions ro;
    // A high idle limit too, so only an immediate reaction can produce the ZRPOS in time.
    ro.idleMs = 60000;
    ro.retryMs = 60000;   // 3 s at the test's scale: an answer by time-out would come far too late
    sReceived rx;
    eResult got = eResult::Ok;
    std::thread t([&] { got = receive(b, &rx, ro); });
    cRawPeer peer{sp.fd[0], {}};
    sHeader h;
    peer.hex(ZRQINIT);
    ASSERT_EQ(peer.header(&h, 2000), ZRINIT);
    const auto info = fileInfo("f.bin", 4096);
    peer.bin(sHeader::flags(ZFILE, 0), info, ZCRCW);
    ASSERT_EQ(peer.header(&h, 2000), ZRPOS);
    EXPECT_EQ(h.pos(), 0u);
    const std::vector<uint8_t> block(1024, 'x');
    // Data claims offset 2048 while the receiver holds 0 bytes, so the answer must be ZRPOS 0
    // within the 1000 ms checked below.
    peer.bin(sHeader::make(ZDATA, 2048), block, ZCRCG);
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_EQ(peer.header(&h, 2000), ZRPOS);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent).count();
    EXPECT_EQ(h.pos(), 0u);
    EXPECT_LT(waited, 1000);
    // The right data is then taken as usual.
    std::vector<uint8_t> all(4096);
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = uint8_t(i * 7);
    // Two subpackets in one ZDATA frame: ZCRCG continues the frame and ZCRCE ends it. 1024 + 3072
    // = 4096 matches both the announced size and the ZEOF position.
    std::vector<uint8_t> v = encodeBinHeader(sHeader::make(ZDATA, 0));
    appendSubpacket(v, all.data(), 1024, ZCRCG);
    appendSubpacket(v, all.data() + 1024, 3072, ZCRCE);
    peer.write(v);
    peer.bin(sHeader::make(ZEOF, 4096));
    // ZRINIT after ZEOF invites the next file; ZFIN then ends the session.
    ASSERT_EQ(peer.header(&h, 2000), ZRINIT);
    peer.hex(ZFIN);
    t.join();
    EXPECT_EQ(got, eResult::Ok);
    EXPECT_TRUE(rx.data == all);
}

TEST(ZmodemEngine, FlowControlNoiseAnywhereInASubpacketIsDroppedNotStored)
{
    // A line may slip a raw XON or XOFF between any two bytes; escaped data
    // bytes of the same values must stay. The receiver looks eight bytes at a
    // time for them, so every position of that step is tried.
    std::vector<uint8_t> data;
    for (int i = 0; i < 64; ++i)
        data.push_back(uint8_t(i % 5 == 0 ? XON : i % 7 == 0 ? 0x13 : i % 11 == 0 ? ZDLE : 'a' + i % 26));
    std::vector<uint8_t> sub;
    appendSubpacket(sub, data.data(), data.size(), ZCRCE);
    for (uint8_t noise : {uint8_t(XON), uint8_t(0x13)})
        for (size_t at = 0; at <= 17; ++at) {
            SCOPED_TRACE("noise " + std::to_string(noise) + " at " + std::to_string(at));
            cSocketPair sp;
            pty::cFdTransport b(sp.fd[1]);
            sReceiveOptions ro;
            ro.idleMs = 60000;
            sReceived rx;
            eResult got = eResult::ProtocolError;
            std::thread t([&] { got = receive(b, &rx, ro); });
            cRawPeer peer{sp.fd[0], {}};
            sHeader h;
            peer.hex(ZRQINIT);
            ASSERT_EQ(peer.header(&h, 2000), ZRINIT);
            peer.bin(sHeader::flags(ZFILE, 0), fileInfo("f.bin", data.size()), ZCRCW);
            ASSERT_EQ(peer.header(&h, 2000), ZRPOS);
            std::vector<uint8_t> v = encodeBinHeader(sHeader::make(ZDATA, 0));
            std::vector<uint8_t> noisy = sub;
            // Noise at wire positions 0 to 17 of the subpacket, two full eight-byte steps and one
            // more; the header before it stays intact.
            noisy.insert(noisy.begin() + long(at), noise);
            v.insert(v.end(), noisy.begin(), noisy.end());
            peer.write(v);
            // ZEOF at the true length, so success also requires the noise byte to be absent from
            // the data.
            peer.bin(sHeader::make(ZEOF, uint32_t(data.size())));
            ASSERT_EQ(peer.header(&h, 2000), ZRINIT);
            peer.hex(ZFIN);
            t.join();
            EXPECT_EQ(got, eResult::Ok);
            EXPECT_TRUE(rx.data == data);
        }
}

TEST(ZmodemEngine, ASinkTakesTheFileAsItArrivesAndItsRefusalStopsBothSides)
{
    const auto data = randomBytes(300000, 41);
    struct sCase
    {
        const char *name;
        bool refuseStart;
        size_t refuseAfter;   // the sink fails once it holds this much (0: never)
        eResult sent, got;
    };
    // A refusal from start or from sink must end with StoreFailed on the receiver and Aborted on
    // the sender; start always sees the announced name and size.
    const sCase cases[] = {
        {"taken whole", false, 0, eResult::Ok, eResult::Ok},
        {"refused at the start", true, 0, eResult::Aborted, eResult::StoreFailed},
        {"refused midway", false, 100000, eResult::Aborted, eResult::StoreFailed},
    };
    for (const sCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> stored;
        std::string startedName;
        uint64_t startedSize = 0;
        sReceiveOptions ro;
        ro.start = [&](const std::string &name, uint64_t announced) {
            startedName = name;
            startedSize = announced;
            return !c.refuseStart;
        };
        ro.sink = [&](const uint8_t *p, size_t n) {
            // Fails on the call that would pass the limit, so stored never holds more than
            // refuseAfter.
            if (c.refuseAfter && stored.size() + n > c.refuseAfter)
                return false;
            stored.insert(stored.end(), p, p + n);
            return true;
        };
        const sRun r = transfer(data, {}, ro);
        EXPECT_EQ(r.sent, c.sent);
        EXPECT_EQ(r.got, c.got);
        EXPECT_EQ(startedName, "file.bin");
        EXPECT_EQ(startedSize, data.size());
        EXPECT_TRUE(r.rx.data.empty()) << "a sink's file is not also kept in memory";
        if (c.got == eResult::Ok) {
            EXPECT_EQ(r.rx.size, data.size());
            EXPECT_TRUE(stored == data);
        } else {
            EXPECT_LE(stored.size(), c.refuseAfter);
        }
    }
}

TEST(ZmodemEngine, AFileEndingAtAnotherLengthThanAnnouncedIsRefused)
{
    // Announced 100 bytes; ZEOF after 50 (or 150): the receiver must not take it.
    for (const size_t sent : {size_t(50), size_t(150), size_t(0)}) {
        SCOPED_TRACE(sent);
        cSocketPair sp;
        pty::cFdTransport b(sp.fd[1]);
        sReceiveOptions ro;
        ro.idleMs = 60000;
        sReceived rx;
        eResult got = eResult::Ok;
        std::thread t([&] { got = receive(b, &rx, ro); });
        cRawPeer peer{sp.fd[0], {}};
        sHeader h;
        peer.hex(ZRQINIT);
        ASSERT_EQ(peer.header(&h, 2000), ZRINIT);
        peer.bin(sHeader::flags(ZFILE, 0), fileInfo("f.bin", 100), ZCRCW);
        ASSERT_EQ(peer.header(&h, 2000), ZRPOS);
        if (sent) {
            const std::vector<uint8_t> part(sent, 'y');
            peer.bin(sHeader::make(ZDATA, 0), part, ZCRCE);
        }
        // The ZEOF position equals the bytes really sent, so the only mismatch is with the
        // announced size.
        peer.bin(sHeader::make(ZEOF, uint32_t(sent)));
        t.join();
        EXPECT_EQ(got, eResult::Incomplete);
        EXPECT_TRUE(endsWithCancel(peer.drain(200)));
    }
}

TEST(ZmodemEngine, EscctlMakesTheSenderEscapeEveryControlCharacter)
{
    const auto data = randomBytes(100000, 21);
    for (bool escapeAll : {false, true}) {
        SCOPED_TRACE(escapeAll ? "ESCCTL" : "usual escapes");
        std::vector<uint8_t> wire;
        sReceiveOptions ro;
        // escapeAll is the receiver's request; the sender's recorded writes show whether it
        // obeyed.
        ro.escapeAll = escapeAll;
        const sRun r = transfer(data, [&wire](pty::cFdTransport &a, pty::cFdTransport &) { a.recordWrites = &wire; }, ro);
        ASSERT_EQ(r.got, eResult::Ok);
        EXPECT_TRUE(r.rx.data == data);
        // Control characters other than ZDLE and the hex headers' CR, LF|0x80 and XON.
        size_t raw = 0;
        for (uint8_t c : wire)
            if ((c & 0x60) == 0 && c != ZDLE && c != '\r' && c != 0x8A && c != XON)
                ++raw;
        if (escapeAll)
            EXPECT_EQ(raw, 0u);
        else
            EXPECT_GT(raw, 0u);
    }
}

TEST(ZmodemEngine, GivingUpTellsThePeerWithTheCancelSequence)
{
    const std::vector<uint8_t> data(5000, 'd');
    // Sender: the receiver starts, takes the header, then falls silent.
    {
        cSocketPair sp;
        pty::cFdTransport a(sp.fd[0]);
        sOptions so;
        so.idleMs = 4000;
        eResult sent = eResult::Ok;
        std::thread t([&] { sent = sendFile(a, "f.bin", data.data(), data.size(), so); });
        cRawPeer peer{sp.fd[1], {}};
        sHeader h;
        ASSERT_EQ(peer.header(&h, 2000), ZRQINIT);
        peer.hex(ZRINIT);   // no ESCCTL, no buffer limit
        ASSERT_EQ(peer.header(&h, 2000), ZFILE);
        // After this ZRPOS the peer only listens, so the sender gets no further answer and must
        // time out.
        peer.hex(ZRPOS, 0);
        t.join();
        EXPECT_EQ(sent, eResult::Timeout);
        EXPECT_TRUE(endsWithCancel(peer.drain(200)));
    }
    // Receiver: the sender keeps sending frames that never check out.
    {
        cSocketPair sp;
        pty::cFdTransport b(sp.fd[1]);
        sReceiveOptions ro;
        ro.idleMs = 4000;
        // Six bad headers against a limit of 3 make sure the limit is passed.
        ro.maxErrors = 3;
        sReceived rx;
        eResult got = eResult::Ok;
        std::thread t([&] { got = receive(b, &rx, ro); });
        cRawPeer peer{sp.fd[0], {}};
        sHeader h;
        peer.hex(ZRQINIT);
        ASSERT_EQ(peer.header(&h, 2000), ZRINIT);
        std::vector<uint8_t> bad = encodeHexHeader(sHeader::make(ZFILE));
        bad[6] ^= 1;   // a hex digit: the header's CRC no longer matches
        for (int i = 0; i < 6; ++i)
            peer.write(bad);
        t.join();
        EXPECT_EQ(got, eResult::ProtocolError);
        EXPECT_TRUE(endsWithCancel(peer.drain(200)));
    }
}

TEST(ZmodemEngine, AStreamedSourceIsReadInPiecesAndItsFailureStopsTheTransfer)
{
    const auto data = randomBytes(300000, 22);
    for (bool failing : {false, true}) {
        SCOPED_TRACE(failing ? "read fails" : "reads fine");
        cSocketPair sp;
        pty::cFdTransport a(sp.fd[0]), b(sp.fd[1]);
        sReceiveOptions ro;
        ro.idleMs = 4000;
        sReceived rx;
        eResult got = eResult::Ok;
        std::thread t([&] { got = receive(b, &rx, ro); });
        size_t largest = 0;
        // Records the largest request so reads can be checked against kBlockSize; when failing,
        // every read at offset 100000 or beyond fails.
        const DataSource src = [&](uint64_t off, uint8_t *buf, size_t n) {
            largest = std::max(largest, n);
            if (failing && off >= 100000)
                return false;
            std::memcpy(buf, data.data() + off, n);
            return true;
        };
        sOptions so;
        so.idleMs = 4000;
        sSendInfo info;
        const eResult sent = sendFile(a, "f.bin", src, data.size(), so, &info);
        t.join();
        EXPECT_TRUE(info.accepted);
        EXPECT_LE(largest, kBlockSize);
        if (failing) {
            EXPECT_EQ(sent, eResult::ProtocolError);
            EXPECT_TRUE(info.readFailed);
            EXPECT_EQ(got, eResult::Aborted);   // it heard the cancel sequence
        } else {
            EXPECT_EQ(sent, eResult::Ok);
            EXPECT_EQ(got, eResult::Ok);
            EXPECT_TRUE(rx.data == data);
        }
    }
    // Beyond what 32-bit positions can carry: refused before anything is sent.
    cSocketPair sp;
    pty::cFdTransport a(sp.fd[0]);
    const DataSource never = [](uint64_t, uint8_t *, size_t) { return false; };
    // This source fails every read, so Refused here, not ProtocolError, shows the size check comes
    // before any read.
    EXPECT_EQ(sendFile(a, "huge", never, kMaxFileSize + 1), eResult::Refused);
    cRawPeer peer{sp.fd[1], {}};
    EXPECT_TRUE(peer.drain(50).empty());
}
