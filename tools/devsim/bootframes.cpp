/*
 * Builds and checks the frames of the boot loader exchange, and unpacks the parameter block of one
 * RAM program. buildFrame lays out the fixed 28-byte header with putWord, appends the image and
 * stores a crc32 taken from offset 20 onward. cFrameReader::feed does the reverse on a growing
 * buffer: it hunts for the two magic words, checks the fixed header fields, waits for the body and
 * checks the CRC before handing out the image. parseBootWrite then reads the block at
 * kBootProgrammer inside an accepted image.
 */
#include "bootframes.h"

namespace boot0 {

const QByteArray kAck("\x55\xAA", 2);
const QByteArray kNack("\xAA\x55", 2);

quint32 crc32(const char *data, qint64 size, quint32 crc)
{
    // The lookup table is built once, on the first call, by the static lambda; ready only exists
    // to force that initialisation.
    static quint32 table[256];
    static const bool ready = [] {
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            table[i] = c;
        }
        return true;
    }();
    Q_UNUSED(ready)
    crc = ~crc;
    for (qint64 i = 0; i < size; ++i)
        crc = table[(crc ^ static_cast<quint8>(data[i])) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

quint32 word(const QByteArray &b, int at)
{
    // Reads four bytes starting at at as a little-endian value, so the bytes 01 02 03 04 give
    // 0x04030201.
    return static_cast<quint32>(static_cast<quint8>(b.at(at))) |
           static_cast<quint32>(static_cast<quint8>(b.at(at + 1))) << 8 |
           static_cast<quint32>(static_cast<quint8>(b.at(at + 2))) << 16 |
           static_cast<quint32>(static_cast<quint8>(b.at(at + 3))) << 24;
}

void putWord(QByteArray *b, int at, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        (*b)[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

QByteArray buildFrame(const QByteArray &image)
{
    // Bytes 12..15 and 24..27 stay zero from this fill, and feed() requires them to be zero.
    QByteArray f(kHeaderSize, '\0');
    putWord(&f, 0, kMagic1);
    putWord(&f, 4, kMagic2);
    f[8] = 0x01;
    f[9] = 0x01;
    f[10] = static_cast<char>(0xFF);
    f[11] = 0x00;
    putWord(&f, 20, static_cast<quint32>(image.size()));
    f += image;
    // The CRC covers the length word, the zero word at 24 and the image. For a 5-byte image that
    // is bytes 20..32, 13 bytes. It is written last because it must see the finished frame.
    putWord(&f, 16, crc32(f.constData() + 20, f.size() - 20));
    return f;
}

int cFrameReader::pendingFrameBytes() const
{
    // The whole buffer counts only when it begins with both magic words. Otherwise the reader is
    // still hunting and the result is 0.
    return m_buf.size() >= 8 && word(m_buf, 0) == kMagic1 && word(m_buf, 4) == kMagic2 ? m_buf.size() : 0;
}

cFrameReader::eEvent cFrameReader::feed(const QByteArray &bytes)
{
    m_buf += bytes;
    static const QByteArray magic = [] {
        QByteArray m(8, '\0');
        putWord(&m, 0, kMagic1);
        putWord(&m, 4, kMagic2);
        return m;
    }();
    for (;;) {
        // Resynchronise on the magic words; keep a tail that may start them.
        const int at = m_buf.indexOf(magic);
        if (at < 0) {
            // No magic was found, so only the last seven bytes are kept, because an eight-byte
            // magic split across two reads could begin there. A shorter buffer is kept whole.
            m_buf = m_buf.right(magic.size() - 1);
            return eEvent::None;
        }
        m_buf.remove(0, at);
        if (m_buf.size() < kHeaderSize)
            return eEvent::None;
        const quint32 length = word(m_buf, 20);
        const bool fixedOk = m_buf.mid(8, 4) == QByteArray("\x01\x01\xFF\x00", 4) && word(m_buf, 12) == 0 &&
                             word(m_buf, 24) == 0;
        if (!fixedOk || length == 0 || length > kMaxImage) {
            m_reason = !fixedOk ? "bad header" : "bad length";
            m_buf.remove(0, magic.size());      // look for the next frame after these magic words
            return eEvent::Bad;
        }
        // The header is valid but the body is incomplete, so everything stays buffered until more
        // bytes arrive.
        if (static_cast<quint32>(m_buf.size()) < kHeaderSize + length)
            return eEvent::None;
        const QByteArray frame = m_buf.left(kHeaderSize + static_cast<int>(length));
        // The frame is consumed before the CRC check. A bad CRC therefore drops the whole frame,
        // and the next call starts after it.
        m_buf.remove(0, frame.size());
        if (crc32(frame.constData() + 20, frame.size() - 20) != word(frame, 16)) {
            m_reason = "bad CRC";
            return eEvent::Bad;
        }
        m_image = frame.mid(kHeaderSize);
        return eEvent::Frame;
    }
}

bool parseBootWrite(const QByteArray &image, sBootWrite *out, QByteArray *why)
{
    // The block starts at 19072 and takes 13 bytes, so the image needs at least 19085 bytes.
    if (image.size() < kBootProgrammer + kParamBlock) {
        *why = "too short for a parameter block";
        return false;
    }
    const int p = kBootProgrammer;
    // Layout: offset at 19072, length at 19076, flag byte at 19080, CRC at 19081..19084 (not
    // word-aligned), data from 19085. For an image of 19185 bytes, 100 data bytes follow, so the
    // length must be 100.
    const quint32 offset = word(image, p);
    const quint32 length = word(image, p + 4);
    const quint8 one = static_cast<quint8>(image.at(p + 8));
    const quint32 crc = word(image, p + 9);
    const QByteArray data = image.mid(p + kParamBlock);
    if (one != 1) {
        *why = "parameter block flag is not 1";
        return false;
    }
    if (length != static_cast<quint32>(data.size())) {
        *why = "data length " + QByteArray::number(length) + " but " + QByteArray::number(data.size()) + " bytes follow";
        return false;
    }
    if (crc32(data) != crc) {
        *why = "data CRC mismatch";
        return false;
    }
    out->offset = offset;
    out->data = data;
    return true;
}

} // namespace boot0
