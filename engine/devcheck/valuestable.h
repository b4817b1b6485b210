#pragma once
// The `values` table of a tracker's values.lua: a list of { 'name', value }
// entries. Read with Lua itself in a sandbox (no library, an empty
// environment, bounded memory, time and size), so a hostile file can neither
// run code nor hang or exhaust the program. The production loader checks
// every values.lua with it before an upload; the parameter set reader builds
// on it. A file this refuses would leave a device without a parameter set.
#include "devcheck/devcheck_global.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace DeviceTesting {

struct DEVCHECK_EXPORT sValuesEntry
{
    enum eType { Number, Boolean, Text };
    QByteArray name;        // Windows-1251, as in the file
    eType type = Text;
    double number = 0;
    bool boolean = false;
    QByteArray text;        // Windows-1251, as in the file
};

// The entries of `text` in table order (a name given twice appears twice).
// False and *error when the file is no such table; `entries` may be null to
// only check it.
DEVCHECK_EXPORT bool readValuesTable(const QByteArray &text, QList<sValuesEntry> *entries, QString *error);

// True when `name` is a path to a values.lua file.
DEVCHECK_EXPORT bool isValuesFile(const char *name);

} // namespace DeviceTesting
