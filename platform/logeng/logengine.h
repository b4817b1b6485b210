#pragma once
// The log engine: one process-wide sink for messages. addMessage is safe from
// any thread; the models it fills live on the GUI thread and keep at most
// maxRows() rows each. Every message also goes to a plain-text session log in
// <root>/log/ and, with VESKA_LOG_STDERR=1, to standard error.
#include <QDateTime>
#include <QObject>
#include <QString>

class QAbstractItemModel;

class iLogEngine : public QObject
{
    Q_OBJECT
public:
    enum Level { TRACE = 0, NOTIFY = 1, WARNING = 2, ERROR = 3, DEBUG = 4 };

    virtual void addMessage(const QString &text, int level, const QDateTime &time,
                            const QString &group, const QString &subGroup) = 0;
    // The model of a group's messages ("ALL" holds every message); null when
    // the group has never been seen (and is not "ALL").
    virtual QAbstractItemModel *model(const QString &group, const QString &subGroup) = 0;
    // The model of a group created on the fly (after newGroup), or null.
    virtual QAbstractItemModel *groupModel(const QString &group) = 0;
    virtual int maxRows() const = 0;
    virtual QString sessionLogPath() const = 0;
    // Blocks until messages queued from other threads reached the models.
    virtual void sync() = 0;

signals:
    // A message arrived for a group never seen before.
    void newGroup(const QString &group);
    void messageAdded(const QString &text, int level, const QString &group);
    // The same, emitted at once on the thread that called addMessage: a
    // direct connection tells which worker logged it (one device of several).
    void messageLogged(const QString &text, int level, const QString &group);
};

namespace logs {
// Role of the engine's models that holds a row's level (an int).
constexpr int kLevelRole = Qt::UserRole + 1;
iLogEngine *get();
void release();
// Convenience: addMessage with the current time, "LOCAL" as group and sub-group.
void local(const QString &text, int level);
// How many session logs (session_*.log) are kept in the log folder: the
// setting Log/sessionLogsKept, 50 when unset, at least 1.
int sessionLogsKept();
// Deletes the oldest session logs of dir until `keep` are left; returns how
// many it deleted. Only files named session_*.log are touched.
int pruneSessionLogs(const QString &dir, int keep);
}
