/*
 * Builds ZMODEM headers and data subpackets, and implements the receiving side of a session as a
 * state machine over a byte buffer. feed appends bytes and runs step until it needs more. In
 * Header mode step finds and checks the next header, and handleHeader either answers it or
 * switches to Data mode for the subpacket that follows. In Data mode step removes the escaping,
 * checks the CRC and passes the result to handleSubpacket. Damaged input is answered at once with
 * ZRPOS or ZNAK, never after a timeout. The callbacks decide about files and commands and receive
 * finished files and session events.
 */
#include "zmodemrx.h"

#include "bootframes.h"

namespace zm {

namespace {
// OR-ed into the top byte of ZRINIT's position. 0x01|0x02|0x20 = 0x23, so ZRINIT carries
// 0x23000000.
constexpr quint8 CANFDX = 0x01, CANOVIO = 0x02, CANFC32 = 0x20;
// Frame ends: ZCRCE and ZCRCW return to header mode after the subpacket, and ZCRCW and ZCRCQ are
// answered with ZACK (see handleSubpacket).
constexpr int ZCRCE = 'h', ZCRCG = 'i', ZCRCQ = 'j', ZCRCW = 'k';
// The most unescaped data bytes one subpacket may carry. Because escaping can double the size, the
// data loop waits up to twice this, plus slack, for a frame end.
constexpr int kMaxSubpacket = 16384;

// The type byte, then the position least significant byte first. Position 0x23000000 becomes bytes
// 00 00 00 23.
QByteArray headerBytes(int type, quint32 pos)
{
    QByteArray b(5, '\0');
    b[0] = static_cast<char>(type);
    for (int i = 0; i < 4; ++i)
        b[1 + i] = static_cast<char>((pos >> (8 * i)) & 0xFF);
    return b;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
} // namespace

// MSB-first with polynomial 0x1021. Passing a previous result as crc continues a running checksum.
quint16 crc16(const char *data, int size, quint16 crc)
{
    for (int i = 0; i < size; ++i) {
        crc ^= static_cast<quint16>(static_cast<quint8>(data[i])) << 8;
        for (int k = 0; k < 8; ++k)
            crc = (crc & 0x8000) ? static_cast<quint16>((crc << 1) ^ 0x1021) : static_cast<quint16>(crc << 1);
    }
    return crc;
}

QByteArray hexHeader(int type, quint32 pos)
{
    const QByteArray b = headerBytes(type, pos);
    const quint16 crc = crc16(b.constData(), b.size());
    // Two '*' characters, ZDLE, 'B', then ten hex digits for the five header bytes and four for
    // the CRC, high byte first. CR and a LF with its top bit set follow, and then XON except after
    // ZFIN and ZACK.
    QByteArray out("**\x18" "B");
    out += b.toHex();
    out += QByteArray(1, static_cast<char>(crc >> 8)).toHex() + QByteArray(1, static_cast<char>(crc & 0xFF)).toHex();
    out += "\r\x8a";
    if (type != ZFIN && type != ZACK)
        out += '\x11';
    return out;
}

QByteArray escape(const QByteArray &data)
{
    QByteArray out;
    out.reserve(data.size() + data.size() / 16 + 8);
    for (const char ch : data) {
        const quint8 c = static_cast<quint8>(ch);
        // Masking with 0x7F escapes a control code in either parity. ZDLE is 0x18 and is escaped
        // too. Example: 0x11 becomes ZDLE 0x51 and 0x98 becomes ZDLE 0xD8, and unescape undoes
        // both through d ^ 0x40.
        switch (c & 0x7F) {
        case 0x0D: case 0x10: case 0x11: case 0x13: case 0x18:
            out += ZDLE;
            out += static_cast<char>(c ^ 0x40);
            break;
        default:
            out += ch;
        }
    }
    return out;
}

QByteArray binHeader(int type, quint32 pos, bool crc32)
{
    QByteArray b = headerBytes(type, pos);
    // A binary header has a single '*', and its header bytes and CRC are escaped together.
    QByteArray out(crc32 ? "*\x18" "C" : "*\x18" "A");
    if (crc32) {
        QByteArray c(4, '\0');
        boot0::putWord(&c, 0, boot0::crc32(b));
        b += c;
    } else {
        const quint16 crc = crc16(b.constData(), b.size());
        b += static_cast<char>(crc >> 8);
        b += static_cast<char>(crc & 0xFF);
    }
    return out + escape(b);
}

QByteArray subpacket(const QByteArray &data, char frameEnd, bool crc32)
{
    QByteArray out = escape(data);
    out += ZDLE;
    out += frameEnd;
    // The CRC covers the unescaped data plus the frame-end letter. ZDLE and the letter themselves
    // go out unescaped.
    const QByteArray covered = data + frameEnd;
    QByteArray c;
    if (crc32) {
        c.resize(4);
        boot0::putWord(&c, 0, boot0::crc32(covered));
    } else {
        const quint16 crc = crc16(covered.constData(), covered.size());
        c += static_cast<char>(crc >> 8);
        c += static_cast<char>(crc & 0xFF);
    }
    return out + escape(c);
}

void cReceiver::feed(const QByteArray &bytes)
{
    // m_stopped is set only when onHeader refuses a header, and it is never cleared, so all later
    // input is ignored.
    if (m_stopped)
        return;
    m_buf += bytes;
    while (!m_stopped && step()) {}
}

void cReceiver::abort()
{
    // Nothing stops here: later bytes are scanned for headers as a new session.
    m_buf.clear();
    m_mode = eMode::Header;
    m_haveFile = false;
    if (onAbort)
        onAbort();
}

// One escaped byte at i: its value, a frame end as 0x100 | end, or kNeedMore,
// kBad, kCancel. Raw XON/XOFF are flow control, never data.
int cReceiver::unescape(int &i) const
{
    // XON and XOFF in either parity are skipped wherever they occur. A ZDLE at the end of the
    // buffer is left unconsumed until its partner byte arrives. A doubled ZDLE reports kCancel
    // without moving i, so the caller can look for five in a row at that point.
    for (;;) {
        if (i >= m_buf.size())
            return kNeedMore;
        const quint8 c = static_cast<quint8>(m_buf.at(i));
        if ((c & 0x7F) == 0x11 || (c & 0x7F) == 0x13) {
            ++i;
            continue;
        }
        if (c != static_cast<quint8>(ZDLE)) {
            ++i;
            return c;
        }
        if (i + 1 >= m_buf.size())
            return kNeedMore;
        const quint8 d = static_cast<quint8>(m_buf.at(i + 1));
        if (d == static_cast<quint8>(ZDLE))
            return kCancel;
        i += 2;
        switch (d) {
        case ZCRCE: case ZCRCG: case ZCRCQ: case ZCRCW:
            // Frame ends come back above 0xFF, so callers tell them from data by value alone.
            return 0x100 | d;
        case 'l':
            return 0x7F;
        case 'm':
            return 0xFF;
        default:
            if ((d & 0x60) == 0x40)
                return d ^ 0x40;
            return kBad;
        }
    }
}

bool cReceiver::readHeader(int at, sHeader *h, int *end, bool *bad)
{
    // at: the index of the header's kind letter ('A', 'B' or 'C').
    *bad = false;
    const char kind = m_buf.at(at);
    QByteArray b;
    if (kind == 'B') {
        if (m_buf.size() < at + 1 + 14)
            return false;
        for (int k = 0; k < 7; ++k) {
            // A non-hex digit marks the header bad and ends it just after the kind letter, so
            // scanning resumes close by.
            const int hi = hexValue(m_buf.at(at + 1 + 2 * k)), lo = hexValue(m_buf.at(at + 2 + 2 * k));
            if (hi < 0 || lo < 0) {
                *bad = true;
                *end = at + 1;
                return true;
            }
            b += static_cast<char>(hi << 4 | lo);
        }
        *end = at + 15;
        // The CRC-16 travels high byte first, unlike the position.
        const quint16 crc = static_cast<quint16>(static_cast<quint8>(b.at(5)) << 8 | static_cast<quint8>(b.at(6)));
        *bad = crc16(b.constData(), 5) != crc;
        h->crc32 = false;
        h->hex = true;
    } else {
        const int want = kind == 'C' ? 9 : 7;
        int i = at + 1;
        while (b.size() < want) {
            const int v = unescape(i);
            if (v == kNeedMore)
                return false;
            // A frame end, cancel or bad escape inside a binary header damages it. end then points
            // past the byte read, so those bytes are dropped.
            if (v < 0 || v > 0xFF) {
                *bad = true;
                *end = i;
                return true;
            }
            b += static_cast<char>(v);
        }
        *end = i;
        if (kind == 'C')
            *bad = boot0::crc32(b.constData(), 5) != boot0::word(b, 5);
        else
            *bad = crc16(b.constData(), 5) != static_cast<quint16>(static_cast<quint8>(b.at(5)) << 8 | static_cast<quint8>(b.at(6)));
        h->crc32 = kind == 'C';
    }
    h->type = static_cast<quint8>(b.at(0));
    h->pos = boot0::word(b, 1);
    return true;
}

bool cReceiver::step()
{
    if (m_mode == eMode::Header) {
        // Five CANs in a row cancel the session, wherever they appear.
        if (m_buf.contains(QByteArray(5, ZDLE))) {
            abort();
            return false;
        }
        const int star = m_buf.indexOf(QByteArray("*\x18", 2));
        if (star < 0) {
            // Four bytes are enough for the start of "*" ZDLE, or for four CANs that a fifth could
            // complete.
            m_buf = m_buf.right(4);         // may hold the start of a header or of a cancel
            return false;
        }
        if (star + 2 >= m_buf.size()) {
            m_buf.remove(0, star);
            return false;
        }
        const char kind = m_buf.at(star + 2);
        // A ZPAD ZDLE pair without a known kind letter is skipped past its ZDLE, and the search
        // goes on from there.
        if (kind != 'A' && kind != 'B' && kind != 'C') {
            m_buf.remove(0, star + 2);
            return true;
        }
        sHeader h;
        int end = 0;
        bool bad = false;
        // An incomplete header keeps its bytes from the '*' onward, to be read again when more
        // bytes arrive.
        if (!readHeader(star + 2, &h, &end, &bad)) {
            m_buf.remove(0, star);
            return false;
        }
        m_buf.remove(0, end);
        // A damaged header outside a file is dropped without an answer.
        if (bad) {
            // A damaged header while a file is coming: ask for the data again.
            if (m_haveFile)
                send(hexHeader(ZRPOS, static_cast<quint32>(m_pos)));
            return true;
        }
        handleHeader(h);
        return true;
    }

    // A hex header ends in CR LF (and XON); a data subpacket after one starts
    // behind them. Data never holds a raw CR, so a CR here is the header's.
    if (m_hexTail) {
        // Three bytes are awaited so that CR, LF and XON can all be seen before any of them is
        // removed.
        if (m_buf.size() < 3)
            return false;
        if ((m_buf.at(0) & 0x7F) == '\r') {
            int n = 1;
            if ((m_buf.at(1) & 0x7F) == '\n')
                ++n;
            if ((m_buf.at(n) & 0x7F) == 0x11)
                ++n;
            m_buf.remove(0, n);
        }
        m_hexTail = false;
    }
    // Data subpacket: escaped bytes up to ZDLE + frame end, then its CRC.
    QByteArray data;
    int i = 0;
    int frameEnd = 0;
    for (;;) {
        const int v = unescape(i);
        if (v == kNeedMore) {
            // If no frame end arrives within about two full escaped subpackets, the bytes are
            // treated as damage rather than awaited any longer.
            if (m_buf.size() > 2 * kMaxSubpacket + 16)
                break;              // no frame end in sight: treat as damage
            return false;
        }
        if (v == kCancel) {
            // Five CANs from here abort the session, and fewer than five remaining bytes mean
            // waiting to know which case this is. A lone doubled ZDLE counts as damage.
            if (m_buf.mid(i).startsWith(QByteArray(5, ZDLE)) || m_buf.size() - i < 5) {
                if (m_buf.size() - i < 5)
                    return false;
                abort();
                return false;
            }
            frameEnd = -1;
            break;
        }
        if (v == kBad) {
            frameEnd = -1;
            break;
        }
        if (v > 0xFF) {
            frameEnd = v & 0xFF;
            break;
        }
        data += static_cast<char>(v);
        if (data.size() > kMaxSubpacket) {
            frameEnd = -1;
            break;
        }
    }
    bool ok = frameEnd > 0;
    if (ok) {
        QByteArray crc;
        // The CRC width follows the header that opened the data, since m_crc32 is set in
        // handleHeader.
        const int want = m_crc32 ? 4 : 2;
        while (crc.size() < want) {
            const int v = unescape(i);
            if (v == kNeedMore)
                return false;
            if (v < 0 || v > 0xFF) {
                ok = false;
                break;
            }
            crc += static_cast<char>(v);
        }
        if (ok) {
            const QByteArray covered = data + static_cast<char>(frameEnd);
            ok = m_crc32 ? boot0::crc32(covered) == boot0::word(crc, 0)
                         : crc16(covered.constData(), covered.size()) ==
                               static_cast<quint16>(static_cast<quint8>(crc.at(0)) << 8 | static_cast<quint8>(crc.at(1)));
        }
    }
    // The subpacket's bytes are consumed even when refused, so the next header can be found.
    m_buf.remove(0, i);
    if (!ok) {
        ++m_badCrc;
        m_mode = eMode::Header;
        // ZRPOS asks for data from m_pos, which counts only the bytes accepted so far. Example:
        // after one good 1000-byte subpacket and one damaged one, it asks for data from 1000.
        if (m_dataFor == ZDATA)
            send(hexHeader(ZRPOS, static_cast<quint32>(m_pos)));
        else
            send(hexHeader(ZNAK, 0));
        return true;
    }
    handleSubpacket(data, frameEnd);
    return true;
}

void cReceiver::handleHeader(const sHeader &h)
{
    // A refusal from onHeader stops the receiver for good, without handling this header.
    if (onHeader && !onHeader(h.type)) {
        m_stopped = true;
        return;
    }
    switch (h.type) {
    case ZRQINIT:
        send(hexHeader(ZRINIT, static_cast<quint32>(CANFDX | CANOVIO | CANFC32) << 24));
        break;
    case ZSINIT:
    case ZFILE:
    case ZCOMMAND:
        // Each of these types is followed by exactly one subpacket. A hex header also leaves its
        // CR, LF and XON in front of that subpacket.
        m_mode = eMode::Data;
        m_dataFor = h.type;
        m_crc32 = h.crc32;
        m_hexTail = h.hex;
        break;
    case ZDATA:
        // ZDATA before an accepted ZFILE is ignored.
        if (!m_haveFile)
            break;
        // The mode stays Header, so the misplaced subpacket that follows is scanned past as junk.
        if (h.pos != static_cast<quint32>(m_pos)) {
            send(hexHeader(ZRPOS, static_cast<quint32>(m_pos)));    // at once, not after a time-out
            break;
        }
        m_mode = eMode::Data;
        m_dataFor = ZDATA;
        m_crc32 = h.crc32;
        m_hexTail = h.hex;
        break;
    case ZEOF:
        if (!m_haveFile || h.pos != static_cast<quint32>(m_pos))
            break;          // a stale ZEOF: the sender follows our ZRPOS
        // The file is delivered only when ZEOF's position equals the bytes received. The ZRINIT
        // answer invites the next file.
        m_haveFile = false;
        if (onFile)
            onFile(m_name, m_file);
        m_file.clear();
        send(hexHeader(ZRINIT, static_cast<quint32>(CANFDX | CANOVIO | CANFC32) << 24));
        break;
    case ZFIN:
        send(hexHeader(ZFIN, 0));
        m_haveFile = false;
        if (onSessionEnd)
            onSessionEnd();
        break;
    case ZABORT:
    case ZCAN:
        // The session is acknowledged with ZFIN before local state is dropped and onAbort runs.
        send(hexHeader(ZFIN, 0));
        abort();
        break;
    default:
        break;
    }
}

void cReceiver::handleSubpacket(const QByteArray &data, int frameEnd)
{
    const int owner = m_dataFor;
    // Subpackets for anything other than ZDATA end after one. ZDATA stays in Data mode after ZCRCG
    // and ZCRCQ, since more data follows without a header.
    if (owner != ZDATA || frameEnd == ZCRCE || frameEnd == ZCRCW)
        m_mode = eMode::Header;
    switch (owner) {
    case ZSINIT:
        send(hexHeader(ZACK, 0));
        break;
    case ZFILE: {
        const int nul = data.indexOf('\0');
        // Only the name before the first NUL is used. The size and other fields after it are
        // ignored.
        const QByteArray name = nul < 0 ? data : data.left(nul);
        if (acceptFile && !acceptFile(name)) {
            send(hexHeader(ZSKIP, 0));
            break;
        }
        m_name = name;
        m_file.clear();
        m_pos = 0;
        m_haveFile = true;
        // ZRPOS 0 accepts the file and asks for its data from the start.
        send(hexHeader(ZRPOS, 0));
        break;
    }
    case ZCOMMAND: {
        const int nul = data.indexOf('\0');
        const QByteArray command = nul < 0 ? data : data.left(nul);
        // Without onCommand every command is answered with 0xFFFFFFFF.
        const quint32 answer = onCommand ? onCommand(command) : 0xFFFFFFFFu;
        send(hexHeader(ZCOMPL, answer));
        break;
    }
    case ZDATA:
        m_file += data;
        m_pos += data.size();
        // The ZACK carries the position after this subpacket, so the sender knows how much
        // arrived.
        if (frameEnd == ZCRCW || frameEnd == ZCRCQ)
            send(hexHeader(ZACK, static_cast<quint32>(m_pos)));
        break;
    default:
        break;
    }
}

} // namespace zm
