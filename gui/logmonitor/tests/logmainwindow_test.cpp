// The monitor window offscreen: keywords and filter, command line history,
// CLI mode switching, connection over an in-memory port, saving, settings.
#include "lmtestsupport.h"
#include "logmonitor/datareader.h"
#include "logmonitor/logcontainer.h"
#include "logmonitor/logmainwindow.h"
#include "logmonitor/logview.h"
#include "logmonitor/telemetrycharts.h"
#include "logmonitor/telemetrytap.h"
#include "logmonitor/trackview.h"
#include "logmonitor/statwidget.h"
#include "portio/fakeport.h"
#include "portio/portselector.h"

#include <QAction>
#include <QComboBox>
#include <QCompleter>
#include <QDockWidget>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QMap>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSettings>
#include <QStringListModel>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QtTest/QTest>
#include <QCheckBox>
#include <QDirIterator>
#include <QLabel>
#include <QScrollBar>
#include <QTextBlock>

#include <cmath>

namespace {

// Finds a child by object name, or the first child of type T when name is null. A miss is recorded
// as a test failure, but null is still returned, so callers that dereference it will crash on a
// miss.
template <class T>
T *child(QObject *w, const char *name)
{
    T *c = w->findChild<T *>(name ? QString::fromLatin1(name) : QString());
    EXPECT_NE(c, nullptr) << (name ? name : "(any)");
    return c;
}

// ASSERT_TRUE in a void helper only leaves this function on failure; the calling test keeps
// running.
void writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

// A missing or unreadable file reads as empty, which the tests compare like any other content.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Each test starts without the window's saved settings and without a keywords file, and the
// settings are removed again afterwards.
class WindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QSettings().remove(QStringLiteral("LogWindow"));
        QFile::remove(cLogMainWindow::keywordsFile());
    }
    void TearDown() override { QSettings().remove(QStringLiteral("LogWindow")); }
};

// The page creates its monitor window when it first becomes active, and that window and its parser
// window are embedded rather than top-level.
TEST_F(WindowTest, pageHostsTheMonitorWindow)
{
    cLogContainer page;
    iPage *p = &page;
    EXPECT_EQ(p->pageSelector(), nullptr);
    EXPECT_EQ(p->widget(), &page);
    p->setActive(true);
    ASSERT_NE(page.logWindow(), nullptr);
    EXPECT_EQ(page.logWindow()->objectName(), QStringLiteral("logMainWindow"));
    // both main windows are embedded, not windows of their own
    EXPECT_FALSE(page.logWindow()->isWindow());
    EXPECT_FALSE(child<QMainWindow>(page.logWindow(), "logParserWidget")->isWindow());
    page.show();
    EXPECT_TRUE(child<QPlainTextEdit>(page.logWindow(), "logParserView")->isVisible());
    auto *tabs = child<QTabWidget>(page.logWindow(), "tabWidget");
    // Six tabs on the west side, with the names checked at 0 and 3 to 5; the view keeps at most
    // 10000 lines.
    ASSERT_EQ(tabs->count(), 6);
    EXPECT_EQ(tabs->tabPosition(), QTabWidget::West);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("Logs"));
    EXPECT_EQ(tabs->tabText(3), QStringLiteral("External CANLog"));
    EXPECT_EQ(tabs->tabText(4), QStringLiteral("Charts"));
    EXPECT_EQ(tabs->tabText(5), QStringLiteral("Track"));
    EXPECT_FALSE(child<QAction>(page.logWindow(), "actionDisconnect")->isEnabled());
    EXPECT_EQ(child<QPlainTextEdit>(page.logWindow(), "logParserView")->maximumBlockCount(), 10000);
}

// Loads three keywords, all unchecked, and builds the filter from the checked entries. A new entry
// is checked at once, a double click removes an entry, and the saved XML reads back unchanged with
// every entry unchecked.
TEST_F(WindowTest, keywordsAreLoadedAddedRemovedAndSaved)
{
    writeFile(cLogMainWindow::keywordsFile(),
              "<keywords>\n  <keyword><![CDATA[sens_nd]]></keyword>\n"
              "  <keyword><![CDATA[mng_gsm[0]]]></keyword>\n  <keyword><![CDATA[ERROR]]></keyword>\n</keywords>\n");
    cLogMainWindow w;
    auto *list = child<QListWidget>(&w, "wordList");
    auto *filter = child<QLineEdit>(&w, "filterStringEdit");
    auto *newWord = child<QLineEdit>(&w, "newListItemEdit");
    ASSERT_EQ(list->count(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(list->item(i)->checkState(), Qt::Unchecked);
    EXPECT_EQ(list->item(1)->text(), QStringLiteral("mng_gsm[0]"));
    EXPECT_EQ(filter->text(), QStringLiteral("*"));

    // checked entries in list order, joined by ", "; none checked gives "*"
    list->item(2)->setCheckState(Qt::Checked);
    list->item(0)->setCheckState(Qt::Checked);
    EXPECT_EQ(filter->text(), QStringLiteral("sens_nd, ERROR"));
    list->item(0)->setCheckState(Qt::Unchecked);
    list->item(2)->setCheckState(Qt::Unchecked);
    EXPECT_EQ(filter->text(), QStringLiteral("*"));

    // a new entry is checked at once and saved
    newWord->setText(QString::fromUtf8("ошибка ]]> end"));
    // The entry contains the CDATA terminator "]]>", and the reload below expects it back intact.
    QTest::keyClick(newWord, Qt::Key_Return);
    ASSERT_EQ(list->count(), 4);
    EXPECT_EQ(list->item(3)->checkState(), Qt::Checked);
    EXPECT_TRUE(newWord->text().isEmpty());
    EXPECT_EQ(filter->text(), QString::fromUtf8("ошибка ]]> end"));

    // a double click removes it again
    list->item(1)->setCheckState(Qt::Checked);
    // Emitting the signal directly stands in for a real double click on the row.
    emit list->itemDoubleClicked(list->item(3));
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(filter->text(), QStringLiteral("mng_gsm[0]"));
    newWord->setText(QString::fromUtf8("ошибка ]]> end"));
    QTest::keyClick(newWord, Qt::Key_Return);

    // the file holds every entry as CDATA, indented, and reads back unchecked
    const QByteArray xml = readFile(cLogMainWindow::keywordsFile());
    // The saved file starts with an XML declaration and indents each keyword by two spaces inside
    // CDATA.
    EXPECT_TRUE(xml.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                               "<keywords>\n  <keyword><![CDATA[sens_nd]]></keyword>\n"))
        << xml.constData();
    cLogMainWindow again;
    auto *list2 = child<QListWidget>(&again, "wordList");
    ASSERT_EQ(list2->count(), 4);
    EXPECT_EQ(list2->item(3)->text(), QString::fromUtf8("ошибка ]]> end"));
    EXPECT_EQ(list2->item(3)->checkState(), Qt::Unchecked);
}

// A missing file and a file whose root is not keywords both give an empty list; the templates
// button then shows and hides the word list dock.
TEST_F(WindowTest, missingOrForeignKeywordFileLeavesTheListEmpty)
{
    {
        cLogMainWindow w;
        EXPECT_EQ(child<QListWidget>(&w, "wordList")->count(), 0);
    }
    // The keyword element is valid, but under the wrong root it is not read.
    writeFile(cLogMainWindow::keywordsFile(), "<words><keyword>x</keyword></words>");
    cLogMainWindow w;
    EXPECT_EQ(child<QListWidget>(&w, "wordList")->count(), 0);
    child<QToolButton>(&w, "logParserTemplatesBtn")->click();
    EXPECT_FALSE(child<QDockWidget>(&w, "wordListWidget")->isHidden());
    child<QToolButton>(&w, "logParserTemplatesBtn")->click();
    EXPECT_TRUE(child<QDockWidget>(&w, "wordListWidget")->isHidden());
}

// Reads a file without a declaration as Windows-1251. Adding a keyword rewrites it as UTF-8 with a
// declaration, and a file that declares windows-1251 is read by that encoding.
TEST_F(WindowTest, windows1251KeywordsWithoutADeclarationAreReadAndSavedWithOne)
{
    // "ошибка" and "Привет" in Windows-1251, as older versions wrote the file
    writeFile(cLogMainWindow::keywordsFile(), "<keywords>\n  <keyword><![CDATA[\xee\xf8\xe8\xe1\xea\xe0]]></keyword>\n"
                                              "  <keyword>\xcf\xf0\xe8\xe2\xe5\xf2</keyword>\n</keywords>\n");
    {
        cLogMainWindow w;
        auto *list = child<QListWidget>(&w, "wordList");
        ASSERT_EQ(list->count(), 2);
        EXPECT_EQ(list->item(0)->text(), QString::fromUtf8("ошибка"));
        EXPECT_EQ(list->item(1)->text(), QString::fromUtf8("Привет"));
        auto *newWord = child<QLineEdit>(&w, "newListItemEdit");
        newWord->setText(QStringLiteral("gsm"));
        QTest::keyClick(newWord, Qt::Key_Return);
    }
    // Destroying the first window before reading makes sure the rewritten file is on disk.
    const QByteArray xml = readFile(cLogMainWindow::keywordsFile());
    EXPECT_TRUE(xml.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")) << xml.constData();
    EXPECT_TRUE(xml.contains(QString::fromUtf8("Привет").toUtf8()));
    cLogMainWindow again;
    auto *list = child<QListWidget>(&again, "wordList");
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->item(1)->text(), QString::fromUtf8("Привет"));
    // a declared encoding is honoured
    writeFile(cLogMainWindow::keywordsFile(), "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n"
                                              "<keywords><keyword>\xcf\xf0\xe8\xe2\xe5\xf2</keyword></keywords>");
    // Reading this file confirms that the declared encoding is used rather than UTF-8.
    cLogMainWindow third;
    ASSERT_EQ(child<QListWidget>(&third, "wordList")->count(), 1);
    EXPECT_EQ(child<QListWidget>(&third, "wordList")->item(0)->text(), QString::fromUtf8("Привет"));
}

// For a file with a bare '&' and for one nested 30,000 levels deep, the window starts with an
// empty list, logs the problem once, and leaves the file alone. The first deliberate save then
// moves the old content to keywords.xml.bak.
TEST_F(WindowTest, anUnreadableKeywordsFileIsReportedKeptAndBackedUpBeforeItIsReplaced)
{
    const QString path = cLogMainWindow::keywordsFile();
    QByteArray deep;
    // Deep nesting checks that an unreadable file of this kind is reported like any other.
    for (int i = 0; i < 30000; ++i)
        deep += "<keywords>";
    struct sCase
    {
        const char *what;
        QByteArray content;
    } cases[] = {
        {"a hand-edited entry with '&'", "<keywords>\n  <keyword>sens_nd</keyword>\n  <keyword>a & b</keyword>\n</keywords>\n"},
        {"30,000 levels of nesting", deep},
    };
    for (const sCase &c : cases) {
        SCOPED_TRACE(c.what);
        QDir etc(QFileInfo(path).absolutePath());
        // Removes the file and any backup left by the previous case, so each .bak check sees only
        // its own case.
        for (const QString &f : etc.entryList({QStringLiteral("keywords.xml*")}))
            etc.remove(f);
        writeFile(path, c.content);
        // Flushing the log and the event queue keeps earlier messages out of this case's capture.
        logs::get()->sync();   // earlier windows' messages are not this case's
        QCoreApplication::processEvents();
        lmtest::cLogCapture logCapture;
        cLogMainWindow w;   // starts normally
        auto *list = child<QListWidget>(&w, "wordList");
        EXPECT_EQ(list->count(), 0);
        // Exactly one message, so the failure is neither hidden nor reported twice.
        EXPECT_EQ(logCapture.messages().filter(QStringLiteral("keywords file %1 cannot be read").arg(path)).size(), 1);
        // checking nothing and leaving the page leaves the file as it was
        EXPECT_EQ(readFile(path), c.content);

        // adding a keyword saves on purpose: the old file is kept beside it
        auto *newWord = child<QLineEdit>(&w, "newListItemEdit");
        newWord->setText(QStringLiteral("gsm"));
        QTest::keyClick(newWord, Qt::Key_Return);
        // The backup holds the unreadable content byte for byte.
        EXPECT_EQ(readFile(path + QStringLiteral(".bak")), c.content);
        EXPECT_TRUE(readFile(path).contains("<![CDATA[gsm]]>"));
        EXPECT_TRUE(logCapture.messages().filter(QStringLiteral("kept as %1.bak").arg(path)).size() == 1);
    }
}

// Commands typed while disconnected are logged, trimmed and remembered once each. Down starts at
// the oldest, Up goes back, and both stop at the ends.
TEST_F(WindowTest, commandHistoryWithUpAndDown)
{
    lmtest::cLogCapture logCapture;
    cLogMainWindow w;
    auto *cli = child<QLineEdit>(&w, "cliLineEdit");

    // Up with an empty history leaves the line empty.
    QTest::keyClick(cli, Qt::Key_Up);   // nothing to show yet
    EXPECT_TRUE(cli->text().isEmpty());

    // " first " is trimmed and then repeated as "first", so the history keeps one "first" in its
    // first position.
    for (const char *cmd : {" first ", "second", "first", "third"}) {
        cli->setText(QString::fromLatin1(cmd));
        QTest::keyClick(cli, Qt::Key_Return);
        EXPECT_TRUE(cli->text().isEmpty());
    }
    // not connected: logged and remembered, not sent
    EXPECT_TRUE(logCapture.contains(QStringLiteral("4|Trying to send command: first")));
    auto *model = qobject_cast<QStringListModel *>(cli->completer()->model());
    ASSERT_NE(model, nullptr);
    // The completer's model is the history itself, in first-entered order without duplicates.
    EXPECT_EQ(model->stringList(),
              (QStringList{QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third")}));

    // The recalled command is selected, so typing replaces it.
    QTest::keyClick(cli, Qt::Key_Down);
    EXPECT_EQ(cli->text(), QStringLiteral("first"));   // the oldest first
    EXPECT_EQ(cli->selectedText(), QStringLiteral("first"));
    QTest::keyClick(cli, Qt::Key_Down);
    QTest::keyClick(cli, Qt::Key_Down);
    EXPECT_EQ(cli->text(), QStringLiteral("third"));
    QTest::keyClick(cli, Qt::Key_Down);   // stops at the newest
    EXPECT_EQ(cli->text(), QStringLiteral("third"));
    QTest::keyClick(cli, Qt::Key_Up);
    EXPECT_EQ(cli->text(), QStringLiteral("second"));
    QTest::keyClick(cli, Qt::Key_Up);
    // Two Ups from "second" would go past "first"; the second press changes nothing.
    QTest::keyClick(cli, Qt::Key_Up);   // past the oldest: left as it is
    EXPECT_EQ(cli->text(), QStringLiteral("first"));
    QTest::keyClick(cli, Qt::Key_Down);
    EXPECT_EQ(cli->text(), QStringLiteral("first"));
}

// A first window's filter, tab, command line, command history, chart series and minutes are saved
// on destruction and restored by the next window.
TEST_F(WindowTest, settingsAreRestored)
{
    {
        cLogMainWindow w;
        child<QLineEdit>(&w, "filterStringEdit")->setText(QStringLiteral("gsm, nav"));
        child<QTabWidget>(&w, "tabWidget")->setCurrentIndex(2);
        child<QToolButton>(&w, "cliBtn")->click();
        auto *cli = child<QLineEdit>(&w, "cliLineEdit");
        cli->setText(QStringLiteral("ver"));
        QTest::keyClick(cli, Qt::Key_Return);
        // With a null name, child finds the only cTelemetryCharts in the window.
        auto *charts = child<cTelemetryCharts>(&w, nullptr);
        // the first start's choice, which the user then changes
        EXPECT_EQ(charts->shownSeries(), (QStringList{QStringLiteral("speed"), QStringLiteral("vin")}));
        // Unchecking speed and checking ain2 should survive the restart as vin then ain2.
        charts->showSeries(QStringLiteral("speed"), false);
        charts->showSeries(QStringLiteral("ain2"), true);
        charts->setMinutes(12);
    }
    // The filter is read straight from QSettings under the LogWindow group that SetUp clears.
    QSettings s;
    EXPECT_EQ(s.value(QStringLiteral("LogWindow/FilterString")).toString(), QStringLiteral("gsm, nav"));
    cLogMainWindow w;
    EXPECT_EQ(child<QLineEdit>(&w, "filterStringEdit")->text(), QStringLiteral("gsm, nav"));
    EXPECT_EQ(child<QTabWidget>(&w, "tabWidget")->currentIndex(), 2);
    auto *cli = child<QLineEdit>(&w, "cliLineEdit");
    EXPECT_FALSE(cli->isHidden());
    QTest::keyClick(cli, Qt::Key_Down);
    EXPECT_EQ(cli->text(), QStringLiteral("ver"));
    auto *charts = child<cTelemetryCharts>(&w, nullptr);
    EXPECT_EQ(charts->shownSeries(), (QStringList{QStringLiteral("vin"), QStringLiteral("ain2")}));
    EXPECT_EQ(charts->minutes(), 12);
}

// At this size every State table shows all its rows without scrolling, the first column fits each
// label, and every tab is fully visible without scroll buttons.
TEST_F(WindowTest, theStatePanelShowsEveryRowAndEveryTabIsOneClickAway)
{
    // The page's room on a 1366x768 display with the console open.
    cLogMainWindow w;
    // 1240x520 is the page's room on a 1366x768 display with the console open.
    w.resize(1240, 520);
    w.show();
    auto *tabs = child<QTabWidget>(&w, "tabWidget");
    tabs->setCurrentIndex(1);
    QApplication::processEvents();
    for (const char *name : {"navData", "gsmData", "canlogData"}) {
        SCOPED_TRACE(name);
        auto *t = child<QTableWidget>(&w, name);
        int rows = 0;
        for (int r = 0; r < t->rowCount(); ++r)
            if (!t->isRowHidden(r))
                rows += t->rowHeight(r);
        // The summed heights of the visible rows must fit in the viewport.
        EXPECT_GE(t->viewport()->height(), rows) << "every row without scrolling";
        for (int r = 0; r < t->rowCount(); ++r) {
            const QString label = t->item(r, 0) ? t->item(r, 0)->text() : QString();
            EXPECT_GE(t->columnWidth(0), t->fontMetrics().horizontalAdvance(label)) << label.toStdString();
        }
    }
    QTabBar *bar = tabs->tabBar();
    // Scroll buttons would mean some tab needs more than one click to reach.
    EXPECT_FALSE(bar->usesScrollButtons());
    for (int i = 0; i < bar->count(); ++i)
        EXPECT_TRUE(bar->rect().contains(bar->tabRect(i))) << bar->tabText(i).toStdString();
}

// Saving with an empty view must not open any dialog, file chooser or warning.
TEST_F(WindowTest, saveLogWithAnEmptyViewAsksNothing)
{
    cLogMainWindow w;
    int dialogs = 0;
    QTimer watcher;
    // Every 10 ms, any modal widget is counted and closed so the test cannot hang on one.
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (QWidget *m = QApplication::activeModalWidget()) {
            ++dialogs;
            m->close();
        }
    });
    watcher.start(10);
    QMetaObject::invokeMethod(&w, "saveLog");
    // A predicate that never holds just runs the event loop for 100 ms.
    lmtest::waitFor([] { return false; }, 100);
    EXPECT_EQ(dialogs, 0);
}

// ---- connected to an in-memory device -------------------------------------

class ConnectedTest : public WindowTest
{
protected:
    // Creates an empty file at a unique path, binds a fake port to it, adds it as a manual port,
    // and selects it in a fresh shown window. The counter keeps the paths of successive tests
    // apart.
    void SetUp() override
    {
        WindowTest::SetUp();
        // The selector lists hand-given ports that exist as files.
        path = lmtest::root() + QStringLiteral("/fake-tty-%1").arg(++counter);
        // The selector lists manually added ports only when they exist as files, so the empty file
        // is required.
        writeFile(path, QByteArray());
        fake = std::make_shared<port::cFakePort>();
        // Registration makes opening this path use the in-memory port.
        port::registerVirtualPort(path, fake);
        port::addManualPort(path);
        window.reset(new cLogMainWindow);
        window->show();
        // Fails setup at once if the selector does not offer the path.
        ASSERT_TRUE(child<cPortSelector>(window.get(), nullptr)->selectDevice(path));
    }
    // The window is destroyed before the port is unregistered, so the connection closes while the
    // fake still exists.
    void TearDown() override
    {
        window.reset();
        port::registerVirtualPort(path, nullptr);
        WindowTest::TearDown();
    }

    // Connects and waits until Disconnect is enabled and the window has written "exit\r\n" to the
    // device.
    void connectDevice()
    {
        child<QAction>(window.get(), "actionConnect")->trigger();
        ASSERT_TRUE(lmtest::waitFor([&] { return child<QAction>(window.get(), "actionDisconnect")->isEnabled(); }));
        // The connect sequence sends exit, so the device leaves any CLI mode before streaming.
        ASSERT_TRUE(lmtest::waitFor([&] { return fake->written().contains("exit\r\n"); }));
    }

    // Shared by all ConnectedTest instances, so each SetUp picks a new path.
    static int counter;
    QString path;
    std::shared_ptr<port::cFakePort> fake;
    std::unique_ptr<cLogMainWindow> window;
};
int ConnectedTest::counter = 0;

// Lines reach the view and the GSM panel; Clear empties both; Disconnect re-enables Connect and
// Save and stops the reader.
TEST_F(ConnectedTest, streamFillsViewAndPanelsAndDisconnectReturnsToIdle)
{
    cLogMainWindow &w = *window;
    auto *view = child<QPlainTextEdit>(&w, "logParserView");
    auto *filter = child<QLineEdit>(&w, "filterStringEdit");
    // Clearing the filter before connecting checks that the window fills in "*".
    filter->clear();   // an empty filter connects as "*"
    connectDevice();
    EXPECT_EQ(filter->text(), QStringLiteral("*"));
    EXPECT_TRUE(filter->isEnabled());   // a live filter: editable while connected
    EXPECT_FALSE(child<QAction>(&w, "actionConnect")->isEnabled());
    EXPECT_FALSE(child<QAction>(&w, "actionSaveLog")->isEnabled());

    // The test expects net_state 2 to appear as "Roaming" in the third row of the GSM table.
    fake->feed("boot ok\r\nmng_gsm[0] = { net_name = Beeline, csq = 20, net_state = 2 }\r\n");
    ASSERT_TRUE(lmtest::waitFor([&] { return view->document()->blockCount() >= 2; }));
    EXPECT_EQ(view->toPlainText(),
              QStringLiteral("boot ok\nmng_gsm[0] = { net_name = Beeline, csq = 20, net_state = 2 }"));
    auto *gsm = child<QTableWidget>(child<cStatWidget>(&w, nullptr), "gsmData");
    ASSERT_TRUE(lmtest::waitFor([&] { return gsm->item(2, 1)->text() == QLatin1String("Roaming"); }));
    EXPECT_EQ(gsm->item(0, 1)->text(), QStringLiteral("Beeline"));

    // Clear log empties the view and the State panel
    child<QAction>(&w, "actionClearLog")->trigger();
    // Clearing is synchronous, so no wait is needed.
    EXPECT_TRUE(view->toPlainText().isEmpty());
    EXPECT_TRUE(gsm->item(0, 1)->text().isEmpty());

    child<QAction>(&w, "actionDisconnect")->trigger();
    ASSERT_TRUE(lmtest::waitFor([&] { return child<QAction>(&w, "actionConnect")->isEnabled(); }));
    EXPECT_FALSE(child<QAction>(&w, "actionDisconnect")->isEnabled());
    EXPECT_TRUE(filter->isEnabled());
    EXPECT_TRUE(child<QAction>(&w, "actionSaveLog")->isEnabled());
    // Returning to idle also ends the reader thread.
    EXPECT_FALSE(child<cDataReader>(&w, nullptr)->isRunning());
}

// Showing the command line sends "cli", a typed command is sent and its reply appears in the view,
// and hiding the line sends "exit".
TEST_F(ConnectedTest, showingTheCommandLineEntersCliAndHidingLeavesIt)
{
    cLogMainWindow &w = *window;
    connectDevice();
    // The final comparison expects only what follows this call, so the connect sequence's writes
    // are cleared here.
    fake->written(true);
    auto *cli = child<QLineEdit>(&w, "cliLineEdit");
    ASSERT_TRUE(cli->isHidden());

    child<QToolButton>(&w, "cliBtn")->click();
    EXPECT_FALSE(cli->isHidden());
    ASSERT_TRUE(lmtest::waitFor([&] { return fake->written().contains("cli\r\n"); }));

    // a typed command goes to the device and its answer into the view
    fake->addReply("ver\r\n", "ver\r\nVESKA 1.2.3\r\nCLI>\r\n");
    cli->setText(QStringLiteral("ver"));
    QTest::keyClick(cli, Qt::Key_Return);
    auto *view = child<QPlainTextEdit>(&w, "logParserView");
    ASSERT_TRUE(lmtest::waitFor([&] { return view->toPlainText().contains(QLatin1String("VESKA 1.2.3")); }));

    child<QToolButton>(&w, "cliBtn")->click();
    EXPECT_TRUE(cli->isHidden());
    ASSERT_TRUE(lmtest::waitFor([&] { return fake->written().endsWith("exit\r\n"); }));
    // Exactly these three commands, in this order and with CRLF endings, with nothing else in
    // between.
    EXPECT_EQ(fake->written(), QByteArray("cli\r\nver\r\nexit\r\n"));
}

// The view's text, received as Windows-1251 bytes, is saved in that encoding with LF line ends and
// no final newline.
TEST_F(ConnectedTest, saveLogWritesTheViewAsWindows1251)
{
    cLogMainWindow &w = *window;
    connectDevice();
    // The first line ends in CRLF and the second in LF; the view shows both as separate lines.
    fake->feed("\xcf\xf0\xe8\xe2\xe5\xf2\r\nsecond\n");
    auto *view = child<QPlainTextEdit>(&w, "logParserView");
    ASSERT_TRUE(lmtest::waitFor([&] { return view->document()->blockCount() == 2; }));
    child<QAction>(&w, "actionDisconnect")->trigger();
    ASSERT_TRUE(lmtest::waitFor([&] { return child<QAction>(&w, "actionSaveLog")->isEnabled(); }));

    const QString target = lmtest::root() + QStringLiteral("/saved-view.txt");
    QTimer answer;
    QString seen;
    // Answers the save dialog from a timer, since trigger blocks in the dialog's own event loop.
    // Any other modal widget is closed and recorded, so the class name check catches it.
    QObject::connect(&answer, &QTimer::timeout, [&] {
        QWidget *m = QApplication::activeModalWidget();
        if (!m)
            return;
        seen = QString::fromLatin1(m->metaObject()->className());
        // the dialog may need a few turns of the event loop before it accepts
        if (auto *dlg = qobject_cast<QFileDialog *>(m)) {
            if (auto *edit = dlg->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                edit->setText(target);
            dlg->selectFile(target);
            // Queued so that accept runs after the dialog has taken the name.
            QMetaObject::invokeMethod(dlg, "accept", Qt::QueuedConnection);
        } else {
            m->close();
        }
    });
    answer.start(20);
    child<QAction>(&w, "actionSaveLog")->trigger();
    EXPECT_EQ(seen, QStringLiteral("QFileDialog"));
    // The saved bytes equal the fed bytes apart from the line ends and the missing final newline.
    EXPECT_EQ(readFile(target), QByteArray("\xcf\xf0\xe8\xe2\xe5\xf2\nsecond"));
}

// Feeds n numbered lines "<prefix> <i>" in chunks of the given size.
void feedLines(port::cFakePort &fake, const QString &prefix, int from, int n)
{
    // Chunks go out once they pass 60000 bytes, so a large count arrives in several reads.
    QByteArray chunk;
    for (int i = from; i < from + n; ++i) {
        chunk += QStringLiteral("%1 %2\r\n").arg(prefix).arg(i).toLatin1();
        if (chunk.size() > 60000) {
            fake.feed(chunk);
            chunk.clear();
        }
    }
    fake.feed(chunk);
}

// The document's last block is the most recent line appended.
QString lastLine(QPlainTextEdit *view)
{
    return view->document()->lastBlock().text();
}

// Text of the line at the bottom of the viewport.
QString bottomVisibleText(QPlainTextEdit *view)
{
    // Samples 2 pixels from the left and 3 above the bottom edge of the viewport.
    return view->cursorForPosition(QPoint(2, view->viewport()->height() - 3)).block().text();
}

// After a 3000-character line adds a horizontal scroll bar, a burst of 25000 lines still ends with
// the view at the bottom, trimmed to the 10000-line cap, with the last line visible.
TEST_F(ConnectedTest, afterAFastBurstTheViewEndsOnTheLastLineReceived)
{
    cLogMainWindow &w = *window;
    w.resize(900, 600);
    auto *view = child<QPlainTextEdit>(&w, "logParserView");
    connectDevice();
    // a few lines first; then one wider than the view, whose horizontal
    // scroll bar shrinks the viewport under a view that follows the tail
    feedLines(*fake, QStringLiteral("first"), 0, 100);
    ASSERT_TRUE(lmtest::waitFor([&] { return lastLine(view) == QLatin1String("first 99"); }));
    // One line wider than the 900-pixel window brings up the horizontal scroll bar, which shrinks
    // the viewport.
    fake->feed(QByteArray(3000, 'w') + "\n");
    ASSERT_TRUE(lmtest::waitFor([&] { return lastLine(view).size() == 3000; }));
    // Lets the layout settle before the burst.
    lmtest::waitFor([] { return false; }, 100);
    feedLines(*fake, QStringLiteral("burst line"), 0, 25000);
    ASSERT_TRUE(lmtest::waitFor([&] { return lastLine(view) == QLatin1String("burst line 24999"); }, 20000))
        << lastLine(view).toStdString();
    lmtest::waitFor([] { return false; }, 100);
    // The cap holds after the burst: 100 + 1 + 25000 lines in, 10000 kept.
    EXPECT_EQ(view->document()->blockCount(), 10000);
    // Checks what is on screen, not only the scroll position.
    EXPECT_EQ(bottomVisibleText(view), QStringLiteral("burst line 24999"));
    EXPECT_EQ(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());
}

// With the view scrolled up at the 10000-line cap, each batch that drops old lines from the top
// leaves the same line first on screen. Scrolling back to the end resumes following.
TEST_F(ConnectedTest, whileScrolledUpAtTheLineCapTheFirstVisibleLineHoldsStill)
{
    cLogMainWindow &w = *window;
    w.resize(900, 600);
    auto *view = qobject_cast<cLogView *>(child<QPlainTextEdit>(&w, "logParserView"));
    ASSERT_NE(view, nullptr);
    connectDevice();
    feedLines(*fake, QStringLiteral("line"), 0, 10000);
    ASSERT_TRUE(lmtest::waitFor([&] { return lastLine(view) == QLatin1String("line 9999"); }, 20000));
    view->verticalScrollBar()->setValue(5000);
    const QString top = view->firstVisibleText();
    ASSERT_EQ(top, QStringLiteral("line 5000"));
    // Four batches of 500 each push 500 old lines out of the capped document.
    for (int part = 0; part < 4; ++part) {
        feedLines(*fake, QStringLiteral("line"), 10000 + part * 500, 500);
        const QString expect = QStringLiteral("line %1").arg(10499 + part * 500);
        ASSERT_TRUE(lmtest::waitFor([&] { return lastLine(view) == expect; }, 20000));
        EXPECT_EQ(view->firstVisibleText(), top);
    }
    // back at the end the view follows again
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    // Ten lines after returning to the bottom must bring the view with them.
    feedLines(*fake, QStringLiteral("line"), 12000, 10);
    ASSERT_TRUE(lmtest::waitFor([&] { return lastLine(view) == QLatin1String("line 12009"); }, 20000));
    EXPECT_EQ(bottomVisibleText(view), QStringLiteral("line 12009"));
}

// Space in the view pauses; lines received meanwhile are held, not shown. Resuming appends all 300
// and scrolls to the last, and the log file has all 310 lines regardless of the pause.
TEST_F(ConnectedTest, pauseFreezesTheViewWhileTheFileGoesOnAndResumeAppendsTheRest)
{
    cLogMainWindow &w = *window;
    auto *view = qobject_cast<cLogView *>(child<QPlainTextEdit>(&w, "logParserView"));
    auto *pause = child<QAction>(&w, "actionPause");
    connectDevice();
    feedLines(*fake, QStringLiteral("before"), 0, 10);
    ASSERT_TRUE(lmtest::waitFor([&] { return lastLine(view) == QLatin1String("before 9"); }));

    // Space in the view pauses, as the tool-bar toggle does
    view->setFocus();
    // Space toggles the same action as the tool-bar button.
    QTest::keyClick(view, Qt::Key_Space);
    EXPECT_TRUE(pause->isChecked());
    feedLines(*fake, QStringLiteral("paused"), 0, 300);
    // The view counts held lines, and the document stays at the 10 shown before the pause.
    ASSERT_TRUE(lmtest::waitFor([&] { return view->heldLines() == 300; }));
    EXPECT_EQ(lastLine(view), QStringLiteral("before 9"));
    EXPECT_EQ(view->document()->blockCount(), 10);

    // Resuming is synchronous: the held lines are in the document as soon as trigger returns.
    pause->trigger();   // resume
    EXPECT_FALSE(view->isPaused());
    EXPECT_EQ(view->document()->blockCount(), 310);
    EXPECT_EQ(lastLine(view), QStringLiteral("paused 299"));
    EXPECT_EQ(bottomVisibleText(view), QStringLiteral("paused 299"));

    child<QAction>(&w, "actionDisconnect")->trigger();
    ASSERT_TRUE(lmtest::waitFor([&] { return child<QAction>(&w, "actionConnect")->isEnabled(); }));
    // the file has every line, paused or not
    QString file;
    QDirIterator it(lmtest::root() + QStringLiteral("/bin/log"), {QStringLiteral("device_log_*.txt")}, QDir::Files,
                    QDirIterator::Subdirectories);
    QByteArray content;
    // Polls the log directory, since the file is written after the disconnect. The file of this
    // run is the one holding "before 0".
    ASSERT_TRUE(lmtest::waitFor([&] {
        QDirIterator it2(lmtest::root() + QStringLiteral("/bin/log"), {QStringLiteral("device_log_*.txt")},
                         QDir::Files, QDirIterator::Subdirectories);
        while (it2.hasNext()) {
            const QByteArray c = readFile(it2.next());
            if (c.contains("before 0\r\n")) {
                content = c;
                return c.endsWith("paused 299\r\n");
            }
        }
        return false;
    }, 5000));
    // Ten lines before the pause plus 300 during it.
    EXPECT_EQ(content.count('\n'), 310);
}

// Find counts and highlights matches in plain, regex and case-sensitive modes and reports an
// invalid expression. Next and previous step through matches and wrap at both ends.
TEST_F(ConnectedTest, findCountsHighlightsAndWrapsAround)
{
    cLogMainWindow &w = *window;
    auto *view = qobject_cast<cLogView *>(child<QPlainTextEdit>(&w, "logParserView"));
    connectDevice();
    QByteArray data;
    for (int i = 0; i < 300; ++i)
        data += QStringLiteral("row %1 %2\n").arg(i).arg(i % 10 == 0 ? QStringLiteral("Alarm code=%1").arg(i) : QStringLiteral("ok")).toLatin1();
    fake->feed(data);
    ASSERT_TRUE(lmtest::waitFor([&] { return lastLine(view) == QLatin1String("row 299 ok"); }));

    // The window must be active so the Find shortcut reaches the view.
    QApplication::setActiveWindow(&w);
    view->setFocus();
    QTest::keySequence(view, QKeySequence::Find);
    auto *bar = child<QWidget>(&w, "findBar");
    ASSERT_TRUE(bar->isVisible());
    auto *edit = child<QLineEdit>(&w, "findEdit");
    auto *count = child<QLabel>(&w, "findCount");
    // Counts for rows "row i ok", except every tenth row, which reads "row i Alarm code=i". "row
    // 1" matches rows 1, 10-19 and 100-199, which gives 111. "o" counts once in each "row", each
    // "ok" and each "code", which gives 600.
    struct sCase
    {
        const char *text;
        bool regex, caseSensitive;
        int matches;
    } cases[] = {
        {"alarm", false, false, 30},
        {"alarm", false, true, 0},
        {"code=\\d*5\\d\\b", true, false, 3},   // 50, 150, 250
        {"row 1", false, false, 111},
        {"o", false, false, 300 + 270 + 30},   // row, ok, code
    };
    // Options are set before the text so the count reflects all three.
    for (const sCase &c : cases) {
        child<QCheckBox>(&w, "findRegex")->setChecked(c.regex);
        child<QCheckBox>(&w, "findCase")->setChecked(c.caseSensitive);
        edit->setText(QString::fromLatin1(c.text));
        EXPECT_EQ(count->text(), QStringLiteral("%1 match(es)").arg(c.matches)) << c.text;
        EXPECT_EQ(view->extraSelections().size(), c.matches) << c.text;
    }
    // "a(" is an unbalanced group, which only matters once regex mode is on.
    edit->setText(QStringLiteral("a("));
    child<QCheckBox>(&w, "findRegex")->setChecked(true);
    EXPECT_TRUE(count->text().startsWith(QStringLiteral("Invalid"))) << count->text().toStdString();

    // next and previous walk the matches and wrap around the ends
    child<QCheckBox>(&w, "findRegex")->setChecked(false);
    edit->setText(QStringLiteral("Alarm code=2"));   // rows 20 and 200..290
    auto *next = child<QToolButton>(&w, "findNext");
    auto *prev = child<QToolButton>(&w, "findPrevious");
    QStringList seen;
    // Twelve steps over the eleven matching rows should wrap around to the first.
    for (int i = 0; i < 12; ++i) {
        next->click();
        seen << view->textCursor().block().text().section(QLatin1Char(' '), 1, 1);
    }
    // The second word of each found row is its number.
    EXPECT_EQ(seen.mid(0, 12).join(QLatin1Char(',')), QStringLiteral("20,200,210,220,230,240,250,260,270,280,290,20"));
    // From row 20, Previous wraps around to the last match.
    prev->click();
    EXPECT_EQ(view->textCursor().block().text(), QStringLiteral("row 290 Alarm code=290"));
}

// The filter applies live to the lines that follow. An invalid one shows its reason and is not
// applied, and lines already shown stay. The log file gets every line regardless of the filter.
TEST_F(ConnectedTest, aFilterChangedWhileConnectedAppliesToTheLinesThatFollow)
{
    cLogMainWindow &w = *window;
    auto *view = child<QPlainTextEdit>(&w, "logParserView");
    auto *filter = child<QLineEdit>(&w, "filterStringEdit");
    auto *error = child<QLabel>(&w, "filterError");
    // Set before connecting, so "nav 1" is filtered out.
    filter->setText(QStringLiteral("gsm"));
    connectDevice();
    fake->feed("gsm 1\nnav 1\n");
    ASSERT_TRUE(lmtest::waitFor([&] { return lastLine(view) == QLatin1String("gsm 1"); }));

    // an invalid expression is shown with its reason and changes nothing
    filter->setText(QStringLiteral("gsm, nav("));
    // The error names the part that failed.
    EXPECT_FALSE(error->isHidden());
    EXPECT_TRUE(error->text().contains(QLatin1String("nav("))) << error->text().toStdString();

    // checking a keyword applies at once: no reconnect, nothing cleared
    filter->setText(QStringLiteral("nav, [2]"));
    EXPECT_TRUE(error->isHidden());
    // "gsm 2" is excluded, and "nav 2" and "mng_gsm[2] x" pass the new filter.
    fake->feed("gsm 2\nnav 2\nmng_gsm[2] x\n");
    ASSERT_TRUE(lmtest::waitFor([&] { return lastLine(view) == QLatin1String("mng_gsm[2] x"); }));
    // Nothing was cleared: "gsm 1" from before the change is still there.
    EXPECT_EQ(view->toPlainText(), QStringLiteral("gsm 1\nnav 2\nmng_gsm[2] x"));

    filter->clear();   // empty shows everything
    fake->feed("other 3\n");
    ASSERT_TRUE(lmtest::waitFor([&] { return lastLine(view) == QLatin1String("other 3"); }));
    child<QAction>(&w, "actionDisconnect")->trigger();
    ASSERT_TRUE(lmtest::waitFor([&] { return child<QAction>(&w, "actionConnect")->isEnabled(); }));
    // Polls for exactly one log file starting with this run's first line and waits for it to end
    // with the last.
    QStringList files;
    ASSERT_TRUE(lmtest::waitFor([&] {
        files.clear();
        QDirIterator it(lmtest::root() + QStringLiteral("/bin/log"), {QStringLiteral("device_log_*.txt")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString f = it.next();
            if (readFile(f).startsWith("gsm 1\n"))
                files << f;
        }
        return files.size() == 1 && readFile(files.first()).endsWith("other 3\n");
    }, 5000)) << files.join(QLatin1Char(' ')).toStdString();
    // All six lines, including the two the view filtered out.
    EXPECT_EQ(readFile(files.first()), QByteArray("gsm 1\nnav 1\ngsm 2\nnav 2\nmng_gsm[2] x\nother 3\n"));
}

// A read failure disconnects the page, logs once, and shows a notice with the port selector
// enabled. Reconnecting clears the notice, and a second failure logs a second message.
TEST_F(ConnectedTest, aPulledCableDisconnectsThePageAndConnectWorksAgain)
{
    lmtest::cLogCapture logCapture;
    cLogMainWindow &w = *window;
    auto *view = child<QPlainTextEdit>(&w, "logParserView");
    connectDevice();
    fake->feed("alive\n");
    ASSERT_TRUE(lmtest::waitFor([&] { return lastLine(view) == QLatin1String("alive"); }));
    // From here every read from the fake port fails.
    fake->failRead(true);
    ASSERT_TRUE(lmtest::waitFor([&] { return child<QAction>(&w, "actionConnect")->isEnabled(); }))
        << "the page stays connected";
    EXPECT_FALSE(child<QAction>(&w, "actionDisconnect")->isEnabled());
    lmtest::waitFor([] { return false; }, 200);
    const QString failed = QStringLiteral("read failed");
    // The 200 ms pause lets any repeated report arrive before counting, so exactly one is
    // expected.
    EXPECT_EQ(logCapture.messages().filter(failed).size(), 1);
    // said on the page, and the device can be chosen again
    auto *notice = child<QWidget>(&w, "popupWidget");
    EXPECT_TRUE(notice->isVisible());
    EXPECT_TRUE(child<QComboBox>(&w, "portCombo")->isEnabled());

    // Reads work again, so the reconnect below succeeds.
    fake->failRead(false);
    connectDevice();
    EXPECT_FALSE(notice->isVisible()) << "a new connection clears the old notice";
    fake->feed("back again\n");
    ASSERT_TRUE(lmtest::waitFor([&] { return lastLine(view) == QLatin1String("back again"); }));
    fake->failRead(true);
    ASSERT_TRUE(lmtest::waitFor([&] { return child<QAction>(&w, "actionConnect")->isEnabled(); }));
    // One message per failure, across two connections.
    EXPECT_EQ(logCapture.messages().filter(failed).size(), 2);
}

// An open failure shows a notice naming the reason and the port, keeps Connect and the port
// selector enabled, and a later successful connect hides the notice.
TEST_F(ConnectedTest, aFailedConnectSaysWhyOnThePageAndLeavesTheControlsUsable)
{
    cLogMainWindow &w = *window;
    // Opening the fake port fails until reset below.
    fake->failOpen(true);
    child<QAction>(&w, "actionConnect")->trigger();
    auto *notice = child<QWidget>(&w, "popupWidget");
    ASSERT_TRUE(lmtest::waitFor([&] { return notice->isVisible(); })) << "the reason is on the page";
    const QList<QLabel *> labels = notice->findChildren<QLabel *>();
    QString said;
    for (QLabel *l : labels)
        said += l->text() + QLatin1Char(' ');
    // The texts of all labels are joined, so the check does not depend on which label holds which
    // part.
    EXPECT_TRUE(said.contains(QStringLiteral("Cannot connect"))) << said.toStdString();
    EXPECT_TRUE(said.contains(path)) << said.toStdString();
    EXPECT_TRUE(child<QAction>(&w, "actionConnect")->isEnabled());
    EXPECT_FALSE(child<QAction>(&w, "actionDisconnect")->isEnabled());
    EXPECT_TRUE(child<QComboBox>(&w, "portCombo")->isEnabled()) << "the selector is not left greyed out";

    fake->failOpen(false);
    connectDevice();
    EXPECT_FALSE(notice->isVisible());
}

// A stream of vin and sens_nd lines fills the charts, with speed and vin shown by default, the
// list in catalogue order, and decimated one-pixel lines. The track keeps only valid fixes on one
// scale.
TEST_F(ConnectedTest, chartsAndTrackFollowTheStream)
{
    cLogMainWindow &w = *window;
    w.resize(1000, 700);
    auto *tabs = child<QTabWidget>(&w, "tabWidget");
    auto *charts = child<cTelemetryCharts>(&w, nullptr);
    auto *track = child<cTrackView>(&w, nullptr);
    connectDevice();
    tabs->setCurrentWidget(charts);
    QByteArray data;
    // 3000 vin lines, with a sens_nd fix after every tenth, 300 fixes in all; those with i % 100
    // == 50 are flagged invalid, 30 of them.
    for (int i = 0; i < 3000; ++i) {
        data += QStringLiteral("vin[0] = { mv = %1 }\n").arg(12000 + i % 500).toLatin1();
        if (i % 10 == 0)
            data += QStringLiteral("sens_nd[0] = { timestamp = %1, longitude = %2, latitude = 198000000, altitude = 5, "
                                   "sat_count = 7, is_valid = %3 }\n")
                        .arg(1700000000 + i)
                        .arg(135000000 + i * 10)
                        .arg(i % 100 == 50 ? 0 : 1)
                        .toLatin1();
    }
    fake->feed(data);
    // refresh is called directly in the loop so the test need not wait for the timer.
    ASSERT_TRUE(lmtest::waitFor([&] {
        charts->refresh();
        return charts->samples(QStringLiteral("vin")).size() == 3000;
    }, 10000));
    // never a blank page: speed and the supply voltage until the user chooses
    EXPECT_EQ(charts->shownSeries(), (QStringList{QStringLiteral("speed"), QStringLiteral("vin")}));
    // Showing and hiding go through the same check-state path as the list.
    charts->showSeries(QStringLiteral("speed"), false);
    charts->showSeries(QStringLiteral("sat"), true);
    EXPECT_EQ(charts->shownSeries(), (QStringList{QStringLiteral("vin"), QStringLiteral("sat")}));
    // the list in the catalogue's order, whatever came first
    auto *list = child<QListWidget>(charts, "seriesList");
    QStringList listed;
    for (int i = 0; i < list->count(); ++i)
        listed << list->item(i)->data(Qt::UserRole).toString();
    const QStringList catalogue = cTelemetryTap::seriesCatalogue();
    // A stable sort by catalogue position equals the list only if the list is already in catalogue
    // order; names missing from the catalogue compare as -1.
    QStringList sorted = listed;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&](const QString &a, const QString &b) { return catalogue.indexOf(a) < catalogue.indexOf(b); });
    EXPECT_EQ(listed, sorted);
    EXPECT_LT(listed.indexOf(QStringLiteral("speed")), listed.indexOf(QStringLiteral("vin")));
    // an exported picture says what it shows
    const QString title = charts->exportTitle();
    EXPECT_TRUE(title.contains(path)) << title.toStdString();
    EXPECT_TRUE(title.contains(QStringLiteral("vin, sat"))) << title.toStdString();
    EXPECT_TRUE(title.contains(QStringLiteral(" to "))) << title.toStdString();
    // decimated: at most two points per pixel column, drawn one pixel wide
    // (a wider pen is outlined segment by segment, the page's costliest work)
    EXPECT_GT(charts->drawnPoints(QStringLiteral("vin")), 0);
    // The widget width is an upper bound for the plot width, so twice max(50, width) bounds two
    // points per column.
    EXPECT_LE(charts->drawnPoints(QStringLiteral("vin")), 2 * qMax(50, charts->width()));
    EXPECT_EQ(charts->lineWidth(QStringLiteral("vin")), 1);
    EXPECT_EQ(charts->lineWidth(QStringLiteral("sat")), 1);

    tabs->setCurrentWidget(track);
    // 300 fixes minus the 30 flagged invalid.
    ASSERT_TRUE(lmtest::waitFor([&] {
        track->refresh();
        return track->points().size() == 270;   // 300 fixes, 30 flagged invalid
    }, 10000)) << track->points().size();
    const auto scale = track->scale();
    // The horizontal scale times k must match the vertical scale within 2%.
    const double k = std::cos(55.0 * M_PI / 180.0);
    EXPECT_NEAR(scale.first * k, scale.second, scale.second * 0.02);   // one scale on both axes
}

// Checks decimate on dense, flat, sparse, out-of-window and empty data against a brute-force count
// of each column's extremes. It also checks that one-sample spikes survive.
TEST(ChartDecimation, keepsEachPixelColumnsLowestAndHighestInTimeOrderAndNothingElse)
{
    struct sCase
    {
        const char *name;
        QVector<QPointF> points;
        double from, to;
        int columns;
    };
    // dense has 20000 samples from x 0 to 999.95 on a sine of amplitude 100, with one spike and
    // one dip far outside that range.
    QVector<QPointF> dense, flat, sparse;
    for (int i = 0; i < 20000; ++i) {
        const double x = i * 0.05;   // 0 .. 1000
        double y = std::sin(i * 0.01) * 100;
        if (i == 10007)
            y = 1e6;   // a one-sample spike
        if (i == 14013)
            y = -1e6;  // and a one-sample dip
        dense << QPointF(x, y);
        flat << QPointF(x, 42);
    }
    // sparse has 50 samples 20 apart, fewer than the columns, so most columns stay empty.
    for (int i = 0; i < 50; ++i)
        sparse << QPointF(i * 20.0, (i * 37) % 11);
    // The last two cases must give an empty result.
    const sCase cases[] = {
        {"dense", dense, 0, 1000, 300},
        {"dense, a window inside the data", dense, 250, 750, 123},
        {"flat", flat, 0, 1000, 300},
        {"sparse", sparse, 0, 1000, 1000},
        {"nothing in the window", sparse, 2000, 3000, 100},
        {"empty", {}, 0, 1000, 100},
    };
    for (const sCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QVector<QPointF> drawn = cTelemetryCharts::decimate(c.points, c.from, c.to, c.columns);
        // What each column holds, from the samples themselves.
        QMap<int, QPair<double, double>> extremes;
        // The expected side is computed without decimate: samples in [from, to] grouped by the
        // same column formula.
        int inWindow = 0;
        for (const QPointF &p : c.points) {
            if (p.x() < c.from || p.x() > c.to)
                continue;
            ++inWindow;
            // Same column formula and clamp as decimate, so the two sides agree at the window's
            // right edge.
            const int col = qMin(c.columns - 1, int((p.x() - c.from) / (c.to - c.from) * c.columns));
            auto it = extremes.find(col);
            if (it == extremes.end())
                extremes.insert(col, {p.y(), p.y()});
            else
                *it = {qMin(it->first, p.y()), qMax(it->second, p.y())};
        }
        // At most two per occupied column and never more than the samples in the window.
        EXPECT_LE(drawn.size(), 2 * extremes.size());
        EXPECT_LE(drawn.size(), inWindow);
        QMap<int, QVector<double>> got;
        for (int i = 0; i < drawn.size(); ++i) {
            const QPointF &p = drawn.at(i);
            // Each drawn point must be an actual sample, and the sequence must not go back in
            // time.
            ASSERT_TRUE(c.points.contains(p)) << "drawn a point that is no sample";
            ASSERT_TRUE(i == 0 || drawn.at(i - 1).x() <= p.x()) << "out of time order at " << i;
            got[qMin(c.columns - 1, int((p.x() - c.from) / (c.to - c.from) * c.columns))] << p.y();
        }
        // The same columns occupied, each with its low and high present.
        EXPECT_EQ(got.keys(), extremes.keys());
        for (auto it = extremes.cbegin(); it != extremes.cend(); ++it) {
            const QVector<double> &ys = got.value(it.key());
            EXPECT_LE(ys.size(), 2);
            EXPECT_TRUE(ys.contains(it->first) && ys.contains(it->second)) << "column " << it.key();
        }
    }
    // the one-sample peaks survive a plot narrower than the data
    const QVector<QPointF> drawn = cTelemetryCharts::decimate(dense, 0, 1000, 300);
    // With 300 columns for 20000 samples, the spike and the dip are each their column's extreme,
    // so both are drawn.
    EXPECT_TRUE(drawn.contains(dense.at(10007)));
    EXPECT_TRUE(drawn.contains(dense.at(14013)));
}

} // namespace

// The final lambda releases the cPortScaner singleton.
int main(int argc, char **argv)
{
    return lmtest::run(argc, argv, true, {}, [] { cSingletonT<cPortScaner>::release(); });
}
