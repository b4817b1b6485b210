#pragma once
// The second-stage boot loader's ZMODEM receiver: it takes files (the new
// application and map) and ZCOMMAND requests, whose numeric answer goes back
// in the four position bytes of a ZCOMPL header. Fed the UART's bytes, it
// answers through onSend; headers hex, binary (CRC-16) or binary (CRC-32).
#include <QByteArray>
#include <QtGlobal>
#include <functional>

namespace zm {

enum eFrame {
    ZRQINIT = 0, ZRINIT = 1, ZSINIT = 2, ZACK = 3, ZFILE = 4, ZSKIP = 5, ZNAK = 6, ZABORT = 7, ZFIN = 8,
    ZRPOS = 9, ZDATA = 10, ZEOF = 11, ZFERR = 12, ZCRC = 13, ZCHALLENGE = 14, ZCOMPL = 15, ZCAN = 16,
    ZFREECNT = 17, ZCOMMAND = 18
};
constexpr char ZDLE = 0x18;

quint16 crc16(const char *data, int size, quint16 crc = 0);   // XMODEM: 0x1021, from 0
QByteArray hexHeader(int type, quint32 pos);                 // "**\x18B" ... CR LF (XON)
QByteArray binHeader(int type, quint32 pos, bool crc32);     // "*\x18A" / "*\x18C"
QByteArray escape(const QByteArray &data);
QByteArray subpacket(const QByteArray &data, char frameEnd, bool crc32);   // escaped data + ZDLE end + CRC

// A parsed header (hex or binary).
struct sHeader
{
    int type = -1;
    quint32 pos = 0;        // ZP0..ZP3, little-endian; also the flags bytes
    bool crc32 = false;     // data subpackets after it carry CRC-32
    bool hex = false;
};

class cReceiver
{
public:
    std::function<void(const QByteArray &)> onSend;
    std::function<quint32(const QByteArray &command)> onCommand;
    std::function<bool(const QByteArray &name)> acceptFile;     // false: ZSKIP
    std::function<void(const QByteArray &name, const QByteArray &data)> onFile;
    std::function<void()> onSessionEnd;                         // ZFIN answered
    std::function<void()> onAbort;                              // the sender cancelled
    // Every valid header first; false stops this receiver (its owner takes over).
    std::function<bool(int type)> onHeader;

    void feed(const QByteArray &bytes);
    qint64 filePos() const { return m_pos; }
    int badCrcCount() const { return m_badCrc; }

private:
    enum class eMode { Header, Data };
    enum { kNeedMore = -2, kBad = -3, kCancel = -4 };
    bool step();                       // false: wait for more bytes
    bool readHeader(int at, sHeader *h, int *end, bool *bad);
    int unescape(int &i) const;
    void handleHeader(const sHeader &h);
    void handleSubpacket(const QByteArray &data, int frameEnd);
    void send(const QByteArray &b) { if (onSend) onSend(b); }
    void abort();

    QByteArray m_buf;
    eMode m_mode = eMode::Header;
    int m_dataFor = -1;                // header type the next subpacket belongs to
    bool m_crc32 = false;
    bool m_hexTail = false;            // skip a hex header's CR LF XON before data
    QByteArray m_name;
    QByteArray m_file;
    qint64 m_pos = 0;
    bool m_haveFile = false;
    int m_badCrc = 0;
    bool m_stopped = false;
};

} // namespace zm
