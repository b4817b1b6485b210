/*
 * Runs the two-panel file manager. The toolbar's port selector and actions open a device session
 * through the runner that the device view's model owns. The panels and views send copy, folder and
 * delete requests here. Each request handler returns at once unless the state is Idle and, for all
 * but Connect, a session is open. A request moves m_state to a working state, starts the busy
 * spinner and calls the runner. The device view's operationFinished result then drives the state
 * machine: a change on the device is followed by a fresh Listing, failures go to the closable
 * pop-up, and the state returns to Idle.
 */
#include "filemanager/filesmainwindow.h"

#include "devicefs/devicefsrunner.h"
#include "devicefs/listingparser.h"
#include "filemanager/devicefsmodel.h"
#include "filemanager/devicefsview.h"
#include "filemanager/filepanel.h"
#include "filemanager/localfsview.h"
#include "logeng/logengine.h"
#include "portio/portselector.h"
#include "vkbase/loggroups.h"
#include "vkbase/paths.h"
#include "vkkit/closableprogress.h"
#include "vkkit/progressindicator.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QSplitter>
#include <QToolBar>
#include <QVBoxLayout>
#include <QtDebug>

namespace {
// QSettings group shared by readSettings and writeSettings; both keys, Splitter and LocalPath,
// live under it.
const char *const kSettingsGroup = "FilesWindow";

// Returns an empty icon when the file is missing under the resource path, so the window and
// toolbar still build with no images present.
QIcon resourceIcon(const char *name)
{
    const QString path = vk::resourcePath(QString::fromLatin1(name));
    return QFileInfo::exists(path) ? QIcon(path) : QIcon();
}
} // namespace

cFilesMainWindow::cFilesMainWindow(QWidget *parent) : QMainWindow(parent)
{
    // QMainWindow always makes itself a window; in the page it is a plain child.
    if (parent)
        setWindowFlags(Qt::Widget);
    // buildUi must run first, because readSettings uses the splitter and local view it creates and
    // updateActions reads the views' selections. readSettings runs after the signal connections
    // exist, so the restored local folder also reaches the local panel through dirChanged.
    buildUi();
    readSettings();
    updateActions();
}

cFilesMainWindow::~cFilesMainWindow()
{
    // Runs while the child widgets still exist, because QObject deletes children only after this
    // body, so the splitter state and local folder can still be read.
    writeSettings();
}

cDeviceFSRunner *cFilesMainWindow::runner() const
{
    // The runner belongs to the device view's model, so this is valid only after buildUi has made
    // m_deviceView.
    return m_deviceView->deviceModel()->runner();
}

void cFilesMainWindow::buildUi()
{
    setObjectName(QStringLiteral("filesMainWindow"));
    setWindowIcon(resourceIcon("pda.ico"));

    m_toolBar = new QToolBar(this);
    m_toolBar->setObjectName(QStringLiteral("mainFilesToolBar"));
    m_toolBar->setFloatable(false);
    m_toolBar->setMovable(false);
    addToolBar(Qt::TopToolBarArea, m_toolBar);
    m_selector = new cPortSelector(m_toolBar, QStringList());
    m_selector->setMode(1);
    m_selector->setIconSize(QSize(32, 32));
    m_selector->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    m_toolBar->addWidget(m_selector);
    m_connectAction = new QAction(resourceIcon("connect2.ico"), QString(), this);
    m_connectAction->setObjectName(QStringLiteral("actionConnect"));
    m_disconnectAction = new QAction(resourceIcon("close.ico"), QString(), this);
    m_disconnectAction->setObjectName(QStringLiteral("actionDisconnect"));
    m_toolBar->addAction(m_connectAction);
    m_toolBar->addAction(m_disconnectAction);
    m_busy = new cProgressIndicator(m_toolBar);
    m_busy->setObjectName(QStringLiteral("busyIndicator"));
    // The spinner hides itself while stopped, so it shows only between startProcess and
    // stopProcess.
    m_busy->setHideWhenStopped(true);
    m_toolBar->addWidget(m_busy);

    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    m_popup = new cClosableProgress(central);
    m_popup->setObjectName(QStringLiteral("popupWidget"));
    // The pop-up starts hidden. showPopup fills and shows it, and only its close button (connected
    // below) or initSlot hides it again.
    m_popup->setProgress(-1);
    m_popup->hide();
    layout->addWidget(m_popup);

    m_splitter = new QSplitter(Qt::Horizontal, central);
    m_splitter->setObjectName(QStringLiteral("filesSplitter"));
    // Neither panel may collapse to zero width, and the equal stretch factors below split extra
    // width evenly between them.
    m_splitter->setChildrenCollapsible(false);
    m_devicePanel = new cFilePanel(cFilePanel::DeviceSide, m_splitter);
    m_deviceView = new cDeviceFSView(m_devicePanel);
    m_devicePanel->setView(m_deviceView);
    m_localPanel = new cFilePanel(cFilePanel::LocalSide, m_splitter);
    m_localView = new cLocalFSView(m_localPanel);
    m_localPanel->setView(m_localView);
    m_splitter->addWidget(m_devicePanel);
    m_splitter->addWidget(m_localPanel);
    m_splitter->setStretchFactor(0, 1);
    m_splitter->setStretchFactor(1, 1);
    layout->addWidget(m_splitter, 1);
    setCentralWidget(central);

    m_progress = new QProgressDialog(this);
    m_progress->setObjectName(QStringLiteral("copyProgressDialog"));
    m_progress->setRange(0, 100);
    m_progress->setMinimumWidth(300);
    // Auto close and auto reset are off, so reaching 100 neither closes nor resets the dialog;
    // hideProgress does both when the copy's result arrives.
    m_progress->setAutoClose(false);
    m_progress->setAutoReset(false);
    // While a copy runs, this window takes no input from the user, who can only watch or cancel.
    m_progress->setWindowModality(Qt::WindowModal);
    // As in hideProgress, reset stops the dialog's own show timer, so the dialog stays hidden
    // until a copy calls show.
    m_progress->reset();
    m_progress->hide();

    // Local roots: the computer's drives and the user's home, sorted.
    QStringList roots;
    for (const QFileInfo &d : QDir::drives())
        roots << QDir::toNativeSeparators(d.absoluteFilePath());
    roots << QDir::toNativeSeparators(QDir::homePath());
    roots.removeDuplicates();
    roots.sort();
    m_localPanel->setRoots(roots);

    cDeviceFSRunner *r = runner();
    connect(m_connectAction, &QAction::triggered, this, &cFilesMainWindow::initSlot);
    connect(m_disconnectAction, &QAction::triggered, this, &cFilesMainWindow::deinitSlot);
    connect(m_localPanel, &cFilePanel::rootChanged, m_localView, &cLocalFSView::setRoot);
    connect(m_localView, &cLocalFSView::dirChanged, m_localPanel, &cFilePanel::setCurrentPath);
    // A root picked in the device panel and a folder the device view asks to enter both go through
    // deviceRootChanged, so every listing gets the same guard and state change.
    connect(m_devicePanel, &cFilePanel::rootChanged, this, &cFilesMainWindow::deviceRootChanged);
    connect(m_deviceView, &cDeviceFSView::dirChanged, m_devicePanel, &cFilePanel::setCurrentPath);
    connect(m_deviceView, &cDeviceFSView::operationFinished, this, &cFilesMainWindow::operationFinished);
    connect(m_deviceView, &cDeviceFSView::dirChangeRequest, this, &cFilesMainWindow::deviceRootChanged);
    connect(r, &cDeviceFSRunner::copyProgress, this, &cFilesMainWindow::copyProgress);
    // needRestart is handled outside operationFinished. The panel is cleared, and the lambda below
    // marks the session closed, restarts the port scan and returns to Idle at once.
    connect(r, &cDeviceFSRunner::needRestart, m_devicePanel, &cFilePanel::clearPanel);
    connect(r, &cDeviceFSRunner::needRestart, this, [this] {
        m_connected = false;
        m_selector->startScan();
        setState(Idle);
    });
    connect(r, &cDeviceFSRunner::currentFileCopyed, this, &cFilesMainWindow::currentFileCopyed);
    connect(r, &cDeviceFSRunner::deviceLost, this, &cFilesMainWindow::deviceLost);
    // Both panels emit the same three requests. copyRequest later uses sender() to tell which side
    // asked.
    for (QObject *source : {static_cast<QObject *>(m_devicePanel), static_cast<QObject *>(m_localPanel)}) {
        auto *p = static_cast<cFilePanel *>(source);
        connect(p, &cFilePanel::copyRequest, this, &cFilesMainWindow::copyRequest);
        connect(p, &cFilePanel::mkdirRequest, this, &cFilesMainWindow::mkdirRequest);
        connect(p, &cFilePanel::deleteRequest, this, &cFilesMainWindow::deleteRequest);
    }
    // The views' own requests join the panels' requests through the same slots. Drops skip
    // copyRequest and carry their path lists straight to startPut or startGet.
    connect(m_deviceView, &cDeviceFSView::copyRequest, this, &cFilesMainWindow::copyRequest);
    connect(m_deviceView, &cDeviceFSView::deleteRequest, this, &cFilesMainWindow::deleteRequest);
    connect(m_deviceView, &cDeviceFSView::mkdirRequest, this, &cFilesMainWindow::mkdirRequest);
    connect(m_localView, &cLocalFSView::copyRequest, this, &cFilesMainWindow::copyRequest);
    connect(m_deviceView, &cDeviceFSView::dropRequest, this, &cFilesMainWindow::startPut);
    connect(m_localView, &cLocalFSView::dropRequest, this, &cFilesMainWindow::startGet);
    connect(m_deviceView, &cDeviceFSView::selectionChangedSignal, this, &cFilesMainWindow::updateActions);
    connect(m_localView, &cLocalFSView::selectionChangedSignal, this, &cFilesMainWindow::updateActions);
    connect(m_selector, &cPortSelector::hasContent, this, &cFilesMainWindow::selectorHasContent);
    // The dialog's Cancel button and a click on the busy spinner both end up in cancelCopy, which
    // ignores them outside a copy.
    connect(m_progress, &QProgressDialog::canceled, this, &cFilesMainWindow::cancelCopy);
    connect(m_busy, &cProgressIndicator::stop, this, &cFilesMainWindow::cancelCopy);
    connect(m_popup->closeButton(), &QPushButton::clicked, m_popup, &QWidget::hide);

    // Seeds the flag from the current device, so Connect can be enabled before any hasContent
    // signal arrives.
    m_selectorHasContent = m_selector->currentDevice().isValid();
    // The device panel stays disabled until a Connecting request finishes with Success.
    m_devicePanel->setEnabled(false);
    retranslate();
}

void cFilesMainWindow::retranslate()
{
    // Sets the translated texts of the toolbar, actions, spinner and progress dialog; changeEvent
    // calls this again on each language change.
    m_toolBar->setWindowTitle(tr("Operations"));
    m_connectAction->setText(tr("Connect to device"));
    m_disconnectAction->setText(tr("Disconnect from device"));
    m_busy->setToolTip(tr("Working... Click to cancel a copy"));
    m_progress->setWindowTitle(tr("Copy progress"));
    m_progress->setCancelButtonText(tr("Cancel"));
}

void cFilesMainWindow::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QMainWindow::changeEvent(event);
}

void cFilesMainWindow::readSettings()
{
    // A default-constructed QSettings uses the organisation and application names set on the
    // application to find its store.
    QSettings s;
    s.beginGroup(QLatin1String(kSettingsGroup));
    const QByteArray splitter = s.value(QStringLiteral("Splitter")).toByteArray();
    // An empty value means nothing was saved yet, and the splitter then keeps its even split.
    if (!splitter.isEmpty())
        m_splitter->restoreState(splitter);
    QString local = s.value(QStringLiteral("LocalPath")).toString();
    s.endGroup();
    // Falls back to the home folder when no path was saved or the saved path is no longer a
    // directory, for example a removed USB drive.
    if (local.isEmpty() || !QFileInfo(local).isDir())
        local = QDir::homePath();
    m_localView->setRoot(local);
}

void cFilesMainWindow::writeSettings()
{
    QSettings s;
    s.beginGroup(QLatin1String(kSettingsGroup));
    s.setValue(QStringLiteral("Splitter"), m_splitter->saveState());
    // currentDir is the last folder that the local view's setRoot accepted.
    s.setValue(QStringLiteral("LocalPath"), m_localView->currentDir());
    s.endGroup();
}

void cFilesMainWindow::log(const QString &text, int level)
{
    // Messages go to the shared log engine, stamped with the current time and with the local log
    // group given in both name fields.
    logs::get()->addMessage(text, level, QDateTime::currentDateTime(), QString::fromLatin1(vk::LOG_LOCAL),
                            QString::fromLatin1(vk::LOG_LOCAL));
}

void cFilesMainWindow::setState(int state)
{
    // Every state change except the two in initSlot and deinitSlot goes through here, so the
    // toolbar and panel actions follow it.
    m_state = state;
    updateActions();
}

void cFilesMainWindow::updateActions()
{
    const bool idle = m_state == Idle;
    // Connect needs no session, the Idle state and a device in the selector. Disconnect needs a
    // session and Idle. Neither is enabled while a request runs.
    m_connectAction->setEnabled(!m_connected && idle && m_selectorHasContent);
    m_disconnectAction->setEnabled(m_connected && idle);
    QStringList files, dirs;
    m_deviceView->selection(&files, &dirs);
    // Device panel flags: the first needs a selected device file, the second only a session and
    // Idle, and the third any selected file or folder. Folders selected alone never enable the
    // first.
    m_devicePanel->setActionsEnabled(m_connected && idle && !files.isEmpty(), m_connected && idle,
                                     m_connected && idle && (!files.isEmpty() || !dirs.isEmpty()));
    bool localFiles = false;
    // The local panel's first flag needs at least one selected plain file, matching startPut,
    // which drops folders; its other two flags are always off.
    for (const QString &p : m_localView->selectedPaths())
        localFiles = localFiles || QFileInfo(p).isFile();
    m_localPanel->setActionsEnabled(m_connected && idle && localFiles, false, false);
}

void cFilesMainWindow::showPopup(const QString &text)
{
    m_popup->setText(text);
    m_popup->show();
}

bool cFilesMainWindow::confirm(const QString &title, const QString &text)
{
    // No is the default button, so pressing Enter at once declines the replace or delete.
    return QMessageBox::question(this, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
           == QMessageBox::Yes;
}

QString cFilesMainWindow::askDirName(bool *ok)
{
    return QInputDialog::getText(this, tr("Directory name"), tr("Directory name"), QLineEdit::Normal, QString(), ok);
}

// ---- connection ------------------------------------------------------------------

void cFilesMainWindow::initSlot()
{
    // Connect is ignored while a session is open or a request runs, and when the selector offers
    // no valid device.
    if (m_connected || m_state != Idle)
        return;
    // The chosen device is kept in m_device, whose name appears in the failure and loss pop-ups.
    m_device = m_selector->currentDevice();
    if (!m_device.isValid())
        return;
    m_connectAction->setEnabled(false);
    m_disconnectAction->setEnabled(false);
    // Both panels are disabled during the connect. The Connecting branch of operationFinished
    // enables the local one again whatever the outcome, and the device one only on Success.
    m_devicePanel->setEnabled(false);
    m_localPanel->setEnabled(false);
    // Clears any earlier failure message before a new attempt.
    m_popup->hide();
    startProcess();
    // Scanning stops for the session. Failure, disconnect, loss and needRestart each start it
    // again.
    m_selector->stopScan();
    // Set directly without updateActions, because the controls were already disabled above.
    m_state = Connecting;
    runner()->init(m_device);
}

void cFilesMainWindow::deinitSlot()
{
    if (!m_connected || m_state != Idle)
        return;
    m_connectAction->setEnabled(false);
    m_disconnectAction->setEnabled(false);
    m_devicePanel->setEnabled(false);
    m_localPanel->setEnabled(false);
    startProcess();
    // Mirrors the connect order: controls off, spinner on, state set, then the runner asked. The
    // Disconnecting branch of operationFinished clears the device side.
    m_state = Disconnecting;
    runner()->deinit();
}

void cFilesMainWindow::startProcess()
{
    m_busy->startProcess();
}

void cFilesMainWindow::stopProcess()
{
    m_busy->stopProcess();
}

void cFilesMainWindow::selectorHasContent(bool flag)
{
    // Stores the selector's report and recomputes the actions, so Connect is enabled only while
    // the selector has content.
    m_selectorHasContent = flag;
    updateActions();
}

// ---- results ------------------------------------------------------------------------

void cFilesMainWindow::deviceLost(const QString &text)
{
    Q_UNUSED(text)
    // As the Logs page does: disconnect, say so, and let Connect work again.
    m_lost = true;
    m_connected = false;
    m_devicePanel->setEnabled(false);
    m_localPanel->setEnabled(true);
    // The session is torn down here as in the Disconnecting branch, without waiting for a result.
    // m_state is not changed, so a running request keeps the actions off until its result arrives.
    m_deviceView->deviceModel()->clearAll();
    m_deviceView->restoreDir(QString());
    m_devicePanel->clearPanel();
    m_selector->startScan();
    showPopup(tr("The device %1 was lost (cable pulled or device gone): disconnected. Connect again once it is back.")
                  .arg(m_device.name));
    updateActions();
}

void cFilesMainWindow::operationFinished(int code)
{
    // The spinner stops on every result; the branches that start a follow-up listing start it
    // again.
    stopProcess();
    // A failure said in the pop-up stays there until the user closes it: the
    // listing that follows a change must not hide it.
    const int state = m_state;
    // After deviceLost the session is already torn down, so the result is not interpreted; only an
    // open copy dialog needs closing.
    if (m_lost) {
        m_lost = false;
        if (state == CopyingToPC || state == CopyingToDevice)
            hideProgress();
        setState(Idle);
        return;
    }
    switch (state) {
    case Connecting:
        m_localPanel->setEnabled(true);
        if (code == cDeviceFSRunner::Success) {
            m_connected = true;
            log(QStringLiteral("File transfer inited"), iLogEngine::DEBUG);
            m_devicePanel->setEnabled(true);
            QStringList roots;
            // Each runner root gets a leading slash, for example sdcard becomes /sdcard, the same
            // form deviceRootChanged enforces.
            for (const QString &r : runner()->roots())
                roots << QLatin1Char('/') + r;
            m_devicePanel->setRoots(roots);
            // With no roots there is nothing to list, so the session opens on an empty device
            // panel and goes Idle.
            if (roots.isEmpty()) {
                setState(Idle);
            } else {
                setState(Listing);
                // Records the view's current folder as the fallback if this first listing fails.
                m_previousDir = m_deviceView->currentDir();
                startProcess();
                // Opens the first root; its result comes back here as a Listing.
                m_deviceView->setRoot(roots.first(), true);
            }
        } else {
            m_connected = false;
            m_selector->startScan();
            // Only Failure gets a log entry and a pop-up. Any other non-success code, such as
            // Cancelled, returns to Idle silently.
            if (code == cDeviceFSRunner::Failure) {
                log(tr("Failed to init file transfer"), iLogEngine::ERROR);
                showPopup(tr("Cannot connect to %1. The messages below say why.").arg(m_device.name));
            }
            setState(Idle);
        }
        break;
    case Disconnecting:
        m_connected = false;
        m_localPanel->setEnabled(true);
        m_devicePanel->setEnabled(false);
        // Empties the model, the view's folder and the panel, so nothing of the closed session
        // stays shown.
        m_deviceView->deviceModel()->clearAll();
        m_deviceView->restoreDir(QString());
        m_devicePanel->clearPanel();
        m_selector->startScan();
        setState(Idle);
        break;
    case Listing:
        // Columns are fitted on every listing result, even a failed one.
        m_deviceView->fitColumns();
        if (code != cDeviceFSRunner::Success) {
            // The rows still belong to the directory shown before.
            m_deviceView->restoreDir(m_previousDir);
            showPopup(tr("Cannot open this folder on the device."));
        }
        setState(Idle);
        break;
    case MakingDir:
    case Deleting:
    case CopyingToDevice:
        // Of these three states, only an upload has the progress dialog open.
        if (state == CopyingToDevice)
            hideProgress();
        // A cancelled request lists the runner's notes when there are any; for example, notes x
        // and y give "Copy cancelled: x; y.".
        if (code == cDeviceFSRunner::Cancelled && !runner()->lastNotes().isEmpty())
            showPopup(tr("Copy cancelled: %1.").arg(runner()->lastNotes().join(QStringLiteral("; "))));
        else if (code == cDeviceFSRunner::Cancelled)
            showPopup(tr("Copy cancelled."));
        else if (code != cDeviceFSRunner::Success)
            showPopup(state == MakingDir ? tr("The folder was not made. The messages below say why.")
                      : state == Deleting ? tr("Not everything was deleted. The messages below say why.")
                                          : tr("Not every file was copied. The messages below say why."));
        // Whatever the outcome, the current device folder is listed again so the rows show what
        // the change left behind. m_previousDir is that same folder, so a failed relisting falls
        // back to it.
        setState(Listing);
        m_previousDir = m_deviceView->currentDir();
        startProcess();
        m_deviceView->setRoot(m_deviceView->currentDir(), true);
        break;
    case CopyingToPC:
        // A download changes only this computer, so no device listing follows. The local
        // QFileSystemModel picks up new files by itself.
        hideProgress();
        if (code == cDeviceFSRunner::Cancelled)
            showPopup(tr("Copy cancelled."));
        else if (code != cDeviceFSRunner::Success)
            showPopup(tr("Not every file was copied. The messages below say why."));
        setState(Idle);
        break;
    // Covers Idle and any other value: the result is ignored and the actions are refreshed.
    default:
        setState(Idle);
        break;
    }
}

// ---- requests -------------------------------------------------------------------------

void cFilesMainWindow::deviceRootChanged(QString newRoot)
{
    // A listing request is dropped, not queued, while another request runs.
    if (!m_connected || m_state != Idle)
        return;
    startProcess();
    // For example, sdcard becomes /sdcard; a path that already starts with / is kept as it is.
    if (!newRoot.startsWith(QLatin1Char('/')))
        newRoot.prepend(QLatin1Char('/'));
    setState(Listing);
    // Records the folder being left, so a failed listing can restore it.
    m_previousDir = m_deviceView->currentDir();
    m_deviceView->setRoot(newRoot, true);
}

void cFilesMainWindow::copyRequest()
{
    // sender() picks the direction. The device panel or view downloads the device selection, and
    // the local ones upload the local selection. A direct call with no sender does nothing.
    QObject *from = sender();
    if (from == m_devicePanel || from == m_deviceView) {
        QStringList files, dirs;
        m_deviceView->selection(&files, &dirs);
        // Only the selected device files are passed; selected folders are not downloaded.
        startGet(files);
    } else if (from == m_localPanel || from == m_localView) {
        startPut(m_localView->selectedPaths());
    }
}

void cFilesMainWindow::startGet(const QStringList &devicePaths)
{
    // An empty path list is ignored before any question is asked.
    if (!m_connected || m_state != Idle || devicePaths.isEmpty())
        return;
    const QString dest = m_localView->currentDir();
    // A download replaces local files only when the user says so, as an upload asks.
    QStringList replaced;
    for (const QString &p : devicePaths) {
        // The last non-empty path section is the name the file gets locally. For example,
        // /sdcard/DCIM/a.jpg gives a.jpg, and a trailing slash is skipped.
        const QString name = p.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty);
        if (QFileInfo::exists(QDir(dest).filePath(name)))
            replaced << name;
    }
    // Declining the question cancels the whole download, not only the files that clash.
    if (!replaced.isEmpty()
        && !confirm(tr("Replace files"), tr("These files already exist in %1 on this computer and will be replaced:\n%2\n\n"
                                            "Replace them?").arg(dest, replaced.join(QLatin1Char('\n')))))
        return;
    qDebug() << "copy request from left to right" << devicePaths << dest;
    m_copyCount = devicePaths.size();
    setState(CopyingToPC);
    // The dialog is set to 0 with no label before it shows; copyProgress and currentFileCopyed
    // update it as the runner reports.
    m_progress->setValue(0);
    m_progress->setLabelText(QString());
    m_progress->show();
    startProcess();
    runner()->getFiles(devicePaths, dest);
}

void cFilesMainWindow::startPut(const QStringList &localPaths)
{
    if (!m_connected || m_state != Idle)
        return;
    // Folders are not copied: only the files among the selection go.
    QStringList files;
    for (const QString &p : localPaths)
        if (QFileInfo(p).isFile())
            files << p;
    // An empty selection returns silently, while a selection of folders only gets a pop-up saying
    // why nothing happens.
    if (files.isEmpty()) {
        if (!localPaths.isEmpty())
            showPopup(tr("Only files are copied; select files, not folders."));
        return;
    }
    const QString dest = m_deviceView->currentDir();
    // Clashes are found by comparing each file's name with the names the device model holds.
    const QStringList existing = m_deviceView->deviceModel()->fileNames();
    QStringList replaced;
    for (const QString &f : files)
        if (existing.contains(QFileInfo(f).fileName()))
            replaced << QFileInfo(f).fileName();
    if (!replaced.isEmpty()
        && !confirm(tr("Replace files"), tr("These files already exist in %1 on the device and will be replaced:\n%2\n\n"
                                            "Replace them?").arg(dest, replaced.join(QLatin1Char('\n')))))
        return;
    qDebug() << "copy request from right to left" << files << dest;
    m_copyCount = files.size();
    setState(CopyingToDevice);
    m_progress->setValue(0);
    m_progress->setLabelText(QString());
    m_progress->show();
    startProcess();
    runner()->putFiles(files, dest);
}

void cFilesMainWindow::mkdirRequest()
{
    if (!m_connected || m_state != Idle)
        return;
    bool ok = false;
    // Surrounding spaces are trimmed, so "  new  " becomes "new". Cancel or an all-space name does
    // nothing.
    const QString name = askDirName(&ok).trimmed();
    if (!ok || name.isEmpty())
        return;
    // Rejects any name containing a slash, such as a/b, and the . and .. entries.
    if (name.contains(QLatin1Char('/')) || name == QLatin1String(".") || name == QLatin1String("..")) {
        showPopup(tr("'%1' cannot be a folder name.").arg(name));
        return;
    }
    startProcess();
    setState(MakingDir);
    // The new folder goes into the device view's current folder, and the result is followed by a
    // relisting of that folder.
    runner()->makeDir(devicefs::joinPath(m_deviceView->currentDir(), name));
}

void cFilesMainWindow::deleteRequest()
{
    if (!m_connected || m_state != Idle)
        return;
    QStringList files, dirs;
    m_deviceView->selection(&files, &dirs);
    // With nothing selected there is no question and no request.
    if (files.isEmpty() && dirs.isEmpty())
        return;
    if (!confirm(tr("Delete confirmation"), tr("Do you realy want to delete this files?")))
        return;
    startProcess();
    setState(Deleting);
    // Files and folders are passed separately, in the split that the device view's selection
    // returns.
    runner()->remove(files, dirs);
}

// ---- progress -------------------------------------------------------------------------

void cFilesMainWindow::hideProgress()
{
    // reset() also stops the dialog's own timer, which would show it again
    // a few seconds after a short copy.
    m_progress->reset();
    m_progress->hide();
}

void cFilesMainWindow::copyProgress(quint8 total, quint8 current)
{
    Q_UNUSED(current)
    m_progress->setValue(total);
}

void cFilesMainWindow::cancelCopy()
{
    // Ignored outside a copy, so a spinner click during listing, folder making or deleting cancels
    // nothing.
    if (m_state == CopyingToPC || m_state == CopyingToDevice)
        runner()->cancel();
}

void cFilesMainWindow::currentFileCopyed(QString file)
{
    // Shows the name the runner reports, for example "Copying: a.jpg"; startGet and startPut clear
    // it when the next copy starts.
    m_progress->setLabelText(tr("Copying: %1").arg(file));
}
