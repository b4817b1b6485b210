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

bool cFlashJob::start(const port::sIODevice &device, cFirmwarePackage *package)
{
    if (m_running)
        return false;
    wait();
    m_device = device;
    m_package = package;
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
    const auto say = [this](const QString &text) {
        {
            std::lock_guard<std::mutex> l(*m_mutex);
            m_lastLine = text;
        }
        emit logLine(text);
    };
    // The plug-in's lines of this run: logged on this thread.
    const QMetaObject::Connection logs = QObject::connect(
        logs::get(), &iLogEngine::messageLogged, logs::get(),
        [this, say](const QString &text, int, const QString &group) {
            if (t_job == this && group == QLatin1String("PLUGIN") && text != QLatin1String("finished"))
                say(text);
        },
        Qt::DirectConnection);

    int status = Failed;
    iPlughost *pm = pm::get(false);
    const _iFirmware *fw = pm ? pm->firmwarePlugin(m_device) : nullptr;
    if (!fw || !fw->start) {
        say(QCoreApplication::translate("cFlashJob", "No plug-in programs device '%1'").arg(m_device.id));
    } else if (!m_package || !m_package->fileList()) {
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
        fw->start(h, id.constData(), m_package->fileList(), &ctx);
        status = pm->contextStatus(&ctx);
        if (status == Ok && m_cancel)
            status = Cancelled;
        pm->unregisterContext(&ctx);
        port::close_port(m_device, 300);
    }
    QObject::disconnect(logs);
    t_job = nullptr;
    t_cancel = nullptr;
    m_status = status;
    m_running = false;
    emit finished(status);
}
