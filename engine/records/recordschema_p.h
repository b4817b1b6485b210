#pragma once
// The versioned schema of the records store and its migrations.
#include <QSqlDatabase>
#include <QString>

namespace records {
namespace schema {

// The version this program writes.
int current();
// The version the database carries (0: empty); -1 with *error on failure.
int version(QSqlDatabase &db, QString *error);
// Applies every missing migration, each in its own transaction. Refuses a
// database newer than this program.
bool migrate(QSqlDatabase &db, bool postgres, QString *error);

} // namespace schema
} // namespace records
