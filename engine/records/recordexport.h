#pragma once
// The records as files: CSV (one line per test, formula cells neutralised),
// JSON and JUnit XML. The history view and `veska_cli records` share them.
#include "recordstore.h"

#include <QByteArray>

namespace records {

RECORDS_EXPORT QByteArray toCsv(const QList<sRunRecord> &runs);
RECORDS_EXPORT QByteArray toJson(const QList<sRunRecord> &runs);
// Outside text that XML cannot hold is written as visible "\xNN"; empty,
// with *error, when the report could not be written.
RECORDS_EXPORT QByteArray toJUnit(const QList<sRunRecord> &runs, QString *error = nullptr);
// One CSV field: quoted when it holds a separator, a quote or a line end;
// a leading =, +, -, @ (or tab, carriage return) is made plain text.
RECORDS_EXPORT QString csvField(const QString &text);

} // namespace records
