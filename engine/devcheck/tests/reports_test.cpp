// The production JUnit report takes test names, comments and device errors
// from devices and plans: characters XML cannot carry must show up as
// visible "\xNN" text, and the file must still read as XML.
#include "devcheck/devicerun.h"

#include <QXmlStreamReader>
#include <gtest/gtest.h>

using namespace DeviceTesting;

namespace {

struct sHostile
{
    const char *what;
    QString text;
    QString shown;          // what a reader of the XML must find
};

QList<sHostile> hostileTexts()
{
    return {
        {"start of heading", QStringLiteral("a") + QChar(0x01) + QStringLiteral("b"), QStringLiteral("a\\x01b")},
        {"escape sequence", QChar(0x1b) + QStringLiteral("[31mred"), QStringLiteral("\\x1b[31mred")},
        {"NUL", QStringLiteral("x") + QChar(0x00), QStringLiteral("x\\x00")},
        {"lone high surrogate", QStringLiteral("h") + QChar(0xD800) + QStringLiteral("i"), QStringLiteral("h\\xd800i")},
        {"lone low surrogate", QChar(0xDC00) + QStringLiteral("lo"), QStringLiteral("\\xdc00lo")},
        {"U+FFFE", QStringLiteral("n") + QChar(0xFFFE), QStringLiteral("n\\xfffe")},
        {"U+FFFF", QChar(0xFFFF) + QStringLiteral("m"), QStringLiteral("\\xffffm")},
        // Allowed text stays as it is.
        {"pair above U+FFFF", QStringLiteral("g") + QString::fromUcs4(U"\U0001F600"), QStringLiteral("g") + QString::fromUcs4(U"\U0001F600")},
        {"markup and Cyrillic", QStringLiteral("<a & \"b\"> Проверка"), QStringLiteral("<a & \"b\"> Проверка")},
    };
}

// Attribute values of every element the XML holds, in order.
QStringList attributes(const QByteArray &xml, QString *error)
{
    QStringList out;
    QXmlStreamReader r(xml);
    while (!r.atEnd())
        if (r.readNext() == QXmlStreamReader::StartElement)
            for (const QXmlStreamAttribute &a : r.attributes())
                out << a.value().toString();
    if (r.hasError())
        *error = r.errorString();
    return out;
}

} // namespace

TEST(ProductionReports, junitShowsCharactersXmlCannotHoldAndStaysWellFormed)
{
    for (const sHostile &h : hostileTexts()) {
        SCOPED_TRACE(h.what);
        DeviceReport r;
        r.port = QStringLiteral("/dev/pts/3");
        r.board = QStringLiteral("VESKA-RA14Z");
        r.serial = h.text + QStringLiteral("serial");
        r.verdict = QStringLiteral("FAIL");
        r.error = h.text + QStringLiteral("error");
        TestResult t;
        t.name = h.text + QStringLiteral("name");
        t.status = TEST_FAILED;
        t.comment = h.text + QStringLiteral("comment");
        r.tests << t;
        QString error;
        const QByteArray xml = reportsToJUnit({r}, &error);
        ASSERT_FALSE(xml.isEmpty()) << error.toStdString();
        QString parseError;
        const QStringList attrs = attributes(xml, &parseError);
        ASSERT_TRUE(parseError.isEmpty()) << parseError.toStdString() << "\n" << xml.constData();
        for (const char *suffix : {"serial", "error", "name", "comment"})
            EXPECT_TRUE(attrs.contains(h.shown + QLatin1String(suffix)))
                << suffix << " not shown as " << h.shown.toStdString() << " in\n" << xml.constData();
    }
}

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
