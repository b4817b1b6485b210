/*
 * Runs a resource transfer to a tracker on its own QThread: saving a file list into a target
 * directory, or writing a parameter package that can keep the numbers already on the device. The
 * public calls pick the resource plug-in, store their inputs and start run(), which dispatches on
 * m_operation and ends every path in finish(), so ready() is emitted once per start. stop() raises
 * the flag that the plug-in's cancel callback, the restart wait and the prompt wait all poll. It
 * also arms a watchdog on the owner's thread, which terminates the thread if ready() has not come
 * in time.
 */
#include "paramloader.h"
#include "devicetext_p.h"
#include "restartwait.h"
#include "valuestable.h"

#include "logeng/logengine.h"
#include "plughost/plughost.h"
#include "vkbase/text1251.h"
#include "vkbase/timescale.h"

#include <QRegExp>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace {
const char *kValuesFile = "/yaffs/serial_param/current/param/values.lua";
// Shared by every loader: when set, it is used ahead of the plug-in host's lookup by device.
const _iRes *g_resOverride = nullptr;
QMutex g_overrideLock;
// The loader whose run() owns this thread: the plug-in calls the progress and
// cancel callbacks from the thread that called it, so each loader answers for
// its own transfer even when several devices load at once.
thread_local cParamLoader *t_current = nullptr;

void logLocal(const QString &text, int level) { logs::local(text, level); }
} // namespace

cParamLoader::cParamLoader(const QString &pluginName, const QString &mode, QObject *parent)
    : QThread(parent), m_mode(mode)
{
    // The plug-in is chosen per device in saveResources and writePackage, not here.
    Q_UNUSED(pluginName)
    logLocal(tr("Using loader mode: %1").arg(mode), iLogEngine::DEBUG);
    m_killTimer.setSingleShot(true);
    // Watchdog for stop(): if ready() has not been emitted this long after a stop, kill()
    // terminates the thread.
    m_killTimer.setInterval(int(vk::scaledMs(5000)));
    // ready() is emitted on the worker thread, so this connection is queued to the owner's thread,
    // where it stops the watchdog.
    connect(this, &cParamLoader::ready, this, &cParamLoader::readySlot);
    connect(&m_killTimer, &QTimer::timeout, this, &cParamLoader::kill);
    // Without a plug-in host nothing is registered, and the context's progress and cancel
    // callbacks are never called.
    if (iPlughost *pm = pm::get(false))
        pm->registerContext(&m_context, &cParamLoader::progressCallback, 0, &cParamLoader::cancelCallback);
}

cParamLoader::~cParamLoader()
{
    m_killTimer.stop();
    // The thread is asked to stop first and gets five seconds before it is terminated, so the
    // plug-in context can be unregistered with no transfer still using it.
    if (isRunning()) {
        stop();
        if (!wait(5000)) {
            terminate();
            wait();
        }
    }
    if (iPlughost *pm = pm::get(false))
        pm->unregisterContext(&m_context);
}

void cParamLoader::overrideResPlugin(const _iRes *res)
{
    // A null pointer clears the override, and later lookups go back to the plug-in host.
    QMutexLocker l(&g_overrideLock);
    g_resOverride = res;
}

void cParamLoader::progressCallback(quint8 percent)
{
    // Called with no loader running on this thread, the progress is dropped rather than sent to
    // some other loader.
    if (t_current)
        emit t_current->progress(percent);
}

bool cParamLoader::cancelCallback()
{
    // The plug-in cancels a transfer only when the loader running on the calling thread has been
    // stopped.
    return t_current && t_current->isTerminated();
}

bool cParamLoader::isTerminated() const
{
    QMutexLocker l(&m_stateLock);
    return m_terminated;
}

void cParamLoader::saveResources(const port::sIODevice &device, QString targetDir, _vk_res_data_t *list)
{
    // A busy loader answers at once on the caller's thread with ready(2), and the running transfer
    // goes on untouched.
    if (isRunning()) {
        logLocal(tr("Loader is busy"), iLogEngine::ERROR);
        emit ready(2);
        return;
    }
    m_operation = 1;
    m_targetDir = targetDir;
    m_list = list;
    const _iRes *res = nullptr;
    {
        QMutexLocker l(&g_overrideLock);
        res = g_resOverride;
    }
    if (!res)
        if (iPlughost *pm = pm::get(false))
            res = pm->resPlugin(device);
    // Result codes: finish(1) only after a good put and a good end of transfer, 2 for busy,
    // cancelled or killed, 3 for every failure.
    if (!res) {
        // Callers wait for a result; without a plug-in there is nothing to wait for.
        logLocal(tr("Resource plugin not found"), iLogEngine::ERROR);
        emit ready(3);
        return;
    }
    m_resPlugin = res;
    m_device = device;
    {
        QMutexLocker l(&m_stateLock);
        // Cleared before start(), so the new run's finish() can emit again after a previous run
        // sent its ready().
        m_readySent = false;
    }
    start(QThread::HighPriority);
}

void cParamLoader::writePackage(const port::sIODevice &device, _vk_res_data_t *list, bool keepFactoryNumber,
                                bool keepDeviceNumber)
{
    if (isRunning()) {
        logLocal(tr("Loader is busy"), iLogEngine::ERROR);
        emit ready(2);
        return;
    }
    // Read by run(); stop() overwrites it with 8, which is how the transfer code tells a cancel
    // from an ordinary result.
    m_operation = 3;
    m_list = list;
    m_keepFactoryNumber = keepFactoryNumber;
    m_keepDeviceNumber = keepDeviceNumber;
    const _iRes *res = nullptr;
    {
        QMutexLocker l(&g_overrideLock);
        res = g_resOverride;
    }
    if (!res)
        if (iPlughost *pm = pm::get(false))
            res = pm->resPlugin(device);
    if (!res) {
        logLocal(tr("Resource plugin not found"), iLogEngine::ERROR);
        emit ready(3);
        return;
    }
    m_resPlugin = res;
    m_device = device;
    {
        QMutexLocker l(&m_stateLock);
        m_readySent = false;
    }
    start(QThread::HighPriority);
}

void cParamLoader::finish(int result)
{
    {
        QMutexLocker l(&m_stateLock);
        if (m_readySent)
            return;
        m_readySent = true;
    }
    emit ready(result);
}

void cParamLoader::run()
{
    {
        QMutexLocker l(&m_stateLock);
        // Cleared at thread start, so a loader stopped once can run again; a stop() that comes
        // before this line is lost.
        m_terminated = false;
    }
    // Binds the static plug-in callbacks to this loader for as long as the thread runs.
    t_current = this;
    try {
        switch (m_operation) {
        case 1: saveResourcesRun(); break;
        case 3: writePackageRun(); break;
        // Covers a start() with no operation set, so callers still get their ready().
        default: finish(3); break;
        }
    } catch (...) {
        // Any exception, including the bad_alloc thrown while patching the package, lands here:
        // the port is closed and the run ends with 3.
        port::close_port(m_device, 300);
        qCritical("!!! FATAL ERROR !!!");
        logLocal(tr("Application fatal error detected!"), iLogEngine::ERROR);
        logLocal(tr("Restart is strongly recomended!"), iLogEngine::ERROR);
        finish(3);
    }
    t_current = nullptr;
}

// On failure it has already closed the port and sent finish(3), so its callers only return.
bool cParamLoader::openDevice(void **handle)
{
    if (!port::open_port(m_device)) {
        finish(3);
        return false;
    }
    *handle = port::calc_io_handle(m_device);
    if (!*handle) {
        port::close_port(m_device, 300);
        finish(3);
        return false;
    }
    return true;
}

void cParamLoader::waitForPrompt(void *handle)
{
    // The upload that follows starts by flushing the port, which would throw
    // away the end of the file transfer if the device has not read it yet:
    // the device shows its prompt once it is back at its command line.
    // The plug-in's get usually takes that prompt itself: then nothing more
    // comes, and a quiet line says the device is done as well as a prompt.
    DeviceTesting::readDeviceText(handle, vk::scaledMs(5000), std::max<long long>(20, vk::scaledMs(300)),
                                  [](const QByteArray &seen) { return seen.contains("CLI>"); },
                                  [this] { return isTerminated(); });
}

void cParamLoader::logList() const
{
    for (const _vk_res_data_t *r = m_list; r; r = r->next) {
        // A null data pointer logs as empty content, whatever its size says.
        const QByteArray content(reinterpret_cast<const char *>(r->data), r->data ? int(r->size) : 0);
        const QString text = QString::fromUtf8(content);
        // Size is the byte count and the value in brackets is the length after UTF-8 decoding, so
        // the two differ when the content holds non-ASCII text.
        logLocal(tr("file: %1, size: %2 (%3)\n%4").arg(vk::fromLocal8(r->name)).arg(r->size).arg(text.size()).arg(text),
                 iLogEngine::DEBUG);
    }
}

// Every values.lua of the list must read back on the device; false (logged)
// when one does not.
bool cParamLoader::valuesReadable() const
{
    for (const _vk_res_data_t *r = m_list; r; r = r->next) {
        // Only the entries that isValuesFile accepts are parsed; any other file passes unchecked.
        if (!DeviceTesting::isValuesFile(r->name))
            continue;
        QString why;
        const QByteArray text(reinterpret_cast<const char *>(r->data), r->data ? int(r->size) : 0);
        // Passing no output table only tests whether the text parses, and the first file that
        // fails stops the loop.
        if (!DeviceTesting::readValuesTable(text, nullptr, &why)) {
            logLocal(tr("Refused to write %1 to device '%2': %3").arg(QString::fromLatin1(r->name), m_device.name, why),
                     iLogEngine::ERROR);
            return false;
        }
    }
    return true;
}

void cParamLoader::saveResourcesRun()
{
    // Checked before the port is opened, so a package that would be refused never touches the
    // device.
    if (!valuesReadable()) {
        finish(3);
        return;
    }
    void *h = nullptr;
    if (!openDevice(&h))
        return;
    logList();
    const QByteArray id = vk::toLocal8(m_device.id);
    // The device may still be coming back from a restart, and the transfer starts only after that
    // wait returns or is cancelled.
    DeviceTesting::waitUntilRestarted(h, m_device, [this] { return isTerminated(); });
    if (m_resPlugin->begin_transfer(h, id.constData(), &m_context) != 1) {
        logLocal(tr("Failed to init transfer for device '%1'").arg(m_device.name), iLogEngine::ERROR);
        port::close_port(m_device, 300);
        finish(3);
        return;
    }
    const QByteArray dir = vk::toLocal8(m_targetDir);
    const int put = m_resPlugin->put_res_list(h, id.constData(), dir.constData(), m_list, &m_context);
    bool cancelled;
    {
        QMutexLocker l(&m_stateLock);
        // stop() sets m_operation to 8 under this lock; once put_res_list returns after a cancel,
        // the port is closed without end_transfer.
        cancelled = m_operation == 8;
    }
    if (cancelled) {
        port::close_port(m_device, 300);
        finish(2);
        logLocal(tr("Canceled saving to device '%1'").arg(m_device.name), iLogEngine::DEBUG);
        return;
    }
    const int ended = m_resPlugin->end_transfer(h, id.constData(), &m_context);
    // Noted whether or not end_transfer succeeded, because the transfer was begun on the device
    // either way.
    DeviceTesting::noteTransferEnded(m_device);
    if (ended != 1) {
        logLocal(tr("Failed to deinit transfer for device '%1'").arg(m_device.name), iLogEngine::ERROR);
        port::close_port(m_device, 300);
        finish(3);
        return;
    }
    port::close_port(m_device, 300);
    // A failed end of transfer already returned with 3, so put's result only decides the outcome
    // after a clean end.
    if (put == 1) {
        finish(1);
    } else {
        logLocal(tr("Can't save parameters to a device '%1'").arg(m_device.name), iLogEngine::ERROR);
        finish(3);
    }
}

// Works on the package as Latin-1 text; an empty number leaves its field alone, and each step is
// noted in `log` when it is given.
QByteArray cParamLoader::keepNumbers(const QByteArray &content, const QString &deviceNumber,
                                     const QString &factoryNumber, QStringList *log)
{
    QString text = QString::fromLatin1(content);
    auto note = [log](const QString &line) {
        if (log)
            log->append(line);
    };
    if (!deviceNumber.isEmpty()) {
        // Only the first number_device entry is edited, for example { 'number_device', 12 } with
        // "345" becomes { 'number_device', 345 }, but text.replace rewrites every identical copy
        // of that entry.
        QRegExp entry(QStringLiteral("\\{\\s*\\'number_device\\',\\s*\\d+\\s*\\}"));
        if (entry.indexIn(text) >= 0) {
            const QString matched = entry.cap(0);
            QRegExp digits(QStringLiteral("\\d+"));
            digits.indexIn(matched);
            note(tr("Package number_device: %1").arg(digits.cap(0)));
            QString replacement = matched;
            replacement.replace(digits.pos(0), digits.matchedLength(), deviceNumber);
            text.replace(matched, replacement);
        } else {
            QRegExp table(QStringLiteral("values\\s*=\\s*\\{"));
            if (table.indexIn(text) < 0) {
                note(tr("Failed to find values table in package"));
            } else {
                const QString opening = table.cap(0);
                text.replace(opening, opening + QStringLiteral("\n  { 'number_device', %1 },\n").arg(deviceNumber));
            }
        }
    }
    if (!factoryNumber.isEmpty()) {
        // Takes up to 13 characters of any kind between the quotes, and rewrites the whole entry
        // in the single form { 'factory_number', '...' }.
        QRegExp entry(QStringLiteral("\\{\\s*'factory_number',\\s*'(.{0,13})'\\s*\\}"));
        if (entry.indexIn(text) >= 0) {
            note(tr("Package factory_number: %1").arg(entry.cap(1)));
            text.replace(entry.cap(0), QStringLiteral("{ 'factory_number', '%1' }").arg(factoryNumber));
        } else {
            QRegExp table(QStringLiteral("values\\s*=\\s*\\{"));
            if (table.indexIn(text) < 0) {
                note(tr("Failed to find values table in package"));
            } else {
                const QString opening = table.cap(0);
                text.replace(opening, opening + QStringLiteral("\n  { 'factory_number', '%1' },\n").arg(factoryNumber));
            }
        }
    }
    // Characters outside Latin-1 cannot survive toLatin1, which holds for text that came from
    // fromLatin1 and numbers made of digits.
    return text.toLatin1();
}

void cParamLoader::writePackageRun()
{
    void *h = nullptr;
    if (!openDevice(&h))
        return;
    const QByteArray id = vk::toLocal8(m_device.id);
    DeviceTesting::waitUntilRestarted(h, m_device, [this] { return isTerminated(); });
    if (m_resPlugin->begin_transfer(h, id.constData(), &m_context) != 1) {
        logLocal(tr("Failed to init transfer for device '%1'").arg(m_device.name), iLogEngine::ERROR);
        port::close_port(m_device, 300);
        finish(3);
        return;
    }
    QString deviceNumber, factoryNumber;
    // Reading the device's values file counts as a first step, so progress goes 0 of 2 then 1 of
    // 2, or just 0 of 1 when nothing is kept.
    const int steps = (m_keepDeviceNumber || m_keepFactoryNumber) ? 2 : 1;
    if (m_keepDeviceNumber || m_keepFactoryNumber) {
        emit transferStarted(0, steps);
        unsigned char *data = nullptr;
        uint32_t size = 0;
        // The plug-in may have allocated data even on failure, so it is freed on this path too.
        if (m_resPlugin->get_file(h, id.constData(), kValuesFile, &data, &size, &m_context) != 1) {
            std::free(data);
            logLocal(tr("Failed to get current values file"), iLogEngine::ERROR);
            port::close_port(m_device, 300);
            finish(3);
            return;
        }
        logLocal(tr("Got current values file"), iLogEngine::DEBUG);
        // Lets the device get back to its command line before the upload flushes the port.
        waitForPrompt(h);
        const QString current = QString::fromLatin1(reinterpret_cast<const char *>(data), data ? int(size) : 0);
        std::free(data);
        if (m_keepDeviceNumber) {
            QRegExp rx(QStringLiteral("\\{\\s*\\'number_device\\',\\s*\\d+\\s*\\}"));
            if (rx.indexIn(current) < 0) {
                logLocal(tr("Device number was not set on a device, using it from package if any"), iLogEngine::TRACE);
            } else {
                QRegExp digits(QStringLiteral("\\d+"));
                digits.indexIn(rx.cap(0));
                deviceNumber = digits.cap(0);
                logLocal(tr("Found number_device: %1").arg(deviceNumber), iLogEngine::DEBUG);
            }
        }
        if (m_keepFactoryNumber) {
            // On the device side only a factory number made of digits is found; anything else
            // leaves the package's own value in place.
            QRegExp rx(QStringLiteral("\\{\\s*\\'factory_number\\',\\s*\\'\\d+\\'\\s*\\}"));
            if (rx.indexIn(current) < 0) {
                logLocal(tr("Device number was not set on a device, using it from package if any"), iLogEngine::TRACE);
            } else {
                QRegExp digits(QStringLiteral("\\d+"));
                digits.indexIn(rx.cap(0));
                factoryNumber = digits.cap(0);
                logLocal(tr("Found factory_number: %1").arg(factoryNumber), iLogEngine::DEBUG);
            }
        }
    }
    // Nothing was found on the device: the package goes out as it is.
    if (!deviceNumber.isEmpty() || !factoryNumber.isEmpty()) {
        for (_vk_res_data_t *r = m_list; r; r = r->next) {
            // Only the first list entry whose name contains param/values.lua is edited, as the
            // break below shows.
            if (!r->name || !std::strstr(r->name, "param/values.lua"))
                continue;
            QStringList notes;
            const QByteArray edited = keepNumbers(
                QByteArray(reinterpret_cast<const char *>(r->data), r->data ? int(r->size) : 0),
                m_keepDeviceNumber ? deviceNumber : QString(), m_keepFactoryNumber ? factoryNumber : QString(), &notes);
            for (const QString &n : notes)
                logLocal(n, n.startsWith(QLatin1String("Failed")) ? iLogEngine::ERROR : iLogEngine::DEBUG);
            // The old buffer is released with std::free, so every list entry's data must come from
            // malloc; the new copy is made the same way.
            auto *copy = static_cast<unsigned char *>(std::malloc(size_t(edited.size()) + 1));
            if (!copy)
                throw std::bad_alloc();
            std::memcpy(copy, edited.constData(), size_t(edited.size()));
            std::free(r->data);
            r->data = copy;
            r->size = uint32_t(edited.size());
            break;
        }
    }
    logList();
    // Run after the edit so the patched text is what gets checked; the transfer is already open,
    // so it is ended before the port is closed.
    if (!valuesReadable()) {
        m_resPlugin->end_transfer(h, id.constData(), &m_context);
        DeviceTesting::noteTransferEnded(m_device);
        port::close_port(m_device, 300);
        finish(3);
        return;
    }
    emit transferStarted(steps - 1, steps);
    // Unlike saveResourcesRun, no target directory is passed here.
    const int put = m_resPlugin->put_res_list(h, id.constData(), nullptr, m_list, &m_context);
    bool cancelled;
    {
        QMutexLocker l(&m_stateLock);
        cancelled = m_operation == 8;
    }
    if (cancelled) {
        port::close_port(m_device, 300);
        finish(2);
        logLocal(tr("Canceled loading from device '%1'").arg(m_device.name), iLogEngine::DEBUG);
        return;
    }
    const int ended = m_resPlugin->end_transfer(h, id.constData(), &m_context);
    DeviceTesting::noteTransferEnded(m_device);
    if (ended != 1) {
        logLocal(tr("Failed to deinit transfer for device '%1'").arg(m_device.name), iLogEngine::ERROR);
        port::close_port(m_device, 300);
        finish(3);
        return;
    }
    port::close_port(m_device, 300);
    // Reached only after a clean end of transfer, so the put result alone decides between 1 and 3.
    finish(put == 1 ? 1 : 3);
}

void cParamLoader::stop()
{
    {
        QMutexLocker l(&m_stateLock);
        // The flag makes cancelCallback and the restart and prompt waits give up; the 8 tells the
        // code after put_res_list that the run was cancelled.
        m_terminated = true;
        m_operation = 8;
    }
    // The watchdog belongs to the loader's owner thread.
    QMetaObject::invokeMethod(&m_killTimer, "start", Qt::AutoConnection);
}

// Runs on the owner's thread when the watchdog fires; a run that already sent ready() is left
// alone.
void cParamLoader::kill()
{
    {
        QMutexLocker l(&m_stateLock);
        if (m_readySent)
            return;       // finished meanwhile
    }
    logLocal(tr("Can't stop communication thread, terminating..."), iLogEngine::DEBUG);
    if (isRunning()) {
        // Terminating in the middle of a plug-in call leaves the device's state unknown, and the
        // port is then closed from this thread.
        terminate();
        wait();
    }
    port::close_port(m_device, 300);
    finish(2);
}

void cParamLoader::readySlot(int)
{
    m_killTimer.stop();
}
