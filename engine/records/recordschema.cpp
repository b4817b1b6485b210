/*
 * Creates and upgrades the tables of the records database. migration() holds the SQL of each
 * schema version for either server, and version() reads the highest number stored in
 * schema_version. migrate() compares that number with kCurrent and applies the missing versions,
 * one transaction each, inserting each applied number into schema_version in the same transaction.
 * Inside every transaction it rereads the version under a write lock, so several programs opening
 * one database apply each step once.
 */
#include "recordschema_p.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

namespace records {
namespace schema {

namespace {

// One entry per schema version; only the key column differs between the two
// servers, every other statement is the same text.
QStringList migration(int version, bool postgres)
{
    // The same statements serve both servers with %1 filled in, for example "id BIGSERIAL PRIMARY
    // KEY" on PostgreSQL.
    const QString key = postgres ? QStringLiteral("BIGSERIAL PRIMARY KEY")
                                 : QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT");
    switch (version) {
    case 1:
        // Deleting a run cascades to its run_tests rows; SQLite honours this only on connections
        // with foreign keys switched on. The indexes on the start and end identity columns serve
        // the serial filter of the store's find, and the one on started_at serves its time range
        // and ordering.
        return {
            QStringLiteral("CREATE TABLE runs ("
                           " id %1,"
                           " kind TEXT NOT NULL,"
                           " station TEXT,"
                           " operator TEXT,"
                           " program_version TEXT,"
                           " started_at TEXT NOT NULL,"
                           " ended_at TEXT,"
                           " port TEXT,"
                           " device_id TEXT,"
                           " board TEXT,"
                           " number_device_start TEXT,"
                           " factory_number_start TEXT,"
                           " number_device_end TEXT,"
                           " factory_number_end TEXT,"
                           " plan_name TEXT,"
                           " plan_sha256 TEXT,"
                           " boot_ver TEXT,"
                           " hw_ver TEXT,"
                           " fw_ver TEXT,"
                           " fw_after TEXT,"
                           " param_sha256 TEXT,"
                           " verdict TEXT NOT NULL,"
                           " error TEXT)")
                .arg(key),
            QStringLiteral("CREATE TABLE run_tests ("
                           " run_id BIGINT NOT NULL REFERENCES runs(id) ON DELETE CASCADE,"
                           " seq INTEGER NOT NULL,"
                           " name TEXT NOT NULL,"
                           " kind TEXT,"
                           " status TEXT NOT NULL,"
                           " comment TEXT,"
                           " started_at TEXT,"
                           " duration_ms BIGINT,"
                           " PRIMARY KEY (run_id, seq))"),
            QStringLiteral("CREATE INDEX runs_started ON runs (started_at)"),
            QStringLiteral("CREATE INDEX runs_number_start ON runs (number_device_start)"),
            QStringLiteral("CREATE INDEX runs_factory_start ON runs (factory_number_start)"),
            QStringLiteral("CREATE INDEX runs_number_end ON runs (number_device_end)"),
            QStringLiteral("CREATE INDEX runs_factory_end ON runs (factory_number_end)"),
        };
    // A version with no case yields no statements.
    default:
        return {};
    }
}

// Raising this needs a matching case in migration(), or a newer database would be recorded without
// its tables.
constexpr int kCurrent = 1;

QString sqlError(const QSqlQuery &q) { return q.lastError().text().trimmed(); }

} // namespace

int current() { return kCurrent; }

int version(QSqlDatabase &db, QString *error)
{
    // A database without the schema_version table counts as empty, version 0.
    if (!db.tables().contains(QStringLiteral("schema_version")))
        return 0;
    QSqlQuery q(db);
    // This path writes *error unconditionally, so callers must pass a valid pointer.
    if (!q.exec(QStringLiteral("SELECT MAX(version) FROM schema_version"))) {
        *error = sqlError(q);
        return -1;
    }
    // MAX over an empty table gives one NULL row, which converts to 0.
    return q.next() ? q.value(0).toInt() : 0;
}

bool migrate(QSqlDatabase &db, bool postgres, QString *error)
{
    // The usual open finds the schema current and writes nothing: the runs
    // of other threads and programs go on undisturbed.
    const int seen = version(db, error);
    if (seen < 0)
        return false;
    // A database migrated by a newer program is refused rather than written with an older layout.
    if (seen > kCurrent) {
        *error = QStringLiteral("the records database has schema version %1, newer than this program's %2: "
                                "update the program")
                     .arg(seen)
                     .arg(kCurrent);
        return false;
    }
    // Nothing is written on this path, not even the schema_version table.
    if (seen == kCurrent)
        return true;

    QSqlQuery q(db);
    // run keeps the failing statement's error in *error and reports false.
    auto run = [&](const QString &statement) {
        if (q.exec(statement))
            return true;
        *error = sqlError(q);
        return false;
    };
    // The rollback uses its own query, so q's error text stays in *error. It returns false so a
    // caller can write return rollback().
    auto rollback = [&] {
        QSqlQuery r(db);
        r.exec(QStringLiteral("ROLLBACK"));
        return false;
    };
    // Created outside any transaction, and IF NOT EXISTS lets two openers racing here both
    // succeed.
    if (!run(QStringLiteral("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)")))
        return false;
    for (;;) {
        // A writer's lock from the start: SQLite would refuse a read lock
        // raised to a write lock once another program wrote meanwhile.
        // Stations of one line may open a shared server at the same moment:
        // one migrates, the others wait and find it done.
        if (!run(postgres ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE")))
            return false;
        // PostgreSQL's BEGIN takes no lock, so the explicit table lock makes a second opener wait
        // here until the first commits.
        if (postgres && !run(QStringLiteral("LOCK TABLE schema_version IN EXCLUSIVE MODE")))
            return rollback();
        // Read again under the lock: another opener may have migrated between the first read and
        // this transaction.
        const int have = version(db, error);
        if (have < 0)
            return rollback();
        if (have > kCurrent) {
            // The rollback comes first; it leaves *error alone, so the message set next is what
            // the caller sees.
            rollback();
            *error = QStringLiteral("the records database has schema version %1, newer than this program's %2: "
                                    "update the program")
                         .arg(have)
                         .arg(kCurrent);
            return false;
        }
        // After each committed step the loop starts over. From version 0, the first pass applies
        // version 1, and the second sees 1, commits its empty transaction and returns true.
        if (have == kCurrent)
            return run(QStringLiteral("COMMIT"));
        const int next = have + 1;
        for (const QString &statement : migration(next, postgres)) {
            if (!run(statement)) {
                *error = QStringLiteral("schema version %1: %2").arg(next).arg(*error);
                return rollback();
            }
        }
        // The number goes in within the same transaction as its tables, so the two commit or roll
        // back together.
        q.prepare(QStringLiteral("INSERT INTO schema_version (version) VALUES (?)"));
        q.addBindValue(next);
        if (!q.exec()) {
            *error = QStringLiteral("schema version %1: %2").arg(next).arg(sqlError(q));
            return rollback();
        }
        if (!run(QStringLiteral("COMMIT"))) {
            *error = QStringLiteral("schema version %1: %2").arg(next).arg(*error);
            return rollback();
        }
    }
}

} // namespace schema
} // namespace records
