/*
 * Implements the process-wide log engine. addMessage may be called from any thread: it writes a
 * formatted line to the session log and, when enabled, to standard error, then queues the message.
 * One queued call per batch runs deliver on the engine's thread, which appends each message to the
 * ALL model and to a per-group cLogModel created the first time that group is seen. Each model
 * drops its oldest rows beyond kMaxRows. logs::get creates the engine lazily, and release deletes
 * it together with its models.
 */
#include "logeng/logengine.h"
#include "vkbase/paths.h"

#include <QAbstractTableModel>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QMutex>
#include <QSettings>
#include <QThread>
#include <cstdio>
#include <deque>

namespace {

// Maps iLogEngine::Level values to names; any value outside 0..4 prints as "?".
const char *levelName(int level)
{
    switch (level) {
    case 0: return "TRACE";
    case 1: return "NOTIFY";
    case 2: return "WARNING";
    case 3: return "ERROR";
    case 4: return "DEBUG";
    default: return "?";
    }
}

// One message as it waits in the queue and as it is later stored as a model row; the group has
// already been defaulted.
struct sPending
{
    QString text;
    int level;
    QDateTime time;
    QString group;
};

// One group's messages: time, level, group, text. Qt Core only, so that a
// headless program keeps the engine without the widget stack; the log widget
// colours rows by the level it reads from logs::kLevelRole.
class cLogModel : public QAbstractTableModel
{
public:
    explicit cLogModel(int maxRows) : m_maxRows(maxRows) {}

    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(m_rows.size());
    }
    int columnCount(const QModelIndex &parent = QModelIndex()) const override { return parent.isValid() ? 0 : 4; }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= int(m_rows.size()))
            return {};
        const sPending &p = m_rows[size_t(index.row())];
        // The level is returned for any column, and both the widget's filter and its colour proxy
        // read it through this role.
        if (role == logs::kLevelRole)
            return p.level;
        // Tool tips repeat the display text of the cell.
        if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
            return {};
        switch (index.column()) {
        case 0: return p.time.toString(QStringLiteral("hh:mm:ss.zzz"));
        case 1: return QString::fromLatin1(levelName(p.level));
        case 2: return p.group;
        default: return p.text;
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section > 3)
            return QAbstractTableModel::headerData(section, orientation, role);
        // QT_TRANSLATE_NOOP only marks the strings for extraction, while translate looks them up
        // on every call, so the current translator applies.
        static const char *const names[] = {QT_TRANSLATE_NOOP("iLogEngine", "Time"), QT_TRANSLATE_NOOP("iLogEngine", "Level"),
                                            QT_TRANSLATE_NOOP("iLogEngine", "Group"), QT_TRANSLATE_NOOP("iLogEngine", "Message")};
        return QCoreApplication::translate("iLogEngine", names[section]);
    }

    void append(const sPending &p)
    {
        const int n = int(m_rows.size());
        beginInsertRows(QModelIndex(), n, n);
        m_rows.push_back(p);
        endInsertRows();
        // The new row is inserted first and the oldest rows are then removed. For example, with a
        // limit of 5000 and n = 5000, the model briefly holds 5001 rows, extra becomes 1, and row
        // 0 goes.
        if (n + 1 > m_maxRows) {
            const int extra = n + 1 - m_maxRows;
            beginRemoveRows(QModelIndex(), 0, extra - 1);
            m_rows.erase(m_rows.begin(), m_rows.begin() + extra);
            endRemoveRows();
        }
    }

private:
    const int m_maxRows;
    std::deque<sPending> m_rows;
};

class cLogEngine : public iLogEngine
{
public:
    // The engine is moved to the application's thread, so the queued deliver runs there even when
    // get was first called from a worker. Without an application object it stays on the thread
    // that created it.
    cLogEngine()
    {
        m_toStderr = qgetenv("VESKA_LOG_STDERR") == "1";
        if (QCoreApplication::instance())
            moveToThread(QCoreApplication::instance()->thread());
        // ALL exists from the start and is never announced through newGroup.
        m_models.insert(QStringLiteral("ALL"), makeModel());
        openSessionLog();
    }

    ~cLogEngine() override
    {
        qDeleteAll(m_models);
    }

    void addMessage(const QString &text, int level, const QDateTime &time, const QString &group,
                    const QString &subGroup) override
    {
        Q_UNUSED(subGroup)
        const QString g = group.isEmpty() ? QStringLiteral("LOCAL") : group;
        // messageLogged is emitted before any locking, on the caller's thread, even when the
        // message is later dropped from the queue.
        emit messageLogged(text, level, g);
        const QByteArray line = QStringLiteral("%1 [%2] %3: %4\n")
                                    .arg(time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")),
                                         QLatin1String(levelName(level)), g, text)
                                    .toUtf8();
        {
            // The file and stderr writes share one mutex, so lines from different threads never
            // interleave.
            QMutexLocker l(&m_fileMutex);
            if (m_file.isOpen()) {
                m_file.write(line);
                m_file.flush();
            }
            if (m_toStderr) {
                fwrite(line.constData(), 1, size_t(line.size()), stderr);
                fflush(stderr);
            }
        }
        bool schedule = false;
        {
            QMutexLocker l(&m_pendingMutex);
            // A burst from a runaway worker must not eat memory before the GUI catches up.
            if (m_pending.size() < kMaxRows * 2)
                m_pending.append({text, level, time, g});
            // Only the first message since the last deliver schedules a call. deliver clears the
            // flag under the same mutex, so exactly one call is pending per batch.
            schedule = !m_scheduled;
            m_scheduled = true;
        }
        if (schedule)
            QMetaObject::invokeMethod(this, [this] { deliver(); }, Qt::QueuedConnection);
    }

    QAbstractItemModel *model(const QString &group, const QString &subGroup) override
    {
        Q_UNUSED(subGroup)
        return m_models.value(group.isEmpty() ? QStringLiteral("ALL") : group, nullptr);
    }

    // Unlike model, an empty name is not mapped to ALL here.
    QAbstractItemModel *groupModel(const QString &group) override { return m_models.value(group, nullptr); }

    int maxRows() const override { return kMaxRows; }
    // This is empty when the folder or the file could not be opened.
    QString sessionLogPath() const override { return m_file.fileName(); }

    void sync() override
    {
        // deliver runs only on the engine's thread; from any other thread this does nothing. A
        // queued deliver that is still due later finds an empty batch.
        if (QThread::currentThread() == thread())
            deliver();
    }

private:
    static constexpr int kMaxRows = 5000;

    cLogModel *makeModel()
    {
        auto *m = new cLogModel(kMaxRows);
        // Each model lives on the engine's thread, so its row signals come from the same thread
        // that calls append.
        m->moveToThread(thread());
        return m;
    }

    void openSessionLog()
    {
        QDir dir(vk::logDir());
        // When the folder can neither be found nor created, no file is opened and no pruning
        // happens.
        if (!dir.exists() && !QDir().mkpath(dir.absolutePath()))
            return;
        // The name is the local start time to the second plus the process id, so programs started
        // in the same second still get distinct files.
        m_file.setFileName(dir.absoluteFilePath(
            QStringLiteral("session_%1_%2.log")
                .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_hh-mm-ss")))
                .arg(QCoreApplication::applicationPid())));
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
            m_file.setFileName(QString());
        // Every run of every program writes one; without a bound the folder
        // grows by one file a veska_cli call.
        logs::pruneSessionLogs(dir.absolutePath(), logs::sessionLogsKept());
    }

    void deliver()
    {
        // The queue is taken whole under the lock and left empty. The models are then filled
        // outside the lock, so addMessage never waits for the views.
        QList<sPending> batch;
        {
            QMutexLocker l(&m_pendingMutex);
            batch.swap(m_pending);
            m_scheduled = false;
        }
        for (const sPending &p : batch) {
            auto *all = m_models.value(QStringLiteral("ALL"));
            all->append(p);
            cLogModel *gm = m_models.value(p.group, nullptr);
            if (!gm) {
                gm = makeModel();
                m_models.insert(p.group, gm);
                // A new group's model receives its first row before newGroup is emitted, so a view
                // attached in response already shows it.
                gm->append(p);
                emit newGroup(p.group);
            } else {
                gm->append(p);
            }
            emit messageAdded(p.text, p.level, p.group);
        }
    }

    QMap<QString, cLogModel *> m_models;
    QMutex m_pendingMutex;
    QList<sPending> m_pending;
    bool m_scheduled = false;
    QMutex m_fileMutex;
    QFile m_file;
    bool m_toStderr = false;
};

QMutex g_engineMutex;
cLogEngine *g_engine = nullptr;

} // namespace

namespace logs {

iLogEngine *get()
{
    QMutexLocker l(&g_engineMutex);
    if (!g_engine)
        g_engine = new cLogEngine();
    return g_engine;
}

void release()
{
    QMutexLocker l(&g_engineMutex);
    delete g_engine;
    g_engine = nullptr;
}

void local(const QString &text, int level)
{
    get()->addMessage(text, level, QDateTime::currentDateTime(), QStringLiteral("LOCAL"), QStringLiteral("LOCAL"));
}

// A value that is not a number gives 50, and numbers below 1 give 1.
int sessionLogsKept()
{
    bool ok = false;
    const int n = QSettings().value(QStringLiteral("Log/sessionLogsKept"), 50).toInt(&ok);
    return ok ? qMax(1, n) : 50;
}

int pruneSessionLogs(const QString &dir, int keep)
{
    // The names start with the local date and time, so their order is their age.
    QStringList names = QDir(dir).entryList({QStringLiteral("session_*.log")}, QDir::Files, QDir::Name);
    int removed = 0;
    // keep is never less than 1. With five matching files and keep 2, the three first by name are
    // taken. A name whose removal fails is still taken, so the loop ends, but it is not counted.
    while (names.size() > qMax(1, keep)) {
        if (QFile::remove(QDir(dir).absoluteFilePath(names.takeFirst())))
            ++removed;
    }
    return removed;
}

} // namespace logs

