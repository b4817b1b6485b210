/*
 * Runs one firmware-programming pass on a worker thread. start copies the package's file list,
 * attaches the boot baud parameter to the first node and launches run. run looks up the device's
 * firmware plug-in, opens the port and calls the plug-in's start with a context whose callbacks
 * report progress and poll for cancellation. PLUGIN log lines reach the job through a direct
 * connection to the log engine; a table of regular expressions turns them into plain-word steps,
 * and they are kept as last line, failure or device state under a mutex. At the end the port goes
 * back to the application baud, the status and verdict are set, and step and finished are emitted.
 */
#include "flash/flashjob.h"

#include "ctxstore/context.h"
#include "logeng/logengine.h"
#include "plughost/plughost.h"
#include "vkbase/text1251.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QRegularExpression>

#include <mutex>

namespace {

// The plug-in manager's callbacks carry no user data: the job that runs on
// the calling thread is the one they belong to.
thread_local cFlashJob *t_job = nullptr;
// The running job's cancel flag, read by the context's cancel callback on the same thread.
thread_local std::atomic<bool> *t_cancel = nullptr;
// The highest percentage emitted in this run; starting at -1 lets the first 0 through.
thread_local int t_percent = -1;

// The plug-in's protocol lines that start a step the user should see, and
// the step in plain words. "update" lines only move a step's own percentage.
struct sStepLine
{
    // Regular expression for the line; when it has a capture, the first capture fills %1 of text.
    const char *pattern;
    const char *text;
    bool update;
};
const sStepLine kStepLines[] = {
    {"^Using device of type: ", QT_TRANSLATE_NOOP("cFlashJob", "Getting ready"), false},
    {"^Erase flash pass (\\d+)$", QT_TRANSLATE_NOOP("cFlashJob", "Erasing flash (pass %1 of 5)"), false},
    {"^Test EON \\.\\.\\.$", QT_TRANSLATE_NOOP("cFlashJob", "Testing memory"), false},
    {"^Programm Boot1$", QT_TRANSLATE_NOOP("cFlashJob", "Writing boot loader"), false},
    {"^pass ([2-5])$", QT_TRANSLATE_NOOP("cFlashJob", "Writing boot loader (pass %1 of 5)"), false},
    {"^Programm Firmware$", QT_TRANSLATE_NOOP("cFlashJob", "Starting the boot loader"), false},
    {"^Send WHO_IS_THERE$", QT_TRANSLATE_NOOP("cFlashJob", "Checking the boot loader"), false},
    {"^Sending tst\\.bin: (\\d+) %$", QT_TRANSLATE_NOOP("cFlashJob", "Sending application %1 %"), true},
    {"^Sending map\\.bin: (\\d+) %$", QT_TRANSLATE_NOOP("cFlashJob", "Sending map %1 %"), true},
    {"^Wait start application\\.\\.\\.$", QT_TRANSLATE_NOOP("cFlashJob", "Waiting for the tracker to start"), false},
};

// The step of a line, translated; *update when it only moves a percentage.
QString matchStep(const QString &line, bool *update)
{
    // Compiled once on first use and in table order, so rx[i] matches kStepLines[i]; C++ makes
    // this local static initialisation thread-safe when two jobs reach it at once.
    static const std::vector<QRegularExpression> rx = [] {
        std::vector<QRegularExpression> v;
        for (const sStepLine &l : kStepLines)
            v.emplace_back(QString::fromLatin1(l.pattern));
        return v;
    }();
    // The first pattern that matches decides the step.
    for (size_t i = 0; i < rx.size(); ++i) {
        const QRegularExpressionMatch m = rx[i].match(line);
        if (!m.hasMatch())
            continue;
        QString text = QCoreApplication::translate("cFlashJob", kStepLines[i].text);
        if (m.lastCapturedIndex() >= 1)
            text = text.arg(m.captured(1));
        // A percentage of "0" counts as the start of a step: "Sending tst.bin: 0 %" gives update
        // false, so the step is logged, while "Sending tst.bin: 43 %" gives true.
        if (update)
            *update = kStepLines[i].update && m.captured(1) != QLatin1String("0");
        return text;
    }
    return QString();
}

void logFlash(const QString &text, int level)
{
    logs::get()->addMessage(text, level, QDateTime::currentDateTime(), QStringLiteral("FLASH"), QStringLiteral("FLASH"));
}

} // namespace

QString cFlashJob::plainStep(const QString &pluginLine)
{
    return matchStep(pluginLine, nullptr);
}

// The mutex is deleted in the destructor, only after the thread has been joined.
cFlashJob::cFlashJob(QObject *parent) : QObject(parent), m_mutex(new std::mutex) {}

cFlashJob::~cFlashJob()
{
    // Cancelling first lets a running plug-in see the flag and return, so the join ends; the mutex
    // is deleted only once the thread no longer uses it.
    cancel();
    wait();
    delete m_mutex;
}

void cFlashJob::wait()
{
    // A thread that has finished is still joinable, so start calls this as well before it assigns
    // a new thread.
    if (m_thread.joinable())
        m_thread.join();
}

QString cFlashJob::lastLine() const
{
    std::lock_guard<std::mutex> l(*m_mutex);
    return m_lastLine;
}

QString cFlashJob::failure() const
{
    std::lock_guard<std::mutex> l(*m_mutex);
    // Empty while a run is under way and after any run that did not end as Failed.
    if (m_status != Failed || m_running)
        return QString();
    return m_failure.isEmpty() ? m_lastLine : m_failure;
}

QString cFlashJob::verdict() const
{
    // run stores m_status before it clears m_running, so a job that is not running shows its final
    // status here.
    if (m_running)
        return QString();
    switch (m_status) {
    case Ok:
        return QCoreApplication::translate("cFlashJob", "Programmed: firmware %1 on tracker %2")
            .arg(m_package ? QStringLiteral("0x%1").arg(m_package->version(), 0, 16) : QString(), m_device.id);
    case Cancelled:
        return QCoreApplication::translate("cFlashJob", "Programming cancelled on tracker %1").arg(m_device.id);
    default:
        // failure takes the mutex itself; verdict holds no lock, so the call cannot deadlock.
        return QCoreApplication::translate("cFlashJob", "Programming failed: %1").arg(failure());
    }
}

QString cFlashJob::deviceState() const
{
    std::lock_guard<std::mutex> l(*m_mutex);
    return m_deviceState;
}

bool cFlashJob::start(const port::sIODevice &device, cFirmwarePackage *package, quint32 bootBaud)
{
    if (m_running)
        return false;
    // Joins the thread of a finished run; assigning a new thread over a joinable std::thread would
    // call std::terminate.
    wait();
    m_device = device;
    m_package = package;
    m_bootParam = bootBaud ? "baud=" + QByteArray::number(bootBaud) : QByteArray();
    m_nodes.clear();
    // The nodes are copied so this run's boot parameter can be set without touching the package;
    // the copied prev and next still point into the package, so they are relinked next.
    for (const _vk_fw_file_t *f = package ? package->fileList() : nullptr; f; f = f->next)
        m_nodes.push_back(*f);
    for (size_t i = 0; i < m_nodes.size(); ++i) {
        m_nodes[i].prev = i ? &m_nodes[i - 1] : nullptr;
        m_nodes[i].next = i + 1 < m_nodes.size() ? &m_nodes[i + 1] : nullptr;
    }
    // The first node's param points into m_bootParam, which must therefore stay unchanged until
    // the run ends.
    if (!m_nodes.empty() && !m_bootParam.isEmpty())
        m_nodes[0].param = m_bootParam.constData();
    {
        std::lock_guard<std::mutex> l(*m_mutex);
        m_lastLine.clear();
        m_failure.clear();
        m_deviceState.clear();
    }
    m_cancel = false;
    // Failed stays the status unless run reaches a plug-in status.
    m_status = Failed;
    m_running = true;
    // Every field is set before the thread starts, so run sees this run's values.
    m_thread = std::thread([this] { run(); });
    return true;
}

void cFlashJob::run()
{
    // Ties the plug-in manager's callbacks and log lines on this thread to this job.
    t_job = this;
    t_cancel = &m_cancel;
    t_percent = -1;
    // The plug-in's protocol steps come at level 4, its failures at level 3,
    // what a failed run left on the device at level 2.
    const auto say = [this](const QString &text, int level = iLogEngine::DEBUG) {
        {
            std::lock_guard<std::mutex> l(*m_mutex);
            // WARNING lines add up in the device state, joined by "; "; every other line replaces
            // the last line, and an ERROR line also becomes the reason for failure.
            if (level == iLogEngine::WARNING) {
                m_deviceState = m_deviceState.isEmpty() ? text : m_deviceState + QStringLiteral("; ") + text;
            } else {
                m_lastLine = text;
                if (level == iLogEngine::ERROR)
                    m_failure = text;
            }
        }
        // Emitted after the lock is released, so a slot that calls lastLine or failure does not
        // deadlock.
        emit logLine(text);
    };
    // The job's own failures: logged as errors, and the reason of the run.
    const auto failWith = [this, say](const QString &text) {
        logFlash(QStringLiteral("%1: %2").arg(m_device.id, text), iLogEngine::ERROR);
        say(text, iLogEngine::ERROR);
    };
    QString lastStep;
    const auto stepTo = [this, &lastStep](const QString &text, bool update) {
        // A step that repeats the one before, such as the same percentage twice, is not emitted
        // again.
        if (text == lastStep)
            return;
        lastStep = text;
        // The console gets the steps, not every percentage of them.
        if (!update)
            logFlash(QStringLiteral("%1: %2").arg(m_device.id, text), iLogEngine::NOTIFY);
        emit step(text);
    };
    // The plug-in's lines of this run: logged on this thread.
    const QMetaObject::Connection logs = QObject::connect(
        logs::get(), &iLogEngine::messageLogged, logs::get(),
        [this, say, stepTo](const QString &text, int level, const QString &group) {
            // The slot runs on whatever thread logged the line, and every job connects to the same
            // engine; checking t_job keeps lines of other jobs' threads out of this job.
            if (t_job != this || group != QLatin1String("PLUGIN") || text == QLatin1String("finished"))
                return;
            bool update = false;
            const QString plain = matchStep(text, &update);
            // The run's lines keep where an image starts and ends, not each
            // percent of it: the step line shows those.
            if (!update || text.endsWith(QLatin1String(" 100 %")))
                say(text, level);
            if (!plain.isEmpty())
                stepTo(plain, update);
        },
        Qt::DirectConnection);

    int status = Failed;
    iPlughost *pm = pm::get(false);
    // Without a plug-in manager there is no firmware plug-in, and the first branch fails the run.
    const _iFirmware *fw = pm ? pm->firmwarePlugin(m_device) : nullptr;
    if (!fw || !fw->start) {
        failWith(QCoreApplication::translate("cFlashJob", "No plug-in programs device '%1'").arg(m_device.id));
    } else if (m_nodes.empty()) {
        failWith(QCoreApplication::translate("cFlashJob", "No firmware package"));
    } else if (!port::open_port(m_device)) {
        failWith(QCoreApplication::translate("cFlashJob", "Cannot open %1 (%2)").arg(m_device.path(), m_device.id));
    } else {
        void *h = port::calc_io_handle(m_device);
        cContext ctx;
        pm->registerContext(
            &ctx,
            [](quint8 p) {
                // Forward only, and 100 is the job's to say once the status is in.
                const int v = qMin(int(p), 99);
                // Progress only moves forward: a report of 40 followed by 35 emits only 40.
                if (t_job && v > t_percent) {
                    t_percent = v;
                    emit t_job->progress(v);
                }
            },
            0, [] { return t_cancel && t_cancel->load(); });
        // Reset before start, so the status read afterwards belongs to this run.
        pm->resetContextStatus(&ctx);
        const QByteArray id = vk::toLocal8(m_device.id);
        fw->start(h, id.constData(), m_nodes.data(), &ctx);
        status = pm->contextStatus(&ctx);
        // A plug-in that reports success after the user asked to cancel still counts as cancelled.
        if (status == Ok && m_cancel)
            status = Cancelled;
        pm->unregisterContext(&ctx);
        // Whatever happened, the next opener finds the application's rate.
        if (!port::set_baud_rate(h, kApplicationBaud))
            say(QCoreApplication::translate("cFlashJob", "Cannot set %1 baud on %2").arg(kApplicationBaud).arg(m_device.path()),
                iLogEngine::WARNING);
        port::close_port(m_device, 300);
    }
    // Disconnected before t_job is cleared; after this no plug-in line reaches the job.
    QObject::disconnect(logs);
    t_job = nullptr;
    t_cancel = nullptr;
    // 100 is emitted only here, once success is known, because the progress callback stops at 99.
    if (status == Ok)
        emit progress(100);
    {
        std::lock_guard<std::mutex> l(*m_mutex);
        // A failed run always has a reason to show.
        if (status == Failed && m_failure.isEmpty())
            m_failure = m_lastLine.isEmpty() ? QCoreApplication::translate("cFlashJob", "the plug-in gave no reason")
                                             : m_lastLine;
    }
    // The status is stored before m_running falls, so verdict below and any other thread read the
    // final status.
    m_status = status;
    m_running = false;
    // verdict calls failure, which takes the mutex; the lock above has already been released.
    const QString end = verdict();
    logFlash(QStringLiteral("%1: %2").arg(m_device.id, end), status == Failed ? iLogEngine::ERROR : iLogEngine::NOTIFY);
    emit step(end);
    emit finished(status);
}
