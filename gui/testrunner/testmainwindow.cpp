/*
 * Builds the Tests window around one cTestRunner: a model and a translating proxy feed the view, a
 * port selector picks the device, and actions connect, disconnect, reboot the device or switch it
 * to voice mode. Connecting calls the runner's init, and its initFinished either fills the model
 * or clears it and rescans; disconnecting goes the same way through deinit and deinitFinished. The
 * flags m_hasDevices, m_connected and m_busy feed updateDeviceActions, which every state change
 * calls. Records are opened at construction, and a failed open makes the view refuse runs while
 * the red status-bar label says why.
 */
#include "testrunner/testmainwindow.h"

#include "testrunner/devicetexts.h"
#include "testrunner/testview.h"

#include "logeng/logengine.h"
#include "logeng/logwidget.h"
#include "portio/portselector.h"
#include "records/recordstore.h"
#include "testrunner/testmodel.h"
#include "testrunner/testrunner.h"
#include "vkbase/paths.h"
#include "vkbase/version.h"
#include "vkkit/progressindicator.h"

#include <QAction>
#include <QDateTime>
#include <QDockWidget>
#include <QEvent>
#include <QLabel>
#include <QStatusBar>
#include <QMenuBar>
#include <QSettings>
#include <QSpinBox>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>

namespace {
// Loads an icon by file name from the program's resource folder.
QIcon icon(const char *name)
{
    return QIcon(vk::resourcePath(QString::fromLatin1(name)));
}

// Sends a message to the shared log engine under the LOCAL source and channel; this file uses
// level 3 for failures and 4 for the reboot notice.
void logLocal(const QString &text, int level)
{
    logs::get()->addMessage(text, level, QDateTime::currentDateTime(), QStringLiteral("LOCAL"), QStringLiteral("LOCAL"));
}
} // namespace

cTestMainWindow::cTestMainWindow(QWidget *parent, bool standalone)
    : QMainWindow(parent), m_standalone(standalone)
{
    setObjectName(QStringLiteral("testMainWindow"));
    setWindowTitle(QStringLiteral("%1 %2.%3.%4.%5")
                       .arg(QString::fromLatin1(vk::kApplication))
                       .arg(vk::kVersionMajor).arg(vk::kVersionMinor).arg(vk::kVersionPatch).arg(vk::kVersionBuild));
    // The runner is created first because the model, the view and the record setup all take it.
    m_runner = new cTestRunner(this, true);
    m_model = new cTestModel(m_runner, this);
    m_proxy = new cTestPageProxy(this);
    m_proxy->setSourceModel(m_model);
    m_view = new cTestView(m_runner, m_model, m_proxy, this);
    setCentralWidget(m_view);

    m_connect = new QAction(icon("connect2.ico"), tr("Connect to device"), this);
    m_disconnect = new QAction(icon("close.ico"), tr("Disconnect from device"), this);
    m_voice = new QAction(icon("voice.ico"), tr("Switch to voice mode"), this);
    m_reboot = new QAction(icon("reboot.ico"), tr("Reboot device"), this);
    m_exit = new QAction(tr("Exit"), this);
    m_selectAll = new QAction(icon("settings-switch.ico"), tr("Select/Unselect all"), this);
    connect(m_connect, &QAction::triggered, this, &cTestMainWindow::initSlot);
    connect(m_disconnect, &QAction::triggered, this, &cTestMainWindow::deinitSlot);
    connect(m_voice, &QAction::triggered, this, &cTestMainWindow::voiceSlot);
    connect(m_reboot, &QAction::triggered, this, &cTestMainWindow::rebootSlot);
    connect(m_exit, &QAction::triggered, this, &QWidget::close);
    connect(m_selectAll, &QAction::triggered, m_view, &cTestView::switchCheckState);

    m_selector = new cPortSelector(this);
    m_selector->setObjectName(QStringLiteral("testPortSelector"));
    m_selector->setMinimumWidth(220);
    connect(m_selector, &cPortSelector::hasContent, this, &cTestMainWindow::selectorHasContent);

    m_progress = new cProgressIndicator(this);
    m_progress->setHideWhenStopped(true);
    // A stop request from the indicator cancels the runner's init or deinit in progress.
    connect(m_progress, &cProgressIndicator::stop, m_runner, &cTestRunner::stopInitOrDeinitProcess);

    m_counter = new QSpinBox(this);
    m_counter->setObjectName(QStringLiteral("testCounter"));
    m_counter->setRange(1, 10000);
    m_counter->setPrefix(tr("Repeat: "));
    m_counter->setToolTip(tr("Tests will be run as many times as this counter shows (1 - 10000)"));
    // Connected before the stored value is set, so setValue reaches the view; setRepeatCounter is
    // still called directly because no valueChanged fires when the stored value equals the spin
    // box's initial 1.
    connect(m_counter, QOverload<int>::of(&QSpinBox::valueChanged), m_view, &cTestView::setRepeatCounter);
    {
        QSettings s;
        s.beginGroup(QStringLiteral("TestMainWindow"));
        const int stored = s.value(QStringLiteral("Counter"), 1).toInt();
        s.endGroup();
        // A stored counter below 1 becomes 1; a missing one reads as 1, and values above 10000 are
        // clamped by the spin box's range.
        m_counter->setValue(stored < 1 ? 1 : stored);
        m_view->setRepeatCounter(m_counter->value());
    }

    QToolBar *tools = addToolBar(tr("Tests"));
    tools->setObjectName(QStringLiteral("mainTestToolBar"));
    tools->setMovable(false);
    tools->setIconSize(QSize(22, 22));
    tools->setToolButtonStyle(Qt::ToolButtonIconOnly);
    tools->addWidget(m_selector);
    tools->addAction(m_connect);
    tools->addAction(m_disconnect);
    // A tool bar shows its widgets through their actions.
    m_progressAction = tools->addWidget(m_progress);
    m_progressAction->setVisible(false);
    tools->addSeparator();
    tools->addAction(m_view->runSingleAction());
    tools->addAction(m_view->runCheckedAction());
    tools->addAction(m_view->runAllAction());
    tools->addAction(m_view->stopSingleAction());
    tools->addAction(m_view->stopAllAction());
    tools->addWidget(m_counter);
    tools->addSeparator();
    tools->addAction(m_selectAll);
    tools->addAction(m_view->saveAction());
    tools->addSeparator();
    tools->addAction(m_voice);
    tools->addAction(m_reboot);

    m_logWidget = new cLogWidget(this);
    m_logWidget->addPage(tr("All"), logs::get()->model(QStringLiteral("ALL"), QStringLiteral("ALL")));
    m_dock = new QDockWidget(tr("Message console"), this);
    m_dock->setObjectName(QStringLiteral("testMessageDock"));
    m_dock->setWidget(m_logWidget);
    addDockWidget(Qt::BottomDockWidgetArea, m_dock);
    m_messages = m_dock->toggleViewAction();
    m_messages->setText(tr("All messages"));
    // The page's log belongs to the main window's dock; a separate window shows its own.
    m_dock->setVisible(m_standalone);

    QMenuBar *menu = menuBar();
    menu->setObjectName(QStringLiteral("mainMenu"));
    QMenu *file = menu->addMenu(tr("File"));
    file->addAction(m_view->saveAction());
    file->addSeparator();
    file->addAction(m_exit);
    QMenu *viewMenu = menu->addMenu(tr("View"));
    viewMenu->addAction(m_messages);
    viewMenu->addAction(m_selectAll);
    QMenu *ops = menu->addMenu(tr("Operations"));
    ops->addAction(m_connect);
    ops->addAction(m_disconnect);
    ops->addSeparator();
    ops->addActions(m_view->runActions());
    ops->addSeparator();
    ops->addAction(m_voice);
    ops->addAction(m_reboot);
    // As a page, Exit and the whole menu bar are hidden; the device and run actions stay reachable
    // from the tool bar.
    m_exit->setVisible(m_standalone);
    if (!m_standalone)
        menu->hide();

    m_reason = new QLabel(this);
    m_reason->setObjectName(QStringLiteral("connectReason"));
    m_reason->setWordWrap(true);
    m_reason->setStyleSheet(QStringLiteral("color:#C00000; padding:4px;"));
    m_reason->hide();
    statusBar()->addWidget(m_reason, 1);

    // A child of the view, so it is drawn over the test rows; mouse events pass through to the
    // rows beneath it.
    m_popup = new QLabel(m_view);
    m_popup->setObjectName(QStringLiteral("popupWidget"));
    m_popup->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_popup->hide();
    // The filter lets eventFilter re-centre the popup when the view is resized.
    m_view->installEventFilter(this);
    connect(m_view, &cTestView::runStarted, m_popup, &QWidget::hide);
    // A cancelled run shows orange CANCELLED, VerdictOk shows green OK, and any other verdict
    // shows red FAIL.
    connect(m_view, &cTestView::runFinished, this, [this](int verdict) {
        if (verdict == cTestView::VerdictCancelled)
            showPopup(QStringLiteral("CANCELLED"), QStringLiteral("color:#FF821E;"));
        else
            showPopup(verdict == cTestView::VerdictOk ? QStringLiteral("OK") : QStringLiteral("FAIL"),
                      verdict == cTestView::VerdictOk);
    });
    // The verdict fades: the rows under it stay readable.
    m_popupTimer = new QTimer(this);
    // Each showPopup restarts this timer, so the popup hides 3 s after the latest verdict.
    m_popupTimer->setSingleShot(true);
    m_popupTimer->setInterval(3000);
    connect(m_popupTimer, &QTimer::timeout, m_popup, &QWidget::hide);

    connect(m_runner, &cTestRunner::initFinished, this, &cTestMainWindow::initFinished);
    connect(m_runner, &cTestRunner::deinitFinished, this, &cTestMainWindow::deinitFinished);
    // A run the records do not hold in full is said on the page.
    connect(m_view, &cTestView::runRefused, this, [this](const QString &why) {
        m_reason->setText(tr("Not started: the records cannot be written (%1).").arg(why));
        m_reason->show();
    });
    // Only a non-empty error is shown, and the runner's record error is cleared once it is on the
    // page.
    connect(m_runner, &cTestRunner::runRecorded, this, [this](qint64, const QString &, const QString &error) {
        if (error.isEmpty())
            return;
        m_reason->setText(tr("The record of this run was not written in full: %1").arg(error));
        m_reason->show();
        m_runner->clearRecordError();
    });
    // An empty target makes openRecords use the configured target.
    openRecords(QString());

    if (m_standalone) {
        QSettings s;
        s.beginGroup(QStringLiteral("MainWindow"));
        restoreState(s.value(QStringLiteral("State")).toByteArray());
        const QRect g = s.value(QStringLiteral("Geometry")).toRect();
        if (g.isValid())
            setGeometry(g);
        if (s.value(QStringLiteral("IsMaximized"), false).toBool())
            setWindowState(windowState() | Qt::WindowMaximized);
        s.endGroup();
    }
    // The view stays disabled until initFinished reports a connection.
    m_view->setEnabled(false);
    m_selector->startScan();
    // The selector may have filled itself before the connection above existed.
    m_hasDevices = m_selector->currentDevice().isValid();
    updateDeviceActions();
}

bool cTestMainWindow::openRecords(const QString &target, QString *errorOut)
{
    // The store is created once; later calls reopen the same object on another target.
    if (!m_store)
        m_store.reset(new records::cRecordStore);
    QString error;
    const bool ok = m_store->open(target.isEmpty() ? records::cRecordStore::configuredTarget() : target, &error);
    records::sRunRecord base;
    base.kind = QStringLiteral("test");
    base.station = records::cRecordStore::configuredStation();
    base.operatorName = records::cRecordStore::configuredOperator();
    base.programVersion = records::cRecordStore::programVersion();
    // On failure the runner gets a null store but still the base record, and the view gets a
    // non-empty refusal reason ("no records store" if the store gave no message); on success the
    // reason is empty.
    m_runner->setRecords(ok ? m_store.get() : nullptr, base);
    m_view->setRunRefusal(ok ? QString() : (error.isEmpty() ? tr("no records store") : error));
    if (!ok) {
        logLocal(tr("Test runs are not recorded: %1").arg(error), 3);
        m_reason->setText(tr("Not started: the records cannot be written (%1).").arg(error));
        m_reason->show();
    }
    // errorOut may be null.
    if (errorOut)
        *errorOut = error;
    return ok;
}

cTestMainWindow::~cTestMainWindow()
{
    QSettings s;
    // AutoConnect is written as Unchecked on every close of a standalone window.
    if (m_standalone) {
        s.beginGroup(QStringLiteral("MainWindow"));
        s.setValue(QStringLiteral("State"), saveState());
        s.setValue(QStringLiteral("IsMaximized"), isMaximized());
        s.setValue(QStringLiteral("Geometry"), geometry());
        s.setValue(QStringLiteral("AutoConnect"), int(Qt::Unchecked));
        s.endGroup();
    }
    s.beginGroup(QStringLiteral("TestMainWindow"));
    s.setValue(QStringLiteral("Counter"), m_counter->value());
    s.endGroup();
    // The checked tests of a connected device are kept as at a disconnect.
    if (m_connected)
        m_model->saveChecked();
    m_selector->stopScan();
    // The view goes before the runner it calls; the runner before the model
    // its thread writes into. Deleting the runner cancels what runs, puts the
    // device back (deinit_test_env) and ends within a bounded time.
    delete m_view;
    m_view = nullptr;
    m_popup = nullptr;      // was the view's child
    delete m_runner;
    m_runner = nullptr;
}

void cTestMainWindow::updateDeviceActions()
{
    // Connect, voice and reboot need a device in the selector, no connection and no running
    // process; Disconnect needs a connection; the selector is locked while connected or busy.
    m_connect->setEnabled(m_hasDevices && !m_connected && !m_busy);
    m_disconnect->setEnabled(m_connected && !m_busy);
    m_voice->setEnabled(m_hasDevices && !m_connected && !m_busy);
    m_reboot->setEnabled(m_hasDevices && !m_connected && !m_busy);
    m_selector->setEnabled(!m_connected && !m_busy);
    m_selectAll->setEnabled(m_connected && !m_busy);
}

void cTestMainWindow::selectorHasContent(bool flag)
{
    m_hasDevices = flag;
    updateDeviceActions();
}

// startProcess and stopProcess bracket init and deinit; while m_busy is set, every device action
// is disabled.
void cTestMainWindow::startProcess()
{
    m_busy = true;
    m_progressAction->setVisible(true);
    m_progress->startProcess();
    updateDeviceActions();
}

void cTestMainWindow::stopProcess()
{
    m_busy = false;
    m_progress->stopProcess();
    m_progressAction->setVisible(false);
    updateDeviceActions();
}

void cTestMainWindow::initSlot()
{
    // The chosen device is kept in m_device, so initFinished can name it and fill the model for
    // it.
    m_device = m_selector->currentDevice();
    if (!m_device.isValid())
        return;
    m_popup->hide();
    startProcess();
    m_view->setEnabled(false);
    // Scanning stops for the duration of the connection and restarts only after a failed connect
    // or a disconnect.
    m_selector->stopScan();
    m_reason->hide();
    m_runner->init(m_device, m_counter->value());
}

void cTestMainWindow::initFinished(int code)
{
    stopProcess();
    m_view->setEnabled(true);
    // Code 0 means connected: the model is filled and the first row becomes current. Any other
    // code clears the model and rescans, and only code 2 also shows FAIL and a reason.
    if (code == 0) {
        m_connected = true;
        m_model->init(m_device.name, false);
        m_view->tree()->setCurrentIndex(m_view->tree()->model()->index(0, 0));
    } else {
        m_connected = false;
        m_model->liteClear();
        m_selector->startScan();
        if (code == 2) {
            showPopup(QStringLiteral("FAIL"), false);
            // The reason where the user is looking, not only in the console.
            const QString why = m_runner->lastConnectError();
            m_reason->setText(tr("Cannot connect to %1: %2")
                                  .arg(m_device.name, why.isEmpty() ? tr("see the message console") : why));
            m_reason->show();
        }
    }
    updateDeviceActions();
    m_view->updateActions();
}

void cTestMainWindow::deinitSlot()
{
    m_popup->hide();
    startProcess();
    m_runner->deinit();
}

void cTestMainWindow::deinitFinished(int)
{
    stopProcess();
    m_view->setEnabled(true);
    m_connected = false;
    m_model->deinit();
    m_view->setEnabled(false);
    m_selector->startScan();
    // The selector may have filled itself before the connection above existed.
    m_hasDevices = m_selector->currentDevice().isValid();
    updateDeviceActions();
}

void cTestMainWindow::voiceSlot()
{
    rebootInto(true);
}

void cTestMainWindow::rebootSlot()
{
    rebootInto(false);
}

// Opens the port directly, sends "cli" and then one command, and closes it again; this needs no
// connection, and its actions are enabled only while not connected.
void cTestMainWindow::rebootInto(bool voice)
{
    port::sIODevice device = m_selector->currentDevice();
    if (!device.isValid() || !port::open_port(device))
        return;
    // Without an I/O handle the port is still closed before returning.
    void *h = port::calc_io_handle(device);
    if (!h) {
        port::close_port(device, 300);
        return;
    }
    logLocal((voice ? tr("Trying to reboot device '%1' in a voice test mode")
                    : tr("Trying to reboot device '%1' in a firmware mode")).arg(device.name), 4);
    unsigned written = 0;
    // The byte counts 5, 17 and 16 are the lengths of the command strings including "\r\n"; a
    // failed first write is logged, but the second command is still sent.
    if (port::write(h, "cli\r\n", 5, &written) != 1)
        logLocal(tr("Device '%1' write failed (1)").arg(device.name), 3);
    const bool ok = voice ? port::write(h, "SELF_TEST_ENTER\r\n", 17, &written) == 1
                          : port::write(h, "restart noboot\r\n", 16, &written) == 1;
    if (!ok)
        logLocal(tr("Device '%1' write failed (2)").arg(device.name), 3);
    port::close_port(device, 300);
}

void cTestMainWindow::showPopup(const QString &text, bool success)
{
    // success picks green, otherwise red.
    showPopup(text, success ? QStringLiteral("color:#00C000;") : QStringLiteral("color:#C00000;"));
}

void cTestMainWindow::showPopup(const QString &text, const QString &colour)
{
    m_popup->setText(text);
    // The style sheet sets an 85 px font with 35 px side margins; adjustSize must follow it so
    // placePopup centres the final size.
    m_popup->setStyleSheet(QStringLiteral("font-size:85px;margin: 0 35px;") + colour);
    m_popup->adjustSize();
    placePopup();
    m_popup->show();
    m_popup->raise();
    m_popupTimer->start();
}

void cTestMainWindow::placePopup()
{
    const QRect r = m_view->rect();
    // For example, a 600×400 view and a 200×100 popup put the popup at (200,150).
    m_popup->move(r.center() - QPoint(m_popup->width() / 2, m_popup->height() / 2));
}

bool cTestMainWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Only resizes of the view while the popup is visible re-centre it; the event is always passed
    // on.
    if (m_view && watched == m_view && event->type() == QEvent::Resize && m_popup->isVisible())
        placePopup();
    return QMainWindow::eventFilter(watched, event);
}
