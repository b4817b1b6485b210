// Test plans read from small XML fixtures: inclusion, replaced types, broken
// files, cycles and missing inclusions.
#include "devcheck/testassets.h"
#include "devcheck/testkinds.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sys/stat.h>
#include <memory>

using namespace DeviceTesting;

namespace {

// main exports this folder's path as VESKA_ROOT before any test runs, and every fixture goes into
// its TestAssets subfolder, the folder Prepare reads.
QTemporaryDir g_root;

// Wipes TestAssets first so a case sees only its own files; a failed ASSERT here leaves only this
// helper, not the calling test.
void writeFiles(const std::map<QString, QByteArray> &files)
{
    QDir(g_root.path() + QStringLiteral("/TestAssets")).removeRecursively();
    QDir(g_root.path()).mkpath(QStringLiteral("TestAssets"));
    for (const auto &f : files) {
        QFile file(g_root.path() + QStringLiteral("/TestAssets/") + f.first);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(f.second);
    }
}

// GetAsset hands back a new list of new tests that the caller owns: the unique_ptr frees the list
// and qDeleteAll the tests. An unknown type gives an empty list, so an expected empty result also
// covers a type that was never stored.
QStringList names(const QString &type)
{
    TestAssetsStorage storage;
    std::unique_ptr<QList<IDeviceTest *>> tests(storage.GetAsset(type));
    QStringList out;
    for (IDeviceTest *t : *tests)
        out << t->getName();
    qDeleteAll(*tests);
    return out;
}

// One plan table row: the files to write, the test names expected per type, and one problem text
// to find.
struct sCase
{
    const char *title;
    std::map<QString, QByteArray> files;
    std::map<QString, QStringList> plans;   // type -> test names
    // With null, problems() must come back empty after Prepare.
    const char *problem;                    // a substring of a logged problem, or null
};

TEST(Assets, tableOfPlans)
{
    const QByteArray shared = "<device type=\"common\"><sms_test name=\"s1\"/><sms_test name=\"s2\"/></device>";
    // A broken file keeps every test whose start tag was read, so "x" survives beside "kept". In
    // the two-file cycle, P gets q's test before the inclusion back to p.xml is refused. In the
    // self-inclusion and missing-file rows the tests after the inclusion are lost.
    const std::vector<sCase> cases = {
        {"an inclusion puts the shared tests at its place; common alone gives nothing",
         {{"a.xml", "<?xml version=\"1.0\"?><device type=\"X\"><config_test name=\"c\"/>"
                    "<inclusion filename=\"shared.xml\"/><flash_test name=\"f\"/></device>"},
          {"shared.xml", shared}},
         {{"X", {"c", "s1", "s2", "f"}}, {"common", {}}},
         nullptr},
        {"two files of one type: the later by name, ignoring case, wins",
         {{"A.xml", "<device type=\"T\"><sms_test name=\"first\"/></device>"},
          {"b.xml", "<device type=\"T\"><sms_test name=\"second\"/></device>"}},
         {{"T", {"second"}}},
         "A.xml and b.xml both describe board type \"T\"; b.xml is used"},
        {"a comment before the root stops the file",
         {{"c.xml", "<?xml version=\"1.0\"?><!-- plan --><device type=\"C\"><sms_test name=\"x\"/></device>"}},
         {{"C", {}}},
         "c.xml line 1: strange XML structure"},
        {"tests nested in unknown elements are taken; comments and text skipped",
         {{"n.xml", "<device type=\"N\"><group><sms_test name=\"inner\">text</sms_test></group>"
                    "<!-- note --><flash_test name=\"last\"/></device>"}},
         {{"N", {"inner", "last"}}},
         nullptr},
        {"a root other than device stores nothing",
         {{"r.xml", "<plan type=\"R\"><sms_test name=\"x\"/></plan>"}},
         {{"R", {}}},
         "r.xml line 1: unknown element <plan> at the top"},
        {"a broken file keeps the tests read before the error",
         {{"b.xml", "<device type=\"B\"><sms_test name=\"kept\"/><sms_test name=\"x\"></device>"}},
         {{"B", {"kept", "x"}}},
         "b.xml line 1: can't parse the \"B\" tests"},
        {"a file without a type is not used, and says so with its line",
         {{"nt.xml", "<?xml version=\"1.0\"?>\n<device>\n<sms_test name=\"x\"/></device>"}},
         {},
         "nt.xml line 2: the device element has no type"},
        {"a type with blanks around it is read without them",
         {{"tb.xml", "<device type=\" TB \"><sms_test name=\"x\"/></device>"}},
         {{"TB", {"x"}}},
         "tb.xml line 1: the type \" TB \" has blanks around it"},
        {"a file that includes itself stops with a message",
         {{"self.xml", "<device type=\"S\"><sms_test name=\"one\"/><inclusion filename=\"self.xml\"/>"
                       "<sms_test name=\"never\"/></device>"}},
         {{"S", {"one"}}},
         "includes itself"},
        {"a cycle through two files stops with a message",
         {{"p.xml", "<device type=\"P\"><inclusion filename=\"q.xml\"/></device>"},
          {"q.xml", "<device type=\"common\"><sms_test name=\"q\"/><inclusion filename=\"p.xml\"/></device>"}},
         {{"P", {"q"}}},
         "includes itself"},
        {"a missing inclusion stops the plan with the file's name",
         {{"m.xml", "<device type=\"M\"><sms_test name=\"before\"/><inclusion filename=\"gone.xml\"/>"
                    "<sms_test name=\"after\"/></device>"}},
         {{"M", {"before"}}},
         "Can't open asset file: "},
    };
    // Each row rewrites the folder and calls Prepare again, so a row without a problem passes only
    // if the rebuild drops the problems of earlier rows.
    for (const sCase &c : cases) {
        SCOPED_TRACE(c.title);
        writeFiles(c.files);
        TestAssetsStorage::Prepare();
        for (const auto &p : c.plans)
            EXPECT_EQ(names(p.first), p.second) << p.first.toStdString();
        const QStringList problems = TestAssetsStorage::problems();
        if (c.problem) {
            // filter matches substrings, case-sensitively, so the row needs only a distinctive
            // part of the message.
            EXPECT_TRUE(problems.filter(QString::fromUtf8(c.problem)).size() > 0)
                << problems.join(QStringLiteral(" | ")).toStdString();
        } else {
            EXPECT_TRUE(problems.isEmpty()) << problems.join(QStringLiteral(" | ")).toStdString();
        }
    }
}

// a.xml and b.xml climb above the assets folder (b.xml far above the root). c.xml includes a FIFO.
// z.xml is a plan file linked to that FIFO. d.xml includes a link that stays inside the folder.
TEST(Assets, inclusionsStayInTheAssetsFolderAndOnlyRegularFilesAreRead)
{
    const QString assets = g_root.path() + QStringLiteral("/TestAssets");
    writeFiles({{"a.xml", "<device type=\"A\"><sms_test name=\"mine\"/><inclusion filename=\"../outside.xml\"/>"
                          "<sms_test name=\"after\"/></device>"},
                {"b.xml", "<device type=\"B\"><sms_test name=\"mine\"/>"
                          "<inclusion filename=\"../../../../../../../../etc/passwd\"/></device>"},
                {"c.xml", "<device type=\"C\"><sms_test name=\"mine\"/><inclusion filename=\"pipe.bin\"/></device>"},
                {"d.xml", "<device type=\"D\"><inclusion filename=\"linked.inc\"/></device>"},
                {"shared.inc", "<device type=\"common\"><sms_test name=\"shared\"/></device>"}});
    {
        // Placed one level above TestAssets, exactly where a.xml's "../outside.xml" points, so its
        // "stolen" test shows up if the folder check does not hold.
        QFile out(g_root.path() + QStringLiteral("/outside.xml"));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("<device type=\"common\"><sms_test name=\"stolen\"/></device>");
    }
    // A FIFO, and a plan file that is a link to it; a link that stays inside is fine.
    ASSERT_EQ(::mkfifo(QFile::encodeName(assets + QStringLiteral("/pipe.bin")).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(assets + QStringLiteral("/pipe.bin"), assets + QStringLiteral("/z.xml")));
    // A link whose target is a regular file inside the folder is read: D gets "shared".
    ASSERT_TRUE(QFile::link(assets + QStringLiteral("/shared.inc"), assets + QStringLiteral("/linked.inc")));

    // Prepare runs on its own thread with a ten-second limit, because opening a FIFO for reading
    // blocks until a writer appears.
    std::atomic<bool> done{false};
    std::unique_ptr<QThread> reader(QThread::create([&done] {
        TestAssetsStorage::Prepare();
        done = true;
    }));
    reader->start();
    // _Exit ends the process at once: a thread stuck in Prepare can't be joined, and destroying a
    // still-running QThread is fatal in Qt.
    if (!reader->wait(10000)) {
        std::fprintf(stderr, "reading the plans hangs on a FIFO\n");
        std::_Exit(1);
    }
    // Each plan keeps only the tests read before its refused inclusion.
    EXPECT_EQ(names(QStringLiteral("A")), QStringList{QStringLiteral("mine")});
    EXPECT_EQ(names(QStringLiteral("B")), QStringList{QStringLiteral("mine")});
    EXPECT_EQ(names(QStringLiteral("C")), QStringList{QStringLiteral("mine")});
    EXPECT_EQ(names(QStringLiteral("D")), QStringList{QStringLiteral("shared")});
    const QStringList problems = TestAssetsStorage::problems();
    // Two: a.xml's "../outside.xml" and b.xml's long climb.
    EXPECT_EQ(problems.filter(QStringLiteral("is outside the TestAssets folder")).size(), 2)
        << problems.join(QStringLiteral(" | ")).toStdString();
    // Two: pipe.bin included by c.xml, and z.xml, which is judged by the FIFO it links to.
    EXPECT_EQ(problems.filter(QStringLiteral("is not a regular file")).size(), 2)
        << problems.join(QStringLiteral(" | ")).toStdString();
    QFile::remove(g_root.path() + QStringLiteral("/outside.xml"));
}

// One plan with all three test kinds, checking how each attribute set maps to type, criticality
// and stored fields.
TEST(Assets, smsAttributesGiveTypeAndCriticality)
{
    writeFiles({{"k.xml", "<device type=\"K\">"
                          "<sms_test name=\"set\" sms_text=\"BB+CP=a,1\" type=\"param_set\" expected=\"a: 1\" target_cfg=\"t\"/>"
                          "<sms_test name=\"set no reboot\" type=\"param_set\" NoReboot=\"\"/>"
                          "<sms_test name=\"get\" type=\"param_get\"/>"
                          "<sms_test name=\"plain\" type=\"whatever\"/>"
                          "<config_test name=\"cfg\" target_cfg=\"p.xml\"/>"
                          "<flash_test name=\"fl\" flash_file=\"fw.bin\"/></device>"}});
    TestAssetsStorage::Prepare();
    TestAssetsStorage storage;
    std::unique_ptr<QList<IDeviceTest *>> tests(storage.GetAsset(QStringLiteral("K")));
    ASSERT_EQ(tests->size(), 6);
    auto *set = qobject_cast<SmsDevTest *>(tests->at(0));
    ASSERT_TRUE(set);
    EXPECT_EQ(set->smsType(), SMS_PARAM_SET);
    // A param_set SMS without NoReboot is critical.
    EXPECT_TRUE(set->IsCritical());
    EXPECT_EQ(set->smsText(), QStringLiteral("BB+CP=a,1"));
    EXPECT_EQ(set->expected(), QStringLiteral("a: 1"));
    EXPECT_EQ(set->targetCfg(), QStringLiteral("t"));
    // NoReboot counts by being present, even when empty, and makes param_set non-critical.
    EXPECT_FALSE(tests->at(1)->IsCritical());
    EXPECT_EQ(qobject_cast<SmsDevTest *>(tests->at(2))->smsType(), SMS_PARAM_GET);
    EXPECT_FALSE(tests->at(2)->IsCritical());
    // A type text that is not recognised falls back to SMS_PLAIN.
    EXPECT_EQ(qobject_cast<SmsDevTest *>(tests->at(3))->smsType(), SMS_PLAIN);
    EXPECT_EQ(tests->at(4)->GetTestType(), int(TEST_TYPE_CONFIG));
    EXPECT_TRUE(tests->at(4)->IsCritical());
    EXPECT_EQ(tests->at(5)->GetTestType(), int(TEST_TYPE_FLASH));
    for (IDeviceTest *t : *tests)
        EXPECT_EQ(t->getStatus(), TEST_NOT_RUN);

    // Each call hands out new objects; running one never touches the prototypes.
    tests->at(5)->LaunchTest(nullptr, nullptr);
    // Launching the flash copy above must leave the stored prototype untouched: a second GetAsset
    // gives a different object that is still not run.
    std::unique_ptr<QList<IDeviceTest *>> again(storage.GetAsset(QStringLiteral("K")));
    EXPECT_NE(again->at(5), tests->at(5));
    EXPECT_EQ(again->at(5)->getStatus(), TEST_NOT_RUN);
    // The flash test always fails with this fixed message, recorded on the copy that was run.
    EXPECT_EQ(tests->at(5)->GetComment(), QString::fromUtf8("Не реализовано, отредактируйте план тестирования."));
    qDeleteAll(*tests);
    qDeleteAll(*again);

    // Even an unknown type gets a list, which must be non-null because the unique_ptr dereferences
    // it.
    std::unique_ptr<QList<IDeviceTest *>> none(storage.GetAsset(QStringLiteral("nobody")));
    EXPECT_TRUE(none->isEmpty());
}

// With no TestAssets folder, Prepare still builds an index, just an empty one, and records the
// missing folder once.
TEST(Assets, noAssetsFolderGivesEmptyPlans)
{
    QDir(g_root.path() + QStringLiteral("/TestAssets")).removeRecursively();
    TestAssetsStorage::Prepare();
    EXPECT_TRUE(names(QStringLiteral("X")).isEmpty());
    EXPECT_TRUE(TestAssetsStorage::problems().filter(QStringLiteral("No TestAssets directory!")).size() == 1);
}

} // namespace

int main(int argc, char **argv)
{
    // Set before QCoreApplication and before any test calls Prepare. g_root is a global, so its
    // folder already exists when main starts.
    qputenv("VESKA_ROOT", g_root.path().toLocal8Bit());
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
