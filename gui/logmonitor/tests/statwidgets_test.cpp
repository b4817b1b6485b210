// The three telemetry panels: texts, formats, list rows and clearing.
#include "lmtestsupport.h"
#include "logmonitor/statwidget.h"
#include "logmonitor/statwidgetex.h"
#include "logmonitor/statwidgetex2.h"

#include <QAbstractItemModel>
#include <QDateTime>
#include <QApplication>
#include <QMouseEvent>
#include <QTableView>
#include <QTableWidget>
#include <QTranslator>

namespace {

// Looks up a QTableWidget by object name and returns the text of column 1 (the value column) at
// the given row; "<no cell>" stands apart from an empty QString, so a test can tell an existing
// but blank value from a missing table or item.
QString cell(QWidget *panel, const char *table, int row)
{
    auto *t = panel->findChild<QTableWidget *>(QString::fromLatin1(table));
    if (!t || !t->item(row, 1))
        return QStringLiteral("<no cell>");
    return t->item(row, 1)->text();
}

// Returns the column 0 (label) text of the given row, or a null QString when the table or item is
// missing, so a failed lookup compares unequal to any real label.
QString label(QWidget *panel, const char *table, int row)
{
    auto *t = panel->findChild<QTableWidget *>(QString::fromLatin1(table));
    return t && t->item(row, 0) ? t->item(row, 0)->text() : QString();
}

// The rows of a growing list as the user sees them (sorted): "key=value".
QStringList rows(QWidget *panel, const char *view)
{
    auto *v = panel->findChild<QTableView *>(QString::fromLatin1(view));
    QStringList out;
    if (!v)
        return {QStringLiteral("<no view>")};
    QAbstractItemModel *m = v->model();
    // Joins column 0 and column 1 with '='; values may contain '=' themselves, as in the fuel rows
    // "fuel2=level = 12.5, t = 30".
    for (int r = 0; r < m->rowCount(); ++r)
        out << m->index(r, 0).data().toString() + QLatin1Char('=') + m->index(r, 1).data().toString();
    return out;
}

// Row indices of the "navData" table in display order, rowTimestamp being 0 and rowValid 8.
enum { rowTimestamp, rowTime, rowLon, rowLat, rowLonMas, rowLatMas, rowAlt, rowSat, rowValid };

TEST(StatWidget, navigationShowsDegreesWithoutSignAndRawValuesInEngineeringMode)
{
    cStatWidget w;
    // this test program runs with "/useoverrides" on its command line
    EXPECT_TRUE(w.showsRawValues());
    // Arguments go by row: timestamp, longitude and latitude in milliarcseconds, altitude,
    // satellites, validity; degrees are mas / 3600000, so -135000000 gives 37.5 and 36000000 gives
    // 10, shown with six decimals and without the sign.
    w.nav(1300000000, -135000000, 36000000, -20, 9, true);
    EXPECT_EQ(cell(&w, "navData", rowTimestamp), QStringLiteral("1300000000"));
    EXPECT_EQ(cell(&w, "navData", rowTime),
              QDateTime::fromTime_t(1300000000).toString(QStringLiteral("HH:mm:ss dd.MM.yyyy")));
    EXPECT_EQ(cell(&w, "navData", rowLon), QStringLiteral("37.500000"));
    EXPECT_EQ(cell(&w, "navData", rowLat), QStringLiteral("10.000000"));
    EXPECT_EQ(cell(&w, "navData", rowLonMas), QStringLiteral("-135000000"));
    EXPECT_EQ(cell(&w, "navData", rowLatMas), QStringLiteral("36000000"));
    EXPECT_EQ(cell(&w, "navData", rowAlt), QStringLiteral("-20"));
    EXPECT_EQ(cell(&w, "navData", rowSat), QStringLiteral("9"));
    EXPECT_EQ(cell(&w, "navData", rowValid), QStringLiteral("Yes"));
    auto *nav = w.findChild<QTableWidget *>(QStringLiteral("navData"));
    // In engineering mode the raw milliarcsecond rows are visible as well as filled.
    EXPECT_FALSE(nav->isRowHidden(rowLonMas));

    // without engineering mode the raw rows are hidden and not written
    cStatWidget plain;
    plain.setShowRawValues(false);
    // The latitude is INT_MIN, written as -2147483647 - 1 because the literal 2147483648 does not
    // fit an int; 2147483648 / 3600000 = 596.5232355..., rounded to "596.523236".
    plain.nav(0, 1, -2147483647 - 1, 0, 0, false);
    EXPECT_TRUE(plain.findChild<QTableWidget *>(QStringLiteral("navData"))->isRowHidden(rowLonMas));
    // An empty QString rather than "<no cell>" shows the item exists but was left unwritten.
    EXPECT_EQ(cell(&plain, "navData", rowLonMas), QString());
    EXPECT_EQ(cell(&plain, "navData", rowLat), QStringLiteral("596.523236"));
    EXPECT_EQ(cell(&plain, "navData", rowValid), QStringLiteral("No"));
}

TEST(StatWidget, gsmStateAndNetwork)
{
    cStatWidget w;
    // Value 3 lies past the known states and reads "None", the same as 0.
    const struct {
        quint8 state;
        const char *text;
    } states[] = {{0, "None"}, {1, "Home"}, {2, "Roaming"}, {3, "None"}};
    for (const auto &s : states) {
        w.gsm(QStringLiteral("MTS"), 17, s.state);
        EXPECT_EQ(cell(&w, "gsmData", 2), QString::fromLatin1(s.text)) << int(s.state);
    }
    EXPECT_EQ(cell(&w, "gsmData", 0), QStringLiteral("MTS"));
    EXPECT_EQ(cell(&w, "gsmData", 1), QStringLiteral("17"));
}

TEST(StatWidget, canLogRowsInOrder)
{
    cStatWidget w;
    // The last value, 4000000000, is above INT_MAX, so the sixth row must be printed as unsigned.
    w.canLog(1500, 80, -12, 3600, 900, 4000000000u);
    const char *expected[] = {"1500", "80", "-12", "3600", "900", "4000000000"};
    for (int r = 0; r < 6; ++r)
        EXPECT_EQ(cell(&w, "canlogData", r), QString::fromLatin1(expected[r]));
}

TEST(StatWidget, growingListsKeepOneRowPerKeySortedAsText)
{
    cStatWidget w;
    // Keys are compared as text: "ain10" sorts before "ain2" because '1' < '2', and the second
    // ain(3, ...) replaces 100 with 200 instead of adding a row.
    w.ain(3, 100);
    w.ain(10, 7);
    w.ain(3, 200);
    w.canain(2, 5);
    w.ain(2, 1);
    EXPECT_EQ(rows(&w, "ainView"),
              (QStringList{"ain10=7", "ain2=1", "ain3=200", "can_ain2=5"}));

    w.vin(12000);
    w.extvin(24000);
    w.vscap(4800);
    w.vin(12500);
    // vin(12500) overwrites the earlier "vin=12000" row.
    EXPECT_EQ(rows(&w, "powerView"), (QStringList{"ext_vin=24000", "vin=12500", "vscap=4800"}));

    w.counter(1, 10);
    w.cancounter(1, 11);
    w.fmeter(0, 99);
    EXPECT_EQ(rows(&w, "counterView"), (QStringList{"can_counter1=11", "counter1=10"}));
    EXPECT_EQ(rows(&w, "fmeterView"), (QStringList{"fmeter0=99"}));

    w.fuel(2, 12.5, 30);
    w.canfuel(2, 1, 0.125, 7);
    // A CAN fuel key joins both indices, "fuel2_1_can", and sorts after "fuel2".
    EXPECT_EQ(rows(&w, "fuelView"), (QStringList{"fuel2=level = 12.5, t = 30", "fuel2_1_can=level = 0.125, t = 7"}));
}

TEST(StatWidget, digitalInputStates)
{
    cStatWidget w;
    const struct {
        quint8 val;
        const char *text;
    } cases[] = {{1, "active"}, {2, "inactive"}, {4, "short circuit ground"}, {8, "short circuit vcc"},
                 {16, "line break"}, {3, "unknown"}, {0, "unknown"}};
    for (const auto &c : cases) {
        // Reusing key 1 keeps exactly one row, so each pass sees only the latest state.
        w.din(1, c.val);
        EXPECT_EQ(rows(&w, "dinView"), QStringList{QStringLiteral("din1=") + QString::fromLatin1(c.text)})
            << int(c.val);
    }
    w.candin(1, 2);
    // "can_din1" sorts before "din1", which still holds "unknown" from the last case, value 0.
    EXPECT_EQ(rows(&w, "dinView"), (QStringList{"can_din1=inactive", "din1=unknown"}));
}

TEST(StatWidget, clearDataEmptiesTablesAndLists)
{
    cStatWidget w;
    w.nav(1, 2, 3, 4, 5, true);
    w.ain(1, 1);
    w.clearData();
    // Clearing empties the value cells but keeps the labels and the row layout.
    EXPECT_EQ(cell(&w, "navData", rowTimestamp), QString());
    EXPECT_EQ(label(&w, "navData", rowTimestamp), QStringLiteral("Timestamp"));
    EXPECT_TRUE(rows(&w, "ainView").isEmpty());
    w.ain(1, 2);   // lists keep working after a clear
    EXPECT_EQ(rows(&w, "ainView"), QStringList{QStringLiteral("ain1=2")});
    auto *t = w.findChild<QTableWidget *>(QStringLiteral("navData"));
    // at least the old width, and every label fits
    EXPECT_GE(t->columnWidth(0), 110);
    for (int r = 0; r < t->rowCount(); ++r)
        EXPECT_GE(t->columnWidth(0), t->fontMetrics().horizontalAdvance(t->item(r, 0)->text())) << r;
    // Flags are compared exactly: labels are enabled only, values enabled and editable.
    EXPECT_EQ(t->item(0, 0)->flags(), Qt::ItemIsEnabled);
    EXPECT_EQ(t->item(0, 1)->flags(), Qt::ItemIsEnabled | Qt::ItemIsEditable);
}

TEST(StatWidgetEx, storageAndTrackerChannels)
{
    cStatWidgetEx w;
    // The eight values after the channel index fill rows 0 to 7 of "stor1Data"; "stor0Data" stays
    // blank.
    w.stor(1, 10, 1, 100, 101, 2, 3, 4, 5);
    const char *expected[] = {"10", "1", "100", "101", "2", "3", "4", "5"};
    for (int r = 0; r < 8; ++r) {
        EXPECT_EQ(cell(&w, "stor1Data", r), QString::fromLatin1(expected[r]));
        EXPECT_EQ(cell(&w, "stor0Data", r), QString());
    }
    w.tracker(0, 1, 2, 3, 4);
    for (int r = 0; r < 4; ++r)
        EXPECT_EQ(cell(&w, "tracker0Data", r), QString::number(r + 1));
    // a third channel has no cells and touches nothing
    w.stor(2, 9, 9, 9, 9, 9, 9, 9, 9);
    w.tracker(7, 9, 9, 9, 9);
    EXPECT_EQ(cell(&w, "stor0Data", 0), QString());
    EXPECT_EQ(cell(&w, "stor1Data", 0), QStringLiteral("10"));
    EXPECT_EQ(cell(&w, "tracker0Data", 0), QStringLiteral("1"));
    EXPECT_EQ(cell(&w, "tracker1Data", 0), QString());
    EXPECT_EQ(label(&w, "stor1Data", 7), QStringLiteral("cnt_add_from_start"));
}

TEST(StatWidgetEx, buttonsLoadAndMemory)
{
    cStatWidgetEx w;
    w.sos(3, 2, true);
    w.callreq(1, 0, false);
    // The text is the state followed by the two numbers in brackets, "[3:2]".
    EXPECT_EQ(cell(&w, "btnData", 0), QStringLiteral("Pressed [3:2]"));
    EXPECT_EQ(cell(&w, "btnData", 1), QStringLiteral("Unpressed [1:0]"));

    w.cpu(12.5, 7);
    EXPECT_EQ(cell(&w, "deviceData", 0), QStringLiteral("12.5%"));
    EXPECT_EQ(cell(&w, "deviceData", 1), QStringLiteral("7"));

    // First cell: used/total, 250/1000 = 25%, free 1000 - 250 = 750; second cell: 1000/4000 = 25%,
    // free 3000, plus the minimum 900.
    w.mem(1000, 250, 4000, 1000, 900);
    EXPECT_EQ(cell(&w, "deviceData", 2), QStringLiteral("25%, free: 750"));
    EXPECT_EQ(cell(&w, "deviceData", 3), QStringLiteral("25%, free: 3000, min: 900"));
    w.mem(3, 1, 3000, 2000, 1);
    // 1/3 and 2000/3000 round to one decimal, giving 33.3% and 66.7%.
    EXPECT_EQ(cell(&w, "deviceData", 2), QStringLiteral("33.3%, free: 2"));
    EXPECT_EQ(cell(&w, "deviceData", 3), QStringLiteral("66.7%, free: 1000, min: 1"));
    // the device's numbers as they come: no total, used above total
    w.mem(0, 0, 100, 150, 0);
    // 0/0 prints "nan%"; for the second pair 150/100 gives 150%, and 100 - 150 wraps as a 32-bit
    // unsigned value to 4294967296 - 50 = 4294967246.
    EXPECT_EQ(cell(&w, "deviceData", 2), QStringLiteral("nan%, free: 0"));
    EXPECT_EQ(cell(&w, "deviceData", 3), QStringLiteral("150%, free: 4294967246, min: 0"));

    w.clearData();
    EXPECT_EQ(cell(&w, "deviceData", 2), QString());
}

TEST(StatWidgetEx2, eachRowShowsItsFlagBit)
{
    cStatWidgetEx2 w;
    // Encodes the 15 value cells as one string, '1' for "True" and '0' for anything else, empty
    // cells included.
    auto flags = [&] {
        QString s;
        for (int r = 0; r < 15; ++r)
            s += cell(&w, "canlogextData", r) == QLatin1String("True") ? QLatin1Char('1') : QLatin1Char('0');
        return s;
    };
    w.canlogext(0x400, 0);
    // Bit 10 (0x400) of the first argument drives row 0 alone.
    EXPECT_EQ(flags(), QStringLiteral("100000000000000"));
    EXPECT_EQ(cell(&w, "canlogextData", 1), QStringLiteral("False"));
    // bits 7 and 8 of low and the other bits of high are not shown
    w.canlogext(0xFFFFFBFF, 0x180);
    EXPECT_EQ(flags(), QStringLiteral("000000000000000"));
    w.canlogext(0, 0x1 | 0x40 | 0x200 | 0x8000);
    // High bits 0, 6, 9 and 15 light rows 1, 7, 8 and 14.
    EXPECT_EQ(flags(), QStringLiteral("010000011000001"));
    EXPECT_EQ(label(&w, "canlogextData", 14), QStringLiteral("Joystick backward"));
    // At least the old width, and wide enough for every label (some English
    // ones did not fit the old fixed 210 either).
    auto *t = w.findChild<QTableWidget *>(QStringLiteral("canlogextData"));
    // Besides the 210 minimum, every label needs its text advance plus 8 pixels of margin.
    EXPECT_GE(t->columnWidth(0), 210);
    for (int r = 0; r < t->rowCount(); ++r)
        EXPECT_GE(t->columnWidth(0), t->fontMetrics().horizontalAdvance(t->item(r, 0)->text()) + 8) << r;
}

// In Russian the External CANLog panel's labels run past its old fixed
// label column ("Низкий уровень песка в бункере"): the column fits them all.
TEST(StatWidgetEx2, everyRussianLabelFitsItsColumn)
{
    QTranslator ru;
    // The .qm file is read from the stage directory named by VESKA_STAGE; the ASSERT stops the
    // test if it cannot be loaded.
    const QString qm = QString::fromLocal8Bit(qgetenv("VESKA_STAGE")) + QStringLiteral("/res/translations/ru/logmonitor_ru.qm");
    ASSERT_TRUE(ru.load(qm)) << qm.toStdString();
    // The translator is installed only while the widget is built, so its labels are translated
    // then and keep their text after removal.
    QApplication::installTranslator(&ru);
    cStatWidgetEx2 w;
    QApplication::removeTranslator(&ru);
    auto *t = w.findChild<QTableWidget *>(QStringLiteral("canlogextData"));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(label(&w, "canlogextData", 14), QStringLiteral("Джойстик назад"));
    for (int r = 0; r < t->rowCount(); ++r)
        EXPECT_GE(t->columnWidth(0), t->fontMetrics().horizontalAdvance(t->item(r, 0)->text()) + 8)
            << t->item(r, 0)->text().toStdString();
}

// Long labels: the user can widen the label column and reads every label in
// full as a tool tip.
TEST(StatPanels, labelColumnCanBeWidenedAndLabelsShowAsToolTips)
{
    cStatWidgetEx ext;
    ext.resize(800, 600);
    // Sizing and showing the widget lays out the table, so the column edge and the viewport
    // geometry are real for the mouse events.
    ext.show();
    auto *t = ext.findChild<QTableWidget *>(QStringLiteral("stor0Data"));
    ASSERT_NE(t, nullptr);
    for (int r = 0; r < t->rowCount(); ++r)
        EXPECT_EQ(t->item(r, 0)->toolTip(), t->item(r, 0)->text());
    EXPECT_EQ(t->item(5, 0)->toolTip(), QStringLiteral("cnt_unack_losted"));

    QWidget *vp = t->viewport();
    // The right border of column 0 in viewport coordinates; a drag from it by 60 pixels should
    // widen the column by 60.
    const int edge = t->columnWidth(0);
    const QPoint from(edge, 5), to(edge + 60, 5);
    auto send = [vp](QEvent::Type type, const QPoint &at, Qt::MouseButtons buttons) {
        QMouseEvent e(type, at, vp->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(vp, &e);
    };
    send(QEvent::MouseMove, from, Qt::NoButton);
    // Hovering the border alone switches the cursor to the split shape, before any button is
    // pressed.
    EXPECT_EQ(vp->cursor().shape(), Qt::SplitHCursor);
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    send(QEvent::MouseMove, to, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, to, Qt::NoButton);
    EXPECT_EQ(t->columnWidth(0), edge + 60);
    // away from the edge a click is an ordinary click
    send(QEvent::MouseButtonPress, QPoint(10, 5), Qt::LeftButton);
    send(QEvent::MouseMove, QPoint(200, 5), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, QPoint(200, 5), Qt::NoButton);
    // The press at x = 10 falls inside the label column, so the drag to 200 leaves the width
    // unchanged.
    EXPECT_EQ(t->columnWidth(0), edge + 60);
}

} // namespace

int main(int argc, char **argv)
{
    // "/useoverrides" is passed as an extra command-line argument, which is what puts cStatWidget
    // in engineering mode in the first test.
    return lmtest::run(argc, argv, true, {QStringLiteral("/useoverrides")});
}
