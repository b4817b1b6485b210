// The Tests page offscreen: connect, disconnect and a canceled connection,
// runs with results, the operator dialog and the stored counter.
#include "testrunner/testcontainer.h"
#include "testrunner/testlogwidget.h"
#include "testrunner/testmainwindow.h"
#include "testrunner/testview.h"
#include "testrunner/userdialog.h"

#include "portio/fakeport.h"
#include "portio/portselector.h"
#include "testrunner/testmodel.h"
#include "testrunner/testrunner.h"
#include "testrunner/teststatus.h"
#include "vkkit/progressindicator.h"

#include <QAction>
#include <QApplication>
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
    EXPECT_TRUE(f.readAll().contains("first, "));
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

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName("Quorvane");
    QApplication::setApplicationName("VESKA Tools");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
