#include "flash/flashjob.h"

#include "ctxstore/context.h"
#include "logeng/logengine.h"
#include "plughost/plughost.h"
#include "vkbase/text1251.h"

#include <QCoreApplication>

#include <mutex>

namespace {

// The plug-in manager's callbacks carry no user data: the job that runs on
// the calling thread is the one they belong to.
thread_local cFlashJob *t_job = nullptr;
thread_local std::atomic<bool> *t_cancel = nullptr;
thread_local int t_percent = -1;

} // namespace

cFlashJob::cFlashJob(QObject *parent) : QObject(parent), m_mutex(new std::mutex) {}

cFlashJob::~cFlashJob()
{
    cancel();
    wait();
    delete m_mutex;
}

void cFlashJob::wait()
{
    if (m_thread.joinable())
        m_thread.join();
}

QString cFlashJob::lastLine() const
{
    std::lock_guard<std::mutex> l(*m_mutex);
    return m_lastLine;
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
    wait();
    m_device = device;
    m_package = package;
    m_bootParam = bootBaud ? "baud=" + QByteArray::number(bootBaud) : QByteArray();
    m_nodes.clear();
    for (const _vk_fw_file_t *f = package ? package->fileList() : nullptr; f; f = f->next)
        m_nodes.push_back(*f);
    for (size_t i = 0; i < m_nodes.size(); ++i) {
        m_nodes[i].prev = i ? &m_nodes[i - 1] : nullptr;
        m_nodes[i].next = i + 1 < m_nodes.size() ? &m_nodes[i + 1] : nullptr;
    }
    if (!m_nodes.empty() && !m_bootParam.isEmpty())
        m_nodes[0].param = m_bootParam.constData();
    {
        std::lock_guard<std::mutex> l(*m_mutex);
        m_lastLine.clear();
        m_deviceState.clear();
    }
    m_cancel = false;
    m_status = Failed;
    m_running = true;
    m_thread = std::thread([this] { run(); });
    return true;
}

void cFlashJob::run()
{
    t_job = this;
    t_cancel = &m_cancel;
    t_percent = -1;
    // The plug-in's steps and failures come at level 4, what a failed run
    // left on the device at level 2.
    const auto say = [this](const QString &text, int level = iLogEngine::DEBUG) {
        {
            std::lock_guard<std::mutex> l(*m_mutex);
            if (level == iLogEngine::WARNING)
                m_deviceState = m_deviceState.isEmpty() ? text : m_deviceState + QStringLiteral("; ") + text;
            else
                m_lastLine = text;
        }
        emit logLine(text);
    };
    // The plug-in's lines of this run: logged on this thread.
    const QMetaObject::Connection logs = QObject::connect(
        logs::get(), &iLogEngine::messageLogged, logs::get(),
        [this, say](const QString &text, int level, const QString &group) {
            if (t_job == this && group == QLatin1String("PLUGIN") && text != QLatin1String("finished"))
                say(text, level);
        },
        Qt::DirectConnection);

    int status = Failed;
    iPlughost *pm = pm::get(false);
    const _iFirmware *fw = pm ? pm->firmwarePlugin(m_device) : nullptr;
    if (!fw || !fw->start) {
        say(QCoreApplication::translate("cFlashJob", "No plug-in programs device '%1'").arg(m_device.id));
    } else if (m_nodes.empty()) {
        say(QCoreApplication::translate("cFlashJob", "No firmware package"));
    } else if (!port::open_port(m_device)) {
        say(QCoreApplication::translate("cFlashJob", "Cannot open %1 (%2)").arg(m_device.path(), m_device.id));
    } else {
        void *h = port::calc_io_handle(m_device);
        cContext ctx;
        pm->registerContext(
            &ctx,
            [](quint8 p) {
                if (t_job && int(p) != t_percent) {
                    t_percent = p;
                    emit t_job->progress(p);
                }
            },
            0, [] { return t_cancel && t_cancel->load(); });
        pm->resetContextStatus(&ctx);
        const QByteArray id = vk::toLocal8(m_device.id);
        fw->start(h, id.constData(), m_nodes.data(), &ctx);
        status = pm->contextStatus(&ctx);
        if (status == Ok && m_cancel)
            status = Cancelled;
        pm->unregisterContext(&ctx);
        // Whatever happened, the next opener finds the application's rate.
        if (!port::set_baud_rate(h, kApplicationBaud))
            say(QCoreApplication::translate("cFlashJob", "Cannot set %1 baud on %2").arg(kApplicationBaud).arg(m_device.path()),
                iLogEngine::WARNING);
        port::close_port(m_device, 300);
    }
    QObject::disconnect(logs);
    t_job = nullptr;
    t_cancel = nullptr;
    m_status = status;
    m_running = false;
    emit finished(status);
}
