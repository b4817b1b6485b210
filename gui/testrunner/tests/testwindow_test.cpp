// The Tests page offscreen: connect, disconnect and a canceled connection,
// runs with results, the operator dialog and the stored counter.
#include "testrunner/testcontainer.h"
#include "testrunner/testlogwidget.h"
#include "testrunner/testmainwindow.h"
#include "testrunner/testview.h"
#include "testrunner/userdialog.h"

#include "records/recordstore.h"

#include "portio/fakeport.h"
#include "portio/portselector.h"
#include "testrunner/testmodel.h"
#include "testrunner/testrunner.h"
#include "testrunner/teststatus.h"
#include "vkkit/progressindicator.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QAction>
#include <QApplication>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTranslator>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <functional>

using namespace testrunner;

namespace {

bool waitFor(const std::function<bool()> &pred, int ms = 15000)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > ms)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

void writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// Scripts of the fixture: init waits for a cancel when WAIT_INIT exists and
// fails when FAIL_INIT exists; three tests, one of them fails, one asks.
const char kScripts[] = R"(
local function exists(name) local f = io.open(ROOT .. '/' .. name) if f then f:close() return true end return false end
function init_test_env()
  if exists('FAIL_INIT') then return false end
  if exists('WAIT_INIT') then while not vk.was_canceled() do vk.sleep(20) end end
  return true
end
function vk_enumerate_tests() return { 'first', 'second', 'asks' } end
function vk_exec_test(name)
  vk.progress(50)
  if name == 'second' then vk.set_status_err('broken on purpose') return false end
  if name == 'asks' then
    local v = vk.ask('Serial', 'Type the serial number', { 'serial' })
    if v == nil then vk.set_status_err('no answer given') return false end
    vk.update_status_text(v[1])
  end
  return true
end
)";

class TestWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        qputenv("VESKA_ROOT", QFile::encodeName(m_root.path()));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_root.filePath("userdata")));
        writeFile(m_root.filePath("scripts/general/device.lua"), "function set_device_handle() return true end\n");
        writeFile(m_root.filePath("tests/t.lua"), "ROOT = '" + QFile::encodeName(m_root.path()) + "'\n" + kScripts);
        static int n = 0;
        m_path = m_root.filePath(QStringLiteral("fake-tty-%1").arg(++n));
        writeFile(m_path, "");
        m_port = std::make_shared<port::cFakePort>();
        port::registerVirtualPort(m_path, m_port);
        port::addManualPort(m_path);
        QSettings().clear();
    }
    void TearDown() override
    {
        m_window.reset();
        port::registerVirtualPort(m_path, nullptr);
    }

    void makeWindow()
    {
        m_window.reset(new cTestMainWindow(nullptr, false));
        m_window->resize(900, 500);
        m_window->show();
        ASSERT_TRUE(waitFor([&] { return m_window->portSelector()->selectDevice(m_path); }));
        ASSERT_TRUE(waitFor([&] { return m_window->connectAction()->isEnabled(); }));
    }

    void connectPage()
    {
        m_window->connectAction()->trigger();
        ASSERT_TRUE(waitFor([&] { return m_window->isConnected(); }));
    }

    // The runs the page recorded in its default store, oldest first.
    QList<records::sRunRecord> recordedRuns() const
    {
        records::cRecordStore store;
        QString error;
        if (!store.open(records::cRecordStore::defaultSqlitePath(), &error)) {
            ADD_FAILURE() << error.toStdString();
            return {};
        }
        return store.find(records::sRecordQuery(), &error);
    }

    int status(int row) const
    {
        return m_window->model()->data(m_window->model()->index(row, ColStatus), StatusRole).toInt();
    }

    QTemporaryDir m_root;
    QString m_path;
    std::shared_ptr<port::cFakePort> m_port;
    std::unique_ptr<cTestMainWindow> m_window;
};

TEST_F(TestWindow, connectListsTestsAndDisconnectKeepsTheCheckedOnes)
{
    makeWindow();
    EXPECT_FALSE(m_window->disconnectAction()->isEnabled());
    EXPECT_FALSE(m_window->view()->isEnabled());
    connectPage();
    cTestModel *model = m_window->model();
    ASSERT_EQ(model->rowCount(), 3);
    EXPECT_FALSE(m_window->connectAction()->isEnabled());
    EXPECT_TRUE(m_window->disconnectAction()->isEnabled());
    EXPECT_TRUE(m_window->view()->runAllAction()->isEnabled());
    EXPECT_FALSE(m_window->view()->runCheckedAction()->isEnabled());
    model->setData(model->index(2, ColName), Qt::Checked, Qt::CheckStateRole);
    EXPECT_TRUE(m_window->view()->runCheckedAction()->isEnabled());

    m_window->disconnectAction()->trigger();
    ASSERT_TRUE(waitFor([&] { return !m_window->isConnected() && m_window->connectAction()->isEnabled(); }));
    EXPECT_EQ(model->rowCount(), 0);
    const port::sIODevice dev = m_window->portSelector()->currentDevice();
    EXPECT_EQ(QSettings().value("CheckedTests/" + dev.name).toStringList(), QStringList{"asks"});
    // The next connection brings the check back.
    connectPage();
    EXPECT_EQ(model->checkedTests(), QStringList{"asks"});
}

TEST_F(TestWindow, cancelingTheConnectionLeavesAnEmptyTable)
{
    writeFile(m_root.filePath("WAIT_INIT"), "");
    makeWindow();
    QSignalSpy finished(m_window->runner(), &cTestRunner::initFinished);
    m_window->connectAction()->trigger();
    EXPECT_TRUE(m_window->progress()->isVisible());
    EXPECT_FALSE(m_window->connectAction()->isEnabled());
    QThread::msleep(100);
    emit m_window->progress()->stop();
    // The spy hears the runner at once; the window's slot follows through the event loop.
    ASSERT_TRUE(waitFor([&] { return finished.count() > 0 && m_window->connectAction()->isEnabled(); }));
    EXPECT_EQ(finished.first().first().toInt(), 3);
    EXPECT_EQ(m_window->model()->rowCount(), 0);
    EXPECT_FALSE(m_window->progress()->isVisible());
    EXPECT_TRUE(m_window->connectAction()->isEnabled());
    EXPECT_FALSE(m_window->popup()->isVisible());
}

TEST_F(TestWindow, aFailedConnectionShowsFail)
{
    writeFile(m_root.filePath("FAIL_INIT"), "");
    makeWindow();
    m_window->connectAction()->trigger();
    ASSERT_TRUE(waitFor([&] { return m_window->popup()->isVisible(); }));
    EXPECT_EQ(m_window->popup()->text(), "FAIL");
    EXPECT_TRUE(m_window->popup()->styleSheet().contains("color:#C00000;"));
    EXPECT_EQ(m_window->model()->rowCount(), 0);
    EXPECT_TRUE(m_window->connectAction()->isEnabled());
    // the reason is on the page, not only in the console
    auto *reason = m_window->findChild<QLabel *>("connectReason");
    ASSERT_TRUE(reason);
    EXPECT_TRUE(reason->isVisible());
    EXPECT_TRUE(reason->text().startsWith("Cannot connect to ")) << reason->text().toStdString();
    EXPECT_FALSE(reason->text().contains("see the message console")) << reason->text().toStdString();
}

TEST_F(TestWindow, runAllAsksTheOperatorAndShowsTheResults)
{
    makeWindow();
    connectPage();
    // The operator types a serial number; it comes back as the default next time.
    bool answered = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<cUserDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        EXPECT_EQ(dialog->findChild<QLabel *>("questionText")->text(), "Type the serial number");
        // The asking test shows as running behind the dialog.
        QAbstractItemModel *shown = m_window->view()->tree()->model();
        EXPECT_EQ(shown->data(shown->index(2, ColStatus), StatusRole).toInt(), StatusRunning);
        EXPECT_FALSE(shown->data(shown->index(2, ColStarted)).toString().isEmpty());
        // No verdict while the run goes on.
        EXPECT_FALSE(m_window->popup()->isVisible());
        dialog->edits().first()->setText("7900123");
        dialog->accept();
        answered = true;
    });
    poll.start(20);
    // Two passes: the page hands the rows to the runner as one run with repeats.
    m_window->counter()->setValue(2);
    m_window->view()->runAll();
    ASSERT_TRUE(waitFor([&] { return !m_window->view()->isBusy() && answered && !m_window->runner()->hasPendingTests(); }));
    EXPECT_EQ(status(0), StatusOk);
    EXPECT_EQ(status(1), StatusError);
    EXPECT_EQ(status(2), StatusOk);
    EXPECT_EQ(m_window->model()->data(m_window->model()->index(2, ColInfo)).toString(), "7900123");
    EXPECT_TRUE(m_window->view()->findChild<QWidget *>("testErrorWidget")->isVisible());
    ASSERT_TRUE(waitFor([&] { return m_window->popup()->isVisible(); }));
    EXPECT_EQ(m_window->popup()->text(), "FAIL");
    // The table paints every state without trouble.
    EXPECT_FALSE(m_window->grab().isNull());

    cUserDialog again("Serial", "Type the serial number", {"serial"});
    EXPECT_EQ(again.edits().first()->text(), "7900123");

    m_window->view()->saveTable();
    cTestLogWidget *log = m_window->view()->logWidget();
    ASSERT_NE(log, nullptr);
    const QString shortLog = log->findChild<QPlainTextEdit *>("shortTextEdit")->toPlainText();
    EXPECT_TRUE(shortLog.contains("second, ")) << shortLog.toStdString();
    EXPECT_TRUE(shortLog.contains(", ERROR, broken on purpose"));
    EXPECT_EQ(shortLog.count("\n\n\n"), 1) << shortLog.toStdString();
    EXPECT_TRUE(log->findChild<QPlainTextEdit *>("statLog")->toPlainText().contains("first:\n    run count - 2\n    ok - 2"));
    const QString saved = m_root.filePath("short.txt");
    QString error;
    ASSERT_TRUE(log->saveTo(saved, &error)) << error.toStdString();
    QFile f(saved);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Save keeps every tab, each under its title, whichever tab is shown;
    // the lines naming device and scripts come once, at the top.
    const QByteArray all = f.readAll();
    EXPECT_TRUE(all.startsWith("Device: ")) << all.constData();
    EXPECT_EQ(all.count("Device: "), 1) << all.constData();
    const int shortAt = all.indexOf("==== Short log ====\n");
    const int detailAt = all.indexOf("==== Detailed log ====\n");
    const int extraAt = all.indexOf("==== Extra log ====\n");
    ASSERT_GT(shortAt, 0) << all.constData();
    ASSERT_GT(detailAt, shortAt);
    ASSERT_GT(extraAt, detailAt);
    EXPECT_TRUE(all.mid(shortAt, detailAt - shortAt).contains("first, "));
    EXPECT_TRUE(all.mid(detailAt, extraAt - detailAt).contains("Starting test 'asks'"));
    EXPECT_TRUE(all.mid(extraAt).contains("first:\n    run count - 2\n    ok - 2"));
    // It suggests a name: the device's serial number (else its id) and the time.
    EXPECT_TRUE(QRegularExpression("^[A-Za-z0-9._-]+_\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d\\.txt$")
                    .match(log->suggestedName()).hasMatch())
        << log->suggestedName().toStdString();
    EXPECT_TRUE(log->proposedPath().endsWith("/" + log->suggestedName())) << log->proposedPath().toStdString();
}

// The device's texts in the user's language, as a translation catalogue would give them.
class cDeviceTextsRu : public QTranslator
{
public:
    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *source, const char *, int) const override
    {
        if (qstrcmp(context, "DeviceTests") != 0)
            return QString();
        static const QHash<QString, QString> ru{{"LED", QString::fromUtf8("Светодиод")},
                                               {"Does the LED blink green?", QString::fromUtf8("Мигает ли светодиод?")},
                                               {"yes", QString::fromUtf8("Да")},
                                               {"no", QString::fromUtf8("Нет")}};
        return ru.value(QString::fromUtf8(source));
    }
};

// A question with its answers named by the script, and one without.
const char kChoiceScripts[] = R"(
function vk_enumerate_tests() return { 'LED', 'Serial' } end
function vk_exec_test(name)
  if name == 'LED' then
    local v = vk.ask('LED', 'Does the LED blink green?', { 'LED' }, { 'yes', 'no' })
    if v == nil then vk.set_status_err('no answer given') return false end
    vk.update_status_text('answer ' .. v[1])
    return v[1] == 'yes'
  end
  local v = vk.ask('Serial', 'Type the serial number', { 'serial' })
  if v == nil then vk.set_status_err('no answer given') return false end
  vk.update_status_text(v[1])
  return true
end
)";

TEST_F(TestWindow, namedAnswersAreButtonsAndNamesAreShownInTheUsersLanguage)
{
    writeFile(m_root.filePath("tests/t.lua"), kChoiceScripts);
    cDeviceTextsRu ru;
    QCoreApplication::installTranslator(&ru);
    makeWindow();
    connectPage();
    // The table shows the translated name; the runner, the logs and the
    // records keep the script's own.
    QAbstractItemModel *shown = m_window->view()->tree()->model();
    EXPECT_EQ(shown->data(shown->index(0, ColName)).toString(), QString::fromUtf8("Светодиод"));
    EXPECT_EQ(shown->data(shown->index(1, ColName)).toString(), "Serial");
    EXPECT_EQ(m_window->model()->data(m_window->model()->index(0, ColName)).toString(), "LED");

    struct sCase { int button; const char *info; int status; };
    const sCase cases[] = {{1, "answer no", StatusError}, {0, "answer yes", StatusOk}};
    for (const sCase &c : cases) {
        SCOPED_TRACE(c.info);
        bool asked = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto *dialog = qobject_cast<cUserDialog *>(QApplication::activeModalWidget());
            if (!dialog || asked)
                return;
            asked = true;
            // Buttons, no text box, nothing chosen in advance.
            EXPECT_TRUE(dialog->findChildren<QLineEdit *>().isEmpty());
            const QList<QAbstractButton *> buttons = dialog->answerButtons(0);
            ASSERT_EQ(buttons.size(), 2);
            EXPECT_EQ(buttons.at(0)->text(), QString::fromUtf8("Да"));
            EXPECT_EQ(buttons.at(1)->text(), QString::fromUtf8("Нет"));
            for (QAbstractButton *b : buttons) {
                EXPECT_FALSE(b->isChecked());
                auto *push = qobject_cast<QPushButton *>(b);
                EXPECT_TRUE(push && !push->isDefault() && !push->autoDefault());
            }
            EXPECT_EQ(dialog->findChild<QLabel *>("questionText")->text(), QString::fromUtf8("Мигает ли светодиод?"));
            buttons.at(c.button)->click();
        });
        poll.start(20);
        QTreeView *tree = m_window->view()->tree();
        tree->setCurrentIndex(tree->model()->index(0, 0));
        m_window->view()->runSingle();
        ASSERT_TRUE(waitFor([&] { return asked && !m_window->view()->isBusy(); }));
        EXPECT_EQ(status(0), c.status);
        EXPECT_EQ(m_window->model()->data(m_window->model()->index(0, ColInfo)).toString(), c.info);
        // The summary line follows the status by a moment.
        EXPECT_TRUE(waitFor([&] { return m_window->runner()->shortLog().startsWith("LED, "); }))
            << m_window->runner()->shortLog().toStdString();
    }
    // A free question still has its text box.
    bool typed = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<cUserDialog *>(QApplication::activeModalWidget());
        if (!dialog || typed)
            return;
        typed = true;
        EXPECT_TRUE(dialog->answerButtons(0).isEmpty());
        ASSERT_EQ(dialog->edits().size(), 1);
        dialog->edits().first()->setText("7900123");
        dialog->accept();
    });
    poll.start(20);
    QTreeView *tree = m_window->view()->tree();
    tree->setCurrentIndex(tree->model()->index(1, 0));
    m_window->view()->runSingle();
    ASSERT_TRUE(waitFor([&] { return typed && !m_window->view()->isBusy(); }));
    EXPECT_EQ(status(1), StatusOk);
    QCoreApplication::removeTranslator(&ru);

    // Each run of the page is a record with the script's own names.
    ASSERT_TRUE(waitFor([&] { return m_window->runner()->lastRecordId() > 0; }));
    records::cRecordStore store;
    QString error;
    ASSERT_TRUE(store.open(records::cRecordStore::defaultSqlitePath(), &error)) << error.toStdString();
    QList<records::sRunRecord> runs;
    ASSERT_TRUE(waitFor([&] {
        runs = store.find(records::sRecordQuery(), &error);
        return runs.size() == 3 && !runs.last().ended.isNull();
    })) << error.toStdString();
    const QStringList verdicts{runs.at(0).verdict, runs.at(1).verdict, runs.at(2).verdict};
    EXPECT_EQ(verdicts, (QStringList{"FAIL", "PASS", "PASS"}));
    records::sRunRecord first;
    ASSERT_TRUE(store.load(runs.first().id, &first, &error)) << error.toStdString();
    EXPECT_EQ(first.kind, "test");
    EXPECT_EQ(first.planName, m_root.filePath("tests"));
    ASSERT_EQ(first.tests.size(), 1);
    EXPECT_EQ(first.tests.first().name, "LED");
    EXPECT_EQ(first.tests.first().kind, "lua");
    EXPECT_EQ(first.tests.first().status, "FAIL");
    EXPECT_EQ(first.tests.first().comment, "answer no");
}

TEST_F(TestWindow, aRunThatCannotBeRecordedIsNotStartedAndSaysWhy)
{
    makeWindow();
    QString error;
    // A password in the URL is refused: the store stays closed.
    EXPECT_FALSE(m_window->openRecords("postgresql://line:secret@db.example/records", &error));
    EXPECT_FALSE(error.isEmpty());
    connectPage();
    m_window->view()->runAll();
    QApplication::processEvents();
    EXPECT_FALSE(m_window->view()->isBusy());
    EXPECT_FALSE(m_window->runner()->hasPendingTests());
    EXPECT_EQ(status(0), StatusUnknown);
    ASSERT_TRUE(m_window->reasonLabel()->isVisible());
    EXPECT_TRUE(m_window->reasonLabel()->text().startsWith("Not started: the records cannot be written"))
        << m_window->reasonLabel()->text().toStdString();
    EXPECT_FALSE(m_window->reasonLabel()->text().contains("secret"));
    // Once the store opens, the page runs again.
    ASSERT_TRUE(m_window->openRecords(m_root.filePath("records.sqlite"), &error)) << error.toStdString();
    bool answered = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto *dialog = qobject_cast<cUserDialog *>(QApplication::activeModalWidget())) {
            answered = true;
            dialog->reject();
        }
    });
    poll.start(20);
    m_window->view()->runAll();
    ASSERT_TRUE(waitFor([&] { return answered && !m_window->view()->isBusy(); }));
    EXPECT_EQ(status(0), StatusOk);
}

TEST_F(TestWindow, rebootIntoVoiceAndFirmwareModesWritesTheCommandsAndReleasesThePort)
{
    makeWindow();
    struct sCase { void (cTestMainWindow::*slot)(); QByteArray written; };
    const sCase cases[] = {{&cTestMainWindow::voiceSlot, "cli\r\nSELF_TEST_ENTER\r\n"},
                           {&cTestMainWindow::rebootSlot, "cli\r\nrestart noboot\r\n"}};
    for (const sCase &c : cases) {
        (m_window.get()->*c.slot)();
        EXPECT_EQ(m_port->written(true), c.written);
        EXPECT_FALSE(m_port->isOpen());
    }
    // A write that fails is logged and the port is still closed.
    m_port->failWrite(true);
    m_window->voiceSlot();
    EXPECT_FALSE(m_port->isOpen());
}

TEST_F(TestWindow, theCounterStartsFromItsStoredValueWithinRange)
{
    struct sCase { QVariant stored; int shown; };
    const sCase cases[] = {{QVariant(), 1}, {0, 1}, {7, 7}, {20000, 10000}};
    for (const sCase &c : cases) {
        SCOPED_TRACE(c.stored.toString().toStdString());
        QSettings s;
        if (c.stored.isValid())
            s.setValue("TestMainWindow/Counter", c.stored);
        else
            s.remove("TestMainWindow/Counter");
        s.sync();
        cTestMainWindow w;
        EXPECT_EQ(w.counter()->value(), c.shown);
    }
    // The container hands the window to the main window's page stack.
    cTestContainer page;
    EXPECT_NE(qobject_cast<cTestMainWindow *>(page.widget()), nullptr);
    EXPECT_EQ(page.pageSelector(), nullptr);
}


// A fourth test that never returns, and a deinit_test_env that says goodbye on the port.
const char kRunaway[] = R"(
local base_enum, base_exec = vk_enumerate_tests, vk_exec_test
function vk_enumerate_tests() local t = base_enum() t[#t + 1] = 'spins' return t end
function vk_exec_test(name) if name == 'spins' then while true do end end return base_exec(name) end
function deinit_test_env() vk.serial_write(HANDLE, 'bye\r\n') return true end
)";

class TestWindowControl : public TestWindow
{
protected:
    void SetUp() override
    {
        TestWindow::SetUp();
        writeFile(m_root.filePath("scripts/general/zz.lua"), "function set_device_handle(n, h) HANDLE = h return true end\n");
        writeFile(m_root.filePath("tests/u.lua"), kRunaway);
    }
    void runRow(int row)
    {
        QTreeView *tree = m_window->view()->tree();
        tree->setCurrentIndex(tree->model()->index(row, 0));
        m_window->view()->runSingle();
        ASSERT_TRUE(waitFor([&] { return status(row) == StatusRunning; }));
    }
};

TEST_F(TestWindowControl, aRunawayTestStopsWithinTwoSecondsFromEveryStop)
{
    makeWindow();
    connectPage();
    ASSERT_EQ(m_window->model()->rowCount(), 4);
    struct sCase { const char *name; std::function<void()> stop; };
    const sCase cases[] = {
        {"Stop current test", [&] { m_window->view()->stopSingleAction()->trigger(); }},
        {"Stop all tests", [&] { m_window->view()->stopAllAction()->trigger(); }},
    };
    for (const sCase &c : cases) {
        SCOPED_TRACE(c.name);
        runRow(3);
        QThread::msleep(100);
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(m_window->view()->stopSingleAction()->isEnabled());
        c.stop();
        ASSERT_TRUE(waitFor([&] { return status(3) == StatusCanceled && !m_window->view()->isBusy(); }, 5000));
        EXPECT_LT(clock.elapsed(), 2000);
        // A stopped run is no pass.
        ASSERT_TRUE(waitFor([&] { return m_window->popup()->isVisible(); }));
        EXPECT_EQ(m_window->popup()->text(), "CANCELLED");
        EXPECT_TRUE(m_window->view()->runAllAction()->isEnabled());
    }
    // Disconnect during the runaway test: cancelled, deinit runs, the page is free again.
    runRow(3);
    m_port->written(true);
    QElapsedTimer clock;
    clock.start();
    m_window->disconnectAction()->trigger();
    ASSERT_TRUE(waitFor([&] { return !m_window->isConnected() && m_window->connectAction()->isEnabled(); }, 5000));
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_TRUE(m_port->written().contains("bye"));
    EXPECT_FALSE(m_port->isOpen());
    // Each stopped run is a record that says so.
    const QList<records::sRunRecord> runs = recordedRuns();
    ASSERT_EQ(runs.size(), 3);
    for (const records::sRunRecord &r : runs)
        EXPECT_EQ(r.verdict, "STOPPED");
    EXPECT_EQ(runs.last().error, "disconnected during the run");
}

TEST_F(TestWindowControl, theConnectSpinnersStopEndsAnInitThatNeverReturns)
{
    writeFile(m_root.filePath("tests/v.lua"), "function init_test_env() while true do end end\n");
    makeWindow();
    QSignalSpy finished(m_window->runner(), &cTestRunner::initFinished);
    m_window->connectAction()->trigger();
    QThread::msleep(300);
    QElapsedTimer clock;
    clock.start();
    emit m_window->progress()->stop();
    ASSERT_TRUE(waitFor([&] { return finished.count() > 0 && m_window->connectAction()->isEnabled(); }, 5000));
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_EQ(finished.first().first().toInt(), 3);
    EXPECT_EQ(m_window->model()->rowCount(), 0);
    EXPECT_FALSE(m_port->isOpen());
}

TEST_F(TestWindowControl, closingTheWindowDuringATestPutsTheDeviceBackQuickly)
{
    makeWindow();
    connectPage();
    runRow(3);
    m_port->written(true);
    QElapsedTimer clock;
    clock.start();
    m_window.reset();
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_TRUE(m_port->written().contains("bye")) << "deinit_test_env did not run";
    EXPECT_FALSE(m_port->isOpen());
    const QList<records::sRunRecord> runs = recordedRuns();
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(runs.first().verdict, "STOPPED");
    EXPECT_EQ(runs.first().error, "the program was closed during the run");
    EXPECT_TRUE(runs.first().ended.isValid());
}

TEST_F(TestWindowControl, theVerdictDescribesTheRunThatJustEndedAndFades)
{
    makeWindow();
    connectPage();
    QWidget *errorBar = m_window->view()->findChild<QWidget *>("testErrorWidget");
    struct sCase { int row; const char *verdict; bool errorBar; };
    // A failed run, then a clean run of another test: OK, and no error bar.
    const sCase cases[] = {{1, "FAIL", true}, {0, "OK", false}};
    for (const sCase &c : cases) {
        SCOPED_TRACE(c.verdict);
        QTreeView *tree = m_window->view()->tree();
        tree->setCurrentIndex(tree->model()->index(c.row, 0));
        m_window->view()->runSingle();
        ASSERT_TRUE(waitFor([&] { return m_window->popup()->isVisible(); }));
        EXPECT_EQ(m_window->popup()->text(), c.verdict);
        EXPECT_EQ(errorBar->isVisible(), c.errorBar);
        // The verdict does not stay over the rows.
        ASSERT_TRUE(waitFor([&] { return !m_window->popup()->isVisible(); }, 6000));
    }
    // After a disconnect the last run's results can still be opened; they name the device.
    m_window->disconnectAction()->trigger();
    ASSERT_TRUE(waitFor([&] { return !m_window->isConnected() && m_window->connectAction()->isEnabled(); }));
    ASSERT_TRUE(m_window->view()->saveAction()->isEnabled());
    m_window->view()->saveAction()->trigger();
    cTestLogWidget *log = m_window->view()->logWidget();
    ASSERT_NE(log, nullptr);
    const QString shortLog = log->findChild<QPlainTextEdit *>("shortTextEdit")->toPlainText();
    EXPECT_TRUE(shortLog.startsWith("Device: " + m_window->portSelector()->currentDevice().id)) << shortLog.toStdString();
    EXPECT_TRUE(shortLog.contains("Program: VESKA Tools 1.")) << shortLog.toStdString();
    EXPECT_TRUE(shortLog.contains("first, ")) << shortLog.toStdString();
}

TEST_F(TestWindowControl, aFailedConnectLeavesThePortOfAnotherPageOpen)
{
    writeFile(m_root.filePath("scripts/general/aa.lua"), "error('broken script')\n");
    makeWindow();
    // The log monitor holds the same tracker.
    port::sIODevice other = m_window->portSelector()->currentDevice();
    ASSERT_TRUE(port::open_port(other));
    m_window->connectAction()->trigger();
    ASSERT_TRUE(waitFor([&] { return m_window->popup()->isVisible(); }));
    EXPECT_EQ(m_window->popup()->text(), "FAIL");
    EXPECT_TRUE(m_port->isOpen());
    port::close_port(other, 0);
    EXPECT_FALSE(m_port->isOpen());
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName("Quorvane");
    QApplication::setApplicationName("VESKA Tools");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
