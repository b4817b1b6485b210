/*
 * Table model with one row of five cTestItem cells for each test name the runner enumerates. Each
 * cell keeps raw role values in a hash and computes its shown text and tool tip when read; the
 * status tool tip also reads the info cell of its row. Rows live in m_rows under m_mutex because
 * the runner thread writes cells through setData while the view reads them. setData changes the
 * value under the lock, then announces dataChanged on the model's own thread, either directly or
 * through a queued call to notifyChanged. init refills the rows from the runner with check states
 * restored from QSettings for the device, deinit saves those states first, and runAllTests counts
 * the queued tests down through testFinished until allTestsFinished.
 */
#include "testmodel.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QMetaObject>
#include <QSettings>
#include <QThread>

using namespace testrunner;

namespace {
// Settings group that stores the checked test names, with one key per device name and a string
// list as its value.
const char kCheckedGroup[] = "CheckedTests";
// Column of each cell in handle order (name, status, started, statistics, info).
const int kHandleColumns[5] = {ColName, ColStatus, ColStarted, ColStatistics, ColInfo};
} // namespace

// ---------------------------------------------------------------- cTestItem

cTestItem::cTestItem(int type, bool checkable)
    : m_type(type), m_checkable(checkable && (type == ItemName || type == ItemFolder))
{
    // The type is also stored as a role so itemType can read it through the model's data(); a
    // checkable cell gets an explicit Unchecked state so its check box shows from the start.
    m_data.insert(TypeRole, type);
    if (m_checkable)
        m_data.insert(Qt::CheckStateRole, int(Qt::Unchecked));
}

void cTestItem::setRawData(int role, const QVariant &v)
{
    // EditRole is stored under DisplayRole so an edit and a display read share one value; data()
    // maps EditRole the same way before looking up.
    m_data.insert(role == Qt::EditRole ? int(Qt::DisplayRole) : role, v);
}

QVariant cTestItem::data(int role, const QVector<cTestItem *> &row) const
{
    if (role == Qt::EditRole)
        role = Qt::DisplayRole;
    // Only started, info and status cells compute values, and only for display and tool tip roles;
    // every other case falls through to the stored value.
    switch (m_type) {
    case ItemStarted:
        if (role == Qt::DisplayRole) {
            const QDateTime start = m_data.value(StartTimeRole).toDateTime();
            const QDateTime end = m_data.value(EndTimeRole).toDateTime();
            // Start 10:00:05 with end 10:02:30 gives "10:00:05 - 10:02:30", a start alone gives
            // "10:00:05", and neither gives an empty string.
            return QStringLiteral("%1%2%3")
                .arg(start.isValid() ? start.toString(QStringLiteral("hh:mm:ss")) : QString(),
                     end.isValid() ? QStringLiteral(" - ") : QString(),
                     end.isValid() ? end.toString(QStringLiteral("hh:mm:ss")) : QString());
        }
        break;
    case ItemInfo:
        if (role == Qt::DisplayRole)
            return m_data.value(InfoRole).toString();
        if (role == Qt::ToolTipRole) {
            const QString text = m_data.value(InfoRole).toString();
            if (!text.isEmpty())
                return QCoreApplication::translate("cTestItem", "Status details: %1").arg(text);
            // An empty info text gives no tool tip at all, rather than a bare "Status details: ".
            return QVariant();
        }
        break;
    case ItemStatus:
        if (role == Qt::DisplayRole)
            return statusDisplayWord(m_data.value(StatusRole).toInt());
        if (role == Qt::ToolTipRole) {
            QString tip = QCoreApplication::translate("cTestItem", "Status: %1")
                              .arg(statusDisplayWord(m_data.value(StatusRole).toInt()));
            // QVector::value returns a null pointer when the row has no info column, so the
            // details part is then just left out.
            const cTestItem *info = row.value(ColInfo);
            const QString details = info ? info->m_data.value(InfoRole).toString() : QString();
            if (!details.isEmpty())
                tip += QStringLiteral("\n") + QCoreApplication::translate("cTestItem", "Details: %1").arg(details);
            return tip;
        }
        break;
    default:
        break;
    }
    return m_data.value(role);
}

// ---------------------------------------------------------------- cTestModel

cTestModel::cTestModel(iTestRunner *runner, QObject *parent)
    : QAbstractItemModel(parent), m_runner(runner)
{
    // The string-based connect resolves testFinished by name at run time; without a runner object
    // nothing counts finished tests.
    if (m_runner && m_runner->object())
        connect(m_runner->object(), SIGNAL(testFinished()), this, SLOT(testFinished()));
}

cTestModel::~cTestModel()
{
    // Each row owns its five items, and the model deletes them itself.
    for (auto &row : m_rows)
        qDeleteAll(row);
}

QModelIndex cTestModel::index(int row, int column, const QModelIndex &parent) const
{
    QMutexLocker l(&m_mutex);
    // The table is flat: any valid parent has no children, and an out-of-range row or column gives
    // an invalid index rather than a dangling one.
    if (parent.isValid() || row < 0 || row >= m_rows.size() || column < 0 || column >= ColumnCount)
        return QModelIndex();
    return createIndex(row, column);
}

QModelIndex cTestModel::parent(const QModelIndex &) const
{
    return QModelIndex();
}

int cTestModel::rowCount(const QModelIndex &parent) const
{
    QMutexLocker l(&m_mutex);
    return parent.isValid() ? 0 : m_rows.size();
}

int cTestModel::columnCount(const QModelIndex &) const
{
    return ColumnCount;
}

QVariant cTestModel::data(const QModelIndex &index, int role) const
{
    QMutexLocker l(&m_mutex);
    // Indexes of other models, such as the proxy, are rejected, and so is a row number past the
    // current rows, e.g. an index taken before liteClear removed rows.
    if (!index.isValid() || index.model() != this || index.row() >= m_rows.size())
        return QVariant();
    const auto &row = m_rows.at(index.row());
    // The whole row is passed so the status cell can read the info cell's text for its tool tip.
    return row.at(index.column())->data(role, row);
}

bool cTestModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    bool checkChange = false;
    {
        QMutexLocker l(&m_mutex);
        if (!index.isValid() || index.model() != this || index.row() >= m_rows.size())
            return false;
        cTestItem *item = m_rows.at(index.row()).at(index.column());
        // An unchanged value returns true without a notification, so repeated writes from the
        // runner cause no repaint; check-state writes always go on, so checked is emitted even
        // when the state is the same.
        if (item->rawData(role) == value && role != Qt::CheckStateRole)
            return true;
        item->setRawData(role, value);
        // Only the name cell of a test row raises checked; folder cells and other columns do not.
        checkChange = role == Qt::CheckStateRole && index.column() == ColName && item->type() == ItemName;
    }
    // The view lives on this model's thread; changes made by the runner
    // thread are announced there.
    if (QThread::currentThread() == thread()) {
        // On the model's thread the view is told at once; any other thread only queues the row,
        // column and role, and notifyChanged rebuilds the index later.
        notifyChanged(index.row(), index.column(), role);
    } else {
        QMetaObject::invokeMethod(this, "notifyChanged", Qt::QueuedConnection, Q_ARG(int, index.row()),
                                  Q_ARG(int, index.column()), Q_ARG(int, role));
    }
    if (checkChange) {
        // A partially checked state raises no checked signal.
        const int state = value.toInt();
        if (state == Qt::Checked)
            emit checked(true);
        else if (state == Qt::Unchecked)
            emit checked(false);
    }
    return true;
}

void cTestModel::notifyChanged(int row, int column, int role)
{
    // A queued notification can arrive after liteClear has removed the row, so stale row numbers
    // are dropped here.
    if (row < 0 || row >= rowCount())
        return;
    const QModelIndex i = index(row, column);
    emit dataChanged(i, i, {role});
    // The status tool tip and the started text follow other cells.
    if (column == ColInfo || column == ColStatus) {
        // The status cell is refreshed for all roles, because its tool tip joins the status word
        // and the info text.
        const QModelIndex s = index(row, ColStatus);
        emit dataChanged(s, s);
    }
}

Qt::ItemFlags cTestModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    QMutexLocker l(&m_mutex);
    // Only cells created checkable, i.e. name or folder cells built with checkable true, get a
    // check box.
    if (index.row() < m_rows.size() && m_rows.at(index.row()).at(index.column())->isCheckable())
        f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant cTestModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case ColName: return tr("Test name");
    case ColStatistics: return tr("Statistics");
    case ColStarted: return tr("Was started");
    case ColStatus: return tr("Status");
    case ColInfo: return tr("Info");
    default: return QVariant();
    }
}

sTestCells cTestModel::cells(int row) const
{
    sTestCells c;
    // The pointers follow handle order and kHandleColumns gives each field's column; an
    // out-of-range row yields five invalid indexes.
    QModelIndex *out[5] = {&c.name, &c.status, &c.started, &c.statistics, &c.info};
    for (int i = 0; i < 5; ++i)
        *out[i] = index(row, kHandleColumns[i]);
    return c;
}

int cTestModel::itemType(const QModelIndex &index) const
{
    // An invalid index yields an invalid QVariant, which converts to 0.
    return data(index, TypeRole).toInt();
}

// Linear search over the stored names; the first matching row wins, and -1 means no row has that
// name.
int cTestModel::rowOfTest(const QString &name) const
{
    for (int r = 0; r < rowCount(); ++r)
        if (data(index(r, ColName), NameRole).toString() == name)
            return r;
    return -1;
}

// The lock is taken per data call, not across the loop, so runner writes can interleave with the
// scan.
QStringList cTestModel::checkedTests() const
{
    QStringList names;
    for (int r = 0; r < rowCount(); ++r) {
        const QModelIndex i = index(r, ColName);
        if (itemType(i) == ItemName && data(i, Qt::CheckStateRole).toInt() == Qt::Checked)
            names << data(i, NameRole).toString();
    }
    return names;
}

void cTestModel::appendRow(const QString &name, bool checkable, bool isChecked)
{
    // The items are built before the lock is taken; the table holds the row only once begin and
    // end of the insert frame it.
    QVector<cTestItem *> row(ColumnCount);
    row[ColName] = new cTestItem(ItemName, checkable);
    row[ColName]->setRawData(Qt::DisplayRole, name);
    row[ColName]->setRawData(NameRole, name);
    // The tool tip says where the test comes from (the program's tests or the user's own).
    const QString origin = m_runner ? m_runner->testOrigin(name) : QString();
    row[ColName]->setRawData(Qt::ToolTipRole, origin.isEmpty() ? name : tr("%1\nfrom %2").arg(name, origin));
    // A row that is not checkable gets no check state at all, so the view shows no check box for
    // it.
    if (checkable)
        row[ColName]->setRawData(Qt::CheckStateRole, int(isChecked ? Qt::Checked : Qt::Unchecked));
    row[ColStatus] = new cTestItem(ItemStatus, false);
    row[ColStarted] = new cTestItem(ItemStarted, false);
    row[ColStatistics] = new cTestItem(ItemStatistics, false);
    row[ColInfo] = new cTestItem(ItemInfo, false);
    const int r = rowCount();
    beginInsertRows(QModelIndex(), r, r);
    {
        QMutexLocker l(&m_mutex);
        m_rows.append(row);
    }
    endInsertRows();
}

void cTestModel::init(const QString &deviceName, bool selectAllTests)
{
    // Old rows are removed first, and cleared is emitted, before the device's saved names are
    // read.
    liteClear();
    QSettings s;
    s.beginGroup(QLatin1String(kCheckedGroup));
    const QStringList checkedNames = s.value(deviceName).toStringList();
    s.endGroup();
    m_deviceName = deviceName;
    const QStringList names = m_runner ? m_runner->enumerateTests() : QStringList();
    for (const QString &n : names)
        appendRow(n, !selectAllTests, !selectAllTests && checkedNames.contains(n));
    emit filled();
}

void cTestModel::deinit()
{
    // Saving must come before clearing, since checkedTests reads the rows.
    saveChecked();
    liteClear();
}

void cTestModel::saveChecked()
{
    QSettings s;
    s.beginGroup(QLatin1String(kCheckedGroup));
    s.setValue(m_deviceName, checkedTests());
    s.endGroup();
    // sync writes the list to storage before this returns.
    s.sync();
}

void cTestModel::liteClear()
{
    // Rows are removed one at a time, each with its own remove notification; the items are deleted
    // only after endRemoveRows, so the view never reads a freed cell.
    while (rowCount() > 0) {
        beginRemoveRows(QModelIndex(), 0, 0);
        QVector<cTestItem *> row;
        {
            QMutexLocker l(&m_mutex);
            row = m_rows.takeFirst();
        }
        endRemoveRows();
        qDeleteAll(row);
    }
    emit cleared();
}

void cTestModel::runAllTests()
{
    // The count restarts at zero on each call; a row that is already running is not queued again,
    // but the runner's current test is cancelled instead.
    m_pending = 0;
    if (!m_runner)
        return;
    for (int r = 0; r < rowCount(); ++r) {
        // Folder rows are skipped; only test rows are run.
        if (itemType(index(r, ColName)) != ItemName)
            continue;
        if (data(index(r, ColStatus), StatusRole).toInt() == StatusRunning) {
            m_runner->cancelCurrentTest();
        } else {
            m_runner->runTest(cells(r));
            ++m_pending;
        }
    }
}

void cTestModel::testFinished()
{
    --m_pending;
    // Using <= 0 still emits allTestsFinished when more finishes arrive than were counted.
    if (m_pending <= 0)
        emit allTestsFinished();
}
