// Copying files between the device and the host: get and put.
#include "devicefs/devicefsrunner.h"

#include "devicefs/listingparser.h"
#include "devicefs/localtarget.h"
#include "logeng/logengine.h"
#include "plughost/plughost.h"
#include "vkbase/loggroups.h"
#include "vkbase/text1251.h"
#include "vkbase/timescale.h"

#include <algorithm>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QtDebug>

#include <QCoreApplication>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <unistd.h>

namespace {

// One file travels as one buffer through get_file and put_file; past this it
// cannot be held whole. A get stops once more than this has arrived.
constexpr qint64 kMaxFileSize = qint64(0x7FFFFFFF) - 4096;

// The parent folder of a device path, with the root for a top-level or slash-less name: "/a/b.txt"
// gives "/a", "/b.txt" gives "/", and "b.txt" gives "/".
QString parentOf(const QString &devicePath)
{
    const int slash = devicePath.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QStringLiteral("/");
    return slash == 0 ? QStringLiteral("/") : devicePath.left(slash);
}

// The last non-empty segment, so a trailing slash is ignored: "/a/b/" gives "b", and "/" gives an
// empty string.
QString nameOf(const QString &devicePath)
{
    return devicePath.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty);
}

} // namespace

// A snapshot of handle, plug-in and device id taken under m_deviceMutex, so each worker step uses
// one consistent set even if closePort or init changes the fields meanwhile.
cDeviceFSRunner::sTarget cDeviceFSRunner::target() const
{
    QMutexLocker l(&m_deviceMutex);
    return sTarget{m_handle, m_res, vk::toLocal8(m_device.id)};
}

// A plug-in call counts as done only when it returns 1 and the context status is OK. Callers reset
// the status just before the call, so a status left by an earlier call cannot leak in.
bool cDeviceFSRunner::callOk(int result)
{
    const int status = pm::get(false)->contextStatus(m_ctx);
    return result == 1 && status == VK_STATUS_OK;
}

// Copies each requested device file to the host. A path with an entry at the same index in
// m_getTargets goes to that exact file; the others get a name from localTarget under m_getDir. A
// failing file is logged and the loop moves on. The operation ends Failure if any file failed, or
// Cancelled if a cancel was seen.
void cDeviceFSRunner::doGet()
{
    QStringList paths, targets;
    QString dir;
    {
        QMutexLocker l(&m_requestMutex);
        paths = m_getPaths;
        targets = m_getTargets;
        dir = m_getDir;
    }
    const sTarget t = target();
    void *h = t.handle;
    const _iRes *res = t.res;
    const QByteArray id = t.id;
    {
        QMutexLocker l(&m_copyMutex);
        // These two counters feed onProgress, which turns the plug-in's per-file percent into an
        // overall one.
        m_copyCount = paths.size();
        m_copyIndex = 0;
    }
    bool allOk = true;
    for (int i = 0; i < paths.size(); ++i) {
        if (cancelRequested())
            break;
        const QString &path = paths.at(i);
        emit currentFileCopyed(path);
        // A cancel that came while the file was announced stops before the
        // device starts sending it.
        if (cancelRequested())
            break;
        QString error;
        // An empty local path means localTarget refused the name, and its reason is in error.
        const QString local = i < targets.size() ? targets.at(i) : devicefs::localTarget(dir, path, &error);
        if (local.isEmpty()) {
            log(tr("Failed to get %1: %2").arg(path, error), iLogEngine::ERROR);
            allOk = false;
        } else {
            // Quoted, so that names with blanks reach the device whole.
            const QByteArray quoted = '"' + vk::toLocal8(path) + '"';
            pm::get(false)->resetContextStatus(m_ctx);
            // Nothing lands under the final name unless all of it arrived.
            const devicefs::eLocalGet g = devicefs::getLocalFile(res, h, id.constData(), quoted.constData(), m_ctx, local,
                                                                 kMaxFileSize, [this](int r) { return callOk(r); },
                                                                 &error);
            // A cancel during the transfer ends the loop without logging this file's outcome.
            if (cancelRequested())
                break;
            switch (g) {
            case devicefs::eLocalGet::Ok:
                break;
            case devicefs::eLocalGet::TooLarge:
                log(tr("%1 is too large to copy (more than %2 bytes)").arg(path).arg(kMaxFileSize), iLogEngine::ERROR);
                allOk = false;
                break;
            case devicefs::eLocalGet::LocalFailed:
                log(tr("Failed to open %1: %2").arg(local, error), iLogEngine::ERROR);
                allOk = false;
                break;
            case devicefs::eLocalGet::DeviceFailed:
                log(tr("Failed to get %1").arg(path), iLogEngine::ERROR);
                allOk = false;
                break;
            }
        }
        // Counted for progress whether the file succeeded or not.
        QMutexLocker l(&m_copyMutex);
        ++m_copyIndex;
    }
    if (cancelRequested()) {
        clearCancel();
        emit operationFinished(Cancelled);
    } else {
        emit operationFinished(allOk ? Success : Failure);
    }
}

// Reads a whole device file into out and returns Success, Cancelled or Failure; out is changed
// only on Success. Cancel is tested first, so a cancelled transfer is never reported as a plain
// failure. A file larger than kMaxFileSize is refused.
int cDeviceFSRunner::fetch(const QString &devicePath, QByteArray *out)
{
    const sTarget t = target();
    unsigned char *data = nullptr;
    uint32_t size = 0;
    const QByteArray quoted = '"' + vk::toLocal8(devicePath) + '"';
    pm::get(false)->resetContextStatus(m_ctx);
    const int r = t.res->get_file(t.handle, t.id.constData(), quoted.constData(), &data, &size, m_ctx);
    int code = Failure;
    if (cancelRequested() || pm::get(false)->contextStatus(m_ctx) == VK_STATUS_CANCELLED)
        code = Cancelled;
    else if (callOk(r) && data && size <= uint32_t(kMaxFileSize)) {
        *out = QByteArray(reinterpret_cast<const char *>(data), int(size));
        code = Success;
    }
    std::free(data);
    return code;
}

// After a failed replacement, puts backup back on the device and returns a sentence saying what
// became of the file. If the device already holds exactly backup, nothing is written. If the put
// fails, backup is written to a new file in the temporary folder and the sentence names that file.
QString cDeviceFSRunner::restoreDeviceFile(const QString &devicePath, const QByteArray &backup)
{
    // Said as what the device holds now, checked on the device itself.
    QByteArray now;
    if (fetch(devicePath, &now) == Success && now == backup)
        return tr("%1 is unchanged").arg(devicePath);
    const sTarget t = target();
    log(tr("Restoring %1 from the copy taken before").arg(devicePath), iLogEngine::WARNING);
    pm::get(false)->resetContextStatus(m_ctx);
    const int r = t.res->put_file(t.handle, t.id.constData(), vk::toLocal8(devicePath).constData(),
                                  reinterpret_cast<const unsigned char *>(backup.constData()), uint32_t(backup.size()),
                                  m_ctx);
    if (callOk(r))
        return tr("restored %1 from the copy taken before").arg(devicePath);
    // The last safe place for the old content is this computer: a new file
    // only the user may read (a device file may hold its settings).
    const QString keep = QDir(QDir::tempPath())
                             .filePath(QStringLiteral("veska-device-copy-%1-%2-%3")
                                           .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss")))
                                           .arg(QCoreApplication::applicationPid())
                                           .arg(nameOf(devicePath)));
    // With O_EXCL the call fails rather than reuse an existing file of that name, and mode 0600
    // leaves the file readable only by its owner.
    const int fd = ::open(QFile::encodeName(keep).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    bool saved = fd >= 0;
    // Loops because write may take fewer bytes than asked. EINTR retries, while any other error or
    // a zero-byte write stops the loop with saved false.
    for (qint64 done = 0; saved && done < backup.size();) {
        const ssize_t n = ::write(fd, backup.constData() + done, size_t(backup.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        saved = n > 0;
        done += n > 0 ? n : 0;
    }
    // Read before close, which can itself change errno.
    const QString error = QString::fromLocal8Bit(strerror(errno));
    if (fd >= 0 && ::close(fd) != 0)
        saved = false;
    if (saved)
        return tr("%1 could not be restored on the device; its previous content is in %2").arg(devicePath, keep);
    // A partial copy is removed, so only a complete copy is ever reported.
    if (fd >= 0)
        QFile::remove(keep);
    return tr("%1 could not be restored on the device, and its previous content could not be saved here: %2")
        .arg(devicePath, error);
}

// Logs text as a warning and keeps it in m_notes. execute clears the notes at the start of each
// command, so lastNotes gives only the current command's notes.
void cDeviceFSRunner::note(const QString &text)
{
    log(text, iLogEngine::WARNING);
    QMutexLocker l(&m_requestMutex);
    m_notes << text;
}

QStringList cDeviceFSRunner::lastNotes() const
{
    QMutexLocker l(&m_requestMutex);
    return m_notes;
}

// Copies host files to the device. Each file is read whole and checked against maxPut before
// anything is sent. When the device path already holds a file, that file is fetched first as a
// backup; a put that fails or is cancelled is followed by restoreDeviceFile. An explicit target
// that names an existing folder gets the local file name appended.
void cDeviceFSRunner::doPut()
{
    QStringList paths, targets;
    QString dir;
    {
        QMutexLocker l(&m_requestMutex);
        paths = m_putPaths;
        targets = m_putTargets;
        dir = m_putDir;
    }
    const sTarget t = target();
    void *h = t.handle;
    const _iRes *res = t.res;
    const QByteArray id = t.id;
    {
        QMutexLocker l(&m_copyMutex);
        m_copyCount = paths.size();
        m_copyIndex = 0;
    }
    // What the destination folders already hold, to say what gets replaced
    // (and to put into a folder that an explicit target names).
    QHash<QString, QHash<QString, bool>> existing;   // folder -> name -> is a directory
    // Classifies a device path as 0 (absent), 1 (a file) or 2 (a folder) from its parent's
    // listing. Each parent is listed once and cached in existing. A parent that cannot be listed
    // is cached as empty, so every name in it reads as absent and is put without a backup.
    auto lookup = [&](const QString &devicePath) -> int {
        const QString parent = parentOf(devicePath);
        if (!existing.contains(parent)) {
            QHash<QString, bool> names;
            char *answer = nullptr;
            pm::get(false)->resetContextStatus(m_ctx);
            if (res->list_dir(h, vk::toLocal8(parent).constData(), &answer, m_ctx) == 1 && answer) {
                const devicefs::sListing l = devicefs::parseListing(QByteArray(answer), parent);
                for (const sFSEntry &e : l.entries)
                    names.insert(e.name, e.isDir);
            }
            std::free(answer);
            existing.insert(parent, names);
        }
        const QHash<QString, bool> &names = existing[parent];
        const QString name = nameOf(devicePath);
        return !names.contains(name) ? 0 : names.value(name) ? 2 : 1;
    };

    // The plug-in says how large a file the device takes, when it knows.
    const qint64 maxPut = res->max_file_size ? qint64(std::min<uint64_t>(uint64_t(kMaxFileSize), res->max_file_size()))
                                             : kMaxFileSize;
    bool allOk = true;
    for (int i = 0; i < paths.size(); ++i) {
        if (cancelRequested())
            break;
        const QString &local = paths.at(i);
        emit currentFileCopyed(QDir::toNativeSeparators(local));
        if (cancelRequested())
            break;
        QString devicePath = i < targets.size() ? targets.at(i)
                                                : devicefs::joinPath(dir.isEmpty() ? QStringLiteral("/") : dir,
                                                                     QFileInfo(local).fileName());
        QFile in(local);
        QByteArray data;
        if (!QFileInfo(local).isFile() || !in.open(QIODevice::ReadOnly)) {
            log(tr("Failed to open %1").arg(local) + (in.errorString().isEmpty() || QFileInfo(local).isDir()
                                                          ? QString() : QStringLiteral(": ") + in.errorString()),
                iLogEngine::ERROR);
            allOk = false;
        } else if (in.size() > maxPut) {
            // Refused before anything is read or sent: the device's file stays as it was.
            log(tr("%1 is too large to copy (%2 bytes)").arg(local).arg(in.size()), iLogEngine::ERROR);
            allOk = false;
        } else {
            data = in.readAll();
            // Refuses an empty local file: data can be empty with size 0 only when the file itself
            // is empty.
            if (data.isEmpty() && in.size() == 0) {
                log(tr("Failed to read %1, data is empty").arg(local), iLogEngine::ERROR);
                allOk = false;
            } else if (data.size() != in.size()) {
                log(tr("Failed to read %1: %2").arg(local, in.errorString()), iLogEngine::ERROR);
                allOk = false;
            } else {
                // Only explicit targets can name a folder. For a target /data that is a folder and
                // local /tmp/x.lua, the path becomes /data/x.lua.
                if (i < targets.size() && lookup(devicePath) == 2)
                    devicePath = devicefs::joinPath(devicePath, QFileInfo(local).fileName());
                // A file being replaced is copied first: if the new one does not
                // arrive whole, the device gets the old one back.
                QByteArray backup;
                const bool replacing = lookup(devicePath) == 1;
                if (replacing) {
                    log(tr("Replacing %1 on the device").arg(devicePath), iLogEngine::WARNING);
                    emit deviceFileReplaced(devicePath);
                    const int b = fetch(devicePath, &backup);
                    // A cancel while the backup is taken stops here, before the device file is
                    // touched.
                    if (b == Cancelled || cancelRequested()) {
                        note(tr("%1 is unchanged").arg(devicePath));
                        break;
                    }
                    // Without a backup the file is skipped rather than replaced, so a failed put
                    // cannot lose the old content.
                    if (b != Success) {
                        log(tr("Cannot take a copy of %1 before replacing it: it is not replaced").arg(devicePath),
                            iLogEngine::ERROR);
                        allOk = false;
                        // Counted here because continue skips the counter at the bottom of the
                        // loop.
                        QMutexLocker l(&m_copyMutex);
                        ++m_copyIndex;
                        continue;
                    }
                }
                pm::get(false)->resetContextStatus(m_ctx);
                const int r = res->put_file(h, id.constData(), vk::toLocal8(devicePath).constData(),
                                            reinterpret_cast<const unsigned char *>(data.constData()),
                                            uint32_t(data.size()), m_ctx);
                log(QStringLiteral("ok = %1").arg(r), iLogEngine::DEBUG);
                const bool cancelled = cancelRequested();
                if (cancelled || !callOk(r)) {
                    if (!cancelled)
                        log(tr("Failed to copy %1 to %2").arg(local, devicePath), iLogEngine::ERROR);
                    if (replacing) {
                        // The put's own cancel must not stop the repair.
                        clearCancel();
                        const QString outcome = restoreDeviceFile(devicePath, backup);
                        if (cancelled)
                            note(outcome);
                        else
                            log(outcome, iLogEngine::ERROR);
                        if (cancelled) {
                            QMutexLocker l(&m_cancelMutex);
                            m_cancel = true;
                        }
                    }
                    if (cancelled)
                        break;
                    allOk = false;
                } else {
                    // Emitted only once the put succeeded, with the number of bytes sent.
                    emit filePut(local, devicePath, data.size());
                }
            }
        }
        QMutexLocker l(&m_copyMutex);
        ++m_copyIndex;
    }
    if (cancelRequested()) {
        clearCancel();
        emit operationFinished(Cancelled);
    } else {
        emit operationFinished(allOk ? Success : Failure);
    }
}
