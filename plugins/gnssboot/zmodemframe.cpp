// ZMODEM framing: CRCs, escaping, hex and binary headers, data subpackets,
// the file information block and the cancel sequence.
#include "zmodemlink_p.h"

namespace zmodem {

using namespace detail;

// ---- CRCs -----------------------------------------------------------------

uint16_t crc16Update(uint16_t crc, uint8_t byte)
{
    return uint16_t(tables().t16[0][((crc >> 8) ^ byte) & 0xFF] ^ (crc << 8));
}

uint16_t crc16(const uint8_t *data, size_t size, uint16_t init)
{
    // Eight bytes per step with eight independent lookups (the CRC is linear):
    // every byte of a transfer passes here, on both sides.
    const auto &t = tables().t16;
    uint32_t crc = init;
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        const uint8_t *d = data + i;
        crc = uint32_t(t[7][((crc >> 8) ^ d[0]) & 0xFF] ^ t[6][(crc ^ d[1]) & 0xFF] ^ t[5][d[2]] ^ t[4][d[3]]
                       ^ t[3][d[4]] ^ t[2][d[5]] ^ t[1][d[6]] ^ t[0][d[7]]);
    }
    for (; i < size; ++i)
        crc = uint32_t(t[0][((crc >> 8) ^ data[i]) & 0xFF] ^ ((crc << 8) & 0xFFFF));
    return uint16_t(crc);
}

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
    return tables().esc[byte];
}

std::vector<uint8_t> escapeTable()
{
    std::vector<uint8_t> v;
    for (int i = 0; i < 256; ++i)
        if (needsEscape(uint8_t(i)))
            v.push_back(uint8_t(i));
    return v;
}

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

static void appendHex(std::vector<uint8_t> &out, uint8_t v)
{
    static const char digits[] = "0123456789abcdef";
    out.push_back(uint8_t(digits[v >> 4]));
    out.push_back(uint8_t(digits[v & 15]));
}

std::vector<uint8_t> encodeHexHeader(const sHeader &h)
{
    uint8_t raw[5] = {h.type, h.b[0], h.b[1], h.b[2], h.b[3]};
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

std::vector<uint8_t> detail::encodeBinHeaderWith(const sHeader &h, const bool *esc)
{
    uint8_t raw[7] = {h.type, h.b[0], h.b[1], h.b[2], h.b[3], 0, 0};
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

// How many of the n bytes at p need no escape (the usual table: CR, DLE,
// XON, XOFF and ZDLE, with or without the high bit): a word test eight bytes
// a step, then the table for the last few.
static size_t plainSendRun(const uint8_t *p, size_t n)
{
    constexpr uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    auto anyZero = [](uint64_t x) { return (x - ones) & ~x & highs; };
    size_t k = 0;
    for (; k + 8 <= n; k += 8) {
        uint64_t v;
        std::memcpy(&v, p + k, 8);
        v &= ~highs;   // the high bit does not matter
        // 0x11 and 0x13 differ in one bit: one test finds both.
        if (anyZero(v ^ (ones * 0x0D)) | anyZero(v ^ (ones * 0x10)) | anyZero((v | ones * 0x02) ^ (ones * 0x13))
            | anyZero(v ^ (ones * 0x18)))
            break;
    }
    const bool *esc = tables().esc;
    while (k < n && !esc[p[k]])
        ++k;
    return k;
}

// Encodes one subpacket into dst (room for 2 * size + 8 bytes); returns its length.
size_t detail::encodeSubpacket(uint8_t *dst, const uint8_t *data, size_t size, uint8_t end, const bool *esc)
{
    uint8_t *p = dst;
    uint16_t crc = crc16(data, size);
    const bool usual = esc == tables().esc;
    for (size_t i = 0; i < size;) {
        // Runs of bytes that travel as they are go out in one copy; with the
        // usual escapes they are found eight bytes a step.
        const size_t run = usual ? plainSendRun(data + i, size - i) : 0;
        std::memcpy(p, data + i, run);
        p += run;
        i += run;
        for (; i < size; ++i) {
            const uint8_t b = data[i];
            if (!esc[b]) {
                if (usual)
                    break;
                *p++ = b;
                continue;
            }
            *p++ = ZDLE;
            *p++ = uint8_t(b ^ 0x40);
        }
    }
    crc = crc16Update(crc, end);
    *p++ = ZDLE;
    *p++ = end;
    for (const uint8_t b : {uint8_t(crc >> 8), uint8_t(crc)}) {
        if (esc[b]) {
            *p++ = ZDLE;
            *p++ = uint8_t(b ^ 0x40);
        } else {
            *p++ = b;
        }
    }
    if (end == ZCRCW)
        *p++ = XON;
    return size_t(p - dst);
}

void appendSubpacket(std::vector<uint8_t> &out, const uint8_t *data, size_t size, uint8_t end)
{
    const size_t at = out.size();
    out.resize(at + 2 * size + 8);
    out.resize(at + encodeSubpacket(out.data() + at, data, size, end));
}

std::vector<uint8_t> fileInfo(const std::string &name, uint64_t size)
{
    std::vector<uint8_t> v(name.begin(), name.end());
    v.push_back(0);
    char info[96];
    const int n = std::snprintf(info, sizeof(info), "%llu 0 0 0 1 %llu",
                                static_cast<unsigned long long>(size), static_cast<unsigned long long>(size));
    v.insert(v.end(), info, info + n);
    v.push_back(0);
    return v;
}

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
    case eResult::Incomplete: return "the file ended short of its announced length";
    case eResult::StoreFailed: return "the received data could not be stored";
    }
    return "?";
}

void sendCancel(iTransport &t)
{
    static const uint8_t seq[20] = {24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8};
    t.write(seq, sizeof(seq));
}

} // namespace zmodem
