// Texts follow a language change: the Russian catalogue installed at run
// time re-labels the panels and the monitor window; removing it goes back.
#include "lmtestsupport.h"
#include "logmonitor/logmainwindow.h"
#include "logmonitor/statwidget.h"
#include "logmonitor/statwidgetex.h"
#include "logmonitor/statwidgetex2.h"
#include "portio/portselector.h"

#include <QAction>
#include <QFileInfo>
#include <QLabel>
#include <QTabWidget>
#include <QTableWidget>
#include <QTranslator>

namespace {

// The compiled Russian catalogue is looked up under the staging directory named by the VESKA_STAGE
// environment variable.
QString catalogue()
{
    return QString::fromLocal8Bit(qgetenv("VESKA_STAGE")) + QStringLiteral("/res/translations/ru/logmonitor_ru.qm");
}

// Returns the column-0 text of the named child table at the given row. A missing table or cell
// yields an empty string, so the comparison fails instead of the test dereferencing null.
QString rowLabel(QWidget *w, const char *table, int row)
{
    auto *t = w->findChild<QTableWidget *>(QString::fromLatin1(table));
    return t && t->item(row, 0) ? t->item(row, 0)->text() : QString();
}

TEST(Translation, panelsAndWindowAreRelabelledOnALanguageChange)
{
    ASSERT_TRUE(QFileInfo::exists(catalogue()))
        << "missing " << catalogue().toStdString() << " (built by the veska_translations target)";
    cStatWidget state;
    cStatWidgetEx ext;
    cStatWidgetEx2 can;
    cLogMainWindow window;
    // A GSM row is written before the language change, so the test can later check that a value
    // cell already on screen is left as it is and is not retranslated.
    state.gsm(QStringLiteral("x"), 1, 2);
    auto *tabs = window.findChild<QTabWidget *>(QStringLiteral("tabWidget"));

    QTranslator ru;
    ASSERT_TRUE(ru.load(catalogue()));
    QCoreApplication::installTranslator(&ru);
    // Processes the queued LanguageChange, so the widgets' change handlers have re-labelled
    // everything before the checks run.
    QCoreApplication::processEvents();
    EXPECT_EQ(rowLabel(&state, "navData", 2), QString::fromUtf8("Долгота"));
    EXPECT_EQ(rowLabel(&ext, "deviceData", 0), QString::fromUtf8("Загрузка ЦП"));
    EXPECT_EQ(rowLabel(&can, "canlogextData", 1), QString::fromUtf8("Щётки"));
    EXPECT_EQ(tabs->tabText(1), QString::fromUtf8("Состояние"));
    EXPECT_EQ(window.findChild<QAction *>(QStringLiteral("actionConnect"))->text(),
              QString::fromUtf8("Подключиться к устройству"));
    // values written in the new language from now on; the cell keeps its value
    EXPECT_EQ(state.findChild<QTableWidget *>(QStringLiteral("gsmData"))->item(2, 1)->text(), QStringLiteral("Roaming"));
    // Writing the same data again makes the value text go through the installed catalogue, which
    // turns "Roaming" into its Russian form.
    state.gsm(QStringLiteral("x"), 1, 2);
    EXPECT_EQ(state.findChild<QTableWidget *>(QStringLiteral("gsmData"))->item(2, 1)->text(), QString::fromUtf8("Роуминг"));

    // Removing the catalogue triggers another LanguageChange. After it is processed, the source
    // English texts must come back.
    QCoreApplication::removeTranslator(&ru);
    QCoreApplication::processEvents();
    EXPECT_EQ(rowLabel(&state, "navData", 2), QStringLiteral("Longitude"));
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("State"));
}

} // namespace

int main(int argc, char **argv)
{
    // The last argument is a shutdown callback that releases the cPortScaner singleton held by
    // cSingletonT.
    return lmtest::run(argc, argv, true, {}, [] { cSingletonT<cPortScaner>::release(); });
}
