#include "logmonitor/statwidgetex2.h"
#include "logmonitor/labelcolumn.h"

#include "ui_statwidgetex2.h"

#include <QEvent>

namespace {
constexpr int kLabelWidth = 210;

// Row order of the form: which flag word and which bit.
struct sBit
{
    bool high;
    quint32 mask;
};
constexpr sBit kBits[] = {
    {true, 0x400},  {false, 0x1},   {false, 0x2},    {false, 0x4},    {false, 0x8},
    {false, 0x10},  {false, 0x20},  {false, 0x40},   {false, 0x200},  {false, 0x400},
    {false, 0x800}, {false, 0x1000}, {false, 0x2000}, {false, 0x4000}, {false, 0x8000},
};
} // namespace

cStatWidgetEx2::cStatWidgetEx2(QWidget *parent) : QWidget(parent), ui(new Ui::cStatWidgetEx2)
{
    ui->setupUi(this);
    clearData();
}

cStatWidgetEx2::~cStatWidgetEx2() = default;

void cStatWidgetEx2::clearData()
{
    QTableWidget *t = ui->canlogextData;
    for (int r = 0; r < t->rowCount(); ++r)
        if (QTableWidgetItem *item = t->item(r, 1))
            item->setText(QString());
    // Wide enough for the longest label of this language (the Russian ones
    // run past the old fixed width); measured, since a table not shown yet
    // sizes no column to its contents.
    int labels = kLabelWidth;
    for (int r = 0; r < t->rowCount(); ++r)
        if (const QTableWidgetItem *item = t->item(r, 0))
            labels = qMax(labels, t->fontMetrics().horizontalAdvance(item->text()) + 12);
    t->setColumnWidth(0, labels);
    vkpanel::makeLabelColumnAdjustable(t);
    vkpanel::setLabelToolTips(t);
}

void cStatWidgetEx2::canlogext(quint32 high, quint32 low)
{
    QTableWidget *t = ui->canlogextData;
    const int rows = qMin(t->rowCount(), int(sizeof kBits / sizeof kBits[0]));
    for (int r = 0; r < rows; ++r) {
        const quint32 word = kBits[r].high ? high : low;
        QTableWidgetItem *item = t->item(r, 1);
        if (!item) {
            item = new QTableWidgetItem;
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsEditable);
            t->setItem(r, 1, item);
        }
        // Not translated: the logger's own words.
        item->setText((word & kBits[r].mask) ? QStringLiteral("True") : QStringLiteral("False"));
    }
}

void cStatWidgetEx2::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::LanguageChange) {
        ui->retranslateUi(this);
        vkpanel::setLabelToolTips(ui->canlogextData);
    }
    QWidget::changeEvent(e);
}
