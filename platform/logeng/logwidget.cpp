#include "logeng/logwidget.h"
#include "logeng/logengine.h"

#include <QColor>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// Errors and warnings stand out in the message column.
class cLevelColours : public QIdentityProxyModel
{
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role == Qt::ForegroundRole && index.column() == 3) {
            const int level = QIdentityProxyModel::data(index, logs::kLevelRole).toInt();
            if (level == iLogEngine::ERROR)
                return QColor(Qt::darkRed);
            if (level == iLogEngine::WARNING)
                return QColor(0x9a, 0x60, 0x00);
        }
        return QIdentityProxyModel::data(index, role);
    }
};

} // namespace

cLogWidget::cLogWidget(QWidget *parent) : QWidget(parent), m_tabs(new QTabWidget(this))
{
    auto *l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    m_tabs->setDocumentMode(true);
    l->addWidget(m_tabs);
}

int cLogWidget::addPage(const QString &title, QAbstractItemModel *model)
{
    auto *view = new QTableView(m_tabs);
    auto *coloured = new cLevelColours(view);
    coloured->setSourceModel(model);
    view->setModel(coloured);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setWordWrap(false);
    view->verticalHeader()->hide();
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 4);
    view->horizontalHeader()->setStretchLastSection(true);
    view->setColumnWidth(0, 100);
    view->setColumnWidth(1, 70);
    view->setColumnWidth(2, 70);
    // Follow new messages unless the user scrolled away from the bottom.
    connect(model, &QAbstractItemModel::rowsInserted, view, [view] {
        auto *bar = view->verticalScrollBar();
        if (bar->value() >= bar->maximum() - 2)
            view->scrollToBottom();
    });
    return m_tabs->addTab(view, title);
}

int cLogWidget::pageCount() const { return m_tabs->count(); }
QString cLogWidget::pageTitle(int index) const { return m_tabs->tabText(index); }
