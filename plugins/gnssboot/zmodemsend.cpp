// The sending side of ZMODEM: one file, or a command the receiver runs.
#include "zmodemlink_p.h"

namespace zmodem {

using namespace detail;

namespace {

// The send runs in four steps. It checks the size, waits for ZRINIT, and offers ZFILE until a
// ZRPOS names the start. It then streams frames of subpackets and repeats ZEOF until a ZRINIT
// confirms the whole file.
eResult sendFileImpl(iTransport &t, const std::string &name, const DataSource &source, uint64_t size64,
                     const sOptions &o, sSendInfo *sendInfo)
{
    sSendInfo dummy;
    // Falling back to a local dummy lets later code record read failures without a null check.
    sSendInfo *const info = sendInfo ? sendInfo : &dummy;
    cLink link(t, o);
    // An oversized file is refused before any byte is sent or awaited.
    if (size64 > kMaxFileSize) {
        link.log("a file of %llu bytes does not fit a ZMODEM session", static_cast<unsigned long long>(size64));
        return eResult::Refused;
    }
    const size_t size = size_t(size64);
    // One block of the file, read when it is sent (again after a ZRPOS).
    std::unique_ptr<uint8_t[]> block(new uint8_t[kBlockSize]);
    uint32_t rxBufLen = 0;
    // rxBufLen is the receiver's buffer length from its ZRINIT; a value of 0 turns off the ZCRCW
    // windowing below.
    eResult res = waitReceiverInit(link, t, &rxBufLen);
    if (res != eResult::Ok)
        return res;

    // File header until the receiver names a start position.
    const std::vector<uint8_t> header = fileInfo(name, size);
    std::vector<uint8_t> frame;
    sDeadline idle = sDeadline::in(o.idleMs);
    int errors = 0;
    uint32_t startPos = 0;
    bool resend = true;
    // The ZFILE offer is resent after a timeout or a garbled reply. Only garbled replies count
    // toward maxErrors.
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
    // A start equal to the size is allowed; the data loop then sends one empty ZCRCE subpacket.
    if (startPos > size) {
        link.log("receiver asked for offset %u beyond the file", startPos);
        return eResult::ProtocolError;
    }
    if (info)
        info->accepted = true;

    // Data: stream subpackets, listen for ZRPOS between them.
    size_t pos = startPos;
    // best is the furthest offset ever sent. idle is renewed only on new ground, so endless
    // resends after ZRPOS still time out.
    size_t best = pos;
    // These track consecutive ZRPOS requests for one offset. With maxErrors 3, the fifth identical
    // request in a row ends the transfer.
    uint32_t lastRpos = 0xFFFFFFFFu;
    int sameRpos = 0;
    idle = sDeadline::in(o.idleMs);

    // Handles a header from the receiver while data flows; returns false to stop with *res.
    auto onHeader = [&](int r, const sHeader &h, bool *restart) -> bool {
        *restart = false;
        switch (r) {
        case ZRPOS: {
            const uint32_t p = h.pos();
            if (p > size) {
                res = eResult::ProtocolError;
                return false;
            }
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

    // Each pass starts a new frame at pos, either after a restart or after a ZCRCW was
    // acknowledged.
    for (;;) {
        // One frame: ZDATA header, then subpackets until the end or a ZRPOS.
        if (!link.sendBin(sHeader::make(ZDATA, uint32_t(pos))))
            return eResult::PortError;
        size_t frameStart = pos;
        bool restart = false;
        bool ended = false;
        while (!restart && !ended) {
            if (link.cancelled()) {
                link.discardOut();
                sendCancel(t);
                return eResult::Cancelled;
            }
            const size_t n = std::min(kBlockSize, size - pos);
            const bool last = pos + n == size;
            uint8_t end = last ? ZCRCE : ZCRCG;
            // Once a frame has carried rxBufLen bytes, the subpacket ends with ZCRCW to wait for
            // an ACK. With rxBufLen 4096 and 1024-byte blocks, the fourth subpacket of each frame
            // does so. The last subpacket keeps ZCRCE.
            const bool bufferFull = rxBufLen != 0 && pos + n - frameStart >= rxBufLen;
            if (bufferFull && !last)
                end = ZCRCW;
            // An empty final subpacket needs no read from the source.
            if (n && !source(pos, block.get(), n)) {
                link.log("cannot read the file at offset %llu", static_cast<unsigned long long>(pos));
                if (info)
                    info->readFailed = true;
                // Queued output is dropped so that no partial frame follows the error.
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
            if (end == ZCRCE) {
                ended = true;
                break;
            }
            if (end == ZCRCW) {
                // The receiver's buffer is full: wait for its ZACK.
                for (;;) {
                    sHeader h;
                    bool c32 = false;
                    // A timeout or garbled reply rewinds to the frame's start and resends the
                    // frame. A ZACK starts the next frame at pos, and a ZRPOS is handled by
                    // onHeader.
                    const int r = link.readHeader(&h, sDeadline::in(o.retryMs).earliest(idle), &c32);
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
                const int c = link.peek();
                if (c != ZPAD && c != CAN && c != (ZPAD | 0x80)) {
                    link.drop();   // XON and other noise
                    continue;
                }
                sHeader h;
                bool c32 = false;
                const int r = link.readHeader(&h, sDeadline::in(o.retryMs), &c32);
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
        // ZEOF carries the file size and is repeated after each timeout. A ZRPOS sets again, so
        // the outer loop resends from the requested offset; ZACKs are skipped.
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

// Results the session abandons are followed by a cancel sent to the receiver.
eResult sendFile(iTransport &t, const std::string &name, const DataSource &source, uint64_t size,
                 const sOptions &o, sSendInfo *info)
{
    const eResult r = sendFileImpl(t, name, source, size, o, info);
    if (abandoned(r))
        sendCancel(t);
    return r;
}

eResult sendFile(iTransport &t, const std::string &name, const uint8_t *data, size_t size, const sOptions &o,
                 sSendInfo *info)
{
    // The caller's buffer must hold at least size bytes and stay valid until the call returns.
    // Offsets are used unchecked.
    const DataSource mem = [data](uint64_t off, uint8_t *buf, size_t n) {
        std::memcpy(buf, data + off, n);
        return true;
    };
    return sendFile(t, name, mem, size, o, info);
}

// After ZRINIT, the command goes out as NUL-terminated text in one ZCRCW frame, resent only on
// ZNAK. ZCOMPL's position field is taken as the command's status.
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
        if (r == kBad) {
            if (++errors > o.maxErrors)
                return eResult::ProtocolError;
            continue;
        }
        if (r < 0)
            return failure(link, t, r);
        switch (r) {
        case ZCOMPL:
            if (status)
                *status = int32_t(h.pos());
            finishSession(link);
            return eResult::Ok;
        case ZNAK:
            resend = true;
            break;
        default:
            // A receiver that skips or closes the session instead of running the command yields
            // Aborted.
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

} // namespace zmodem
