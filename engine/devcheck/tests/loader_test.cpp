// The parameter loader against a fake resource-transfer table, the package
// number edits, the parameter XML conversion and the set tester.
#include "fakes.h"

#include "devcheck/paramloader.h"
#include "devcheck/settester.h"
#include "devcheck/testkinds.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <atomic>
#include <sys/stat.h>

using namespace DeviceTesting;

namespace {

// ---- a resource-transfer table that records and answers from functions --------

struct sRes
{
    // The lock is taken by every plug-in function below and by resetRes, which guards the fields
    // against calls arriving from the loader while the test thread reads them.
    QMutex lock;
    std::function<int(const _vk_res_data_t *, vk_ctx_t)> put = [](const _vk_res_data_t *, vk_ctx_t) { return 1; };
    // This is what fGet returns as the device's current values file. The loader takes 1234 and
    // '555' from it when it keeps the numbers in a package.
    QByteArray currentValues = "values =\n{\n  { 'number_device', 1234 },\n  { 'factory_number', '555' },\n}\n";
    bool getFails = false;
    QList<QByteArray> putNames, putData;
    QList<QByteArray> targetDirs;
    // These count the calls that bracket each transfer, one begin and one end for each operation.
    int begins = 0, ends = 0;
} g_res;

int fBegin(vk_handle_t, const char *, vk_ctx_t) { QMutexLocker l(&g_res.lock); ++g_res.begins; return 1; }
int fEnd(vk_handle_t, const char *, vk_ctx_t) { QMutexLocker l(&g_res.lock); ++g_res.ends; return 1; }
// Only the current values path is served. Any other path, or getFails, makes the read fail with 0.
int fGet(vk_handle_t, const char *, const char *path, unsigned char **data, uint32_t *size, vk_ctx_t)
{
    QMutexLocker l(&g_res.lock);
    if (g_res.getFails || QByteArray(path) != "/yaffs/serial_param/current/param/values.lua")
        return 0;
    *data = static_cast<unsigned char *>(std::malloc(size_t(g_res.currentValues.size())));
    std::memcpy(*data, g_res.currentValues.constData(), size_t(g_res.currentValues.size()));
    *size = uint32_t(g_res.currentValues.size());
    return 1;
}
// The target folder is logged, with "(null)" for a null pointer, along with the name and bytes of
// each list entry. put then runs outside the lock, so a put that sleeps while polling for cancel
// does not block another loader's call.
int fPut(vk_handle_t, const char *, const char *dir, const _vk_res_data_t *list, vk_ctx_t ctx)
{
    std::function<int(const _vk_res_data_t *, vk_ctx_t)> put;
    {
        QMutexLocker l(&g_res.lock);
        g_res.targetDirs << (dir ? QByteArray(dir) : QByteArray("(null)"));
        for (const _vk_res_data_t *r = list; r; r = r->next) {
            g_res.putNames << QByteArray(r->name);
            g_res.putData << QByteArray(reinterpret_cast<const char *>(r->data), int(r->size));
        }
        put = g_res.put;
    }
    return put(list, ctx);
}
// fPut, fGet, fBegin and fEnd fill the second, third, fifth and sixth slots; every other slot is
// null.
const _iRes g_table = {nullptr, fPut, fGet, nullptr, fBegin, fEnd, nullptr, nullptr, nullptr, nullptr};

// The put handlers use this interface to report progress and check for cancel, each with the ctx
// it was given.
const _vk_flow_t *flow() { return static_cast<const _vk_flow_t *>(pm::hostCore()->get_interface(VK_IF_FLOW)); }

// currentValues is left alone because no test changes it. Everything else goes back to a put that
// succeeds and empty logs.
void resetRes()
{
    QMutexLocker l(&g_res.lock);
    g_res.put = [](const _vk_res_data_t *, vk_ctx_t) { return 1; };
    g_res.getFails = false;
    g_res.putNames.clear();
    g_res.putData.clear();
    g_res.targetDirs.clear();
    g_res.begins = g_res.ends = 0;
}

// The caller frees the entry with free_res_data.
_vk_res_data_t *record(const char *name, const QByteArray &data)
{
    return make_res_data(name, data.constData(), uint32_t(data.size()));
}

// The event loop runs in 10 ms slices, so signals queued from the loader's thread can reach the
// spy. The function returns whether the count was reached within ms.
bool waitFor(QSignalSpy &spy, int count, int ms = 5000)
{
    QElapsedTimer t;
    t.start();
    while (spy.count() < count && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return spy.count() >= count;
}

class LoaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fake::root();
        resetRes();
        // Every loader in the fixture's tests reaches g_table instead of a real plug-in. TearDown
        // removes the override so later tests do not inherit it.
        cParamLoader::overrideResPlugin(&g_table);
        TestableDevice::setCliPlugin(fake::cliTable());
    }
    void TearDown() override { cParamLoader::overrideResPlugin(nullptr); }
};

// ---- number keeping --------------------------------------------------------------

TEST(KeepNumbers, table)
{
    // In each case the package is edited to keep the device's number and the factory number; an
    // empty string means that number is not given.
    struct
    {
        const char *title;
        const char *package;
        const char *deviceNumber;
        const char *factoryNumber;
        const char *expected;
    } cases[] = {
        {"the device's number replaces the package's",
         "values =\n{\n  { 'number_device', 77 },\n  { 'apn', 'internet' },\n}\n", "1234", "",
         "values =\n{\n  { 'number_device', 1234 },\n  { 'apn', 'internet' },\n}\n"},
        {"a missing factory number goes in after the table's opening",
         "values =\n{\n  { 'apn', 'internet' },\n}\n", "", "555",
         "values =\n{\n  { 'factory_number', '555' },\n\n  { 'apn', 'internet' },\n}\n"},
        {"a package factory number of 14 characters does not match: a second entry goes in",
         "values = {\n  { 'factory_number', '12345678901234' },\n}\n", "", "555",
         "values = {\n  { 'factory_number', '555' },\n\n  { 'factory_number', '12345678901234' },\n}\n"},
        {"both numbers replaced in place",
         "values =\n{\n  { 'factory_number', '1' },\n  {'number_device',5},\n}\n", "99", "31000",
         "values =\n{\n  { 'factory_number', '31000' },\n  {'number_device',99},\n}\n"},
        {"no values table: nothing changes",
         "shared_items = {}\n", "1", "2", "shared_items = {}\n"},
    };
    for (const auto &c : cases) {
        QStringList log;
        const QByteArray out = cParamLoader::keepNumbers(c.package, QString::fromLatin1(c.deviceNumber),
                                                         QString::fromLatin1(c.factoryNumber), &log);
        EXPECT_EQ(out, QByteArray(c.expected)) << c.title;
    }
    QStringList log;
    // A package with no values table leaves this log line, as well as leaving the text unchanged.
    cParamLoader::keepNumbers("x = 1", QStringLiteral("1"), QString(), &log);
    EXPECT_TRUE(log.contains(QStringLiteral("Failed to find values table in package")));
}

// ---- parameter XML -> parameter scripts ----------------------------------------

TEST(ConfigFile, convertsSetsToValuesAndShared)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/p.xml");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // There are two sets. The first holds a number, a string, a param with no type, and the save
    // names; the second has no save element.
    f.write("<params>"
            "<set><param id=\"speed\" type=\"number\">90</param><param id=\"apn\" type=\"string\">internet</param>"
            "<param id=\"skipped\">1</param>"
            "<save><values name=\"a/v.lua\"/><shared name=\"a/s.lua\"/></save></set>"
            "<set><param id=\"number_device\" type=\"string\">5</param></set>"
            "</params>");
    f.close();
    // Each set produces a values entry and then a shared entry, so two sets give four list entries
    // in that order.
    _vk_res_data_t *list = ConfigDevTest::configFromFile(path);
    QList<QPair<QByteArray, QByteArray>> got;
    for (_vk_res_data_t *r = list; r; r = r->next)
        got << qMakePair(QByteArray(r->name), QByteArray(reinterpret_cast<const char *>(r->data), int(r->size)));
    free_res_data(&list);
    ASSERT_EQ(got.size(), 4);
    EXPECT_EQ(got[0].first, QByteArray("a/v.lua"));
    // The number is written unquoted and the string quoted, and the param with no type is left
    // out.
    EXPECT_EQ(got[0].second, QByteArray("values =\n{\n  { 'speed', 90 },\n  { 'apn', 'internet' },\n}\n"));
    EXPECT_EQ(got[1].first, QByteArray("a/s.lua"));
    EXPECT_EQ(got[1].second, QByteArray("shared_items =\n{\n}\n"));
    // The second set reuses the save names given in the first set.
    EXPECT_EQ(got[2].first, QByteArray("a/v.lua"));
    // number_device is written unquoted even though it is declared as a string.
    EXPECT_EQ(got[2].second, QByteArray("values =\n{\n  { 'number_device', 5 },\n}\n"));
    EXPECT_EQ(got[3].first, QByteArray("a/s.lua"));

    QString error;
    // A missing file gives a null list and an error that names the file.
    EXPECT_EQ(ConfigDevTest::configFromFile(dir.path() + QStringLiteral("/none.xml"), &error), nullptr);
    EXPECT_TRUE(error.contains(QStringLiteral("none.xml")));
}

TEST(ConfigFile, valuesCannotAddCodeToTheDeviceScripts)
{
    QTemporaryDir dir;
    auto convert = [&](const QByteArray &xml, QString *error) {
        QFile f(dir.path() + QStringLiteral("/p.xml"));
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(xml);
        f.close();
        _vk_res_data_t *list = ConfigDevTest::configFromFile(f.fileName(), error);
        const QByteArray text = list ? QByteArray(reinterpret_cast<const char *>(list->data), int(list->size)) : QByteArray();
        free_res_data(&list);
        return text;
    };
    QString error;
    EXPECT_EQ(convert("<params><set><param id=\"apn\" type=\"string\">x' } os.execute('rm') { '\\</param>"
                      "<param id=\"hex\" type=\"number\">0x1F</param></set></params>", &error),
              QByteArray("values =\n{\n  { 'apn', 'x\\' } os.execute(\\'rm\\') { \\'\\\\' },\n  { 'hex', 0x1F },\n}\n"));
    // A number followed by extra text makes the whole conversion return nothing, with a reason in
    // the error.
    EXPECT_EQ(convert("<params><set><param id=\"speed\" type=\"number\">90 }, { 'x', 1</param></set></params>", &error),
              QByteArray());
    EXPECT_TRUE(error.contains(QStringLiteral("'speed' is not a number"))) << error.toStdString();
}

TEST(ConfigFile, hostileXmlIsRefusedWithAReasonAndNothingHangsOrCrashes)
{
    QTemporaryDir dir;
    // 40000 nested sets, well past the limit of 64 levels.
    QByteArray nested = "<params>";
    for (int i = 0; i < 40000; ++i)
        nested += "<set>";
    for (int i = 0; i < 40000; ++i)
        nested += "</set>";
    nested += "</params>";
    // A 4000-byte entity used 150000 times would grow to 600,000,000 bytes if it were expanded;
    // the file is refused because it declares entities at all.
    QByteArray bomb = "<?xml version=\"1.0\"?>\n<!DOCTYPE params [<!ENTITY e \"" + QByteArray(4000, 'x') + "\">]>\n"
                      "<params><set><param id=\"apn\" type=\"string\">";
    for (int i = 0; i < 150000; ++i)
        bomb += "&e;";
    bomb += "</param></set></params>";
    // 100001 elements, one more than the limit of 100000.
    QByteArray many = "<params><set>";
    for (int i = 0; i < 100001; ++i)
        many += "<p/>";
    many += "</set></params>";
    // 5 MiB of text against a limit of 4194304 bytes, which is 4 MiB.
    QByteArray huge = "<params><set><param id=\"apn\" type=\"string\">" + QByteArray(5 * 1024 * 1024, 'x')
                      + "</param></set></params>";
    // A <save> name holds for the sets after it: a long one and many empty
    // sets would make 18 MB from 34 KB (and gigabytes from 4 MB).
    QByteArray sticky = "<params><set><save><values name=\"p/" + QByteArray(30000, 'n')
                        + "/values.lua\"/><shared name=\"s.lua\"/></save></set>";
    for (int i = 0; i < 600; ++i)
        sticky += "<set/>";
    sticky += "</params>";
    // Each case names the text its error must contain, and the error must also include the file's
    // path.
    const struct { const char *name; QByteArray xml; const char *says; } cases[] = {
        {"nested.xml", nested, "nests elements more than 64 deep"},
        {"bomb.xml", bomb, "declares entities in its DTD"},
        {"many.xml", many, "more than 100000 elements"},
        {"huge.xml", huge, "a parameter file has at most 4194304"},
        {"sticky.xml", sticky, "its parameter sets make more than 16777216 bytes"},
        {"undeclared.xml", "<params><set><param id=\"a\" type=\"string\">&e;</param></set></params>", "not well-formed XML"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QLatin1String(c.name));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.xml);
        f.close();
        QString error;
        EXPECT_EQ(ConfigDevTest::configFromFile(path, &error), nullptr);
        EXPECT_TRUE(error.contains(QLatin1String(c.says)) && error.contains(path)) << error.toStdString();
    }
    // A FIFO where a file was expected: refused at once, not read.
    const QString fifo = dir.filePath(QStringLiteral("fifo.xml"));
    // Opening a FIFO with no writer blocks, so the test expects a file type check to turn it away
    // first.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QString error;
    EXPECT_EQ(ConfigDevTest::configFromFile(fifo, &error), nullptr);
    EXPECT_TRUE(error.contains(QStringLiteral("is not a regular file"))) << error.toStdString();
    // A DTD without entities is still a parameter file.
    const QString plain = dir.filePath(QStringLiteral("plain.xml"));
    QFile f(plain);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // A DOCTYPE with no internal subset is accepted, and the file still converts.
    f.write("<?xml version=\"1.0\"?><!DOCTYPE params><params><set><param id=\"a\" type=\"number\">1</param></set></params>");
    f.close();
    _vk_res_data_t *list = ConfigDevTest::configFromFile(plain, &error);
    EXPECT_NE(list, nullptr) << error.toStdString();
    free_res_data(&list);
}

TEST(ConfigFile, aLeadingPlusIsDroppedSoTheDeviceCanReadTheSet)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.xml"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Surrounding spaces are trimmed and a leading plus is dropped, so +30 becomes 30 and " +7 "
    // becomes 7.
    f.write("<params><set><param id=\"speed\" type=\"number\">+30</param>"
            "<param id=\"number_device\" type=\"string\"> +7 </param></set></params>");
    f.close();
    QString error;
    _vk_res_data_t *list = ConfigDevTest::configFromFile(path, &error);
    ASSERT_NE(list, nullptr) << error.toStdString();
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(list->data), int(list->size)),
              QByteArray("values =\n{\n  { 'speed', 30 },\n  { 'number_device', 7 },\n}\n"));
    free_res_data(&list);
}

// ---- the loader ---------------------------------------------------------------

TEST_F(LoaderTest, saveResources_writesTheListOnce)
{
    cParamLoader loader(QStringLiteral("gnssboot"), QStringLiteral("default"));
    QSignalSpy ready(&loader, &cParamLoader::ready);
    _vk_res_data_t *list = record("param/values.lua", "values = {}\n");
    port::sIODevice d = fake::device(QStringLiteral("/fake/l1"));
    // The operation runs without blocking the caller, and wait returns when it is done. ready is
    // emitted once with 1 on success, and the target folder is passed through to put unchanged.
    loader.saveResources(d, QStringLiteral("dir"), list);
    ASSERT_TRUE(loader.wait(5000));
    ASSERT_EQ(ready.count(), 1);
    EXPECT_EQ(ready.at(0).at(0).toInt(), 1);
    EXPECT_EQ(g_res.targetDirs, QList<QByteArray>{"dir"});
    EXPECT_EQ(g_res.begins, 1);
    EXPECT_EQ(g_res.ends, 1);
    // The list still belongs to the test, which frees it here.
    free_res_data(&list);
}

TEST_F(LoaderTest, aValuesFileTheDeviceCouldNotReadIsNeverSent)
{
    // These are values files the device could not read: a number with a plus, values that is not a
    // table, a loop, and a nested table as a value.
    const QByteArray bad[] = {"values =\n{\n  { 'speed', +30 },\n}\n", "values = 5\n", "while true do end\n",
                              "values = { { 'a', {} } }\n"};
    port::sIODevice d = fake::device(QStringLiteral("/fake/l1"));
    for (const QByteArray &text : bad) {
        SCOPED_TRACE(text.toStdString());
        resetRes();
        // Pass 0 uses saveResources and pass 1 uses writePackage; both must answer 3 and send
        // nothing.
        for (int op = 0; op < 2; ++op) {
            cParamLoader loader(QStringLiteral("gnssboot"), QStringLiteral("default"));
            QSignalSpy ready(&loader, &cParamLoader::ready);
            _vk_res_data_t *list = record("param/values.lua", text);
            if (op == 0)
                loader.saveResources(d, QString(), list);
            else
                loader.writePackage(d, list, true, true);
            ASSERT_TRUE(loader.wait(5000));
            ASSERT_EQ(ready.count(), 1);
            EXPECT_EQ(ready.at(0).at(0).toInt(), 3);
            free_res_data(&list);
        }
        EXPECT_TRUE(g_res.putNames.isEmpty());
    }
}

TEST_F(LoaderTest, failuresAndOddResultsAnswerThree)
{
    port::sIODevice d = fake::device(QStringLiteral("/fake/l1"));
    for (int putResult : {0, 5}) {
        // Both a put that returns 0 and one that returns the unexpected 5 give a result of 3; only
        // 1 counts as success.
        g_res.put = [putResult](const _vk_res_data_t *, vk_ctx_t) { return putResult; };
        cParamLoader loader(QStringLiteral("gnssboot"), QStringLiteral("default"));
        QSignalSpy ready(&loader, &cParamLoader::ready);
        loader.saveResources(d, QString(), nullptr);
        ASSERT_TRUE(loader.wait(5000));
        ASSERT_EQ(ready.count(), 1) << putResult;
        EXPECT_EQ(ready.at(0).at(0).toInt(), 3) << putResult;
    }
    // No plug-in serves the device: a result all the same.
    cParamLoader::overrideResPlugin(nullptr);
    cParamLoader loader(QStringLiteral("gnssboot"), QStringLiteral("default"));
    QSignalSpy ready(&loader, &cParamLoader::ready);
    loader.saveResources(d, QString(), nullptr);
    // No wait is needed here: without a plug-in, ready is emitted before saveResources returns.
    ASSERT_EQ(ready.count(), 1);
    EXPECT_EQ(ready.at(0).at(0).toInt(), 3);
}

TEST_F(LoaderTest, busyLoaderRefusesTheSecondOperation_stopEndsTheFirstWithTwo)
{
    // put polls for cancel every 10 ms for up to 5 s, then returns 0.
    g_res.put = [](const _vk_res_data_t *, vk_ctx_t ctx) {
        for (int i = 0; i < 500 && !flow()->was_cancelled(ctx); ++i)
            QThread::msleep(10);
        return 0;
    };
    port::sIODevice d = fake::device(QStringLiteral("/fake/l1"));
    cParamLoader loader(QStringLiteral("gnssboot"), QStringLiteral("default"));
    QSignalSpy ready(&loader, &cParamLoader::ready);
    loader.saveResources(d, QString(), nullptr);
    // The pause gives the first operation time to start before the second one is asked for.
    QThread::msleep(50);
    // A busy loader answers the second request at once with 2, without starting it.
    loader.writePackage(d, nullptr, false, false);
    ASSERT_EQ(ready.count(), 1);
    EXPECT_EQ(ready.at(0).at(0).toInt(), 2);
    loader.stop();
    ASSERT_TRUE(loader.wait(5000));
    ASSERT_TRUE(waitFor(ready, 2));
    // Stop ends the first operation with 2 as well, not the 3 that put's return of 0 would give.
    EXPECT_EQ(ready.at(1).at(0).toInt(), 2);
    // The watchdog does not fire for a loader that answered.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 100)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(ready.count(), 2);
}

TEST_F(LoaderTest, twoLoadersAtOnce_eachHasItsOwnProgressAndCancel)
{
    // The "first" list reports progress 10 and waits up to 5 s; "second" reports 20 and finishes
    // after about 300 ms. A cancelled transfer returns 0.
    g_res.put = [](const _vk_res_data_t *list, vk_ctx_t ctx) {
        const bool first = list && QByteArray(list->name) == "first";
        flow()->progress(first ? 10 : 20, ctx);
        for (int i = 0; i < (first ? 500 : 30) && !flow()->was_cancelled(ctx); ++i)
            QThread::msleep(10);
        return flow()->was_cancelled(ctx) ? 0 : 1;
    };
    port::sIODevice d1 = fake::device(QStringLiteral("/fake/l1"));
    port::sIODevice d2 = fake::device(QStringLiteral("/fake/l2"));
    _vk_res_data_t *l1 = record("first", "1");
    _vk_res_data_t *l2 = record("second", "2");
    cParamLoader a(QStringLiteral("gnssboot"), QStringLiteral("default"));
    cParamLoader b(QStringLiteral("gnssboot"), QStringLiteral("default"));
    QSignalSpy readyA(&a, &cParamLoader::ready), readyB(&b, &cParamLoader::ready);
    QSignalSpy progressA(&a, &cParamLoader::progress), progressB(&b, &cParamLoader::progress);
    a.saveResources(d1, QString(), l1);
    b.saveResources(d2, QString(), l2);
    QThread::msleep(100);
    // Stopping a must not cancel b: a ends with 2 and b with 1, and each spy sees only its own
    // loader's progress value.
    a.stop();
    ASSERT_TRUE(a.wait(5000));
    ASSERT_TRUE(b.wait(5000));
    ASSERT_EQ(readyA.count(), 1);
    ASSERT_EQ(readyB.count(), 1);
    EXPECT_EQ(readyA.at(0).at(0).toInt(), 2);
    EXPECT_EQ(readyB.at(0).at(0).toInt(), 1);
    ASSERT_EQ(progressA.count(), 1);
    ASSERT_EQ(progressB.count(), 1);
    EXPECT_EQ(progressA.at(0).at(0).value<unsigned char>(), 10);
    EXPECT_EQ(progressB.at(0).at(0).value<unsigned char>(), 20);
    free_res_data(&l1);
    free_res_data(&l2);
}

TEST_F(LoaderTest, writePackage_keepsTheDeviceNumbers)
{
    port::sIODevice d = fake::device(QStringLiteral("/fake/l1"));
    _vk_res_data_t *list = record("param/values.lua", "values =\n{\n  { 'number_device', 77 },\n  { 'apn', 'x' },\n}\n");
    list->next = record("param/shared.lua", "shared_items = {}\n");
    cParamLoader loader(QStringLiteral("gnssboot"), QStringLiteral("paramovr"));
    QSignalSpy ready(&loader, &cParamLoader::ready);
    // The test expects the package to keep the numbers from the device's current values file, and
    // to be written with a null target folder.
    loader.writePackage(d, list, true, true);
    ASSERT_TRUE(loader.wait(5000));
    ASSERT_EQ(ready.count(), 1);
    EXPECT_EQ(ready.at(0).at(0).toInt(), 1);
    ASSERT_EQ(g_res.putData.size(), 2);
    // 77 is replaced by the device's 1234, and the missing factory_number '555' goes in after the
    // opening, as in the KeepNumbers cases.
    EXPECT_EQ(g_res.putData[0], QByteArray("values =\n{\n  { 'factory_number', '555' },\n\n  { 'number_device', 1234 },\n  { 'apn', 'x' },\n}\n"));
    EXPECT_EQ(g_res.targetDirs, QList<QByteArray>{"(null)"});
    free_res_data(&list);

    // When the current values cannot be read, the operation answers 3, here with no list given.
    g_res.getFails = true;
    cParamLoader again(QStringLiteral("gnssboot"), QStringLiteral("paramovr"));
    QSignalSpy ready2(&again, &cParamLoader::ready);
    again.writePackage(d, nullptr, true, false);
    ASSERT_TRUE(again.wait(5000));
    ASSERT_EQ(ready2.count(), 1);
    EXPECT_EQ(ready2.at(0).at(0).toInt(), 3);
}

// ---- the set tester -------------------------------------------------------------

TEST_F(LoaderTest, setTester_countsChecksAndMismatchesOverCycles)
{
    fake::answerLikeTracker("VESKA-T1", "42", [](const QByteArray &c, QByteArray *a) {
        // The answer to A, once its spaces are trimmed, matches "alpha". B answers "beta" against
        // an expected "gamma".
        if (c == "sms A")
            return *a = "  alpha \r\n", true;
        if (c == "sms B")
            return *a = "\r\nbeta\r\n", true;
        return false;
    });
    port::sIODevice d = fake::device(QStringLiteral("/fake/s1"));
    TestableDevice dev(&d);
    QObject::connect(&dev, &TestableDevice::RestartCommandSent, &dev, &TestableDevice::UnlockDeviceAfterReboot,
                     Qt::DirectConnection);
    QMap<QString, QList<QPair<QString, QString>>> sets;
    sets[QStringLiteral("one")] = {{QStringLiteral("sms A"), QStringLiteral("alpha")}};
    sets[QStringLiteral("two")] = {{QStringLiteral("sms B"), QStringLiteral("gamma")}};
    QHash<QString, QPair<int, int>> stats;
    _vk_res_data_t *pkg = record("param/values.lua", "values =\n{\n}\n");
    // Both sets share the same package entry, which is freed once at the end.
    QHash<QString, _vk_res_data_t *> packages{{QStringLiteral("one"), pkg}, {QStringLiteral("two"), pkg}};
    QTemporaryDir dir;
    const QString logPath = dir.path() + QStringLiteral("/set.log");
    {
        SetTester tester(&sets, &stats, &packages, &dev, logPath);
        // Two cycles over both sets. finished has already been emitted when start returns, so
        // start runs the whole test before returning.
        tester.setMaxCycles(2);
        QSignalSpy finished(&tester, &SetTester::finished);
        tester.start();
        EXPECT_EQ(finished.count(), 1);
        EXPECT_FALSE(tester.failed());
        EXPECT_EQ(tester.cyclesDone(), 2);
    }
    // Each stats key is the set name plus the command, and its value pairs the number of checks
    // with the number of mismatches.
    EXPECT_EQ(stats.value(QStringLiteral("one sms A")), qMakePair(2, 0));
    EXPECT_EQ(stats.value(QStringLiteral("two sms B")), qMakePair(2, 2));
    QFile log(logPath);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral(" - Testing started\n")));
    EXPECT_EQ(text.count(QStringLiteral(" Flashing and testing one\n")), 2);
    // A mismatch is logged with the expected value and the returned value on separate indented
    // lines.
    EXPECT_TRUE(text.contains(QStringLiteral(" - ERROR: Expexted value doesn't equal returned value\n\tExpected : gamma\n\tReturned : beta\n")));
    EXPECT_TRUE(text.endsWith(QStringLiteral(" - Testing stopped\n")));
    free_res_data(&pkg);
}

TEST_F(LoaderTest, setTester_loaderFailureEndsTheCycleAfterTheRestart_emptyMapRestsUntilStopped)
{
    fake::answerLikeTracker("VESKA-T1");
    port::sIODevice d = fake::device(QStringLiteral("/fake/s1"));
    TestableDevice dev(&d);
    QObject::connect(&dev, &TestableDevice::RestartCommandSent, &dev, &TestableDevice::UnlockDeviceAfterReboot,
                     Qt::DirectConnection);
    // Every put fails, and packages is empty.
    g_res.put = [](const _vk_res_data_t *, vk_ctx_t) { return 0; };
    QMap<QString, QList<QPair<QString, QString>>> sets;
    sets[QStringLiteral("one")] = {{QStringLiteral("sms A"), QStringLiteral("alpha")}};
    QHash<QString, QPair<int, int>> stats;
    QHash<QString, _vk_res_data_t *> packages;
    fake::clearSent();
    {
        SetTester tester(&sets, &stats, &packages, &dev, QString());
        tester.start();
        // A failed load records no stats, yet the restart command was still sent.
        EXPECT_TRUE(tester.failed());
    }
    EXPECT_TRUE(stats.isEmpty());
    EXPECT_TRUE(fake::sentCommands().contains("restart noboot"));

    QMap<QString, QList<QPair<QString, QString>>> none;
    // With an empty set map, start does not return until stop is called, so it runs on a worker
    // and stop from the main thread must end it within 5 s.
    SetTester idle(&none, &stats, &packages, &dev, QString());
    std::unique_ptr<QThread> worker(QThread::create([&] { idle.start(); }));
    worker->start();
    QThread::msleep(50);
    idle.stop();
    EXPECT_TRUE(worker->wait(5000));
}

} // namespace

int main(int argc, char **argv)
{
    // QSignalSpy and processEvents need an application object, so one exists before any test runs.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
