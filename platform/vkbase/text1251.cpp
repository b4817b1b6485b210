#include "vkbase/text1251.h"

#include <QTextCodec>

namespace vk {

static QTextCodec *codec1251()
{
    static QTextCodec *c = QTextCodec::codecForName("Windows-1251");
    return c;
}

QByteArray toLocal8(const QString &text)
{
    QTextCodec *c = codec1251();
    return c ? c->fromUnicode(text) : text.toLatin1();
}

QString fromLocal8(const QByteArray &bytes)
{
    QTextCodec *c = codec1251();
    return c ? c->toUnicode(bytes) : QString::fromLatin1(bytes);
}

QString fromLocal8(const char *text, int length)
{
    if (!text)
        return QString();
    return fromLocal8(length < 0 ? QByteArray(text) : QByteArray(text, length));
}

} // namespace vk
