#pragma once
// The production records: one record per run per tracker, written as the run
// goes so that a crash leaves everything up to the last finished step. Kept
// in SQLite by default, in PostgreSQL when a line of stations shares one
// server; both take the same queries with bound values only.
#include "records_global.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QMutex>
#include <QString>
#include <QStringList>

class QSqlDatabase;
class QThread;

namespace records {

// The verdicts a record ends with; INCOMPLETE is what it carries while the
// run goes on, and keeps when the program never got to finish it.
RECORDS_EXPORT extern const char *const kPass;
RECORDS_EXPORT extern const char *const kFail;
RECORDS_EXPORT extern const char *const kStopped;
RECORDS_EXPORT extern const char *const kIncomplete;

struct RECORDS_EXPORT sIdentity
{
    QString numberDevice;
    QString factoryNumber;
    bool isEmpty() const { return numberDevice.isEmpty() && factoryNumber.isEmpty(); }
    bool operator==(const sIdentity &o) const
    {
        return numberDevice == o.numberDevice && factoryNumber == o.factoryNumber;
    }
    bool operator!=(const sIdentity &o) const { return !(*this == o); }
};

struct RECORDS_EXPORT sTestRow
{
    QString name;
    QString kind;          // "sms", "config", "flash", "check", ...
    QString status;        // "PASS", "FAIL", "NOT RUN", ...
    QString comment;
    QDateTime started;     // UTC
    qint64 durationMs = 0;
};

struct RECORDS_EXPORT sRunRecord
{
    qint64 id = 0;
    QString kind;          // "prodtest", "settest", "flash", "params"
    QString station;
    QString operatorName;
    QString programVersion;
    QDateTime started;     // UTC
    QDateTime ended;       // invalid while running
    QString port;
    QString deviceId;
    QString board;
    sIdentity identityStart;
    sIdentity identityEnd;
    QString planName;
    QString planSha256;
    QString bootVer, hwVer, fwVer;   // read before a flash
    QString fwAfter;                 // the package's version
    QString paramSha256;             // of a parameter set written
    QString verdict = QLatin1String(kIncomplete);
    QString error;
    QList<sTestRow> tests;
};

// What to look for; empty fields do not filter.
struct RECORDS_EXPORT sRecordQuery
{
    QString serial;        // number_device or factory_number, at start or end
    QDateTime since;       // started at or after
    QDateTime until;       // started before
    QString verdict;
    QString station;
    int limit = 10000;
};

// Where the records go: empty = the default SQLite file; "postgresql://..."
// or "postgres://..."; "sqlite:PATH" or a plain file path.
struct RECORDS_EXPORT sTarget
{
    enum Kind { Sqlite, Postgres } kind = Sqlite;
    QString path;                    // SQLite
    QString host, user, database;    // PostgreSQL (host may be a socket folder)
    int port = -1;
    QStringList options;             // libpq options, "key=value"
    QString display() const;         // for messages: never holds a password

    // Parses the text of a setting or of --records; false with *error on
    // anything it does not accept (a password in the URL included).
    static bool parse(const QString &text, sTarget *out, QString *error);
};

class RECORDS_EXPORT cRecordStore
{
public:
    cRecordStore();
    ~cRecordStore();
    cRecordStore(const cRecordStore &) = delete;
    cRecordStore &operator=(const cRecordStore &) = delete;

    // $XDG_DATA_HOME/veska-tools/records.sqlite
    static QString defaultSqlitePath();
    // The target the settings name (group "Records", key "url"); empty = default.
    static QString configuredTarget();
    // The station name: the setting "Records/station", else the host name.
    static QString configuredStation();
    static QString configuredOperator();
    static QString programVersion();

    // Opens (creating the file or schema when needed) and brings the schema
    // to the version this program writes.
    bool open(const QString &target, QString *error);
    void close();
    bool isOpen() const;
    QString describe() const;            // "SQLite /path" or "PostgreSQL user@host/db"
    int schemaVersion(QString *error = nullptr);
    static int currentSchemaVersion();

    // Writes the record with the verdict INCOMPLETE and no tests; the id is
    // the record's RUN-ID. Safe from any thread.
    qint64 beginRun(const sRunRecord &run, QString *error);
    // One finished test, in its own transaction.
    bool addTest(qint64 runId, const sTestRow &row, QString *error);
    // Fields learnt during the run (board, identity at the end, versions,
    // parameter hash, error); only non-empty ones are written.
    bool updateRun(qint64 runId, const sRunRecord &fields, QString *error);
    // The verdict and end time (with the fields of updateRun).
    bool finishRun(qint64 runId, const sRunRecord &fields, QString *error);

    QList<sRunRecord> find(const sRecordQuery &query, QString *error);
    // A record with its tests; false when there is none.
    bool load(qint64 runId, sRunRecord *out, QString *error);

private:
    bool connection(QSqlDatabase *db, QString *error);
    bool writeFields(QSqlDatabase &db, qint64 runId, const sRunRecord &fields, bool finish, QString *error);

    mutable QMutex m_lock;
    sTarget m_target;
    bool m_open = false;
    QString m_baseName;
    // One connection per thread that used the store: Qt's connections are
    // not to be shared between threads.
    QHash<QThread *, QString> m_connections;
    QList<QMetaObject::Connection> m_threadWatches;
    int m_serialNo = 0;
};

// Text form of times in the store and in exports: UTC, ISO 8601 with ms.
RECORDS_EXPORT QString isoUtc(const QDateTime &t);
RECORDS_EXPORT QDateTime fromIsoUtc(const QString &text);
// Hex SHA-256 of a file's bytes; empty when it cannot be read.
RECORDS_EXPORT QString fileSha256(const QString &path);

} // namespace records
