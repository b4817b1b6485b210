#pragma once
// One device session of the veska_cli commands that work through the device
// plug-in: open the port, enter transfer mode, report progress on a terminal,
// cancel on Ctrl-C, leave again.
#include "command.h"

#include "ctxstore/context.h"
#include "logeng/logengine.h"
#include "plughost/plughost.h"
#include "portio/portio.h"
#include "vkbase/paths.h"
#include "vkbase/text1251.h"

#include <atomic>
#include <csignal>
#include <functional>
#include <cstdio>
#include <unistd.h>

namespace vkcli {

// ---- progress and cancel, reached by the plug-in manager's callbacks -------

inline std::atomic<bool> g_cancel{false};
inline int g_lastPercent = -1;
inline bool g_barShown = false;

inline void drawProgress(quint8 percent)
{
    // A bar redrawn in place only makes sense on a terminal.
    static const bool terminal = isatty(fileno(stderr));
    if (!terminal || int(percent) == g_lastPercent)
        return;
    g_lastPercent = percent;
    const int width = 40;
    const int filled = percent * width / 100;
    char bar[width + 1];
    for (int i = 0; i < width; ++i)
        bar[i] = i < filled ? '#' : '.';
    bar[width] = 0;
    std::fprintf(stderr, "\r[%s] %3d%%", bar, int(percent));
    std::fflush(stderr);
    g_barShown = true;
}

inline void endProgress()
{
    if (g_barShown)
        std::fputc('\n', stderr);
    g_barShown = false;
    g_lastPercent = -1;
}

inline bool cancelRequested()
{
    return g_cancel.load();
}

inline void onInterrupt(int)
{
    g_cancel = true;
}

// ---- one device session ----------------------------------------------------

class cDeviceSession
{
public:
    explicit cDeviceSession(const char *command) : m_command(command) {}
    ~cDeviceSession() { finish(); }

    // Opens the device and enters transfer mode; prints the error itself.
    // `beforeDevice` runs once the plug-in is known and before anything is
    // said to the device (checks of local files); false stops there.
    bool start(const QString &portName, bool needCli = false,
               const std::function<bool(const _iRes *)> &beforeDevice = {})
    {
        if (!vkcli::resolvePort(portName, &m_dev))
            return false;
        m_pm = pm::get(false);
        m_res = m_pm ? m_pm->resPlugin(m_dev) : nullptr;
        // A port nobody said carries a tracker: say that, not where plug-ins live.
        if (!m_res && m_pm && !m_dev.type.startsWith(QLatin1String("ST GNSS")) && m_dev.flag != 2)
            return report(QStringLiteral("%1 is a plain serial port, not known as a tracker; if a tracker is on it, "
                                         "mark it with 'veska_cli ports --tracker %1' or \"Add port...\" in the window")
                              .arg(m_dev.path()));
        if (!m_res)
            return report(QStringLiteral("no plug-in serves device '%1' (is libgnssboot.so in %2?)")
                              .arg(m_dev.id, vk::pluginsDir()));
        if (needCli) {
            m_cli = m_pm->cliPlugin(m_dev);
            if (!m_cli)
                return report(QStringLiteral("no CLI plug-in serves device '%1'").arg(m_dev.id));
        }
        if (beforeDevice && !beforeDevice(m_res)) {
            m_failed = true;   // the check printed its own error
            return false;
        }
        m_id = vk::toLocal8(m_dev.id);
        m_logConnection = QObject::connect(logs::get(), &iLogEngine::messageAdded, logs::get(),
                         [this](const QString &text, int, const QString &group) {
                             if (group != QLatin1String("PLUGIN") || text.trimmed().isEmpty())
                                 return;
                             m_lastPluginLine = text.trimmed();
                             if (m_lastPluginLine == QLatin1String("Verify ok"))
                                 ++m_verified;
                             else if (m_lastPluginLine == QLatin1String("Old firmware (unknown verify cmd)"))
                                 ++m_unverified;
                         });
        if (!port::open_port(m_dev, QString::fromLatin1(m_command)))
            return report(port::lastError());
        m_open = true;
        m_h = port::calc_io_handle(m_dev);
        if (!m_h)
            return report(QStringLiteral("no handle for %1").arg(m_dev.path()));
        m_pm->registerContext(&m_ctx, drawProgress, 0, cancelRequested);
        m_registered = true;
        installSignals(true);
        m_pm->resetContextStatus(&m_ctx);
        if (!check(m_res->begin_transfer(m_h, m_id.constData(), &m_ctx), QStringLiteral("entering transfer mode")))
            return false;
        m_entered = true;
        return true;
    }

    // True when the plug-in returned 1 and set neither failure nor cancel.
    bool check(int result, const QString &what)
    {
        endProgress();
        logs::get()->sync();
        const int status = m_pm->contextStatus(&m_ctx);
        m_pm->resetContextStatus(&m_ctx);
        if (status == VK_STATUS_CANCELLED || (cancelRequested() && result != 1)) {
            m_cancelled = true;
            return report(QStringLiteral("%1: cancelled").arg(what));
        }
        if (result == 1 && status != VK_STATUS_FAILED)
            return true;
        return report(QStringLiteral("%1 failed%2").arg(what, m_lastPluginLine.isEmpty()
                                                                  ? QString()
                                                                  : QStringLiteral(": ") + m_lastPluginLine));
    }

    // Leaves transfer mode and closes the port; false when leaving failed.
    bool finish()
    {
        bool ok = true;
        if (m_entered) {
            m_entered = false;
            ok = check(m_res->end_transfer(m_h, m_id.constData(), &m_ctx), QStringLiteral("leaving transfer mode"));
        }
        if (m_registered) {
            m_pm->unregisterContext(&m_ctx);
            m_registered = false;
            installSignals(false);
        }
        if (m_open) {
            port::close_port(m_dev, 300, QString::fromLatin1(m_command));
            m_open = false;
        }
        QObject::disconnect(m_logConnection);
        return ok;
    }

    // Result of a command: 0, or the exit code after the error was printed.
    int exitCode(bool ok)
    {
        const bool left = finish();
        if (m_cancelled)
            return 130;
        return (ok && left && !m_failed) ? 0 : 1;
    }

    bool report(const QString &message)
    {
        if (!m_failed)
            vkcli::fail(QStringLiteral("%1: %2").arg(QLatin1String(m_command), message));
        m_failed = true;
        return false;
    }

    const _iRes *res() const { return m_res; }
    // Files the device confirmed by its verify command, and files it took
    // without one (a firmware that does not know the command).
    int verified() const { return m_verified; }
    int unverified() const { return m_unverified; }
    const _iCli *cli() const { return m_cli; }
    void *handle() const { return m_h; }
    const char *id() const { return m_id.constData(); }
    cContext *ctx() { return &m_ctx; }

private:
    static void installSignals(bool on)
    {
        static struct sigaction oldInt, oldTerm;
        if (on) {
            g_cancel = false;
            struct sigaction sa {};
            sa.sa_handler = onInterrupt;
            sigemptyset(&sa.sa_mask);
            sigaction(SIGINT, &sa, &oldInt);
            sigaction(SIGTERM, &sa, &oldTerm);
        } else {
            sigaction(SIGINT, &oldInt, nullptr);
            sigaction(SIGTERM, &oldTerm, nullptr);
        }
    }

    const char *m_command;
    port::sIODevice m_dev;
    iPlughost *m_pm = nullptr;
    const _iRes *m_res = nullptr;
    const _iCli *m_cli = nullptr;
    void *m_h = nullptr;
    QByteArray m_id;
    cContext m_ctx;
    QString m_lastPluginLine;
    int m_verified = 0, m_unverified = 0;
    QMetaObject::Connection m_logConnection;
    bool m_open = false, m_registered = false, m_entered = false, m_failed = false, m_cancelled = false;
};

} // namespace vkcli
