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

namespace {

constexpr int kCloseWaitMs = 300;
constexpr int kIdleSleepMs = 300;
constexpr unsigned long kStopWaitMs = 10000;
// One file travels as one buffer through the plug-in table; past this it
// cannot be read whole, so it is refused before the device is touched.
constexpr qint64 kMaxFileSize = qint64(0x7FFFFFFF) - 4096;

// The plug-in manager's callbacks carry no owner: they reach the most
// recently constructed runner.
QMutex g_currentMutex;
cDeviceFSRunner *g_current = nullptr;

QString parentOf(const QString &devicePath)
{
    const int slash = devicePath.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QStringLiteral("/");
    return slash == 0 ? QStringLiteral("/") : devicePath.left(slash);
}

QString nameOf(const QString &devicePath)
{
    return devicePath.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty);
}

} // namespace

cDeviceFSRunner::cDeviceFSRunner(QObject *parent) : QThread(parent), m_ctx(new cContext)
{
    qRegisterMetaType<sFSEntry>();
    qRegisterMetaType<QList<sFSEntry>>();
    {
        QMutexLocker l(&g_currentMutex);
        g_current = this;
    }
    if (iPlughost *pm = pm::get(false))
        pm->registerContext(m_ctx, &cDeviceFSRunner::progressCallback, 0, &cDeviceFSRunner::cancelCallback);
    start();
}

cDeviceFSRunner::~cDeviceFSRunner()
{
    if (isRunning()) {
        {
            QMutexLocker l(&m_commandMutex);
            m_command = Stop;
        }
        {
            QMutexLocker l(&m_cancelMutex);
            m_cancel = true;
        }
        m_wake.release();
        if (!wait(kStopWaitMs)) {
            terminate();
            wait();
        }
    }
    closePort();
    if (iPlughost *pm = pm::get(false))
        pm->unregisterContext(m_ctx);
    delete m_ctx;
    QMutexLocker l(&g_currentMutex);
    if (g_current == this)
        g_current = nullptr;
}

// ---- requests (GUI thread) ---------------------------------------------------

void cDeviceFSRunner::post(int command)
{
    {
        QMutexLocker l(&m_commandMutex);
        m_command = command;
    }
    m_wake.release();
}

void cDeviceFSRunner::init(const port::sIODevice &device)
{
    const _iRes *res = nullptr;
    if (iPlughost *pm = pm::get(false))
        res = pm->resPlugin(device);
    {
        QMutexLocker l(&m_deviceMutex);
        if (!m_handle) {
            m_device = device;
            m_res = res;
        }
    }
    if (!res) {
        log(QStringLiteral("No res plugin"), iLogEngine::ERROR);
        emit operationFinished(Failure);
        return;
    }
    post(Init);
}

void cDeviceFSRunner::deinit()
{
    post(Deinit);
}

void cDeviceFSRunner::readDir(const QString &path)
{
    {
        QMutexLocker l(&m_requestMutex);
        m_listPath = path;
    }
    post(ReadDir);
}

void cDeviceFSRunner::getFiles(const QStringList &devicePaths, const QString &localDir)
{
    {
        QMutexLocker l(&m_requestMutex);
        m_getPaths = devicePaths;
        m_getTargets.clear();
        m_getDir = localDir;
    }
    post(Get);
}

void cDeviceFSRunner::getFilesTo(const QStringList &devicePaths, const QStringList &localFiles)
{
    {
        QMutexLocker l(&m_requestMutex);
        m_getPaths = devicePaths;
        m_getTargets = localFiles;
        m_getDir.clear();
    }
    post(Get);
}

void cDeviceFSRunner::putFiles(const QStringList &localPaths, const QString &deviceDir)
{
    {
        QMutexLocker l(&m_requestMutex);
        m_putPaths = localPaths;
        m_putTargets.clear();
        m_putDir = deviceDir;
    }
    post(Put);
}

void cDeviceFSRunner::putFilesTo(const QStringList &localPaths, const QStringList &devicePaths)
{
    {
        QMutexLocker l(&m_requestMutex);
        m_putPaths = localPaths;
        m_putTargets = devicePaths;
        m_putDir.clear();
    }
    post(Put);
}

void cDeviceFSRunner::cancel()
{
    QMutexLocker l(&m_cancelMutex);
    m_cancel = true;
}

void cDeviceFSRunner::makeDir(const QString &path)
{
    {
        QMutexLocker l(&m_requestMutex);
        m_mkdirPath = path;
    }
    post(MakeDir);
}

void cDeviceFSRunner::remove(const QStringList &files, const QStringList &dirs)
{
    {
        QMutexLocker l(&m_requestMutex);
        m_deleteFiles = files;
        m_deleteDirs = dirs;
        m_deleteTree = true;
    }
    post(Delete);
}

void cDeviceFSRunner::removeEmptyDirs(const QStringList &dirs)
{
    {
        QMutexLocker l(&m_requestMutex);
        m_deleteFiles.clear();
        m_deleteDirs = dirs;
        m_deleteTree = false;
    }
    post(Delete);
}

QStringList cDeviceFSRunner::roots() const
{
    QMutexLocker l(&m_requestMutex);
    return m_roots;
}

QByteArray cDeviceFSRunner::lastAnswer() const
{
    QMutexLocker l(&m_requestMutex);
    return m_lastAnswer;
}

bool cDeviceFSRunner::isConnected() const
{
    QMutexLocker l(&m_deviceMutex);
    return m_handle != nullptr;
}

// ---- worker ----------------------------------------------------------------------

void cDeviceFSRunner::run()
{
    for (;;) {
        m_wake.acquire();
        int command;
        {
            QMutexLocker l(&m_commandMutex);
            command = m_command;
            m_command = None;
        }
        if (command == None || command == 1) {
            vk::sleepMs(kIdleSleepMs);
            continue;
        }
        if (command == Stop)
            break;
        try {
            execute(command);
        } catch (const std::exception &e) {
            log(QStringLiteral("Internal error: %1").arg(QString::fromLocal8Bit(e.what())), iLogEngine::ERROR);
            restartRequested();
        } catch (...) {
            restartRequested();
        }
    }
}

void cDeviceFSRunner::execute(int command)
{
    // A cancel pressed while nothing ran must not stop the next command.
    clearCancel();
    if (command != Init && command != Deinit && !isConnected()) {
        log(tr("Not connected to a device"), iLogEngine::ERROR);
        emit operationFinished(Failure);
        return;
    }
    switch (command) {
    case Init: doInit(); break;
    case ReadDir: doReadDir(); break;
    case Deinit: doDeinit(); break;
    case Put: doPut(); break;
    case Get: doGet(); break;
    case Delete: doDelete(); break;
    case MakeDir: doMakeDir(); break;
    default:
        emit operationFinished(Failure);
        break;
    }
}

void cDeviceFSRunner::doInit()
{
    port::sIODevice device;
    const _iRes *res;
    {
        QMutexLocker l(&m_deviceMutex);
        if (m_handle) {
            const QString id = m_device.id;
            l.unlock();
            log(tr("Already connected to %1").arg(id), iLogEngine::ERROR);
            emit operationFinished(Failure);
            return;
        }
        device = m_device;
        res = m_res;
    }
    if (!res) {
        emit operationFinished(Failure);
        return;
    }
    if (!port::open_port(device)) {
        log(tr("Failed to open port %1").arg(device.path()), iLogEngine::ERROR);
        emit operationFinished(Failure);
        return;
    }
    void *h = port::calc_io_handle(device);
    {
        QMutexLocker l(&m_deviceMutex);
        m_device = device;
        m_portOpen = true;
    }
    if (!h) {
        log(tr("Failed to open port %1").arg(device.path()), iLogEngine::ERROR);
        closePort();
        emit operationFinished(Failure);
        return;
    }
    iPlughost *pm = pm::get(false);
    pm->resetContextStatus(m_ctx);
    const QByteArray id = vk::toLocal8(device.id);
    const int r = res->begin_transfer(h, id.constData(), m_ctx);
    const int status = pm->contextStatus(m_ctx);
    if (cancelRequested() || status == VK_STATUS_CANCELLED) {
        clearCancel();
        closePort();
        emit operationFinished(Cancelled);
        return;
    }
    if (r != 1 || status == VK_STATUS_FAILED) {
        // Without transfer mode the page stays disconnected and never closes
        // the port: it is closed here, or it would stay taken.
        if (r == 0 || r == 1)
            log(tr("Failed to init files transfer mode"), iLogEngine::ERROR);
        else
            log(tr("Failed to init files transfer mode: unexpected result %1 of the plug-in").arg(r), iLogEngine::ERROR);
        closePort();
        emit operationFinished(Failure);
        return;
    }
    {
        QMutexLocker l(&m_deviceMutex);
        m_handle = h;
    }
    QStringList roots;
    const sListResult top = list(QStringLiteral("/"));
    for (const sFSEntry &e : top.entries)
        if (e.isDir)
            roots << e.name;
    {
        QMutexLocker l(&m_requestMutex);
        m_roots = roots;
    }
    emit operationFinished(Success);
}

void cDeviceFSRunner::doDeinit()
{
    void *h;
    const _iRes *res;
    port::sIODevice device;
    {
        QMutexLocker l(&m_deviceMutex);
        h = m_handle;
        res = m_res;
        device = m_device;
    }
    if (!h) {
        // Nothing to leave; the worker stays ready for the next connect.
        closePort();
        emit operationFinished(Failure);
        return;
    }
    const QByteArray id = vk::toLocal8(device.id);
    pm::get(false)->resetContextStatus(m_ctx);
    res->end_transfer(h, id.constData(), m_ctx);
    bool closed;
    {
        QMutexLocker l(&m_deviceMutex);
        closed = port::close_port(m_device, kCloseWaitMs);
        m_portOpen = false;
        m_handle = nullptr;
    }
    {
        QMutexLocker l(&m_requestMutex);
        m_roots.clear();
    }
    emit operationFinished(closed ? Success : Failure);
}

cDeviceFSRunner::sListResult cDeviceFSRunner::list(const QString &path)
{
    sListResult result;
    const sTarget t = target();
    void *h = t.handle;
    const _iRes *res = t.res;
    char *answer = nullptr;
    pm::get(false)->resetContextStatus(m_ctx);
    const int r = res->list_dir(h, vk::toLocal8(path).constData(), &answer, m_ctx);
    const bool got = answer != nullptr;
    const QByteArray text = got ? QByteArray(answer) : QByteArray();
    std::free(answer);
    log(QStringLiteral("DIR: ok = %1, answer = %2").arg(r).arg(vk::fromLocal8(text)), iLogEngine::DEBUG);
    if (r == 0 || !got) {
        log(tr("Failed to execute dir request for '%1', answer = %2").arg(path, vk::fromLocal8(text)),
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

cDeviceFSRunner::sTarget cDeviceFSRunner::target() const
{
    QMutexLocker l(&m_deviceMutex);
    return sTarget{m_handle, m_res, vk::toLocal8(m_device.id)};
}

bool cDeviceFSRunner::callOk(int result)
{
    const int status = pm::get(false)->contextStatus(m_ctx);
    return result == 1 && status == VK_STATUS_OK;
}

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
        const QString local = i < targets.size() ? targets.at(i) : devicefs::localTarget(dir, path, &error);
        if (local.isEmpty()) {
            log(tr("Failed to get %1: %2").arg(path, error), iLogEngine::ERROR);
            allOk = false;
        } else {
            unsigned char *data = nullptr;
            uint32_t size = 0;
            // Quoted, so that names with blanks reach the device whole.
            const QByteArray quoted = '"' + vk::toLocal8(path) + '"';
            pm::get(false)->resetContextStatus(m_ctx);
            const int r = res->get_file(h, id.constData(), quoted.constData(), &data, &size, m_ctx);
            if (cancelRequested()) {
                std::free(data);
                break;
            }
            if (callOk(r) && !data) {
                log(tr("Failed to get data buffer for %1").arg(path), iLogEngine::ERROR);
                allOk = false;
            } else if (callOk(r) && size > uint32_t(kMaxFileSize)) {
                log(tr("%1 is too large to copy (%2 bytes)").arg(path).arg(size), iLogEngine::ERROR);
                allOk = false;
            } else if (callOk(r)) {
                // Nothing lands under the final name unless all of it arrived.
                if (!devicefs::writeLocalFile(local, QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size)),
                                              &error)) {
                    log(tr("Failed to open %1: %2").arg(local, error), iLogEngine::ERROR);
                    allOk = false;
                }
            } else {
                log(tr("Failed to get %1").arg(path), iLogEngine::ERROR);
                allOk = false;
            }
            std::free(data);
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
            if (data.isEmpty() && in.size() == 0) {
                log(tr("Failed to read %1, data is empty").arg(local), iLogEngine::ERROR);
                allOk = false;
            } else if (data.size() != in.size()) {
                log(tr("Failed to read %1: %2").arg(local, in.errorString()), iLogEngine::ERROR);
                allOk = false;
            } else {
                if (i < targets.size() && lookup(devicePath) == 2)
                    devicePath = devicefs::joinPath(devicePath, QFileInfo(local).fileName());
                if (lookup(devicePath) == 1) {
                    log(tr("Replacing %1 on the device").arg(devicePath), iLogEngine::WARNING);
                    emit deviceFileReplaced(devicePath);
                }
                pm::get(false)->resetContextStatus(m_ctx);
                const int r = res->put_file(h, id.constData(), vk::toLocal8(devicePath).constData(),
                                            reinterpret_cast<const unsigned char *>(data.constData()),
                                            uint32_t(data.size()), m_ctx);
                log(QStringLiteral("ok = %1").arg(r), iLogEngine::DEBUG);
                if (cancelRequested())
                    break;
                if (!callOk(r)) {
                    log(tr("Failed to copy %1 to %2").arg(local, devicePath), iLogEngine::ERROR);
                    allOk = false;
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
        while (!work.isEmpty()) {
            const QString dir = work.takeFirst();
            const sListResult listing = list(dir);
            if (!listing.ok) {
                result = Failure;
                continue;
            }
            for (const sFSEntry &e : listing.entries) {
                if (e.isDir) {
                    work.prepend(e.path);
                    dirs.prepend(e.path);
                } else {
                    files.prepend(e.path);
                }
            }
        }
    }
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

// ---- recovery ----------------------------------------------------------------------

void cDeviceFSRunner::restartRequested()
{
    closePort();
    {
        QMutexLocker l(&m_commandMutex);
        m_command = None;
    }
    while (m_wake.tryAcquire())
        ;
    {
        QMutexLocker l(&m_requestMutex);
        m_roots.clear();
        m_listPath.clear();
        m_getPaths.clear();
        m_getTargets.clear();
        m_getDir.clear();
        m_putPaths.clear();
        m_putTargets.clear();
        m_putDir.clear();
        m_mkdirPath.clear();
        m_deleteFiles.clear();
        m_deleteDirs.clear();
    }
    {
        QMutexLocker l(&m_deviceMutex);
        m_handle = nullptr;
        m_res = nullptr;
    }
    clearCancel();
    {
        QMutexLocker l(&m_copyMutex);
        m_copyCount = 0;
        m_copyIndex = 0;
    }
    qDebug("!!! FATAL ERROR !!!");
    log(tr("Application fatal error detected!"), iLogEngine::ERROR);
    log(tr("Restart is strongly recomended!"), iLogEngine::ERROR);
    emit operationFinished(Failure);
    emit needRestart();
}

// ---- helpers -------------------------------------------------------------------------

void cDeviceFSRunner::closePort()
{
    QMutexLocker l(&m_deviceMutex);
    if (m_portOpen)
        port::close_port(m_device, kCloseWaitMs);
    m_portOpen = false;
    m_handle = nullptr;
}

bool cDeviceFSRunner::cancelRequested() const
{
    QMutexLocker l(&m_cancelMutex);
    return m_cancel;
}

void cDeviceFSRunner::clearCancel()
{
    QMutexLocker l(&m_cancelMutex);
    m_cancel = false;
}

void cDeviceFSRunner::log(const QString &text, int level)
{
    logs::get()->addMessage(text, level, QDateTime::currentDateTime(), QString::fromLatin1(vk::LOG_LOCAL),
                            QString::fromLatin1(vk::LOG_LOCAL));
    emit message(text, level);
}

void cDeviceFSRunner::onProgress(quint8 percent)
{
    int count, index;
    {
        QMutexLocker l(&m_copyMutex);
        count = m_copyCount;
        index = m_copyIndex;
    }
    if (count <= 0)
        return;
    const double total = index * 100.0 / count + double(percent) / count;
    emit copyProgress(quint8(total), percent);
}

void cDeviceFSRunner::progressCallback(quint8 percent)
{
    QMutexLocker l(&g_currentMutex);
    if (g_current)
        g_current->onProgress(percent);
}

bool cDeviceFSRunner::cancelCallback()
{
    QMutexLocker l(&g_currentMutex);
    return g_current && g_current->cancelRequested();
}
