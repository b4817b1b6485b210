/*
 * Implements a ZMODEM sender and receiver on top of an abstract iTransport, with the CRC and
 * framing helpers they share. A lazily built static table set holds the CRC lookups and the escape
 * classes, and the encoders build hex headers, binary headers and data subpackets from it. cLink
 * wraps one transport with a read buffer, a block-sized output queue that is flushed before any
 * wait, and the decoders (zdlread, readHeader, readSubpacketRaw) that turn the byte stream back
 * into headers and subpackets. sendFile and sendCommand run the sender's exchanges through
 * waitReceiverInit and finishSession, and receive runs a one-file receiver state machine. These
 * three entries map the link's negative codes to eResult through failure, and they send a cancel
 * sequence when the peer may still be waiting.
 */
#include "zmodem.h"

#include "vkbase/timescale.h"

#include <algorithm>
#include <cstdarg>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

namespace zmodem {

// ---- CRCs -----------------------------------------------------------------

namespace {

// Every lookup table, built once: the CRC-16 and CRC-32 byte tables, a second CRC-16 table for
// two-byte steps, and three 256-entry byte classes used by the encoders and by the receive fast
// path.
struct sCrcTables
{
    // t16[i] is the MSB-first CRC-16 remainder (polynomial 0x1021) of byte i placed in the high
    // half, so crc16Update needs one lookup per byte.
    uint16_t t16[256];
    uint16_t u16[256];   // two bytes at a time: the second table of slicing-by-2
    // Reflected CRC-32 table (polynomial 0xEDB88320), indexed by the low byte of the running
    // value.
    uint32_t t32[256];
    // Bytes that the sender replaces by ZDLE followed by the byte XOR 0x40.
    bool esc[256];
    bool escAll[256];   // every control character too, for a receiver that asks (ESCCTL)
    bool plain[256];    // received as they are: not ZDLE, XON or XOFF
    sCrcTables()
    {
        for (int i = 0; i < 256; ++i) {
            // i starts in the high byte, and eight shift-and-XOR steps leave its remainder after
            // division by the polynomial.
            uint16_t c = uint16_t(i << 8);
            for (int k = 0; k < 8; ++k)
                c = (c & 0x8000) ? uint16_t((c << 1) ^ 0x1021) : uint16_t(c << 1);
            t16[i] = c;
            // Same idea, bit-reversed: i starts in the low bits and each step shifts right.
            uint32_t d = uint32_t(i);
            for (int k = 0; k < 8; ++k)
                d = (d & 1) ? (d >> 1) ^ 0xEDB88320u : d >> 1;
            t32[i] = d;
            // Cleared here so that the loops below only have to set entries.
            esc[i] = false;
        }
        // Because the table is linear (t[x^y] == t[x]^t[y]), two one-byte steps collapse to u16[a]
        // ^ t[(crc ^ b) & 0xFF], with a = (crc >> 8) ^ first byte and b the second byte; u16[a] is
        // a's entry shifted up one byte, XORed with the entry of that entry's top byte.
        for (int i = 0; i < 256; ++i)
            u16[i] = uint16_t(((t16[i] & 0xFF) << 8) ^ t16[t16[i] >> 8]);
        // Five values are escaped, each with and without the high bit, which gives ten entries.
        for (uint8_t b : {13, 16, 17, 19, 24})
            esc[b] = esc[b | 0x80] = true;
        for (int i = 0; i < 256; ++i) {
            // The ESCCTL set adds every byte whose bits 5 and 6 are both clear, that is 0x00-0x1F
            // and 0x80-0x9F.
            escAll[i] = esc[i] || (i & 0x60) == 0;
            // Only ZDLE, 0x11 and 0x13 are excluded, so 0x91 and 0x93 count as plain bytes, and
            // zdlread also returns them as data.
            plain[i] = i != ZDLE && i != 0x11 && i != 0x13;
        }
    }
};

// The function-local static is built on the first call, and C++11 makes that initialisation
// thread-safe.
const sCrcTables &tables()
{
    static const sCrcTables t;
    return t;
}

} // namespace

// One byte into a CRC-16: the top byte of crc XOR the input byte picks the entry, and the low byte
// moves up. There is no final XOR, so callers can keep feeding a running value.
uint16_t crc16Update(uint16_t crc, uint8_t byte)
{
    return uint16_t(tables().t16[((crc >> 8) ^ byte) & 0xFF] ^ (crc << 8));
}

// Gives the same value as calling crc16Update on each byte, starting from init. A 5-byte header
// takes two paired steps and then one single step.
uint16_t crc16(const uint8_t *data, size_t size, uint16_t init)
{
    // Two bytes per step with two independent lookups (the table is linear).
    const uint16_t *t = tables().t16;
    const uint16_t *u = tables().u16;
    uint16_t crc = init;
    size_t i = 0;
    // Pairs use the u16 identity from sCrcTables: u for the first byte and t for the second byte
    // folded with the CRC's low byte.
    for (; i + 2 <= size; i += 2)
        crc = uint16_t(u[((crc >> 8) ^ data[i]) & 0xFF] ^ t[(crc ^ data[i + 1]) & 0xFF]);
    for (; i < size; ++i)
        crc = uint16_t(t[((crc >> 8) ^ data[i]) & 0xFF] ^ (crc << 8));
    return crc;
}

// An open-ended CRC-32 step without the final inversion. Callers start from all ones and invert at
// the end, as with the ZCRC file checksum and the subpacket end marker.
static inline uint32_t crc32Update(uint32_t crc, uint8_t byte)
{
    return tables().t32[(crc ^ byte) & 0xFF] ^ (crc >> 8);
}

// Standard CRC-32: starts at all ones and is inverted at the end. readBinHeader uses it to check
// ZBIN32 headers.
uint32_t crc32(const uint8_t *data, size_t size)
{
    const uint32_t *t = tables().t32;
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i)
        crc = t[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// ---- encoding -------------------------------------------------------------

bool needsEscape(uint8_t byte)
{
    // Checks the default set only, never the ESCCTL set.
    return tables().esc[byte];
}

// Lists the default escape set in ascending order, ten values in all.
std::vector<uint8_t> escapeTable()
{
    std::vector<uint8_t> v;
    for (int i = 0; i < 256; ++i)
        if (needsEscape(uint8_t(i)))
            v.push_back(uint8_t(i));
    return v;
}

// Each escaped byte becomes ZDLE plus the byte with bit 6 flipped, so the output grows by one byte
// per escaped input byte. No CRC or end marker is added.
void appendEscaped(std::vector<uint8_t> &out, const uint8_t *data, size_t size)
{
    const bool *esc = tables().esc;
    for (size_t i = 0; i < size; ++i) {
        const uint8_t b = data[i];
        if (esc[b]) {
            out.push_back(ZDLE);
            out.push_back(uint8_t(b ^ 0x40));
        } else {
            out.push_back(b);
        }
    }
}

// Positions are stored little-endian: pos 0x12345678 gives b = 78 56 34 12.
sHeader sHeader::make(uint8_t type, uint32_t pos)
{
    sHeader h;
    h.type = type;
    h.b[0] = uint8_t(pos);
    h.b[1] = uint8_t(pos >> 8);
    h.b[2] = uint8_t(pos >> 16);
    h.b[3] = uint8_t(pos >> 24);
    return h;
}

// Flags are stored in reverse order, ZF0 in b[3] and ZF3 in b[0], so the same four bytes carry
// either a position or flags.
sHeader sHeader::flags(uint8_t type, uint8_t zf0, uint8_t zf1, uint8_t zf2, uint8_t zf3)
{
    sHeader h;
    h.type = type;
    h.b[0] = zf3;
    h.b[1] = zf2;
    h.b[2] = zf1;
    h.b[3] = zf0;
    return h;
}

// Lower-case hex, high nibble first: 0xA5 gives "a5".
static void appendHex(std::vector<uint8_t> &out, uint8_t v)
{
    static const char digits[] = "0123456789abcdef";
    out.push_back(uint8_t(digits[v >> 4]));
    out.push_back(uint8_t(digits[v & 15]));
}

// ZPAD ZPAD ZDLE ZHEX, then type, four data bytes and the CRC as 14 hex digits, then two line-end
// bytes and, for most types, XON.
std::vector<uint8_t> encodeHexHeader(const sHeader &h)
{
    uint8_t raw[5] = {h.type, h.b[0], h.b[1], h.b[2], h.b[3]};
    // The CRC covers the type and the four data bytes, and it is sent high byte first.
    const uint16_t crc = crc16(raw, 5);
    std::vector<uint8_t> out = {ZPAD, ZPAD, ZDLE, ZHEX};
    for (uint8_t b : raw)
        appendHex(out, b);
    appendHex(out, uint8_t(crc >> 8));
    appendHex(out, uint8_t(crc));
    out.push_back('\r');
    out.push_back(0x8A);
    // No XON after ZACK/ZFIN: it would land in the peer's shell or stream.
    if (h.type != ZFIN && h.type != ZACK)
        out.push_back(XON);
    return out;
}

// Binary CRC-16 header: the type, four bytes and two CRC bytes are each escaped with the given
// set, so an ESCCTL request also covers headers.
static std::vector<uint8_t> encodeBinHeaderWith(const sHeader &h, const bool *esc)
{
    uint8_t raw[7] = {h.type, h.b[0], h.b[1], h.b[2], h.b[3], 0, 0};
    // The CRC is taken over the raw bytes before escaping.
    const uint16_t crc = crc16(raw, 5);
    raw[5] = uint8_t(crc >> 8);
    raw[6] = uint8_t(crc);
    std::vector<uint8_t> out = {ZPAD, ZDLE, ZBIN};
    for (const uint8_t b : raw) {
        if (esc[b]) {
            out.push_back(ZDLE);
            out.push_back(uint8_t(b ^ 0x40));
        } else {
            out.push_back(b);
        }
    }
    return out;
}

std::vector<uint8_t> encodeBinHeader(const sHeader &h)
{
    return encodeBinHeaderWith(h, tables().esc);
}

// Encodes one subpacket into dst (room for 2 * size + 8 bytes); returns its length.
static size_t encodeSubpacket(uint8_t *dst, const uint8_t *data, size_t size, uint8_t end,
                              const bool *esc = tables().esc)
{
    // Worst case: 2 * size for fully escaped data, 2 for ZDLE plus the marker, 4 for two escaped
    // CRC bytes and 1 for XON, which makes 2 * size + 7 and fits the room the callers reserve.
    uint8_t *p = dst;
    // The CRC runs over the raw data first and the end marker is added after it, so a receiver
    // that reads the wrong marker fails the check.
    uint16_t crc = crc16(data, size);
    for (size_t i = 0; i < size; ++i) {
        const uint8_t b = data[i];
        if (esc[b]) {
            *p++ = ZDLE;
            *p++ = uint8_t(b ^ 0x40);
        } else {
            *p++ = b;
        }
    }
    // The marker itself follows ZDLE unescaped, but it is still part of the CRC.
    crc = crc16Update(crc, end);
    *p++ = ZDLE;
    *p++ = end;
    // CRC high byte first, escaped like data.
    for (const uint8_t b : {uint8_t(crc >> 8), uint8_t(crc)}) {
        if (esc[b]) {
            *p++ = ZDLE;
            *p++ = uint8_t(b ^ 0x40);
        } else {
            *p++ = b;
        }
    }
    // Only ZCRCW subpackets, after which the sender waits for a ZACK, end with XON.
    if (end == ZCRCW)
        *p++ = XON;
    return size_t(p - dst);
}

// Grows out to the worst case, encodes in place and then shrinks to the real length, keeping
// whatever out held before.
void appendSubpacket(std::vector<uint8_t> &out, const uint8_t *data, size_t size, uint8_t end)
{
    const size_t at = out.size();
    out.resize(at + 2 * size + 8);
    out.resize(at + encodeSubpacket(out.data() + at, data, size, end));
}

// The ZFILE subpacket: the name, a NUL, a text field that starts with the size in decimal, and a
// NUL. A 1234-byte file gives the field "1234 0 0 0 1 1234", and receiveImpl reads only its first
// number.
std::vector<uint8_t> fileInfo(const std::string &name, uint64_t size)
{
    std::vector<uint8_t> v(name.begin(), name.end());
    v.push_back(0);
    // 96 bytes hold two 20-digit numbers plus the fixed text, so snprintf does not truncate and n
    // is the written length.
    char info[96];
    const int n = std::snprintf(info, sizeof(info), "%llu 0 0 0 1 %llu",
                                static_cast<unsigned long long>(size), static_cast<unsigned long long>(size));
    v.insert(v.end(), info, info + n);
    v.push_back(0);
    return v;
}

// Short text for logs, or "?" for a value outside the listed ones.
const char *resultText(eResult r)
{
    switch (r) {
    case eResult::Ok: return "ok";
    case eResult::Cancelled: return "cancelled";
    case eResult::Timeout: return "time-out";
    case eResult::Skipped: return "skipped by the receiver";
    case eResult::Aborted: return "aborted by the peer";
    case eResult::Refused: return "refused: too large";
    case eResult::NoFile: return "no file sent";
    case eResult::PortError: return "port error";
    case eResult::ProtocolError: return "too many errors";
    case eResult::PeerText: return "the peer answered with text";
    }
    return "?";
}

// Twenty raw bytes written directly, bypassing any cLink queue. The first ten equal CAN, which
// this file's decoders turn into kGotCan: readHeader on five CANs in a row, and zdlread on ZDLE
// followed by four CANs.
void sendCancel(iTransport &t)
{
    static const uint8_t seq[20] = {24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8};
    t.write(seq, sizeof(seq));
}

// ---- the link: buffered reads, framed writes ------------------------------

namespace {

using Clock = std::chrono::steady_clock;

// A point in time a protocol duration from now.
struct sDeadline
{
    // A steady_clock point, unaffected by wall-clock changes.
    Clock::time_point end;
    // Protocol durations pass through vk::scaledMs before they become real time, as the read
    // time-outs in fill do.
    static sDeadline in(long long protocolMs)
    {
        return {Clock::now() + std::chrono::milliseconds(vk::scaledMs(protocolMs))};
    }
    bool expired() const { return Clock::now() >= end; }
    long long remainingMs() const
    {
        // Clamped at 0 so that callers can pass it as a time-out.
        const auto d = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        return d < 0 ? 0 : d;
    }
    // Lets a per-try wait be bounded by an overall deadline: sDeadline::in(retryMs).earliest(idle)
    // ends at whichever comes first.
    sDeadline earliest(const sDeadline &o) const { return end < o.end ? *this : o; }
};

// Negative results of the link. Bytes and header types are never negative, so one int carries
// either.
enum : int {
    kTimeout = -1,
    kPortError = -2,
    kCancel = -3,
    kGotCan = -4,   // the peer sent a cancel sequence
    kBad = -5,      // bad CRC, bad escape, oversized subpacket
    kPeerText = -6, // the transport saw the peer give up in plain text
};
// Above any byte value, so GOTOR | marker cannot be mistaken for data, and callers test c & GOTOR.
constexpr int GOTOR = 0x100;   // zdlread: a subpacket end marker
constexpr uint8_t CAN = 0x18;

// One session's view of the transport. Reads go through m_buf, whose unread part is m_pos..m_len.
// Writes collect in m_out and leave in kBlockSize pieces, or all at once before any wait. m_enc is
// scratch for one encoded subpacket and m_sub holds one decoded subpacket.
class cLink
{
public:
    cLink(iTransport &t, const sOptions &o) : m_t(t), m_opt(o) {}

    // Nothing is formatted without a log callback, and vsnprintf truncates messages beyond 255
    // characters.
    void log(const char *fmt, ...) __attribute__((format(printf, 2, 3)))
    {
        if (!m_opt.log)
            return;
        char buf[256];
        va_list ap;
        va_start(ap, fmt);
        std::vsnprintf(buf, sizeof(buf), fmt, ap);
        va_end(ap);
        m_opt.log(buf);
    }

    // Next raw byte, or kTimeout/kPortError/kCancel.
    inline int get(const sDeadline &dl)
    {
        // Buffered bytes come first; only an empty buffer goes to fill, which flushes output and
        // may block until dl.
        if (m_pos < m_len)
            return m_buf[m_pos++];
        return fill(dl);
    }

    // A byte is already buffered or arrives without waiting.
    bool pending()
    {
        // A read with time-out 0 refills only an empty buffer, so no buffered byte is overwritten.
        // A port error also yields false, which the streaming loop reads as "no input".
        if (m_pos < m_len)
            return true;
        size_t got = 0;
        if (!m_t.read(m_buf, kReadSize, &got, 0))
            return false;
        m_pos = 0;
        m_len = got;
        return got > 0;
    }
    // Returns -1 when nothing is buffered; it never reads.
    int peek() const { return m_pos < m_len ? m_buf[m_pos] : -1; }
    void drop() { if (m_pos < m_len) ++m_pos; }

    bool cancelled() { return m_t.cancelled(); }

    // Output goes out in full pieces of kBlockSize bytes; what is left is
    // written before any wait (see fill) or by send().
    bool queue(const uint8_t *data, size_t size)
    {
        // Each time m_out reaches kBlockSize it is written at once. With m_outLen at kBlockSize -
        // 10 and 30 bytes queued, 10 complete the block and are written, and 20 stay queued. On a
        // failed write some of the data may already have gone out.
        while (size > 0) {
            const size_t n = std::min(size, kBlockSize - m_outLen);
            std::memcpy(m_out + m_outLen, data, n);
            m_outLen += n;
            data += n;
            size -= n;
            if (m_outLen == kBlockSize && !flushOut())
                return false;
        }
        return true;
    }
    bool flushOut()
    {
        if (m_outLen == 0)
            return true;
        // m_outLen is reset before the write, so a failed write leaves nothing queued to be sent
        // twice.
        const size_t n = m_outLen;
        m_outLen = 0;
        return m_t.write(m_out, n);
    }
    // Drops queued output so that it does not go out ahead of a cancel sequence.
    void discardOut() { m_outLen = 0; }
    // send always empties the queue, while queue alone may leave bytes for the next fill to flush.
    bool send(const uint8_t *data, size_t size) { return queue(data, size) && flushOut(); }
    bool send(const std::vector<uint8_t> &v) { return send(v.data(), v.size()); }
    // One data subpacket, queued.
    bool queueSubpacket(const uint8_t *data, size_t size, uint8_t end)
    {
        // Encodes into m_enc with the link's escape set. m_enc has 2 * kBlockSize + 16 bytes, so
        // size must stay within kBlockSize for the worst case to fit.
        return queue(m_enc, encodeSubpacket(m_enc, data, size, end, m_esc));
    }
    // Hex headers consist of hex digits and fixed bytes, so the ESCCTL set does not apply to them.
    bool sendHex(uint8_t type, uint32_t pos = 0) { return send(encodeHexHeader(sHeader::make(type, pos))); }
    bool sendHex(const sHeader &h) { return send(encodeHexHeader(h)); }
    bool sendBin(const sHeader &h) { return send(encodeBinHeaderWith(h, m_esc)); }
    // A binary header and one subpacket, escaped as the receiver asked.
    std::vector<uint8_t> frame(const sHeader &h, const uint8_t *data, size_t size, uint8_t end) const
    {
        // Builds a whole frame in its own vector, independent of the queue. ZFILE and ZCOMMAND
        // frames are sent this way so they can be resent as they are.
        std::vector<uint8_t> v = encodeBinHeaderWith(h, m_esc);
        const size_t at = v.size();
        v.resize(at + 2 * size + 8);
        v.resize(at + encodeSubpacket(v.data() + at, data, size, end, m_esc));
        return v;
    }
    // The receiver asked for every control character escaped (ESCCTL).
    void setEscapeAll(bool all) { m_esc = all ? tables().escAll : tables().esc; }

    // A decoded data byte, GOTOR|end for a subpacket end, or a negative code.
    int zdlread(const sDeadline &dl)
    {
        // First loop: a byte with bit 5 or 6 set comes back as it is, ZDLE opens an escape, bare
        // 0x11/0x13 are dropped, and any other control byte comes back as data.
        int c;
        for (;;) {
            c = get(dl);
            if (c < 0)
                return c;
            if (c & 0x60)
                return c;   // fast path: not a control character
            if (c == ZDLE)
                break;
            if (c == 0x11 || c == 0x13)
                continue;   // flow control noise
            return c;
        }
        // Second loop: the byte after ZDLE.
        for (;;) {
            c = get(dl);
            if (c < 0)
                return c;
            // After ZDLE and a CAN, up to three more CANs are read, and four CANs after the ZDLE
            // give kGotCan. For ZDLE CAN CAN X, n ends at 2 and X goes through the switch below as
            // if it followed ZDLE.
            if (c == CAN) {
                // ZDLE and four more CAN: the peer's cancel sequence
                int n = 1;
                while (n < 4) {
                    c = get(dl);
                    if (c < 0)
                        return c;
                    if (c != CAN)
                        break;
                    ++n;
                }
                if (n == 4)
                    return kGotCan;
                if (c == CAN)
                    continue;
            }
            switch (c) {
            // End markers come back tagged with GOTOR, without their CRC, which the caller reads
            // next.
            case ZCRCE: case ZCRCG: case ZCRCQ: case ZCRCW:
                return GOTOR | c;
            // ZRUB0 and ZRUB1 decode to 0x7F and 0xFF.
            case ZRUB0:
                return 0x7F;
            case ZRUB1:
                return 0xFF;
            // A flow-control byte after ZDLE is skipped, and the escape stays open for the next
            // byte.
            case 0x11: case 0x13: case 0x91: case 0x93:
                continue;
            default:
                // Any other escaped byte must have bit 6 set and bit 5 clear, as appendEscaped
                // produces from a control byte, and XOR 0x40 restores it: ZDLE 0x4D gives 0x0D.
                // Anything else is kBad.
                if ((c & 0x60) == 0x40)
                    return c ^ 0x40;
                return kBad;
            }
        }
    }

    // Hunts for the next header. Returns its type (>= 0) or a negative code;
    // *crc32 tells whether the frame uses CRC-32 (for its subpackets).
    int readHeader(sHeader *h, const sDeadline &dl, bool *crc32)
    {
        // Hunts byte by byte, ignoring everything up to a ZPAD (high bit ignored); then more
        // ZPADs, ZDLE and a frame-kind byte must follow. Five CANs in a row give kGotCan even
        // between frames.
        int cans = 0;
        for (;;) {
            int c = get(dl);
            if (c < 0)
                return c;
            if (c == CAN) {
                if (++cans >= 5)
                    return kGotCan;
                continue;
            }
            cans = 0;
            // Before a ZPAD, bytes are skipped silently: shell text, echoes or leftovers of a
            // broken frame.
            if ((c & 0x7F) != ZPAD)
                continue;
            do {
                c = get(dl);
                if (c < 0)
                    return c;
            } while ((c & 0x7F) == ZPAD);
            // A CAN here counts as the first of a possible cancel sequence rather than being lost
            // in the hunt.
            if (c != ZDLE) {
                if (c == CAN)
                    cans = 1;
                continue;
            }
            c = get(dl);
            if (c < 0)
                return c;
            // The frame kind also fixes the CRC width used for this frame's data subpackets.
            switch (c) {
            case ZBIN:
                *crc32 = false;
                return readBinHeader(h, dl, false);
            case ZBIN32:
                *crc32 = true;
                return readBinHeader(h, dl, true);
            case ZHEX:
                *crc32 = false;
                return readHexHeader(h, dl);
            case CAN:
                cans = 2;   // ZDLE was a CAN too
                continue;
            // An unknown frame kind restarts the hunt.
            default:
                continue;
            }
        }
    }

    // One data subpacket into buf. Returns the end marker or a negative code.
    int readSubpacket(std::vector<uint8_t> &buf, bool use32, const sDeadline &dl)
    {
        // buf gets m_sub even on an error, so it then holds whatever was decoded before the
        // failure.
        size_t n = 0;
        const int e = readSubpacketRaw(&n, use32, dl);
        buf.assign(m_sub, m_sub + n);
        return e;
    }
    // The same into m_sub (n bytes), without a copy.
    int readSubpacketRaw(size_t *count, bool use32, const sDeadline &dl)
    {
        // Alternates a fast copy of plain bytes from m_buf with zdlread for escapes, flow-control
        // bytes and refills, accepting at most kMaxSubpacket data bytes.
        size_t n = 0;
        *count = 0;
        for (;;) {
            // Plain bytes straight from the read buffer: everything but ZDLE
            // and the flow-control characters, which take zdlread's path.
            const bool *plain = tables().plain;
            const size_t room = kMaxSubpacket - n;
            // A run is bounded both by the buffered bytes and by the room left in m_sub.
            const size_t avail = std::min(m_len - m_pos, room);
            size_t k = 0;
            while (k < avail && plain[m_buf[m_pos + k]])
                ++k;
            std::memcpy(m_sub + n, m_buf + m_pos, k);
            n += k;
            m_pos += k;
            // A full m_sub followed by another plain byte cannot end correctly, so the call fails
            // at once instead of reading on.
            if (n >= kMaxSubpacket && m_pos < m_len && plain[m_buf[m_pos]])
                return kBad;
            // zdlread refills m_buf when the scan used it up, and may block until dl.
            const int c = zdlread(dl);
            if (c < 0)
                return c;
            if (c & GOTOR) {
                *count = n;
                return checkSubpacket(n, uint8_t(c), use32, dl);
            }
            if (n >= kMaxSubpacket)
                return kBad;
            m_sub[n++] = uint8_t(c);
        }
    }
    const uint8_t *subpacket() const { return m_sub; }

    // Runs the CRC over the n decoded bytes and the end marker, then compares it with the CRC that
    // follows: CRC-32 low byte first, CRC-16 high byte first. A match returns end, so callers get
    // the marker as a non-negative result.
    int checkSubpacket(size_t n, uint8_t end, bool use32, const sDeadline &dl)
    {
        if (use32) {
            const uint32_t *t32 = tables().t32;
            uint32_t crc = 0xFFFFFFFFu;
            for (size_t i = 0; i < n; ++i)
                crc = t32[(crc ^ m_sub[i]) & 0xFF] ^ (crc >> 8);
            // Equals crc32() over the data followed by the marker byte.
            crc = ~crc32Update(crc, end);
            uint32_t got = 0;
            for (int i = 0; i < 4; ++i) {
                const int d = zdlread(dl);
                if (d < 0)
                    return d;
                // An end marker where a CRC byte belongs means the stream is out of step.
                if (d & GOTOR)
                    return kBad;
                got |= uint32_t(d) << (8 * i);
            }
            return got == crc ? end : kBad;
        }
        uint16_t crc = crc16(m_sub, n);
        crc = crc16Update(crc, end);
        uint16_t got = 0;
        for (int i = 0; i < 2; ++i) {
            const int d = zdlread(dl);
            if (d < 0)
                return d;
            if (d & GOTOR)
                return kBad;
            got = uint16_t((got << 8) | d);
        }
        return got == crc ? end : kBad;
    }

    // Reads up to 2 bytes of "OO" after the final ZFIN; leftovers are harmless.
    // Only a short wait: lrzsz's sz flushes its tty on exit, which on a pty
    // often discards the "OO" before we could read it.
    void eatOverAndOut()
    {
        // 20 protocol ms at most, scaled like every other wait.
        const sDeadline dl = sDeadline::in(20);
        for (int i = 0; i < 2; ++i) {
            // A buffered byte other than 'O' stays unread; a byte fetched through get is consumed
            // whatever it is.
            if (peek() >= 0 && peek() != 'O')
                return;
            const int c = get(dl);
            if (c != 'O')
                return;
        }
    }

    const sOptions &opt() const { return m_opt; }

private:
    // Polls in reads of at most readTimeoutMs, so cancel, peer give-up and the deadline are
    // checked between reads. The first byte is returned, and the rest stays buffered from m_pos 1.
    int fill(const sDeadline &dl)
    {
        // Whatever is still queued must reach the peer before we wait for it.
        if (!flushOut())
            return kPortError;
        // At least 1 ms per read, also when the option is 0.
        const long long readMs = std::max<long long>(1, vk::scaledMs(m_opt.readTimeoutMs));
        for (;;) {
            // Cancel is checked before the deadline, so a user cancel wins over a time-out that
            // falls due at the same time.
            if (m_t.cancelled())
                return kCancel;
            if (m_t.peerGaveUp())
                return kPeerText;
            if (dl.expired())
                return kTimeout;
            const long long left = std::max<long long>(1, dl.remainingMs());
            size_t got = 0;
            if (!m_t.read(m_buf, kReadSize, &got, unsigned(std::min(left, readMs))))
                return kPortError;
            if (got > 0) {
                m_pos = 1;
                m_len = got;
                return m_buf[0];
            }
        }
    }

    // Accepts either case and ignores bit 7; returns -1 for any non-hex byte.
    static int hexValue(int c)
    {
        c &= 0x7F;
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // Reads 14 hex digits in pairs as seven bytes: type, four data bytes and the CRC-16, high byte
    // first. Flow-control bytes between digits are skipped with or without the high bit.
    int readHexHeader(sHeader *h, const sDeadline &dl)
    {
        uint8_t raw[7];
        for (int i = 0; i < 7; ++i) {
            int v[2];
            for (int k = 0; k < 2; ++k) {
                int c;
                do {
                    c = get(dl);
                    if (c < 0)
                        return c;
                } while ((c & 0x7F) == 0x11 || (c & 0x7F) == 0x13);
                v[k] = hexValue(c);
                if (v[k] < 0)
                    return kBad;
            }
            raw[i] = uint8_t(v[0] << 4 | v[1]);
        }
        // The hex CRC covers the same five bytes as the binary CRC-16 header.
        if (crc16(raw, 5) != uint16_t(raw[5] << 8 | raw[6]))
            return kBad;
        // Swallow the CR LF that end a hex header so they never read as data.
        const sDeadline tail = sDeadline::in(100).earliest(dl);
        int c = get(tail);
        if (c >= 0) {
            // --m_pos puts back a byte that does not belong to the line end. This is valid because
            // get has just returned that byte from m_buf, and fill leaves m_pos at 1 after a
            // refill. After CR then ZPAD, the ZPAD stays for the next readHeader.
            if ((c & 0x7F) == '\r') {
                c = get(tail);
                if (c >= 0 && (c & 0x7F) != '\n')
                    --m_pos;
            } else {
                --m_pos;
            }
        }
        h->type = raw[0];
        std::memcpy(h->b, raw + 1, 4);
        return h->type;
    }

    // Reads seven decoded bytes for ZBIN or nine for ZBIN32; the CRC-32 comes low byte first, as
    // in checkSubpacket.
    int readBinHeader(sHeader *h, const sDeadline &dl, bool use32)
    {
        // raw has room for the longer CRC-32 form.
        const int n = use32 ? 9 : 7;
        uint8_t raw[9];
        for (int i = 0; i < n; ++i) {
            const int c = zdlread(dl);
            if (c < 0)
                return c;
            if (c & GOTOR)
                return kBad;
            raw[i] = uint8_t(c);
        }
        if (use32) {
            const uint32_t got = uint32_t(raw[5]) | uint32_t(raw[6]) << 8 | uint32_t(raw[7]) << 16 | uint32_t(raw[8]) << 24;
            if (crc32(raw, 5) != got)
                return kBad;
        } else if (crc16(raw, 5) != uint16_t(raw[5] << 8 | raw[6])) {
            return kBad;
        }
        h->type = raw[0];
        std::memcpy(h->b, raw + 1, 4);
        return h->type;
    }

    iTransport &m_t;
    const sOptions &m_opt;
    // Buffers on the heap: transfers may run on threads with small stacks.
    static constexpr size_t kReadSize = 16384;
    // One allocation split into four consecutive regions: read buffer, output queue, encode
    // scratch for a worst-case block subpacket, and decoded subpacket.
    std::unique_ptr<uint8_t[]> m_mem{new uint8_t[kReadSize + kBlockSize + 2 * kBlockSize + 16 + kMaxSubpacket]};
    uint8_t *const m_buf = m_mem.get();
    uint8_t *const m_out = m_buf + kReadSize;
    uint8_t *const m_enc = m_out + kBlockSize;
    uint8_t *const m_sub = m_enc + 2 * kBlockSize + 16;
    // m_pos..m_len is the unread part of m_buf; both are reset by each refill.
    size_t m_pos = 0, m_len = 0;
    size_t m_outLen = 0;
    // setEscapeAll switches this to escAll. It applies to binary headers and subpackets, never to
    // hex headers.
    const bool *m_esc = tables().esc;
};

// Maps the link's negative codes to results.
eResult failure(cLink &link, iTransport &t, int code)
{
    // Only kCancel sends the cancel sequence here. kBad and any unlisted code become
    // ProtocolError.
    switch (code) {
    case kCancel:
        sendCancel(t);
        return eResult::Cancelled;
    case kPortError:
        return eResult::PortError;
    case kGotCan:
        link.log("peer cancelled the transfer");
        return eResult::Aborted;
    case kTimeout:
        return eResult::Timeout;
    case kPeerText:
        return eResult::PeerText;
    default:
        return eResult::ProtocolError;
    }
}

// Results after which the peer may still be waiting in its half of the
// session: it must hear that we gave up.
bool abandoned(eResult r)
{
    // Cancelled is left out because every path that returns it has already sent the cancel
    // sequence, and Aborted because the peer ended the session itself.
    return r == eResult::Timeout || r == eResult::ProtocolError || r == eResult::PortError;
}

bool isAbort(int type)
{
    return type == ZABORT || type == ZFERR || type == ZCAN;
}

// Sender side: ZRQINIT until the receiver's ZRINIT arrives.
eResult waitReceiverInit(cLink &link, iTransport &t, uint32_t *rxBufLen)
{
    // ZRQINIT is sent again every retryMs without an answer, until idleMs from the start has
    // passed. A garbled header counts toward maxErrors but does not trigger a resend.
    const sOptions &o = link.opt();
    const sDeadline idle = sDeadline::in(o.idleMs);
    int errors = 0;
    link.sendHex(ZRQINIT);
    for (;;) {
        sHeader h;
        bool c32 = false;
        // Each try ends after retryMs or at the idle deadline, whichever comes first.
        const int r = link.readHeader(&h, sDeadline::in(o.retryMs).earliest(idle), &c32);
        if (r == kTimeout) {
            if (idle.expired())
                return eResult::Timeout;
            if (!link.sendHex(ZRQINIT))
                return eResult::PortError;
            continue;
        }
        if (r == kBad) {
            if (++errors > o.maxErrors)
                return eResult::ProtocolError;
            continue;
        }
        if (r < 0)
            return failure(link, t, r);
        switch (r) {
        case ZRINIT:
            *rxBufLen = uint32_t(h.b[0]) | uint32_t(h.b[1]) << 8;
            // From here on, this link's binary headers and subpackets escape every control byte.
            if (h.zf0() & ESCCTL) {
                link.log("receiver asks for every control character escaped");
                link.setEscapeAll(true);
            }
            return eResult::Ok;
        case ZCHALLENGE:
            // A ZCHALLENGE is answered by returning its value in a ZACK.
            link.sendHex(ZACK, h.pos());
            break;
        default:
            if (isAbort(r))
                return eResult::Aborted;
            break;   // our own ZRQINIT echoed, stray frames
        }
    }
}

// Sender side: ZFIN, the receiver's ZFIN, then "OO". The file is already
// delivered at this point, so a silent peer is not an error.
void finishSession(cLink &link)
{
    // Sends up to three ZFINs, each waiting at most min(retryMs, 2 s) for the receiver's ZFIN,
    // which is answered with "OO". Port errors, other failures and aborts end it quietly.
    const sOptions &o = link.opt();
    for (int tries = 0; tries < 3; ++tries) {
        if (!link.sendHex(ZFIN))
            return;
        // Capped at 2 s per try so a silent peer costs at most about 6 s here.
        const sDeadline dl = sDeadline::in(std::min<long long>(o.retryMs, 2000));
        for (;;) {
            sHeader h;
            bool c32 = false;
            const int r = link.readHeader(&h, dl, &c32);
            if (r == ZFIN) {
                static const uint8_t oo[2] = {'O', 'O'};
                link.send(oo, 2);
                return;
            }
            // A time-out or garbled header moves to the next ZFIN. Other headers are ignored
            // within the same wait.
            if (r == kTimeout || r == kBad)
                break;
            if (r < 0 || isAbort(r))
                return;
        }
    }
}

} // namespace

// ---- sender ---------------------------------------------------------------

namespace {
// Bytes from memory, for decodeHeader.
class cMemory : public iTransport
{
public:
    // Serves a fixed byte range so that cLink can parse a header held in memory; writes are
    // accepted and discarded.
    cMemory(const uint8_t *d, size_t n) : m_d(d), m_n(n) {}
    bool read(uint8_t *buffer, size_t capacity, size_t *got, unsigned) override
    {
        *got = std::min(capacity, m_n - m_off);
        std::memcpy(buffer, m_d + m_off, *got);
        m_off += *got;
        return true;
    }
    bool write(const uint8_t *, size_t) override { return true; }
    // Reports a cancel once every byte has been read, so fill returns kCancel instead of waiting
    // for more.
    bool cancelled() override { return m_off >= m_n; }
private:
    const uint8_t *m_d;
    size_t m_n, m_off = 0;
};
} // namespace

// True when a header with a valid CRC appears anywhere in data, with leading bytes skipped as on
// the wire. Running out of data gives kCancel, so the result is false.
bool decodeHeader(const uint8_t *data, size_t size, sHeader *out, bool *crc32)
{
    cMemory mem(data, size);
    const sOptions o;
    cLink link(mem, o);
    bool c32 = false;
    // Default options: no log callback.
    const int r = link.readHeader(out, sDeadline::in(1000), &c32);
    if (crc32)
        *crc32 = c32;
    return r >= 0;
}

namespace {

// Three phases: ZRINIT, then ZFILE until a ZRPOS names the start, then ZDATA frames followed by
// ZEOF until the receiver's ZRINIT.
eResult sendFileImpl(iTransport &t, const std::string &name, const DataSource &source, uint64_t size64,
                     const sOptions &o, sSendInfo *sendInfo)
{
    sSendInfo dummy;
    // info always points somewhere, so results can be written without a null check.
    sSendInfo *const info = sendInfo ? sendInfo : &dummy;
    cLink link(t, o);
    // Checked before any byte goes out, so a refused file leaves the line untouched. Header
    // positions carry only 32 bits.
    if (size64 > kMaxFileSize) {
        link.log("a file of %llu bytes does not fit a ZMODEM session", static_cast<unsigned long long>(size64));
        return eResult::Refused;
    }
    const size_t size = size_t(size64);
    // One block of the file, read when it is sent (again after a ZRPOS).
    std::unique_ptr<uint8_t[]> block(new uint8_t[kBlockSize]);
    uint32_t rxBufLen = 0;
    eResult res = waitReceiverInit(link, t, &rxBufLen);
    if (res != eResult::Ok)
        return res;

    // File header until the receiver names a start position.
    const std::vector<uint8_t> header = fileInfo(name, size);
    std::vector<uint8_t> frame;
    // idle runs from the start of this phase and is not extended by ZCRC or other answers.
    sDeadline idle = sDeadline::in(o.idleMs);
    int errors = 0;
    uint32_t startPos = 0;
    bool resend = true;
    for (bool haveStart = false; !haveStart;) {
        if (resend) {
            frame = link.frame(sHeader::flags(ZFILE, 0), header.data(), header.size(), ZCRCW);
            if (!link.send(frame))
                return eResult::PortError;
            resend = false;
        }
        sHeader h;
        bool c32 = false;
        const int r = link.readHeader(&h, sDeadline::in(o.retryMs).earliest(idle), &c32);
        if (r == kTimeout) {
            if (idle.expired())
                return eResult::Timeout;
            resend = true;
            continue;
        }
        if (r == kBad) {
            if (++errors > o.maxErrors)
                return eResult::ProtocolError;
            resend = true;
            continue;
        }
        if (r < 0)
            return failure(link, t, r);
        switch (r) {
        case ZRPOS:
            startPos = h.pos();
            haveStart = true;
            break;
        case ZSKIP:
            finishSession(link);   // no other file to offer
            return eResult::Skipped;
        // ZCRC with pos 0 asks for the whole file, otherwise for the first min(pos, size) bytes:
        // pos 5000 on a 3000-byte file gives the CRC of 3000 bytes.
        case ZCRC: {
            // The receiver asks for the CRC of what it already holds.
            const size_t n = h.pos() ? std::min<size_t>(h.pos(), size) : size;
            uint32_t crc = 0xFFFFFFFFu;
            for (size_t off = 0; off < n;) {
                const size_t k = std::min(kBlockSize, n - off);
                if (!source(off, block.get(), k)) {
                    if (info)
                        info->readFailed = true;
                    return eResult::ProtocolError;
                }
                for (size_t i = 0; i < k; ++i)
                    crc = crc32Update(crc, block[i]);
                off += k;
            }
            // The final inverted CRC-32 goes back in the position field of a binary ZCRC header.
            link.sendBin(sHeader::make(ZCRC, ~crc));
            break;
        }
        case ZNAK:
            resend = true;
            break;
        case ZRINIT:
            break;   // a second ZRINIT answering our ZRQINIT
        default:
            if (isAbort(r))
                return eResult::Aborted;
            break;
        }
    }
    // A start past the end would make size - pos wrap in the data loop.
    if (startPos > size) {
        link.log("receiver asked for offset %u beyond the file", startPos);
        return eResult::ProtocolError;
    }
    if (info)
        info->accepted = true;

    // Data: stream subpackets, listen for ZRPOS between them.
    size_t pos = startPos;
    // best is the furthest offset ever sent. idle restarts only when best grows, so ZRPOS loops
    // that resend old data still time out after idleMs.
    size_t best = pos;
    // lastRpos and sameRpos count one ZRPOS offset repeated back to back.
    uint32_t lastRpos = 0xFFFFFFFFu;
    int sameRpos = 0;
    idle = sDeadline::in(o.idleMs);

    // Handles a header from the receiver while data flows; returns false to stop with *res.
    auto onHeader = [&](int r, const sHeader &h, bool *restart) -> bool {
        *restart = false;
        // A ZRPOS moves pos and asks for a new ZDATA frame. ZSKIP and aborts stop with res set.
        // ZACK and unknown types are ignored.
        switch (r) {
        case ZRPOS: {
            const uint32_t p = h.pos();
            if (p > size) {
                res = eResult::ProtocolError;
                return false;
            }
            // With maxErrors 3, the first ZRPOS for an offset sets 0 and each repeat adds 1, so
            // the fifth identical ZRPOS in a row reaches 4 and ends the transfer.
            sameRpos = (p == lastRpos) ? sameRpos + 1 : 0;
            lastRpos = p;
            if (sameRpos > o.maxErrors) {
                link.log("receiver keeps asking for offset %u", p);
                res = eResult::ProtocolError;
                return false;
            }
            link.log("receiver asked to resend from offset %u", p);
            pos = p;
            *restart = true;
            return true;
        }
        case ZSKIP:
            res = eResult::Skipped;
            return false;
        case ZACK:
            return true;
        default:
            if (isAbort(r)) {
                res = eResult::Aborted;
                return false;
            }
            return true;
        }
    };

    // Each pass sends one ZDATA frame from pos; restart begins a new pass at the updated pos.
    for (;;) {
        // One frame: ZDATA header, then subpackets until the end or a ZRPOS.
        if (!link.sendBin(sHeader::make(ZDATA, uint32_t(pos))))
            return eResult::PortError;
        // Where the frame began: measured against rxBufLen, and the resend point after a lost
        // ZACK.
        size_t frameStart = pos;
        bool restart = false;
        bool ended = false;
        while (!restart && !ended) {
            if (link.cancelled()) {
                link.discardOut();
                sendCancel(t);
                return eResult::Cancelled;
            }
            // n is 0 when pos == size, as for an empty file or a ZRPOS to the end, which sends an
            // empty ZCRCE subpacket.
            const size_t n = std::min(kBlockSize, size - pos);
            const bool last = pos + n == size;
            uint8_t end = last ? ZCRCE : ZCRCG;
            // Once a frame's bytes reach the receiver's buffer length, the subpacket ends with
            // ZCRCW. With rxBufLen 4096 and 1024-byte blocks, the fourth block of each frame waits
            // for a ZACK.
            const bool bufferFull = rxBufLen != 0 && pos + n - frameStart >= rxBufLen;
            if (bufferFull && !last)
                end = ZCRCW;
            // The source is not called for an empty subpacket.
            if (n && !source(pos, block.get(), n)) {
                link.log("cannot read the file at offset %llu", static_cast<unsigned long long>(pos));
                if (info)
                    info->readFailed = true;
                link.discardOut();
                return eResult::ProtocolError;
            }
            if (!link.queueSubpacket(block.get(), n, end))
                return eResult::PortError;
            pos += n;
            if (pos > best) {
                best = pos;
                idle = sDeadline::in(o.idleMs);
            }
            if (o.progress)
                o.progress(pos, size);
            // ZCRCE ends the frame, and the ZEOF exchange follows.
            if (end == ZCRCE) {
                ended = true;
                break;
            }
            if (end == ZCRCW) {
                // The receiver's buffer is full: wait for its ZACK.
                for (;;) {
                    sHeader h;
                    bool c32 = false;
                    const int r = link.readHeader(&h, sDeadline::in(o.retryMs).earliest(idle), &c32);
                    // A time-out or garbled header while waiting for the ZACK resends the whole
                    // frame, unless the idle deadline has passed.
                    if (r == kTimeout || r == kBad) {
                        if (idle.expired())
                            return eResult::Timeout;
                        restart = true;   // resend from where it stands
                        pos = frameStart;
                        break;
                    }
                    if (r < 0)
                        return failure(link, t, r);
                    if (r == ZACK) {
                        restart = true;   // next frame from pos
                        break;
                    }
                    if (!onHeader(r, h, &restart))
                        return res;
                    if (restart)
                        break;
                }
                break;
            }
            // Anything from the receiver while streaming?
            while (link.pending()) {
                // pending polls with time-out 0, and only ZPAD (with or without the high bit) or
                // CAN starts a header parse. Other bytes are dropped one at a time.
                const int c = link.peek();
                if (c != ZPAD && c != CAN && c != (ZPAD | 0x80)) {
                    link.drop();   // XON and other noise
                    continue;
                }
                sHeader h;
                bool c32 = false;
                // Once a header has started to arrive, the rest is awaited for up to retryMs.
                const int r = link.readHeader(&h, sDeadline::in(o.retryMs), &c32);
                // A partial or garbled header is abandoned and streaming goes on.
                if (r == kTimeout || r == kBad)
                    break;
                if (r < 0)
                    return failure(link, t, r);
                if (!onHeader(r, h, &restart))
                    return res;
                if (restart)
                    break;
            }
        }
        if (restart)
            continue;

        // All data out: ZEOF until the receiver says it has it all.
        bool again = false;
        // ZEOF is sent again after each time-out, ZACKs are skipped, and a ZRPOS sets again, so
        // the outer loop starts a new frame at the requested pos.
        while (!again) {
            if (!link.sendBin(sHeader::make(ZEOF, uint32_t(size))))
                return eResult::PortError;
            for (;;) {
                sHeader h;
                bool c32 = false;
                const int r = link.readHeader(&h, sDeadline::in(o.retryMs).earliest(idle), &c32);
                if (r == kTimeout || r == kBad) {
                    if (idle.expired())
                        return eResult::Timeout;
                    break;   // resend ZEOF
                }
                if (r < 0)
                    return failure(link, t, r);
                // ZRINIT after ZEOF means the receiver holds the whole file.
                if (r == ZRINIT) {
                    finishSession(link);
                    return eResult::Ok;
                }
                if (r == ZACK)
                    continue;
                bool rs = false;
                if (!onHeader(r, h, &rs))
                    return res;
                if (rs) {
                    again = true;
                    break;
                }
            }
        }
    }
}

} // namespace

// A time-out, protocol error or port error sends the cancel sequence so the receiver does not stay
// in its session.
eResult sendFile(iTransport &t, const std::string &name, const DataSource &source, uint64_t size,
                 const sOptions &o, sSendInfo *info)
{
    const eResult r = sendFileImpl(t, name, source, size, o, info);
    if (abandoned(r))
        sendCancel(t);
    return r;
}

// Reads copy straight from data; sendFileImpl asks only for ranges within size.
eResult sendFile(iTransport &t, const std::string &name, const uint8_t *data, size_t size, const sOptions &o,
                 sSendInfo *info)
{
    const DataSource mem = [data](uint64_t off, uint8_t *buf, size_t n) {
        std::memcpy(buf, data + off, n);
        return true;
    };
    return sendFile(t, name, mem, size, o, info);
}

// Sends the NUL-terminated command in a ZCOMMAND frame and waits for ZCOMPL, whose position field
// holds the status. One idle deadline covers the whole wait.
static eResult sendCommandImpl(iTransport &t, const std::string &command, int32_t *status, const sOptions &o)
{
    cLink link(t, o);
    uint32_t rxBufLen = 0;
    eResult res = waitReceiverInit(link, t, &rxBufLen);
    if (res != eResult::Ok)
        return res;
    std::vector<uint8_t> text(command.begin(), command.end());
    text.push_back(0);
    const sDeadline idle = sDeadline::in(o.idleMs);
    int errors = 0;
    bool resend = true;
    for (;;) {
        if (resend) {
            const std::vector<uint8_t> frame = link.frame(sHeader::flags(ZCOMMAND, 0), text.data(), text.size(), ZCRCW);
            if (!link.send(frame))
                return eResult::PortError;
            resend = false;
        }
        sHeader h;
        bool c32 = false;
        // A command may take long: only a garbled frame makes us send it again.
        const int r = link.readHeader(&h, idle, &c32);
        // A garbled header counts toward maxErrors without a resend; only ZNAK sends the command
        // again.
        if (r == kBad) {
            if (++errors > o.maxErrors)
                return eResult::ProtocolError;
            continue;
        }
        if (r < 0)
            return failure(link, t, r);
        switch (r) {
        case ZCOMPL:
            // The 32 position bits are read as a signed status.
            if (status)
                *status = int32_t(h.pos());
            finishSession(link);
            return eResult::Ok;
        case ZNAK:
            resend = true;
            break;
        // ZSKIP or ZFIN in answer to a command counts as a refusal.
        default:
            if (isAbort(r) || r == ZSKIP || r == ZFIN)
                return eResult::Aborted;
            break;   // ZRINIT, ZACK: keep listening
        }
    }
}

eResult sendCommand(iTransport &t, const std::string &command, int32_t *status, const sOptions &o)
{
    const eResult r = sendCommandImpl(t, command, status, o);
    if (abandoned(r))
        sendCancel(t);
    return r;
}

// ---- receiver -------------------------------------------------------------

static eResult receiveImpl(iTransport &t, sReceived *out, const sReceiveOptions &o, bool *started);

// started tells whether the peer ever spoke ZMODEM, which decides whether a cancel may be sent.
eResult receive(iTransport &t, sReceived *out, const sReceiveOptions &o)
{
    bool started = false;
    const eResult r = receiveImpl(t, out, o, &started);
    // A receiver that never heard ZMODEM keeps quiet: the line may be a CLI.
    if (started && abandoned(r))
        sendCancel(t);
    return r;
}

// States: WaitFile until a ZFILE is accepted, Data while it arrives, Done after its ZEOF, and
// Refused after a too-large announcement. One file is accepted per session, alongside any number
// of ZCOMMANDs.
static eResult receiveImpl(iTransport &t, sReceived *out, const sReceiveOptions &o, bool *startedOut)
{
    cLink link(t, o);
    enum { WaitFile, Data, Done, Refused } state = WaitFile;
    sDeadline idle = sDeadline::in(o.idleMs);
    // Written through the caller's flag so that receive knows it even after an early return.
    bool &started = *startedOut;   // the peer has spoken ZMODEM: from now on we may nudge it
    int errors = 0;
    int wrongOffsets = 0;
    uint64_t rxpos = 0;
    std::vector<uint8_t> buf;
    buf.reserve(kMaxSubpacket);
    // Full duplex and overlapped I/O are always offered; CRC-32 and ESCCTL only when the options
    // ask.
    const uint8_t initFlags = uint8_t(CANFDX | CANOVIO | (o.offerCrc32 ? CANFC32 : 0) | (o.escapeAll ? ESCCTL : 0));
    auto sendInit = [&] { return link.sendHex(sHeader::flags(ZRINIT, initFlags)); };
    // Sent after silence or a garbled header: ZRPOS with the current offset while in Data, ZRINIT
    // otherwise.
    auto nudge = [&] {
        if (state == Data)
            return link.sendHex(ZRPOS, uint32_t(rxpos));
        return sendInit();
    };
    // Answers ZFIN with ZFIN and briefly reads "OO". Without a finished file, the result is Ok if
    // any command arrived and NoFile otherwise, even if data had started.
    auto endOfSession = [&]() -> eResult {
        link.sendHex(ZFIN);
        link.eatOverAndOut();
        if (state == Done)
            return eResult::Ok;
        if (state == Refused)
            return eResult::Refused;
        return out->commands.empty() ? eResult::NoFile : eResult::Ok;
    };

    // With initiate, ZRINIT goes out first; otherwise the receiver waits silently for a header.
    if (o.initiate) {
        started = true;
        if (!sendInit())
            return eResult::PortError;
    }
    for (;;) {
        sHeader h;
        bool c32 = false;
        const int r = link.readHeader(&h, sDeadline::in(o.retryMs).earliest(idle), &c32);
        if (r == kTimeout || r == kBad) {
            if (idle.expired())
                return eResult::Timeout;
            if (r == kBad && ++errors > o.maxErrors)
                return eResult::ProtocolError;
            // Before started, silence and garbled input draw no answer.
            if (started && !nudge())
                return eResult::PortError;
            continue;
        }
        if (r < 0)
            return failure(link, t, r);
        // Any valid header counts as the peer speaking ZMODEM.
        started = true;
        switch (r) {
        case ZRQINIT:
            if (!sendInit())
                return eResult::PortError;
            break;
        case ZSINIT: {
            // ZSINIT contents are not used; a good CRC gets ZACK 1, anything else ZNAK.
            const int e = link.readSubpacket(buf, c32, sDeadline::in(o.retryMs));
            // Only fatal codes end the session here; a time-out or bad CRC becomes a ZNAK.
            if (e == kCancel || e == kPortError || e == kGotCan)
                return failure(link, t, e);
            link.sendHex(e >= 0 ? ZACK : ZNAK, e >= 0 ? 1 : 0);
            break;
        }
        case ZFILE: {
            const int e = link.readSubpacket(buf, c32, sDeadline::in(o.retryMs));
            if (e == kCancel || e == kPortError || e == kGotCan)
                return failure(link, t, e);
            if (e < 0) {
                if (++errors > o.maxErrors)
                    return eResult::ProtocolError;
                link.sendHex(ZNAK);
                break;
            }
            if (state == Done || state == Refused) {
                link.sendHex(ZSKIP);   // one file per session
                break;
            }
            if (state == Data) {
                link.sendHex(ZRPOS, uint32_t(rxpos));   // our ZRPOS got lost
                break;
            }
            // The appended NUL makes sure the name is terminated, and the name ends at its first
            // NUL.
            buf.push_back(0);
            out->name.assign(reinterpret_cast<const char *>(buf.data()));
            const size_t nameLen = out->name.size();
            out->announced = 0;
            // A size is read only when bytes follow the name's NUL. A missing or non-numeric field
            // leaves 0: "fw.bin", NUL, "1234 0 0 0 1 1234" gives 1234.
            if (nameLen + 1 < buf.size()) {
                unsigned long long n = 0;
                if (std::sscanf(reinterpret_cast<const char *>(buf.data()) + nameLen + 1, "%llu", &n) == 1)
                    out->announced = n;
            }
            // A refused file gets ZSKIP, and so does every later ZFILE because the state stays
            // Refused.
            if (out->announced > o.maxSize) {
                link.log("file '%s' announces %llu bytes, more than the %llu bytes accepted: refused",
                         out->name.c_str(), static_cast<unsigned long long>(out->announced),
                         static_cast<unsigned long long>(o.maxSize));
                state = Refused;
                link.sendHex(ZSKIP);
                break;
            }
            out->data.clear();
            // The reservation uses the announced size, already capped by maxSize above.
            out->data.reserve(size_t(out->announced));
            rxpos = 0;
            state = Data;
            errors = 0;
            idle = sDeadline::in(o.idleMs);
            if (!link.sendHex(ZRPOS, 0))
                return eResult::PortError;
            break;
        }
        case ZDATA: {
            if (state != Data)
                break;
            // Data from elsewhere in the file (a frame lost, or one from before
            // our last ZRPOS): say at once where we stand instead of waiting.
            if (h.pos() != rxpos) {
                // Counts consecutive ZDATA headers at the wrong offset; a matching one resets it.
                if (++wrongOffsets > o.maxErrors) {
                    link.log("sender keeps sending data for the wrong offset");
                    return eResult::ProtocolError;
                }
                link.log("data for offset %u while at %llu, asking again", h.pos(),
                         static_cast<unsigned long long>(rxpos));
                if (!link.sendHex(ZRPOS, uint32_t(rxpos)))
                    return eResult::PortError;
                break;
            }
            wrongOffsets = 0;
            // Reads the frame's subpackets until ZCRCW or ZCRCE; ZCRCG and ZCRCQ continue. After a
            // bad subpacket a ZRPOS is sent, and readHeader's hunt skips the rest of the frame.
            for (;;) {
                size_t n = 0;
                const int e = link.readSubpacketRaw(&n, c32, sDeadline::in(o.retryMs).earliest(idle));
                if (e == kCancel || e == kPortError || e == kGotCan)
                    return failure(link, t, e);
                if (e < 0) {
                    if (idle.expired())
                        return eResult::Timeout;
                    if (++errors > o.maxErrors)
                        return eResult::ProtocolError;
                    link.log("bad data at offset %llu, asking again", static_cast<unsigned long long>(rxpos));
                    if (!link.sendHex(ZRPOS, uint32_t(rxpos)))
                        return eResult::PortError;
                    break;
                }
                // The limit is checked against the bytes actually received as well as against the
                // announcement.
                if (rxpos + n > o.maxSize) {
                    link.log("file '%s' grows beyond %llu bytes: refused", out->name.c_str(),
                             static_cast<unsigned long long>(o.maxSize));
                    sendCancel(t);
                    return eResult::Refused;
                }
                out->data.insert(out->data.end(), link.subpacket(), link.subpacket() + n);
                rxpos += n;
                errors = 0;
                // Only subpackets with data extend idle.
                if (n)
                    idle = sDeadline::in(o.idleMs);
                if (o.progress)
                    o.progress(rxpos, out->announced);
                // ZCRCQ and ZCRCW ask for a ZACK carrying the offset reached.
                if (e == ZCRCW || e == ZCRCQ)
                    link.sendHex(ZACK, uint32_t(rxpos));
                if (e == ZCRCW || e == ZCRCE)
                    break;
            }
            break;
        }
        case ZEOF:
            // An early ZEOF may have crossed our ZRPOS: wait for the data.
            if (state != Data || h.pos() != rxpos)
                break;
            // The ZRINIT sent next answers the ZEOF, and the sender takes it as delivery.
            state = Done;
            if (!sendInit())
                return eResult::PortError;
            break;
        case ZFIN:
            return endOfSession();
        case ZCOMMAND: {
            const int e = link.readSubpacket(buf, c32, sDeadline::in(o.retryMs));
            if (e == kCancel || e == kPortError || e == kGotCan)
                return failure(link, t, e);
            if (e < 0) {
                link.sendHex(ZNAK);
                break;
            }
            // Terminated like the file name; the command is recorded even when no handler runs it.
            buf.push_back(0);
            const std::string cmd(reinterpret_cast<const char *>(buf.data()));
            out->commands.push_back(cmd);
            // Status 1 when no handler is set; the sender receives it in ZCOMPL.
            int32_t st = 1;
            if (o.onCommand)
                st = o.onCommand(cmd);
            else
                link.log("remote command '%s' refused", cmd.c_str());
            idle = sDeadline::in(o.idleMs);
            link.sendHex(ZCOMPL, uint32_t(st));
            break;
        }
        case ZFREECNT:
            // Reports maxSize as the free space, capped to 32 bits.
            link.sendHex(ZACK, uint32_t(std::min<uint64_t>(o.maxSize, 0xFFFFFFFFu)));
            break;
        case ZNAK:
            nudge();
            break;
        default:
            if (isAbort(r)) {
                link.log("sender aborted the transfer");
                // A ZABORT alone is answered with ZFIN before giving up.
                if (r == ZABORT)
                    link.sendHex(ZFIN);
                return eResult::Aborted;
            }
            break;
        }
    }
}

} // namespace zmodem
