/*
 * Shows past runs from a records store: a table of runs above a table of one run's tests, with
 * filters and exports. search builds an sRecordQuery from the filter fields, asks the store for
 * matching runs and hands them to cHistoryModel. Opening a row loads that run in full from the
 * store and hands it to cHistoryTestModel. Export reloads each selected run, or every run found
 * when nothing is selected, converts the list to CSV, JSON or JUnit and writes it through
 * QSaveFile. Search and the export buttons are enabled only while setStore holds an open store,
 * which the view reads through find, load and describe.
 */
#include "historyview.h"

#include "records/recordexport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

using namespace records;

namespace {
// Background and text colours for PASS, FAIL and INCOMPLETE, chosen by colours; kIdleFg is the
// text colour for any other value.
const QColor kPassBg(0xc8, 0xe6, 0xc9), kPassFg(0x1b, 0x5e, 0x20);
const QColor kFailBg(0xff, 0xcd, 0xd2), kFailFg(0xb7, 0x1c, 0x1c);
const QColor kOpenBg(0xff, 0xf3, 0xc4), kOpenFg(0x7a, 0x52, 0x00);
const QColor kIdleFg(0x60, 0x60, 0x60);

// Shows a timestamp in local time as year-month-day and 24-hour time; an invalid time, such as an
// unset one, gives an empty cell.
QString local(const QDateTime &t)
{
    return t.isValid() ? t.toLocalTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) : QString();
}

// Colours of a verdict or a test result.
bool colours(const QString &v, QColor *bg, QColor *fg)
{
    // For the three known results it sets both colours and returns true. For anything else, such
    // as an empty string, it sets only fg to kIdleFg and returns false, so callers paint no
    // background but still get a text colour.
    if (v == QLatin1String("PASS")) {
        *bg = kPassBg;
        *fg = kPassFg;
    } else if (v == QLatin1String("FAIL")) {
        *bg = kFailBg;
        *fg = kFailFg;
    } else if (v == QLatin1String("INCOMPLETE")) {
        *bg = kOpenBg;
        *fg = kOpenFg;
    } else {
        *fg = kIdleFg;
        return false;
    }
    return true;
}

// "444", or "444 -> 999" for a run that ended on another tracker.
QString changed(const QString &start, const QString &end)
{
    // An empty end, or one equal to the start, shows the start alone: ("444", "") and ("444",
    // "444") both give "444", while ("444", "999") joins the two with an arrow.
    return end.isEmpty() || end == start ? start : QStringLiteral("%1 \u2192 %2").arg(start, end);
}
} // namespace

// ---- runs --------------------------------------------------------------------

int cHistoryModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_runs.size(); }

// A flat table: child indexes have no rows or columns.
int cHistoryModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : ColumnCount; }

// Only horizontal display headers have text. Each case is picked by column name, so the headers
// follow the Column enum order, not the order of the cases here.
QVariant cHistoryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case Run: return tr("Run");
    case Started: return tr("Started");
    case Verdict: return tr("Verdict");
    case NumberDevice: return tr("Serial number");
    case FactoryNumber: return tr("Factory number");
    case Station: return tr("Station");
    case Operator: return tr("Operator");
    case Port: return tr("Port");
    case Board: return tr("Board type");
    case Plan: return tr("Plan");
    case Error: return tr("Error");
    default: return QVariant();
    }
}

// An invalid index or a row past the list gives an empty QVariant for every role.
QVariant cHistoryModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_runs.size())
        return QVariant();
    const sRunRecord &r = m_runs.at(index.row());
    QColor bg, fg;
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case Run: return QString::number(r.id);
        case Started: return local(r.started);
        case Verdict: return r.verdict;
        // Serial and factory numbers show the start and the end identity when they differ, through
        // changed.
        case NumberDevice: return changed(r.identityStart.numberDevice, r.identityEnd.numberDevice);
        case FactoryNumber: return changed(r.identityStart.factoryNumber, r.identityEnd.factoryNumber);
        case Station: return r.station;
        case Operator: return r.operatorName;
        case Port: return r.port;
        case Board: return r.board;
        case Plan: return r.planName;
        case Error: return r.error;
        default: return QVariant();
        }
    // Tooltips add detail the cell hides: the plan's hash, the port's device id, the full error,
    // and a note for runs marked incomplete.
    case Qt::ToolTipRole:
        if (index.column() == Plan && !r.planSha256.isEmpty())
            return tr("SHA-256 %1").arg(r.planSha256);
        if (index.column() == Port)
            return r.deviceId;
        if (index.column() == Error)
            return r.error;
        if (index.column() == Verdict && r.verdict == QLatin1String(kIncomplete))
            return tr("The run never ended: the program or the computer stopped during it.");
        return QVariant();
    case Qt::BackgroundRole:
        // Only the Verdict cell gets a background, and only for a verdict that colours knows.
        return index.column() == Verdict && colours(r.verdict, &bg, &fg) ? QVariant(bg) : QVariant();
    case Qt::ForegroundRole:
        if (index.column() != Verdict)
            return QVariant();
        // The return value is ignored here, so an unknown verdict still gets kIdleFg as its text
        // colour.
        colours(r.verdict, &bg, &fg);
        return fg;
    case Qt::FontRole:
        if (index.column() == Verdict) {
            QFont f;
            f.setBold(true);
            return f;
        }
        return QVariant();
    case Qt::TextAlignmentRole:
        // The run id and the verdict are centred; other columns keep the view's default alignment.
        return index.column() == Verdict || index.column() == Run ? QVariant(int(Qt::AlignCenter)) : QVariant();
    default:
        return QVariant();
    }
}

// A full reset, so the views drop any selection made in the previous results.
void cHistoryModel::setRuns(const QList<sRunRecord> &runs)
{
    beginResetModel();
    m_runs = runs;
    endResetModel();
}

// ---- tests -------------------------------------------------------------------

int cHistoryTestModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_run.tests.size(); }

// Also flat: child indexes have no rows or columns.
int cHistoryTestModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant cHistoryTestModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case Test: return tr("Test");
    case Kind: return tr("Kind");
    case Result: return tr("Result");
    case Started: return tr("Started");
    case Duration: return tr("Duration");
    case Comment: return tr("Comment");
    default: return QVariant();
    }
}

// Follows the same scheme as the run table, over the tests of the opened run; here the Result
// column is the one that gets colours.
QVariant cHistoryTestModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_run.tests.size())
        return QVariant();
    const sTestRow &t = m_run.tests.at(index.row());
    QColor bg, fg;
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case Test: return t.name;
        case Kind: return t.kind;
        case Result: return t.status;
        case Started: return local(t.started);
        // Milliseconds are shown as seconds with one decimal: 1500 gives "1.5 s".
        case Duration: return tr("%1 s").arg(t.durationMs / 1000.0, 0, 'f', 1);
        // simplified folds line breaks and runs of spaces into single spaces so a long comment
        // stays on one row; the tooltip keeps the original text.
        case Comment: return t.comment.simplified();
        default: return QVariant();
        }
    case Qt::ToolTipRole:
        return index.column() == Comment ? QVariant(t.comment) : QVariant();
    case Qt::BackgroundRole:
        return index.column() == Result && colours(t.status, &bg, &fg) ? QVariant(bg) : QVariant();
    case Qt::ForegroundRole:
        if (index.column() != Result)
            return QVariant();
        colours(t.status, &bg, &fg);
        return fg;
    default:
        return QVariant();
    }
}

// Replaces the whole run; an empty sRunRecord clears the table.
void cHistoryTestModel::setRun(const sRunRecord &run)
{
    beginResetModel();
    m_run = run;
    endResetModel();
}

// ---- the view ------------------------------------------------------------------

cHistoryView::cHistoryView(QWidget *parent)
    : QWidget(parent), m_runs(new cHistoryModel(this)), m_tests(new cHistoryTestModel(this))
{
    setObjectName(QStringLiteral("historyView"));
    auto *layout = new QVBoxLayout(this);

    auto *search = new QHBoxLayout();
    m_serial = new QLineEdit(this);
    m_serial->setObjectName(QStringLiteral("historySerial"));
    m_serial->setPlaceholderText(tr("Serial or factory number"));
    m_serial->setClearButtonEnabled(true);
    m_useSince = new QCheckBox(tr("From"), this);
    // From starts a week back and To starts at today. Both stay disabled until their check box is
    // ticked, and search ignores a date whose box is unticked.
    m_since = new QDateEdit(QDate::currentDate().addDays(-7), this);
    m_useUntil = new QCheckBox(tr("to"), this);
    m_until = new QDateEdit(QDate::currentDate(), this);
    for (QDateEdit *d : {m_since, m_until}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        d->setEnabled(false);
    }
    connect(m_useSince, &QCheckBox::toggled, m_since, &QWidget::setEnabled);
    connect(m_useUntil, &QCheckBox::toggled, m_until, &QWidget::setEnabled);
    m_verdict = new QComboBox(this);
    m_verdict->setObjectName(QStringLiteral("historyVerdict"));
    // The first entry has empty data, and search passes that empty string as the verdict filter
    // when any verdict is wanted.
    m_verdict->addItem(tr("Any verdict"), QString());
    for (const char *v : {kPass, kFail, kStopped, kIncomplete})
        m_verdict->addItem(QLatin1String(v), QLatin1String(v));
    m_station = new QLineEdit(this);
    m_station->setPlaceholderText(tr("Station"));
    m_station->setClearButtonEnabled(true);
    m_search = new QPushButton(tr("Search"), this);
    m_search->setObjectName(QStringLiteral("historySearch"));
    m_search->setDefault(true);
    search->addWidget(m_serial, 2);
    search->addWidget(m_useSince);
    search->addWidget(m_since);
    search->addWidget(m_useUntil);
    search->addWidget(m_until);
    search->addWidget(m_verdict);
    search->addWidget(m_station, 1);
    search->addWidget(m_search);
    layout->addLayout(search);

    auto *bar = new QHBoxLayout();
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("historyStatus"));
    m_status->setWordWrap(true);
    m_csv = new QPushButton(tr("Export CSV..."), this);
    m_json = new QPushButton(tr("Export JSON..."), this);
    m_junit = new QPushButton(tr("Export JUnit..."), this);
    bar->addWidget(m_status, 1);
    for (QPushButton *b : {m_csv, m_json, m_junit})
        bar->addWidget(b);
    layout->addLayout(bar);

    auto *split = new QSplitter(Qt::Vertical, this);
    m_runView = new QTableView(split);
    m_runView->setObjectName(QStringLiteral("historyRuns"));
    m_runView->setModel(m_runs);
    m_runView->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Extended selection lets several runs be picked for export; selectedRows reads that
    // selection.
    m_runView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_runView->setAlternatingRowColors(true);
    m_runView->verticalHeader()->hide();
    m_runView->horizontalHeader()->setStretchLastSection(true);
    m_runView->verticalHeader()->setDefaultSectionSize(26);
    // One width per run column, in the order of the Column enum (Run, Started, Verdict,
    // NumberDevice, FactoryNumber, Error and so on); the array is sized by ColumnCount, so a new
    // column needs a width here too.
    const int widths[cHistoryModel::ColumnCount] = {40, 150, 110, 175, 150, 260, 60, 90, 80, 105, 115};
    for (int c = 0; c < cHistoryModel::ColumnCount; ++c)
        m_runView->setColumnWidth(c, widths[c]);

    auto *lower = new QWidget(split);
    auto *lowerLayout = new QVBoxLayout(lower);
    lowerLayout->setContentsMargins(0, 0, 0, 0);
    m_runTitle = new QLabel(tr("Open a run (double-click) to see its tests."), lower);
    m_runTitle->setObjectName(QStringLiteral("historyRunTitle"));
    lowerLayout->addWidget(m_runTitle);
    m_testView = new QTableView(lower);
    m_testView->setObjectName(QStringLiteral("historyTests"));
    m_testView->setModel(m_tests);
    m_testView->setAlternatingRowColors(true);
    m_testView->verticalHeader()->hide();
    m_testView->horizontalHeader()->setStretchLastSection(true);
    m_testView->verticalHeader()->setDefaultSectionSize(26);
    // Test column widths, likewise in the order of cHistoryTestModel's Column enum.
    const int testWidths[cHistoryTestModel::ColumnCount] = {170, 115, 70, 150, 70, 200};
    for (int c = 0; c < cHistoryTestModel::ColumnCount; ++c)
        m_testView->setColumnWidth(c, testWidths[c]);
    lowerLayout->addWidget(m_testView);
    split->addWidget(m_runView);
    split->addWidget(lower);
    // The runs table gets three parts of the height and the tests two.
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    layout->addWidget(split, 1);

    connect(m_search, &QPushButton::clicked, this, &cHistoryView::search);
    connect(m_serial, &QLineEdit::returnPressed, this, &cHistoryView::search);
    connect(m_station, &QLineEdit::returnPressed, this, &cHistoryView::search);
    // Double-click and activation both open the row's run.
    connect(m_runView, &QTableView::doubleClicked, this, [this](const QModelIndex &i) { openRow(i.row()); });
    connect(m_runView, &QTableView::activated, this, [this](const QModelIndex &i) { openRow(i.row()); });
    connect(m_csv, &QPushButton::clicked, this, [this] { exportWithDialog(Csv); });
    connect(m_json, &QPushButton::clicked, this, [this] { exportWithDialog(Json); });
    connect(m_junit, &QPushButton::clicked, this, [this] { exportWithDialog(JUnit); });
    // Starts with no store: Search and the exports are disabled and the status shows the default
    // reason.
    setStore(nullptr);
}

void cHistoryView::setStore(cRecordStore *store, const QString &problem)
{
    m_store = store;
    // A store that is set but not open counts as none.
    const bool usable = store && store->isOpen();
    for (QWidget *w : std::initializer_list<QWidget *>{m_search, m_csv, m_json, m_junit})
        w->setEnabled(usable);
    // problem fills the message only when there is no usable store; when it is empty the default
    // reason is used.
    m_status->setText(usable ? tr("Records: %1").arg(store->describe())
                             : tr("No records: %1").arg(problem.isEmpty() ? tr("the store is not open") : problem));
}

void cHistoryView::setSerial(const QString &serial) { m_serial->setText(serial); }

void cHistoryView::setVerdict(const QString &verdict)
{
    // Lookup is by upper-cased item data; a value no entry holds falls back to the first entry,
    // any verdict.
    const int i = m_verdict->findData(verdict.toUpper());
    m_verdict->setCurrentIndex(i < 0 ? 0 : i);
}

void cHistoryView::setStation(const QString &station) { m_station->setText(station); }

// An invalid date unticks its box, which search reads as no limit; a valid one ticks the box and
// sets the date.
void cHistoryView::setDateRange(const QDate &since, const QDate &until)
{
    m_useSince->setChecked(since.isValid());
    m_useUntil->setChecked(until.isValid());
    if (since.isValid())
        m_since->setDate(since);
    if (until.isValid())
        m_until->setDate(until);
}

bool cHistoryView::search()
{
    // Without an open store nothing changes and false is returned.
    if (!m_store || !m_store->isOpen())
        return false;
    sRecordQuery q;
    q.serial = m_serial->text().trimmed();
    q.verdict = m_verdict->currentData().toString();
    q.station = m_station->text().trimmed();
    // From a day means from its midnight, in local time.
    if (m_useSince->isChecked())
        q.since = QDateTime(m_since->date(), QTime(0, 0));
    // "to" a day includes that whole day.
    if (m_useUntil->isChecked())
        q.until = QDateTime(m_until->date().addDays(1), QTime(0, 0));
    QString error;
    const QList<sRunRecord> found = m_store->find(q, &error);
    // On a failed find, the previous results and the opened run stay on screen; only the status
    // changes.
    if (!error.isEmpty()) {
        m_status->setText(tr("Search failed: %1").arg(error));
        return false;
    }
    m_runs->setRuns(found);
    // The previous run's tests are cleared before the last run of the new results is opened.
    m_tests->setRun(sRunRecord());
    m_runTitle->setText(tr("Open a run (double-click) to see its tests."));
    // %n picks the singular or plural form from the count when translations provide them.
    m_status->setText(tr("%n run(s) found in %1", nullptr, found.size()).arg(m_store->describe()));
    // A tracker's story reads best with its last run in view, and open (not
    // selected: an export without a selection takes every run found).
    if (!found.isEmpty()) {
        m_runView->scrollToBottom();
        // Opening loads the tests without selecting the row, so an export right after a search
        // still takes every run found.
        openRow(found.size() - 1);
    }
    return true;
}

void cHistoryView::openRow(int row)
{
    // Rows past the current results, a negative row or a missing store are ignored.
    if (!m_store || row < 0 || row >= m_runs->runs().size())
        return;
    sRunRecord r;
    QString error;
    // The run is loaded again from the store by its id to get the full record with its tests; on
    // failure the previous tests stay shown.
    if (!m_store->load(m_runs->runs().at(row).id, &r, &error)) {
        m_status->setText(tr("Cannot read run %1: %2").arg(m_runs->runs().at(row).id).arg(error));
        return;
    }
    m_tests->setRun(r);
    QString title = tr("Run %1: %2 on %3, %4, %5").arg(r.id).arg(r.verdict, r.port, r.board, local(r.started));
    if (!r.error.isEmpty())
        title += QStringLiteral(" \u2014 ") + r.error;
    m_runTitle->setText(title);
}

QList<int> cHistoryView::selectedRows() const
{
    QList<int> rows;
    // Selected rows arrive in no set order, and sorting them makes exports follow the table's
    // order.
    for (const QModelIndex &i : m_runView->selectionModel()->selectedRows())
        rows << i.row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

bool cHistoryView::exportTo(const QString &path, Format format, QString *errorOut)
{
    QString error;
    auto failWith = [&](const QString &e) {
        if (errorOut)
            *errorOut = e;
        return false;
    };
    // Only checks that a store was set, not that it is open. failWith stores the reason when the
    // caller asked for it and returns false.
    if (!m_store)
        return failWith(tr("the store is not open"));
    QList<int> rows = selectedRows();
    // With no selection, every run found by the last search is exported.
    if (rows.isEmpty())
        for (int i = 0; i < m_runs->runs().size(); ++i)
            rows << i;
    QList<sRunRecord> chosen;
    for (int row : rows) {
        sRunRecord r;
        // Each run is reloaded by id so its tests go into the export; the first run that cannot be
        // read stops the export before any file is written.
        if (!m_store->load(m_runs->runs().at(row).id, &r, &error))
            return failWith(error);
        chosen << r;
    }
    // Only the JUnit writer is given the error string; an empty result from any format counts as
    // failure.
    const QByteArray data = format == Csv ? toCsv(chosen) : format == Json ? toJson(chosen) : toJUnit(chosen, &error);
    if (data.isEmpty())
        return failWith(error);
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves any existing file as it was.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size() || !f.commit())
        return failWith(tr("cannot write %1: %2").arg(path, f.errorString()));
    return true;
}

void cHistoryView::exportWithDialog(Format format)
{
    // Indexed by Format, so its order must stay Csv, Json, JUnit.
    static const char *ext[] = {"csv", "json", "xml"};
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    const QString filter = format == Csv ? tr("CSV files (*.csv)") : format == Json ? tr("JSON files (*.json)")
                                                                                 : tr("JUnit XML files (*.xml)");
    // The suggested name carries the current time, as records-<stamp>.csv, so repeated exports get
    // different default names.
    const QString path = QFileDialog::getSaveFileName(this, tr("Export records"),
                                                      QStringLiteral("records-%1.%2").arg(stamp, QLatin1String(ext[format])),
                                                      filter);
    // An empty path means the dialog was cancelled.
    if (path.isEmpty())
        return;
    QString error;
    // Errors are shown in a warning box here; exportTo itself shows nothing.
    if (!exportTo(path, format, &error))
        QMessageBox::warning(this, tr("Export records"), error);
}
