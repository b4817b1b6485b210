// The receiving side of ZMODEM: one file into memory or a sink.
#include "zmodemlink_p.h"

namespace zmodem {

using namespace detail;

static eResult receiveImpl(iTransport &t, sReceived *out, const sReceiveOptions &o, bool *started);

// The started flag is set inside receiveImpl once the peer sends any valid header, or at once when
// options ask us to initiate. A cancel therefore goes out only for an abandoned result after that
// point, and never onto a line that may be carrying plain console text.
eResult receive(iTransport &t, sReceived *out, const sReceiveOptions &o)
{
    bool started = false;
    const eResult r = receiveImpl(t, out, o, &started);
    // A receiver that never heard ZMODEM keeps quiet: the line may be a CLI.
    if (started && abandoned(r))
        sendCancel(t);
    return r;
}

static eResult receiveImpl(iTransport &t, sReceived *out, const sReceiveOptions &o, bool *startedOut)
{
    cLink link(t, o);
    // WaitFile lasts until a ZFILE is accepted, Data while its bytes arrive, Done after a matching
    // ZEOF, and Refused after a too-large file was declined. In Done or Refused, any further ZFILE
    // is answered with ZSKIP.
    enum { WaitFile, Data, Done, Refused } state = WaitFile;
    // The idle deadline is renewed when a file is accepted, when a non-empty subpacket arrives and
    // when a command runs. Every read waits for the earlier of the retry and idle deadlines, so
    // the session ends after o.idleMs without progress even while retries continue.
    sDeadline idle = sDeadline::in(o.idleMs);
    bool &started = *startedOut;   // the peer has spoken ZMODEM: from now on we may nudge it
    int errors = 0;
    // This counts consecutive ZDATA headers whose offset differs from rxpos. A ZDATA at the right
    // offset resets it to 0.
    int wrongOffsets = 0;
    // rxpos is the count of bytes stored so far. It is also the offset sent in ZRPOS and ZACK,
    // truncated to 32 bits there.
    uint64_t rxpos = 0;
    bool sized = false;   // the file header gave a length
    std::vector<uint8_t> buf;
    buf.reserve(kMaxSubpacket);
    const uint8_t initFlags = uint8_t(CANFDX | CANOVIO | (o.offerCrc32 ? CANFC32 : 0) | (o.escapeAll ? ESCCTL : 0));
    auto sendInit = [&] { return link.sendHex(sHeader::flags(ZRINIT, initFlags)); };
    // In Data, nudge repeats ZRPOS at rxpos so the sender resumes where we stand; in any other
    // state it repeats ZRINIT.
    auto nudge = [&] {
        if (state == Data)
            return link.sendHex(ZRPOS, uint32_t(rxpos));
        return sendInit();
    };
    // The sender's ZFIN is answered with our own ZFIN, then its trailing "OO" is consumed. Without
    // a finished or refused file, the session counts as Ok only if at least one ZCOMMAND was
    // recorded, and otherwise as NoFile.
    auto endOfSession = [&]() -> eResult {
        link.sendHex(ZFIN);
        link.eatOverAndOut();
        if (state == Done)
            return eResult::Ok;
        if (state == Refused)
            return eResult::Refused;
        return out->commands.empty() ? eResult::NoFile : eResult::Ok;
    };

    if (o.initiate) {
        started = true;
        if (!sendInit())
            return eResult::PortError;
    }
    for (;;) {
        sHeader h;
        bool c32 = false;
        // c32 reports whether the header carried a CRC-32. It is passed on so that the following
        // subpacket is checked with the same CRC.
        const int r = link.readHeader(&h, sDeadline::in(o.retryMs).earliest(idle), &c32);
        // Only garbled headers count toward maxErrors; plain timeouts do not. With maxErrors 5,
        // the sixth bad header ends the session as ProtocolError. Once started, both cases nudge
        // the sender.
        if (r == kTimeout || r == kBad) {
            if (idle.expired())
                return eResult::Timeout;
            if (r == kBad && ++errors > o.maxErrors)
                return eResult::ProtocolError;
            if (started && !nudge())
                return eResult::PortError;
            continue;
        }
        if (r < 0)
            return failure(link, t, r);
        started = true;
        switch (r) {
        case ZRQINIT:
            if (!sendInit())
                return eResult::PortError;
            break;
        // The ZSINIT subpacket is read only to answer it. Its contents are not used, and a later
        // ZFILE overwrites buf.
        case ZSINIT: {
            const int e = link.readSubpacket(buf, c32, sDeadline::in(o.retryMs));
            if (e == kCancel || e == kPortError || e == kGotCan)
                return failure(link, t, e);
            link.sendHex(e >= 0 ? ZACK : ZNAK, e >= 0 ? 1 : 0);
            break;
        }
        case ZFILE: {
            const int e = link.readSubpacket(buf, c32, sDeadline::in(o.retryMs));
            if (e == kCancel || e == kPortError || e == kGotCan)
                return failure(link, t, e);
            // A garbled file header is NAKed so the sender offers it again, and it counts toward
            // maxErrors.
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
            // The subpacket holds the name, a NUL, then the length as text. The appended 0
            // terminates the name even if the sender left out the NUL. For example, "fw.bin\0
            // 12345 0" gives name "fw.bin" and nameLen 6; since 7 < buf.size(), sscanf reads 12345
            // and sized becomes true. With no digits, announced stays 0 and sized stays false.
            buf.push_back(0);
            out->name.assign(reinterpret_cast<const char *>(buf.data()));
            const size_t nameLen = out->name.size();
            out->announced = 0;
            sized = false;
            if (nameLen + 1 < buf.size()) {
                unsigned long long n = 0;
                if (std::sscanf(reinterpret_cast<const char *>(buf.data()) + nameLen + 1, "%llu", &n) == 1) {
                    out->announced = n;
                    sized = true;
                }
            }
            // A file announced as larger than maxSize is declined with ZSKIP. The Refused state
            // makes the session end with eResult::Refused.
            if (out->announced > o.maxSize) {
                link.log("file '%s' announces %llu bytes, more than the %llu bytes accepted: refused",
                         out->name.c_str(), static_cast<unsigned long long>(out->announced),
                         static_cast<unsigned long long>(o.maxSize));
                state = Refused;
                link.sendHex(ZSKIP);
                break;
            }
            out->data.clear();
            out->size = 0;
            if (o.start && !o.start(out->name, out->announced)) {
                link.log("file '%s' cannot be stored", out->name.c_str());
                sendCancel(t);
                return eResult::StoreFailed;
            }
            // Only the in-memory path reserves the announced size. With a sink, out->data stays
            // empty.
            if (!o.sink)
                out->data.reserve(size_t(out->announced));
            // Reception always starts at offset 0, so a partial file is never resumed.
            rxpos = 0;
            state = Data;
            errors = 0;
            idle = sDeadline::in(o.idleMs);
            if (!link.sendHex(ZRPOS, 0))
                return eResult::PortError;
            break;
        }
        case ZDATA: {
            // ZDATA before a file is accepted, or after it is Done, is ignored.
            if (state != Data)
                break;
            // Data from elsewhere in the file (a frame lost, or one from before
            // our last ZRPOS): say at once where we stand instead of waiting.
            if (h.pos() != rxpos) {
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
            // Subpackets are read until ZCRCW or ZCRCE ends the frame. After a bad one, ZRPOS is
            // sent and the loop leaves to await a fresh ZDATA header.
            for (;;) {
                size_t n = 0;
                // The bytes stay in the link's buffer, reached through subpacket(). n is their
                // count and e is the subpacket's end type.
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
                // The limit is checked before anything is stored. With maxSize 1000, rxpos 900 and
                // n 200, the file is refused without keeping those 200 bytes.
                if (rxpos + n > o.maxSize) {
                    link.log("file '%s' grows beyond %llu bytes: refused", out->name.c_str(),
                             static_cast<unsigned long long>(o.maxSize));
                    sendCancel(t);
                    return eResult::Refused;
                }
                if (o.sink) {
                    if (n && !o.sink(link.subpacket(), n)) {
                        link.log("file '%s': the received data cannot be stored", out->name.c_str());
                        sendCancel(t);
                        return eResult::StoreFailed;
                    }
                } else {
                    out->data.insert(out->data.end(), link.subpacket(), link.subpacket() + n);
                }
                rxpos += n;
                out->size = rxpos;
                errors = 0;
                // Empty subpackets do not renew idle, so a stream of empty frames still times out.
                if (n)
                    idle = sDeadline::in(o.idleMs);
                if (o.progress)
                    o.progress(rxpos, out->announced);
                // ZCRCW and ZCRCQ ask for an acknowledgement carrying rxpos. ZCRCW and ZCRCE end
                // the frame.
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
            // A file that ends short of (or past) the length its header gave
            // is not the file: never taken as whole.
            if (sized && rxpos != out->announced) {
                // A file whose header gave no length is accepted at whatever size it ends.
                link.log("file '%s' ended at %llu bytes of the %llu announced: refused", out->name.c_str(),
                         static_cast<unsigned long long>(rxpos), static_cast<unsigned long long>(out->announced));
                sendCancel(t);
                return eResult::Incomplete;
            }
            // The ZRINIT after ZEOF is what the sending side waits for before it closes the
            // session.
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
            buf.push_back(0);
            const std::string cmd(reinterpret_cast<const char *>(buf.data()));
            // Every command is recorded, whether or not it ran. This lets endOfSession report Ok
            // for a session that carried only commands.
            out->commands.push_back(cmd);
            // Without an onCommand handler, the command is not run and status 1 is reported.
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
            // Free space is reported as maxSize, capped to fit the 32-bit header field.
            link.sendHex(ZACK, uint32_t(std::min<uint64_t>(o.maxSize, 0xFFFFFFFFu)));
            break;
        case ZNAK:
            nudge();
            break;
        default:
            if (isAbort(r)) {
                link.log("sender aborted the transfer");
                // A ZABORT is answered with ZFIN before returning Aborted; other abort types get
                // no reply.
                if (r == ZABORT)
                    link.sendHex(ZFIN);
                return eResult::Aborted;
            }
            break;
        }
    }
}


} // namespace zmodem
