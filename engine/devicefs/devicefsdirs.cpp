// Folders on the device: listing, creating and deleting.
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

#include <cstdlib>
#include <exception>

// Asks the device plug-in for the listing of `path` and parses it. result.ok stays false when the
// call returns 0 or gives no answer text. The answer buffer belongs to the plug-in and is released
// with free, so it is copied first. m_lastAnswer is cleared before the call and filled only on
// success, so after a failed list lastAnswer() is empty. The parser's own messages are logged at
// the levels it chose.
cDeviceFSRunner::sListResult cDeviceFSRunner::list(const QString &path)
{
    sListResult result;
    const sTarget t = target();
    void *h = t.handle;
    const _iRes *res = t.res;
    char *answer = nullptr;
    {
        QMutexLocker l(&m_requestMutex);
        m_lastAnswer.clear();
    }
    // The status is reset before each plug-in call so that the status read afterwards reflects
    // this call alone.
    pm::get(false)->resetContextStatus(m_ctx);
    const int r = res->list_dir(h, vk::toLocal8(path).constData(), &answer, m_ctx);
    const bool got = answer != nullptr;
    const QByteArray text = got ? QByteArray(answer) : QByteArray();
    std::free(answer);
    log(QStringLiteral("DIR: ok = %1, answer = %2").arg(r).arg(vk::fromLocal8(text)), iLogEngine::DEBUG);
    if (r == 0 || !got) {
        log(got ? tr("Failed to execute dir request for '%1', answer = %2").arg(path, vk::fromLocal8(text))
                : tr("Failed to list '%1': the device's answer could not be read (the device plug-in's log says why)")
                      .arg(path),
            iLogEngine::ERROR);
        return result;
    }
    {
        QMutexLocker l(&m_requestMutex);
        m_lastAnswer = text;
    }
    const devicefs::sListing parsed = devicefs::parseListing(text, path);
    for (const auto &m : parsed.messages)
        log(m.first, m.second);
    result.ok = parsed.ok;
    result.entries = parsed.entries;
    return result;
}

// Lists m_listPath and emits it with folders first, then files, each group keeping the device's
// order: [a.txt, sub, b.txt] becomes [sub, a.txt, b.txt]. A failed listing emits only Failure and
// no dirListed.
void cDeviceFSRunner::doReadDir()
{
    QString path;
    {
        QMutexLocker l(&m_requestMutex);
        path = m_listPath;
    }
    const sListResult listing = list(path);
    if (!listing.ok) {
        emit operationFinished(Failure);
        return;
    }
    QList<sFSEntry> ordered;
    for (const sFSEntry &e : listing.entries)
        if (e.isDir)
            ordered << e;
    for (const sFSEntry &e : listing.entries)
        if (!e.isDir)
            ordered << e;
    emit dirListed(path, ordered);
    emit operationFinished(Success);
}

void cDeviceFSRunner::doMakeDir()
{
    QString path;
    {
        QMutexLocker l(&m_requestMutex);
        path = m_mkdirPath;
    }
    const sTarget t = target();
    void *h = t.handle;
    const _iRes *res = t.res;
    log(QStringLiteral("Making dir: %1").arg(path), iLogEngine::DEBUG);
    pm::get(false)->resetContextStatus(m_ctx);
    const int r = res->make_dir(h, vk::toLocal8(path).constData(), m_ctx);
    if (callOk(r)) {
        emit operationFinished(Success);
    } else {
        log(tr("Failed to make directory %1").arg(path), iLogEngine::ERROR);
        emit operationFinished(Failure);
    }
}

// Deletes m_deleteFiles, then m_deleteDirs. With m_deleteTree, set by remove, each directory is
// first walked so that its content is deleted before it. removeEmptyDirs clears the flag, and then
// only the folders given are sent for deletion.
void cDeviceFSRunner::doDelete()
{
    QStringList files, dirs;
    bool tree;
    {
        QMutexLocker l(&m_requestMutex);
        files = m_deleteFiles;
        dirs = m_deleteDirs;
        tree = m_deleteTree;
    }
    const sTarget t = target();
    void *h = t.handle;
    const _iRes *res = t.res;
    int result = Success;
    // Everything below the directories first: sub-directories go to the
    // front, so the deepest come first when directories are deleted.
    if (tree) {
        QStringList work = dirs;
        // A listing is the device's word: "." and ".." or a name with a "/"
        // would lead out of the tree or round in a circle, so they are never
        // followed, and no folder is listed twice.
        QSet<QString> seen;
        while (!work.isEmpty()) {
            const QString dir = work.takeFirst();
            if (seen.contains(dir))
                continue;
            seen.insert(dir);
            if (cancelRequested())
                break;
            const sListResult listing = list(dir);
            if (!listing.ok) {
                // A folder that cannot be listed fails the whole operation, so nothing at all is
                // deleted afterwards, but the walk still goes on to log the other folders.
                result = Failure;
                continue;
            }
            for (const sFSEntry &e : listing.entries) {
                if (e.name.isEmpty() || e.name == QLatin1String(".") || e.name == QLatin1String("..")
                    || e.name.contains(QLatin1Char('/'))) {
                    log(tr("Skipped the listed entry \"%1\" of %2").arg(e.name, dir), iLogEngine::WARNING);
                    continue;
                }
                if (e.isDir) {
                    if (seen.contains(e.path) || dirs.contains(e.path))
                        continue;
                    // Prepending puts children ahead of parents: for dirs [/a] where /a/b is
                    // found, dirs becomes [/a/b, /a], so /a/b is deleted before /a.
                    work.prepend(e.path);
                    dirs.prepend(e.path);
                } else {
                    files.prepend(e.path);
                }
            }
        }
    }
    // Cancel is checked only here, after the walk. The deletion loops below do not look at it.
    if (cancelRequested()) {
        clearCancel();
        emit operationFinished(Cancelled);
        return;
    }
    // Every file is tried even after one fails. Directories are tried only when all the files
    // went.
    if (result == Success)
        for (const QString &f : files) {
            pm::get(false)->resetContextStatus(m_ctx);
            if (!callOk(res->delete_file(h, vk::toLocal8(f).constData(), m_ctx))) {
                log(tr("Failed to delete file %1").arg(f), iLogEngine::ERROR);
                result = Failure;
            }
        }
    if (result == Success)
        for (const QString &d : dirs) {
            pm::get(false)->resetContextStatus(m_ctx);
            if (!callOk(res->delete_dir(h, vk::toLocal8(d).constData(), m_ctx))) {
                log(tr("Failed to delete directory %1").arg(d), iLogEngine::ERROR);
                result = Failure;
            }
        }
    emit operationFinished(result);
}
