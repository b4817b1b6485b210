// The Tests-D page: a tracker plugged in while the page is shown appears by
// itself, "Start all" tests every row, verdicts and results show, and the
// results export as CSV and JSON.
#include "simharness.h"

#include "pagelib/devicetestpages.h"
#include "prodbench.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <functional>

using namespace DeviceTesting;

namespace {

// Polls the condition while letting the Qt event loop run in 20 ms slices, so signals from the
// simulated trackers and the page's timers get delivered; it returns the condition's final value,
// so a timeout gives false and the calling ASSERT fails instead of hanging.
bool waitUntil(const std::function<bool()> &done, int ms = 30000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Reads one cell as the view would show it, its DisplayRole text; an invalid index yields an empty
// string.
QString cell(cProdDeviceModel *m, int row, int column)
{
    return m->data(m->index(row, column), Qt::DisplayRole).toString();
}

TEST(ProdPage, trackersAppearByThemselves_startAllGivesVerdictsAndExportableResults)
{
    // Both simulators get the same temporary directory as their sim dir, set before either one
    // starts.
    QTemporaryDir reg;
    cSimHarness first, faulty;
    first.setSimDir(reg.path());
    faulty.setSimDir(reg.path());
    QString err;
    // The first tracker is running before the page exists, so the page must find it when it first
    // looks; a failed start stops the test and prints err.
    ASSERT_TRUE(first.start({QStringLiteral("--log-rate"), QStringLiteral("0")}, &err)) << err.toStdString();

    cDeviceTestPage page;
    page.resize(1100, 700);
    page.show();
    page.setActive(true);
    cProdDeviceModel *devices = page.bench()->devices();
    // Waits until the single row is no longer busy and its Board column is filled, so the Verdict
    // and Serial checks below read settled values.
    ASSERT_TRUE(waitUntil([&] { return devices->rowCount() == 1 && !devices->run(0)->busy()
                                       && cell(devices, 0, cProdDeviceModel::Board) == QLatin1String("VESKA-RA14Z"); }));
    EXPECT_EQ(cell(devices, 0, cProdDeviceModel::Verdict), QStringLiteral("Ready"));
    EXPECT_FALSE(cell(devices, 0, cProdDeviceModel::Serial).isEmpty());

    // Plugged in while the page is open.
    ASSERT_TRUE(faulty.start({QStringLiteral("--log-rate"), QStringLiteral("0"), QStringLiteral("--fault"),
                              QStringLiteral("verify-fail")}, &err)) << err.toStdString();
    // The faulty tracker starts only after the page is up, so reaching two rows with no rescan
    // call shows that a device plugged in later is picked up by itself.
    ASSERT_TRUE(waitUntil([&] { return devices->rowCount() == 2 && !devices->run(1)->busy(); }));

    auto *startAll = page.findChild<QPushButton *>(QStringLiteral("prodStartAll"));
    ASSERT_TRUE(startAll);
    startAll->click();
    // Allows 120000 ms because both rows run their full test plans; it also waits for two reports,
    // so the result checks below do not race the results model.
    ASSERT_TRUE(waitUntil([&] {
        return devices->run(0)->phase() == DeviceRun::Done && devices->run(1)->phase() == DeviceRun::Done
               && page.bench()->results()->reports().size() == 2;
    }, 120000));
    // Rows are found by each harness's tty, not assumed from the order the devices appeared in.
    const int good = devices->rowOfPort(first.tty());
    const int bad = devices->rowOfPort(faulty.tty());
    ASSERT_GE(good, 0);
    ASSERT_GE(bad, 0);
    EXPECT_EQ(cell(devices, good, cProdDeviceModel::Verdict), QStringLiteral("PASS"))
        << cell(devices, good, cProdDeviceModel::Details).toStdString();
    EXPECT_EQ(cell(devices, bad, cProdDeviceModel::Verdict), QStringLiteral("FAIL"));
    EXPECT_EQ(cell(devices, good, cProdDeviceModel::Progress), QStringLiteral("5/5"));
    EXPECT_TRUE(cell(devices, bad, cProdDeviceModel::Details).startsWith(QStringLiteral("Default parameters: ")));
    // The verdict colours are checked only by which channel dominates: greener for PASS, redder
    // for FAIL.
    const QColor passBg = devices->data(devices->index(good, cProdDeviceModel::Verdict), Qt::BackgroundRole).value<QColor>();
    const QColor failBg = devices->data(devices->index(bad, cProdDeviceModel::Verdict), Qt::BackgroundRole).value<QColor>();
    EXPECT_GT(passBg.green(), passBg.red());
    EXPECT_GT(failBg.red(), failBg.green());
    // Five tests and a verdict for the good one, the failed test and a verdict for the other.
    EXPECT_EQ(page.bench()->results()->rowCount(), 6 + 2);

    QTemporaryDir out;
    // The bool picks the format: false writes CSV and true writes JSON, as the file names and the
    // checks below show.
    ASSERT_TRUE(page.bench()->exportResults(out.path() + QStringLiteral("/r.csv"), false));
    ASSERT_TRUE(page.bench()->exportResults(out.path() + QStringLiteral("/r.json"), true));
    QFile csv(out.path() + QStringLiteral("/r.csv"));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = csv.readAll().trimmed().split('\n');
    // trimmed() drops the final newline, so split gives no empty last element; one header line
    // plus ten data lines are expected.
    EXPECT_EQ(lines.size(), 1 + 5 + 5);
    EXPECT_TRUE(lines.first().startsWith("started,port,board,serial"));
    QFile json(out.path() + QStringLiteral("/r.json"));
    ASSERT_TRUE(json.open(QIODevice::ReadOnly));
    // The JSON holds one object per device report; the verdicts are sorted before comparing, so
    // the order of the objects does not matter.
    const QJsonArray arr = QJsonDocument::fromJson(json.readAll()).array();
    ASSERT_EQ(arr.size(), 2);
    QStringList verdicts;
    for (const QJsonValue &v : arr)
        verdicts << v.toObject().value(QStringLiteral("verdict")).toString();
    verdicts.sort();
    EXPECT_EQ(verdicts, (QStringList{QStringLiteral("FAIL"), QStringLiteral("PASS")}));

    // Unplugged: an idle row goes away.
    faulty.stop();
    // After the faulty harness stops, rescan() is called explicitly, and its now idle row must
    // disappear within 10 s.
    page.bench()->rescan();
    EXPECT_TRUE(waitUntil([&] { return devices->rowCount() == 1; }, 10000));
    page.setActive(false);
}

} // namespace

int main(int argc, char **argv)
{
    // The plug-in and the test plans of the staged tree.
    qputenv("VESKA_ROOT", qgetenv("VESKA_STAGE"));
    // QApplication is created before InitGoogleTest and before any test runs, since the test
    // builds and shows widgets.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
