// The test table: checked tests per device, run-all bookkeeping, cell texts.
#include "testrunner/testmodel.h"
#include "testrunner/teststatus.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QObject>
#include <QSettings>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace testrunner;

namespace {

// A runner stand-in that records what the model asks of it.
class cRecordingRunner : public QObject, public iTestRunner
{
    Q_OBJECT
public:
    // enumerateTests returns this list, so init fills three rows in this order: alpha row 0, beta
    // row 1, gamma row 2.
    QStringList tests{"alpha", "beta", "gamma"};
    QStringList queued;
    int cancels = 0;
    QObject *object() override { return this; }
    void init(const port::sIODevice &, int) override {}
    void deinit() override {}
    void closePort(bool) override {}
    void restartThread() override {}
    QStringList enumerateTests() override { return tests; }
    bool isRestartAllowed(const QString &, QString *) override { return true; }
    void runTests(const QList<cTestHandle> &, int) override {}
    // Marks the row Enqueued through a handle on the given cells, so the model sees the change,
    // then records the name in call order.
    void runTest(const sTestCells &cells) override
    {
        cTestHandle h(cells);
        h.setStatus(StatusEnqueued);
        queued << h.name();
    }
    void cancelTest(const sTestCells &) override {}
    void cancelCurrentTest() override { ++cancels; }
    void cancelAllTests() override {}
    bool hasPendingTests() override { return false; }
    void userReply(const QVariantList &) override {}
    QString statistics() override { return {}; }
    QString shortLog() override { return {}; }
    QString detailedLog() override { return {}; }
    void clearResults() override {}
    bool hasErrors() override { return false; }
    void stopInitOrDeinitProcess() override {}
signals:
    // The tests emit this by hand to stand for one finished test; the model's run-all counting
    // reacts to it.
    void testFinished();
};

TEST(TestModel, checkedTestsArePersistedPerDevice)
{
    // Starts from an empty group, so lists left by earlier runs cannot leak in; each device is
    // kept under CheckedTests/<device>.
    QSettings().remove("CheckedTests");
    cRecordingRunner runner;
    cTestModel model(&runner);
    QSignalSpy checked(&model, &cTestModel::checked);
    model.init("dev-1");
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_TRUE(model.checkedTests().isEmpty());
    model.deinit();
    // deinit stores the list even when nothing is checked.
    EXPECT_EQ(QSettings().value("CheckedTests/dev-1"), QVariant(QStringList()));
    EXPECT_EQ(model.rowCount(), 0);

    model.init("dev-1");
    model.setData(model.index(1, ColName), Qt::Checked, Qt::CheckStateRole);
    model.setData(model.index(2, ColName), Qt::Checked, Qt::CheckStateRole);
    model.setData(model.index(2, ColName), Qt::Unchecked, Qt::CheckStateRole);
    // Three setData calls give three checked signals: true, true, then false for the uncheck.
    ASSERT_EQ(checked.count(), 3);
    EXPECT_EQ(checked.at(0).first().toBool(), true);
    EXPECT_EQ(checked.at(2).first().toBool(), false);
    model.deinit();

    // Another device keeps its own list; the first one gets its check back.
    model.init("dev-2");
    EXPECT_TRUE(model.checkedTests().isEmpty());
    model.deinit();
    model.init("dev-1");
    // Only beta remains: gamma was checked and then unchecked before deinit saved the list.
    EXPECT_EQ(model.checkedTests(), QStringList{"beta"});
    // With every test selected no row is checkable.
    model.init("dev-1", true);
    EXPECT_FALSE(model.flags(model.index(0, ColName)) & Qt::ItemIsUserCheckable);
}

TEST(TestModel, runAllCancelsTheRunningRowAndReportsTheEndOnce)
{
    cRecordingRunner runner;
    cTestModel model(&runner);
    model.init("dev");
    // Marks beta Running, so runAllTests has to cancel it instead of queuing it.
    model.setData(model.index(1, ColStatus), StatusRunning, StatusRole);
    QSignalSpy all(&model, &cTestModel::allTestsFinished);
    model.runAllTests();
    EXPECT_EQ(runner.queued, (QStringList{"alpha", "gamma"}));
    EXPECT_EQ(runner.cancels, 1);
    // Two tests were queued, so the first finish is not the end; the second emits allTestsFinished
    // exactly once.
    emit runner.testFinished();
    EXPECT_EQ(all.count(), 0);
    emit runner.testFinished();
    EXPECT_EQ(all.count(), 1);
}

TEST(TestModel, cellsRenderTimesStatusAndDetails)
{
    cRecordingRunner runner;
    cTestModel model(&runner);
    model.init("dev");
    // The handle on row 0, alpha, writes straight into the model's cells.
    cTestHandle h(model.cells(0));
    // The statistics cell asks for attention before any run.
    EXPECT_EQ(model.data(model.index(0, ColStatistics), AttentionRole).toBool(), true);
    h.start();
    const QString started = model.data(model.index(0, ColStarted)).toString();
    // With only a start time the cell holds 8 characters; after finish it shows start and end
    // joined by " - ".
    EXPECT_EQ(started.size(), 8) << started.toStdString();
    h.finish();
    EXPECT_TRUE(model.data(model.index(0, ColStarted)).toString().contains(" - "));
    h.setStatus(StatusWarning);
    h.setInfo("low signal");
    EXPECT_EQ(model.data(model.index(0, ColStatus), Qt::ToolTipRole).toString(), "Status: Warning\nDetails: low signal");
    EXPECT_EQ(model.data(model.index(0, ColInfo), Qt::ToolTipRole).toString(), "Status details: low signal");
    h.setStatistics(3, 2);
    EXPECT_EQ(model.data(model.index(0, ColStatistics)).toString(), "Runs: 3, OK: 2");
    EXPECT_TRUE(model.data(model.index(0, ColStatistics), AttentionRole).toBool());
    // summary joins the name, the times cell, the status in capitals and the details with ", ".
    EXPECT_EQ(h.summary(), model.data(model.index(0, ColStarted)).toString().prepend("alpha, ") + ", WARNING, low signal");
    h.resetTimes();
    EXPECT_TRUE(model.data(model.index(0, ColStarted)).toString().isEmpty());
    // 42 is no known status, so the text falls back to Unknown.
    model.setData(model.index(0, ColStatus), 42, StatusRole);
    EXPECT_EQ(model.data(model.index(0, ColStatus)).toString(), "Unknown");
    // A handle outlives its row without harm.
    model.liteClear();
    EXPECT_FALSE(h.isValid());
    EXPECT_EQ(h.status(), -1);
    h.setStatus(StatusOk);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // QSettings() with no arguments uses these names, so the tests read and write one settings
    // store.
    QCoreApplication::setOrganizationName("Quorvane");
    QCoreApplication::setApplicationName("VESKA Tools");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "testmodel_test.moc"
