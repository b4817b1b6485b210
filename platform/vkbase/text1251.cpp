#include "vkbase/text1251.h"

#include <QTextCodec>

namespace vk {

static QTextCodec *codec1251()
{
    static QTextCodec *c = QTextCodec::codecForName("Windows-1251");
    return c;
}

namespace {

// Windows-1251 is one character per byte: the codec's answer for each byte,
// taken once, decodes any text with a table look-up and no second copy.
struct sTable
{
    ushort chars[256];
    bool valid = true;

    sTable()
    {
        QTextCodec *c = codec1251();
        for (int b = 0; b < 256; ++b) {
            const char byte = char(b);
            const QString one = c ? c->toUnicode(&byte, 1) : QString(QLatin1Char(byte));
            if (one.size() != 1)
                valid = false;   // the codec is not what we think: leave it to the codec
            chars[b] = one.isEmpty() ? 0 : one.at(0).unicode();
        }
    }
};

const sTable &table()
{
    static const sTable t;
    return t;
}

} // namespace

QByteArray toLocal8(const QString &text)
{
    QTextCodec *c = codec1251();
    return c ? c->fromUnicode(text) : text.toLatin1();
}

QString fromLocal8(const char *text, int length)
{
    if (!text)
        return QString();
    if (length < 0)
        length = int(qstrlen(text));
    const sTable &t = table();
    if (!t.valid || length == 0) {
        QTextCodec *c = codec1251();
        return c ? c->toUnicode(text, length) : QString::fromLatin1(text, length);
    }
    QString out(length, Qt::Uninitialized);
    ushort *o = reinterpret_cast<ushort *>(out.data());
    const uchar *in = reinterpret_cast<const uchar *>(text);
    for (int i = 0; i < length; ++i)
        o[i] = t.chars[in[i]];
    return out;
}

QString fromLocal8(const QByteArray &bytes)
{
    return fromLocal8(bytes.constData(), bytes.size());
}

} // namespace vk
