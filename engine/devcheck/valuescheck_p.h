#pragma once
// The last look at a values.lua before it goes to a device: read with Lua in
// a sandbox (no library, empty environment, bounded memory and time), it
// must define a `values` table of { 'name', value } entries. A file the
// device cannot load would leave it without a parameter set.
#include <QByteArray>
#include <QString>

namespace DeviceTesting {

bool checkValuesLua(const QByteArray &text, QString *error);

// True when `name` is a path to a values.lua file.
bool isValuesFile(const char *name);

} // namespace DeviceTesting
