/*
 * Runs the device log monitor: a reader thread takes the chosen port's text stream, a parser
 * splits it into lines and typed records, and the results fill six tabs. Lines go from the parser
 * through appendLine into a pending batch that a 40 ms single-shot timer hands to the view. Parser
 * records go to the three statistics panels, and through a telemetry tap to the chart and track
 * tabs. Connect and Disconnect start and stop reader and parser, and readingFinished returns the
 * page to its idle state however reading ended. Checked keywords from an XML file build the line
 * filter, and filter, tab, command history and chart choices persist in QSettings.
 */
#include "logmonitor/logmainwindow.h"

#include "logeng/logengine.h"
#include "logmonitor/datareader.h"
#include "logmonitor/keywordsfile.h"
#include "logmonitor/logview.h"
#include "logmonitor/telemetrycharts.h"
#include "logmonitor/telemetrytap.h"
#include "logmonitor/trackview.h"
#include "logmonitor/statwidget.h"
#include "logmonitor/statwidgetex.h"
#include "logmonitor/statwidgetex2.h"
#include "logmonitor/textlogparser.h"
#include "portio/portio.h"
#include "portio/portselector.h"
#include "vkbase/loggroups.h"
#include "vkbase/paths.h"

#include <QAction>
#include <QCheckBox>
#include <QSaveFile>
#include <QShortcut>
#include <QStyle>
#include <QXmlStreamReader>
#include <QCompleter>
#include <QDateTime>
#include <QDockWidget>
#include <QDomDocument>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QTabBar>
#include <QTabWidget>
#include <QTextCodec>
#include <QTextStream>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Caps the view's line count, and also the size of one flushed batch, since older lines would be
// dropped by the view anyway.
constexpr int kMaxViewLines = 10000;
// How long lines gather before one appendLines call, so a fast stream does not repaint the view
// for every line.
constexpr int kFlushMs = 40;
const char *const kSettingsGroup = "LogWindow";

// A missing file gives a null icon, so that buttons show their text instead
// of an empty face.
QIcon resourceIcon(const char *name)
{
    const QString path = vk::resourcePath(QString::fromLatin1(name));
    return QFileInfo::exists(path) ? QIcon(path) : QIcon();
}
} // namespace

cLogMainWindow::cLogMainWindow(QWidget *parent) : QMainWindow(parent)
{
    // QMainWindow always makes itself a window; in the page it is a plain child.
    if (parent)
        setWindowFlags(Qt::Widget);
    // Every widget, the reader and the parser are made here; the connections below and
    // connectParser use them, so this must come first.
    buildUi();
    connectParser();

    connect(m_cliEdit, &QLineEdit::returnPressed, this, &cLogMainWindow::makeCliCommand);
    connect(m_keywordsBtn, &QToolButton::clicked, this, &cLogMainWindow::wordListShowHideSlot);
    connect(m_cliBtn, &QToolButton::clicked, this, &cLogMainWindow::commandLineShowHideSlot);
    connect(m_newWordEdit, &QLineEdit::returnPressed, this, &cLogMainWindow::newKeyWord);
    connect(m_wordList, &QListWidget::itemDoubleClicked, this, &cLogMainWindow::itemDoubleClicked);
    connect(m_wordList, &QListWidget::itemChanged, this, &cLogMainWindow::wordListItemChanged);
    connect(m_reader, &QThread::started, this, &cLogMainWindow::readingStarted);
    connect(m_reader, &QThread::finished, this, &cLogMainWindow::readingFinished);
    connect(m_selector, &cPortSelector::hasContent, this, &cLogMainWindow::selectorHasContent);
    connect(m_selector, &cPortSelector::chosenDeviceLost, this, [this](const QString &name) {
        showNotice(tr("Device lost"), tr("%1 is not connected. It stays chosen; Connect works again once it is back.")
                                          .arg(name));
    });
    connect(m_selector, &cPortSelector::chosenDeviceReturned, this, [this](const QString &name) {
        showNotice(tr("Device back"), tr("%1 is connected again: press Connect to read its log.").arg(name));
    });
    connect(m_connectAction, &QAction::triggered, this, &cLogMainWindow::initSlot);
    connect(m_disconnectAction, &QAction::triggered, this, &cLogMainWindow::deinitSlot);
    connect(m_clearAction, &QAction::triggered, this, &cLogMainWindow::clearLog);
    connect(m_saveAction, &QAction::triggered, this, &cLogMainWindow::saveLog);
    connect(m_popupClose, &QPushButton::clicked, m_popup, &QWidget::hide);

    // The selector may have reported its devices before the connection above.
    m_connectAction->setEnabled(m_selector->currentDevice().isValid());

    // Keywords load unchecked and under the loading guard, so the filter text is not rewritten;
    // readSettings then sets the saved filter, which stands.
    loadKeywords();
    readSettings();
}

cLogMainWindow::~cLogMainWindow()
{
    // Saved while the widgets still exist, since writeSettings reads their state.
    writeSettings();
    // The parser takes lines from the reader: it has to go first.
    delete m_parser;
    // Both are children of this window; deleting them here only fixes the order, and Qt drops them
    // from the child list, so they are not deleted twice.
    m_parser = nullptr;
    delete m_reader;
    m_reader = nullptr;
}

void cLogMainWindow::buildUi()
{
    setObjectName(QStringLiteral("logMainWindow"));
    setWindowIcon(resourceIcon("pda.ico"));

    m_flushTimer = new QTimer(this);
    // Single-shot and started only when idle (see appendLine), so the first line of a burst sets
    // when the whole burst is flushed.
    m_flushTimer->setSingleShot(true);
    m_flushTimer->setInterval(kFlushMs);
    connect(m_flushTimer, &QTimer::timeout, this, &cLogMainWindow::flushLines);
    m_findTimer = new QTimer(this);
    m_findTimer->setSingleShot(true);
    // Re-marking matches scans the whole view; this single-shot timer limits it to once per 400 ms
    // while lines keep arriving.
    m_findTimer->setInterval(400);
    connect(m_findTimer, &QTimer::timeout, this, &cLogMainWindow::findChanged);

    m_reader = new cDataReader(0, this);
    m_reader->setUse(tr("Logs page"));
    // The parser takes its input from this reader; the destructor relies on this dependency when
    // it deletes them in order.
    m_parser = new cTextLogParser(m_reader, this);

    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("tabWidget"));
    m_tabs->setTabPosition(QTabWidget::West);
    // Six tabs down the side: each is always one click away, never behind a
    // scroll arrow.
    m_tabs->tabBar()->setUsesScrollButtons(false);
    setCentralWidget(m_tabs);

    // "Logs" tab: notice, log view with the keyword dock, command line, filter row.
    auto *logTab = new QWidget;
    logTab->setObjectName(QStringLiteral("logTab"));
    auto *logLayout = new QVBoxLayout(logTab);
    logLayout->setContentsMargins(2, 2, 2, 2);
    logLayout->setSpacing(2);

    m_popup = new QWidget(logTab);
    m_popup->setObjectName(QStringLiteral("popupWidget"));
    auto *popupLayout = new QHBoxLayout(m_popup);
    m_popupTitle = new QLabel(m_popup);
    m_popupText = new QLabel(m_popup);
    m_popupText->setWordWrap(true);
    m_popupClose = new QPushButton(m_popup);
    popupLayout->addWidget(m_popupTitle);
    popupLayout->addWidget(m_popupText, 1);
    popupLayout->addWidget(m_popupClose);
    m_popup->hide();
    logLayout->addWidget(m_popup);

    m_logParserWidget = new QMainWindow(logTab);
    m_logParserWidget->setWindowFlags(Qt::Widget);   // embedded, not a window of its own
    m_logParserWidget->setObjectName(QStringLiteral("logParserWidget"));
    auto *viewBox = new QWidget(m_logParserWidget);
    auto *viewLayout = new QVBoxLayout(viewBox);
    viewLayout->setContentsMargins(0, 0, 0, 0);
    viewLayout->setSpacing(1);
    m_findBar = new QWidget(viewBox);
    m_findBar->setObjectName(QStringLiteral("findBar"));
    auto *findLayout = new QHBoxLayout(m_findBar);
    findLayout->setContentsMargins(0, 0, 0, 0);
    m_findEdit = new QLineEdit(m_findBar);
    m_findEdit->setObjectName(QStringLiteral("findEdit"));
    m_findRegex = new QCheckBox(m_findBar);
    m_findRegex->setObjectName(QStringLiteral("findRegex"));
    m_findCase = new QCheckBox(m_findBar);
    m_findCase->setObjectName(QStringLiteral("findCase"));
    m_findPrevBtn = new QToolButton(m_findBar);
    m_findPrevBtn->setObjectName(QStringLiteral("findPrevious"));
    m_findNextBtn = new QToolButton(m_findBar);
    m_findNextBtn->setObjectName(QStringLiteral("findNext"));
    m_findCount = new QLabel(m_findBar);
    m_findCount->setObjectName(QStringLiteral("findCount"));
    m_findCloseBtn = new QToolButton(m_findBar);
    m_findCloseBtn->setObjectName(QStringLiteral("findClose"));
    findLayout->addWidget(m_findEdit, 1);
    findLayout->addWidget(m_findRegex);
    findLayout->addWidget(m_findCase);
    findLayout->addWidget(m_findPrevBtn);
    findLayout->addWidget(m_findNextBtn);
    findLayout->addWidget(m_findCount);
    findLayout->addWidget(m_findCloseBtn);
    m_findBar->hide();
    viewLayout->addWidget(m_findBar);
    m_view = new cLogView(kMaxViewLines, viewBox);
    m_view->setObjectName(QStringLiteral("logParserView"));
    viewLayout->addWidget(m_view, 1);
    m_logParserWidget->setCentralWidget(viewBox);

    m_wordDock = new QDockWidget(m_logParserWidget);
    m_wordDock->setObjectName(QStringLiteral("wordListWidget"));
    auto *listW = new QWidget(m_wordDock);
    listW->setObjectName(QStringLiteral("listW"));
    auto *listLayout = new QVBoxLayout(listW);
    listLayout->setContentsMargins(2, 2, 2, 2);
    m_newWordEdit = new QLineEdit(listW);
    m_newWordEdit->setObjectName(QStringLiteral("newListItemEdit"));
    m_wordList = new QListWidget(listW);
    m_wordList->setObjectName(QStringLiteral("wordList"));
    listLayout->addWidget(m_newWordEdit);
    listLayout->addWidget(m_wordList);
    m_wordDock->setWidget(listW);
    m_logParserWidget->addDockWidget(Qt::RightDockWidgetArea, m_wordDock);
    m_wordDock->hide();
    logLayout->addWidget(m_logParserWidget, 1);

    m_cliEdit = new QLineEdit(logTab);
    m_cliEdit->setObjectName(QStringLiteral("cliLineEdit"));
    m_cliEdit->installEventFilter(this);
    m_cliEdit->hide();
    logLayout->addWidget(m_cliEdit);

    auto *row = new QHBoxLayout;
    m_filterEdit = new QLineEdit(logTab);
    m_filterEdit->setObjectName(QStringLiteral("filterStringEdit"));
    m_filterError = new QLabel(logTab);
    m_filterError->setObjectName(QStringLiteral("filterError"));
    m_filterError->setStyleSheet(QStringLiteral("color: #c00000;"));
    m_filterError->hide();
    m_keywordsBtn = new QToolButton(logTab);
    m_keywordsBtn->setObjectName(QStringLiteral("logParserTemplatesBtn"));
    m_keywordsBtn->setIcon(resourceIcon("keywords.ico"));
    m_cliBtn = new QToolButton(logTab);
    m_cliBtn->setObjectName(QStringLiteral("cliBtn"));
    m_cliBtn->setIcon(resourceIcon("cmd.ico"));
    row->addWidget(m_filterEdit, 1);
    row->addWidget(m_filterError);
    row->addWidget(m_keywordsBtn);
    row->addWidget(m_cliBtn);
    logLayout->addLayout(row);

    m_stat = new cStatWidget(m_tabs);
    m_statEx = new cStatWidgetEx(m_tabs);
    m_statEx2 = new cStatWidgetEx2(m_tabs);
    // Tab order must match the indices in retranslate, where index 0 is the Logs tab that
    // showNotice switches to.
    m_tabs->addTab(logTab, QString());
    m_tabs->addTab(m_stat, QString());
    m_tabs->addTab(m_statEx, QString());
    m_tabs->addTab(m_statEx2, QString());
    // The tap listens to the same parser; charts and track read their series from the tap, not
    // from the parser directly.
    m_tap = new cTelemetryTap(m_parser, this);
    m_charts = new cTelemetryCharts(m_tap, m_tabs);
    m_track = new cTrackView(m_tap, m_tabs);
    m_tabs->addTab(m_charts, QString());
    m_tabs->addTab(m_track, QString());

    m_toolBar = new QToolBar(this);
    m_toolBar->setObjectName(QStringLiteral("mainFilesToolBar"));
    m_toolBar->setFloatable(false);
    m_toolBar->setMovable(false);
    addToolBar(Qt::TopToolBarArea, m_toolBar);

    m_selector = new cPortSelector(m_toolBar, QStringList());
    // Limits the selector's width to what it needs, so the toolbar actions keep their room.
    m_selector->setMode(1);
    m_selector->setIconSize(QSize(32, 32));
    // Room for the actions: the selector takes what its device names need.
    m_selector->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    m_toolBar->addWidget(m_selector);

    m_connectAction = new QAction(resourceIcon("connect2.ico"), QString(), this);
    m_connectAction->setObjectName(QStringLiteral("actionConnect"));
    m_disconnectAction = new QAction(resourceIcon("close.ico"), QString(), this);
    m_disconnectAction->setObjectName(QStringLiteral("actionDisconnect"));
    m_disconnectAction->setEnabled(false);
    m_clearAction = new QAction(resourceIcon("clear.ico"), QString(), this);
    m_clearAction->setObjectName(QStringLiteral("actionClearLog"));
    m_saveAction = new QAction(resourceIcon("save.ico"), QString(), this);
    m_saveAction->setObjectName(QStringLiteral("actionSaveLog"));
    m_toolBar->addAction(m_connectAction);
    m_toolBar->addAction(m_disconnectAction);
    m_toolBar->addAction(m_clearAction);
    m_toolBar->addAction(m_saveAction);
    // The platform's own pause symbol: no icon of ours says it better.
    m_pauseAction = new QAction(style()->standardIcon(QStyle::SP_MediaPause), QString(), this);
    m_pauseAction->setObjectName(QStringLiteral("actionPause"));
    m_pauseAction->setCheckable(true);
    m_toolBar->addSeparator();
    m_toolBar->addAction(m_pauseAction);
    // Two-way link: the action pauses the view, and a pause started in the view itself re-checks
    // the action.
    connect(m_pauseAction, &QAction::toggled, m_view, &cLogView::setPaused);
    connect(m_view, &cLogView::pausedChanged, m_pauseAction, &QAction::setChecked);

    auto *find = new QShortcut(QKeySequence::Find, logTab);
    // Ctrl+F-style Find works only while focus is inside the Logs tab, and Escape only inside the
    // find bar.
    find->setContext(Qt::WidgetWithChildrenShortcut);
    connect(find, &QShortcut::activated, this, &cLogMainWindow::showFindBar);
    auto *closeFind = new QShortcut(QKeySequence(Qt::Key_Escape), m_findBar);
    closeFind->setContext(Qt::WidgetWithChildrenShortcut);
    connect(closeFind, &QShortcut::activated, m_findBar, &QWidget::hide);
    connect(m_findCloseBtn, &QToolButton::clicked, m_findBar, &QWidget::hide);
    connect(m_findEdit, &QLineEdit::textChanged, this, &cLogMainWindow::findChanged);
    connect(m_findRegex, &QCheckBox::toggled, this, &cLogMainWindow::findChanged);
    connect(m_findCase, &QCheckBox::toggled, this, &cLogMainWindow::findChanged);
    connect(m_findEdit, &QLineEdit::returnPressed, this, &cLogMainWindow::findNext);
    connect(m_findNextBtn, &QToolButton::clicked, this, &cLogMainWindow::findNext);
    connect(m_findPrevBtn, &QToolButton::clicked, this, &cLogMainWindow::findPrevious);
    connect(m_filterEdit, &QLineEdit::textChanged, this, &cLogMainWindow::filterEdited);

    // Texts are set in one place so that a language change can set them all again.
    retranslate();
}

// Sets every visible text; runs once from buildUi and again on each LanguageChange.
void cLogMainWindow::retranslate()
{
    m_tabs->setTabText(0, tr("Logs"));
    m_tabs->setTabText(1, tr("State"));
    m_tabs->setTabText(2, tr("Extended"));
    m_tabs->setTabText(3, tr("External CANLog"));
    m_tabs->setTabText(4, tr("Charts"));
    m_tabs->setTabText(5, tr("Track"));
    m_pauseAction->setText(tr("Pause"));
    m_pauseAction->setToolTip(tr("Freeze the view (Space in the view); reading, panels and the log file go on"));
    m_filterEdit->setToolTip(tr("Lines to show: comma-separated regular expressions, case-insensitive; "
                                "\"*\" shows every line. Brackets match literally. Applies at once, also while connected."));
    m_findEdit->setPlaceholderText(tr("Find in the log"));
    m_findRegex->setText(tr("Regular expression"));
    m_findCase->setText(tr("Match case"));
    m_findPrevBtn->setText(tr("Previous"));
    m_findNextBtn->setText(tr("Next"));
    m_findCloseBtn->setText(tr("Close"));
    // Recomputes the match count so its label appears in the new language.
    findChanged();
    m_cliEdit->setPlaceholderText(tr("> Input CLI command here"));
    m_keywordsBtn->setToolTip(tr("Show keywords"));
    m_keywordsBtn->setText(tr("Keywords"));
    m_cliBtn->setToolTip(tr("Show command line"));
    m_cliBtn->setText(tr("CLI"));
    m_wordDock->setWindowTitle(tr("Keywords"));
    m_toolBar->setWindowTitle(tr("Operations"));
    m_connectAction->setText(tr("Connect to device"));
    m_disconnectAction->setText(tr("Disconnect from device"));
    m_clearAction->setText(tr("Clear log"));
    m_saveAction->setText(tr("Save log"));
    m_popupClose->setText(tr("Close"));
}

void cLogMainWindow::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    // The base class still gets every change event, including the language change handled above.
    QMainWindow::changeEvent(event);
}

void cLogMainWindow::connectParser()
{
    cTextLogParser *p = m_parser;
    // Every parsed line goes through the batching in appendLine rather than straight into the
    // view.
    connect(p, &cTextLogParser::lineFound, this, &cLogMainWindow::appendLine);

    connect(p, &cTextLogParser::nav, m_stat, &cStatWidget::nav);
    connect(p, &cTextLogParser::gsm, m_stat, &cStatWidget::gsm);
    connect(p, &cTextLogParser::canLog, m_stat, &cStatWidget::canLog);
    connect(p, &cTextLogParser::ain, m_stat, &cStatWidget::ain);
    connect(p, &cTextLogParser::din, m_stat, &cStatWidget::din);
    connect(p, &cTextLogParser::fuel, m_stat, &cStatWidget::fuel);
    connect(p, &cTextLogParser::canain, m_stat, &cStatWidget::canain);
    connect(p, &cTextLogParser::candin, m_stat, &cStatWidget::candin);
    connect(p, &cTextLogParser::canfuel, m_stat, &cStatWidget::canfuel);
    connect(p, &cTextLogParser::vin, m_stat, &cStatWidget::vin);
    connect(p, &cTextLogParser::extvin, m_stat, &cStatWidget::extvin);
    connect(p, &cTextLogParser::vscap, m_stat, &cStatWidget::vscap);
    connect(p, &cTextLogParser::counter, m_stat, &cStatWidget::counter);
    connect(p, &cTextLogParser::cancounter, m_stat, &cStatWidget::cancounter);
    connect(p, &cTextLogParser::fmeter, m_stat, &cStatWidget::fmeter);

    connect(p, &cTextLogParser::stor, m_statEx, &cStatWidgetEx::stor);
    connect(p, &cTextLogParser::tracker, m_statEx, &cStatWidgetEx::tracker);
    connect(p, &cTextLogParser::sos, m_statEx, &cStatWidgetEx::sos);
    connect(p, &cTextLogParser::callreq, m_statEx, &cStatWidgetEx::callreq);
    connect(p, &cTextLogParser::cpu, m_statEx, &cStatWidgetEx::cpu);
    connect(p, &cTextLogParser::mem, m_statEx, &cStatWidgetEx::mem);

    // Only the external CAN log record feeds the third statistics panel.
    connect(p, &cTextLogParser::canlogext, m_statEx2, &cStatWidgetEx2::canlogext);
}

void cLogMainWindow::log(const QString &text, int level)
{
    // Writes to the application log with the current time; both source fields use the same local
    // tag.
    logs::get()->addMessage(text, level, QDateTime::currentDateTime(),
                            QString::fromLatin1(vk::LOG_LOCAL), QString::fromLatin1(vk::LOG_LOCAL));
}

void cLogMainWindow::appendLine(const QString &line)
{
    // Lines pile up until the flush timer fires; a running timer is left alone, so it is not
    // pushed back by each new line.
    m_pendingLines.append(line);
    if (!m_flushTimer->isActive())
        m_flushTimer->start();
}

void cLogMainWindow::flushLines()
{
    if (m_pendingLines.isEmpty())
        return;
    // Only the newest lines can stay in the view anyway.
    if (m_pendingLines.size() > kMaxViewLines)
        m_pendingLines.erase(m_pendingLines.begin(), m_pendingLines.end() - kMaxViewLines);
    m_view->appendLines(m_pendingLines);
    // Cleared after the hand-over so the next batch starts empty.
    m_pendingLines.clear();
    // New lines may hold matches; marking them all again is a pass over the
    // whole view, so at most a few times a second.
    if (m_findBar->isVisible() && !m_findEdit->text().isEmpty() && !m_findTimer->isActive())
        m_findTimer->start();

}

// ---- connection -----------------------------------------------------------

void cLogMainWindow::initSlot()
{
    log(tr("Log read requested"), iLogEngine::DEBUG);
    // Cleared so that a later end of reading is taken as a failure or a loss, not as a requested
    // stop.
    m_stopAsked = false;
    m_popup->hide();
    // The previous session's lines and panel data go before new data arrives.
    clearLog();
    // The chart title uses the device name, or the device id when the name is empty.
    m_charts->setDeviceName(m_selector->currentDevice().name.isEmpty() ? m_selector->currentDevice().id
                                                                        : m_selector->currentDevice().name);
    m_reader->startReading(m_selector->currentDevice());
    if (m_filterEdit->text().isEmpty())
        m_filterEdit->setText(QStringLiteral("*"));
    // An invalid expression would silently show nothing: all lines instead,
    // with the field showing why.
    const QString filter = m_filterEdit->text();
    m_parser->startParsing(cTextLogParser::filterError(filter).isEmpty() ? filter : QStringLiteral("*"));
    // Port scanning pauses while connected and resumes in deinitSlot or readingFinished.
    m_selector->stopScan();
}

void cLogMainWindow::deinitSlot()
{
    log(tr("Log stop requested"), iLogEngine::DEBUG);
    // Marks the coming end of reading as asked for, so readingFinished shows no failure notice.
    m_stopAsked = true;
    m_reader->stopReading();
    m_parser->stopParsing();
    m_selector->startScan();
}

void cLogMainWindow::readingStarted()
{
    m_connectAction->setEnabled(false);
    // Connect and Disconnect swap here, when the reader thread actually starts, not when Connect
    // is clicked.
    m_disconnectAction->setEnabled(true);
    // The filter stays editable: a change applies to the lines that follow.
    m_saveAction->setEnabled(false);
}

void cLogMainWindow::readingFinished()
{
    // A device that went away (cable pulled) ends the connection as a
    // Disconnect would: the log file is closed and the port list comes back.
    const port::sIODevice device = m_selector->currentDevice();
    // A lost device is checked first: it wins over the stop-flag test, since a lost device also
    // ended the reading unasked.
    if (m_reader->deviceLost()) {
        log(tr("Device lost: the log monitor is disconnected"), iLogEngine::WARNING);
        showNotice(tr("Device lost"), tr("%1 stopped answering (cable pulled or device switched off); the log "
                                         "monitor is disconnected. Connect again once it is back.")
                                          .arg(device.name.isEmpty() ? device.path() : device.name));
    } else if (!m_stopAsked) {
        // The reading ended before anyone asked: the port never opened.
        const QString why = port::openError(device.path());
        // The port library's reason is preferred; without one the text falls back to "Cannot open"
        // and the port path.
        const QString text = why.isEmpty() ? tr("Cannot open %1").arg(device.path()) : why;
        // The port library has logged its own reason already: once is enough.
        if (why.isEmpty())
            log(text, iLogEngine::ERROR);
        showNotice(tr("Cannot connect"), text);
    }
    // However it ended, the page is ready for the next Connect.
    m_parser->stopParsing();
    m_selector->startScan();
    m_connectAction->setEnabled(true);
    m_disconnectAction->setEnabled(false);
    m_filterEdit->setEnabled(true);
    m_saveAction->setEnabled(true);
}

void cLogMainWindow::showNotice(const QString &title, const QString &text)
{
    // Only the title goes in as rich text, HTML-escaped and in bold; the message text is set as
    // is.
    m_popupTitle->setText(QStringLiteral("<b>%1</b>").arg(title.toHtmlEscaped()));
    m_popupText->setText(text);
    m_popup->show();
    // Switches to the Logs tab, where the notice sits, so it cannot go unseen behind another tab.
    m_tabs->setCurrentIndex(0);
}

void cLogMainWindow::selectorHasContent(bool flag)
{
    // Connect is usable only while the selector lists a device to choose.
    m_connectAction->setEnabled(flag);
}

void cLogMainWindow::clearLog()
{
    log(tr("Log clear requested"), iLogEngine::DEBUG);
    // Dropping pending lines keeps a batch received before the clear from showing up after it.
    m_pendingLines.clear();
    m_view->clearAll();
    m_stat->clearData();
    m_statEx->clearData();
    m_charts->clearData();
    m_track->clearData();
}

void cLogMainWindow::saveLog()
{
    log(tr("Log save requested"), iLogEngine::DEBUG);
    // Pending lines are flushed first, so lines from the last 40 ms are in the saved text.
    flushLines();
    const QString text = m_view->toPlainText();
    // An empty view returns before the file dialog opens.
    if (text.isEmpty())
        return;
    const QString name = QFileDialog::getSaveFileName(this, tr("File name"));
    // Cancelling the dialog gives an empty name and saves nothing.
    if (name.isEmpty())
        return;
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        // Saving is the user's explicit request: a silent failure would look like success.
        log(tr("Cannot save the log to %1: %2").arg(name, file.errorString()), iLogEngine::ERROR);
        return;
    }
    QTextStream out(&file);
    // The text is written in the Windows-1251 encoding, not UTF-8 as the keywords file is.
    out.setCodec(QTextCodec::codecForName("Windows-1251"));
    out << text;
}

void cLogMainWindow::filterEdited(const QString &text)
{
    // An empty string from filterError means the filter is valid.
    const QString error = cTextLogParser::filterError(text);
    if (!error.isEmpty()) {
        m_filterEdit->setStyleSheet(QStringLiteral("QLineEdit { color: #c00000; }"));
        m_filterError->setText(tr("Invalid expression %1").arg(error));
        m_filterError->show();
        // An invalid filter changes nothing in the parser: it keeps the last valid filter while
        // the field shows the error in red.
        return;
    }
    m_filterEdit->setStyleSheet(QString());
    m_filterError->hide();
    // Live: the lines that arrive from now on; the view and the file stay.
    if (m_parser->isRunning())
        m_parser->changeFilter(text.isEmpty() ? QStringLiteral("*") : text);
}

void cLogMainWindow::showFindBar()
{
    m_findBar->show();
    m_findEdit->setFocus();
    m_findEdit->selectAll();
    // Refreshes the highlights and count at once for the text already in the field.
    findChanged();
}

void cLogMainWindow::findChanged()
{
    // With the bar closed and a search text present, highlights are cleared with an empty search;
    // the count label and the edit's colour are left unchanged.
    if (!m_findBar->isVisible() && !m_findEdit->text().isEmpty()) {
        m_view->highlightAll({});
        return;
    }
    const cLogView::sFind f{m_findEdit->text(), m_findRegex->isChecked(), m_findCase->isChecked()};
    QString error;
    const int n = m_view->highlightAll(f, &error);
    // A negative count means the search expression did not compile, with the reason in error.
    if (n < 0) {
        m_findCount->setText(tr("Invalid: %1").arg(error));
        m_findEdit->setStyleSheet(QStringLiteral("QLineEdit { color: #c00000; }"));
        return;
    }
    m_findEdit->setStyleSheet(QString());
    // The count stays blank for an empty search; otherwise the plural form comes from tr, as in "3
    // matches".
    m_findCount->setText(f.text.isEmpty() ? QString() : tr("%n match(es)", nullptr, n));
}

void cLogMainWindow::findNext()
{
    // The last argument is backwards: false searches down from the current position.
    m_view->findNext({m_findEdit->text(), m_findRegex->isChecked(), m_findCase->isChecked()}, false);
}

void cLogMainWindow::findPrevious()
{
    // Same search as findNext, with backwards set to true.
    m_view->findNext({m_findEdit->text(), m_findRegex->isChecked(), m_findCase->isChecked()}, true);
}

// ---- command line ---------------------------------------------------------

void cLogMainWindow::commandLineShowHideSlot()
{
    // True when the command line is shown now, so this click hides it.
    const bool visible = !m_cliEdit->isHidden();
    // The device leaves its log stream for the CLI and comes back on "exit".
    m_reader->queueCommand(visible ? QStringLiteral("exit") : QStringLiteral("cli"));
    m_cliEdit->setVisible(!visible);
    if (!visible) {
        QScrollBar *bar = m_view->verticalScrollBar();
        // On opening, the view jumps to its last line, where the device's CLI answers will appear.
        bar->setValue(bar->maximum());
        m_cliEdit->setFocus();
    }
}

void cLogMainWindow::makeCliCommand()
{
    // The trimmed text is queued as is; the reader sends it to the device.
    const QString cmd = m_cliEdit->text().trimmed();
    log(tr("Trying to send command: %1").arg(cmd), iLogEngine::DEBUG);
    m_reader->queueCommand(cmd);
    m_history.append(cmd);
    // removeDuplicates keeps the first copy, so a repeated command stays at its earlier place in
    // the history.
    m_history.removeDuplicates();
    // The completer takes a copy of the history list, so it is rebuilt after each change.
    rebuildCompleter();
    m_cliEdit->clear();
    // -1 means no history entry is shown; the next Down shows entry 0, the oldest.
    m_historyIndex = -1;
}

void cLogMainWindow::rebuildCompleter()
{
    // Detached first, so the line edit never holds the completer deleted on the next line.
    m_cliEdit->setCompleter(nullptr);
    delete m_completer;
    m_completer = new QCompleter(m_history, this);
    m_cliEdit->setCompleter(m_completer);
}

void cLogMainWindow::showHistoryEntry()
{
    // m_historyIndex must be within 0..size-1 here; eventFilter calls this only after checking
    // that.
    m_cliEdit->setText(m_history.at(m_historyIndex));
    m_cliEdit->selectAll();
}

bool cLogMainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_cliEdit && event->type() == QEvent::KeyPress) {
        // Down moves to newer entries and Up to older ones; a shown entry is selected so typing
        // replaces it.
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Down) {
            ++m_historyIndex;
            // Example with three entries: from -1, Down shows 0, 1 and 2; a fourth Down sets the
            // index back to 2 and passes the key on.
            if (m_historyIndex < m_history.size()) {
                showHistoryEntry();
                // The key is consumed, so the line edit and its completer do not also act on it.
                return true;
            }
            m_historyIndex = m_history.size() - 1;
        } else if (key == Qt::Key_Up) {
            --m_historyIndex;
            // Example: from index 1, Up shows 0; one more Up goes to -1, shows nothing and passes
            // the key on.
            if (m_historyIndex <= -1) {
                m_historyIndex = -1;
            } else {
                showHistoryEntry();
                return true;
            }
        }
    }
    // All other keys and events go to the base class as usual.
    return QMainWindow::eventFilter(watched, event);
}

// ---- keywords -------------------------------------------------------------

// Where an edit goes: <root>/etc, or the user's copy when the tree is read-only.
QString cLogMainWindow::keywordsFile()
{
    return vk::etcFileForWriting(QStringLiteral("keywords.xml"));
}

void cLogMainWindow::loadKeywords()
{
    // Filling the list emits itemChanged; this flag makes wordListItemChanged ignore it, so
    // loading leaves the filter alone.
    m_loadingKeywords = true;
    m_wordList->clear();
    m_keywordsUnreadable = false;
    // The user's copy once there is one, else the installed file.
    QFile file(vk::etcFileForReading(QStringLiteral("keywords.xml")));
    // A missing file is no error: the list stays empty and the file is not flagged as unreadable.
    if (file.exists()) {
        QStringList words;
        QString error;
        if (!file.open(QIODevice::ReadOnly)) {
            error = file.errorString();
        } else if (logmon::readKeywords(logmon::keywordsText(file.readAll()), &words, &error)) {
            for (const QString &w : qAsConst(words)) {
                auto *item = new QListWidgetItem(w);
                item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
                item->setCheckState(Qt::Unchecked);
                m_wordList->addItem(item);
            }
        }
        if (!error.isEmpty()) {
            // The flag makes the next saveKeywords copy the bad file aside before writing over it.
            m_keywordsUnreadable = true;
            log(tr("The keywords file %1 cannot be read (%2); it is left as it is until a keyword is added or "
                   "removed, and then kept beside as a backup")
                    .arg(file.fileName(), error),
                iLogEngine::WARNING);
        }
    }
    m_loadingKeywords = false;
}

bool cLogMainWindow::saveKeywords()
{
    const QString path = keywordsFile();
    // Backup names are tried in turn: path.bak, then path.bak2, path.bak3, up to the first that
    // does not exist.
    if (m_keywordsUnreadable && QFile::exists(path)) {
        QString backup = path + QStringLiteral(".bak");
        for (int n = 2; QFile::exists(backup); ++n)
            backup = path + QStringLiteral(".bak%1").arg(n);
        if (!QFile::copy(path, backup)) {
            log(tr("Cannot keep the unreadable keywords file as %1; the keywords are not saved").arg(backup),
                iLogEngine::WARNING);
            // The flag stays set when the copy fails, so the next save tries the backup again
            // before writing.
            return false;
        }
        log(tr("The unreadable keywords file was kept as %1").arg(backup), iLogEngine::WARNING);
        // One backup is enough: later saves write over the file directly.
        m_keywordsUnreadable = false;
    }
    QDomDocument doc;
    QDomElement root = doc.createElement(QStringLiteral("keywords"));
    doc.appendChild(root);
    for (int i = 0; i < m_wordList->count(); ++i) {
        QDomElement e = doc.createElement(QStringLiteral("keyword"));
        // "]]>" cannot stand inside one CDATA section (the file would no
        // longer parse): it is split across two, and reads back whole.
        const QStringList pieces = m_wordList->item(i)->text().split(QStringLiteral("]]>"));
        for (int p = 0; p < pieces.size(); ++p) {
            QString piece = pieces.at(p);
            if (p > 0)
                piece.prepend(QLatin1Char('>'));
            if (p + 1 < pieces.size())
                piece.append(QStringLiteral("]]"));
            e.appendChild(doc.createCDATASection(piece));
        }
        root.appendChild(e);
    }
    // Written whole or not at all, and saying its encoding, so that no
    // reader has to guess.
    QSaveFile file(path);
    QByteArray bytes("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    bytes += doc.toString(2).toUtf8();
    // A short write or a failed commit also leaves the old file in place; the caller only logs,
    // and the list keeps the change.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text) || file.write(bytes) != bytes.size() || !file.commit()) {
        log(tr("Cannot save the keywords to %1: %2").arg(path, file.errorString()), iLogEngine::WARNING);
        return false;
    }
    return true;
}

void cLogMainWindow::newKeyWord()
{
    const QString text = m_newWordEdit->text();
    // A blank or whitespace-only word is not added; other text is kept as typed, spaces included.
    if (text.trimmed().isEmpty())
        return;
    auto *item = new QListWidgetItem(text);
    item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    // The guard keeps these two steps from running the filter update half-way; it runs once at the
    // end instead.
    m_loadingKeywords = true;
    item->setCheckState(Qt::Checked);
    m_wordList->addItem(item);
    m_loadingKeywords = false;
    saveKeywords();
    m_newWordEdit->clear();
    // The new word is checked, so it is added to the filter at once.
    wordListItemChanged(item);
}

void cLogMainWindow::itemDoubleClicked(QListWidgetItem *item)
{
    if (!item)
        return;
    // takeItem removes the row without deleting it; the item is deleted only after the save and
    // the filter update no longer need it.
    m_wordList->takeItem(m_wordList->row(item));
    saveKeywords();
    // The filter is built again from the remaining checked words.
    wordListItemChanged(nullptr);
    delete item;
}

void cLogMainWindow::wordListItemChanged(QListWidgetItem *item)
{
    Q_UNUSED(item)
    if (m_loadingKeywords)
        return;
    QStringList checked;
    for (int i = 0; i < m_wordList->count(); ++i) {
        const QListWidgetItem *it = m_wordList->item(i);
        // Example: checked "GPS" and "GSM" give the filter "GPS, GSM"; with none checked it
        // becomes "*".
        if (it->checkState() == Qt::Checked)
            checked << it->text();
    }
    // Setting the text fires filterEdited, which validates it and applies it live while the parser
    // runs.
    m_filterEdit->setText(checked.isEmpty() ? QStringLiteral("*") : checked.join(QStringLiteral(", ")));
}

void cLogMainWindow::wordListShowHideSlot()
{
    // Toggles the dock: hidden becomes shown and shown becomes hidden.
    m_wordDock->setVisible(m_wordDock->isHidden());
}

// ---- settings -------------------------------------------------------------

void cLogMainWindow::readSettings()
{
    QSettings s;
    s.beginGroup(QLatin1String(kSettingsGroup));
    // filterEdited is already connected, so a restored invalid filter shows its error at once.
    m_filterEdit->setText(s.value(QStringLiteral("FilterString"), QStringLiteral("*")).toString());
    m_tabs->setCurrentIndex(s.value(QStringLiteral("CurrentTab"), 0).toInt());
    m_cliEdit->setVisible(s.value(QStringLiteral("CliVisible"), false).toBool());
    m_history = s.value(QStringLiteral("CliAutocomplete")).toStringList();
    // the chart a user set up is there again at the next start; the first
    // time, speed and the supply voltage, so the tab is never a blank page
    const QStringList shown = s.contains(QStringLiteral("ChartSeries"))
                                  ? s.value(QStringLiteral("ChartSeries")).toStringList()
                                  : QStringList{QStringLiteral("speed"), QStringLiteral("vin")};
    for (const QString &name : shown)
        if (cTelemetryTap::isKnownSeries(name))
            m_charts->showSeries(name, true);
    m_charts->setMinutes(s.value(QStringLiteral("ChartMinutes"), 5).toInt());
    s.endGroup();
    // Built after the history is loaded, so completion covers commands from earlier sessions.
    rebuildCompleter();
}

void cLogMainWindow::writeSettings()
{
    QSettings s;
    s.beginGroup(QLatin1String(kSettingsGroup));
    s.setValue(QStringLiteral("FilterString"), m_filterEdit->text());
    s.setValue(QStringLiteral("CurrentTab"), m_tabs->currentIndex());
    s.setValue(QStringLiteral("CliVisible"), !m_cliEdit->isHidden());
    s.setValue(QStringLiteral("CliAutocomplete"), m_history);
    s.setValue(QStringLiteral("ChartSeries"), m_charts->shownSeries());
    s.setValue(QStringLiteral("ChartMinutes"), m_charts->minutes());
    s.endGroup();
    // Written to storage at once, since this runs from the destructor during shutdown.
    s.sync();
}
