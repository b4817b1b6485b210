// veska_cli params against a simulated tracker: read, edit and write with
// read-back; only the edited entries change and the device keeps its numbers;
// a refused upload leaves the current set untouched.
#include "simharness.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextCodec>
#include <gtest/gtest.h>

#include "e2esupport.h"

using namespace e2e;

namespace {

// The lines of a file that differ from another's, as "old -> new".
QStringList changedLines(const QByteArray &a, const QByteArray &b)
{
    // Splitting on '\n' gives a file that ends in a newline an empty last element. Both files then
    // have one, and the two compare equal, so a trailing newline never shows as a change.
    const QList<QByteArray> la = a.split('\n'), lb = b.split('\n');
    QStringList out;
    // The loop runs to the longer file's length, and QList::value returns an empty QByteArray past
    // the end. For example, a = "p\nq" and b = "p\nr\ns" give "q -> r" and " -> s", so added and
    // removed lines count as changes too.
    for (int i = 0; i < qMax(la.size(), lb.size()); ++i)
        if (la.value(i) != lb.value(i))
            out << QString::fromLatin1(la.value(i).trimmed() + " -> " + lb.value(i).trimmed());
    return out;
}

// Google Test builds a new fixture for every test, so each test gets its own freshly started
// simulated tracker and its own parameter file.
class ParamsE2e : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Every test runs the staged build, so a missing stage fails here in SetUp before any
        // simulator is started.
        ASSERT_FALSE(stage().isEmpty()) << "VESKA_STAGE is not set";
        // The lrzsz tools are looked up on PATH, so a missing sz or rz fails early with an install
        // hint instead of somewhere inside a test.
        for (const char *tool : {"sz", "rz"})
            ASSERT_FALSE(QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
                << "lrzsz's " << tool << " is missing (apt-get install lrzsz)";
        QString err;
        // The serial and factory numbers given here are what the tests later expect as
        // number_device (a plain number) and factory_number (a quoted string) in the device's
        // parameters.
        ASSERT_TRUE(m_sim.start({QStringLiteral("--log-rate"), QStringLiteral("0"), QStringLiteral("--serial"),
                                 QStringLiteral("79005550001"), QStringLiteral("--factory"), QStringLiteral("3107777")},
                                &err))
            << err.toStdString();
    }
    // This is the parameter file inside the simulator's file tree. Tests read it directly, so what
    // the device holds is checked without going through veska_cli.
    QString valuesPath() const { return m_sim.fsDir() + QStringLiteral("/yaffs/serial_param/current/param/values.lua"); }

    cSimHarness m_sim;
};

TEST_F(ParamsE2e, get_listsEveryEntryWithItsKind)
{
    // With --json the output is one object holding the board name and a "params" array whose
    // entries carry name, value and kind.
    const sRun r = runCli({QStringLiteral("params"), m_sim.id(), QStringLiteral("get"), QStringLiteral("--json")});
    ASSERT_EQ(r.code, 0) << r.err.constData();
    const QJsonObject doc = QJsonDocument::fromJson(r.out).object();
    EXPECT_EQ(doc.value(QStringLiteral("board")).toString(), QStringLiteral("VESKA-RA14Z"));
    const QJsonArray params = doc.value(QStringLiteral("params")).toArray();
    EXPECT_GE(params.size(), 30);
    // Entries are keyed by name so single ones can be checked. A repeated name would keep only the
    // last entry inserted.
    QMap<QString, QJsonObject> byName;
    for (const QJsonValue &v : params)
        byName.insert(v.toObject().value(QStringLiteral("name")).toString(), v.toObject());
    // JSON numbers are doubles. 79005550001 does not fit in 32 bits, but it is below 2^53, so it
    // survives the conversion exactly.
    EXPECT_EQ(byName.value("number_device").value("value").toDouble(), 79005550001.0);
    EXPECT_EQ(byName.value("factory_number").value("value").toString(), QStringLiteral("3107777"));
    EXPECT_EQ(byName.value("gps_hdop_max").value("kind").toString(), QStringLiteral("real"));
    EXPECT_EQ(byName.value("can_enabled").value("kind").toString(), QStringLiteral("bool"));
    // The device stores this text in Windows-1251, so this checks that the CLI decodes it to the
    // right Unicode string.
    EXPECT_EQ(byName.value("device_name").value("value").toString(), QStringLiteral("Тягач 1")) << "Windows-1251 text";

    // Without --json the output is one "name = value" line per entry.
    const sRun plain = runCli({QStringLiteral("params"), m_sim.id(), QStringLiteral("get")});
    ASSERT_EQ(plain.code, 0);
    EXPECT_TRUE(plain.out.contains("server_port = 7001\n")) << plain.out.constData();
}

TEST_F(ParamsE2e, set_writesOnlyTheEditedEntriesReadsThemBackAndRefusesBadValues)
{
    // This snapshot of the raw file is the baseline for counting changed lines after the edit.
    const QByteArray before = readAll(valuesPath());
    ASSERT_FALSE(before.isEmpty());
    // The edit touches three kinds at once: a whole number, a bool and a non-Latin string that
    // must be encoded for the device.
    sRun r = runCli({QStringLiteral("params"), m_sim.id(), QStringLiteral("set"), QStringLiteral("server_port=8080"),
                     QStringLiteral("gsm_roaming=true"), QStringLiteral("device_name=Фура 7")});
    ASSERT_EQ(r.code, 0) << r.err.constData();
    // stderr must report that the written parameters were read back from the device.
    EXPECT_TRUE(r.err.contains("read back")) << r.err.constData();
    const QByteArray after = readAll(valuesPath());
    // The Lua file holds the name as Windows-1251 bytes, so the expected text is built in that
    // encoding and not in UTF-8.
    const QByteArray name = QTextCodec::codecForName("Windows-1251")->fromUnicode(QStringLiteral("Фура 7"));
    // Exactly three changed lines proves the other entries, the spacing and the comments were left
    // as they were.
    EXPECT_EQ(changedLines(before, after).size(), 3) << changedLines(before, after).join('\n').toStdString();
    EXPECT_TRUE(after.contains("{ 'server_port', 8080 }"));
    EXPECT_TRUE(after.contains("{ 'gsm_roaming', true }"));
    EXPECT_TRUE(after.contains("{ 'device_name', '" + name + "' }"));
    EXPECT_TRUE(after.contains("  -- server\n")) << "comments stay";

    // Refused before the device is written: range, kind, identity, unknown.
    const struct
    {
        // Each case pairs an argument with a fragment its stderr must contain.
        const char *arg, *error;
    } refused[] = {
        {"server_port=70000", "from 1 to 65535"},
        {"period_move=fast", "not a whole number"},
        {"can_speed=300", "allowed choices"},
        {"number_device=1", "unlock"},
        {"no_such=1", "no parameter no_such"},
    };
    // Every bad value must exit with 1. The device file is compared once after the loop, which
    // shows that none of the refusals wrote anything.
    for (const auto &c : refused) {
        r = runCli({QStringLiteral("params"), m_sim.id(), QStringLiteral("set"), QLatin1String(c.arg)});
        EXPECT_EQ(r.code, 1) << c.arg;
        EXPECT_TRUE(r.err.contains(c.error)) << c.arg << ": " << r.err.constData();
    }
    EXPECT_EQ(readAll(valuesPath()), after);
    // An argument with no '=' is a usage error, exit 2, which is kept apart from the exit 1 used
    // for refused values.
    EXPECT_EQ(runCli({QStringLiteral("params"), m_sim.id(), QStringLiteral("set"), QStringLiteral("x")}).code, 2);

    // Unlocked, the device number is the user's to change.
    r = runCli({QStringLiteral("params"), m_sim.id(), QStringLiteral("set"), QStringLiteral("--unlock"),
                QStringLiteral("number_device=79005550002")});
    // The same kind of edit that was refused above without --unlock now succeeds and lands in the
    // file.
    ASSERT_EQ(r.code, 0) << r.err.constData();
    EXPECT_TRUE(readAll(valuesPath()).contains("{ 'number_device', 79005550002 }"));
}

TEST_F(ParamsE2e, putAndDiff_aFileKeepsTheDeviceNumbersAndDiffShowsWhatDiffers)
{
    // The temporary directory and the edited copy are removed when dir goes out of scope.
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/other.lua");
    // The copy starts from the device's own file, so only the three replaced entries differ
    // between them.
    QByteArray text = readAll(valuesPath());
    text.replace("{ 'number_device', 79005550001 }", "{ 'number_device', 12 }");
    text.replace("{ 'factory_number', '3107777' }", "{ 'factory_number', '99' }");
    text.replace("{ 'period_move', 30 }", "{ 'period_move', 45 }");
    ASSERT_TRUE(writeAll(file, text));

    // diff exits with 1 when the file and the device differ, and prints one "name: device X, file
    // Y" line per differing entry.
    sRun r = runCli({QStringLiteral("params"), m_sim.id(), QStringLiteral("diff"), file});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.out.contains("period_move: device 30, file 45\n")) << r.out.constData();
    EXPECT_TRUE(r.out.contains("number_device: device 79005550001, file 12\n")) << r.out.constData();

    // put applies the file but keeps the device's identity entries: period_move becomes 45, while
    // number_device and factory_number keep their values.
    r = runCli({QStringLiteral("params"), m_sim.id(), QStringLiteral("put"), file});
    ASSERT_EQ(r.code, 0) << r.err.constData();
    const QByteArray after = readAll(valuesPath());
    EXPECT_TRUE(after.contains("{ 'period_move', 45 }"));
    EXPECT_TRUE(after.contains("{ 'number_device', 79005550001 }")) << after.constData();
    EXPECT_TRUE(after.contains("{ 'factory_number', '3107777' }")) << after.constData();

    // Only the numbers differ now, and a file that is no parameter table is refused.
    r = runCli({QStringLiteral("params"), m_sim.id(), QStringLiteral("diff"), file});
    // period_move now matches, but the file still carries 12 and '99' while the device kept its
    // numbers, so exactly 2 entries differ.
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains("2 difference(s)")) << r.out.constData();
    // This file is Lua but not a parameter table, so put must refuse it with exit 1 and leave the
    // device as it was.
    ASSERT_TRUE(writeAll(file, "os.execute('true')"));
    r = runCli({QStringLiteral("params"), m_sim.id(), QStringLiteral("put"), file});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains("could not be read")) << r.err.constData();
}

TEST_F(ParamsE2e, hostileParameterXmlIsRefusedWithAReasonAndTheProgramStaysUp)
{
    QTemporaryDir dir;
    // This nests 40000 set elements, far past the 64-level limit named in the expected error.
    QByteArray nested = "<params>";
    for (int i = 0; i < 40000; ++i)
        nested += "<set>";
    for (int i = 0; i < 40000; ++i)
        nested += "</set>";
    nested += "</params>";
    // One DTD entity of 4000 'x' is referenced 150000 times, which would come to 600,000,000 bytes
    // if expanded. The expected refusal comes from the DTD declaring an entity at all.
    QByteArray bomb = "<?xml version=\"1.0\"?>\n<!DOCTYPE params [<!ENTITY e \"" + QByteArray(4000, 'x') + "\">]>\n"
                      "<params><set><param id=\"apn\" type=\"string\">";
    for (int i = 0; i < 150000; ++i)
        bomb += "&e;";
    bomb += "</param></set></params>";
    const QByteArray before = readAll(valuesPath());
    const struct { const char *name; QByteArray xml; const char *says; } cases[] = {
        {"nested.xml", nested, "nests elements more than 64 deep"},
        {"bomb.xml", bomb, "declares entities in its DTD"},
    };
    for (const auto &c : cases) {
        // Both commands parse the file, so each one must refuse both documents.
        for (const char *op : {"diff", "put"}) {
            SCOPED_TRACE(std::string(c.name) + " " + op);
            const QString path = dir.filePath(QLatin1String(c.name));
            ASSERT_TRUE(writeAll(path, c.xml));
            // The 30000 ms limit is passed to runCli for these slow inputs.
            const sRun r = runCli({QStringLiteral("params"), m_sim.id(), QLatin1String(op), path}, 30000);
            EXPECT_EQ(r.code, 1) << "crashed or hung when -1: " << r.err.constData();
            EXPECT_TRUE(r.err.contains(c.says)) << r.err.constData();
        }
    }
    // After all four refusals the device file must be byte for byte what it was.
    EXPECT_EQ(readAll(valuesPath()), before);
}

TEST_F(ParamsE2e, aRefusedUploadLeavesTheCurrentSetUntouchedAndSaysSo)
{
    const QByteArray before = readAll(valuesPath());
    // The simulator takes control requests and answers "OK". This one arms its verify-fail fault,
    // so the following upload is refused.
    ASSERT_EQ(m_sim.request(QByteArray("FAULT verify-fail 1")), QByteArray("OK"));
    const sRun r = runCli({QStringLiteral("params"), m_sim.id(), QStringLiteral("set"), QStringLiteral("server_port=9000")});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains("the device keeps its previous parameters")) << r.err.constData();
    EXPECT_EQ(readAll(valuesPath()), before);
    // A refused upload must also leave no current.staging directory beside the current set.
    EXPECT_FALSE(QFileInfo::exists(m_sim.fsDir() + QStringLiteral("/yaffs/serial_param/current.staging")));
}

} // namespace

int main(int argc, char **argv)
{
    // The Qt application object is created before the tests run.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
