/*
 * Each handle holds persistent indexes to the five cells of one test's row and the model they
 * belong to, and it keeps that test's state in the model through custom roles. Each read and write
 * takes the handle's mutex and first checks that the model is set and every index is still valid.
 * Once the row is gone, reads give empty or -1 and writes give false. The start and end times both
 * live in the started cell under two roles.
 */
#include "testhandle.h"

#include "teststatus.h"

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QDateTime>

using namespace testrunner;

namespace {
// Slots of m_idx; the constructor fills them from the matching fields of sTestCells.
enum { CName, CStatus, CStarted, CStatistics, CInfo };

bool indexValid(const QPersistentModelIndex &i)
{
    // A persistent index turns invalid once its row is removed from the model, which is how a
    // handle notices that its row is gone.
    return i.isValid() && i.row() >= 0 && i.column() >= 0 && i.model();
}
} // namespace

cTestHandle::cTestHandle(const sTestCells &cells)
{
    m_idx[CName] = cells.name;
    m_idx[CStatus] = cells.status;
    m_idx[CStarted] = cells.started;
    m_idx[CStatistics] = cells.statistics;
    m_idx[CInfo] = cells.info;
    // The model comes from the first valid index, and write later sends every cell's setData to
    // that model.
    for (const auto &i : m_idx)
        if (indexValid(i)) {
            m_model = const_cast<QAbstractItemModel *>(i.model());
            break;
        }
    // A row taken for a new run starts without times and statistics.
    write(CStarted, QVariant(QDateTime()), StartTimeRole);
    write(CStarted, QVariant(QDateTime()), EndTimeRole);
    write(CStatistics, QString(), Qt::DisplayRole);
    write(CStatistics, true, AttentionRole);
}

cTestHandle::cTestHandle(const cTestHandle &other)
{
    QMutexLocker l(&other.m_mutex);
    for (int i = 0; i < 5; ++i)
        m_idx[i] = other.m_idx[i];
    m_model = other.m_model;
}

cTestHandle &cTestHandle::operator=(const cTestHandle &other)
{
    if (this == &other)
        return *this;
    // The source is copied under its own lock, and only then is this handle's lock taken, so two
    // handle locks are never held together.
    QPersistentModelIndex idx[5];
    QAbstractItemModel *model;
    {
        QMutexLocker l(&other.m_mutex);
        for (int i = 0; i < 5; ++i)
            idx[i] = other.m_idx[i];
        model = other.m_model;
    }
    QMutexLocker l(&m_mutex);
    for (int i = 0; i < 5; ++i)
        m_idx[i] = idx[i];
    m_model = model;
    return *this;
}

bool cTestHandle::operator==(const cTestHandle &other) const
{
    if (this == &other)
        return true;
    cTestHandle copy(other);   // never hold two handle locks at once
    QMutexLocker l(&m_mutex);
    for (int i = 0; i < 5; ++i)
        if (m_idx[i] != copy.m_idx[i])
            return false;
    return m_model == copy.m_model;
}

// The caller must already hold m_mutex.
bool cTestHandle::validLocked() const
{
    if (!m_model)
        return false;
    for (const auto &i : m_idx)
        if (!indexValid(i))
            return false;
    return true;
}

bool cTestHandle::isValid() const
{
    QMutexLocker l(&m_mutex);
    return validLocked();
}

bool cTestHandle::write(int cell, const QVariant &value, int role)
{
    QMutexLocker l(&m_mutex);
    if (!validLocked())
        return false;
    // The cell must be one of the five enum slots, since it is not range-checked, and the result
    // is setData's own answer.
    return m_model->setData(m_idx[cell], value, role);
}

QString cTestHandle::name() const
{
    QMutexLocker l(&m_mutex);
    if (!validLocked())
        return QString();
    const QString n = m_idx[CName].data(Qt::DisplayRole).toString();
    // An empty name is shown as a translated placeholder, so only a dead handle yields an empty
    // string.
    return n.isEmpty() ? QCoreApplication::translate("cTestHandle", "- empty -") : n;
}

int cTestHandle::status() const
{
    QMutexLocker l(&m_mutex);
    if (!validLocked())
        return -1;
    // -1 marks a handle whose row is gone.
    return m_idx[CStatus].data(StatusRole).toInt();
}

void cTestHandle::setStatus(int status)
{
    write(CStatus, status, StatusRole);
}

QString cTestHandle::info() const
{
    QMutexLocker l(&m_mutex);
    if (!validLocked())
        return QString();
    return m_idx[CInfo].data(InfoRole).toString();
}

void cTestHandle::setInfo(const QString &info)
{
    write(CInfo, info, InfoRole);
}

void cTestHandle::setProgress(int percent)
{
    // Progress is stored on the status cell under its own role, next to the status value.
    write(CStatus, percent, ProgressRole);
}

void cTestHandle::start()
{
    QMutexLocker l(&m_mutex);
    setStatus(StatusRunning);
    write(CStarted, QDateTime::currentDateTime(), StartTimeRole);
    write(CStarted, QVariant(QDateTime()), EndTimeRole);
}

void cTestHandle::finish()
{
    // Only the end time is set here; start clears any old end time.
    write(CStarted, QDateTime::currentDateTime(), EndTimeRole);
}

void cTestHandle::resetTimes()
{
    QMutexLocker l(&m_mutex);
    write(CStarted, QVariant(QDateTime()), StartTimeRole);
    write(CStarted, QVariant(QDateTime()), EndTimeRole);
}

void cTestHandle::setStatistics(int runs, int ok)
{
    QMutexLocker l(&m_mutex);
    write(CStatistics, QCoreApplication::translate("cTestHandle", "Runs: %1, OK: %2").arg(runs, 0, 10).arg(ok, 0, 10),
          Qt::DisplayRole);
    write(CStatistics, runs, RunsRole);
    write(CStatistics, ok, OkRunsRole);
    // Attention is raised when any run failed, e.g. runs 5 and ok 4 give true, while 0 and 0 give
    // false.
    write(CStatistics, runs != ok, AttentionRole);
}

void cTestHandle::setOutput()
{
    write(CInfo, true, OutputRole);
}

QString cTestHandle::summary() const
{
    QMutexLocker l(&m_mutex);
    if (!validLocked())
        return QString();
    // The result reads as name, start text and status word, with info appended only when it is not
    // empty.
    QString s = name() + QStringLiteral(", ") + m_idx[CStarted].data(Qt::DisplayRole).toString() + QStringLiteral(", ")
                + statusLogWord(status());
    const QString i = info();
    if (!i.isEmpty())
        s += QStringLiteral(", ") + i;
    return s;
}
