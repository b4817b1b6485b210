/*
 * Runs the production test bench. cProdDeviceModel holds one DeviceRun per detected tracker, adds
 * and drops rows as the port scanner reports devices, and repaints when runs report from their
 * threads over queued connections. When a run finishes, the model emits runFinished with the row's
 * current index. cProdBench then copies that run's report into cProdResultModel, which lists each
 * passed or failed test plus a bold verdict line per device, and keeps the whole reports for CSV
 * or JSON export. A 500 ms timer refreshes the live columns and recomputes the enabled buttons and
 * the summary counts.
 */
#include "prodbench.h"

#include "portio/portscaner.h"

#include <QApplication>
#include <QDateTime>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSaveFile>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

using namespace DeviceTesting;

namespace {
// Background and foreground pairs for pass, fail and running; idle states only get the grey
// foreground. Both models use them, so the verdict cells and the result cells look alike.
const QColor kPassBg(0xc8, 0xe6, 0xc9), kPassFg(0x1b, 0x5e, 0x20);
const QColor kFailBg(0xff, 0xcd, 0xd2), kFailFg(0xb7, 0x1c, 0x1c);
const QColor kRunBg(0xff, 0xf3, 0xc4), kRunFg(0x7a, 0x52, 0x00);
const QColor kIdleFg(0x60, 0x60, 0x60);
// How long the runs of a closing page may take to end by themselves before
// their ports are closed under them.
constexpr int kQuitGraceMs = 1500;

// Formats milliseconds as minutes and seconds: for example, 125400 ms gives 125 s, shown as
// "02:05". Zero or negative gives empty text, so a run with no elapsed time shows nothing. Minutes
// are not capped, so 3600 s shows as "60:00".
QString elapsedText(qint64 ms)
{
    if (ms <= 0)
        return QString();
    const qint64 s = ms / 1000;
    return QStringLiteral("%1:%2").arg(s / 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
}
} // namespace

// ---- devices -----------------------------------------------------------------

cProdDeviceModel::cProdDeviceModel(QObject *parent) : QAbstractTableModel(parent) {}

cProdDeviceModel::~cProdDeviceModel()
{
    // Every run is stopped at once and their threads are joined here; one
    // blocked in a long read has its port closed rather than waited out.
    QList<DeviceRun *> runs;
    for (auto &r : m_rows)
        runs << r.run.get();
    // The runs are passed as raw pointers. m_rows keeps owning them, and members are destroyed
    // only after this body, so every run outlives endRuns.
    endRuns(runs, kQuitGraceMs, kQuitGraceMs);
}

int cProdDeviceModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

int cProdDeviceModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : ColumnCount; }

DeviceRun *cProdDeviceModel::run(int row) const
{
    // Any row out of range, including the -1 returned by rowOfPort, gives nullptr.
    return row >= 0 && row < int(m_rows.size()) ? m_rows[size_t(row)].run.get() : nullptr;
}

bool cProdDeviceModel::unplugged(int row) const
{
    return row >= 0 && row < int(m_rows.size()) && m_rows[size_t(row)].unplugged;
}

// Linear search by port path; -1 when no row has it. Each path appears in at most one row, because
// addDevice refuses a path already listed.
int cProdDeviceModel::rowOfPort(const QString &path) const
{
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].run->portPath() == path)
            return int(i);
    return -1;
}

bool cProdDeviceModel::addDevice(const port::sIODevice &device)
{
    // A listed port is never added twice. If its row was marked unplugged because its run was
    // still busy, the device coming back clears the mark, so the row shows its real state again.
    const int existing = rowOfPort(device.path());
    if (existing >= 0) {
        if (m_rows[size_t(existing)].unplugged) {
            m_rows[size_t(existing)].unplugged = false;
            emit dataChanged(index(existing, 0), index(existing, ColumnCount - 1));
        }
        return false;
    }
    // The row goes at the end, so the insert notifications bracket exactly the one push_back
    // below.
    const int row = int(m_rows.size());
    beginInsertRows(QModelIndex(), row, row);
    sRow r;
    r.run.reset(new DeviceRun(device));
    DeviceRun *run = r.run.get();
    // The store and base given earlier to setRecords are applied here too, so rows added later
    // still record.
    run->setRecords(m_store, m_recordBase);
    // The run reports from its own thread.
    connect(run, &DeviceRun::changed, this, &cProdDeviceModel::refresh, Qt::QueuedConnection);
    // A start requested while probing is carried out here once the probe ends. The row is found
    // again by pointer, since removals may have shifted its index. An unplugged row loses the
    // pending start without starting.
    connect(run, &DeviceRun::probed, this, [this, run] {
        for (size_t i = 0; i < m_rows.size(); ++i)
            if (m_rows[i].run.get() == run && m_rows[i].startPending) {
                m_rows[i].startPending = false;
                if (!m_rows[i].unplugged)
                    run->start();
            }
    }, Qt::QueuedConnection);
    // The row index is looked up by pointer at the moment the run finishes, because rows above it
    // may have been removed since it was added.
    connect(run, &DeviceRun::finished, this, [this, run] {
        for (size_t i = 0; i < m_rows.size(); ++i)
            if (m_rows[i].run.get() == run)
                emit runFinished(int(i));
    }, Qt::QueuedConnection);
    m_rows.push_back(std::move(r));
    endInsertRows();
    // The probe starts only after the row is inserted and its signals are connected, so none of
    // its reports can be missed.
    run->probe();
    return true;
}

void cProdDeviceModel::startRow(int row)
{
    DeviceRun *r = run(row);
    if (!r || unplugged(row))
        return;
    // A probing run cannot start yet. The request is remembered and the row repainted to show
    // "Probing, then start"; the probed handler above then starts it.
    if (r->phase() == DeviceRun::Probing) {
        m_rows[size_t(row)].startPending = true;
        emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
        return;
    }
    r->start();
}

bool cProdDeviceModel::startPending(int row) const
{
    return row >= 0 && row < int(m_rows.size()) && m_rows[size_t(row)].startPending;
}

void cProdDeviceModel::cancelStart(int row)
{
    if (row >= 0 && row < int(m_rows.size()))
        m_rows[size_t(row)].startPending = false;
}

void cProdDeviceModel::setRecords(records::cRecordStore *store, const records::sRunRecord &base)
{
    m_store = store;
    m_recordBase = base;
    for (auto &r : m_rows)
        r.run->setRecords(store, base);
}

// Only valid devices whose type begins with "ST GNSS" become rows. Rows are then walked from the
// end, so erasing one does not shift the indices still to be visited.
void cProdDeviceModel::syncDevices(const QList<port::sIODevice> &present)
{
    for (const port::sIODevice &d : present)
        if (d.type.startsWith(QLatin1String("ST GNSS")) && d.isValid())
            addDevice(d);
    for (int row = int(m_rows.size()) - 1; row >= 0; --row) {
        sRow &r = m_rows[size_t(row)];
        bool found = false;
        for (const port::sIODevice &d : present)
            found = found || d.path() == r.run->portPath();
        if (found)
            continue;
        if (r.run->busy()) {
            // A device that went away mid-run stays until its run ends.
            r.unplugged = true;
            emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
            continue;
        }
        // An idle run whose device is gone is removed. Erasing its sRow destroys the DeviceRun
        // through the unique_ptr.
        beginRemoveRows(QModelIndex(), row, row);
        m_rows.erase(m_rows.begin() + row);
        endRemoveRows();
    }
}

void cProdDeviceModel::refresh()
{
    // Covers the columns from Serial to the last, for every row. An empty model has no valid
    // index, hence the guard.
    if (!m_rows.empty())
        emit dataChanged(index(0, Serial), index(int(m_rows.size()) - 1, ColumnCount - 1));
}

QVariant cProdDeviceModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case Port: return tr("Port");
    case Board: return tr("Board type");
    case Serial: return tr("Serial number");
    case Plan: return tr("Plan");
    case Progress: return tr("Progress");
    case Verdict: return tr("Verdict");
    case Time: return tr("Time");
    case Details: return tr("Details");
    default: return QVariant();
    }
}

// What the operator wants to know at a glance: the test running now, or why
// the device failed.
static QString detailsOf(const DeviceRun *r)
{
    // While running, shows the first test whose status is TEST_RUNNING as "name...". Otherwise the
    // run's error takes precedence over the first failed test, whose comment is collapsed to one
    // line.
    const QList<TestResult> tests = r->liveTests();
    if (r->phase() == DeviceRun::Running) {
        for (const TestResult &t : tests)
            if (t.status == TEST_RUNNING)
                return cProdDeviceModel::tr("%1...").arg(t.name);
        return QString();
    }
    if (!r->error().isEmpty())
        return r->error();
    for (const TestResult &t : tests)
        if (t.status == TEST_FAILED)
            return QStringLiteral("%1: %2").arg(t.name, t.comment.simplified());
    return QString();
}

QVariant cProdDeviceModel::data(const QModelIndex &index, int role) const
{
    // The run's state is read once into locals for all roles; an index past the rows yields no
    // data.
    const DeviceRun *r = run(index.row());
    if (!r)
        return QVariant();
    const DeviceRun::Phase phase = r->phase();
    const QString verdict = r->verdict();
    const QString error = r->error();
    const QStringList plan = r->plan();
    const bool gone = unplugged(index.row());

    // One word for the state of the row, and its colours.
    QString state;
    QColor bg, fg;
    // The state is chosen in this order: probing, running, the verdicts PASS, FAIL and STOPPED,
    // then any error as "Not testable", and otherwise "Ready". So a FAIL verdict shows as FAIL
    // even when the run also has an error.
    if (phase == DeviceRun::Probing) {
        state = startPending(index.row()) ? tr("Probing, then start") : tr("Probing...");
        fg = kIdleFg;
    } else if (phase == DeviceRun::Running) {
        // TEST_RUNNING_FAILED is a run still going after a test has failed; it already gets the
        // failure colours.
        const bool failing = r->status() == TEST_RUNNING_FAILED;
        state = failing ? tr("Running, failed") : tr("Running");
        bg = failing ? kFailBg : kRunBg;
        fg = failing ? kFailFg : kRunFg;
    } else if (verdict == QLatin1String("PASS")) {
        state = tr("PASS");
        bg = kPassBg;
        fg = kPassFg;
    } else if (verdict == QLatin1String("FAIL")) {
        state = tr("FAIL");
        bg = kFailBg;
        fg = kFailFg;
    } else if (verdict == QLatin1String("STOPPED")) {
        state = tr("Stopped");
        fg = kIdleFg;
    } else if (!error.isEmpty()) {
        state = tr("Not testable");
        fg = kFailFg;
    } else {
        state = tr("Ready");
        fg = kIdleFg;
    }
    // The column is narrow: an unplugged tracker says so in one word, the
    // tool tip says what it was doing.
    const QString before = state;
    if (gone)
        state = tr("Unplugged");

    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case Port: return r->ioDevice().name.isEmpty() ? r->portPath()
                                                      : QStringLiteral("%1 (%2)").arg(r->portPath(), r->ioDevice().name);
        // A board type not yet known shows "..." while probing, rather than a blank cell.
        case Board: return r->board().isEmpty() && phase == DeviceRun::Probing ? QStringLiteral("...") : r->board();
        case Serial: return r->serial();
        case Plan: return plan.isEmpty() ? QString() : tr("%n test(s)", nullptr, plan.size());
        case Progress: return plan.isEmpty() ? QString() : QStringLiteral("%1/%2").arg(r->testsDone()).arg(plan.size());
        case Verdict: return state;
        case Time: return elapsedText(r->elapsedMs());
        case Details: return detailsOf(r);
        default: return QVariant();
        }
    case ProgressRole:
        if (plan.isEmpty())
            return -1;
        // Percent of the plan done with integer division: for example, 3 of 8 tests gives 300/8 =
        // 37. A finished run that passed always shows 100. -1 for an empty plan tells
        // cProgressDelegate to paint plain text.
        return phase == DeviceRun::Done && verdict == QLatin1String("PASS") ? 100 : r->testsDone() * 100 / plan.size();
    case Qt::ToolTipRole:
        if (index.column() == Plan && !plan.isEmpty())
            return plan.join(QLatin1Char('\n'));
        // The tool tip names the state from before the unplugging, for example "Unplugged (was:
        // Running)", and adds the error when there is one.
        if (index.column() == Verdict && gone)
            return error.isEmpty() ? tr("Unplugged (was: %1)").arg(before)
                                   : tr("Unplugged (was: %1): %2").arg(before, error);
        if (index.column() == Verdict && !error.isEmpty())
            return error;
        if (index.column() == Port)
            return r->ioDevice().id;
        if (index.column() == Details)
            return detailsOf(r);
        return QVariant();
    case Qt::BackgroundRole:
        // Only the Verdict cell is coloured. Ready rows leave bg invalid, so no background is
        // returned and the alternating row colour shows.
        return index.column() == Verdict && bg.isValid() ? QVariant(bg) : QVariant();
    case Qt::ForegroundRole:
        return index.column() == Verdict && fg.isValid() ? QVariant(fg) : QVariant();
    case Qt::FontRole:
        // Bold is kept for the final verdicts PASS and FAIL; a stopped run stays regular.
        if (index.column() == Verdict && (verdict == QLatin1String("PASS") || verdict == QLatin1String("FAIL"))) {
            QFont f;
            f.setBold(true);
            return f;
        }
        return QVariant();
    case Qt::TextAlignmentRole:
        return index.column() == Verdict || index.column() == Time || index.column() == Progress
                   ? QVariant(int(Qt::AlignCenter))
                   : QVariant();
    default:
        return QVariant();
    }
}

void cProgressDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Rows without a plan give -1 and are painted as ordinary text. Other rows get a 0 to 100 bar,
    // inset by 4 px, carrying the "done/total" display text.
    const int value = index.data(cProdDeviceModel::ProgressRole).toInt();
    if (value < 0) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionProgressBar bar;
    bar.rect = option.rect.adjusted(4, 4, -4, -4);
    bar.minimum = 0;
    bar.maximum = 100;
    bar.progress = value;
    bar.text = index.data(Qt::DisplayRole).toString();
    bar.textVisible = true;
    bar.textAlignment = Qt::AlignCenter;
    // The item's own state, such as selected or enabled, is kept, and the horizontal flag is added
    // for the style.
    bar.state = option.state | QStyle::State_Horizontal;
    QApplication::style()->drawControl(QStyle::CE_ProgressBar, &bar, painter);
}

// ---- results -----------------------------------------------------------------

int cProdResultModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_lines.size(); }

int cProdResultModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant cProdResultModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case Finished: return tr("Time");
    case Port: return tr("Port");
    case Serial: return tr("Serial number");
    case Test: return tr("Test");
    case Result: return tr("Result");
    case Comment: return tr("Comment");
    default: return QVariant();
    }
}

QVariant cProdResultModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_lines.size())
        return QVariant();
    const sLine &l = m_lines.at(index.row());
    // Verdict lines are judged by their verdict text and test lines by their status. Anything that
    // neither passed nor failed shows as "Stopped" or "Not run", in grey.
    const bool passed = l.verdict ? l.verdictText == QLatin1String("PASS") : l.status == TEST_PASSED;
    const bool failed = l.verdict ? l.verdictText == QLatin1String("FAIL") : l.status == TEST_FAILED;
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case Finished: return l.finished;
        case Port: return l.port;
        case Serial: return l.serial;
        case Test: return l.verdict ? tr("Device verdict") : l.test;
        case Result:
            if (l.verdict)
                return passed ? tr("PASS") : failed ? tr("FAIL") : tr("Stopped");
            return l.status == TEST_PASSED ? tr("PASS") : l.status == TEST_FAILED ? tr("FAIL") : tr("Not run");
        case Comment: return l.comment;
        default: return QVariant();
        }
    case Qt::BackgroundRole:
        if (index.column() == Result)
            return passed ? QVariant(kPassBg) : failed ? QVariant(kFailBg) : QVariant();
        return QVariant();
    case Qt::ForegroundRole:
        if (index.column() == Result)
            return passed ? QVariant(kPassFg) : failed ? QVariant(kFailFg) : QVariant(kIdleFg);
        return QVariant();
    case Qt::FontRole:
        if (l.verdict) {
            QFont f;
            f.setBold(true);
            return f;
        }
        return QVariant();
    case Qt::ToolTipRole:
        return index.column() == Comment ? QVariant(l.comment) : QVariant();
    default:
        return QVariant();
    }
}

void cProdResultModel::addReport(const DeviceReport &report)
{
    QList<sLine> lines;
    const QString when = QDateTime::currentDateTime().toString(QStringLiteral("hh:mm:ss"));
    // Only tests that passed or failed become lines. All lines of one report share a single
    // wall-clock time to the second.
    for (const TestResult &t : report.tests) {
        if (t.status != TEST_PASSED && t.status != TEST_FAILED)
            continue;
        sLine l;
        l.finished = when;
        l.port = report.port;
        l.serial = report.serial;
        l.test = t.name;
        l.status = t.status;
        l.comment = t.comment.simplified();
        lines << l;
    }
    // A verdict line is always appended, so even a report with no finished tests adds one row.
    sLine v;
    v.finished = when;
    v.port = report.port;
    v.serial = report.serial;
    v.verdict = true;
    v.verdictText = report.verdict;
    // The verdict line's comment is the error, or else the duration with one decimal: for example,
    // 12.34 gives "12.3 s".
    v.comment = report.error.isEmpty() ? tr("%1 s").arg(report.seconds, 0, 'f', 1) : report.error;
    lines << v;
    // lines holds at least the verdict line, so the last index is never below the first.
    beginInsertRows(QModelIndex(), m_lines.size(), m_lines.size() + lines.size() - 1);
    m_lines << lines;
    // Whole reports are kept alongside the lines; exports and the summary count use these, not the
    // table rows.
    m_reports << report;
    endInsertRows();
}

void cProdResultModel::clear()
{
    // Drops both the lines and the reports. The buttons follow through the modelReset connection.
    beginResetModel();
    m_lines.clear();
    m_reports.clear();
    endResetModel();
}

// ---- the bench -----------------------------------------------------------------

cProdBench::cProdBench(QWidget *parent)
    : QWidget(parent), m_devices(new cProdDeviceModel(this)), m_results(new cProdResultModel(this)),
      m_tick(new QTimer(this))
{
    // Lays out a title, a hint, the button row, and a vertical splitter: devices above with
    // stretch 3, and the summary with the results below with stretch 2.
    auto *layout = new QVBoxLayout(this);
    auto *title = new QLabel(tr("Production testing"), this);
    QFont tf = title->font();
    tf.setPointSizeF(tf.pointSizeF() * 1.3);
    tf.setBold(true);
    title->setFont(tf);
    auto *hint = new QLabel(tr("Every connected tracker is listed and probed for its board type and test plan. "
                               "Start one or all; each device is tested on its own."),
                            this);
    hint->setWordWrap(true);
    layout->addWidget(title);
    layout->addWidget(hint);

    auto *buttons = new QHBoxLayout();
    m_startAll = new QPushButton(tr("Start all"), this);
    m_stopAll = new QPushButton(tr("Stop all"), this);
    m_startSel = new QPushButton(tr("Start selected"), this);
    m_stopSel = new QPushButton(tr("Stop selected"), this);
    m_refresh = new QPushButton(tr("Refresh"), this);
    m_csv = new QPushButton(tr("Export CSV..."), this);
    m_json = new QPushButton(tr("Export JSON..."), this);
    m_clear = new QPushButton(tr("Clear results"), this);
    // Object names let these widgets be found with findChild.
    m_startAll->setObjectName(QStringLiteral("prodStartAll"));
    m_stopAll->setObjectName(QStringLiteral("prodStopAll"));
    for (QPushButton *b : {m_startAll, m_stopAll, m_startSel, m_stopSel, m_refresh})
        buttons->addWidget(b);
    buttons->addStretch(1);
    for (QPushButton *b : {m_csv, m_json, m_clear})
        buttons->addWidget(b);
    layout->addLayout(buttons);

    auto *split = new QSplitter(Qt::Vertical, this);
    m_deviceView = new QTableView(split);
    m_deviceView->setObjectName(QStringLiteral("prodDevices"));
    m_deviceView->setModel(m_devices);
    // The delegate is parented to the view, so the view deletes it.
    m_deviceView->setItemDelegateForColumn(cProdDeviceModel::Progress, new cProgressDelegate(m_deviceView));
    m_deviceView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_deviceView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_deviceView->setAlternatingRowColors(true);
    m_deviceView->verticalHeader()->hide();
    m_deviceView->verticalHeader()->setDefaultSectionSize(28);
    m_deviceView->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_deviceView->horizontalHeader()->setStretchLastSection(true);
    m_deviceView->setColumnWidth(cProdDeviceModel::Port, 230);
    m_deviceView->setColumnWidth(cProdDeviceModel::Board, 125);
    m_deviceView->setColumnWidth(cProdDeviceModel::Serial, 105);
    m_deviceView->setColumnWidth(cProdDeviceModel::Plan, 70);
    m_deviceView->setColumnWidth(cProdDeviceModel::Progress, 120);
    m_deviceView->setColumnWidth(cProdDeviceModel::Verdict, 110);
    m_deviceView->setColumnWidth(cProdDeviceModel::Time, 60);

    auto *lower = new QWidget(split);
    auto *lowerLayout = new QVBoxLayout(lower);
    lowerLayout->setContentsMargins(0, 0, 0, 0);
    m_summary = new QLabel(lower);
    lowerLayout->addWidget(m_summary);
    m_resultView = new QTableView(lower);
    m_resultView->setObjectName(QStringLiteral("prodResults"));
    m_resultView->setModel(m_results);
    m_resultView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_resultView->setAlternatingRowColors(true);
    m_resultView->verticalHeader()->hide();
    m_resultView->horizontalHeader()->setStretchLastSection(true);
    m_resultView->setColumnWidth(cProdResultModel::Finished, 80);
    m_resultView->setColumnWidth(cProdResultModel::Port, 100);
    m_resultView->setColumnWidth(cProdResultModel::Serial, 110);
    m_resultView->setColumnWidth(cProdResultModel::Test, 170);
    m_resultView->setColumnWidth(cProdResultModel::Result, 70);
    lowerLayout->addWidget(m_resultView);
    split->addWidget(m_deviceView);
    split->addWidget(lower);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    layout->addWidget(split, 1);

    connect(m_startAll, &QPushButton::clicked, this, &cProdBench::startAll);
    connect(m_stopAll, &QPushButton::clicked, this, &cProdBench::stopAll);
    connect(m_startSel, &QPushButton::clicked, this, &cProdBench::startSelected);
    connect(m_stopSel, &QPushButton::clicked, this, &cProdBench::stopSelected);
    connect(m_refresh, &QPushButton::clicked, this, &cProdBench::rescan);
    connect(m_csv, &QPushButton::clicked, this, [this] { exportWithDialog(false); });
    connect(m_json, &QPushButton::clicked, this, [this] { exportWithDialog(true); });
    connect(m_clear, &QPushButton::clicked, this, &cProdBench::clearResults);
    connect(m_devices, &cProdDeviceModel::runFinished, this, &cProdBench::onRunFinished);
    // The buttons depend on the selection and on the results, so they are rechecked when either
    // changes, and not only on the tick.
    connect(m_deviceView->selectionModel(), &QItemSelectionModel::selectionChanged, this, &cProdBench::updateButtons);
    connect(m_results, &QAbstractItemModel::rowsInserted, this, &cProdBench::updateButtons);
    connect(m_results, &QAbstractItemModel::modelReset, this, &cProdBench::updateButtons);
    // The time column and the running rows move on their own.
    connect(m_tick, &QTimer::timeout, this, [this] {
        m_devices->refresh();
        updateButtons();
    });
    m_tick->start(500);
    // Sets the buttons and summary right away, before the first tick.
    updateButtons();
}

cProdBench::~cProdBench()
{
    // Unregisters from the shared scanner, so it keeps no client entry and no connection for this
    // bench.
    setScanning(false);
}

void cProdBench::setScanning(bool on)
{
    // Repeated calls with the same state do nothing, so there is no double connect and no double
    // removal of the client.
    if (on == m_scanning)
        return;
    m_scanning = on;
    cPortScaner *scanner = cSingletonT<cPortScaner>::instance();
    if (on) {
        // Queued, so devicesChanged runs from the event loop rather than inside the scanner's
        // emit.
        connect(scanner, &cPortScaner::devicesChanged, this, &cProdBench::devicesChanged, Qt::QueuedConnection);
        scanner->addClient(this);
        // Scans at once, so the table fills without waiting for the scanner's next change.
        rescan();
    } else {
        disconnect(scanner, &cPortScaner::devicesChanged, this, &cProdBench::devicesChanged);
        scanner->removeClient(this);
    }
}

void cProdBench::rescan()
{
    cPortScaner *scanner = cSingletonT<cPortScaner>::instance();
    scanner->scanNow();
    // Syncs right after scanNow, without waiting for the signal. A later devicesChanged finds
    // nothing new, since addDevice skips ports already listed.
    devicesChanged();
}

void cProdBench::devicesChanged()
{
    m_devices->syncDevices(cSingletonT<cPortScaner>::instance()->devices());
    updateButtons();
}

QList<int> cProdBench::selectedRows() const
{
    QList<int> rows;
    for (const QModelIndex &i : m_deviceView->selectionModel()->selectedRows())
        rows << i.row();
    return rows;
}

void cProdBench::startAll()
{
    // readyToStart gates every start before any row is touched. startRow itself skips unplugged
    // rows and defers probing ones.
    if (!readyToStart())
        return;
    for (int row = 0; row < m_devices->rowCount(); ++row)
        m_devices->startRow(row);
    updateButtons();
}

void cProdBench::stopAll()
{
    for (int row = 0; row < m_devices->rowCount(); ++row) {
        // The pending start is cancelled first, so a row still probing does not start once its
        // probe ends.
        m_devices->cancelStart(row);
        m_devices->run(row)->stop();
    }
}

void cProdBench::startSelected()
{
    if (!readyToStart())
        return;
    for (int row : selectedRows())
        m_devices->startRow(row);
    updateButtons();
}

void cProdBench::stopSelected()
{
    for (int row : selectedRows()) {
        m_devices->cancelStart(row);
        m_devices->run(row)->stop();
    }
}

void cProdBench::onRunFinished(int row)
{
    // The report comes from the run at the emitted row index; if no run is at that index, nothing
    // is added.
    if (DeviceRun *r = m_devices->run(row))
        m_results->addReport(r->report());
    m_resultView->scrollToBottom();
    m_devices->refresh();
    updateButtons();
}

void cProdBench::updateButtons()
{
    int busy = 0, passed = 0, failed = 0, idle = 0;
    // Each row counts once: busy first, then by the verdicts PASS or FAIL, otherwise as idle.
    for (int row = 0; row < m_devices->rowCount(); ++row) {
        const DeviceRun *r = m_devices->run(row);
        if (r->busy())
            ++busy;
        else if (r->verdict() == QLatin1String("PASS"))
            ++passed;
        else if (r->verdict() == QLatin1String("FAIL"))
            ++failed;
        else
            ++idle;
    }
    const int total = m_devices->rowCount();
    bool selIdle = false, selBusy = false;
    // Start selected is enabled when any selected row is not Running, and Stop selected when any
    // selected row is busy.
    for (int row : selectedRows()) {
        selBusy = selBusy || m_devices->run(row)->busy();
        selIdle = selIdle || m_devices->run(row)->phase() != DeviceRun::Running;
    }
    // A probing row can be started: it runs once its probe ends.
    int startable = 0;
    // Sums booleans: a row counts when it is not Running, has no pending start and is not
    // unplugged. For example, rows that are Running, Probing and finished give 2.
    for (int row = 0; row < total; ++row)
        startable += m_devices->run(row)->phase() != DeviceRun::Running && !m_devices->startPending(row)
                     && !m_devices->unplugged(row);
    m_startAll->setEnabled(startable > 0);
    m_stopAll->setEnabled(busy > 0);
    m_startSel->setEnabled(selIdle);
    m_stopSel->setEnabled(selBusy);
    // Export and clear need at least one finished report.
    const bool haveResults = !m_results->reports().isEmpty();
    m_csv->setEnabled(haveResults);
    m_json->setEnabled(haveResults);
    m_clear->setEnabled(haveResults);
    m_summary->setText(total == 0 ? tr("No tracker connected.")
                                  : tr("Devices: %1   working: %2   passed: %3   failed: %4   results: %5")
                                        .arg(total).arg(busy).arg(passed).arg(failed).arg(m_results->reports().size()));
}

bool cProdBench::exportResults(const QString &path, bool json)
{
    // Writes through QSaveFile, so the target is replaced only when commit succeeds. An open
    // failure or a short write returns false before commit, and the file stays unchanged.
    const QByteArray data = json ? reportsToJson(m_results->reports()) : reportsToCsv(m_results->reports());
    QSaveFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size() && f.commit();
}

void cProdBench::exportWithDialog(bool json)
{
    // The suggested file name carries the current date and time to the second, with the extension
    // matching the format.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    const QString path = QFileDialog::getSaveFileName(
        this, json ? tr("Export results as JSON") : tr("Export results as CSV"),
        QStringLiteral("prodtest-%1.%2").arg(stamp, json ? QStringLiteral("json") : QStringLiteral("csv")),
        json ? tr("JSON files (*.json)") : tr("CSV files (*.csv)"));
    // An empty path means the dialog was cancelled, so nothing is written and no warning is shown.
    if (path.isEmpty())
        return;
    if (!exportResults(path, json))
        QMessageBox::warning(this, tr("Export results"), tr("Cannot write %1.").arg(path));
}
