#pragma once
// Where a file copied from the device lands on this computer, and how it is
// written there.
#include "vkdevicefs_global.h"

#include <QByteArray>
#include <QString>

namespace devicefs {

// The local file for a device path copied into `localDir`: the folder, one
// "/" and the last non-empty part of the device path. Empty with *error when
// that part could leave the folder ("..", ".", a "\" or a drive prefix).
VKDEVICEFS_EXPORT QString localTarget(const QString &localDir, const QString &devicePath, QString *error);

// Writes data to a local file. A regular (or new) file is replaced whole or
// not at all: a temporary file is renamed over it once complete. A device
// node or a FIFO is written directly and never replaced. False with *error.
VKDEVICEFS_EXPORT bool writeLocalFile(const QString &path, const QByteArray &data, QString *error);

} // namespace devicefs
