/*
 * Shows device telemetry in the "State" panel. Each slot turns one reading into text and writes it
 * to one of two places: a fixed row of the navigation, GSM or CAN table through setCell, or a
 * keyed row of one of six growing lists through setValue. Each list is a two-column model behind a
 * sorting proxy, so new keys land in key order. clearData blanks the fixed tables, sizes their
 * label columns and empties every list, so it must run after setupList has given each list its
 * model.
 */
#include "logmonitor/statwidget.h"
#include "logmonitor/labelcolumn.h"

#include "ui_statwidget.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QHeaderView>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QtMath>

namespace {
// Row indices of the navigation table in the form's order; rowLonMas and rowLatMas are the rows
// hidden outside engineering mode.
enum NavRow { rowTimestamp, rowTime, rowLon, rowLat, rowLonMas, rowLatMas, rowAlt, rowSat, rowValid };
enum GsmRow { rowNet, rowCsq, rowState };
constexpr int kLabelWidth = 110;
constexpr int kKeyWidth = 100;

// True when the program was started with /useoverrides or /useovr; read once, at construction, to
// decide whether the raw coordinate rows are shown.
bool engineeringMode()
{
    const QStringList args = QCoreApplication::arguments();
    return args.contains(QStringLiteral("/useoverrides")) || args.contains(QStringLiteral("/useovr"));
}

// Milliarcseconds to degrees, without the sign.
QString degrees(qint32 mas)
{
    // One degree is 3,600,000 milliarcseconds, which the factor 100/36/10^7 gives; for example
    // 180000000 becomes "50.000000". The value is cast to double before qAbs, so the most negative
    // qint32 converts too.
    return QString::number(qAbs(static_cast<double>(mas)) * 100 / 36 / 10000000, 'f', 6);
}
} // namespace

cStatWidget::cStatWidget(QWidget *parent) : QWidget(parent), ui(new Ui::cStatWidget)
{
    ui->setupUi(this);
    // The lists get their models here, before clearData empties each of them through clearList.
    setupList(m_power, ui->powerView);
    setupList(m_ain, ui->ainView);
    setupList(m_din, ui->dinView);
    setupList(m_counter, ui->counterView);
    setupList(m_fmeter, ui->fmeterView);
    setupList(m_fuel, ui->fuelView);
    setShowRawValues(engineeringMode());
    clearData();
}

cStatWidget::~cStatWidget() = default;

void cStatWidget::setShowRawValues(bool on)
{
    m_rawValues = on;
    // Rows turned on stay blank until the next nav call, since nav writes them only while
    // m_rawValues is set; fitRows then counts the rows now visible in the minimum height.
    ui->navData->setRowHidden(rowLonMas, !on);
    ui->navData->setRowHidden(rowLatMas, !on);
    fitRows(ui->navData);
}

void cStatWidget::setupList(sList &list, QTableView *view)
{
    list.view = view;
    // Both objects are children of this widget; with dynamic sorting the proxy re-sorts whenever
    // the model gains or changes a row.
    list.model = new QStandardItemModel(0, 2, this);
    list.proxy = new QSortFilterProxyModel(this);
    list.proxy->setSourceModel(list.model);
    list.proxy->setDynamicSortFilter(true);
    view->setModel(list.proxy);
}

void cStatWidget::clearList(sList &list)
{
    // clear() also drops the column count, so it is set back to two; sorting on column 0 orders
    // rows by key text, so "ain10" comes before "ain2".
    list.model->clear();
    list.model->setColumnCount(2);
    list.proxy->sort(0, Qt::AscendingOrder);
    list.view->setColumnWidth(0, kKeyWidth);
    list.view->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
}

void cStatWidget::clearData()
{
    // The label width is measured only here, so a later language change keeps the width found at
    // the last clearData.
    for (QTableWidget *t : {ui->navData, ui->gsmData, ui->canlogData}) {
        for (int r = 0; r < t->rowCount(); ++r)
            setCell(t, r, QString());
        // Wide enough for the longest label of this language ("Fuel consumption");
        // measured, since a table not shown yet sizes no column to its contents.
        int labels = kLabelWidth;
        for (int r = 0; r < t->rowCount(); ++r)
            if (const QTableWidgetItem *item = t->item(r, 0))
                labels = qMax(labels, t->fontMetrics().horizontalAdvance(item->text()) + 12);
        t->setColumnWidth(0, labels);
        vkpanel::makeLabelColumnAdjustable(t);
        vkpanel::setLabelToolTips(t);
        fitRows(t);
    }
    for (sList *l : {&m_power, &m_ain, &m_din, &m_counter, &m_fmeter, &m_fuel})
        clearList(*l);
}

void cStatWidget::fitRows(QTableWidget *table)
{
    // A fixed set of rows is all shown: the splitters may not squeeze the
    // table below them (speed and satellites are no scroll away).
    int height = 2 * table->frameWidth();
    // Only visible rows count, so hiding the raw coordinate rows lowers the minimum height by
    // theirs.
    for (int r = 0; r < table->rowCount(); ++r)
        if (!table->isRowHidden(r))
            height += table->rowHeight(r);
    table->setMinimumHeight(height);
}

void cStatWidget::setCell(QTableWidget *table, int row, const QString &value)
{
    QTableWidgetItem *item = table->item(row, 1);
    // Value cells in column 1 are created on first write, enabled and editable but not selectable;
    // the labels in column 0 come from the form.
    if (!item) {
        item = new QTableWidgetItem;
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsEditable);
        table->setItem(row, 1, item);
    }
    item->setText(value);
}

void cStatWidget::setValue(sList &list, const QString &key, const QString &value)
{
    // MatchFixedString compares the whole key without regard to case. Exactly one hit updates that
    // row's value, creating the cell if it is missing; no hit, or more than one, appends a new
    // key/value row.
    const QList<QStandardItem *> found = list.model->findItems(key, Qt::MatchFixedString, 0);
    if (found.size() == 1) {
        const int row = found.first()->row();
        if (QStandardItem *item = list.model->item(row, 1))
            item->setText(value);
        else
            list.model->setItem(row, 1, new QStandardItem(value));
        return;
    }
    list.model->appendRow({new QStandardItem(key), new QStandardItem(value)});
}

QString cStatWidget::dinStateText(quint8 val)
{
    // Each known state is a single bit; any other value, including a combination such as 3, reads
    // as "unknown".
    switch (val) {
    case 1: return tr("active");
    case 2: return tr("inactive");
    case 4: return tr("short circuit ground");
    case 8: return tr("short circuit vcc");
    case 16: return tr("line break");
    default: return tr("unknown");
    }
}

QString cStatWidget::fuelText(qreal val, quint32 t)
{
    return tr("level = %1, t = %2").arg(QString::number(val, 'g'), QString::number(t));
}

void cStatWidget::nav(quint32 tm, qint32 lon, qint32 lat, qint32 alt, quint8 sat, bool valid)
{
    QTableWidget *t = ui->navData;
    setCell(t, rowTimestamp, QString::number(tm));
    // tm is taken as seconds since the epoch and shown in local time.
    setCell(t, rowTime, QDateTime::fromTime_t(tm).toString(QStringLiteral("HH:mm:ss dd.MM.yyyy")));
    setCell(t, rowLon, degrees(lon));
    setCell(t, rowLat, degrees(lat));
    if (m_rawValues) {
        setCell(t, rowLonMas, QString::number(lon));
        setCell(t, rowLatMas, QString::number(lat));
    }
    setCell(t, rowAlt, QString::number(alt));
    setCell(t, rowSat, QString::number(sat));
    setCell(t, rowValid, valid ? tr("Yes") : tr("No"));
}

void cStatWidget::gsm(QString net, quint8 csq, quint8 state)
{
    setCell(ui->gsmData, rowNet, net);
    setCell(ui->gsmData, rowCsq, QString::number(csq));
    // State 1 is home and 2 is roaming; every other value, 0 included, shows as none.
    setCell(ui->gsmData, rowState, state == 1 ? tr("Home") : state == 2 ? tr("Roaming") : tr("None"));
}

void cStatWidget::canLog(quint16 rpm, quint16 flevel, qint16 temp, quint32 uptime, quint32 fconall, quint32 odometer)
{
    // The six values fill rows 0 to 5 in this order, which must match the row order of the form's
    // CAN table.
    const QString values[] = {QString::number(rpm), QString::number(flevel), QString::number(temp),
                              QString::number(uptime), QString::number(fconall), QString::number(odometer)};
    for (int r = 0; r < 6; ++r)
        setCell(ui->canlogData, r, values[r]);
}

void cStatWidget::ain(quint8 num, quint32 val)
{
    setValue(m_ain, QStringLiteral("ain%1").arg(uint(num)), QString::number(val));
}

void cStatWidget::canain(quint8 num, quint32 val)
{
    setValue(m_ain, QStringLiteral("can_ain%1").arg(uint(num)), QString::number(val));
}

void cStatWidget::din(quint8 num, quint8 val)
{
    setValue(m_din, QStringLiteral("din%1").arg(uint(num)), dinStateText(val));
}

void cStatWidget::candin(quint8 num, quint8 val)
{
    setValue(m_din, QStringLiteral("can_din%1").arg(uint(num)), dinStateText(val));
}

void cStatWidget::vin(quint32 val)
{
    setValue(m_power, QStringLiteral("vin"), QString::number(val));
}

void cStatWidget::extvin(quint32 val)
{
    setValue(m_power, QStringLiteral("ext_vin"), QString::number(val));
}

void cStatWidget::vscap(quint32 val)
{
    setValue(m_power, QStringLiteral("vscap"), QString::number(val));
}

void cStatWidget::counter(quint8 num, quint32 val)
{
    setValue(m_counter, QStringLiteral("counter%1").arg(uint(num)), QString::number(val));
}

void cStatWidget::cancounter(quint8 num, quint32 val)
{
    setValue(m_counter, QStringLiteral("can_counter%1").arg(uint(num)), QString::number(val));
}

void cStatWidget::fmeter(quint8 num, quint32 val)
{
    setValue(m_fmeter, QStringLiteral("fmeter%1").arg(uint(num)), QString::number(val));
}

void cStatWidget::fuel(quint8 num, qreal val, quint32 t)
{
    setValue(m_fuel, QStringLiteral("fuel%1").arg(uint(num)), fuelText(val, t));
}

void cStatWidget::canfuel(quint8 num, quint8 chanel, qreal val, quint32 t)
{
    // Both number and channel go into the key, so channel 1 of sensor 3 is listed as
    // "fuel3_1_can", apart from the plain "fuel3".
    setValue(m_fuel, QStringLiteral("fuel%1_%2_can").arg(uint(num)).arg(uint(chanel)), fuelText(val, t));
}

void cStatWidget::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::LanguageChange) {
        // retranslateUi resets the label texts, so their tool tips are set again from the new
        // text.
        ui->retranslateUi(this);
        for (QTableWidget *t : {ui->navData, ui->gsmData, ui->canlogData})
            vkpanel::setLabelToolTips(t);
    }
    QWidget::changeEvent(e);
}
