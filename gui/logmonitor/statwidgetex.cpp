/*
 * Fills the "Extended" panel: each slot formats one device report and writes it into fixed rows of
 * one of six form tables through setCell. clearData blanks every value cell and gives each label
 * column a fixed width; the constructor runs it once the form is set up. A language change only
 * retranslates the labels and refreshes their tool tips, leaving the values as they are.
 */
#include "logmonitor/statwidgetex.h"
#include "logmonitor/labelcolumn.h"

#include "ui_statwidgetex.h"

#include <QEvent>

namespace {
constexpr int kStorageLabelWidth = 130;   // "cnt_add_from_start" needs the room
constexpr int kLabelWidth = 110;
enum DeviceRow { rowCpu, rowThreads, rowPartition, rowHeap };
enum ButtonRow { rowSos, rowCallRequest };
}

cStatWidgetEx::cStatWidgetEx(QWidget *parent) : QWidget(parent), ui(new Ui::cStatWidgetEx)
{
    ui->setupUi(this);
    clearData();
}

cStatWidgetEx::~cStatWidgetEx() = default;

void cStatWidgetEx::setCell(QTableWidget *table, int row, const QString &value)
{
    // Value cells in column 1 are created on first write, enabled and editable but not selectable;
    // the labels in column 0 come from the form.
    QTableWidgetItem *item = table->item(row, 1);
    if (!item) {
        item = new QTableWidgetItem;
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsEditable);
        table->setItem(row, 1, item);
    }
    item->setText(value);
}

void cStatWidgetEx::clearData()
{
    const struct {
        QTableWidget *table;
        int width;
    } tables[] = {{ui->stor0Data, kStorageLabelWidth}, {ui->stor1Data, kStorageLabelWidth},
                  {ui->tracker0Data, kStorageLabelWidth}, {ui->tracker1Data, kStorageLabelWidth},
                  {ui->btnData, kLabelWidth}, {ui->deviceData, kLabelWidth}};
    // Storage and channel tables get the wider label column, the button and device tables the
    // narrower one; the fixed width set after the resize is the one that stays.
    for (const auto &t : tables) {
        for (int r = 0; r < t.table->rowCount(); ++r)
            setCell(t.table, r, QString());
        t.table->resizeColumnToContents(0);
        t.table->setColumnWidth(0, t.width);
        vkpanel::makeLabelColumnAdjustable(t.table);
        vkpanel::setLabelToolTips(t.table);
    }
}

void cStatWidgetEx::stor(quint8 cnum, quint32 id_max, quint32 id_min, quint32 tm_oldest, quint32 tm_oldest_unack,
                         quint32 cnt_unack, quint32 cnt_unack_losted, quint32 cnt_ack_from_start,
                         quint32 cnt_add_from_start)
{
    // Only two storage channels have cells; others are not shown.
    QTableWidget *t = cnum == 0 ? ui->stor0Data : cnum == 1 ? ui->stor1Data : nullptr;
    // A channel number other than 0 or 1 is dropped without trace.
    if (!t)
        return;
    const quint32 values[] = {id_max, id_min, tm_oldest, tm_oldest_unack,
                              cnt_unack, cnt_unack_losted, cnt_ack_from_start, cnt_add_from_start};
    // The eight values fill rows 0 to 7 in parameter order, which must match the form's row order;
    // tracker does the same with four rows.
    for (int r = 0; r < 8; ++r)
        setCell(t, r, QString::number(values[r]));
}

void cStatWidgetEx::tracker(quint8 cnum, quint32 cnt_ack, quint32 cnt_ack_realtime, quint32 cnt_noack,
                            quint32 cnt_connect)
{
    QTableWidget *t = cnum == 0 ? ui->tracker0Data : cnum == 1 ? ui->tracker1Data : nullptr;
    if (!t)
        return;
    const quint32 values[] = {cnt_ack, cnt_ack_realtime, cnt_noack, cnt_connect};
    for (int r = 0; r < 4; ++r)
        setCell(t, r, QString::number(values[r]));
}

QString cStatWidgetEx::buttonText(quint32 presses, quint32 releases, bool state) const
{
    // For example 3 presses, 2 releases and a held button give "Pressed [3:2]".
    return QStringLiteral("%1 [%2:%3]")
        .arg(state ? tr("Pressed") : tr("Unpressed"), QString::number(presses), QString::number(releases));
}

void cStatWidgetEx::sos(quint32 presses, quint32 releases, bool state)
{
    setCell(ui->btnData, rowSos, buttonText(presses, releases, state));
}

void cStatWidgetEx::callreq(quint32 presses, quint32 releases, bool state)
{
    setCell(ui->btnData, rowCallRequest, buttonText(presses, releases, state));
}

void cStatWidgetEx::cpu(double cpu, quint16 threads)
{
    setCell(ui->deviceData, rowCpu, QString::number(cpu, 'g') + QLatin1Char('%'));
    setCell(ui->deviceData, rowThreads, QString::number(threads));
}

void cStatWidgetEx::mem(quint32 hTotal, quint32 hUsed, quint32 mTotal, quint32 mUsed, quint32 mMin)
{
    // A zero total gives "nan"/"inf": the device's numbers are shown as they come.
    const double partition = static_cast<double>(hUsed) / hTotal * 100;
    const double heap = static_cast<double>(mUsed) / mTotal * 100;
    // With 'g' and three significant digits, 300 used of 1000 shows as "30%, free: 700", and 1
    // used of 3 as "33.3%".
    setCell(ui->deviceData, rowPartition,
            tr("%1%, free: %2").arg(QString::number(partition, 'g', 3), QString::number(hTotal - hUsed)));
    setCell(ui->deviceData, rowHeap,
            tr("%1%, free: %2, min: %3")
                .arg(QString::number(heap, 'g', 3), QString::number(mTotal - mUsed), QString::number(mMin)));
}

void cStatWidgetEx::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::LanguageChange) {
        ui->retranslateUi(this);
        for (QTableWidget *t : {ui->stor0Data, ui->stor1Data, ui->tracker0Data, ui->tracker1Data, ui->btnData,
                                ui->deviceData})
            vkpanel::setLabelToolTips(t);
    }
    QWidget::changeEvent(e);
}
