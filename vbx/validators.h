#pragma once
// Validators of browser values: each accepts, corrects or rejects a value.
//
// checkValue(v) returns 0 (rejected; v untouched), 1 (accepted unchanged) or
// 2 (accepted after v was replaced by its corrected, canonical form).
// "Unchanged" is strict: v must already have the canonical type and value,
// so an int 42 handed to an integer validator comes back as the text "42".
//
// The point, size, rect and range validators read free text with the numbers
// in order, separated by anything that is not part of a number; a minus sign
// right before a number belongs to it ("10,-20" is the point 10, -20).
#include "vbx/vbx_global.h"

#include <QObject>
#include <QRegExp>
#include <QVariant>

#include <climits>

class VBX_EXPORT TValueValidator : public QObject
{
    Q_OBJECT
public:
    enum EValidateResult { Rejected = 0, Accepted = 1, Corrected = 2 };

    explicit TValueValidator(QObject *parent = nullptr) : QObject(parent) {}
    virtual EValidateResult checkValue(QVariant &v) = 0;
};

// Integers, kept as decimal text.
class VBX_EXPORT TIntValidator : public TValueValidator
{
    Q_OBJECT
public:
    explicit TIntValidator(int minimum = INT_MIN, int maximum = INT_MAX, QObject *parent = nullptr);

    void setRange(int minimum, int maximum);
    void setMinimum(int minimum) { m_min = minimum; }
    void setMaximum(int maximum) { m_max = maximum; }
    int minimum() const { return m_min; }
    int maximum() const { return m_max; }

    EValidateResult checkValue(QVariant &v) override;

    // The integer rule alone: *ok false when v is no number; else the number
    // clamped to [minimum, maximum] (fractions rounded, infinities to the limits).
    static int toBoundedInt(const QVariant &v, int minimum, int maximum, bool *ok);

private:
    int m_min, m_max;
};

// Real numbers, kept as fixed-point text with `decimals` digits after the
// point; negative decimals keep the shortest text that reads back exactly.
class VBX_EXPORT TDoubleValidator : public TValueValidator
{
    Q_OBJECT
public:
    explicit TDoubleValidator(double minimum = -1.7976931348623157e308, double maximum = 1.7976931348623157e308,
                              int decimals = 5, QObject *parent = nullptr);

    void setRange(double minimum, double maximum);
    void setMinimum(double minimum) { m_min = minimum; }
    void setMaximum(double maximum) { m_max = maximum; }
    void setDecimals(int decimals) { m_decimals = decimals; }
    double minimum() const { return m_min; }
    double maximum() const { return m_max; }
    int decimals() const { return m_decimals; }

    EValidateResult checkValue(QVariant &v) override;

    // The double rule alone: *ok false when v is no number; else clamped.
    static double toBoundedDouble(const QVariant &v, double minimum, double maximum, bool *ok);
    QString format(double value) const;

private:
    double m_min, m_max;
    int m_decimals;
};

// Texts matching a regular expression as a whole; an invalid expression accepts all.
class VBX_EXPORT TRegExpValidator : public TValueValidator
{
    Q_OBJECT
public:
    explicit TRegExpValidator(const QRegExp &rx = QRegExp(), QObject *parent = nullptr);
    void setRegExp(const QRegExp &rx) { m_rx = rx; }
    const QRegExp &regexp() const { return m_rx; }
    EValidateResult checkValue(QVariant &v) override;

private:
    QRegExp m_rx;
};

// Colours: anything QColor understands, or an unsigned number as 0xRRGGBB.
class VBX_EXPORT TColorValidator : public TValueValidator
{
    Q_OBJECT
public:
    explicit TColorValidator(QObject *parent = nullptr) : TValueValidator(parent) {}
    EValidateResult checkValue(QVariant &v) override;
};

// QPoint; x in [minX, maxX], y in [minY, maxY].
class VBX_EXPORT TPointValidator : public TValueValidator
{
    Q_OBJECT
public:
    explicit TPointValidator(int minX = INT_MIN, int maxX = INT_MAX, int minY = INT_MIN, int maxY = INT_MAX,
                             QObject *parent = nullptr);
    void setBounds(int minX, int maxX, int minY, int maxY);
    EValidateResult checkValue(QVariant &v) override;

private:
    int m_b[4];
};

// QSize; width in [minW, maxW], height in [minH, maxH].
class VBX_EXPORT TSizeValidator : public TValueValidator
{
    Q_OBJECT
public:
    explicit TSizeValidator(int minW = INT_MIN, int maxW = INT_MAX, int minH = INT_MIN, int maxH = INT_MAX,
                            QObject *parent = nullptr);
    void setBounds(int minW, int maxW, int minH, int maxH);
    EValidateResult checkValue(QVariant &v) override;

private:
    int m_b[4];
};

// QRect as x, y, width, height: x and y in [minPos, maxPos], width and
// height in [minExtent, maxExtent].
class VBX_EXPORT TRectValidator : public TValueValidator
{
    Q_OBJECT
public:
    explicit TRectValidator(int minPos = INT_MIN, int maxPos = INT_MAX, int minExtent = INT_MIN,
                            int maxExtent = INT_MAX, QObject *parent = nullptr);
    void setBounds(int minPos, int maxPos, int minExtent, int maxExtent);
    EValidateResult checkValue(QVariant &v) override;

private:
    int m_b[4];
};

// A range (from, to) held as QPointF: from in [minFrom, maxFrom], to in [minTo, maxTo].
class VBX_EXPORT TRangeValidator : public TValueValidator
{
    Q_OBJECT
public:
    explicit TRangeValidator(double minFrom = -2147483648.0, double maxFrom = 2147483647.0,
                             double minTo = -2147483648.0, double maxTo = 2147483647.0, QObject *parent = nullptr);
    void setBounds(double minFrom, double maxFrom, double minTo, double maxTo);
    EValidateResult checkValue(QVariant &v) override;

private:
    double m_b[4];
};

// Shared instances used by every browser.
extern VBX_EXPORT TIntValidator s_IntValidator;          // INT_MIN .. INT_MAX
extern VBX_EXPORT TIntValidator s_ByteValidator;         // 0 .. 255
extern VBX_EXPORT TIntValidator s_WordValidator;         // 0 .. 65535
extern VBX_EXPORT TIntValidator s_PositiveValidator;     // 1 .. INT_MAX
extern VBX_EXPORT TIntValidator s_ZeroPositiveValidator; // 0 .. INT_MAX
extern VBX_EXPORT TDoubleValidator s_DoubleValidator;    // unbounded, 5 decimals
extern VBX_EXPORT TPointValidator s_PointValidator;
extern VBX_EXPORT TSizeValidator s_SizeValidator;
extern VBX_EXPORT TRectValidator s_RectValidator;
extern VBX_EXPORT TRangeValidator s_RangeValidator;
extern VBX_EXPORT TColorValidator s_ColorValidator;

namespace vbx {
// Shortest plain decimal text of a number (no exponent, at most 10 decimals).
VBX_EXPORT QString numberText(double value);
}
