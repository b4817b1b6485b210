// The monitor window offscreen: keywords and filter, command line history,
// CLI mode switching, connection over an in-memory port, saving, settings.
#include "lmtestsupport.h"
#include "logmonitor/datareader.h"
#include "logmonitor/logcontainer.h"
#include "logmonitor/logmainwindow.h"
#include "logmonitor/statwidget.h"
#include "portio/fakeport.h"
#include "portio/portselector.h"

#include <QAction>
#include <QCompleter>
#include <QDockWidget>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSettings>
#include <QStringListModel>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QtTest/QTest>

namespace {

template <class T>
T *child(QObject *w, const char *name)
{
    T *c = w->findChild<T *>(name ? QString::fromLatin1(name) : QString());
    EXPECT_NE(c, nullptr) << (name ? name : "(any)");
    return c;
}

void writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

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
    ASSERT_EQ(tabs->count(), 4);
    EXPECT_EQ(tabs->tabPosition(), QTabWidget::West);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("Logs"));
    EXPECT_EQ(tabs->tabText(3), QStringLiteral("External CANLog"));
    EXPECT_FALSE(child<QAction>(page.logWindow(), "actionDisconnect")->isEnabled());
    EXPECT_EQ(child<QPlainTextEdit>(page.logWindow(), "logParserView")->maximumBlockCount(), 10000);
}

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
    QTest::keyClick(newWord, Qt::Key_Return);
    ASSERT_EQ(list->count(), 4);
    EXPECT_EQ(list->item(3)->checkState(), Qt::Checked);
    EXPECT_TRUE(newWord->text().isEmpty());
    EXPECT_EQ(filter->text(), QString::fromUtf8("ошибка ]]> end"));

    // a double click removes it again
    list->item(1)->setCheckState(Qt::Checked);
    emit list->itemDoubleClicked(list->item(3));
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(filter->text(), QStringLiteral("mng_gsm[0]"));
    newWord->setText(QString::fromUtf8("ошибка ]]> end"));
    QTest::keyClick(newWord, Qt::Key_Return);

    // the file holds every entry as CDATA, indented, and reads back unchecked
    const QByteArray xml = readFile(cLogMainWindow::keywordsFile());
    EXPECT_TRUE(xml.startsWith("<keywords>\n  <keyword><![CDATA[sens_nd]]></keyword>\n")) << xml.constData();
    cLogMainWindow again;
    auto *list2 = child<QListWidget>(&again, "wordList");
    ASSERT_EQ(list2->count(), 4);
    EXPECT_EQ(list2->item(3)->text(), QString::fromUtf8("ошибка ]]> end"));
    EXPECT_EQ(list2->item(3)->checkState(), Qt::Unchecked);
}

TEST_F(WindowTest, missingOrForeignKeywordFileLeavesTheListEmpty)
{
    {
        cLogMainWindow w;
        EXPECT_EQ(child<QListWidget>(&w, "wordList")->count(), 0);
    }
    writeFile(cLogMainWindow::keywordsFile(), "<words><keyword>x</keyword></words>");
    cLogMainWindow w;
    EXPECT_EQ(child<QListWidget>(&w, "wordList")->count(), 0);
    child<QToolButton>(&w, "logParserTemplatesBtn")->click();
    EXPECT_FALSE(child<QDockWidget>(&w, "wordListWidget")->isHidden());
    child<QToolButton>(&w, "logParserTemplatesBtn")->click();
    EXPECT_TRUE(child<QDockWidget>(&w, "wordListWidget")->isHidden());
}

TEST_F(WindowTest, commandHistoryWithUpAndDown)
{
    lmtest::cLogCapture logCapture;
    cLogMainWindow w;
    auto *cli = child<QLineEdit>(&w, "cliLineEdit");

    QTest::keyClick(cli, Qt::Key_Up);   // nothing to show yet
    EXPECT_TRUE(cli->text().isEmpty());

    for (const char *cmd : {" first ", "second", "first", "third"}) {
        cli->setText(QString::fromLatin1(cmd));
        QTest::keyClick(cli, Qt::Key_Return);
        EXPECT_TRUE(cli->text().isEmpty());
    }
    // not connected: logged and remembered, not sent
    EXPECT_TRUE(logCapture.contains(QStringLiteral("4|Trying to send command: first")));
    auto *model = qobject_cast<QStringListModel *>(cli->completer()->model());
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->stringList(),
              (QStringList{QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third")}));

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
    QTest::keyClick(cli, Qt::Key_Up);   // past the oldest: left as it is
    EXPECT_EQ(cli->text(), QStringLiteral("first"));
    QTest::keyClick(cli, Qt::Key_Down);
    EXPECT_EQ(cli->text(), QStringLiteral("first"));
}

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
    }
    QSettings s;
    EXPECT_EQ(s.value(QStringLiteral("LogWindow/FilterString")).toString(), QStringLiteral("gsm, nav"));
    cLogMainWindow w;
    EXPECT_EQ(child<QLineEdit>(&w, "filterStringEdit")->text(), QStringLiteral("gsm, nav"));
    EXPECT_EQ(child<QTabWidget>(&w, "tabWidget")->currentIndex(), 2);
    auto *cli = child<QLineEdit>(&w, "cliLineEdit");
    EXPECT_FALSE(cli->isHidden());
    QTest::keyClick(cli, Qt::Key_Down);
    EXPECT_EQ(cli->text(), QStringLiteral("ver"));
}

TEST_F(WindowTest, saveLogWithAnEmptyViewAsksNothing)
{
    cLogMainWindow w;
    int dialogs = 0;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (QWidget *m = QApplication::activeModalWidget()) {
            ++dialogs;
            m->close();
        }
    });
    watcher.start(10);
    QMetaObject::invokeMethod(&w, "saveLog");
    lmtest::waitFor([] { return false; }, 100);
    EXPECT_EQ(dialogs, 0);
}

// ---- connected to an in-memory device -------------------------------------

class ConnectedTest : public WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // The selector lists hand-given ports that exist as files.
        path = lmtest::root() + QStringLiteral("/fake-tty-%1").arg(++counter);
        writeFile(path, QByteArray());
        fake = std::make_shared<port::cFakePort>();
        port::registerVirtualPort(path, fake);
        port::addManualPort(path);
        window.reset(new cLogMainWindow);
        window->show();
        ASSERT_TRUE(child<cPortSelector>(window.get(), nullptr)->selectDevice(path));
    }
    void TearDown() override
    {
        window.reset();
        port::registerVirtualPort(path, nullptr);
        WindowTest::TearDown();
    }

    void connectDevice()
    {
        child<QAction>(window.get(), "actionConnect")->trigger();
        ASSERT_TRUE(lmtest::waitFor([&] { return child<QAction>(window.get(), "actionDisconnect")->isEnabled(); }));
        ASSERT_TRUE(lmtest::waitFor([&] { return fake->written().contains("exit\r\n"); }));
    }

    static int counter;
    QString path;
    std::shared_ptr<port::cFakePort> fake;
    std::unique_ptr<cLogMainWindow> window;
};
int ConnectedTest::counter = 0;

TEST_F(ConnectedTest, streamFillsViewAndPanelsAndDisconnectReturnsToIdle)
{
    cLogMainWindow &w = *window;
    auto *view = child<QPlainTextEdit>(&w, "logParserView");
    auto *filter = child<QLineEdit>(&w, "filterStringEdit");
    filter->clear();   // an empty filter connects as "*"
    connectDevice();
    EXPECT_EQ(filter->text(), QStringLiteral("*"));
    EXPECT_FALSE(filter->isEnabled());
    EXPECT_FALSE(child<QAction>(&w, "actionConnect")->isEnabled());
    EXPECT_FALSE(child<QAction>(&w, "actionSaveLog")->isEnabled());

    fake->feed("boot ok\r\nmng_gsm[0] = { net_name = Beeline, csq = 20, net_state = 2 }\r\n");
    ASSERT_TRUE(lmtest::waitFor([&] { return view->document()->blockCount() >= 2; }));
    EXPECT_EQ(view->toPlainText(),
              QStringLiteral("boot ok\nmng_gsm[0] = { net_name = Beeline, csq = 20, net_state = 2 }"));
    auto *gsm = child<QTableWidget>(child<cStatWidget>(&w, nullptr), "gsmData");
    ASSERT_TRUE(lmtest::waitFor([&] { return gsm->item(2, 1)->text() == QLatin1String("Roaming"); }));
    EXPECT_EQ(gsm->item(0, 1)->text(), QStringLiteral("Beeline"));

    // Clear log empties the view and the State panel
    child<QAction>(&w, "actionClearLog")->trigger();
    EXPECT_TRUE(view->toPlainText().isEmpty());
    EXPECT_TRUE(gsm->item(0, 1)->text().isEmpty());

    child<QAction>(&w, "actionDisconnect")->trigger();
    ASSERT_TRUE(lmtest::waitFor([&] { return child<QAction>(&w, "actionConnect")->isEnabled(); }));
    EXPECT_FALSE(child<QAction>(&w, "actionDisconnect")->isEnabled());
    EXPECT_TRUE(filter->isEnabled());
    EXPECT_TRUE(child<QAction>(&w, "actionSaveLog")->isEnabled());
    EXPECT_FALSE(child<cDataReader>(&w, nullptr)->isRunning());
}

TEST_F(ConnectedTest, showingTheCommandLineEntersCliAndHidingLeavesIt)
{
    cLogMainWindow &w = *window;
    connectDevice();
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
    EXPECT_EQ(fake->written(), QByteArray("cli\r\nver\r\nexit\r\n"));
}

TEST_F(ConnectedTest, saveLogWritesTheViewAsWindows1251)
{
    cLogMainWindow &w = *window;
    connectDevice();
    fake->feed("\xcf\xf0\xe8\xe2\xe5\xf2\r\nsecond\n");
    auto *view = child<QPlainTextEdit>(&w, "logParserView");
    ASSERT_TRUE(lmtest::waitFor([&] { return view->document()->blockCount() == 2; }));
    child<QAction>(&w, "actionDisconnect")->trigger();
    ASSERT_TRUE(lmtest::waitFor([&] { return child<QAction>(&w, "actionSaveLog")->isEnabled(); }));

    const QString target = lmtest::root() + QStringLiteral("/saved-view.txt");
    QTimer answer;
    QString seen;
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
            QMetaObject::invokeMethod(dlg, "accept", Qt::QueuedConnection);
        } else {
            m->close();
        }
    });
    answer.start(20);
    child<QAction>(&w, "actionSaveLog")->trigger();
    EXPECT_EQ(seen, QStringLiteral("QFileDialog"));
    EXPECT_EQ(readFile(target), QByteArray("\xcf\xf0\xe8\xe2\xe5\xf2\nsecond"));
}

} // namespace

int main(int argc, char **argv)
{
    return lmtest::run(argc, argv, true, {}, [] { cSingletonT<cPortScaner>::release(); });
}
