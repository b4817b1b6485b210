/*
 * Implements the log dock: a tab widget with a level combo box in its top-right corner. Each added
 * page wraps the given model in a cLevelFilter, which drops rows the current choice hides, and
 * then in cLevelColours, which colours the message column of errors and warnings; the view shows
 * this outer proxy. The choice is loaded from and saved to Log/consoleLevel, and shownChanged
 * makes every page's filter re-evaluate its rows.
 */
#include "logeng/logwidget.h"
#include "logeng/logengine.h"

#include <QColor>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLabel>
#include <QScrollBar>
#include <QSettings>
#include <QSortFilterProxyModel>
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
            // The level comes through the proxy chain from the engine model's kLevelRole; a
            // missing value reads as 0 (TRACE).
            const int level = QIdentityProxyModel::data(index, logs::kLevelRole).toInt();
            if (level == iLogEngine::ERROR)
                return QColor(Qt::darkRed);
            if (level == iLogEngine::WARNING)
                return QColor(0x9a, 0x60, 0x00);
        }
        return QIdentityProxyModel::data(index, role);
    }
};

// Rows below the level the console shows are left out.
class cLevelFilter : public QSortFilterProxyModel
{
public:
    cLevelFilter(const cLogWidget *owner, QObject *parent) : QSortFilterProxyModel(parent), m_owner(owner) {}
    // invalidateFilter re-runs filterAcceptsRow on every source row.
    void refresh() { invalidateFilter(); }

protected:
    bool filterAcceptsRow(int row, const QModelIndex &parent) const override
    {
        const int level = sourceModel()->index(row, 0, parent).data(logs::kLevelRole).toInt();
        // The owner's combo is read for every row, so a filter always uses the current choice.
        return cLogWidget::passes(level, m_owner->shown());
    }

private:
    const cLogWidget *m_owner;
};

const char kLevelKey[] = "Log/consoleLevel";

} // namespace

cLogWidget::cLogWidget(QWidget *parent) : QWidget(parent), m_tabs(new QTabWidget(this)), m_level(new QComboBox(this))
{
    auto *l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    m_tabs->setDocumentMode(true);
    m_level->setObjectName(QStringLiteral("consoleLevel"));
    m_level->addItem(tr("Errors"));
    m_level->addItem(tr("Warnings and errors"));
    m_level->addItem(tr("Information"));
    m_level->addItem(tr("Everything (debug)"));
    const int stored = QSettings().value(QLatin1String(kLevelKey), int(ShowInformation)).toInt();
    // The combo items follow eShown order. A stored value outside 0..3 falls back to Information.
    m_level->setCurrentIndex(stored >= ShowErrors && stored <= ShowEverything ? stored : int(ShowInformation));
    // Connected only after the stored index is applied, so loading neither rewrites the setting
    // nor emits shownChanged.
    connect(m_level, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int index) {
        QSettings().setValue(QLatin1String(kLevelKey), index);
        emit shownChanged();
    });
    auto *shownLabel = new QLabel(tr("Show:"), this);
    shownLabel->setBuddy(m_level);
    m_tabs->setCornerWidget([&] {
        auto *corner = new QWidget(m_tabs);
        auto *h = new QHBoxLayout(corner);
        h->setContentsMargins(4, 0, 4, 0);
        h->addWidget(shownLabel);
        h->addWidget(m_level);
        return corner;
    }(), Qt::TopRightCorner);
    l->addWidget(m_tabs);
}

cLogWidget::eShown cLogWidget::shown() const
{
    return eShown(m_level->currentIndex());
}

void cLogWidget::setShown(eShown shown)
{
    m_level->setCurrentIndex(int(shown));
}

bool cLogWidget::passes(int level, eShown shown)
{
    // For example, WARNING passes with ShowWarnings and anything above it, while NOTIFY does not
    // pass with ShowWarnings. Unknown levels need ShowEverything.
    switch (level) {
    case iLogEngine::ERROR:
        return true;
    case iLogEngine::WARNING:
        return shown >= ShowWarnings;
    case iLogEngine::NOTIFY:
        return shown >= ShowInformation;
    default:   // DEBUG, TRACE
        return shown >= ShowEverything;
    }
}

int cLogWidget::addPage(const QString &title, QAbstractItemModel *model)
{
    auto *view = new QTableView(m_tabs);
    auto *filter = new cLevelFilter(this, view);
    filter->setSourceModel(model);
    connect(this, &cLogWidget::shownChanged, filter, [filter] { filter->refresh(); });
    auto *coloured = new cLevelColours(view);
    // Colouring sits above the filter, so it sees only the rows that pass.
    coloured->setSourceModel(filter);
    view->setModel(coloured);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setWordWrap(false);
    view->verticalHeader()->hide();
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 4);
    view->horizontalHeader()->setStretchLastSection(true);
    // Time, level and group get fixed widths, and the message column takes the rest because the
    // last section stretches.
    view->setColumnWidth(0, 100);
    view->setColumnWidth(1, 70);
    view->setColumnWidth(2, 70);
    // Follow new messages unless the user scrolled away from the bottom.
    connect(filter, &QAbstractItemModel::rowsInserted, view, [view] {
        auto *bar = view->verticalScrollBar();
        // A tolerance of two scroll steps still counts as being at the bottom.
        if (bar->value() >= bar->maximum() - 2)
            view->scrollToBottom();
    });
    return m_tabs->addTab(view, title);
}

int cLogWidget::pageCount() const { return m_tabs->count(); }
QString cLogWidget::pageTitle(int index) const { return m_tabs->tabText(index); }
