// The History view of the Tests-D page and the bench's record hooks: a run
// killed mid-way shows as INCOMPLETE with its finished rows; searches by
// serial, verdict and dates; exports of a selection; "Clear results" asks and
// leaves the store alone; quitting during a run asks, stops it within
// seconds and records it as STOPPED.
#include "simharness.h"

#include "e2esupport.h"
#include "historyview.h"
#include "pagelib/devicetestpages.h"
#include "prodbench.h"
#include "records/recordstore.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <functional>

using namespace records;
using namespace e2e;

namespace {

// Runs the event loop in slices of up to 20 ms until done() holds or ms elapses. done() is checked
// once more at the end, so a condition that turns true at the deadline still counts. It returns at
// once if the condition already holds.
bool waitUntil(const std::function<bool()> &done, int ms = 30000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

QString cell(QAbstractItemModel *m, int row, int column) { return m->data(m->index(row, column)).toString(); }

// Rows of the run of a serial, once at least `rows` tests finished.
qint64 waitForRows(const QString &target, const QString &serial, int rows, int ms)
{
    QElapsedTimer t;
    t.start();
    // A fresh store is opened on every pass so that rows written by the other process are seen. A
    // store that cannot open yet is retried after 30 ms.
    while (t.elapsed() < ms) {
        cRecordStore store;
        QString error;
        if (store.open(target, &error)) {
            sRecordQuery q;
            q.serial = serial;
            const QList<sRunRecord> found = store.find(q, &error);
            sRunRecord r;
            // Loads the last run found for the serial and returns its id once it holds at least
            // rows tests. A return of 0 means the deadline passed.
            if (!found.isEmpty() && store.load(found.last().id, &r, &error) && r.tests.size() >= rows)
                return r.id;
        }
        QThread::msleep(30);
    }
    return 0;
}

TEST(HistoryView, aKilledRunShowsIncomplete_searchesOpenAndExport)
{
    QTemporaryDir dir;
    const QString target = dir.path() + QStringLiteral("/records.sqlite");
    {
        // Earlier runs of the same tracker, one with a comment a spreadsheet would run.
        cRecordStore store;
        QString error;
        ASSERT_TRUE(store.open(target, &error)) << error.toStdString();
        // Two finished FAIL runs on earlier days carry the same start identity as the simulator
        // started below, so a search for the tracker returns them alongside the killed run.
        for (const char *when : {"2026-02-01T08:00:00Z", "2026-02-03T08:00:00Z"}) {
            sRunRecord r;
            r.kind = QStringLiteral("prodtest");
            r.station = QStringLiteral("bench-7");
            r.started = QDateTime::fromString(QLatin1String(when), Qt::ISODate);
            r.port = QStringLiteral("/dev/ttyUSB0");
            r.board = QStringLiteral("VESKA-RA14Z");
            r.identityStart = sIdentity{QStringLiteral("777"), QStringLiteral("3100777")};
            const qint64 id = store.beginRun(r, &error);
            ASSERT_GT(id, 0);
            // The comment begins with '=', which the CSV export must not write as a live formula.
            ASSERT_TRUE(store.addTest(id, sTestRow{QStringLiteral("Firmware version"), QStringLiteral("sms"),
                                                   QStringLiteral("FAIL"), QStringLiteral("=HYPERLINK(\"x\")"),
                                                   r.started, 100},
                                      &error));
            sRunRecord end;
            end.verdict = QLatin1String(kFail);
            // The end state is passed as a separate record; only its verdict is filled.
            ASSERT_TRUE(store.finishRun(id, end, &error));
        }
    }

    // A production run killed half-way (the program gone, not asked).
    QTemporaryDir reg;
    cSimHarness sim;
    sim.setSimDir(reg.path());
    QString err;
    // --serial and --factory give the simulated tracker the identity of the stored runs.
    ASSERT_TRUE(sim.start({QStringLiteral("--log-rate"), QStringLiteral("0"), QStringLiteral("--serial"),
                           QStringLiteral("777"), QStringLiteral("--factory"), QStringLiteral("3100777")},
                          &err))
        << err.toStdString();
    QProcess cli;
    // Nobody reads the pipes while the test polls the store: files instead.
    cli.setStandardOutputFile(dir.path() + QStringLiteral("/cli.out"));
    cli.setStandardErrorFile(dir.path() + QStringLiteral("/cli.err"));
    // The command-line tool writes its run into the same store file that the test polls.
    cli.start(stage() + QStringLiteral("/bin/veska_cli"),
              {QStringLiteral("prodtest"), sim.id(), QStringLiteral("--records"), target});
    ASSERT_TRUE(cli.waitForStarted());
    // Once the tool's record holds two finished tests, the tool is killed. Its run never gets a
    // verdict.
    const qint64 killed = waitForRows(target, QStringLiteral("777"), 2, 60000);
    ASSERT_GT(killed, 0) << readAll(dir.path() + QStringLiteral("/cli.err")).constData();
    cli.kill();
    cli.waitForFinished();

    cDeviceTestPage page;
    ASSERT_TRUE(page.openRecords(target, &err)) << err.toStdString();
    page.resize(1100, 700);
    page.show();
    page.showHistory(true);
    cHistoryView *view = page.history();
    cHistoryModel *runs = view->runs();

    // The tracker's runs in time order, the killed one last and INCOMPLETE.
    view->setSerial(QStringLiteral("3100777"));
    ASSERT_TRUE(view->search());
    ASSERT_EQ(runs->rowCount(), 3);
    EXPECT_EQ(cell(runs, 0, cHistoryModel::Verdict), QStringLiteral("FAIL"));
    // Row 2 is the run the tool started: its id is the one waitForRows returned, and its port is
    // the simulator's tty.
    EXPECT_EQ(cell(runs, 2, cHistoryModel::Run), QString::number(killed));
    EXPECT_EQ(cell(runs, 2, cHistoryModel::Verdict), QStringLiteral("INCOMPLETE"));
    EXPECT_EQ(cell(runs, 2, cHistoryModel::Port), sim.tty());
    // Opening the row loads its tests. The finished ones survive the kill, with the first test
    // passed.
    view->openRow(2);
    ASSERT_GE(view->tests()->rowCount(), 2);
    EXPECT_EQ(cell(view->tests(), 0, cHistoryTestModel::Test), QStringLiteral("Default parameters"));
    EXPECT_EQ(cell(view->tests(), 0, cHistoryTestModel::Result), QStringLiteral("PASS"));

    // The verdict filter alone narrows the search to the killed run.
    view->setVerdict(QStringLiteral("INCOMPLETE"));
    ASSERT_TRUE(view->search());
    EXPECT_EQ(runs->rowCount(), 1);
    view->setVerdict(QString());
    view->setSerial(QString());
    // The range covers only the day of the second earlier run. Counting that run needs the "to"
    // day to be inclusive, since a bound at the start of that day would drop a run later in it.
    view->setDateRange(QDate(2026, 2, 2), QDate(2026, 2, 3));
    ASSERT_TRUE(view->search());
    ASSERT_EQ(runs->rowCount(), 1);      // "to" a day includes that day
    EXPECT_TRUE(cell(runs, 0, cHistoryModel::Started).startsWith(QStringLiteral("2026-02-0")));

    // Exports: every run found when none is selected.
    view->setDateRange(QDate(), QDate());
    ASSERT_TRUE(view->search());
    ASSERT_EQ(runs->rowCount(), 3);
    QTemporaryDir out;
    QString error;
    // No row is selected, so each export writes every run found.
    ASSERT_TRUE(view->exportTo(out.path() + QStringLiteral("/r.csv"), cHistoryView::Csv, &error)) << error.toStdString();
    ASSERT_TRUE(view->exportTo(out.path() + QStringLiteral("/r.json"), cHistoryView::Json, &error));
    ASSERT_TRUE(view->exportTo(out.path() + QStringLiteral("/r.xml"), cHistoryView::JUnit, &error));
    const QByteArray csv = readAll(out.path() + QStringLiteral("/r.csv"));
    // The formula cell is quoted, its inner quotes are doubled and a leading apostrophe is added,
    // so a spreadsheet shows it as text.
    EXPECT_TRUE(csv.contains(",\"'=HYPERLINK(\"\"x\"\")\"")) << csv.constData();
    EXPECT_FALSE(csv.contains(",=HYPERLINK"));
    // One JSON array entry and one JUnit testsuite per run, three of each.
    EXPECT_EQ(QJsonDocument::fromJson(readAll(out.path() + QStringLiteral("/r.json"))).array().size(), 3);
    EXPECT_EQ(QString::fromUtf8(readAll(out.path() + QStringLiteral("/r.xml"))).count(QStringLiteral("<testsuite ")), 3);
    // A target in a folder that does not exist makes the export fail and fill error.
    EXPECT_FALSE(view->exportTo(out.path() + QStringLiteral("/no/such/dir/r.csv"), cHistoryView::Csv, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(HistoryView, aStoreThatCannotOpen_isNamedAndTheBenchDoesNotStart)
{
    cDeviceTestPage page;
    QString error;
    // An unopenable store URL must be reported through error and the history status label.
    // Afterwards search returns false because no store is open.
    EXPECT_FALSE(page.openRecords(QStringLiteral("postgresql://line:pw@db/records"), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("password"))) << error.toStdString();
    auto *status = page.findChild<QLabel *>(QStringLiteral("historyStatus"));
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->text().contains(QStringLiteral("password")));
    EXPECT_FALSE(page.history()->search());
}

TEST(ProdBenchRecords, clearAsksAndKeepsTheStore_quitDuringARunAsksStopsAndRecordsStopped)
{
    QTemporaryDir dir, reg;
    const QString target = dir.path() + QStringLiteral("/records.sqlite");
    cSimHarness sim;
    sim.setSimDir(reg.path());
    QString err;
    ASSERT_TRUE(sim.start({QStringLiteral("--log-rate"), QStringLiteral("0"), QStringLiteral("--serial"),
                           QStringLiteral("888"), QStringLiteral("--factory"), QStringLiteral("3100888")},
                          &err))
        << err.toStdString();

    QWidget window;      // the page inside a window, as in the program
    auto *page = new cDeviceTestPage(&window);
    (new QVBoxLayout(&window))->addWidget(page);
    ASSERT_TRUE(page->openRecords(target, &err)) << err.toStdString();
    cProdBench *bench = page->bench();
    QStringList asked;
    bool answer = false;
    // The hooks stand in for the dialogs. confirm records each question and returns answer;
    // askOperator counts its calls.
    bench->confirm = [&](const QString &q) {
        asked << q;
        return answer;
    };
    int operatorAsked = 0;
    bench->askOperator = [&] {
        ++operatorAsked;
        return QStringLiteral("Sidorov");
    };
    window.resize(1100, 700);
    window.show();
    page->setActive(true);
    cProdDeviceModel *devices = bench->devices();
    // Waits for the simulator's row to appear and finish probing.
    ASSERT_TRUE(waitUntil([&] { return devices->rowCount() == 1 && devices->run(0)->phase() == DeviceTesting::DeviceRun::Ready; }));

    // A whole run first: its record, and a result line to clear.
    bench->startAll();
    // Up to two minutes for a whole run, until its verdict is in and a result line exists.
    ASSERT_TRUE(waitUntil([&] { return devices->run(0)->phase() == DeviceTesting::DeviceRun::Done
                                       && bench->results()->rowCount() > 0; }, 120000));
    EXPECT_EQ(devices->run(0)->verdict(), QStringLiteral("PASS"));
    // Asked exactly once: readyToStart asks only while neither the bench nor the configuration
    // knows an operator.
    EXPECT_EQ(operatorAsked, 1);
    // With answer false the question is asked but the results stay.
    bench->clearResults();
    EXPECT_EQ(asked.size(), 1);
    EXPECT_GT(bench->results()->rowCount(), 0) << "cleared without asking";
    answer = true;
    bench->clearResults();
    EXPECT_EQ(bench->results()->rowCount(), 0);
    // A separate store connection must still find the one PASS record, carrying the name the hook
    // returned.
    cRecordStore store;
    ASSERT_TRUE(store.open(target, &err));
    QList<sRunRecord> all = store.find(sRecordQuery{}, &err);
    ASSERT_EQ(all.size(), 1) << "clearing the view touched the store";
    EXPECT_EQ(all.first().verdict, QLatin1String(kPass));
    EXPECT_EQ(all.first().operatorName, QStringLiteral("Sidorov"));

    // Quit during a second run: "no" keeps the window and the run.
    bench->startAll();
    // Waits until the second run is inside its tests, so quitting interrupts it.
    ASSERT_TRUE(waitUntil([&] { return devices->run(0)->phase() == DeviceTesting::DeviceRun::Running
                                       && devices->run(0)->testsDone() >= 1; }, 60000));
    EXPECT_EQ(operatorAsked, 1) << "asked again in the same session";
    answer = false;
    asked.clear();
    // close() returns false when the window refuses to close, which it does here because the
    // question was answered no.
    EXPECT_FALSE(window.close());
    EXPECT_EQ(asked.size(), 1);
    EXPECT_TRUE(devices->run(0)->busy());
    // "yes" stops the run within seconds and records it as STOPPED.
    answer = true;
    QElapsedTimer t;
    t.start();
    // With yes the close must stop the run and return within five seconds.
    EXPECT_TRUE(window.close());
    EXPECT_LT(t.elapsed(), 5000);
    ASSERT_TRUE(waitUntil([&] { return !devices->run(0)->busy(); }, 10000));
    // The second record is listed last and must carry kStopped. Its error text is printed if it
    // does not.
    all = store.find(sRecordQuery{}, &err);
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all.last().verdict, QLatin1String(kStopped)) << all.last().error.toStdString();
    page->setActive(false);
}

TEST(ProdBenchRecords, startAllOnAProbingRow_startsItWhenTheProbeEnds)
{
    QTemporaryDir dir, reg;
    cSimHarness sim;
    sim.setSimDir(reg.path());
    QString err;
    ASSERT_TRUE(sim.start({QStringLiteral("--log-rate"), QStringLiteral("0")}, &err)) << err.toStdString();
    cDeviceTestPage page;
    ASSERT_TRUE(page.openRecords(dir.path() + QStringLiteral("/r.sqlite"), &err)) << err.toStdString();
    page.bench()->askOperator = [] { return QStringLiteral("Kuznetsova"); };
    page.show();
    page.setActive(true);
    cProdDeviceModel *devices = page.bench()->devices();
    ASSERT_TRUE(waitUntil([&] { return devices->rowCount() == 1; }));
    // Right after the row appears it is still probing.
    ASSERT_EQ(devices->run(0)->phase(), DeviceTesting::DeviceRun::Probing);
    auto *startAll = page.findChild<QPushButton *>(QStringLiteral("prodStartAll"));
    ASSERT_TRUE(startAll);
    // Start all stays enabled while the only row is probing.
    EXPECT_TRUE(startAll->isEnabled()) << "a probing row cannot be started";
    startAll->click();
    // The verdict column shows that the start waits for the probe to end.
    EXPECT_EQ(cell(devices, 0, cProdDeviceModel::Verdict), QStringLiteral("Probing, then start"));
    ASSERT_TRUE(waitUntil([&] { return devices->run(0)->phase() == DeviceTesting::DeviceRun::Done; }, 120000))
        << cell(devices, 0, cProdDeviceModel::Verdict).toStdString();
    EXPECT_EQ(devices->run(0)->verdict(), QStringLiteral("PASS"));
    page.setActive(false);
}

TEST(ProdBenchRecords, anUnpluggedTrackerSaysSo_andStopEndsItsRunAtOnce)
{
    QTemporaryDir dir, reg;
    cSimHarness sim;
    sim.setSimDir(reg.path());
    QString err;
    ASSERT_TRUE(sim.start({QStringLiteral("--log-rate"), QStringLiteral("0")}, &err)) << err.toStdString();
    cDeviceTestPage page;
    ASSERT_TRUE(page.openRecords(dir.path() + QStringLiteral("/r.sqlite"), &err)) << err.toStdString();
    page.bench()->askOperator = [] { return QStringLiteral("Kuznetsova"); };
    page.show();
    page.setActive(true);
    cProdDeviceModel *devices = page.bench()->devices();
    ASSERT_TRUE(waitUntil([&] { return devices->rowCount() == 1 && devices->run(0)->phase() == DeviceTesting::DeviceRun::Ready; }));
    page.bench()->startAll();
    // Pulled while the first test waits for the tracker's restart.
    ASSERT_TRUE(waitUntil([&] { return devices->run(0)->phase() == DeviceTesting::DeviceRun::Running; }));
    // The pause lets the run get inside its first test before the tracker disappears.
    QThread::msleep(300);
    // The simulator is told to vanish, and the test waits for its process to end.
    EXPECT_EQ(sim.request("FAULT vanish 1"), QByteArray("OK"));
    sim.waitForExit(5000);
    // rescan makes the model notice that the port is gone.
    page.bench()->rescan();
    ASSERT_TRUE(waitUntil([&] { return devices->unplugged(0); }, 10000));
    EXPECT_EQ(cell(devices, 0, cProdDeviceModel::Verdict), QStringLiteral("Unplugged"));
    // The tooltip keeps the phase the row was in before it was unplugged.
    EXPECT_TRUE(devices->data(devices->index(0, cProdDeviceModel::Verdict), Qt::ToolTipRole)
                    .toString()
                    .startsWith(QStringLiteral("Unplugged (was: Running")));
    QElapsedTimer t;
    t.start();
    // Stop must end the run in under three seconds even though the tracker cannot answer. The
    // verdict becomes STOPPED.
    page.bench()->stopAll();
    ASSERT_TRUE(waitUntil([&] { return !devices->run(0)->busy(); }, 20000));
    EXPECT_LT(t.elapsed(), 3000) << "Stop took " << t.elapsed() << " ms";
    EXPECT_EQ(devices->run(0)->verdict(), QStringLiteral("STOPPED"));
    page.setActive(false);
}

} // namespace

int main(int argc, char **argv)
{
    // The root is taken from the stage before the application is created.
    qputenv("VESKA_ROOT", qgetenv("VESKA_STAGE"));
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
