/*
 * Lets the user resize a table's first column by dragging its right edge inside the cells. An
 * event filter on the viewport shows a split cursor near that edge, changes the width while the
 * left button is held, and fits the column to its contents on a double-click there. The filter
 * object is parented to the table, so it lives as long as the table. A property on the table keeps
 * the filter from being installed twice. A second helper copies each first-column label into its
 * tooltip.
 */
#include "logmonitor/labelcolumn.h"

#include <QEvent>
#include <QMouseEvent>
#include <QTableView>
#include <QTableWidget>
#include <QVariant>

namespace {

constexpr int kGrip = 4;        // pixels either side of the edge
// Narrowest width the first column may be dragged to, and also the space kept free to its right.
constexpr int kMinColumn = 30;

class cEdgeDrag : public QObject
{
public:
    explicit cEdgeDrag(QTableView *table) : QObject(table), m_table(table)
    {
        // Mouse tracking makes move events arrive with no button pressed, which the cursor change
        // needs.
        table->viewport()->setMouseTracking(true);
        table->viewport()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseMove: {
            const auto *e = static_cast<QMouseEvent *>(event);
            if (m_dragging) {
                // The width follows the pointer, clamped between 30 and the viewport width minus
                // 30. In a 400 pixel viewport it stays between 30 and 370; below 60 pixels it is
                // held at 30.
                const int w = qBound(kMinColumn, e->pos().x(), qMax(kMinColumn, m_table->viewport()->width() - kMinColumn));
                m_table->setColumnWidth(0, w);
                // Events used by the drag are consumed, so the table does not also act on them,
                // for example by changing the selection.
                return true;
            }
            if (nearEdge(e->pos()))
                m_table->viewport()->setCursor(Qt::SplitHCursor);
            else
                m_table->viewport()->unsetCursor();
            return false;
        }
        case QEvent::MouseButtonPress: {
            const auto *e = static_cast<QMouseEvent *>(event);
            if (e->button() == Qt::LeftButton && nearEdge(e->pos())) {
                m_dragging = true;
                return true;
            }
            return false;
        }
        case QEvent::MouseButtonRelease:
            if (m_dragging) {
                m_dragging = false;
                return true;
            }
            return false;
        case QEvent::MouseButtonDblClick:
            if (nearEdge(static_cast<QMouseEvent *>(event)->pos())) {
                m_table->resizeColumnToContents(0);
                return true;
            }
            return false;
        case QEvent::Leave:
            // During a drag the split cursor is kept even when the pointer leaves the viewport.
            if (!m_dragging)
                m_table->viewport()->unsetCursor();
            return false;
        default:
            return false;
        }
    }

private:
    bool nearEdge(const QPoint &p) const
    {
        // columnViewportPosition gives the edge in viewport coordinates, so horizontal scrolling
        // is taken into account.
        const int edge = m_table->columnViewportPosition(0) + m_table->columnWidth(0);
        return qAbs(p.x() - edge) <= kGrip;
    }

    QTableView *m_table;
    bool m_dragging = false;
};

} // namespace

namespace vkpanel {

void makeLabelColumnAdjustable(QTableView *table)
{
    static const char kInstalled[] = "vkLabelColumnAdjustable";
    // A second call on the same table returns here, so only one filter watches it.
    if (table->property(kInstalled).toBool())
        return;
    table->setProperty(kInstalled, true);
    new cEdgeDrag(table);
}

void setLabelToolTips(QTableWidget *table)
{
    // Rows with no item in column 0 are skipped. The tooltip lets a label cut off by a narrow
    // column still be read in full.
    for (int r = 0; r < table->rowCount(); ++r)
        if (QTableWidgetItem *item = table->item(r, 0))
            item->setToolTip(item->text());
}

} // namespace vkpanel
