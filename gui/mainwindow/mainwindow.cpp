/*
 * Builds the main window: menus, a BDM status icon, a dockable message console with a status-bar
 * button that counts unseen warnings and errors, and a vertical page selector. The selector's
 * checkable actions switch pages in a stacked widget that sits inside a nested QMainWindow. The
 * arguments /useoverrides and /useovr turn on engineering mode, which creates the DevTest page and
 * its action and puts Files and DevTest on the selector. Each kPages index is shared by the local
 * action array, m_pages and m_pageWidgets. Dock and window layout and the current page are
 * restored from QSettings once the pages exist, and saved again in the destructor.
 */
#include "mainwindow/mainwindow.h"
#include "mainwindow/aboutdialog.h"
#include "mainwindow/mainlayout.h"
#include "mainwindow/pluginsettingsdialog.h"
#include "filemanager/filescontainer.h"
#include "logmonitor/logcontainer.h"
#include "testrunner/testcontainer.h"

#include "logeng/logengine.h"
#include "logeng/logwidget.h"
#include "pagelib/pages.h"
#include "vkbase/paths.h"
#include "vkbase/version.h"
#include "vkkit/langmanager.h"
#include "vkkit/pageselector.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDockWidget>
#include <QStyle>
#include <QToolButton>
#include <QGuiApplication>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QSettings>
#include <QStackedWidget>
#include <QStatusBar>

namespace {

// One page entry. key becomes the action's object name and the saved CurrentPage value; text is
// marked with QT_TRANSLATE_NOOP and only translated through tr when the action is created.
struct sPageDef
{
    const char *key;
    const char *icon;
    const char *text;
};

// Stack order; the key is the object name of the page's action.
const sPageDef kPages[7] = {
    {"Flash", "download.ico", QT_TRANSLATE_NOOP("cMainWindow", "Firmwares")},
    {"Device", "params.ico", QT_TRANSLATE_NOOP("cMainWindow", "Parameters")},
    {"Testing", "p_testing.ico", QT_TRANSLATE_NOOP("cMainWindow", "Tests")},
    {"Testing2", "p_testing.ico", QT_TRANSLATE_NOOP("cMainWindow", "Tests")},
    {"Files", "cmd.ico", QT_TRANSLATE_NOOP("cMainWindow", "Files")},
    {"Logs", "note.ico", QT_TRANSLATE_NOOP("cMainWindow", "Logs")},
    {"DevTest", "nuclear.ico", QT_TRANSLATE_NOOP("cMainWindow", "Tests-D")},
};

// Loads an icon by file name from the program's resource folder.
QIcon resIcon(const char *name) { return QIcon(vk::resourcePath(QString::fromLatin1(name))); }

} // namespace

cMainWindow::cMainWindow(QWidget *parent) : cMainWindow(parent, QCoreApplication::arguments()) {}

cMainWindow::cMainWindow(QWidget *parent, const QStringList &arguments) : QMainWindow(parent)
{
    setAutoFillBackground(true);

    // Any matching argument turns engineering mode on; all other arguments are ignored here.
    for (const QString &a : arguments)
        if (a == QLatin1String("/useoverrides") || a == QLatin1String("/useovr"))
            m_engineering = true;

    m_about = new cAboutDialog(this);
    m_about->setVersion(sVersion{quint8(vk::kVersionMajor), quint8(vk::kVersionMinor), quint8(vk::kVersionPatch),
                                 quint8(vk::kVersionBuild)});
    m_about->setDescription(tr("A program utility for managing of devices on the basis of project VESKA"));
    m_pluginSettings = new cPluginSettingsDialog(this);

    QMenu *fileMenu = menuBar()->addMenu(tr("File"));
    QMenu *serviceMenu = menuBar()->addMenu(tr("Service"));
    QMenu *viewMenu = menuBar()->addMenu(tr("View"));
    QMenu *helpMenu = menuBar()->addMenu(tr("Help"));

    m_status = new QLabel(this);
    m_status->setMinimumSize(16, 16);
    statusBar()->addWidget(m_status);
    statusBar()->addWidget(new QWidget(this), 1);
    m_connected.load(vk::resourcePath(QStringLiteral("connected.png")));
    m_disconnected.load(vk::resourcePath(QStringLiteral("disconnected.png")));
    m_disconnectedErr.load(vk::resourcePath(QStringLiteral("disconnected-err.png")));

    setWindowTitle(QCoreApplication::applicationName());
    // Starts the status icon in the "not started" state.
    bdmStop();

    QAction *exitAction = fileMenu->addAction(tr("Exit"), this, &QWidget::close);
    exitAction->setShortcut(QKeySequence::Quit);
    QAction *settingsAction = serviceMenu->addAction(tr("Settings"), this, &cMainWindow::showSettings);
    settingsAction->setEnabled(false);
    serviceMenu->addAction(tr("Plugin settings"), this, &cMainWindow::showPluginSettings);
    QMenu *langMenu = serviceMenu->addMenu(tr("Language"));
    auto *langGroup = new QActionGroup(this);
    langGroup->setExclusive(true);
    const QString current = cLangManager::currentLanguage();
    for (const QString &code : cLangManager::languages()) {
        QAction *a = langMenu->addAction(cLangManager::langName(code));
        a->setCheckable(true);
        // Checks the entry of the current language; the exclusive group keeps exactly one entry
        // checked.
        a->setChecked(code == current);
        langGroup->addAction(a);
        // langTriggered uses m_langMap to turn the chosen action back into its language code.
        m_langMap.insert(a, code);
    }
    connect(langGroup, &QActionGroup::triggered, this, &cMainWindow::langTriggered);
    QAction *consoleAction = viewMenu->addAction(tr("Message console"));
    consoleAction->setCheckable(true);
    helpMenu->addAction(tr("About"), this, &cMainWindow::aboutVK);

    m_layout = new cMainLayout(this);
    setCentralWidget(m_layout);
    // The inner window has no parent. setPage puts it into the layout, and the destructor deletes
    // it explicitly.
    m_inner = new QMainWindow(nullptr);
    m_inner->setObjectName(QStringLiteral("innerWindow"));
    m_layout->setPage(m_inner);

    m_logDock = new QDockWidget(tr("Message console"), this);
    m_logDock->setObjectName(QStringLiteral("logDock"));
    m_logWidget = new cLogWidget(m_logDock);
    m_logWidget->addPage(tr("All messages"), logs::get()->model(QStringLiteral("ALL"), QStringLiteral("ALL")));
    m_logDock->setWidget(m_logWidget);
    addDockWidget(Qt::BottomDockWidgetArea, m_logDock);
    consoleAction->setChecked(true);
    connect(consoleAction, &QAction::triggered, m_logDock, &QDockWidget::setVisible);
    // These two connections keep the menu check and the dock in step in both directions.
    connect(m_logDock, &QDockWidget::visibilityChanged, consoleAction, &QAction::setChecked);
    connect(logs::get(), &iLogEngine::newGroup, this, &cMainWindow::newGroup);
    m_alerts = new QToolButton(this);
    m_alerts->setObjectName(QStringLiteral("consoleAlerts"));
    m_alerts->setAutoRaise(true);
    m_alerts->setToolTip(tr("Open the message console"));
    m_alerts->hide();
    statusBar()->addPermanentWidget(m_alerts);
    connect(m_alerts, &QToolButton::clicked, this, [this] {
        m_logDock->show();
        m_logDock->raise();
        clearAlerts();
    });
    // Every log message is passed on; noteMessage drops everything except warnings and errors.
    connect(logs::get(), &iLogEngine::messageAdded, this,
            [this](const QString &, int level, const QString &) { noteMessage(level); });
    // Opening the console by any route, whether the menu, the alert button or a restored layout,
    // resets the counters.
    connect(m_logDock, &QDockWidget::visibilityChanged, this, [this](bool visible) {
        if (visible)
            clearAlerts();
    });

    m_pageGroup = new QActionGroup(this);
    m_pageGroup->setExclusive(true);
    QAction *actions[7] = {};
    for (int i = 0; i < 7; ++i) {
        // Outside engineering mode DevTest (index 6) gets no action, and actions[6] stays null; it
        // is only read when m_engineering is set.
        if (i == 6 && !m_engineering)
            continue;
        auto *a = new QAction(resIcon(kPages[i].icon), tr(kPages[i].text), this);
        a->setObjectName(QString::fromLatin1(kPages[i].key));
        a->setCheckable(true);
        m_pageGroup->addAction(a);
        actions[i] = a;
    }
    // Flash starts checked; restoreSettings may switch to the saved page.
    actions[0]->setChecked(true);
    connect(m_pageGroup, &QActionGroup::triggered, this, &cMainWindow::triggered);

    m_selector = new cPageSelector(this);
    m_selector->setOrientation(Qt::Vertical);
    m_selector->setObjectName(QStringLiteral("mainToolBar"));
    m_selector->setIconSize(QSize(64, 64));
    m_selector->setMinimumWidth(76);
    m_layout->setMainSelector(m_selector);
    // Flash, Device, Testing2, Logs; Files and DevTest only in engineering mode.
    for (int i : {0, 1, 3, 5})
        m_selector->addAction(actions[i]);
    if (m_engineering) {
        m_selector->addAction(actions[4]);
        m_selector->addAction(actions[6]);
    }

    m_stack = new QStackedWidget(m_inner);
    m_inner->setCentralWidget(m_stack);
    auto *flash = new cFlashPage();
    auto *params = new cParamContainer();
    auto *devTests = new cDeviceContainerTest();
    auto *tests = new cTestContainer();
    auto *files = new cFilesContainer();
    auto *logsPage = new cLogContainer();
    // Each slot matches its kPages entry. Slot 6 stays null unless engineering mode is on.
    m_pages[0] = flash;
    m_pages[1] = params;
    m_pages[2] = devTests;
    m_pages[3] = tests;
    m_pages[4] = files;
    m_pages[5] = logsPage;
    if (m_engineering)
        m_pages[6] = new cDeviceTestPage();
    // A page whose widget() is null is kept in m_pages but gets no stack entry. m_pageWidgets
    // records what the stack holds, for triggered and currentPageKey.
    for (int i = 0; i < 7; ++i) {
        if (!m_pages[i])
            continue;
        m_pageWidgets[i] = m_pages[i]->widget();
        if (m_pageWidgets[i])
            m_stack->addWidget(m_pageWidgets[i]);
    }

    // Must come after the pages exist, because restoring the current page calls triggered, which
    // reads m_pages.
    restoreSettings();
    // The dock may have been stored hidden: the menu entry follows it (its
    // visibilityChanged only fires once the window is shown).
    consoleAction->setChecked(!m_logDock->isHidden());

    QAction *calibrateAction = serviceMenu->addAction(tr("Calibrate"), this, &cMainWindow::calibrate);
    calibrateAction->setVisible(false);
    raise();

    // Appends major.minor.patch to the title, for example "1.8.12"; the build number is left out.
    setWindowTitle(QStringLiteral("%1 %2.%3.%4").arg(windowTitle()).arg(vk::kVersionMajor).arg(vk::kVersionMinor)
                       .arg(vk::kVersionPatch));
    if (m_engineering) {
        logs::get()->addMessage(tr("Running in engineering mode"), iLogEngine::NOTIFY, QDateTime::currentDateTime(),
                                QStringLiteral("LOCAL"), QStringLiteral("LOCAL"));
        setWindowTitle(windowTitle() + QStringLiteral(" - ") + tr("Engineering mode"));
    }
}

cMainWindow::~cMainWindow()
{
    saveSettings();
    // Pages were created without a parent; the stack owns their widgets. A
    // page whose widget is not itself is deleted here.
    for (int i = 0; i < 7; ++i) {
        if (m_pages[i] && dynamic_cast<QWidget *>(m_pages[i]) != m_pageWidgets[i])
            delete m_pages[i];
    }
    delete m_inner;
}

void cMainWindow::noteMessage(int level)
{
    // Only warnings and errors are counted, and only while the console is hidden.
    if (level != iLogEngine::WARNING && level != iLogEngine::ERROR)
        return;
    if (m_logDock->isVisible())
        return;
    // Picks the counter through a reference. With two errors and one warning the source text reads
    // "2 error(s), 1 warning(s)", and the critical icon is used because any error outranks
    // warnings.
    ++(level == iLogEngine::ERROR ? m_newErrors : m_newWarnings);
    QStringList parts;
    if (m_newErrors)
        parts << tr("%n error(s)", nullptr, m_newErrors);
    if (m_newWarnings)
        parts << tr("%n warning(s)", nullptr, m_newWarnings);
    m_alerts->setText(parts.join(QStringLiteral(", ")));
    m_alerts->setIcon(style()->standardIcon(m_newErrors ? QStyle::SP_MessageBoxCritical : QStyle::SP_MessageBoxWarning));
    m_alerts->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_alerts->show();
}

void cMainWindow::clearAlerts()
{
    m_newWarnings = m_newErrors = 0;
    m_alerts->hide();
}

void cMainWindow::restoreSettings()
{
    QSettings s;
    s.beginGroup(QStringLiteral("MainWindow"));
    const QByteArray state = s.value(QStringLiteral("State")).toByteArray();
    // An empty value means no state has ever been saved.
    if (state.isEmpty()) {
        // First start: the pages get the room; the console opens from the
        // View menu or from the status bar when a warning comes in.
        resizeDocks({m_logDock}, {170}, Qt::Vertical);
        m_logDock->hide();
    } else
        restoreState(state);
    m_inner->restoreState(s.value(QStringLiteral("SubState")).toByteArray());
    const QRect geometry = s.value(QStringLiteral("Geometry"), QRect()).toRect();
    // If there is no saved geometry, a size is derived from the primary screen; without a screen
    // the window keeps its default size.
    if (geometry.isValid())
        setGeometry(geometry);
    else if (QScreen *screen = QGuiApplication::primaryScreen())
        applyFirstStartSize(screen->availableGeometry());
    if (s.value(QStringLiteral("IsMaximized"), false).toBool())
        setWindowState(windowState() | Qt::WindowMaximized);
    QString key = s.value(QStringLiteral("CurrentPage"), QStringLiteral("Flash")).toString();
    s.endGroup();
    // A saved "Testing" page has no selector button, so it opens as "Testing2".
    if (key == QLatin1String("Testing"))
        key = QStringLiteral("Testing2");
    // Files is only on the selector in engineering mode, so outside that mode the saved Files page
    // opens as Flash.
    if (!m_engineering && key == QLatin1String("Files"))
        key = QStringLiteral("Flash");
    if (QAction *a = pageAction(key)) {
        a->setChecked(true);
        // setChecked does not emit triggered, so the page switch is made by calling triggered
        // directly.
        triggered(a);
    }
}

void cMainWindow::saveSettings()
{
    QSettings s;
    s.beginGroup(QStringLiteral("MainWindow"));
    s.setValue(QStringLiteral("State"), saveState());
    s.setValue(QStringLiteral("SubState"), m_inner->saveState());
    // A maximized window keeps the geometry it had before, so it restores sensibly.
    s.setValue(QStringLiteral("Geometry"), isMaximized() ? normalGeometry() : geometry());
    s.setValue(QStringLiteral("IsMaximized"), isMaximized());
    // The saved key is the action's object name, which is the kPages key.
    if (QAction *a = m_pageGroup->checkedAction())
        s.setValue(QStringLiteral("CurrentPage"), a->objectName());
    s.endGroup();
    s.sync();
}

void cMainWindow::applyFirstStartSize(const QRect &available)
{
    // Leave room for the frame and title bar the window manager adds, and
    // do not spread a small tool over a very large screen.
    const int width = qBound(640, available.width() - 40, 1400);
    const int height = qBound(480, available.height() - 60, 1000);
    resize(width, height);
    // Tells showEvent to fit the page buttons once the window is first shown.
    m_firstStart = true;
}

void cMainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Runs only on the first show that follows a first-start sizing; the flag is cleared so later
    // shows do nothing.
    if (m_firstStart) {
        m_firstStart = false;
        fitPageButtons();
    }
}

// The console gives up height (down to a few lines) until every page button
// shows; what still does not fit goes behind the selector's overflow button.
void cMainWindow::fitPageButtons()
{
    // For example, if the selector wants 500 px but has 420, 80 px are missing. A 170 px console
    // then drops to 90, and one of 150 px would fall to 70 but is held at 90.
    const int missing = m_selector->sizeHint().height() - m_selector->height();
    // A hidden or floating console takes no height from the window, so shrinking it would not
    // help.
    if (missing <= 0 || m_logDock->isHidden() || m_logDock->isFloating())
        return;
    const int minimumDock = 90;
    const int dock = qMax(minimumDock, m_logDock->height() - missing);
    // The console is only ever shrunk here, never grown.
    if (dock < m_logDock->height())
        resizeDocks({m_logDock}, {dock}, Qt::Vertical);
}

QAction *cMainWindow::pageAction(const QString &key) const
{
    for (QAction *a : m_pageGroup->actions())
        if (a->objectName() == key)
            return a;
    return nullptr;
}

QString cMainWindow::currentPageKey() const
{
    // Finds the current key by matching the stack's current widget; returns an empty string when
    // no page widget matches.
    QWidget *w = m_stack->currentWidget();
    for (int i = 0; i < 7; ++i)
        if (w && m_pageWidgets[i] == w)
            return QString::fromLatin1(kPages[i].key);
    return QString();
}

int cMainWindow::indexOfKey(const QString &key) const
{
    for (int i = 0; i < 7; ++i)
        if (key == QLatin1String(kPages[i].key))
            return i;
    return -1;
}

void cMainWindow::triggered(QAction *a)
{
    if (!a)
        return;
    int index = indexOfKey(a->objectName());
    if (index < 0)
        return;
    // A DevTest action with no page behind it falls back to Flash.
    if (index == 6 && !m_pages[6])
        index = 0;
    iPage *page = m_pages[index];
    if (!page)
        return;
    if (m_pageWidgets[index])
        m_stack->setCurrentWidget(m_pageWidgets[index]);
    // Each page supplies its own selector, and the previous one is hidden. A null selector just
    // empties the slot.
    m_layout->setPageSelector(page->pageSelector());
    // Only the Parameters page (index 1) shows its selector without a border.
    m_layout->showPageSelectorBorder(index != 1);
    // Every existing page is told whether it is the active one; exactly one receives true.
    for (int i = 0; i < 7; ++i)
        if (m_pages[i])
            m_pages[i]->setActive(i == index);
    update();
}

void cMainWindow::langTriggered(QAction *a)
{
    if (!m_langMap.contains(a))
        return;
    // The new language takes effect only after a restart, hence the warning.
    cLangManager::setCurrentLanguage(m_langMap.value(a));
    showLangWarn();
}

void cMainWindow::showLangWarn()
{
    QMessageBox::warning(this, tr("Restart"), tr("It's necessary to restart application now."));
}

void cMainWindow::newGroup(QString group)
{
    QAbstractItemModel *model = logs::get()->groupModel(group);
    if (!model)
        return;
    // A group not listed below keeps its raw name as the tab title.
    QString title = group;
    if (group == QLatin1String("FLASH"))
        title = tr("Firmware");
    else if (group == QLatin1String("LOCAL_BDM"))
        title = tr("Local BDM");
    else if (group == QLatin1String("CONVERT"))
        title = tr("Conversion");
    else if (group == QLatin1String("TEST"))
        title = tr("Tests");
    else if (group == QLatin1String("PARAM"))
        title = tr("Parameters");
    m_logWidget->addPage(title, model);
}

void cMainWindow::bdmStart(bool state)
{
    // true shows the connected icon; false shows the error icon.
    m_status->setPixmap(state ? m_connected : m_disconnectedErr);
    m_status->setToolTip(state ? tr("Local BDM was started") : tr("Error starting local BDM"));
}

void cMainWindow::bdmStop()
{
    m_status->setPixmap(m_disconnected);
    m_status->setToolTip(tr("Local BDM was not started"));
}

void cMainWindow::aboutVK() { m_about->exec(); }

void cMainWindow::showPluginSettings()
{
    // The dialog is reset to 640×480 and its settings layout is rebuilt on every opening.
    m_pluginSettings->resize(640, 480);
    m_pluginSettings->buildSettingsLayout();
    m_pluginSettings->exec();
}

void cMainWindow::showSettings() {}
void cMainWindow::calibrate() {}
void cMainWindow::newLog(QString, QString) {}
