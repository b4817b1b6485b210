#include "logmonitor/parserjson.h"

#include "logmonitor/textlogparser.h"

#include <QLocale>
#include <QMetaMethod>
#include <QVariant>

#include <cmath>

cParserJsonSink::cParserJsonSink(cTextLogParser *parser, Handler handler, QObject *parent)
    : QObject(parent), m_handler(std::move(handler)), m_senderMeta(parser->metaObject())
{
    // Every signal the parser class itself declares, each to its own slot id.
    const QMetaObject *meta = m_senderMeta;
    const int slotBase = QObject::staticMetaObject.methodCount();
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        if (meta->method(i).methodType() != QMetaMethod::Signal)
            continue;
        QMetaObject::connect(parser, i, this, slotBase + m_signals.size(), Qt::DirectConnection);
        m_signals.append(i);
    }
}

QByteArray cParserJsonSink::quote(const QString &text)
{
    QByteArray out;
    out.reserve(text.size() + 2);
    out += '"';
    const QByteArray utf8 = text.toUtf8();
    for (const char ch : utf8) {
        const unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                qsnprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += ch;
            }
        }
    }
    out += '"';
    return out;
}

static QByteArray jsonValue(int type, const void *data)
{
    const QVariant v(type, data);
    switch (type) {
    case QMetaType::Bool:
        return v.toBool() ? "true" : "false";
    case QMetaType::QString:
        return cParserJsonSink::quote(v.toString());
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = v.toDouble();
        if (!std::isfinite(d))
            return "null";   // JSON has no infinities
        return QString::number(d, 'g', QLocale::FloatingPointShortest).toLatin1();
    }
    case QMetaType::UChar:
    case QMetaType::UShort:
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return QByteArray::number(v.toULongLong());
    default:
        if (v.canConvert<qlonglong>())
            return QByteArray::number(v.toLongLong());
        return cParserJsonSink::quote(v.toString());
    }
}

int cParserJsonSink::qt_metacall(QMetaObject::Call call, int id, void **args)
{
    id = QObject::qt_metacall(call, id, args);
    if (id < 0 || call != QMetaObject::InvokeMetaMethod)
        return id;
    if (id < m_signals.size() && m_handler) {
        const QMetaMethod m = m_senderMeta->method(m_signals.at(id));
        const QList<QByteArray> names = m.parameterNames();
        QByteArray json = "{";
        if (m.name() == "lineFound") {
            json += "\"line\": " + jsonValue(m.parameterType(0), args[1]);
        } else {
            json += "\"signal\": " + quote(QString::fromLatin1(m.name()));
            for (int i = 0; i < m.parameterCount(); ++i)
                json += ", " + quote(QString::fromLatin1(names.at(i))) + ": " + jsonValue(m.parameterType(i), args[i + 1]);
        }
        json += '}';
        m_handler(json);
    }
    return -1;
}
