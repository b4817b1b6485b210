// The records' JUnit export carries names, comments and errors from devices
// and operators: characters XML cannot carry must show up as visible "\xNN"
// text, and the file must still read as XML.
#include "records/recordexport.h"

#include <QXmlStreamReader>
#include <gtest/gtest.h>

using namespace records;

namespace {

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

TEST(RecordExport, junitShowsCharactersXmlCannotHoldAndStaysWellFormed)
{
    struct sCase
    {
        const char *what;
        QString text, shown;
    };
    const sCase cases[] = {
        {"start of heading", QStringLiteral("a") + QChar(0x01), QStringLiteral("a\\x01")},
        {"escape sequence", QChar(0x1b) + QStringLiteral("[2J"), QStringLiteral("\\x1b[2J")},
        {"lone high surrogate", QChar(0xD83D) + QStringLiteral("x"), QStringLiteral("\\xd83dx")},
        {"lone low surrogate", QStringLiteral("x") + QChar(0xDE00), QStringLiteral("x\\xde00")},
        {"U+FFFE", QChar(0xFFFE) + QStringLiteral("q"), QStringLiteral("\\xfffeq")},
        {"pair above U+FFFF", QString::fromUcs4(U"\U0001F600"), QString::fromUcs4(U"\U0001F600")},
        {"tab stays", QStringLiteral("a\tb"), QStringLiteral("a\tb")},
    };
    for (const sCase &c : cases) {
        SCOPED_TRACE(c.what);
        sRunRecord r;
        r.id = 3;
        r.port = QStringLiteral("/dev/pts/4");
        r.station = c.text + QStringLiteral("station");
        r.operatorName = c.text + QStringLiteral("operator");
        r.verdict = QLatin1String(kFail);
        r.error = c.text + QStringLiteral("error");
        sTestRow t;
        t.name = c.text + QStringLiteral("name");
        t.status = QStringLiteral("FAIL");
        t.comment = c.text + QStringLiteral("comment");
        r.tests << t;
        QString error;
        const QByteArray xml = toJUnit({r}, &error);
        ASSERT_FALSE(xml.isEmpty()) << error.toStdString();
        QString parseError;
        const QStringList attrs = attributes(xml, &parseError);
        ASSERT_TRUE(parseError.isEmpty()) << parseError.toStdString() << "\n" << xml.constData();
        for (const char *suffix : {"station", "operator", "error", "name", "comment"})
            EXPECT_TRUE(attrs.contains(c.shown + QLatin1String(suffix)))
                << suffix << " not shown as " << c.shown.toStdString() << " in\n" << xml.constData();
    }
}

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
