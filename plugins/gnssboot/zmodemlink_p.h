// The pieces of the ZMODEM engine that its framing, sending and receiving
// files share and that callers never see: the lookup tables, the buffered
// link over a transport, and the session steps both directions take.
#pragma once

#include "zmodem.h"

#include "vkbase/timescale.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

namespace zmodem {
namespace detail {

struct sCrcTables
{
    // t16[k][b]: the CRC-16 of byte b followed by k zero bytes (t16[0] is
    // the usual table); eight bytes a step take eight independent lookups.
    uint16_t t16[8][256];
    uint32_t t32[256];
    bool esc[256];
    bool escAll[256];   // every control character too, for a receiver that asks (ESCCTL)
    bool plain[256];    // received as they are: not ZDLE, XON or XOFF
    sCrcTables()
    {
        for (int i = 0; i < 256; ++i) {
            uint16_t c = uint16_t(i << 8);
            for (int k = 0; k < 8; ++k)
                c = (c & 0x8000) ? uint16_t((c << 1) ^ 0x1021) : uint16_t(c << 1);
            t16[0][i] = c;
            uint32_t d = uint32_t(i);
            for (int k = 0; k < 8; ++k)
                d = (d & 1) ? (d >> 1) ^ 0xEDB88320u : d >> 1;
            t32[i] = d;
            esc[i] = false;
        }
        for (int k = 1; k < 8; ++k)
            for (int i = 0; i < 256; ++i)
                t16[k][i] = uint16_t(((t16[k - 1][i] & 0xFF) << 8) ^ t16[0][t16[k - 1][i] >> 8]);
        for (uint8_t b : {13, 16, 17, 19, 24})
            esc[b] = esc[b | 0x80] = true;
        for (int i = 0; i < 256; ++i) {
            escAll[i] = esc[i] || (i & 0x60) == 0;
            plain[i] = i != ZDLE && i != 0x11 && i != 0x13;
        }
    }
};

inline const sCrcTables &tables()
{
    static const sCrcTables t;
    return t;
}

inline uint32_t crc32Update(uint32_t crc, uint8_t byte)
{
    return tables().t32[(crc ^ byte) & 0xFF] ^ (crc >> 8);
}

std::vector<uint8_t> encodeBinHeaderWith(const sHeader &h, const bool *esc);
// Encodes one subpacket into dst (room for 2 * size + 8 bytes); returns its length.
size_t encodeSubpacket(uint8_t *dst, const uint8_t *data, size_t size, uint8_t end,
                       const bool *esc = tables().esc);

using Clock = std::chrono::steady_clock;

// A point in time a protocol duration from now.
struct sDeadline
{
    Clock::time_point end;
    static sDeadline in(long long protocolMs)
    {
        return {Clock::now() + std::chrono::milliseconds(vk::scaledMs(protocolMs))};
    }
    bool expired() const { return Clock::now() >= end; }
    long long remainingMs() const
    {
        const auto d = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        return d < 0 ? 0 : d;
    }
    sDeadline earliest(const sDeadline &o) const { return end < o.end ? *this : o; }
};

enum : int {
    kTimeout = -1,
    kPortError = -2,
    kCancel = -3,
    kGotCan = -4,   // the peer sent a cancel sequence
    kBad = -5,      // bad CRC, bad escape, oversized subpacket
    kPeerText = -6, // the transport saw the peer give up in plain text
};
constexpr int GOTOR = 0x100;   // zdlread: a subpacket end marker
constexpr uint8_t CAN = 0x18;

class cLink
{
public:
    cLink(iTransport &t, const sOptions &o) : m_t(t), m_opt(o) {}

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
        if (m_pos < m_len)
            return m_buf[m_pos++];
        return fill(dl);
    }

    // A byte is already buffered or arrives without waiting.
    bool pending()
    {
        if (m_pos < m_len)
            return true;
        size_t got = 0;
        if (!m_t.read(m_buf, kReadSize, &got, 0))
            return false;
        m_pos = 0;
        m_len = got;
        return got > 0;
    }
    int peek() const { return m_pos < m_len ? m_buf[m_pos] : -1; }
    void drop() { if (m_pos < m_len) ++m_pos; }

    bool cancelled() { return m_t.cancelled(); }

    // Output goes out in full pieces of kBlockSize bytes; what is left is
    // written before any wait (see fill) or by send().
    bool queue(const uint8_t *data, size_t size)
    {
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
        const size_t n = m_outLen;
        m_outLen = 0;
        return m_t.write(m_out, n);
    }
    void discardOut() { m_outLen = 0; }
    bool send(const uint8_t *data, size_t size) { return queue(data, size) && flushOut(); }
    bool send(const std::vector<uint8_t> &v) { return send(v.data(), v.size()); }
    // One data subpacket, queued.
    bool queueSubpacket(const uint8_t *data, size_t size, uint8_t end)
    {
        return queue(m_enc, encodeSubpacket(m_enc, data, size, end, m_esc));
    }
    bool sendHex(uint8_t type, uint32_t pos = 0) { return send(encodeHexHeader(sHeader::make(type, pos))); }
    bool sendHex(const sHeader &h) { return send(encodeHexHeader(h)); }
    bool sendBin(const sHeader &h) { return send(encodeBinHeaderWith(h, m_esc)); }
    // A binary header and one subpacket, escaped as the receiver asked.
    std::vector<uint8_t> frame(const sHeader &h, const uint8_t *data, size_t size, uint8_t end) const
    {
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
        for (;;) {
            c = get(dl);
            if (c < 0)
                return c;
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
            case ZCRCE: case ZCRCG: case ZCRCQ: case ZCRCW:
                return GOTOR | c;
            case ZRUB0:
                return 0x7F;
            case ZRUB1:
                return 0xFF;
            case 0x11: case 0x13: case 0x91: case 0x93:
                continue;
            default:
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
            if ((c & 0x7F) != ZPAD)
                continue;
            do {
                c = get(dl);
                if (c < 0)
                    return c;
            } while ((c & 0x7F) == ZPAD);
            if (c != ZDLE) {
                if (c == CAN)
                    cans = 1;
                continue;
            }
            c = get(dl);
            if (c < 0)
                return c;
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
            default:
                continue;
            }
        }
    }

    // One data subpacket into buf. Returns the end marker or a negative code.
    int readSubpacket(std::vector<uint8_t> &buf, bool use32, const sDeadline &dl)
    {
        size_t n = 0;
        const int e = readSubpacketRaw(&n, use32, dl);
        buf.assign(m_sub, m_sub + n);
        return e;
    }
    // The same into m_sub (n bytes), without a copy.
    int readSubpacketRaw(size_t *count, bool use32, const sDeadline &dl)
    {
        size_t n = 0;
        *count = 0;
        for (;;) {
            // Plain bytes straight from the read buffer: everything but ZDLE
            // and the flow-control characters, which take zdlread's path.
            const bool *plain = tables().plain;
            const size_t room = kMaxSubpacket - n;
            const size_t avail = std::min(m_len - m_pos, room);
            const size_t k = plainRun(m_buf + m_pos, avail);
            std::memcpy(m_sub + n, m_buf + m_pos, k);
            n += k;
            m_pos += k;
            if (n >= kMaxSubpacket && m_pos < m_len && plain[m_buf[m_pos]])
                return kBad;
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

    // How many of the n bytes at p come before the first ZDLE, XON or XOFF.
    // Eight bytes a step: a data byte is one of those three only in about
    // one run of thirty, so the byte-by-byte test would cost most of a
    // receiver's processor time.
    static size_t plainRun(const uint8_t *p, size_t n)
    {
        constexpr uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
        auto anyZero = [](uint64_t x) { return (x - ones) & ~x & highs; };
        size_t k = 0;
        for (; k + 8 <= n; k += 8) {
            uint64_t v;
            std::memcpy(&v, p + k, 8);
            // 0x11 and 0x13 differ in one bit: one test finds both.
            if (anyZero((v | ones * 0x02) ^ (ones * 0x13)) | anyZero(v ^ (ones * ZDLE)))
                break;
        }
        const bool *plain = tables().plain;
        while (k < n && plain[p[k]])
            ++k;
        return k;
    }

    int checkSubpacket(size_t n, uint8_t end, bool use32, const sDeadline &dl)
    {
        if (use32) {
            const uint32_t *t32 = tables().t32;
            uint32_t crc = 0xFFFFFFFFu;
            for (size_t i = 0; i < n; ++i)
                crc = t32[(crc ^ m_sub[i]) & 0xFF] ^ (crc >> 8);
            crc = ~crc32Update(crc, end);
            uint32_t got = 0;
            for (int i = 0; i < 4; ++i) {
                const int d = zdlread(dl);
                if (d < 0)
                    return d;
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
        const sDeadline dl = sDeadline::in(20);
        for (int i = 0; i < 2; ++i) {
            if (peek() >= 0 && peek() != 'O')
                return;
            const int c = get(dl);
            if (c != 'O')
                return;
        }
    }

    const sOptions &opt() const { return m_opt; }

private:
    int fill(const sDeadline &dl)
    {
        // Whatever is still queued must reach the peer before we wait for it.
        if (!flushOut())
            return kPortError;
        const long long readMs = std::max<long long>(1, vk::scaledMs(m_opt.readTimeoutMs));
        for (;;) {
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
        if (crc16(raw, 5) != uint16_t(raw[5] << 8 | raw[6]))
            return kBad;
        // Swallow the CR LF that end a hex header so they never read as data.
        const sDeadline tail = sDeadline::in(100).earliest(dl);
        int c = get(tail);
        if (c >= 0) {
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

    int readBinHeader(sHeader *h, const sDeadline &dl, bool use32)
    {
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
    std::unique_ptr<uint8_t[]> m_mem{new uint8_t[kReadSize + kBlockSize + 2 * kBlockSize + 16 + kMaxSubpacket]};
    uint8_t *const m_buf = m_mem.get();
    uint8_t *const m_out = m_buf + kReadSize;
    uint8_t *const m_enc = m_out + kBlockSize;
    uint8_t *const m_sub = m_enc + 2 * kBlockSize + 16;
    size_t m_pos = 0, m_len = 0;
    size_t m_outLen = 0;
    const bool *m_esc = tables().esc;
};

// Maps the link's negative codes to results.
eResult failure(cLink &link, iTransport &t, int code);
// Results after which the peer may still be waiting in its half of the
// session: it must hear that we gave up.
bool abandoned(eResult r);
bool isAbort(int type);
// Sender side: ZRQINIT until the receiver's ZRINIT arrives.
eResult waitReceiverInit(cLink &link, iTransport &t, uint32_t *rxBufLen);
// Sender side: ZFIN, the receiver's ZFIN, then "OO".
void finishSession(cLink &link);

} // namespace detail
} // namespace zmodem
