#pragma once
// Where a file copied from the device lands on this computer, and how it is
// written there.
#include "vkdevicefs_global.h"

#include <QByteArray>
#include <QString>

#include <functional>

struct _iRes;

namespace devicefs {

// The local file for a device path copied into `localDir`: the folder, one
// "/" and the last non-empty part of the device path. Empty with *error when
// that part could leave the folder ("..", ".", a "\" or a drive prefix).
VKDEVICEFS_EXPORT QString localTarget(const QString &localDir, const QString &devicePath, QString *error);

// Writes data to a local file. A regular (or new) file is replaced whole or
// not at all: a temporary file is renamed over it once complete. A device
// node or a FIFO is written directly and never replaced. False with *error.
VKDEVICEFS_EXPORT bool writeLocalFile(const QString &path, const QByteArray &data, QString *error);

enum class eLocalGet { Ok, DeviceFailed, TooLarge, LocalFailed };

// Reads device file `devicePath` (as the plug-in takes it) into local file
// `local`, written as writeLocalFile writes. When the plug-in has
// get_file_stream the pieces go to disk as they arrive: into a temporary file
// renamed over `local` only once the plug-in reports success, removed
// otherwise (a FIFO or a device node is written directly). Without it the
// file comes whole through get_file. More than maxSize bytes fail with
// TooLarge. `succeeded` says whether the plug-in's result counts as success.
// *error says why for LocalFailed; *size gets the bytes written on Ok.
VKDEVICEFS_EXPORT eLocalGet getLocalFile(const _iRes *res, void *handle, const char *id, const char *devicePath,
                                         void *ctx, const QString &local, qint64 maxSize,
                                         const std::function<bool(int result)> &succeeded, QString *error,
                                         qint64 *size = nullptr);

} // namespace devicefs
