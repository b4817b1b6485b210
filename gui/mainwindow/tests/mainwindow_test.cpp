// The main window offscreen: page mapping, engineering mode, persisted
// state and the language warning.
#include "mainwindow/mainwindow.h"
#include "mainwindow/mainlayout.h"
#include "logeng/logengine.h"
#include "logeng/logwidget.h"
#include "pagelib/pages.h"
#include "vkkit/langmanager.h"
#include "vkkit/pageselector.h"

#include <QAbstractItemView>
#include <QAction>
#include <QTabWidget>
#include <QDockWidget>
#include <QFile>
#include <QStatusBar>
#include <QToolButton>
#include <QApplication>
#include <QMenuBar>
#include <QMessageBox>
#include <QSettings>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Clears every setting under the organization and application names set in main. For a non-empty
// key it then stores only the current page, so the next window starts from a known state. An empty
// key leaves no page stored, which is the first-start case; sync writes the values out before any
// window reads them.
void storePage(const QString &key)
{
    QSettings s;
    s.clear();
    if (!key.isEmpty())
        s.setValue(QStringLiteral("MainWindow/CurrentPage"), key);
    s.sync();
}

// One row of the mapping table: the page key found in the settings, whether the window gets the
// engineering switch, and the page key expected to be current after construction.
struct PageCase
{
    const char *stored;
    bool engineering;
    const char *opened;
};

TEST(MainWindow, storedCurrentPageIsMappedToThePageThatOpens)
{
    // Empty and unknown keys open Flash, "Testing" opens Testing2, and Files opens only with the
    // switch, otherwise Flash. For example, {"Files", false, "Flash"} stores Files, starts without
    // the switch and expects Flash.
    const PageCase cases[] = {
        {"", false, "Flash"},          {"Flash", false, "Flash"},   {"Logs", false, "Logs"},
        {"Testing", false, "Testing2"}, {"Files", false, "Flash"},  {"Files", true, "Files"},
        {"Device", false, "Device"},   {"DevTest", true, "DevTest"}, {"Nonsense", false, "Flash"},
    };
    // Each row clears the settings and builds a fresh window, so whatever the previous window
    // wrote cannot leak into the next row.
    for (const PageCase &c : cases) {
        storePage(QString::fromLatin1(c.stored));
        QStringList args{QStringLiteral("veska_tools")};
        // This test passes /useoverrides while the others pass /useovr; the Files and DevTest rows
        // pass only if this argument also turns engineering mode on.
        if (c.engineering)
            args << QStringLiteral("/useoverrides");
        cMainWindow w(nullptr, args);
        EXPECT_EQ(w.currentPageKey(), QString::fromLatin1(c.opened)) << c.stored << " eng=" << c.engineering;
        // Walks indexes 0 to 6 and counts the cPlainPage pages that report themselves active.
        // Pages of other types cast to null and are skipped, so at most one plain page may be
        // active.
        int active = 0;
        for (int i = 0; i < 7; ++i)
            if (auto *p = dynamic_cast<cPlainPage *>(w.page(i)))
                active += p->isActivePage();
        EXPECT_LE(active, 1);
    }
}

TEST(MainWindow, engineeringModeAddsTheDevTestPageAndTitleSuffix)
{
    // No stored page, so the window opens on its default page.
    storePage(QString());
    {
        cMainWindow w(nullptr, {QStringLiteral("veska_tools")});
        EXPECT_FALSE(w.engineeringMode());
        // Without the switch there is no DevTest action and index 6 is empty. The stack still
        // holds six pages while the selector offers only the four buttons checked below.
        EXPECT_EQ(w.pageAction(QStringLiteral("DevTest")), nullptr);
        EXPECT_EQ(w.page(6), nullptr);
        EXPECT_EQ(w.windowTitle(), QStringLiteral("VESKA Tools 1.8.12"));
        EXPECT_EQ(w.pageStack()->count(), 6);
        QStringList selector;
        for (QAction *a : w.pageSelector()->actions())
            selector << a->objectName();
        EXPECT_EQ(selector, (QStringList{"Flash", "Device", "Testing2", "Logs"}));
        // Asking for DevTest without the page shows Flash.
        QAction fake;
        fake.setObjectName(QStringLiteral("DevTest"));
        // Switching to Logs first means that ending on Flash proves the DevTest request was
        // redirected to Flash, not ignored. The fake action belongs to the test, not the window,
        // so only its object name can match.
        w.triggered(w.pageAction(QStringLiteral("Logs")));
        w.triggered(&fake);
        EXPECT_EQ(w.currentPageKey(), QStringLiteral("Flash"));
    }
    {
        // With /useovr, Files and DevTest follow the four normal buttons in the selector.
        cMainWindow w(nullptr, {QStringLiteral("veska_tools"), QStringLiteral("/useovr")});
        EXPECT_TRUE(w.engineeringMode());
        EXPECT_NE(w.page(6), nullptr);
        EXPECT_EQ(w.windowTitle(), QStringLiteral("VESKA Tools 1.8.12 - Engineering mode"));
        QStringList selector;
        for (QAction *a : w.pageSelector()->actions())
            selector << a->objectName();
        EXPECT_EQ(selector, (QStringList{"Flash", "Device", "Testing2", "Logs", "Files", "DevTest"}));
    }
}

TEST(MainWindow, pageSwitchingActivatesOnePageAndHidesTheBorderForParameters)
{
    storePage(QString());
    cMainWindow w(nullptr, {QStringLiteral("veska_tools")});
    w.triggered(w.pageAction(QStringLiteral("Device")));
    EXPECT_EQ(w.currentPageKey(), QStringLiteral("Device"));
    // The Device page hides the selector border; switching back to Flash below shows it again.
    EXPECT_FALSE(w.mainLayout()->pageSelectorBorderShown());
    auto *flash = dynamic_cast<cFlashPage *>(w.page(0));
    auto *params = dynamic_cast<cParamContainer *>(w.page(1));
    // Stops here if either cast fails, since the lines below dereference both pointers.
    ASSERT_TRUE(flash && params);
    EXPECT_TRUE(params->isActivePage());
    EXPECT_FALSE(flash->isActivePage());
    w.triggered(w.pageAction(QStringLiteral("Flash")));
    EXPECT_TRUE(w.mainLayout()->pageSelectorBorderShown());
    EXPECT_FALSE(params->isActivePage());
    EXPECT_TRUE(flash->isActivePage());
}

TEST(MainWindow, maximizedStateAndCurrentPageSurviveARestart)
{
    // The checks run after the inner block closes, so they hold whether the window stores its
    // state when the page switches or when it is destroyed.
    storePage(QString());
    {
        cMainWindow w(nullptr, {QStringLiteral("veska_tools")});
        w.show();
        w.showMaximized();
        // Lets the maximize take effect before the page switch, so the stored state sees it.
        QApplication::processEvents();
        // Goes through the action's own signal, unlike the direct triggered() calls in other
        // tests.
        w.pageAction(QStringLiteral("Logs"))->trigger();
    }
    QSettings s;
    EXPECT_TRUE(s.value(QStringLiteral("MainWindow/IsMaximized")).toBool());
    EXPECT_EQ(s.value(QStringLiteral("MainWindow/CurrentPage")).toString(), QStringLiteral("Logs"));
    cMainWindow w(nullptr, {QStringLiteral("veska_tools")});
    EXPECT_TRUE(w.windowState() & Qt::WindowMaximized);
    EXPECT_EQ(w.currentPageKey(), QStringLiteral("Logs"));
}

TEST(MainWindow, choosingALanguageWarnsAndKeepsTheCurrentTexts)
{
    storePage(QString());
    cMainWindow w(nullptr, {QStringLiteral("veska_tools")});
    const QString before = w.pageAction(QStringLiteral("Flash"))->text();
    QString warning;
    // A zero timer fires inside the modal loop of the message box that langTriggered opens. It
    // records "title|text" and accepts the box so that the call returns; if no box appears,
    // warning stays empty and the check below fails.
    QTimer::singleShot(0, [&warning] {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(top)) {
                warning = box->windowTitle() + QLatin1Char('|') + box->text();
                box->accept();
            }
    });
    // Matches the untranslated text; if several actions match, the last one wins.
    QAction *lang = nullptr;
    for (QAction *a : w.findChildren<QAction *>())
        if (a->text() == QLatin1String("English"))
            lang = a;
    ASSERT_NE(lang, nullptr);
    w.langTriggered(lang);
    EXPECT_EQ(warning, QStringLiteral("Restart|It's necessary to restart application now."));
    // The texts and the current language stay as they were; the chosen language applies only after
    // a restart.
    EXPECT_EQ(w.pageAction(QStringLiteral("Flash"))->text(), before);
    EXPECT_EQ(cLangManager::currentLanguage(), QString());
}

TEST(MainWindow, logGroupsGetTheirOwnDockPages)
{
    storePage(QString());
    cMainWindow w(nullptr, {QStringLiteral("veska_tools")});
    // Pages existing before the message. A message whose two group arguments are "FLASH" must add
    // exactly one page, titled "Firmware", after the existing ones, while page 0 stays "All
    // messages".
    const int before = w.logWidget()->pageCount();
    logs::get()->addMessage(QStringLiteral("flashing"), iLogEngine::NOTIFY, QDateTime::currentDateTime(),
                            QStringLiteral("FLASH"), QStringLiteral("FLASH"));
    // The page count is checked only after events are processed, so the new page may be added
    // through queued delivery.
    QApplication::processEvents();
    ASSERT_EQ(w.logWidget()->pageCount(), before + 1);
    EXPECT_EQ(w.logWidget()->pageTitle(before), QStringLiteral("Firmware"));
    EXPECT_EQ(w.logWidget()->pageTitle(0), QStringLiteral("All messages"));
}

// Looks the action up by its visible text each time and returns the first match, or null when none
// matches.
QAction *consoleAction(cMainWindow &w)
{
    for (QAction *a : w.findChildren<QAction *>())
        if (a->text() == QLatin1String("Message console"))
            return a;
    return nullptr;
}

TEST(MainWindow, messageConsoleEntryFollowsTheStoredDock)
{
    // For each state, the first window sets the console to that state, and the second window must
    // restore it from the settings both before and after it is shown.
    for (bool shown : {false, true}) {
        SCOPED_TRACE(shown ? "dock shown" : "dock hidden");
        storePage(QString());
        {
            cMainWindow w(nullptr, {QStringLiteral("veska_tools")});
            w.show();
            QApplication::processEvents();
            ASSERT_TRUE(consoleAction(w));
            // trigger() toggles, so it is called only when the checked state differs from the
            // wanted one.
            if (consoleAction(w)->isChecked() != shown)
                consoleAction(w)->trigger();
            QApplication::processEvents();
            EXPECT_EQ(w.findChild<QDockWidget *>(QStringLiteral("logDock"))->isVisible(), shown);
        }
        cMainWindow w(nullptr, {QStringLiteral("veska_tools")});
        // Checked before show, so the entry must follow the stored state and not the dock's
        // visibility.
        EXPECT_EQ(consoleAction(w)->isChecked(), shown) << "before the window shows";
        w.show();
        QApplication::processEvents();
        EXPECT_EQ(consoleAction(w)->isChecked(), shown);
        EXPECT_EQ(w.findChild<QDockWidget *>(QStringLiteral("logDock"))->isVisible(), shown);
    }
}

TEST(MainWindow, firstStartAt1280x800ShowsEveryPageButtonAndMakesAnyOverflowVisible)
{
    for (bool engineering : {false, true}) {
        SCOPED_TRACE(engineering ? "engineering mode" : "normal mode");
        storePage(QString());
        QStringList args{QStringLiteral("veska_tools")};
        if (engineering)
            args << QStringLiteral("/useovr");
        cMainWindow w(nullptr, args);
        // The first-start size is computed from the given screen rectangle, and the frame must fit
        // inside it.
        w.applyFirstStartSize(QRect(0, 0, 1280, 800));
        w.show();
        QApplication::processEvents();
        EXPECT_LE(w.frameGeometry().width(), 1280);
        EXPECT_LE(w.frameGeometry().height(), 800);
        cPageSelector *selector = w.pageSelector();
        QStringList shown;
        for (QAction *a : selector->actions()) {
            QWidget *button = selector->widgetForAction(a);
            // A button counts as shown only if it is visible and lies entirely inside the
            // selector.
            if (button && button->isVisible() && selector->rect().contains(button->geometry()))
                shown << a->objectName();
        }
        // In normal mode all four buttons must fit with no overflow. In engineering mode nothing
        // is checked when all six fit; otherwise the overflow button must be at least 24 pixels
        // tall and carry a tooltip.
        if (!engineering) {
            EXPECT_EQ(shown, (QStringList{"Flash", "Device", "Testing2", "Logs"}));
            EXPECT_FALSE(selector->hasOverflow());
        } else if (shown.size() < selector->actions().size()) {
            // Six big buttons need more height than 800 pixels give: the rest
            // sits behind a button one can see and read.
            ASSERT_TRUE(selector->hasOverflow());
            EXPECT_GE(selector->overflowButton()->height(), 24);
            EXPECT_FALSE(selector->overflowButton()->toolTip().isEmpty());
        }
    }
}

TEST(MainWindow, firstStartKeepsTheConsoleClosedAndABadgeOpensItOnWarnings)
{
    storePage(QString());
    cMainWindow w(nullptr, {QStringLiteral("veska_tools")});
    w.show();
    QApplication::processEvents();
    auto *dock = w.findChild<QDockWidget *>(QStringLiteral("logDock"));
    auto *badge = w.findChild<QToolButton *>(QStringLiteral("consoleAlerts"));
    ASSERT_TRUE(dock && badge);
    // At first start both the console dock and the alert badge are hidden.
    EXPECT_FALSE(dock->isVisible());
    EXPECT_FALSE(badge->isVisible());
    // DEBUG and NOTIFY messages alone must leave the badge hidden.
    for (int level : {int(iLogEngine::DEBUG), int(iLogEngine::NOTIFY)})
        logs::get()->addMessage(QStringLiteral("chatter"), level, QDateTime::currentDateTime(), QStringLiteral("LOCAL"),
                                QStringLiteral("LOCAL"));
    QApplication::processEvents();
    EXPECT_FALSE(badge->isVisible()) << "debug and information lines do not call for attention";
    // Two warnings and one error give the badge text "1 error(s), 2 warning(s)", so each level is
    // counted separately.
    for (int level : {int(iLogEngine::WARNING), int(iLogEngine::ERROR), int(iLogEngine::WARNING)})
        logs::get()->addMessage(QStringLiteral("trouble"), level, QDateTime::currentDateTime(), QStringLiteral("LOCAL"),
                                QStringLiteral("LOCAL"));
    QApplication::processEvents();
    ASSERT_TRUE(badge->isVisible());
    EXPECT_EQ(badge->text(), QStringLiteral("1 error(s), 2 warning(s)"));
    // Clicking the badge opens the dock and hides the badge again.
    badge->click();
    QApplication::processEvents();
    EXPECT_TRUE(dock->isVisible());
    EXPECT_FALSE(badge->isVisible());
}

TEST(MainWindow, theConsoleShowsInformationAndAboveUntilTheUserAsksForMore)
{
    // Removes any stored console filter so the default applies; the last line removes it again for
    // later tests.
    QSettings().remove(QStringLiteral("Log/consoleLevel"));
    struct Case { int level; bool errors, warnings, information, everything; };
    // ShowErrors passes only ERROR, ShowWarnings adds WARNING, ShowInformation adds NOTIFY, and
    // ShowEverything also passes DEBUG and TRACE.
    const Case cases[] = {{iLogEngine::ERROR, true, true, true, true},
                          {iLogEngine::WARNING, false, true, true, true},
                          {iLogEngine::NOTIFY, false, false, true, true},
                          {iLogEngine::DEBUG, false, false, false, true},
                          {iLogEngine::TRACE, false, false, false, true}};
    for (const Case &c : cases) {
        EXPECT_EQ(cLogWidget::passes(c.level, cLogWidget::ShowErrors), c.errors) << c.level;
        EXPECT_EQ(cLogWidget::passes(c.level, cLogWidget::ShowWarnings), c.warnings) << c.level;
        EXPECT_EQ(cLogWidget::passes(c.level, cLogWidget::ShowInformation), c.information) << c.level;
        EXPECT_EQ(cLogWidget::passes(c.level, cLogWidget::ShowEverything), c.everything) << c.level;
    }
    storePage(QString());
    cMainWindow w(nullptr, {QStringLiteral("veska_tools")});
    cLogWidget *console = w.logWidget();
    EXPECT_EQ(console->shown(), cLogWidget::ShowInformation);
    // Tab 0 is the view of all messages.
    auto *view = qobject_cast<QAbstractItemView *>(console->tabs()->widget(0));
    ASSERT_TRUE(view);
    QApplication::processEvents();
    // Row counts are taken under both filters before anything is added, so each filter's increase
    // can be compared.
    console->setShown(cLogWidget::ShowEverything);
    const int allBefore = view->model()->rowCount();
    console->setShown(cLogWidget::ShowInformation);
    const int before = view->model()->rowCount();
    logs::get()->addMessage(QStringLiteral("protocol chatter"), iLogEngine::DEBUG, QDateTime::currentDateTime(),
                            QStringLiteral("LOCAL"), QStringLiteral("LOCAL"));
    logs::get()->addMessage(QStringLiteral("connected"), iLogEngine::NOTIFY, QDateTime::currentDateTime(),
                            QStringLiteral("LOCAL"), QStringLiteral("LOCAL"));
    QApplication::processEvents();
    // Of the DEBUG and NOTIFY messages, ShowInformation adds one row and ShowEverything adds both:
    // before+1 and allBefore+2.
    EXPECT_EQ(view->model()->rowCount(), before + 1);
    console->setShown(cLogWidget::ShowEverything);
    EXPECT_EQ(view->model()->rowCount(), allBefore + 2);
    // setShown stored the level, so a new window reads ShowEverything back.
    cMainWindow again(nullptr, {QStringLiteral("veska_tools")});
    EXPECT_EQ(again.logWidget()->shown(), cLogWidget::ShowEverything) << "the choice is kept";
    QSettings().remove(QStringLiteral("Log/consoleLevel"));
}

TEST(MainWindow, at1366x768EveryPageButtonIsVisibleInBothModes)
{
    for (bool engineering : {false, true}) {
        SCOPED_TRACE(engineering ? "engineering mode" : "normal mode");
        storePage(QString());
        QStringList args{QStringLiteral("veska_tools")};
        if (engineering)
            args << QStringLiteral("/useovr");
        cMainWindow w(nullptr, args);
        // At 1366x768 the selector must not overflow in either mode, and every button must be
        // visible inside it.
        w.applyFirstStartSize(QRect(0, 0, 1366, 768));
        w.show();
        QApplication::processEvents();
        cPageSelector *selector = w.pageSelector();
        EXPECT_FALSE(selector->hasOverflow());
        for (QAction *a : selector->actions()) {
            QWidget *button = selector->widgetForAction(a);
            EXPECT_TRUE(button && button->isVisible() && selector->rect().contains(button->geometry()))
                << a->objectName().toStdString();
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    // VESKA_ROOT points to a fresh temporary directory, which is removed when main returns.
    QTemporaryDir root;
    qputenv("VESKA_ROOT", root.path().toLocal8Bit());
    // The program's icons, so page buttons have their real size.
    QFile::link(QString::fromLocal8Bit(qgetenv("VESKA_STAGE")) + QStringLiteral("/res"), root.filePath(QStringLiteral("res")));
    // Both names are set before the application and before any QSettings use, so storePage and
    // every window share one settings store.
    QCoreApplication::setOrganizationName(QStringLiteral("Quorvane"));
    QCoreApplication::setApplicationName(QStringLiteral("VESKA Tools"));
    QApplication app(argc, argv);
    // The program's own style: the page buttons' sizes depend on it.
    QFile css(QString::fromLocal8Bit(qgetenv("VESKA_SOURCE")) + QStringLiteral("/data/res/style.css"));
    // If the stylesheet cannot be opened, the tests run with the default style and the button
    // sizes differ.
    if (css.open(QIODevice::ReadOnly))
        app.setStyleSheet(QString::fromUtf8(css.readAll()));
    ::testing::InitGoogleTest(&argc, argv);
    const int r = RUN_ALL_TESTS();
    // Releases the log engine after all tests, while the application object still exists.
    logs::release();
    return r;
}
