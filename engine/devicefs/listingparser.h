#pragma once
// The device's directory listing: "|name*attrs*mtime*size|" lines, or one of
// the device's refusals ("Dir empty", "Can't open dir", ...).
#include "devicefs/fsentry.h"
#include "vkdevicefs_global.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace devicefs {

struct sListing
{
    bool ok = false;
    QList<sFSEntry> entries;           // in listing order
    QStringList skipped;               // entry lines that did not parse
    // What the parse has to say, in order: (text, log level).
    QList<QPair<QString, int>> messages;
};

// A device path below `dir`: one "/" between them; "./name" for an empty dir.
VKDEVICEFS_EXPORT QString joinPath(const QString &dir, const QString &name);

// Parses a listing answer (Windows-1251 text) of the directory `dir`.
VKDEVICEFS_EXPORT sListing parseListing(const QByteArray &answer, const QString &dir);

} // namespace devicefs
