/*
 * Serializes each signal emission of a cTextLogParser into one JSON object and passes the bytes to
 * a handler. The constructor walks the parser's meta-object and works out, for every signal, the
 * literal text that goes before each argument and that argument's metatype. It then connects each
 * signal directly to a numbered slot of this object. qt_metacall receives those slot calls,
 * rebuilds m_buffer from the stored pieces and the raw argument pointers, and hands it to
 * m_handler. The local append helpers write the common types straight into the buffer, without
 * building a QVariant.
 */
#include "logmonitor/parserjson.h"

#include "logmonitor/textlogparser.h"

#include <QLocale>
#include <QMetaMethod>
#include <QVariant>

#include <cmath>

namespace {

// Writes the decimal digits backwards from the end of a stack buffer; 24 bytes hold the 20 digits
// of the largest quint64. The do-while makes 0 print as "0", and 307 fills '7', '0', '3' from the
// right, giving "307".
void appendUnsigned(QByteArray &out, quint64 v)
{
    char buf[24];
    char *p = buf + sizeof buf;
    do {
        *--p = char('0' + v % 10);
        v /= 10;
    } while (v);
    out.append(p, int(buf + sizeof buf - p));
}

// Negates in unsigned arithmetic, so the most negative qint64, -9223372036854775808, becomes
// 9223372036854775808 without signed overflow.
void appendSigned(QByteArray &out, qint64 v)
{
    if (v < 0) {
        out.append('-');
        appendUnsigned(out, 0 - quint64(v));
    } else {
        appendUnsigned(out, quint64(v));
    }
}

void appendDouble(QByteArray &out, double d)
{
    if (!std::isfinite(d)) {
        out.append("null");   // JSON has no infinities
        return;
    }
    // Integral values of moderate size print as plain integers in Qt's
    // shortest "g" form too; anything else goes through Qt.
    if (d == std::floor(d) && std::fabs(d) < 1e6 && !(d == 0 && std::signbit(d))) {
        // For example, 42.0 becomes "42" here, while 0.5, 1e6 and -0.0 take the Qt path below;
        // -0.0 is kept out so the integer cast cannot drop its sign.
        appendSigned(out, qint64(d));
        return;
    }
    out.append(QString::number(d, 'g', QLocale::FloatingPointShortest).toLatin1());
}

// Any other type, as a QVariant would give it.
void appendVariant(QByteArray &out, int type, const void *data)
{
    // Any type convertible to qlonglong is written as a bare integer; anything else becomes the
    // quoted text of toString.
    const QVariant v(type, data);
    if (v.canConvert<qlonglong>())
        out.append(QByteArray::number(v.toLongLong()));
    else
        cParserJsonSink::appendQuoted(out, v.toString());
}

void appendValue(QByteArray &out, int type, const void *data)
{
    // type is the parameter's metatype id and data points at the argument's storage, so each case
    // casts to exactly that C++ type.
    switch (type) {
    case QMetaType::Bool: out.append(*static_cast<const bool *>(data) ? "true" : "false"); break;
    case QMetaType::QString: cParserJsonSink::appendQuoted(out, *static_cast<const QString *>(data)); break;
    case QMetaType::Double: appendDouble(out, *static_cast<const double *>(data)); break;
    case QMetaType::Float: appendDouble(out, double(*static_cast<const float *>(data))); break;
    case QMetaType::UChar: appendUnsigned(out, *static_cast<const uchar *>(data)); break;
    case QMetaType::UShort: appendUnsigned(out, *static_cast<const ushort *>(data)); break;
    case QMetaType::UInt: appendUnsigned(out, *static_cast<const uint *>(data)); break;
    case QMetaType::ULong: appendUnsigned(out, *static_cast<const ulong *>(data)); break;
    case QMetaType::ULongLong: appendUnsigned(out, *static_cast<const qulonglong *>(data)); break;
    case QMetaType::Short: appendSigned(out, *static_cast<const short *>(data)); break;
    case QMetaType::Int: appendSigned(out, *static_cast<const int *>(data)); break;
    case QMetaType::Long: appendSigned(out, *static_cast<const long *>(data)); break;
    case QMetaType::LongLong: appendSigned(out, *static_cast<const qlonglong *>(data)); break;
    case QMetaType::SChar: appendSigned(out, *static_cast<const signed char *>(data)); break;
    default: appendVariant(out, type, data); break;
    }
}

} // namespace

cParserJsonSink::cParserJsonSink(cTextLogParser *parser, Handler handler, QObject *parent)
    : QObject(parent), m_handler(std::move(handler))
{
    // Every signal the parser class itself declares, each to its own slot id,
    // with its member names quoted once here rather than at every emission.
    const QMetaObject *meta = parser->metaObject();
    // Slot ids given to connect are absolute; adding QObject's method count makes the id that
    // QObject::qt_metacall leaves over equal the index into m_signals.
    const int slotBase = QObject::staticMetaObject.methodCount();
    // Starting at methodOffset visits only the methods the meta-object's own class declares, not
    // inherited ones.
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod m = meta->method(i);
        if (m.methodType() != QMetaMethod::Signal)
            continue;
        sSignal s;
        const QList<QByteArray> names = m.parameterNames();
        // lineFound writes only its first argument, under the key "line".
        if (m.name() == "lineFound") {
            s.before << QByteArray("{\"line\": ");
            s.types << m.parameterType(0);
        } else {
            // The signal name goes only into the first prefix, and head is cleared after it. For a
            // signal vin(quint32 v), the single prefix is {"signal": "vin", "v": and an emission
            // of 12000 yields {"signal": "vin", "v": 12000}.
            QByteArray head = "{\"signal\": " + quote(QString::fromLatin1(m.name()));
            for (int p = 0; p < m.parameterCount(); ++p) {
                s.before << head + ", " + quote(QString::fromLatin1(names.at(p))) + ": ";
                s.types << m.parameterType(p);
                head.clear();
            }
            // A parameterless signal still needs one entry to carry the opening text; UnknownType
            // tells qt_metacall to skip the value, giving {"signal": "<name>"}.
            if (s.before.isEmpty()) {
                s.before << head;
                s.types << QMetaType::UnknownType;   // nothing to write
            }
        }
        // The direct connection runs qt_metacall on the emitting thread, and m_buffer is reused on
        // each call with no lock.
        QMetaObject::connect(parser, i, this, slotBase + m_signals.size(), Qt::DirectConnection);
        m_signals.append(s);
    }
    // Reserved, so that emptying it between emissions keeps the allocation.
    m_buffer.reserve(4096);
}

void cParserJsonSink::appendQuoted(QByteArray &out, const QString &text)
{
    const int n = text.size();
    const QChar *d = text.constData();
    // At most six bytes per character (\u00XX; UTF-8 takes three).
    const int at = out.size();
    // Grows once to the worst case and shrinks at the end, so the loop writes through a raw
    // pointer instead of appending byte by byte.
    out.resize(at + 6 * n + 2);
    char *o = out.data() + at;
    *o++ = '"';
    for (int i = 0; i < n; ++i) {
        const ushort c = d[i].unicode();
        // Printable ASCII passes through with only the quote and the backslash escaped; 0x7F is
        // also copied unchanged.
        if (c >= 0x20 && c < 0x80) {
            if (c == '"' || c == '\\')
                *o++ = '\\';
            *o++ = char(c);
        } else if (c < 0x20) {
            *o++ = '\\';
            switch (c) {
            case '\n': *o++ = 'n'; break;
            case '\r': *o++ = 'r'; break;
            case '\t': *o++ = 't'; break;
            case '\b': *o++ = 'b'; break;
            case '\f': *o++ = 'f'; break;
            default: {
                static const char hex[] = "0123456789abcdef";
                *o++ = 'u';
                *o++ = '0';
                *o++ = '0';
                *o++ = hex[c >> 4];
                *o++ = hex[c & 15];
            }
            }
        } else if (c < 0x800) {
            *o++ = char(0xC0 | (c >> 6));
            *o++ = char(0x80 | (c & 0x3F));
        } else if (!QChar::isSurrogate(c)) {
            *o++ = char(0xE0 | (c >> 12));
            *o++ = char(0x80 | ((c >> 6) & 0x3F));
            *o++ = char(0x80 | (c & 0x3F));
        } else {
            // Surrogates (never in device text): Qt's own encoder decides.
            out.resize(at);
            // Truncating to at drops the partial literal, so quote's UTF-8 conversion starts again
            // from the first character.
            out.append(quote(text));
            return;
        }
    }
    *o++ = '"';
    // Shrinks to the bytes actually written; for "é" (U+00E9) that is the opening quote, C3, A9
    // and the closing quote, 4 of the 8 bytes reserved.
    out.resize(int(o - out.constData()));
}

QByteArray cParserJsonSink::quote(const QString &text)
{
    QByteArray out;
    out.reserve(text.size() + 2);
    out += '"';
    const QByteArray utf8 = text.toUtf8();
    // Escapes byte by byte on the UTF-8 form; bytes of multi-byte sequences are all 0x80 or above,
    // so they reach the default branch and are copied unchanged.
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

int cParserJsonSink::qt_metacall(QMetaObject::Call call, int id, void **args)
{
    // QObject handles its own method ids first and returns what is left; a negative id means the
    // call was consumed there.
    id = QObject::qt_metacall(call, id, args);
    if (id < 0 || call != QMetaObject::InvokeMetaMethod)
        return id;
    // Ids past m_signals, or a missing handler, are still acknowledged but produce no output.
    if (id < m_signals.size() && m_handler) {
        const sSignal &s = m_signals.at(id);
        // resize(0) keeps the 4096 bytes reserved in the constructor.
        m_buffer.resize(0);
        // args[0] is the return-value slot, so the signal's i-th argument is args[i + 1].
        for (int i = 0; i < s.before.size(); ++i) {
            m_buffer.append(s.before.at(i));
            if (s.types.at(i) != QMetaType::UnknownType)
                appendValue(m_buffer, s.types.at(i), args[i + 1]);
        }
        m_buffer.append('}');
        // The handler gets a reference to m_buffer, whose contents the next emission overwrites.
        m_handler(m_buffer);
    }
    // Returning -1 marks the call as handled.
    return -1;
}
