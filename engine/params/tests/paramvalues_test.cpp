// The values.lua reader, in-place editing, the edit model and the
// description's checks.
#include "params/paramdevice.h"
#include "params/parammodel.h"
#include "params/paramvalues.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QtNumeric>
#include <QTextCodec>
#include <gtest/gtest.h>

using namespace vkparams;

namespace {

// Encodes a literal to the Windows-1251 bytes the device files hold, to build input and expected
// output.
QByteArray cp1251(const QString &s) { return QTextCodec::codecForName("Windows-1251")->fromUnicode(s); }

// One readable table: its source text and the entries parseValues must yield, in order.
struct sGood
{
    const char *what;
    QByteArray text;
    ParamList expected;
};

TEST(ParamValues, readsEveryKindOfEntry)
{
    // The cases cover each kind; Lua's own variants (double quotes, a ';' separator, a tab, a
    // block comment); 1251 text with escapes; a repeated name; and an empty table. In the
    // repeated-name case, x keeps index 0 with value 3, while y stays at index 1.
    const sGood cases[] = {
        {"every kind",
         "values =\n{\n  { 'number_device', 79001234501 },\n  { 'factory_number', '3100001' },\n"
         "  { 'gps_hdop_max', 2.5 },\n  { 'can_enabled', true },\n  { 'apn', 'internet' },\n}\n",
         {{"number_device", eKind::Integer, qlonglong(79001234501)},
          {"factory_number", eKind::Text, QString("3100001")},
          {"gps_hdop_max", eKind::Real, 2.5},
          {"can_enabled", eKind::Bool, true},
          {"apn", eKind::Text, QString("internet")}}},
        {"comments and odd spacing",
         "-- parameters\nvalues={{\"a\",1};{ 'b' ,\t-2 } , --[[ block\n comment ]] {'c',false}}\n",
         {{"a", eKind::Integer, qlonglong(1)}, {"b", eKind::Integer, qlonglong(-2)}, {"c", eKind::Bool, false}}},
        {"Windows-1251 text and escapes",
         "values =\n{\n  { 'device_name', '" + cp1251(QStringLiteral("Тягач №12")) + "' },\n  { 'q', 'it\\'s\\n' },\n}\n",
         {{"device_name", eKind::Text, QStringLiteral("Тягач №12")}, {"q", eKind::Text, QString("it's\n")}}},
        {"a name twice keeps its place and its last value",
         "values = { { 'x', 1 }, { 'y', 2 }, { 'x', 3 } }",
         {{"x", eKind::Integer, qlonglong(3)}, {"y", eKind::Integer, qlonglong(2)}}},
        {"an empty table", "values = {}", {}},
    };
    for (const sGood &c : cases) {
        ParamList got;
        QString err;
        // Stops at the first unreadable case, since comparing its entries would mean nothing.
        ASSERT_TRUE(parseValues(c.text, &got, &err)) << c.what << ": " << err.toStdString();
        ASSERT_EQ(got.size(), c.expected.size()) << c.what;
        // sParam equality compares kind too, so a 1 read as Real would fail here.
        for (int i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i], c.expected[i]) << c.what << " entry " << i << " " << got[i].name.toStdString() << "="
                                             << displayText(got[i]).toStdString();
    }
}

TEST(ParamValues, refusesWhatIsNoParameterTableWithAClearError)
{
    // Each case gives a text and a fragment the error message must contain.
    const struct
    {
        const char *what;
        QByteArray text;
        const char *error;
    } cases[] = {
        {"malformed", "values = { { 'a', 1 }", "not valid Lua"},
        {"calls a function", "os.execute('rm -rf /')\nvalues = {}", "could not be read"},
        {"calls print", "values = { { 'a', print(1) } }", "could not be read"},
        {"no values table", "shared_items = {}", "no `values` table"},
        {"values is a number", "values = 5", "no `values` table"},
        {"entry not a table", "values = { 'a' }", "entry 1"},
        {"entry without name", "values = { { 1, 2 } }", "no name"},
        {"entry with a table value", "values = { { 'a', {} } }", "no number, boolean or text"},
        {"endless loop", "while true do end", "runs too long"},
        {"memory hog", "local t = {} for i = 1, 1e9 do t[i] = i end", "could not be read"},
        {"compiled chunk", QByteArray("\x1bLua\x51\x00", 6), "compiled"},
        // Built by loops: readable, but their written form would not load again.
        {"too many entries", "values = {} for i = 1, 5001 do values[i] = { 'p'..i, i } end", "5001 entries"},
        {"texts too long", "local s = 'xxxxxxxx' for i = 1, 17 do s = s..s end values = { { 'a', s } }",
         "exceed 1048576 bytes"},
    };
    // The last two cases are valid Lua built by loops. The second doubles an 8-byte text 17 times
    // into one text of 8 × 2^17 = 1048576 bytes.
    for (const auto &c : cases) {
        ParamList got;
        QString err;
        EXPECT_FALSE(parseValues(c.text, &got, &err)) << c.what;
        EXPECT_TRUE(err.contains(QLatin1String(c.error))) << c.what << ": " << err.toStdString();
        // parseValues clears its output first, so a refused file leaves nothing behind.
        EXPECT_TRUE(got.isEmpty()) << c.what;
    }
}

TEST(ParamValues, editingKeepsUntouchedEntriesAndCommentsByteForByte)
{
    // Mixes spaced and unspaced entries, a trailing comment after one entry and a 1251 text, to
    // see whether untouched bytes survive.
    const QByteArray original = "-- written at the factory\nvalues =\n{\n  { 'number_device', 555 },\n"
                                "  {'server_port',7001}, -- main port\n  { 'apn', 'internet' },\n"
                                "  { 'device_name', '" + cp1251(QStringLiteral("Тягач")) + "' },\n}\n";
    ParamList params;
    QString err;
    ASSERT_TRUE(parseValues(original, &params, &err));
    // Index 1 is server_port and index 2 is apn, by file order.
    params[1].value = qlonglong(8080);
    params[2].value = QString("it's a \\ test");
    // An entry the file lacks, which applyValues adds right after "values =\n{".
    params.append({"gsm_roaming", eKind::Bool, true});
    const QByteArray out = applyValues(original, params);
    // The new entry sits at the table's opening. The server_port line keeps its no-space layout
    // and comment, with only 7001 replaced by 8080.
    EXPECT_TRUE(out.startsWith("-- written at the factory\nvalues =\n{\n  { 'gsm_roaming', true },\n  { 'number_device', 555 },\n"
                               "  {'server_port',8080}, -- main port\n"))
        << out.constData();
    EXPECT_TRUE(out.contains("  { 'apn', 'it\\'s a \\\\ test' },\n")) << out.constData();
    EXPECT_TRUE(out.contains(cp1251(QStringLiteral("Тягач")))) << "untouched 1251 text kept";
    ParamList back;
    ASSERT_TRUE(parseValues(out, &back, &err)) << err.toStdString();
    // Each entry must read back through the parser, not just appear as bytes.
    for (const sParam &p : params)
        EXPECT_EQ(*findParam(back, p.name), p) << p.name.toStdString();

    // Nothing changed: the very same bytes.
    ParamList same;
    parseValues(original, &same, &err);
    // With no entry differing, nothing is rewritten and the read-back check passes, so the
    // original is returned unchanged.
    EXPECT_EQ(applyValues(original, same), original);
}

// Values Lua reads but has no plain literal for must be written so that they
// read back: an infinity, and a control character followed by a digit.
TEST(ParamValues, writtenValuesReadBackTheSame)
{
    // The infinities must come out as (1/0) and (-1/0). The control bytes must come out as
    // three-digit escapes, such as \001 before 5, so Lua does not read \0015 as byte 15 and 5.
    const ParamList params = {{"inf", eKind::Real, qInf()},
                              {"minus_inf", eKind::Real, -qInf()},
                              {"ctl_digit", eKind::Text, QString("a\x01" "5\x1f" "9b")}};
    // Both paths are checked: a freshly written table, and insertion into an empty one through
    // applyValues.
    for (const QByteArray &text : {writeValues(params), applyValues("values = {}\n", params)}) {
        ParamList back;
        QString err;
        ASSERT_TRUE(parseValues(text, &back, &err)) << err.toStdString() << "\n" << text.constData();
        ASSERT_EQ(back.size(), params.size()) << text.constData();
        for (const sParam &p : params) {
            const sParam *got = findParam(back, p.name);
            ASSERT_TRUE(got) << p.name.toStdString() << ": " << text.constData();
            EXPECT_EQ(*got, p) << p.name.toStdString() << ": " << text.constData();
        }
    }
}

// The largest table the reader takes, built by a loop, loads again once written.
TEST(ParamValues, theLargestAcceptedTableReadsBackWhenWritten)
{
    // 5000 entries is what the reader takes; the 5001-entry case above is refused. Each value is
    // 190 v's plus the index, 968,893 bytes of values in all.
    const QByteArray loop = "values = {} local pad = '" + QByteArray(190, 'v')
                            + "' for i = 1, 5000 do values[i] = { 'p'..i, pad..i } end";
    ParamList params;
    QString err;
    ASSERT_TRUE(parseValues(loop, &params, &err)) << err.toStdString();
    ASSERT_EQ(params.size(), 5000);
    ParamList back;
    ASSERT_TRUE(parseValues(writeValues(params), &back, &err)) << err.toStdString();
    // ParamList equality compares entry by entry in order, so the order must survive writing too.
    EXPECT_EQ(back, params);
}

TEST(ParamValues, blankOnlyTextsOfAParameterXmlKeepTheirBlanksInValuesLua)
{
    // The XML reader must not drop text made of blanks: a value of spaces is
    // a value, and '' would be another one.
    struct sCase
    {
        const char *what;
        QByteArray xmlText;
        QString value;
    };
    // Each case puts a blank-only or empty text into apn. Speed's " 90 " must still read as the
    // integer 90, and name holds only a comment.
    const sCase cases[] = {
        {"three spaces", "   ", QStringLiteral("   ")},
        {"one space", " ", QStringLiteral(" ")},
        {"tab and space", "\t ", QStringLiteral("\t ")},
        {"a line end", "\n", QStringLiteral("\n")},
        {"blanks around text", "  a  ", QStringLiteral("  a  ")},
        {"empty", "", QString()},
    };
    // One directory; p.xml is truncated and rewritten for each case.
    QTemporaryDir dir;
    for (const sCase &c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir.filePath(QStringLiteral("p.xml"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("<?xml version=\"1.0\"?>\n<params>\n  <set>\n    <param id=\"apn\" type=\"string\">" + c.xmlText
                + "</param>\n    <param id=\"speed\" type=\"number\"> 90 </param>\n"
                  "    <param id=\"name\" type=\"string\"><!-- none --></param>\n  </set>\n</params>\n");
        f.close();
        QByteArray values;
        QString error;
        // loadParamFile turns the XML into values.lua text, which parseValues then reads like a
        // device's file.
        ASSERT_TRUE(loadParamFile(path, &values, &error)) << error.toStdString();
        ParamList got;
        ASSERT_TRUE(parseValues(values, &got, &error)) << error.toStdString() << "\n" << values.constData();
        ASSERT_EQ(got.size(), 3) << values.constData();
        EXPECT_EQ(got[0], (sParam{"apn", eKind::Text, c.value})) << values.constData();
        EXPECT_EQ(got[1], (sParam{"speed", eKind::Integer, qlonglong(90)}));
        // An element holding only a comment yields an empty text, the same as the "empty" case.
        EXPECT_EQ(got[2], (sParam{"name", eKind::Text, QString()}));
    }
}

TEST(ParamValues, diffListsChangedMissingAndExtraEntries)
{
    // x differs, y is only in a, z is equal on both sides and w is only in b.
    const ParamList a{{"x", eKind::Integer, qlonglong(1)}, {"y", eKind::Text, QString("a")}, {"z", eKind::Bool, true}};
    const ParamList b{{"x", eKind::Integer, qlonglong(2)}, {"z", eKind::Bool, true}, {"w", eKind::Real, 1.5}};
    const QList<sDiff> d = diffParams(a, b);
    // z drops out, leaving x and y in a's order, then w from b.
    ASSERT_EQ(d.size(), 3);
    EXPECT_EQ(d[0].name, "x");
    EXPECT_EQ(d[0].left, "1");
    EXPECT_EQ(d[0].right, "2");
    EXPECT_EQ(d[1].name, "y");
    EXPECT_FALSE(d[1].inRight);
    EXPECT_EQ(d[2].name, "w");
    EXPECT_FALSE(d[2].inLeft);
    EXPECT_EQ(d[2].right, "1.5");
}

TEST(ParamModel, editsAreCheckedMarkedAndReverted)
{
    cParamModel m;
    const QByteArray text = "values = { { 'number_device', 555 }, { 'server_port', 7001 }, { 'can_speed', 250 }, "
                            "{ 'apn', 'internet' }, { 'gsm_roaming', false } }";
    ParamList params;
    QString err;
    ASSERT_TRUE(parseValues(text, &params, &err));
    m.setDeviceSet(text, params);
    cParamDescription d;
    // The port range, CAN choices and APN length checked below come from this board's description,
    // not from paramvalues.
    ASSERT_TRUE(d.loadForBoard(QStringLiteral("VESKA-RA14Z"), &err)) << err.toStdString();
    m.setDescription(d);

    // Each edit runs against the state left by the ones before it. Accepted edits carry an empty
    // fragment, which contains always finds.
    const struct
    {
        const char *name, *text;
        bool accepted;
        const char *error;
    } edits[] = {
        {"server_port", "8080", true, ""},
        {"server_port", "70000", false, "from 1 to 65535"},
        {"server_port", "80x", false, "not a whole number"},
        {"can_speed", "300", false, "allowed choices"},
        {"can_speed", "500", true, ""},
        {"gsm_roaming", "maybe", false, "neither true nor false"},
        {"gsm_roaming", "true", true, ""},
        {"apn", QT_TR_NOOP("a-very-long-access-point-name-over-32"), false, "at most 32"},
        {"number_device", "777", false, "unlock"},
        {"no_such", "1", false, "no parameter"},
    };
    for (const auto &e : edits) {
        // setText leaves err as it is on success, so it is cleared for each edit.
        err.clear();
        EXPECT_EQ(m.setText(e.name, e.text, &err), e.accepted) << e.name << "=" << e.text;
        EXPECT_TRUE(err.contains(QLatin1String(e.error))) << e.name << ": " << err.toStdString();
    }
    // Only accepted edits count, listed in the set's order. apn and number_device were refused,
    // and can_speed ended at 500, not its device value 250.
    EXPECT_EQ(m.changedNames(), (QStringList{"server_port", "can_speed", "gsm_roaming"}));
    m.setIdentityUnlocked(true);
    // Once unlocked, the identity entry takes the edit that was refused above.
    EXPECT_TRUE(m.setText("number_device", "777", &err));
    m.setIdentityUnlocked(false);
    EXPECT_FALSE(m.isChanged("number_device")) << "locking again drops the number's edit";

    m.revert("can_speed");
    EXPECT_FALSE(m.isChanged("can_speed"));
    // The package is the device text edited in place: still one line with the same spacing, with
    // only server_port and gsm_roaming's values replaced.
    const QByteArray pkg = m.packageText();
    EXPECT_EQ(pkg, QByteArray("values = { { 'number_device', 555 }, { 'server_port', 8080 }, { 'can_speed', 250 }, "
                              "{ 'apn', 'internet' }, { 'gsm_roaming', true } }"));
    m.revertAll();
    EXPECT_TRUE(m.changedNames().isEmpty());
    // With nothing changed, the exact original bytes come back.
    EXPECT_EQ(m.packageText(), text);
}

TEST(ParamModel, aLoadedFileCannotAddNamesTheSetDoesNotHold)
{
    cParamModel m;
    const QByteArray text = "values = { { 'period_move', 30 }, { 'server_port', 7001 } }";
    ParamList params, file;
    QString err;
    ASSERT_TRUE(parseValues(text, &params, &err));
    m.setDeviceSet(text, params);
    // The file holds a misspelled period_mov and a real change to server_port.
    ASSERT_TRUE(parseValues("values = { { 'period_mov', 45 }, { 'server_port', 8080 } }", &file, &err));
    // The typo is refused with its reason, while server_port is still taken.
    EXPECT_EQ(m.takeValues(file), QStringList{QStringLiteral("period_mov: the device has no parameter period_mov")});
    EXPECT_EQ(m.current().size(), 2);
    EXPECT_EQ(m.changedNames(), QStringList{"server_port"});
    // The refused name must not reach the written package.
    EXPECT_FALSE(m.packageText().contains("period_mov'"));
}

TEST(ParamDescription, aHostileDescriptionIsRefusedWithAReason)
{
    QTemporaryDir dir;
    // 40000 nested set elements, far beyond the 64-level limit the error names.
    QByteArray nested = "<params>";
    for (int i = 0; i < 40000; ++i)
        nested += "<set>";
    for (int i = 0; i < 40000; ++i)
        nested += "</set>";
    nested += "</params>";
    // Entities nest tenfold: a is 10 characters, b 100 and c 1000, so the title would grow to
    // 5000. The reader must refuse the DTD's entity declarations themselves.
    const QByteArray bomb = "<!DOCTYPE params [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                            "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]><params><set>"
                            "<param id=\"x\" title=\"&c;&c;&c;&c;&c;\"/></set></params>";
    const struct { const char *name; QByteArray xml; const char *says; } cases[] = {
        {"nested.xml", nested, "nests elements more than 64 deep"},
        {"bomb.xml", bomb, "declares entities in its DTD"},
    };
    for (const auto &c : cases) {
        const QString path = dir.filePath(QLatin1String(c.name));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.xml);
        f.close();
        cParamDescription d;
        QString err;
        // load must fail with a message naming the reason.
        EXPECT_FALSE(d.load(path, &err)) << c.name;
        EXPECT_TRUE(err.contains(QLatin1String(c.says))) << err.toStdString();
    }
}

} // namespace

int main(int argc, char **argv)
{
    // Created before any test runs, for the translations tr looks up through QCoreApplication.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
