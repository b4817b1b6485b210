#pragma once
// Requests to the device file-system worker. Each call only stores its
// parameters and wakes the worker; the answer comes back as the worker's
// queued signal operationFinished(code): 0 success, 2 failure, 3 cancelled.
#include "portio/portio.h"

#include <QString>
#include <QStringList>

class iDeviceFSRunner
{
public:
    virtual ~iDeviceFSRunner() = default;
    // Opens the port and enters transfer mode; roots() then holds the
    // directories found in "/".
    virtual void init(const port::sIODevice &device) = 0;
    // Leaves transfer mode and closes the port.
    virtual void deinit() = 0;
    // Lists a device directory; the entries come with dirListed() before
    // operationFinished(0).
    virtual void readDir(const QString &path) = 0;
    virtual void getFiles(const QStringList &devicePaths, const QString &localDir) = 0;
    virtual void putFiles(const QStringList &localPaths, const QString &deviceDir) = 0;
    // Stops a copy before its next file (and the plug-in at its next poll).
    virtual void cancel() = 0;
    virtual void makeDir(const QString &path) = 0;
    // Deletes the files and the directories with everything below them.
    virtual void remove(const QStringList &files, const QStringList &dirs) = 0;
    virtual QStringList roots() const = 0;
};
