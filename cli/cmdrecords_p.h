#pragma once
// The production records as the sub-commands that write them open them:
// --records URL, else the setting, else the SQLite file of this user.
#include "records/recordstore.h"

#include <QString>
#include <QStringList>

namespace vkcli {

struct sRecordOptions
{
    QString target;          // --records
    QString operatorName;    // --operator
    bool given = false;      // --records was on the command line
};

// Takes "--records URL" and "--operator NAME" out of args; false with
// *error when one lacks its value.
bool takeRecordOptions(QStringList *args, sRecordOptions *out, QString *error);
// Opens the store; false after printing the reason.
bool openRecords(const sRecordOptions &opts, records::cRecordStore *store);
// kind, station, operator and program version of a record this program starts.
records::sRunRecord recordBase(const QString &kind, const sRecordOptions &opts);

} // namespace vkcli
