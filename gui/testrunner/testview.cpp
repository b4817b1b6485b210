/*
 * Drives the test table: a tree over the proxy model, an error bar and six actions that run, stop
 * or save tests through the runner. Model, selection, enable and runner signals all lead into
 * updateActions, which decides which actions apply and emits the run's verdict when the view goes
 * from busy to idle. run() opens a run by recording its rows, resetting the finished count and
 * setting the expected result count to rows times repeats. testFinished counts results, and the
 * stop actions zero the expectation so the run can end. Runner questions are answered through
 * cUserDialog, and a reply is sent even when the operator cancels.
 */
#include "testrunner/testview.h"

#include "testrunner/testdelegate.h"
#include "testrunner/testlogwidget.h"
#include "testrunner/userdialog.h"

#include "testrunner/itestrunner.h"
#include "testrunner/testmodel.h"
#include "testrunner/teststatus.h"
#include "vkbase/paths.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

using namespace testrunner;

namespace {
QIcon icon(const char *name)
{
    return QIcon(vk::resourcePath(QString::fromLatin1(name)));
}
} // namespace

cTestView::cTestView(iTestRunner *runner, cTestModel *model, cTestProxy *proxy, QWidget *parent)
    : QWidget(parent), m_runner(runner), m_model(model), m_proxy(proxy)
{
    setObjectName(QStringLiteral("testContainer"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_errorBar = new QFrame(this);
    m_errorBar->setObjectName(QStringLiteral("testErrorWidget"));
    // The id selector matches only the frame itself, so the label and button below do not inherit
    // this background or border.
    m_errorBar->setStyleSheet(QStringLiteral("#testErrorWidget { background: #FFE8E8; border-bottom: 1px solid #E0A0A0; }"));
    auto *bar = new QHBoxLayout(m_errorBar);
    bar->setContentsMargins(8, 4, 8, 4);
    auto *errorText = new QLabel(tr("Some tests finished with error"), m_errorBar);
    errorText->setStyleSheet(QStringLiteral("color: #B00000; font-weight: bold;"));
    auto *close = new QPushButton(tr("Close"), m_errorBar);
    bar->addWidget(errorText, 1);
    bar->addWidget(close);
    // Close only hides the bar; the next testFinished shows it again while the runner still
    // reports errors.
    connect(close, &QPushButton::clicked, this, [this] { setErrorVisible(false); });
    m_errorBar->hide();
    layout->addWidget(m_errorBar);

    m_tree = new QTreeView(this);
    m_tree->setObjectName(QStringLiteral("testTree"));
    // The tree shows the proxy, so any tree index must be mapped to the source before it is used
    // with m_model, as currentRow and the double-click handler do.
    m_tree->setModel(m_proxy);
    m_tree->setItemDelegate(new cTestDelegate(m_tree));
    m_tree->setRootIsDecorated(false);
    m_tree->setAlternatingRowColors(true);
    m_tree->setUniformRowHeights(true);
    m_tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tree->header()->setStretchLastSection(true);
    m_tree->header()->setSectionResizeMode(QHeaderView::Interactive);
    m_tree->setColumnWidth(ColName, 220);
    m_tree->setColumnWidth(ColStatistics, 130);
    m_tree->setColumnWidth(ColStarted, 170);
    m_tree->setColumnWidth(ColStatus, 150);
    layout->addWidget(m_tree, 1);

    // Each action is owned by the view and its triggered signal is connected to a parameterless
    // member slot.
    auto makeAction = [this](const QString &text, const char *iconName, void (cTestView::*slot)()) {
        auto *a = new QAction(icon(iconName), text, this);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    m_runSingle = makeAction(tr("Run current test"), "test_run_single.ico", &cTestView::runSingle);
    m_runChecked = makeAction(tr("Run checked tests"), "button-play-green.ico", &cTestView::runSelected);
    m_runAll = makeAction(tr("Run all tests"), "test_run_all.ico", &cTestView::runAll);
    m_stopSingle = makeAction(tr("Stop current test"), "test_stop_single.ico", &cTestView::stopSingle);
    m_stopAll = makeAction(tr("Stop all tests"), "button-stop-red.ico", &cTestView::stopAll);
    m_save = makeAction(tr("Save result"), "cmd.ico", &cTestView::saveTable);
    m_runAll->setShortcut(QKeySequence(Qt::Key_F5));
    m_stopAll->setShortcut(QKeySequence(Qt::SHIFT + Qt::Key_F5));

    connect(m_model, &cTestModel::checked, this, &cTestView::checked);
    connect(m_model, &cTestModel::cleared, this, &cTestView::cleared);
    // Expanding after each fill keeps the rows inside folders visible.
    connect(m_model, &cTestModel::filled, m_tree, &QTreeView::expandAll);
    connect(m_model, &cTestModel::filled, this, &cTestView::updateActions);
    // A change in any row may change its status, so busy state, actions and the verdict are
    // re-evaluated.
    connect(m_model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &a, const QModelIndex &b) { dataChanged(a, b); });
    // setModel replaces the selection model, so this connection has to come after it.
    connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, this, &cTestView::currentChanged);
    // A double-click goes straight to runTest and skips run(): the expected count and the run's
    // rows are left as they were.
    connect(m_tree, &QTreeView::doubleClicked, this, [this](const QModelIndex &i) {
        if (!isEnabled() || isBusy())
            return;
        if (!m_refusal.isEmpty())
            emit runRefused(m_refusal);
        else
            runTest(m_proxy->mapToSource(i));
    });
    // Runner signals are connected by name through its QObject, so a runner without one gets no
    // questions answered and no results counted.
    if (QObject *r = m_runner->object()) {
        connect(r, SIGNAL(askUser(QString, QString, QStringList)), this, SLOT(askUser(QString, QString, QStringList)));
        // Runners that offer fixed answers ask through askChoice.
        if (r->metaObject()->indexOfSignal("askChoice(QString,QString,QStringList,QStringList)") >= 0)
            connect(r, SIGNAL(askChoice(QString, QString, QStringList, QStringList)), this,
                    SLOT(askChoice(QString, QString, QStringList, QStringList)));
        // Each finished result counts toward m_expected, which keeps the view busy until all of
        // them have arrived.
        connect(r, SIGNAL(testFinished()), this, SLOT(testFinished()));
        connect(r, SIGNAL(testsCanceled()), this, SLOT(updateActions()));
    }
    // Sets the starting state; with an empty model every run and stop action is disabled.
    updateActions();
}

QList<QAction *> cTestView::runActions() const
{
    // Save is not included; it is reached through saveAction.
    return {m_runSingle, m_runChecked, m_runAll, m_stopSingle, m_stopAll};
}

bool cTestView::isBusy() const
{
    // Only the source model's top-level rows are scanned, and their status is read from the status
    // column through StatusRole.
    for (int r = 0; r < m_model->rowCount(); ++r) {
        const int s = m_model->data(m_model->index(r, ColStatus), StatusRole).toInt();
        if (s == StatusEnqueued || s == StatusRunning || s == StatusCanceling)
            return true;
    }
    return false;
}

int cTestView::currentRow() const
{
    const QModelIndex i = m_proxy->mapToSource(m_tree->currentIndex());
    return i.isValid() ? i.row() : -1;
}

void cTestView::updateActions()
{
    // While a run is being queued the rows pass through intermediate states.
    if (m_queueing)
        return;
    const bool enabled = isEnabled();
    const bool rows = m_model->rowCount() > 0;
    // Busy also covers the runner's own queue and results still owed. For example, 3 rows repeated
    // 2 times expect 6 results; after 4 of them, the actions stay locked even when no row is
    // queued between repeats.
    const bool busy = isBusy() || m_runner->hasPendingTests() || m_finished < m_expected;
    const bool anyChecked = !m_model->checkedTests().isEmpty();
    const int row = currentRow();
    const int currentStatus = row >= 0 ? m_model->data(m_model->index(row, ColStatus), StatusRole).toInt() : 0;
    m_runSingle->setEnabled(enabled && rows && !busy && row >= 0);
    m_runChecked->setEnabled(enabled && rows && !busy && anyChecked);
    m_runAll->setEnabled(enabled && rows && !busy);
    // Stopping a single test needs a current row that is running or still queued.
    m_stopSingle->setEnabled(enabled && busy && row >= 0
                             && (currentStatus == StatusRunning || currentStatus == StatusEnqueued));
    m_stopAll->setEnabled(enabled && busy);
    // The last run's results stay reachable after a disconnect.
    m_save->setEnabled(!busy && ((enabled && rows) || m_runner->hasResults()));
    // A run with repeats passes through moments with no row queued: its end
    // is the last expected result, or a cancel.
    const bool nowBusy = isBusy() || m_finished < m_expected;
    // This is edge detection, so the verdict is emitted once per busy-to-idle change. Unlike busy,
    // nowBusy ignores the runner's pending queue.
    if (m_wasBusy && !nowBusy) {
        // The verdict of this run, from its own rows only: a row that failed
        // in an earlier run says nothing about this one.
        bool failed = false, cancelled = m_stopped;
        for (int r : m_runRows) {
            // Rows that were removed since the run started are skipped.
            if (r >= m_model->rowCount())
                continue;
            const int s = m_model->data(m_model->index(r, ColStatus), StatusRole).toInt();
            failed = failed || s == StatusError || s == StatusWarning;
            cancelled = cancelled || s == StatusCanceled || s == StatusUnknown;
        }
        // Cancel takes precedence over failure: one error row and one canceled row give
        // VerdictCancelled.
        emit runFinished(cancelled ? VerdictCancelled : failed ? VerdictFail : VerdictOk);
    }
    m_wasBusy = nowBusy;
}

void cTestView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Disabling the view disables every action except Save, which stays available while the runner
    // still has results.
    if (event->type() == QEvent::EnabledChange)
        updateActions();
}

void cTestView::checked(bool)
{
    updateActions();
}

void cTestView::cleared()
{
    // Resetting the run bookkeeping here means updateActions cannot emit a verdict for rows that
    // no longer exist.
    setErrorVisible(false);
    m_wasBusy = false;
    m_expected = m_finished = 0;
    m_runRows.clear();
    m_stopped = false;
    updateActions();
}

void cTestView::switchCheckState()
{
    // If every row is checked, all are unchecked; otherwise all are checked. For example, 5 rows
    // with 3 checked end with all 5 checked.
    const bool allChecked = m_model->checkedTests().size() == m_model->rowCount();
    for (int r = 0; r < m_model->rowCount(); ++r) {
        const QModelIndex i = m_model->index(r, ColName);
        if (m_model->flags(i) & Qt::ItemIsUserCheckable)
            m_model->setData(i, allChecked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
    }
}

void cTestView::setRepeatCounter(int counter)
{
    // Only run() reads this value; anything below 2 means a single pass.
    m_counter = counter;
}

void cTestView::setErrorVisible(bool flag)
{
    m_errorBar->setVisible(flag);
}

void cTestView::runTest(const QModelIndex &ind)
{
    // Moving to the name column lets a double-click on any column work.
    const QModelIndex i = ind.sibling(ind.row(), ColName);
    if (!i.isValid())
        return;
    const int type = m_model->itemType(i);
    // A folder is expanded in the tree and its children are run one by one, recursively.
    if (type == ItemFolder) {
        m_tree->expand(m_proxy->mapFromSource(i));
        for (int r = 0; r < m_model->rowCount(i); ++r)
            runTest(m_model->index(r, ColName, i));
    } else if (type == ItemName) {
        // Triggering a test that is already running cancels it instead of queueing it again.
        if (m_model->data(m_model->index(i.row(), ColStatus), StatusRole).toInt() == StatusRunning)
            m_runner->cancelCurrentTest();
        else
            m_runner->runTest(m_model->cells(i.row()));
    }
    updateActions();
}

void cTestView::run(const QList<int> &rows)
{
    if (rows.isEmpty())
        return;
    // A run the records cannot keep is not started.
    if (!m_refusal.isEmpty()) {
        emit runRefused(m_refusal);
        return;
    }
    setErrorVisible(false);
    emit runStarted();
    m_runRows = rows;
    m_stopped = false;
    // Each runTest calls updateActions and the queued rows change status. Without this guard, a
    // moment mid-queue could look idle and emit an early verdict.
    m_queueing = true;
    m_finished = 0;
    // For example, 4 rows with a counter of 3 expect 12 results; a counter of 0 or 1 expects 4.
    m_expected = rows.size() * (m_counter < 2 ? 1 : m_counter);
    // A single pass clears the runner's old results and queues the rows one by one. Repeats hand
    // the whole list and the count to the runner, and old results are not cleared here.
    if (m_counter < 2) {
        m_runner->clearResults();
        for (int r : rows)
            runTest(m_model->index(r, ColName));
    } else {
        QList<cTestHandle> handles;
        for (int r : rows)
            handles << cTestHandle(m_model->cells(r));
        m_runner->runTests(handles, m_counter);
    }
    m_queueing = false;
    // Marking the view busy makes sure a verdict follows, even if every result arrived before
    // queueing ended.
    m_wasBusy = true;
    updateActions();
}

void cTestView::runSingle()
{
    const int r = currentRow();
    if (r >= 0)
        run({r});
}

void cTestView::runSelected()
{
    QList<int> rows;
    for (int r = 0; r < m_model->rowCount(); ++r)
        if (m_model->data(m_model->index(r, ColName), Qt::CheckStateRole).toInt() == Qt::Checked)
            rows << r;
    run(rows);
}

void cTestView::runAll()
{
    QList<int> rows;
    for (int r = 0; r < m_model->rowCount(); ++r)
        rows << r;
    run(rows);
}

void cTestView::stopSingle()
{
    // No further results are awaited, so the run can end as soon as no row is busy. m_stopped
    // forces the verdict to cancelled.
    m_expected = 0;
    m_stopped = true;
    const int r = currentRow();
    if (r >= 0)
        m_runner->cancelTest(m_model->cells(r));
    updateActions();
}

void cTestView::stopAll()
{
    m_expected = 0;
    m_stopped = true;
    m_runner->cancelAllTests();
    updateActions();
}

void cTestView::saveTable()
{
    // The window is created once and deleted on close; the QPointer then becomes null, so the next
    // save builds a new one.
    if (!m_logWidget) {
        m_logWidget = new cTestLogWidget(window());
        m_logWidget->setAttribute(Qt::WA_DeleteOnClose);
    }
    // Saved results say which device, which scripts, when and which program.
    const QString head = m_runner->resultsHeader();
    m_logWidget->setTexts(head, m_runner->statistics(), m_runner->shortLog(), m_runner->detailedLog());
    m_logWidget->setSuggestedName(m_runner->resultsFileName());
    QWidget *over = QApplication::activeWindow() ? QApplication::activeWindow() : window();
    const QRect area = over->geometry();
    // The window takes two thirds of the window it opens over, at least 480 by 320, and is centred
    // on it. For example, 1200 by 900 gives 800 by 600.
    m_logWidget->resize(qMax(480, area.width() * 2 / 3), qMax(320, area.height() * 2 / 3));
    m_logWidget->move(area.center() - QPoint(m_logWidget->width() / 2, m_logWidget->height() / 2));
    m_logWidget->show();
    m_logWidget->raise();
}

void cTestView::currentChanged(const QModelIndex &, const QModelIndex &)
{
    updateActions();
}

void cTestView::dataChanged(const QModelIndex &, const QModelIndex &)
{
    updateActions();
}

void cTestView::askUser(const QString &title, const QString &text, const QStringList &names)
{
    // Every question gets an answer, an empty one when there is nothing to ask or the operator cancels.
    QVariantList reply;
    if (!names.isEmpty()) {
        cUserDialog dialog(title, text, names, this);
        if (dialog.exec() == QDialog::Accepted) {
            // Typed values are stored only on accept, so they are offered again the next time the
            // same question is asked.
            dialog.remember();
            for (const QString &v : dialog.values())
                reply << v;
        }
    }
    m_runner->userReply(reply);
}

void cTestView::askChoice(const QString &title, const QString &text, const QStringList &names,
                          const QStringList &answers)
{
    // Same reply rule as askUser, but nothing is remembered, so choices never start pre-selected.
    QVariantList reply;
    if (!names.isEmpty()) {
        cUserDialog dialog(title, text, names, answers, this);
        if (dialog.exec() == QDialog::Accepted) {
            for (const QString &v : dialog.values())
                reply << v;
        }
    }
    m_runner->userReply(reply);
}

void cTestView::testFinished()
{
    ++m_finished;
    updateActions();
    // The bar is only shown here, never hidden, so one failed result keeps it up for the rest of
    // the run.
    if (m_runner->hasErrors())
        setErrorVisible(true);
}

cTestLogWidget *cTestView::logWidget() const
{
    // Null until the first save, and again after that window is closed.
    return m_logWidget;
}
