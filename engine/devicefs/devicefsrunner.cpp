/*
 * Runs a device file-manager session on its own thread. Request methods called from other threads
 * store their arguments under m_requestMutex and post a command code, and run takes the latest
 * command and carries it out through the device's res plug-in. Init opens the port and enters
 * transfer mode, Deinit leaves it and closes the port; every other command is refused unless
 * connected. Cancel is a flag read both by the worker and by the plug-in through cancelCallback,
 * while progress comes back through progressCallback. After a failed command, checkLost probes the
 * port and announces a lost device.
 */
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

// Wait passed to close_port each time the port is closed.
constexpr int kCloseWaitMs = 300;
// Pause when the worker wakes and finds no command to run.
constexpr int kIdleSleepMs = 300;
// How long the destructor waits for the worker before it terminates the thread.
constexpr unsigned long kStopWaitMs = 10000;

// The plug-in manager's callbacks carry no owner: they reach the most
// recently constructed runner.
QMutex g_currentMutex;
// Set by each constructor. The destructor clears it only if it still points at that runner.
cDeviceFSRunner *g_current = nullptr;

} // namespace

// Registers the entry types for queued signals, makes this runner the callbacks' target, registers
// m_ctx with the plug-in manager and starts the worker at once.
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
    // Connected before anyone else and run on the worker: a lost device is
    // announced ahead of the failed request's result.
    connect(this, &cDeviceFSRunner::operationFinished, this, [this](int code) { checkLost(code); },
            Qt::DirectConnection);
    start();
}

// Sets Stop and cancel together: a running plug-in call can be stopped through cancelCallback, and
// the loop exits at its next wake. After kStopWaitMs the thread is terminated. The port is closed
// and m_ctx unregistered before it is deleted.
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
        // m_command holds a single command. A second post before the worker reads it replaces the
        // first, and the extra wake-up then finds None and idles.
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
        // Stored only while not connected, so an init during a session cannot swap the plug-in
        // under a live handle; doInit then reports Already connected.
        if (!m_handle) {
            m_device = device;
            m_res = res;
        }
    }
    // This failure is emitted on the caller's thread and no command is posted.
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

// Pairs devicePaths with localFiles by index. Paths past the end of localFiles fall back to
// localTarget with an empty folder.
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

void cDeviceFSRunner::setUse(const QString &use)
{
    QMutexLocker l(&m_deviceMutex);
    m_use = use;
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
        // A wake-up whose command was already taken or replaced lands here and sleeps before
        // waiting again.
        if (command == None || command == 1) {
            vk::sleepMs(kIdleSleepMs);
            continue;
        }
        if (command == Stop)
            break;
        // An exception from a command resets the runner through restartRequested instead of ending
        // the thread.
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
    {
        QMutexLocker l(&m_requestMutex);
        m_notes.clear();
    }
    // Init and Deinit may run unconnected. Every other command fails at once without a connection.
    if (command != Init && command != Deinit && !isConnected()) {
        log(tr("Not connected to a device"), iLogEngine::ERROR);
        emit operationFinished(Failure);
        return;
    }
    // Arms checkLost for this command. Init and Deinit failures never probe the port.
    m_lostCheck = command != Init && command != Deinit;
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

// Opens the port, gets its handle and enters transfer mode, and only then publishes m_handle, so
// isConnected turns true only in transfer mode. m_portOpen is set as soon as the port opens, so
// every later failure can release the port through closePort. The folders under "/" become roots;
// a failed listing leaves roots empty but the command still ends Success.
void cDeviceFSRunner::doInit()
{
    port::sIODevice device;
    const _iRes *res;
    QString use;
    {
        QMutexLocker l(&m_deviceMutex);
        use = m_use;
        if (m_handle) {
            const QString id = m_device.id;
            // The id is copied so the lock is not held while logging and emitting.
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
    if (!port::open_port(device, use)) {
        // The port library's words say why (another program holds it, no permission, ...).
        const QString why = port::lastError();
        log(why.isEmpty() ? tr("Failed to open port %1").arg(device.path()) : why, iLogEngine::ERROR);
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

// Leaves transfer mode and closes the port. The result reflects close_port only, not end_transfer.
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
        closed = port::close_port(m_device, kCloseWaitMs, m_use);
        m_portOpen = false;
        m_handle = nullptr;
    }
    {
        QMutexLocker l(&m_requestMutex);
        m_roots.clear();
    }
    emit operationFinished(closed ? Success : Failure);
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
        port::close_port(m_device, kCloseWaitMs, m_use);
    m_portOpen = false;
    m_handle = nullptr;
}

// Reports a connected port whose device node no longer exists, or whose one-byte read with no wait
// does not return 1. It reports false when not connected.
bool cDeviceFSRunner::portGone()
{
    void *h;
    QString path;
    {
        QMutexLocker l(&m_deviceMutex);
        h = m_handle;
        path = m_device.path();
    }
    if (!h)
        return false;
    if (!path.isEmpty() && !QFileInfo::exists(path))
        return true;
    // A hung-up tty fails a read at once; a live one at most gives up a byte
    // of text that the next command flushes anyway.
    char byte;
    unsigned got = 0;
    return port::read(h, &byte, 1, &got, 0) != 1;
}

void cDeviceFSRunner::checkLost(int code)
{
    if (QThread::currentThread() != this || !m_lostCheck || code != Failure)
        return;
    // Disarmed first, so another Failure in the same command does not probe the port again.
    m_lostCheck = false;
    if (!portGone())
        return;
    QString name;
    {
        QMutexLocker l(&m_deviceMutex);
        name = m_device.name.isEmpty() ? m_device.path() : m_device.name;
    }
    closePort();
    {
        QMutexLocker l(&m_requestMutex);
        m_roots.clear();
    }
    const QString text = tr("Device lost: %1 no longer answers, the file manager is disconnected").arg(name);
    log(text, iLogEngine::ERROR);
    emit deviceLost(text);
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

// For example, with 4 files, m_copyIndex 1 and percent 50: 1 * 100 / 4 + 50 / 4 = 25 + 12.5 =
// 37.5, which is sent as 37 alongside the file's own 50. Nothing is sent while no copy count is
// set.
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

// Static, because the manager's callbacks carry no owner. It reaches g_current under
// g_currentMutex and does nothing when there is none.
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
