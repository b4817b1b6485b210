/*
 * Validators that turn a QVariant into one canonical form and report Rejected, Accepted or
 * Corrected. Integers and reals end up as decimal text clamped to their range, and colours end up
 * as QColor. Points, sizes, rects and ranges end up as QPoint, QSize, QRect and QPointF. For the
 * geometry types, free text is split by captureNumbers, and each part then goes through the
 * integer or double rule (toBoundedInt, toBoundedDouble). Both rules read texts through
 * textToDouble, so an overflowing exponent still counts as a number. finish and finishText return
 * Accepted only when v already holds the exact canonical type and value, and otherwise overwrite
 * v.
 */
#include "vbx/validators.h"

#include <QColor>
#include <QLocale>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRegularExpression>
#include <QSize>
#include <QStringList>

#include <cfloat>
#include <cmath>

// Process-wide instances, built during static initialization; the header exports them for every
// browser to share.
TIntValidator s_IntValidator(INT_MIN, INT_MAX);
TIntValidator s_ByteValidator(0, 255);
TIntValidator s_WordValidator(0, 65535);
TIntValidator s_PositiveValidator(1, INT_MAX);
TIntValidator s_ZeroPositiveValidator(0, INT_MAX);
TDoubleValidator s_DoubleValidator(-DBL_MAX, DBL_MAX, 5);
TPointValidator s_PointValidator;
TSizeValidator s_SizeValidator;
TRectValidator s_RectValidator;
TRangeValidator s_RangeValidator;
TColorValidator s_ColorValidator;

namespace {

// Each number is taken whole (atomic), so the separator of at least one
// character cannot be carved out of a number: "123" is one number, not the
// point (12, 3). Separators are lazy so that a minus sign before a number
// stays with it.
const char kIntPart[] = "((?>-?\\d+))";
// A real part is digits with an optional point and fraction ("1", "1.", "1.5") or a bare fraction
// (".5"); there is no exponent part, so text such as "1e5" reads as the two numbers 1 and 5.
const char kRealPart[] = "((?>-?\\d+(?:\\.\\d*)?|-?\\.\\d+))";

// Captures `count` numbers from the text of v; false when the text has fewer.
bool captureNumbers(const QVariant &v, int count, bool real, QStringList *parts)
{
    // Compiled patterns are cached per count and kind, indexed by count, so count must stay in
    // 0..4; an empty pattern marks a slot not yet built.
    static QRegularExpression intRx[5], realRx[5];
    QRegularExpression &rx = real ? realRx[count] : intRx[count];
    if (rx.pattern().isEmpty()) {
        QStringList p;
        for (int i = 0; i < count; ++i)
            p << QString::fromLatin1(real ? kRealPart : kIntPart);
        // For two integers the pattern is the number part, then "\D+?", then the number part. The
        // match is not anchored, so leading text and any numbers past count are ignored: "x 10,
        // -20, 30" gives 10 and -20. Because the separator needs at least one character, "10-20"
        // gives 10 and 20: the minus is taken as the separator.
        rx.setPattern(p.join(QStringLiteral("\\D+?")));
    }
    const QRegularExpressionMatch m = rx.match(v.toString());
    if (!m.hasMatch())
        return false;
    parts->clear();
    for (int i = 1; i <= count; ++i)
        parts->append(m.captured(i));
    return true;
}

// A decimal number in plain or exponent notation. QString::toDouble refuses
// one whose exponent overflows or underflows; such a text is still a number,
// just a very large or very small one.
double textToDouble(const QString &text, bool *ok)
{
    double d = text.toDouble(ok);
    if (*ok)
        return d;
    static const QRegularExpression number(
        QStringLiteral("\\A([+-]?)(\\d*)(?:\\.(\\d*))?(?:[eE]([+-]?\\d+))?\\z"));
    const QRegularExpressionMatch m = number.match(text);
    if (!m.hasMatch() || (m.captured(2).isEmpty() && m.captured(3).isEmpty()))
        return 0;
    *ok = true;
    const bool negative = m.captured(1) == QLatin1String("-");
    // The decimal magnitude of the leading non-zero digit tells an overflow
    // (infinity) from an underflow (zero).
    QString digits = m.captured(2);
    while (digits.startsWith(QLatin1Char('0')))
        digits.remove(0, 1);
    qint64 magnitude = 0;
    if (!digits.isEmpty()) {
        // Magnitude is the power of ten of the leading digit: "0012" strips to "12", giving 1.
        magnitude = digits.size() - 1;
    } else {
        const QString fraction = m.captured(3);
        int zeros = 0;
        while (zeros < fraction.size() && fraction.at(zeros) == QLatin1Char('0'))
            ++zeros;
        if (zeros == fraction.size())
            return negative ? -0.0 : 0.0; // all zeros
        // With no integer digits, the first non-zero fraction digit sets the magnitude: ".00123"
        // has two zeros, giving -3.
        magnitude = -(zeros + 1);
    }
    const QString exponentText = m.captured(4);
    bool exponentOk = true;
    qint64 exponent = exponentText.isEmpty() ? 0 : exponentText.toLongLong(&exponentOk);
    if (!exponentOk) // more digits than any real exponent: only its sign matters
        exponent = exponentText.startsWith(QLatin1Char('-')) ? -1000000 : 1000000;
    // Positive means overflow: "12e400" gives 1 + 400 > 0, so infinity. Otherwise it is underflow:
    // "0.00123e-400" gives -3 - 400, so signed zero.
    if (magnitude + exponent > 0)
        return negative ? -HUGE_VAL : HUGE_VAL;
    return negative ? -0.0 : 0.0;
}

// Each part through the integer rule; a part the rule rejects takes its minimum.
int boundedPart(const QVariant &v, int minimum, int maximum)
{
    bool ok = false;
    const int n = TIntValidator::toBoundedInt(v, minimum, maximum, &ok);
    return ok ? n : minimum;
}

double boundedRealPart(const QVariant &v, double minimum, double maximum)
{
    bool ok = false;
    const double d = TDoubleValidator::toBoundedDouble(v, minimum, maximum, &ok);
    return ok ? d : minimum;
}

template <typename T>
TValueValidator::EValidateResult finish(QVariant &v, const T &result)
{
    // A QPointF handed to the point validator never passes this test, because its type differs. It
    // is always rewritten as a QPoint and reported Corrected, even when the values match.
    if (v.userType() == qMetaTypeId<T>() && v.value<T>() == result)
        return TValueValidator::Accepted;
    v = QVariant::fromValue(result);
    return TValueValidator::Corrected;
}

TValueValidator::EValidateResult finishText(QVariant &v, const QString &text)
{
    if (v.userType() == QMetaType::QString && v.toString() == text)
        return TValueValidator::Accepted;
    v = text;
    return TValueValidator::Corrected;
}

} // namespace

QString vbx::numberText(double value)
{
    // Fixed notation with ten decimals, then trailing zeros and a bare point are trimmed: 2.5
    // prints as "2.5000000000" and becomes "2.5", and 3.0 becomes "3".
    QString s = QString::number(value, 'f', 10);
    if (s.contains(QLatin1Char('.'))) {
        while (s.endsWith(QLatin1Char('0')))
            s.chop(1);
        if (s.endsWith(QLatin1Char('.')))
            s.chop(1);
    }
    // A tiny negative such as -1e-11 rounds to "-0.0000000000" and trims to "-0", which is shown
    // as "0".
    if (s == QLatin1String("-0"))
        s = QStringLiteral("0");
    return s;
}

// ---- TIntValidator --------------------------------------------------------

TIntValidator::TIntValidator(int minimum, int maximum, QObject *parent)
    : TValueValidator(parent), m_min(minimum), m_max(maximum)
{
}

void TIntValidator::setRange(int minimum, int maximum)
{
    m_min = minimum;
    m_max = maximum;
}

int TIntValidator::toBoundedInt(const QVariant &v, int minimum, int maximum, bool *ok)
{
    *ok = false;
    // An invalid or null variant returns minimum with *ok false, so checkValue rejects it.
    if (!v.isValid() || v.isNull())
        return minimum;
    bool isInt = false;
    qint64 n = 0;
    // Booleans and other odd types convert to numbers in QVariant; only
    // numbers and texts count here.
    const int t = v.userType();
    // Bool is missing from this list, so QVariant(true) is rejected here rather than read as 1.
    const bool numeric = t == QMetaType::Int || t == QMetaType::UInt || t == QMetaType::LongLong
        || t == QMetaType::ULongLong || t == QMetaType::Double || t == QMetaType::Float
        || t == QMetaType::Long || t == QMetaType::ULong || t == QMetaType::Short || t == QMetaType::UShort
        || t == QMetaType::QString || t == QMetaType::QByteArray;
    if (!numeric)
        return minimum;
    const QString text = v.toString().trimmed();
    // Floating types skip the integer parse and go straight to rounding.
    if (t == QMetaType::Double || t == QMetaType::Float) {
        isInt = false;
    } else {
        // "12" parses here. "12.7", "1e3" and texts too long for qint64 fail and take the real
        // path, where "1e3" becomes 1000.
        n = text.toLongLong(&isInt);
    }
    if (!isInt) {
        bool isReal = false;
        const double d = (t == QMetaType::Double || t == QMetaType::Float) ? v.toDouble() : textToDouble(text, &isReal);
        if (t == QMetaType::Double || t == QMetaType::Float)
            isReal = true;
        if (!isReal || std::isnan(d))
            return minimum;
        // The value is clamped before qRound64, so an infinity or a huge double never overflows
        // qint64: "1e400" gives maximum, and 2.5 rounds to 3.
        if (d <= double(minimum))
            n = minimum;
        else if (d >= double(maximum))
            n = maximum;
        else
            n = qRound64(d);
    }
    *ok = true;
    // An integer text beyond int, such as "99999999999", is clamped to INT_MAX here.
    if (n < minimum)
        return minimum;
    if (n > maximum)
        return maximum;
    return int(n);
}

TValueValidator::EValidateResult TIntValidator::checkValue(QVariant &v)
{
    bool ok = false;
    const int n = toBoundedInt(v, m_min, m_max, &ok);
    if (!ok)
        return Rejected;
    // The result is always text, so an int 42 comes back as "42" with Corrected, while the text
    // "42" is Accepted.
    return finishText(v, QString::number(n));
}

// ---- TDoubleValidator -----------------------------------------------------

TDoubleValidator::TDoubleValidator(double minimum, double maximum, int decimals, QObject *parent)
    : TValueValidator(parent), m_min(minimum), m_max(maximum), m_decimals(decimals)
{
}

void TDoubleValidator::setRange(double minimum, double maximum)
{
    m_min = minimum;
    m_max = maximum;
}

double TDoubleValidator::toBoundedDouble(const QVariant &v, double minimum, double maximum, bool *ok)
{
    *ok = false;
    if (!v.isValid() || v.isNull())
        return minimum;
    const int t = v.userType();
    double d = 0;
    // Every numeric type except bool is read directly. Texts go through textToDouble, so "1e999"
    // becomes infinity and is clamped to maximum below.
    if (t == QMetaType::Double || t == QMetaType::Float || t == QMetaType::Int || t == QMetaType::UInt
        || t == QMetaType::LongLong || t == QMetaType::ULongLong || t == QMetaType::Long || t == QMetaType::ULong
        || t == QMetaType::Short || t == QMetaType::UShort) {
        d = v.toDouble();
    } else if (t == QMetaType::QString || t == QMetaType::QByteArray) {
        bool isReal = false;
        d = textToDouble(v.toString().trimmed(), &isReal);
        if (!isReal)
            return minimum;
    } else {
        return minimum;
    }
    // A NaN is refused, because it would pass through qBound unclamped.
    if (std::isnan(d))
        return minimum;
    *ok = true;
    return qBound(minimum, d, maximum);
}

QString TDoubleValidator::format(double value) const
{
    // Negative decimals use the shortest round-trip 'g' form, which may use an exponent. Otherwise
    // fixed notation is used: 1.5 with 5 decimals gives "1.50000".
    if (m_decimals < 0)
        return QString::number(value, 'g', QLocale::FloatingPointShortest);
    return QString::number(value, 'f', m_decimals);
}

TValueValidator::EValidateResult TDoubleValidator::checkValue(QVariant &v)
{
    bool ok = false;
    const double d = toBoundedDouble(v, m_min, m_max, &ok);
    if (!ok)
        return Rejected;
    return finishText(v, format(d));
}

// ---- TRegExpValidator -----------------------------------------------------

TRegExpValidator::TRegExpValidator(const QRegExp &rx, QObject *parent) : TValueValidator(parent), m_rx(rx) {}

TValueValidator::EValidateResult TRegExpValidator::checkValue(QVariant &v)
{
    if (!m_rx.isValid())
        return Accepted;
    QRegExp rx(m_rx); // exactMatch is not const
    // exactMatch needs the whole text: with the pattern "ab", the text "abc" is rejected.
    return rx.exactMatch(v.toString()) ? Accepted : Rejected;
}

// ---- TColorValidator ------------------------------------------------------

TValueValidator::EValidateResult TColorValidator::checkValue(QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return Rejected;
    // A QColor value is never corrected, only accepted when valid or rejected.
    if (v.userType() == QMetaType::QColor) {
        if (v.value<QColor>().isValid())
            return Accepted;
        return Rejected;
    }
    if (v.userType() == QMetaType::QString || v.userType() == QMetaType::QByteArray) {
        const QString text = v.toString().trimmed();
        // Colour names and "#rrggbb" forms are converted to a QColor and reported Corrected, even
        // when they were already valid text.
        if (QColor::isValidColor(text)) {
            v = QColor(text);
            return Corrected;
        }
    }
    // Decimal, or hexadecimal with a 0x prefix; a leading zero is not octal here.
    const QString text = v.toString().trimmed();
    bool ok = false;
    // "0xff0000" reads as 16711680 in base 16, and "010" reads as ten. An int variant reaches this
    // line too, through its decimal text.
    const uint rgb = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? text.mid(2).toUInt(&ok, 16)
                                                                             : text.toUInt(&ok, 10);
    if (ok) {
        // QColor(QRgb) ignores the top byte, so the result is always opaque.
        v = QColor(QRgb(rgb));
        return Corrected;
    }
    return Rejected;
}

// ---- geometry -------------------------------------------------------------

TPointValidator::TPointValidator(int minX, int maxX, int minY, int maxY, QObject *parent)
    : TValueValidator(parent), m_b{minX, maxX, minY, maxY}
{
}

void TPointValidator::setBounds(int minX, int maxX, int minY, int maxY)
{
    // m_b holds minX, maxX, minY, maxY in that order; the size, rect and range validators use the
    // same four-slot layout.
    m_b[0] = minX; m_b[1] = maxX; m_b[2] = minY; m_b[3] = maxY;
}

TValueValidator::EValidateResult TPointValidator::checkValue(QVariant &v)
{
    QVariant x, y;
    if (v.userType() == QMetaType::QPoint || v.userType() == QMetaType::QPointF) {
        // toPoint rounds the coordinates of a QPointF.
        const QPoint p = v.toPoint();
        x = p.x();
        y = p.y();
    } else {
        QStringList parts;
        if (!captureNumbers(v, 2, false, &parts))
            return Rejected;
        x = parts[0];
        y = parts[1];
    }
    // Parts out of range are clamped, not rejected: "99999999999 5" becomes the point (2147483647,
    // 5).
    return finish(v, QPoint(boundedPart(x, m_b[0], m_b[1]), boundedPart(y, m_b[2], m_b[3])));
}

TSizeValidator::TSizeValidator(int minW, int maxW, int minH, int maxH, QObject *parent)
    : TValueValidator(parent), m_b{minW, maxW, minH, maxH}
{
}

void TSizeValidator::setBounds(int minW, int maxW, int minH, int maxH)
{
    m_b[0] = minW; m_b[1] = maxW; m_b[2] = minH; m_b[3] = maxH;
}

TValueValidator::EValidateResult TSizeValidator::checkValue(QVariant &v)
{
    QVariant w, h;
    if (v.userType() == QMetaType::QSize || v.userType() == QMetaType::QSizeF) {
        // toSize rounds a QSizeF in the same way toPoint rounds a point.
        const QSize s = v.toSize();
        w = s.width();
        h = s.height();
    } else {
        QStringList parts;
        if (!captureNumbers(v, 2, false, &parts))
            return Rejected;
        w = parts[0];
        h = parts[1];
    }
    return finish(v, QSize(boundedPart(w, m_b[0], m_b[1]), boundedPart(h, m_b[2], m_b[3])));
}

TRectValidator::TRectValidator(int minPos, int maxPos, int minExtent, int maxExtent, QObject *parent)
    : TValueValidator(parent), m_b{minPos, maxPos, minExtent, maxExtent}
{
}

void TRectValidator::setBounds(int minPos, int maxPos, int minExtent, int maxExtent)
{
    m_b[0] = minPos; m_b[1] = maxPos; m_b[2] = minExtent; m_b[3] = maxExtent;
}

TValueValidator::EValidateResult TRectValidator::checkValue(QVariant &v)
{
    QVariant p[4];
    if (v.userType() == QMetaType::QRect || v.userType() == QMetaType::QRectF) {
        const QRect r = v.toRect();
        p[0] = r.x(); p[1] = r.y(); p[2] = r.width(); p[3] = r.height();
    } else {
        QStringList parts;
        if (!captureNumbers(v, 4, false, &parts))
            return Rejected;
        for (int i = 0; i < 4; ++i)
            p[i] = parts[i];
    }
    // x and y share the position bounds and width and height share the extent bounds: "10 20 30
    // 40" becomes QRect(10, 20, 30, 40).
    return finish(v, QRect(boundedPart(p[0], m_b[0], m_b[1]), boundedPart(p[1], m_b[0], m_b[1]),
                           boundedPart(p[2], m_b[2], m_b[3]), boundedPart(p[3], m_b[2], m_b[3])));
}

TRangeValidator::TRangeValidator(double minFrom, double maxFrom, double minTo, double maxTo, QObject *parent)
    : TValueValidator(parent), m_b{minFrom, maxFrom, minTo, maxTo}
{
}

void TRangeValidator::setBounds(double minFrom, double maxFrom, double minTo, double maxTo)
{
    m_b[0] = minFrom; m_b[1] = maxFrom; m_b[2] = minTo; m_b[3] = maxTo;
}

TValueValidator::EValidateResult TRangeValidator::checkValue(QVariant &v)
{
    QVariant from, to;
    if (v.userType() == QMetaType::QPointF || v.userType() == QMetaType::QPoint) {
        const QPointF p = v.toPointF();
        from = p.x();
        to = p.y();
    } else {
        QStringList parts;
        // Real parts are taken whole: "1..5" reads as "1." and then 5, with the second dot as
        // separator, and "-3--1" reads as -3 and -1.
        if (!captureNumbers(v, 2, true, &parts))
            return Rejected;
        from = parts[0];
        to = parts[1];
    }
    // A QPoint input is always rewritten as a QPointF and reported Corrected.
    return finish(v, QPointF(boundedRealPart(from, m_b[0], m_b[1]), boundedRealPart(to, m_b[2], m_b[3])));
}
