// veska_cli sub-commands on the device file system: list, copy both ways,
// delete, make folders. They run on the same worker as the Files page, so
// the window and the command line share one path to the device.
#include "command.h"

#include "devicefs/devicefsrunner.h"
#include "logeng/logengine.h"
#include "plughost/plughost.h"
#include "portio/portio.h"
#include "vkbase/paths.h"

#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <functional>
#include <unistd.h>

namespace {

using namespace vkcli;

std::atomic<bool> g_interrupted{false};

void onInterrupt(int)
{
    g_interrupted = true;
}

int usage(const char *text)
{
    return vkcli::usageError(QStringLiteral("usage: veska_cli %1").arg(QLatin1String(text)));
}

// A bar redrawn in place, on a terminal only.
class cProgressBar
{
public:
    void draw(int percent)
    {
        static const bool terminal = isatty(fileno(stderr));
        if (!terminal || percent == m_last)
            return;
        m_last = percent;
        const int width = 40, filled = percent * width / 100;
        std::fprintf(stderr, "\r[%s%s] %3d%%", QByteArray(filled, '#').constData(),
                     QByteArray(width - filled, '.').constData(), percent);
        std::fflush(stderr);
        m_shown = true;
    }
    void end()
    {
        if (m_shown)
            std::fputc('\n', stderr);
        m_shown = false;
        m_last = -1;
    }

private:
    int m_last = -1;
    bool m_shown = false;
};

// One connection to a device through the file-system worker: enter transfer
// mode, run requests one at a time, leave again. Errors are printed as they
// come; Ctrl-C cancels the running request.
class cFsSession
{
public:
    explicit cFsSession(const char *command) : m_command(command)
    {
        m_runner.setUse(QString::fromLatin1(command));
        QObject::connect(&m_runner, &cDeviceFSRunner::message, &m_runner, [this](const QString &text, int level) {
            if (level == iLogEngine::ERROR)
                say(text);
        });
        QObject::connect(&m_runner, &cDeviceFSRunner::deviceFileReplaced, &m_runner,
                         [this](const QString &path) { say(QStringLiteral("replacing %1 on the device").arg(path)); });
        QObject::connect(&m_runner, &cDeviceFSRunner::copyProgress, &m_runner,
                         [this](quint8 total, quint8) { m_bar.draw(total); });
        m_logConnection = QObject::connect(logs::get(), &iLogEngine::messageAdded, logs::get(),
                                           [this](const QString &text, int, const QString &group) {
                                               if (group == QLatin1String("PLUGIN") && !text.trimmed().isEmpty())
                                                   m_lastPluginLine = text.trimmed();
                                           });
        struct sigaction sa {};
        sa.sa_handler = onInterrupt;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGINT, &sa, &m_oldInt);
        sigaction(SIGTERM, &sa, &m_oldTerm);
    }

    ~cFsSession()
    {
        finish();
        QObject::disconnect(m_logConnection);
        sigaction(SIGINT, &m_oldInt, nullptr);
        sigaction(SIGTERM, &m_oldTerm, nullptr);
    }

    bool start(const QString &portName)
    {
        port::sIODevice device;
        if (!vkcli::resolvePort(portName, &device)) {
            m_failed = true;
            return false;
        }
        if (!pm::get(false) || !pm::get(false)->resPlugin(device)) {
            say(QStringLiteral("no plug-in serves device '%1' (is libgnssboot.so in %2?)").arg(device.id, vk::pluginsDir()));
            m_failed = true;
            return false;
        }
        if (!request([&] { m_runner.init(device); }, QStringLiteral("cannot enter transfer mode on %1").arg(device.id)))
            return false;
        m_connected = true;
        return true;
    }

    // Runs one request; true on success. On failure `what` is said unless
    // the worker already said why.
    bool request(const std::function<void()> &call, const QString &what = QString(), bool deviceLine = true)
    {
        m_lastPluginLine.clear();
        m_errorsSaid = 0;
        QEventLoop loop;
        int code = -1;
        auto done = QObject::connect(&m_runner, &cDeviceFSRunner::operationFinished, &loop, [&](int c) {
            code = c;
            loop.quit();
        });
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [this] {
            // Only a request that ends cancelled makes the command cancelled:
            // a press as the work completes leaves its result standing.
            if (g_interrupted.exchange(false))
                m_runner.cancel();
        });
        poll.start(50);
        call();
        if (code < 0)
            loop.exec();
        QObject::disconnect(done);
        m_bar.end();
        logs::get()->sync();
        if (code == cDeviceFSRunner::Success)
            return true;
        if (code == cDeviceFSRunner::Cancelled) {
            m_cancelled = true;
            const QStringList notes = m_runner.lastNotes();
            say(notes.isEmpty() ? QStringLiteral("cancelled")
                                : QStringLiteral("cancelled; %1").arg(notes.join(QStringLiteral("; "))));
        } else {
            if (m_errorsSaid == 0 && !what.isEmpty())
                say(what);
            if (deviceLine && !m_lastPluginLine.isEmpty())
                say(QStringLiteral("device: %1").arg(m_lastPluginLine));
        }
        m_failed = true;
        return false;
    }

    bool finish()
    {
        if (!m_connected)
            return true;
        m_connected = false;
        return request([this] { m_runner.deinit(); }, QStringLiteral("leaving transfer mode failed"));
    }

    int exitCode(bool ok)
    {
        const bool left = finish();
        if (m_cancelled)
            return 130;
        return (ok && left && !m_failed) ? 0 : kExitFailed;
    }

    void say(const QString &text)
    {
        m_bar.end();
        ++m_errorsSaid;
        const QString line = m_context.isEmpty() ? text : QStringLiteral("%1: %2").arg(m_context, text);
        std::fprintf(stderr, "veska_cli: %s: %s\n", m_command, line.toLocal8Bit().constData());
    }

    cDeviceFSRunner &runner() { return m_runner; }

    // Lists a directory; the entries as the runner hands them (directories first).
    bool list(const QString &path, QList<sFSEntry> *entries)
    {
        auto c = QObject::connect(&m_runner, &cDeviceFSRunner::dirListed, &m_runner,
                                  [entries](const QString &, const QList<sFSEntry> &e) { *entries = e; });
        // The device's own answer says why a listing failed; name the folder.
        m_context = path;
        const bool ok = request([&] { m_runner.readDir(path); }, QStringLiteral("cannot list %1").arg(path), false);
        // No answer to parse (too large, unreadable): the plug-in said why.
        if (!ok && m_runner.lastAnswer().isEmpty() && !m_lastPluginLine.isEmpty())
            say(QStringLiteral("device: %1").arg(m_lastPluginLine));
        m_context.clear();
        QObject::disconnect(c);
        return ok;
    }

private:
    const char *m_command;
    cDeviceFSRunner m_runner;
    cProgressBar m_bar;
    QString m_lastPluginLine;
    QString m_context;
    QMetaObject::Connection m_logConnection;
    struct sigaction m_oldInt {}, m_oldTerm {};
    int m_errorsSaid = 0;
    bool m_connected = false, m_failed = false, m_cancelled = false;
};

// A device name as a terminal may show it: control characters (escape
// sequences among them) and backslashes are written as escapes.
QString terminalSafe(const QString &name)
{
    QString out;
    for (const QChar c : name) {
        const ushort u = c.unicode();
        if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0))
            out += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
        else if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        else
            out += c;
    }
    return out;
}

QString isoDate(const QDateTime &d)
{
    return d.toUTC().toString(Qt::ISODate);
}

// ---- commands ----------------------------------------------------------------

int cmdLs(const QStringList &argsIn)
{
    QStringList args = argsIn;
    const bool raw = args.removeAll(QStringLiteral("--raw")) > 0;
    const bool json = args.removeAll(QStringLiteral("--json")) > 0;
    if (args.isEmpty() || args.size() > 2 || (raw && json))
        return usage("ls PORT [PATH] [--raw|--json]");
    const QString path = args.value(1, QStringLiteral("/"));
    cFsSession s("ls");
    if (!s.start(args.at(0)))
        return s.exitCode(false);
    QList<sFSEntry> entries;
    const bool ok = s.list(path, &entries);
    if (ok && raw) {
        QByteArray text = s.runner().lastAnswer();
        // The device's own bytes for a pipe; on a terminal its control bytes are shown, not obeyed.
        if (isatty(fileno(stdout))) {
            QByteArray shown;
            for (char c : text) {
                const uchar u = uchar(c);
                if ((u < 0x20 && c != '\n' && c != '\r' && c != '\t') || u == 0x7F)
                    shown += "\\x" + QByteArray::number(u, 16).rightJustified(2, '0');
                else
                    shown += c;
            }
            text = shown;
        }
        std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    } else if (ok && json) {
        QJsonArray arr;
        for (const sFSEntry &e : entries)
            arr << QJsonObject{{"name", e.name},          {"path", e.path},         {"size", qint64(e.size)},
                               {"date", isoDate(e.date)}, {"dir", e.isDir},         {"readable", e.readable},
                               {"writable", e.writable}};
        std::printf("%s\n", QJsonDocument(arr).toJson(QJsonDocument::Compact).constData());
    } else if (ok) {
        for (const sFSEntry &e : entries) {
            const QString attrs = QStringLiteral("%1%2%3").arg(e.isDir ? "d" : "-", e.readable ? "r" : "-",
                                                                e.writable ? "w" : "-");
            std::printf("%s %10llu %s %s%s\n", attrs.toLatin1().constData(), static_cast<unsigned long long>(e.size),
                        e.date.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")).toLocal8Bit().constData(),
                        terminalSafe(e.name).toLocal8Bit().constData(), e.isDir ? "/" : "");
        }
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        s.say(QStringLiteral("cannot write the listing"));
        return s.exitCode(false);
    }
    return s.exitCode(ok);
}

int cmdGet(const QStringList &args)
{
    const char *text = "get PORT DEVICE_PATH... [LOCAL]";
    if (args.size() < 2)
        return usage(text);
    QStringList sources = args.mid(1);
    QString dest = QStringLiteral(".");
    if (sources.size() > 1)
        dest = sources.takeLast();
    const QFileInfo destInfo(dest);
    const bool intoDir = dest.endsWith(QLatin1Char('/')) || destInfo.isDir();
    if (!intoDir && sources.size() > 1)
        return vkcli::usageError(QStringLiteral("get: several files need a destination folder ('%1' is none; "
                                                "end it with '/' to create it)").arg(dest));
    if (intoDir && !destInfo.exists() && !QDir().mkpath(dest))
        return vkcli::fail(QStringLiteral("get: cannot create the folder %1").arg(dest));
    cFsSession s("get");
    if (!s.start(args.at(0)))
        return s.exitCode(false);
    const bool ok = s.request([&] {
        if (intoDir)
            s.runner().getFiles(sources, dest);
        else
            s.runner().getFilesTo(sources, {dest});
    });
    if (ok)
        for (const QString &src : sources)
            std::fprintf(stderr, "%s -> %s\n", src.toLocal8Bit().constData(),
                         (intoDir ? QDir(dest).filePath(src.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty))
                                  : dest).toLocal8Bit().constData());
    return s.exitCode(ok);
}

int cmdPut(const QStringList &args)
{
    const char *text = "put PORT LOCAL... DEVICE_PATH";
    if (args.size() < 3)
        return usage(text);
    QStringList sources = args.mid(1);
    const QString dest = sources.takeLast();
    if (!dest.startsWith(QLatin1Char('/')))
        return vkcli::usageError(QStringLiteral("put: the device path '%1' must start with '/'").arg(dest));
    // Checked before the device is touched: every source must be readable.
    for (const QString &src : sources) {
        const QFileInfo fi(src);
        if (!fi.isFile() || !fi.isReadable())
            return vkcli::fail(QStringLiteral("put: cannot read %1").arg(src));
    }
    const bool intoDir = sources.size() > 1 || dest.endsWith(QLatin1Char('/'));
    cFsSession s("put");
    if (!s.start(args.at(0)))
        return s.exitCode(false);
    const bool ok = s.request([&] {
        if (intoDir)
            s.runner().putFiles(sources, dest);
        else
            s.runner().putFilesTo(sources, {dest});
    });
    if (ok)
        for (const QString &src : sources)
            std::fprintf(stderr, "%s -> %s (%lld bytes)\n", src.toLocal8Bit().constData(),
                         (intoDir ? (dest.endsWith(QLatin1Char('/')) ? dest : dest + QLatin1Char('/'))
                                        + QFileInfo(src).fileName()
                                  : dest).toLocal8Bit().constData(),
                         QFileInfo(src).size());
    return s.exitCode(ok);
}

int cmdRm(const QStringList &args)
{
    if (args.size() < 2)
        return usage("rm PORT DEVICE_PATH...");
    cFsSession s("rm");
    if (!s.start(args.at(0)))
        return s.exitCode(false);
    const QStringList files = args.mid(1);
    return s.exitCode(s.request([&] { s.runner().remove(files, {}); }));
}

int cmdMkdir(const QStringList &args)
{
    if (args.size() < 2)
        return usage("mkdir PORT DEVICE_PATH...");
    cFsSession s("mkdir");
    if (!s.start(args.at(0)))
        return s.exitCode(false);
    bool ok = true;
    for (const QString &p : args.mid(1))
        if (!(ok = s.request([&] { s.runner().makeDir(p); })))
            break;
    return s.exitCode(ok);
}

int cmdRmdir(const QStringList &argsIn)
{
    QStringList args = argsIn;
    const bool tree = args.removeAll(QStringLiteral("-r")) > 0;
    if (args.size() < 2)
        return usage("rmdir PORT [-r] DEVICE_PATH...");
    cFsSession s("rmdir");
    if (!s.start(args.at(0)))
        return s.exitCode(false);
    const QStringList dirs = args.mid(1);
    return s.exitCode(s.request([&] {
        if (tree)
            s.runner().remove({}, dirs);
        else
            s.runner().removeEmptyDirs(dirs);
    }));
}

} // namespace

VESKA_CLI_COMMAND(ls, "ls", "ls PORT [PATH] [--raw|--json]", "list a device directory", cmdLs);
VESKA_CLI_COMMAND(get, "get", "get PORT DEVICE_PATH... [LOCAL]",
                  "copy device files into a folder here (one file may get its own name)", cmdGet);
VESKA_CLI_COMMAND(put, "put", "put PORT LOCAL... DEVICE_PATH",
                  "copy files into a device folder (one file may get its own name)", cmdPut);
VESKA_CLI_COMMAND(rm, "rm", "rm PORT DEVICE_PATH...", "delete device files", cmdRm);
VESKA_CLI_COMMAND(rmdir, "rmdir", "rmdir PORT [-r] DEVICE_PATH...", "delete device directories (-r: with content)",
                  cmdRmdir);
VESKA_CLI_COMMAND(mkdir, "mkdir", "mkdir PORT DEVICE_PATH...", "make device directories", cmdMkdir);
