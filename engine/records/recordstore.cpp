/*
 * Keeps the run records in SQLite or PostgreSQL through Qt SQL. sTarget::parse turns a settings or
 * command-line text into a target. open() stores that target, opens a first connection and
 * migrates the schema, and every later call goes through connection(), which gives each thread its
 * own named connection and drops it when that thread finishes. beginRun inserts a run marked
 * INCOMPLETE and returns its id, addTest appends numbered test rows, updateRun and finishRun fill
 * in fields, and find and load read records back. Times are stored as fixed-width UTC text from
 * isoUtc, and m_lock guards the target, the open flag and the thread-to-connection map.
 */
#include "recordstore.h"

#include "recordschema_p.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QSysInfo>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>
#include <QVariant>

#include <atomic>

namespace records {

// The verdict texts stored in runs.verdict: beginRun writes kIncomplete, finishRun accepts only
// these four, and toJUnit treats kIncomplete and kStopped as run errors.
const char *const kPass = "PASS";
const char *const kFail = "FAIL";
const char *const kStopped = "STOPPED";
const char *const kIncomplete = "INCOMPLETE";

namespace {

// QSqlDatabase connection names are shared by the whole process, so each store takes a distinct
// number for its base name.
std::atomic<int> g_storeNo{0};

QString sqlError(const QSqlQuery &q) { return q.lastError().text().trimmed(); }

// The libpq options a URL may carry, and the characters their values may
// hold: they end up in a connection string.
const QStringList &allowedOptions()
{
    // Each value must also match the character pattern in parse, which admits no ';', '=' or
    // space, so each value stays a single option in the joined connect string.
    static const QStringList keys{QStringLiteral("sslmode"), QStringLiteral("connect_timeout"),
                                  QStringLiteral("application_name"), QStringLiteral("sslrootcert"),
                                  QStringLiteral("target_session_attrs")};
    return keys;
}

// A null QString becomes an empty string, never SQL NULL. The '' tests in find and the NULLIF(…,
// '') in writeFields depend on this: NULL = '' is not true, so a NULL-bound filter would drop
// every row instead of switching off.
QVariant text(const QString &s) { return s.isNull() ? QVariant(QString::fromLatin1("")) : QVariant(s); }

// SQL NULL comes back as a null QString, and any other value as its text.
QString column(const QSqlQuery &q, int i) { return q.value(i).isNull() ? QString() : q.value(i).toString(); }

// The order here fixes the indexes runFrom reads (0 for id up to 22 for error); the two must
// change together.
const char *kRunColumns =
    "id, kind, station, operator, program_version, started_at, ended_at, port, device_id, board,"
    " number_device_start, factory_number_start, number_device_end, factory_number_end, plan_name, plan_sha256,"
    " boot_ver, hw_ver, fw_ver, fw_after, param_sha256, verdict, error";

sRunRecord runFrom(const QSqlQuery &q)
{
    sRunRecord r;
    r.id = q.value(0).toLongLong();
    r.kind = column(q, 1);
    r.station = column(q, 2);
    r.operatorName = column(q, 3);
    r.programVersion = column(q, 4);
    r.started = fromIsoUtc(column(q, 5));
    r.ended = fromIsoUtc(column(q, 6));
    r.port = column(q, 7);
    r.deviceId = column(q, 8);
    r.board = column(q, 9);
    r.identityStart = sIdentity{column(q, 10), column(q, 11)};
    r.identityEnd = sIdentity{column(q, 12), column(q, 13)};
    r.planName = column(q, 14);
    r.planSha256 = column(q, 15);
    r.bootVer = column(q, 16);
    r.hwVer = column(q, 17);
    r.fwVer = column(q, 18);
    r.fwAfter = column(q, 19);
    r.paramSha256 = column(q, 20);
    r.verdict = column(q, 21);
    r.error = column(q, 22);
    return r;
}

} // namespace

// ---- times and hashes --------------------------------------------------------

QString isoUtc(const QDateTime &t)
{
    // One fixed width, so that the text sorts as the times do on both servers.
    return t.isValid() ? t.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ")) : QString();
}

QDateTime fromIsoUtc(const QString &text)
{
    // An empty column gives an invalid time, which isoUtc turns back into empty text.
    if (text.isEmpty())
        return QDateTime();
    // Text with milliseconds is tried first; text without them falls back to plain ISO parsing.
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!t.isValid())
        t = QDateTime::fromString(text, Qt::ISODate);
    return t.toUTC();
}

QString fileSha256(const QString &path)
{
    QFile f(path);
    // An empty result stands for a file that could not be opened or read.
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    QCryptographicHash h(QCryptographicHash::Sha256);
    if (!h.addData(&f))
        return QString();
    // 64 lowercase hex digits.
    return QString::fromLatin1(h.result().toHex());
}

// ---- target ------------------------------------------------------------------

QString sTarget::display() const
{
    if (kind == Sqlite)
        return QStringLiteral("SQLite %1").arg(path);
    // For example user qa, host db1, port 5433 and database records give "PostgreSQL
    // qa@db1:5433/records"; with no host the text shows "local socket".
    QString where = host.isEmpty() ? QStringLiteral("local socket") : host;
    if (port > 0)
        where += QStringLiteral(":%1").arg(port);
    return QStringLiteral("PostgreSQL %1%2/%3")
        .arg(user.isEmpty() ? QString() : user + QLatin1Char('@'), where, database);
}

bool sTarget::parse(const QString &textIn, sTarget *out, QString *error)
{
    // Surrounding blanks are ignored, so a text of only spaces picks the default file.
    const QString text = textIn.trimmed();
    sTarget t;
    if (text.isEmpty()) {
        t.path = cRecordStore::defaultSqlitePath();
        *out = t;
        return true;
    }
    if (text.startsWith(QLatin1String("postgresql://")) || text.startsWith(QLatin1String("postgres://"))) {
        // StrictMode rejects malformed percent escapes and stray characters rather than repairing
        // them.
        const QUrl url(text, QUrl::StrictMode);
        if (!url.isValid()) {
            *error = QStringLiteral("not a valid PostgreSQL URL: %1").arg(url.errorString());
            return false;
        }
        // A password in a URL ends up in settings files, shell histories and
        // process lists; libpq takes it from ~/.pgpass or PGPASSWORD instead.
        if (!url.password().isEmpty()) {
            *error = QStringLiteral("a password in the records URL is refused: put it in ~/.pgpass or PGPASSWORD");
            return false;
        }
        t.kind = Postgres;
        t.user = url.userName();
        t.host = url.host();
        // -1 marks "no port"; display and connection use the port only when it is above 0.
        t.port = url.port(-1);
        // The URL path minus its leading slash is the database: "/records" gives "records".
        t.database = url.path().mid(1);
        const QUrlQuery query(url);
        // Query values override what the authority part of the URL set, so ?host=/run/postgresql
        // replaces the host.
        for (const auto &item : query.queryItems(QUrl::FullyDecoded)) {
            if (item.first == QLatin1String("host")) {
                t.host = item.second;       // a socket folder
                continue;
            }
            if (item.first == QLatin1String("user")) {
                t.user = item.second;
                continue;
            }
            if (item.first == QLatin1String("port")) {
                bool ok = false;
                // Only 1 to 65535 is accepted; "abc", 0 or 70000 are refused.
                t.port = item.second.toInt(&ok);
                if (!ok || t.port <= 0 || t.port > 65535) {
                    *error = QStringLiteral("not a port number: '%1'").arg(item.second);
                    return false;
                }
                continue;
            }
            if (item.first == QLatin1String("password")) {
                *error = QStringLiteral("a password in the records URL is refused: put it in ~/.pgpass or PGPASSWORD");
                return false;
            }
            static const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9_./-]{1,200}$"));
            if (!allowedOptions().contains(item.first) || !safe.match(item.second).hasMatch()) {
                *error = QStringLiteral("records URL option '%1' is not supported (supported: host, port, user, %2)")
                             .arg(item.first, allowedOptions().join(QStringLiteral(", ")));
                return false;
            }
            // Kept as "key=value", for example "sslmode=require", and joined with ';' when the
            // connection is made.
            t.options << QStringLiteral("%1=%2").arg(item.first, item.second);
        }
        // The database name, and the user name when given, must be 1 to 63 letters, digits or _ .
        // $ -.
        static const QRegularExpression name(QStringLiteral("^[A-Za-z0-9_.$-]{1,63}$"));
        if (t.database.isEmpty() || !name.match(t.database).hasMatch()) {
            *error = QStringLiteral("the records URL names no usable database: postgresql://USER@HOST/DATABASE");
            return false;
        }
        if (!t.user.isEmpty() && !name.match(t.user).hasMatch()) {
            *error = QStringLiteral("the records URL's user name '%1' is not supported").arg(t.user);
            return false;
        }
        *out = t;
        return true;
    }
    QString path = text;
    // "sqlite:/data/r.sqlite" and "/data/r.sqlite" name the same file.
    if (path.startsWith(QLatin1String("sqlite:")))
        path = path.mid(7);
    // Any other scheme is refused here rather than taken as a file name.
    if (path.contains(QLatin1String("://"))) {
        *error = QStringLiteral("records target '%1' is neither postgresql://USER@HOST/DATABASE nor a file").arg(text);
        return false;
    }
    // Reached by "sqlite:" with nothing after it.
    if (path.isEmpty()) {
        *error = QStringLiteral("the records target names no file");
        return false;
    }
    // A relative path is resolved against the current directory at parse time.
    t.path = QFileInfo(path).absoluteFilePath();
    *out = t;
    return true;
}

// ---- the store ---------------------------------------------------------------

cRecordStore::cRecordStore() : m_baseName(QStringLiteral("veska-records-%1").arg(++g_storeNo)) {}

// Closing drops every connection this store registered with QSqlDatabase.
cRecordStore::~cRecordStore() { close(); }

QString cRecordStore::defaultSqlitePath()
{
    // With XDG_DATA_HOME unset and home /home/op, the file is
    // /home/op/.local/share/veska-tools/records.sqlite.
    QString base = QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME"));
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/veska-tools/records.sqlite");
}

QString cRecordStore::configuredTarget()
{
    QSettings s;
    // An unset key gives empty text, which parse turns into the default SQLite file.
    return s.value(QStringLiteral("Records/url")).toString();
}

QString cRecordStore::configuredStation()
{
    QSettings s;
    const QString station = s.value(QStringLiteral("Records/station")).toString().trimmed();
    // A blank or missing setting falls back to the machine's host name.
    return station.isEmpty() ? QSysInfo::machineHostName() : station;
}

QString cRecordStore::configuredOperator()
{
    QSettings s;
    const QString name = s.value(QStringLiteral("Records/operator")).toString().trimmed();
    if (!name.isEmpty())
        return name;
    // Without the setting the environment variable decides; the result may be empty.
    return QString::fromLocal8Bit(qgetenv("VESKA_OPERATOR")).trimmed();
}

QString cRecordStore::programVersion()
{
    // The text of VESKA_RECORDS_VERSION, fixed when this file is built; beginRun uses it when a
    // run names no version.
    return QStringLiteral(VESKA_RECORDS_VERSION);
}

// The version this program writes, which open migrates to.
int cRecordStore::currentSchemaVersion() { return schema::current(); }

bool cRecordStore::open(const QString &targetText, QString *error)
{
    // Reopening first drops the connections of the previous target.
    close();
    sTarget target;
    if (!sTarget::parse(targetText, &target, error))
        return false;
    const char *driver = target.kind == sTarget::Postgres ? "QPSQL" : "QSQLITE";
    // The driver check comes before any state changes, so a missing plugin leaves the store closed
    // with a clear message.
    if (!QSqlDatabase::isDriverAvailable(QLatin1String(driver))) {
        *error = target.kind == sTarget::Postgres
                     ? QStringLiteral("Qt's PostgreSQL driver is missing (apt-get install libqt5sql5-psql)")
                     : QStringLiteral("Qt's SQLite driver is missing (apt-get install libqt5sql5-sqlite)");
        return false;
    }
    // SQLite creates the file but not its folder.
    if (target.kind == sTarget::Sqlite && !QDir().mkpath(QFileInfo(target.path).absolutePath())) {
        *error = QStringLiteral("cannot make the folder of %1").arg(target.path);
        return false;
    }
    {
        // Set before the first connection, since connection() refuses while m_open is false.
        QMutexLocker l(&m_lock);
        m_target = target;
        m_open = true;
    }
    QString why;
    bool opened = false, migrated = false;
    {
        // The handle lives only in this scope, so it is released before a failure's close()
        // removes the connection.
        QSqlDatabase db;
        opened = connection(&db, &why);
        if (opened) {
            QMutexLocker l(&m_lock);
            // Holding m_lock makes this store's other threads wait in connection() until the
            // schema is current.
            migrated = schema::migrate(db, target.kind == sTarget::Postgres, &why);
        }
    }
    if (!opened || !migrated) {
        // A failed open leaves the store closed; the message says whether the connection or the
        // migration failed.
        close();
        *error = opened ? QStringLiteral("records (%1): %2").arg(target.display(), why)
                        : QStringLiteral("cannot open the records (%1): %2").arg(target.display(), why);
        return false;
    }
    return true;
}

void cRecordStore::close()
{
    QStringList names;
    {
        QMutexLocker l(&m_lock);
        // Names are collected under the lock, and the connections are closed and removed after it
        // is released.
        m_open = false;
        names = m_connections.values();
        m_connections.clear();
        // Disconnecting the watches keeps a thread that finishes later from acting on connections
        // this close already removed.
        for (const QMetaObject::Connection &c : qAsConst(m_threadWatches))
            QObject::disconnect(c);
        m_threadWatches.clear();
    }
    for (const QString &n : names) {
        {
            // The inner scope releases the handle before removeDatabase, which expects no live
            // copies.
            QSqlDatabase db = QSqlDatabase::database(n, false);
            if (db.isValid())
                db.close();
        }
        QSqlDatabase::removeDatabase(n);
    }
}

bool cRecordStore::isOpen() const
{
    QMutexLocker l(&m_lock);
    return m_open;
}

QString cRecordStore::describe() const
{
    QMutexLocker l(&m_lock);
    return m_target.display();
}

bool cRecordStore::connection(QSqlDatabase *out, QString *error)
{
    QThread *thread = QThread::currentThread();
    QString name;
    sTarget target;
    {
        QMutexLocker l(&m_lock);
        if (!m_open) {
            *error = QStringLiteral("the records store is not open");
            return false;
        }
        target = m_target;
        // Connections are keyed by the calling QThread, so no connection is used by two threads.
        name = m_connections.value(thread);
        if (!name.isEmpty()) {
            QSqlDatabase db = QSqlDatabase::database(name, false);
            // The common path: the thread's connection exists and is open, so it is handed back as
            // is.
            if (db.isValid() && db.isOpen()) {
                *out = db;
                return true;
            }
        }
        if (name.isEmpty()) {
            // Store 1's third new connection is named "veska-records-1-3".
            name = QStringLiteral("%1-%2").arg(m_baseName).arg(++m_serialNo);
            m_connections.insert(thread, name);
            // A worker's connection goes with its thread, so that a day of
            // runs does not pile up server connections.
            m_threadWatches << QObject::connect(thread, &QThread::finished, thread, [this, thread, name] {
                {
                    QMutexLocker l(&m_lock);
                    // The watch runs in the finishing thread itself. The name check skips the
                    // cleanup when close or a reopen has already replaced or removed this thread's
                    // entry.
                    if (m_connections.value(thread) != name)
                        return;
                    m_connections.remove(thread);
                }
                {
                    QSqlDatabase db = QSqlDatabase::database(name, false);
                    if (db.isValid())
                        db.close();
                }
                QSqlDatabase::removeDatabase(name);
            }, Qt::DirectConnection);
        }
    }
    // A name kept from an earlier failed or closed connection is removed before it is added again.
    if (QSqlDatabase::contains(name))
        QSqlDatabase::removeDatabase(name);
    QSqlDatabase db = QSqlDatabase::addDatabase(
        target.kind == sTarget::Postgres ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"), name);
    if (target.kind == sTarget::Postgres) {
        if (!target.host.isEmpty())
            db.setHostName(target.host);
        if (target.port > 0)
            db.setPort(target.port);
        db.setDatabaseName(target.database);
        if (!target.user.isEmpty())
            db.setUserName(target.user);
        // For example "sslmode=require;connect_timeout=5"; an empty list sets no options.
        db.setConnectOptions(target.options.join(QLatin1Char(';')));
    } else {
        db.setDatabaseName(target.path);
        // Several threads (and programs) write the same file: wait for the
        // lock instead of failing at once.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
    }
    // A failed open keeps the name in the map, so the thread's next call retries under the same
    // name.
    if (!db.open()) {
        *error = db.lastError().text().trimmed();
        return false;
    }
    if (target.kind == sTarget::Sqlite) {
        QSqlQuery q(db);
        // WAL: readers (the history view) never block the runs' writers; a
        // crash leaves every committed step in the file.
        if (!q.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !q.next()
            || q.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0) {
            *error = QStringLiteral("cannot switch %1 to WAL mode: %2").arg(target.path, sqlError(q));
            return false;
        }
        // Needed for run_tests' ON DELETE CASCADE and its REFERENCES check, which SQLite ignores
        // otherwise.
        q.exec(QStringLiteral("PRAGMA foreign_keys=ON"));
        q.exec(QStringLiteral("PRAGMA synchronous=FULL"));
    }
    *out = db;
    return true;
}

int cRecordStore::schemaVersion(QString *error)
{
    QSqlDatabase db;
    QString why;
    if (!connection(&db, &why)) {
        if (error)
            *error = why;
        // error is optional here, unlike the other members.
        return -1;
    }
    const int v = schema::version(db, &why);
    if (v < 0 && error)
        *error = why;
    return v;
}

qint64 cRecordStore::beginRun(const sRunRecord &r, QString *error)
{
    QSqlDatabase db;
    // 0 means failure; ids from both kinds of key column start at 1.
    if (!connection(&db, error))
        return 0;
    QSqlQuery q(db);
    // Nineteen columns and nineteen placeholders, bound in the same order below. The end identity
    // and ended_at are left for updateRun and finishRun.
    q.prepare(QStringLiteral(
        "INSERT INTO runs (kind, station, operator, program_version, started_at, port, device_id, board,"
        " number_device_start, factory_number_start, plan_name, plan_sha256, boot_ver, hw_ver, fw_ver, fw_after,"
        " param_sha256, verdict, error)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id"));
    q.addBindValue(text(r.kind));
    q.addBindValue(text(r.station));
    q.addBindValue(text(r.operatorName));
    q.addBindValue(text(r.programVersion.isEmpty() ? programVersion() : r.programVersion));
    // A run without a start time is stamped with the current UTC time.
    q.addBindValue(isoUtc(r.started.isValid() ? r.started : QDateTime::currentDateTimeUtc()));
    q.addBindValue(text(r.port));
    q.addBindValue(text(r.deviceId));
    q.addBindValue(text(r.board));
    q.addBindValue(text(r.identityStart.numberDevice));
    q.addBindValue(text(r.identityStart.factoryNumber));
    q.addBindValue(text(r.planName));
    q.addBindValue(text(r.planSha256));
    q.addBindValue(text(r.bootVer));
    q.addBindValue(text(r.hwVer));
    q.addBindValue(text(r.fwVer));
    q.addBindValue(text(r.fwAfter));
    q.addBindValue(text(r.paramSha256));
    // The verdict is always INCOMPLETE here whatever r holds, so a run that never reaches
    // finishRun stays marked unfinished.
    q.addBindValue(QString::fromLatin1(kIncomplete));
    q.addBindValue(text(r.error));
    // RETURNING hands the new id back as a result row, read with next().
    if (!q.exec() || !q.next()) {
        *error = QStringLiteral("cannot write a record: %1").arg(sqlError(q));
        return 0;
    }
    return q.value(0).toLongLong();
}

bool cRecordStore::addTest(qint64 runId, const sTestRow &row, QString *error)
{
    QSqlDatabase db;
    if (!connection(&db, error))
        return false;
    // One statement numbers and writes the row: it is its own transaction,
    // and takes the write lock at once (no read lock to raise later, which
    // SQLite refuses while the history view or another run has written).
    QSqlQuery q(db);
    // A run holding seq 1 and 2 gets 3; a run's first row gets 1, since MAX over no rows is NULL.
    // Two writers taking the same number collide on the (run_id, seq) key and one insert fails.
    // The CASTs give both servers a type for each placeholder.
    q.prepare(QStringLiteral("INSERT INTO run_tests (run_id, seq, name, kind, status, comment, started_at, duration_ms)"
                             " SELECT CAST(? AS BIGINT), COALESCE(MAX(seq), 0) + 1, CAST(? AS TEXT), CAST(? AS TEXT),"
                             " CAST(? AS TEXT), CAST(? AS TEXT), CAST(? AS TEXT), CAST(? AS BIGINT)"
                             " FROM run_tests WHERE run_id = ?"));
    q.addBindValue(runId);
    q.addBindValue(text(row.name));
    q.addBindValue(text(row.kind));
    q.addBindValue(text(row.status));
    q.addBindValue(text(row.comment));
    q.addBindValue(isoUtc(row.started));
    q.addBindValue(row.durationMs);
    q.addBindValue(runId);
    if (!q.exec()) {
        *error = QStringLiteral("cannot write a test row: %1").arg(sqlError(q));
        return false;
    }
    // The aggregate always yields one row, so a count other than 1 means the server did not write
    // it.
    if (q.numRowsAffected() != 1) {
        *error = QStringLiteral("cannot write a test row of record %1").arg(runId);
        return false;
    }
    return true;
}

bool cRecordStore::writeFields(QSqlDatabase &db, qint64 runId, const sRunRecord &f, bool finish, QString *error)
{
    // The statement is always the same text: an empty value keeps what the
    // record holds (COALESCE over NULLIF), so no SQL is assembled per call.
    QSqlQuery q(db);
    // Because an empty value keeps the stored one, this path can replace a field but never blank
    // it.
    q.prepare(QStringLiteral(
        "UPDATE runs SET"
        " board = COALESCE(NULLIF(CAST(? AS TEXT), ''), board),"
        " number_device_start = COALESCE(NULLIF(CAST(? AS TEXT), ''), number_device_start),"
        " factory_number_start = COALESCE(NULLIF(CAST(? AS TEXT), ''), factory_number_start),"
        " number_device_end = COALESCE(NULLIF(CAST(? AS TEXT), ''), number_device_end),"
        " factory_number_end = COALESCE(NULLIF(CAST(? AS TEXT), ''), factory_number_end),"
        " plan_name = COALESCE(NULLIF(CAST(? AS TEXT), ''), plan_name),"
        " plan_sha256 = COALESCE(NULLIF(CAST(? AS TEXT), ''), plan_sha256),"
        " boot_ver = COALESCE(NULLIF(CAST(? AS TEXT), ''), boot_ver),"
        " hw_ver = COALESCE(NULLIF(CAST(? AS TEXT), ''), hw_ver),"
        " fw_ver = COALESCE(NULLIF(CAST(? AS TEXT), ''), fw_ver),"
        " fw_after = COALESCE(NULLIF(CAST(? AS TEXT), ''), fw_after),"
        " param_sha256 = COALESCE(NULLIF(CAST(? AS TEXT), ''), param_sha256),"
        " error = COALESCE(NULLIF(CAST(? AS TEXT), ''), error),"
        " verdict = COALESCE(NULLIF(CAST(? AS TEXT), ''), verdict),"
        " ended_at = COALESCE(NULLIF(CAST(? AS TEXT), ''), ended_at)"
        " WHERE id = ?"));
    q.addBindValue(text(f.board));
    q.addBindValue(text(f.identityStart.numberDevice));
    q.addBindValue(text(f.identityStart.factoryNumber));
    q.addBindValue(text(f.identityEnd.numberDevice));
    q.addBindValue(text(f.identityEnd.factoryNumber));
    q.addBindValue(text(f.planName));
    q.addBindValue(text(f.planSha256));
    q.addBindValue(text(f.bootVer));
    q.addBindValue(text(f.hwVer));
    q.addBindValue(text(f.fwVer));
    q.addBindValue(text(f.fwAfter));
    q.addBindValue(text(f.paramSha256));
    q.addBindValue(text(f.error));
    // On an update the verdict and ended_at are bound as '', so both keep what the record holds.
    q.addBindValue(finish ? text(f.verdict) : QVariant(QString::fromLatin1("")));
    // A finish without an end time is stamped with the current UTC time.
    q.addBindValue(finish ? isoUtc(f.ended.isValid() ? f.ended : QDateTime::currentDateTimeUtc())
                          : QString::fromLatin1(""));
    q.addBindValue(runId);
    if (!q.exec()) {
        *error = QStringLiteral("cannot update record %1: %2").arg(runId).arg(sqlError(q));
        return false;
    }
    // No matched row means no run has this id.
    if (q.numRowsAffected() == 0) {
        *error = QStringLiteral("there is no record %1").arg(runId);
        return false;
    }
    return true;
}

bool cRecordStore::updateRun(qint64 runId, const sRunRecord &fields, QString *error)
{
    QSqlDatabase db;
    if (!connection(&db, error))
        return false;
    // Writes fields while the run goes on; verdict and end time stay as they are.
    return writeFields(db, runId, fields, false, error);
}

bool cRecordStore::finishRun(qint64 runId, const sRunRecord &fields, QString *error)
{
    static const QStringList verdicts{QLatin1String(kPass), QLatin1String(kFail), QLatin1String(kStopped),
                                      QLatin1String(kIncomplete)};
    // The check is exact and case-sensitive, and happens before any connection is made: "pass" is
    // refused.
    if (!verdicts.contains(fields.verdict)) {
        *error = QStringLiteral("'%1' is not a verdict").arg(fields.verdict);
        return false;
    }
    QSqlDatabase db;
    if (!connection(&db, error))
        return false;
    return writeFields(db, runId, fields, true, error);
}

QList<sRunRecord> cRecordStore::find(const sRecordQuery &query, QString *error)
{
    QList<sRunRecord> out;
    QSqlDatabase db;
    if (!connection(&db, error))
        return out;
    // Every filter is always in the statement; an empty value switches it off.
    QSqlQuery q(db);
    // The serial is compared with both start and end identity columns, so a device whose number
    // changed during a run is found by either. since is inclusive and until exclusive; comparing
    // the text works because isoUtc writes fixed-width UTC.
    q.prepare(QStringLiteral("SELECT %1 FROM runs WHERE"
                             " (CAST(? AS TEXT) = '' OR number_device_start = ? OR factory_number_start = ?"
                             "  OR number_device_end = ? OR factory_number_end = ?)"
                             " AND (CAST(? AS TEXT) = '' OR started_at >= ?)"
                             " AND (CAST(? AS TEXT) = '' OR started_at < ?)"
                             " AND (CAST(? AS TEXT) = '' OR verdict = ?)"
                             " AND (CAST(? AS TEXT) = '' OR station = ?)"
                             " ORDER BY started_at, id LIMIT ?")
                  .arg(QLatin1String(kRunColumns)));
    const QString serial = query.serial.trimmed();
    // Five binds: one for the empty test and four for the identity columns.
    for (int i = 0; i < 5; ++i)
        q.addBindValue(text(serial));
    // Each filter takes two binds, one for its empty test and one for its comparison. An invalid
    // since or until gives empty text and switches that bound off, and the verdict is upper-cased,
    // so "fail" finds FAIL.
    for (const QString &v : {isoUtc(query.since), isoUtc(query.until), query.verdict.trimmed().toUpper(),
                             query.station.trimmed()}) {
        q.addBindValue(text(v));
        q.addBindValue(text(v));
    }
    // A limit of 0 or below means at most 10000 rows.
    q.addBindValue(query.limit > 0 ? query.limit : 10000);
    if (!q.exec()) {
        *error = QStringLiteral("cannot read the records: %1").arg(sqlError(q));
        return out;
    }
    // Runs come back without their tests; load fills those in.
    while (q.next())
        out << runFrom(q);
    return out;
}

bool cRecordStore::load(qint64 runId, sRunRecord *out, QString *error)
{
    QSqlDatabase db;
    if (!connection(&db, error))
        return false;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT %1 FROM runs WHERE id = ?").arg(QLatin1String(kRunColumns)));
    q.addBindValue(runId);
    if (!q.exec()) {
        *error = QStringLiteral("cannot read the records: %1").arg(sqlError(q));
        return false;
    }
    // An id with no row is an error rather than an empty record.
    if (!q.next()) {
        *error = QStringLiteral("there is no record %1").arg(runId);
        return false;
    }
    sRunRecord r = runFrom(q);
    QSqlQuery t(db);
    // Tests come back in the order addTest numbered them.
    t.prepare(QStringLiteral("SELECT name, kind, status, comment, started_at, duration_ms FROM run_tests"
                             " WHERE run_id = ? ORDER BY seq"));
    t.addBindValue(runId);
    if (!t.exec()) {
        *error = QStringLiteral("cannot read the records: %1").arg(sqlError(t));
        return false;
    }
    // A NULL duration reads as 0.
    while (t.next())
        r.tests << sTestRow{column(t, 0), column(t, 1), column(t, 2), column(t, 3), fromIsoUtc(column(t, 4)),
                            t.value(5).toLongLong()};
    *out = r;
    return true;
}

} // namespace records
