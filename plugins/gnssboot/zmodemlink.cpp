// The session steps both directions share, and decoding a header from memory.
#include "zmodemlink_p.h"

namespace zmodem {

using namespace detail;

// Maps the link's negative codes to results.
eResult detail::failure(cLink &link, iTransport &t, int code)
{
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
bool detail::abandoned(eResult r)
{
    return r == eResult::Timeout || r == eResult::ProtocolError || r == eResult::PortError;
}

bool detail::isAbort(int type)
{
    return type == ZABORT || type == ZFERR || type == ZCAN;
}

// Sender side: ZRQINIT until the receiver's ZRINIT arrives.
eResult detail::waitReceiverInit(cLink &link, iTransport &t, uint32_t *rxBufLen)
{
    const sOptions &o = link.opt();
    const sDeadline idle = sDeadline::in(o.idleMs);
    int errors = 0;
    link.sendHex(ZRQINIT);
    for (;;) {
        sHeader h;
        bool c32 = false;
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
            if (h.zf0() & ESCCTL) {
                link.log("receiver asks for every control character escaped");
                link.setEscapeAll(true);
            }
            return eResult::Ok;
        case ZCHALLENGE:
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
void detail::finishSession(cLink &link)
{
    const sOptions &o = link.opt();
    for (int tries = 0; tries < 3; ++tries) {
        if (!link.sendHex(ZFIN))
            return;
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
            if (r == kTimeout || r == kBad)
                break;
            if (r < 0 || isAbort(r))
                return;
        }
    }
}

namespace {
// Bytes from memory, for decodeHeader.
class cMemory : public iTransport
{
public:
    cMemory(const uint8_t *d, size_t n) : m_d(d), m_n(n) {}
    bool read(uint8_t *buffer, size_t capacity, size_t *got, unsigned) override
    {
        *got = std::min(capacity, m_n - m_off);
        std::memcpy(buffer, m_d + m_off, *got);
        m_off += *got;
        return true;
    }
    bool write(const uint8_t *, size_t) override { return true; }
    bool cancelled() override { return m_off >= m_n; }
private:
    const uint8_t *m_d;
    size_t m_n, m_off = 0;
};
} // namespace

bool decodeHeader(const uint8_t *data, size_t size, sHeader *out, bool *crc32)
{
    cMemory mem(data, size);
    const sOptions o;
    cLink link(mem, o);
    bool c32 = false;
    const int r = link.readHeader(out, sDeadline::in(1000), &c32);
    if (crc32)
        *crc32 = c32;
    return r >= 0;
}

} // namespace zmodem
