// Validators: one table of cases per validator.
#include "vbx/validators.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QSize>

namespace {

// One row of a validator table: input is handed to checkValue, and result is the code it must
// return.
struct Case
{
    const char *name;
    QVariant input;
    int result;
    QVariant expected; // the value after the check (ignored when rejected)
};

// checkValue takes the variant by reference and may rewrite it, so each case works on a copy and,
// when refused, compares it with the original.
void runTable(TValueValidator &validator, const std::vector<Case> &cases)
{
    for (const Case &c : cases) {
        QVariant v = c.input;
        const int r = validator.checkValue(v);
        EXPECT_EQ(r, c.result) << c.name;
        if (c.result == TValueValidator::Rejected) {
            EXPECT_EQ(v, c.input) << c.name << ": a rejected value stays untouched";
        } else {
            // The type is checked as well as the value because QVariant comparison may convert
            // between types, so an int 42 could compare equal to the text "42".
            EXPECT_EQ(v.userType(), c.expected.userType()) << c.name;
            EXPECT_EQ(v, c.expected) << c.name << ": got " << v.toString().toStdString();
        }
    }
}

} // namespace

TEST(IntValidator, ByteRangeCorrectsAcceptsAndRejects)
{
    // The tables use 1 for input kept as given, 2 for input rewritten to canonical text and 0 for
    // refused input. Out-of-range numbers clamp to the nearest end, 12.6 rounds to 13, and even an
    // int 42 is rewritten because the stored form is text.
    runTable(s_ByteValidator, {
        {"above max becomes max", QStringLiteral("300"), 2, QStringLiteral("255")},
        {"canonical text unchanged", QStringLiteral("42"), 1, QStringLiteral("42")},
        {"below min becomes min", QStringLiteral("-5"), 2, QStringLiteral("0")},
        {"int becomes text", 42, 2, QStringLiteral("42")},
        {"fraction rounds", QStringLiteral("12.6"), 2, QStringLiteral("13")},
        {"blanks trimmed", QStringLiteral(" 7 "), 2, QStringLiteral("7")},
        {"no number", QStringLiteral("abc"), 0, QVariant()},
        {"empty text", QStringLiteral(""), 0, QVariant()},
        {"invalid variant", QVariant(), 0, QVariant()},
        {"boolean is no number", true, 0, QVariant()},
    });
}

TEST(IntValidator, FullRangeClampsHugeAndInfiniteNumbers)
{
    // Values beyond the int range, infinity included, clamp to INT_MAX or INT_MIN, while nan is
    // refused rather than clamped.
    runTable(s_IntValidator, {
        {"too big for int", QStringLiteral("3000000000"), 2, QStringLiteral("2147483647")},
        {"huge negative double", QStringLiteral("-1e20"), 2, QStringLiteral("-2147483648")},
        {"infinity", QStringLiteral("inf"), 2, QStringLiteral("2147483647")},
        {"not a number", QStringLiteral("nan"), 0, QVariant()},
        {"min itself", QStringLiteral("-2147483648"), 1, QStringLiteral("-2147483648")},
    });
    // setMaximum after construction replaces the upper bound of 20, so 18 clamps to 15.
    TIntValidator v(10, 20);
    v.setMaximum(15);
    runTable(v, {{"setMaximum applies", QStringLiteral("18"), 2, QStringLiteral("15")}});
}

TEST(IntValidator, SharedInstancesHaveTheirRanges)
{
    EXPECT_EQ(s_WordValidator.maximum(), 65535);
    EXPECT_EQ(s_PositiveValidator.minimum(), 1);
    EXPECT_EQ(s_ZeroPositiveValidator.minimum(), 0);
    EXPECT_EQ(s_ZeroPositiveValidator.maximum(), INT_MAX);
    EXPECT_EQ(s_IntValidator.minimum(), INT_MIN);
}

TEST(DoubleValidator, FixedDecimalsAndBounds)
{
    // The shared double validator writes five decimals: 1.5 becomes 1.50000, and text already in
    // that form is accepted unchanged.
    runTable(s_DoubleValidator, {
        {"five decimals", QStringLiteral("1.5"), 2, QStringLiteral("1.50000")},
        {"canonical unchanged", QStringLiteral("1.50000"), 1, QStringLiteral("1.50000")},
        {"double becomes text", 2.25, 2, QStringLiteral("2.25000")},
        {"no number", QStringLiteral("x1"), 0, QVariant()},
        {"nan", QStringLiteral("nan"), 0, QVariant()},
    });
    // The arguments act here as minimum, maximum and decimals: 12 clamps to 10.00 and -1 to 0.00.
    TDoubleValidator bounded(0, 10, 2);
    runTable(bounded, {
        {"above max", QStringLiteral("12"), 2, QStringLiteral("10.00")},
        {"below min", QStringLiteral("-1"), 2, QStringLiteral("0.00")},
    });
    // A negative decimals count gives the shortest form: 0.1 is kept, 2.50 is trimmed to 2.5.
    TDoubleValidator shortest(-1e9, 1e9, -1);
    runTable(shortest, {
        {"shortest keeps 0.1", QStringLiteral("0.1"), 1, QStringLiteral("0.1")},
        {"shortest trims zeros", QStringLiteral("2.50"), 2, QStringLiteral("2.5")},
    });
}

TEST(RegExpValidator, WholeMatchAndInvalidExpression)
{
    // A pattern that fails to compile accepts every text, even the empty one.
    TRegExpValidator invalid(QRegExp(QStringLiteral("(")));
    ASSERT_FALSE(invalid.regexp().isValid());
    runTable(invalid, {
        {"invalid accepts text", QStringLiteral("anything at all"), 1, QStringLiteral("anything at all")},
        {"invalid accepts empty", QStringLiteral(""), 1, QStringLiteral("")},
    });
    // The pattern must match the whole text, so "12a" is refused though "12" matches its start.
    TRegExpValidator digits(QRegExp(QStringLiteral("[0-9]+")));
    runTable(digits, {
        {"whole match", QStringLiteral("123"), 1, QStringLiteral("123")},
        {"partial match is not enough", QStringLiteral("12a"), 0, QVariant()},
        {"empty does not match", QStringLiteral(""), 0, QVariant()},
    });
}

TEST(ColorValidator, ColoursNamesAndRgbNumbers)
{
    // Plain numbers are read as 0xRRGGBB, so 1193046, which is 0x123456, gives red 0x12, green
    // 0x34 and blue 0x56; a leading zero does not mean octal, so "010" is blue 10, and negative
    // numbers are refused.
    runTable(s_ColorValidator, {
        {"a colour stays", QColor(Qt::red), 1, QColor(Qt::red)},
        {"hex text", QStringLiteral("#00ff00"), 2, QColor(0, 255, 0)},
        {"svg name", QStringLiteral("red"), 2, QColor(255, 0, 0)},
        {"unsigned number is RGB", QVariant(uint(0x123456)), 2, QColor(0x12, 0x34, 0x56)},
        {"decimal text is RGB", QStringLiteral("1193046"), 2, QColor(0x12, 0x34, 0x56)},
        {"0x text is RGB", QStringLiteral("0x0000ff"), 2, QColor(0, 0, 255)},
        {"leading zero is decimal", QStringLiteral("010"), 2, QColor(0, 0, 10)},
        {"null", QVariant(), 0, QVariant()},
        {"unknown name", QStringLiteral("notacolor"), 0, QVariant()},
        {"negative number", QStringLiteral("-1"), 0, QVariant()},
    });
}

TEST(PointValidator, ParsesFreeTextWithSignsAndBounds)
{
    // Any non-digit run separates the two numbers; a minus that follows a separator and precedes a
    // digit makes that part negative, as in "10,-20".
    runTable(s_PointValidator, {
        {"comma", QStringLiteral("10,20"), 2, QPoint(10, 20)},
        {"any separator", QStringLiteral("(3; 4)"), 2, QPoint(3, 4)},
        {"negative second part", QStringLiteral("10,-20"), 2, QPoint(10, -20)},
        {"both negative", QStringLiteral("-1 -2"), 2, QPoint(-1, -2)},
        {"a point stays", QPoint(1, 2), 1, QPoint(1, 2)},
        {"one number only", QStringLiteral("5"), 0, QVariant()},
        {"no numbers", QStringLiteral("abc"), 0, QVariant()},
    });
    // Bounds act as x minimum, x maximum, y minimum and y maximum, and each part clamps on its
    // own: 200 to 100, 70 to 50.
    TPointValidator bounded(0, 100, 0, 50);
    runTable(bounded, {{"clamped per part", QStringLiteral("200 x 70"), 2, QPoint(100, 50)},
                       {"below min", QStringLiteral("-5,-5"), 2, QPoint(0, 0)}});
}

TEST(SizeRectRangeValidators, ParseFreeText)
{
    runTable(s_SizeValidator, {
        {"x separator", QStringLiteral("640x480"), 2, QSize(640, 480)},
        {"a size stays", QSize(3, 4), 1, QSize(3, 4)},
    });
    runTable(s_RectValidator, {
        {"commas", QStringLiteral("1,2,3,4"), 2, QRect(1, 2, 3, 4)},
        {"canonical text of a negative rect", QStringLiteral("-1,-2,30,40"), 2, QRect(-1, -2, 30, 40)},
        {"three numbers", QStringLiteral("1,2,3"), 0, QVariant()},
    });
    TRectValidator rectBounds(0, 10, 1, 5);
    // Positions clamp to 0..10 and extents to 1..5: x 20 to 10, y -3 to 0, width 0 to 1, height 9
    // to 5.
    runTable(rectBounds, {{"positions and extents", QStringLiteral("20 -3 0 9"), 2, QRect(10, 0, 1, 5)}});
    // Range parts may be decimals with a leading point, and separators such as ":" or ".." split
    // them.
    runTable(s_RangeValidator, {
        {"decimals", QStringLiteral("1.5 : 2.25"), 2, QPointF(1.5, 2.25)},
        {"leading point and minus", QStringLiteral("-.5 .. 3"), 2, QPointF(-0.5, 3)},
        {"negative upper end", QStringLiteral("1 : -5"), 2, QPointF(1, -5)},
        {"one number", QStringLiteral("7"), 0, QVariant()},
    });
    TRangeValidator rangeBounds(0, 1, 10, 20);
    // The from value clamps to 0..1 and the to value to 10..20, so "5 : 5" becomes 1 and 10.
    runTable(rangeBounds, {{"from and to bounds", QStringLiteral("5 : 5"), 2, QPointF(1, 10)}});
}

TEST(NumberText, ShortestPlainDecimal)
{
    // numberText gives the shortest decimal without an exponent: negative zero prints as 0 and
    // 1e-7 as 0.0000001.
    EXPECT_EQ(vbx::numberText(1.5), QStringLiteral("1.5"));
    EXPECT_EQ(vbx::numberText(2), QStringLiteral("2"));
    EXPECT_EQ(vbx::numberText(-0.0), QStringLiteral("0"));
    EXPECT_EQ(vbx::numberText(1e-7), QStringLiteral("0.0000001"));
}

// A minus right after a digit, as in "10-20", acts as a separator; after a blank, as in "10 -20",
// it is a sign.
TEST(GeometryValidators, NeedASeparatorBetweenEveryNumber)
{
    // A single run of digits is one number, never several parts.
    runTable(s_PointValidator, {
        {"digits only", QStringLiteral("123"), 0, QVariant()},
        {"negative digits only", QStringLiteral("-123"), 0, QVariant()},
        {"minus as separator", QStringLiteral("10-20"), 2, QPoint(10, 20)},
        {"blank then negative", QStringLiteral("10 -20"), 2, QPoint(10, -20)},
    });
    runTable(s_SizeValidator, {
        {"digits only", QStringLiteral("640"), 0, QVariant()},
        {"separated", QStringLiteral("64 0"), 2, QSize(64, 0)},
    });
    // A rectangle needs four separated numbers, so "1,2,34", which holds only three, is refused.
    runTable(s_RectValidator, {
        {"digits only", QStringLiteral("1234"), 0, QVariant()},
        {"three separated, one run of two", QStringLiteral("1,2,34"), 0, QVariant()},
        {"four separated", QStringLiteral("1,2,3,4"), 2, QRect(1, 2, 3, 4)},
    });
    // "1.5" and "12." each read as a single number and are refused, while "1..5" yields 1 and 5.
    runTable(s_RangeValidator, {
        {"one decimal number", QStringLiteral("1.5"), 0, QVariant()},
        {"digits only", QStringLiteral("12"), 0, QVariant()},
        {"number with trailing point", QStringLiteral("12."), 0, QVariant()},
        {"dash between", QStringLiteral("10-20"), 2, QPointF(10, 20)},
        {"two dots between", QStringLiteral("1..5"), 2, QPointF(1, 5)},
        {"decimal then number", QStringLiteral("1.5 2"), 2, QPointF(1.5, 2)},
    });
}

TEST(NumberValidators, OverflowingNumbersClampLikeInfinity)
{
    // Exponents beyond double range clamp like infinity, tiny ones come out as 0, and a run of 400
    // nines clamps to INT_MAX; an exponent marker without digits on both sides is refused.
    runTable(s_IntValidator, {
        {"1e400", QStringLiteral("1e400"), 2, QStringLiteral("2147483647")},
        {"-1e400", QStringLiteral("-1e400"), 2, QStringLiteral("-2147483648")},
        {"1e-400 is zero", QStringLiteral("1e-400"), 2, QStringLiteral("0")},
        {"long digit run", QString(400, QLatin1Char('9')), 2, QStringLiteral("2147483647")},
        {"exponent without digits", QStringLiteral("1e"), 0, QVariant()},
        {"e alone", QStringLiteral("e400"), 0, QVariant()},
    });
    runTable(s_ByteValidator, {{"1e400", QStringLiteral("1e400"), 2, QStringLiteral("255")}});
    // The double validator keeps the same rule inside its own bounds of -10..100, and text after
    // the exponent is refused.
    TDoubleValidator bounded(-10, 100, 2);
    runTable(bounded, {
        {"1e400", QStringLiteral("1e400"), 2, QStringLiteral("100.00")},
        {"-1E+400", QStringLiteral("-1E+400"), 2, QStringLiteral("-10.00")},
        {"1e-400 is zero", QStringLiteral("1e-400"), 2, QStringLiteral("0.00")},
        {"inf still clamps", QStringLiteral("inf"), 2, QStringLiteral("100.00")},
        {"garbage after exponent", QStringLiteral("1e400x"), 0, QVariant()},
    });
    // A part of a point goes through the same rule.
    TPointValidator point(0, 100, 0, 100);
    // The 400-digit y part clamps to the point's y maximum of 100.
    runTable(point, {{"huge part", QStringLiteral("5, ") + QString(400, QLatin1Char('9')), 2, QPoint(5, 100)}});
}
