#pragma once
// The chip's boot0 loader side of the XLOADER exchange: a frame reader that is
// fed the bytes from the UART and hands out whole frames, checked byte for
// byte, and the parameter block that follows the boot programmer.
//
// Frame (all words little-endian):
//   0  0xBCD501F4    4  0x83984073    8  01 01 FF 00    12  0
//  16  CRC-32 of bytes 20..end         20  image length  24  0     28  image
#include <QByteArray>
#include <QtGlobal>

namespace boot0 {

constexpr quint32 kMagic1 = 0xBCD501F4u;
constexpr quint32 kMagic2 = 0x83984073u;
constexpr int kHeaderSize = 28;
constexpr quint32 kMaxImage = 8u * 1024 * 1024;   // more than the chip's RAM: refused at once

// The answers of the loader.
extern const QByteArray kAck;     // 0x55 0xAA
extern const QByteArray kNack;    // 0xAA 0x55

// The RAM programs by their size (the loader cannot know more about them).
constexpr int kEraserUser = 19044;
constexpr int kEraserExpert = 18760;
constexpr int kNorTest = 30944;
constexpr int kBootProgrammer = 19072;
constexpr int kParamBlock = 13;

// Standard reflected CRC-32 (0xEDB88320, initial all ones, final inversion).
quint32 crc32(const char *data, qint64 size, quint32 crc = 0);
inline quint32 crc32(const QByteArray &data) { return crc32(data.constData(), data.size()); }

quint32 word(const QByteArray &b, int at);
void putWord(QByteArray *b, int at, quint32 v);

// Builds a frame around an image (what the host sends).
QByteArray buildFrame(const QByteArray &image);

class cFrameReader
{
public:
    enum class eEvent { None, Frame, Bad };

    // Takes bytes; returns Frame when a whole valid frame is in image(),
    // Bad when a frame with the magic words failed its checks (length or
    // CRC), None when more bytes are needed. Call again with an empty array
    // to look for further frames in what is already buffered.
    eEvent feed(const QByteArray &bytes);
    QByteArray image() const { return m_image; }
    QByteArray reason() const { return m_reason; }
    bool midFrame() const { return !m_buf.isEmpty(); }
    // Bytes of a frame whose magic words have arrived (0 while hunting).
    int pendingFrameBytes() const;
    void reset() { m_buf.clear(); }

private:
    QByteArray m_buf;
    QByteArray m_image;
    QByteArray m_reason;
};

// The boot programmer's parameter block: target offset, data length, the byte
// 1, the CRC-32 of the data; then the data.
struct sBootWrite
{
    quint32 offset = 0;
    QByteArray data;
};
// False with *why when the block does not describe the data that follows.
bool parseBootWrite(const QByteArray &image, sBootWrite *out, QByteArray *why);

} // namespace boot0
