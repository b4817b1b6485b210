// veska_cli sub-commands that work through the device plug-in: one CLI
// command, the device file system, file transfers and the upload session.
// Each opens the port, enters transfer mode, does its work and leaves again.
#include "command.h"

#include "ctxstore/context.h"
#include "logeng/logengine.h"
#include "paramlib/paramlib.h"
#include "plughost/plughost.h"
#include "portio/portio.h"
#include "vkbase/text1251.h"
#include "vkbase/paths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

// ---- progress and cancel, reached by the plug-in manager's callbacks -------

std::atomic<bool> g_cancel{false};
int g_lastPercent = -1;
bool g_barShown = false;

void drawProgress(quint8 percent)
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

void endProgress()
{
    if (g_barShown)
        std::fputc('\n', stderr);
    g_barShown = false;
    g_lastPercent = -1;
}

bool cancelRequested()
{
    return g_cancel.load();
}

extern "C" void onInterrupt(int)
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
    bool start(const QString &portName, bool needCli = false)
    {
        if (!vkcli::resolvePort(portName, &m_dev))
            return false;
        m_pm = pm::get(false);
        m_res = m_pm ? m_pm->resPlugin(m_dev) : nullptr;
        if (!m_res)
            return report(QStringLiteral("no plug-in serves device '%1' (is libgnssboot.so in %2?)")
                              .arg(m_dev.id, vk::pluginsDir()));
        if (needCli) {
            m_cli = m_pm->cliPlugin(m_dev);
            if (!m_cli)
                return report(QStringLiteral("no CLI plug-in serves device '%1'").arg(m_dev.id));
        }
        m_id = vk::toLocal8(m_dev.id);
        m_logConnection = QObject::connect(logs::get(), &iLogEngine::messageAdded, logs::get(),
                         [this](const QString &text, int, const QString &group) {
                             if (group == QLatin1String("PLUGIN") && !text.trimmed().isEmpty())
                                 m_lastPluginLine = text.trimmed();
                         });
        if (!port::open_port(m_dev))
            return report(QStringLiteral("cannot open %1 (%2)").arg(m_dev.path(), m_dev.id));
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
            port::close_port(m_dev, 300);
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
    QMetaObject::Connection m_logConnection;
    bool m_open = false, m_registered = false, m_entered = false, m_failed = false, m_cancelled = false;
};

int usageError(const char *usage)
{
    return vkcli::fail(QStringLiteral("usage: veska_cli %1").arg(QLatin1String(usage)));
}

// ---- directory listings (the device's "|name*attrs*mtime*size|" lines) ---------

struct sEntry
{
    QString name;
    QString attrs;
    quint32 mtime = 0;
    quint32 size = 0;
    bool isDir = false;
};

// Parses a listing answer; false with *error when the device refused it.
bool parseListing(const QByteArray &answer, QList<sEntry> *entries, QString *error)
{
    const QString text = vk::fromLocal8(answer);
    if (text.contains(QLatin1String("Unknown command:")))
        return *error = QStringLiteral("the device does not know the listing command"), false;
    if (text.contains(QLatin1String("Dir empty")))
        return true;
    if (text.contains(QLatin1String("Can't get dir list")))
        return *error = QStringLiteral("the device can't list the directory"), false;
    if (text.contains(QLatin1String("Can't open dir")))
        return *error = QStringLiteral("no such directory"), false;
    for (const QString &part : text.trimmed().split(QStringLiteral("\n\r"), Qt::SkipEmptyParts)) {
        if (!part.startsWith(QLatin1Char('|')))
            continue;
        QString line = part.trimmed();
        line.remove(QLatin1Char('|'));
        const QStringList f = line.split(QLatin1Char('*'), Qt::SkipEmptyParts);
        if (f.size() != 3 && f.size() != 4) {
            std::fprintf(stderr, "veska_cli: skipped a listing line: %s\n", part.toLocal8Bit().constData());
            continue;
        }
        sEntry e;
        e.name = f[0];
        e.attrs = f[1];
        e.mtime = f[2].toUInt();
        e.size = f.size() == 4 ? f[3].toUInt() : 0;
        e.isDir = e.attrs.size() == 3 && e.attrs.at(0) == QLatin1Char('d');
        entries->append(e);
    }
    return true;
}

QString joinPath(const QString &dir, const QString &name)
{
    return dir.endsWith(QLatin1Char('/')) ? dir + name : dir + QLatin1Char('/') + name;
}

bool listDir(cDeviceSession &s, const QString &path, QList<sEntry> *entries, QByteArray *raw = nullptr)
{
    char *answer = nullptr;
    const int r = s.res()->list_dir(s.handle(), vk::toLocal8(path).constData(), &answer, s.ctx());
    const QByteArray text = answer ? QByteArray(answer) : QByteArray();
    const bool gotAnswer = answer != nullptr;
    std::free(answer);
    if (!s.check(r, QStringLiteral("listing %1").arg(path)))
        return false;
    if (!gotAnswer)
        return s.report(QStringLiteral("listing %1: no answer").arg(path));
    if (raw)
        *raw = text;
    QString error;
    if (!parseListing(text, entries, &error))
        return s.report(QStringLiteral("listing %1: %2").arg(path, error));
    return true;
}

// ---- commands ----------------------------------------------------------------

int cmdCli(const QStringList &argsIn)
{
    QStringList args = argsIn;
    const bool raw = args.removeAll(QStringLiteral("--raw")) > 0;
    unsigned timeout = 3000;
    const int t = args.indexOf(QStringLiteral("--timeout"));
    if (t >= 0) {
        bool ok = false;
        timeout = args.value(t + 1).toUInt(&ok);
        if (!ok || timeout == 0)
            return vkcli::fail(QStringLiteral("cli: --timeout takes milliseconds"));
        args.erase(args.begin() + t, args.begin() + t + 2);
    }
    if (args.size() < 2)
        return usageError("cli PORT COMMAND [--timeout MS] [--raw]");
    cDeviceSession s("cli");
    if (!s.start(args.takeFirst(), true))
        return s.exitCode(false);
    const QByteArray cmd = vk::toLocal8(args.join(QLatin1Char(' ')));
    char *answer = nullptr;
    uint32_t len = 0;
    const int r = s.cli()->cli(s.handle(), cmd.constData(), uint32_t(cmd.size()), &answer, &len, s.ctx(), timeout);
    const QByteArray text = answer ? QByteArray(answer, len ? int(len - 1) : 0) : QByteArray();
    const bool gotAnswer = answer != nullptr;
    std::free(answer);
    bool ok = s.check(r, QStringLiteral("command"));
    if (ok && !gotAnswer)
        ok = s.report(QStringLiteral("no answer from the device"));
    if (ok && raw) {
        std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    } else if (ok) {
        // The answer starts with the echo of the line end and uses "\r\n".
        QByteArray out = text;
        out.replace("\r\n", "\n");
        while (out.startsWith('\n') || out.startsWith('\r'))
            out.remove(0, 1);
        if (!out.isEmpty() && !out.endsWith('\n'))
            out += '\n';
        std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    }
    std::fflush(stdout);
    return s.exitCode(ok);
}

int cmdLs(const QStringList &argsIn)
{
    QStringList args = argsIn;
    const bool raw = args.removeAll(QStringLiteral("--raw")) > 0;
    if (args.isEmpty() || args.size() > 2)
        return usageError("ls PORT [PATH] [--raw]");
    const QString path = args.value(1, QStringLiteral("/"));
    cDeviceSession s("ls");
    if (!s.start(args.at(0)))
        return s.exitCode(false);
    QList<sEntry> entries;
    QByteArray text;
    const bool ok = listDir(s, path, &entries, &text);
    if (ok && raw) {
        std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    } else if (ok) {
        // Directories first, as the file manager shows them.
        for (bool dirs : {true, false})
            for (const sEntry &e : entries) {
                if (e.isDir != dirs)
                    continue;
                const QString date = QDateTime::fromSecsSinceEpoch(e.mtime).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
                std::printf("%-3s %10u %s %s%s\n", e.attrs.toLocal8Bit().constData(), e.size,
                            date.toLocal8Bit().constData(), e.name.toLocal8Bit().constData(), e.isDir ? "/" : "");
            }
    }
    std::fflush(stdout);
    return s.exitCode(ok);
}

int cmdGet(const QStringList &args)
{
    if (args.size() < 2 || args.size() > 3)
        return usageError("get PORT DEVICE_PATH [LOCAL]");
    const QString devicePath = args.at(1);
    QString name = devicePath.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty);
    if (name.isEmpty())
        return vkcli::fail(QStringLiteral("get: '%1' names no file").arg(devicePath));
    QString local = args.value(2, name);
    if (QFileInfo(local).isDir())
        local = QDir(local).filePath(name);
    cDeviceSession s("get");
    if (!s.start(args.at(0)))
        return s.exitCode(false);
    unsigned char *data = nullptr;
    uint32_t size = 0;
    // Quoted like the file manager does, so names with spaces reach the device whole.
    const QByteArray quoted = '"' + vk::toLocal8(devicePath) + '"';
    const int r = s.res()->get_file(s.handle(), s.id(), quoted.constData(), &data, &size, s.ctx());
    bool ok = s.check(r, QStringLiteral("getting %1").arg(devicePath));
    if (ok && !data)
        ok = s.report(QStringLiteral("getting %1: no data").arg(devicePath));
    if (ok) {
        // Written whole or not at all.
        QSaveFile out(local);
        if (!out.open(QIODevice::WriteOnly) || out.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size)
            || !out.commit())
            ok = s.report(QStringLiteral("cannot write %1: %2").arg(local, out.errorString()));
        else
            std::fprintf(stderr, "%s -> %s (%u bytes)\n", devicePath.toLocal8Bit().constData(),
                         local.toLocal8Bit().constData(), size);
    }
    std::free(data);
    return s.exitCode(ok);
}

int cmdPut(const QStringList &args)
{
    if (args.size() != 3)
        return usageError("put PORT LOCAL DEVICE_PATH");
    const QString local = args.at(1);
    QString devicePath = args.at(2);
    if (devicePath.endsWith(QLatin1Char('/')))
        devicePath += QFileInfo(local).fileName();
    QFile in(local);
    if (!in.open(QIODevice::ReadOnly))
        return vkcli::fail(QStringLiteral("put: cannot read %1: %2").arg(local, in.errorString()));
    const QByteArray data = in.readAll();
    in.close();
    cDeviceSession s("put");
    if (!s.start(args.at(0)))
        return s.exitCode(false);
    const int r = s.res()->put_file(s.handle(), s.id(), vk::toLocal8(devicePath).constData(),
                                    reinterpret_cast<const unsigned char *>(data.constData()), uint32_t(data.size()),
                                    s.ctx());
    const bool ok = s.check(r, QStringLiteral("putting %1").arg(devicePath));
    if (ok)
        std::fprintf(stderr, "%s -> %s (%d bytes, verified)\n", local.toLocal8Bit().constData(),
                     devicePath.toLocal8Bit().constData(), int(data.size()));
    return s.exitCode(ok);
}

int cmdRm(const QStringList &args)
{
    if (args.size() < 2)
        return usageError("rm PORT DEVICE_PATH...");
    cDeviceSession s("rm");
    if (!s.start(args.at(0)))
        return s.exitCode(false);
    bool ok = true;
    for (const QString &p : args.mid(1))
        ok = s.check(s.res()->delete_file(s.handle(), vk::toLocal8(p).constData(), s.ctx()),
                     QStringLiteral("deleting %1").arg(p)) && ok;
    return s.exitCode(ok);
}

int cmdMkdir(const QStringList &args)
{
    if (args.size() < 2)
        return usageError("mkdir PORT DEVICE_PATH...");
    cDeviceSession s("mkdir");
    if (!s.start(args.at(0)))
        return s.exitCode(false);
    bool ok = true;
    for (const QString &p : args.mid(1))
        ok = s.check(s.res()->make_dir(s.handle(), vk::toLocal8(p).constData(), s.ctx()),
                     QStringLiteral("making %1").arg(p)) && ok;
    return s.exitCode(ok);
}

int cmdRmdir(const QStringList &argsIn)
{
    QStringList args = argsIn;
    const bool tree = args.removeAll(QStringLiteral("-r")) > 0;
    if (args.size() < 2)
        return usageError("rmdir PORT [-r] DEVICE_PATH...");
    cDeviceSession s("rmdir");
    if (!s.start(args.at(0)))
        return s.exitCode(false);
    QStringList files, dirs;
    if (tree) {
        // Everything below first: files, then directories deepest first.
        QStringList work = args.mid(1);
        dirs = args.mid(1);
        while (!work.isEmpty()) {
            const QString d = work.takeFirst();
            QList<sEntry> entries;
            if (!listDir(s, d, &entries))
                return s.exitCode(false);
            for (const sEntry &e : entries) {
                const QString p = joinPath(d, e.name);
                if (e.isDir) {
                    work.prepend(p);
                    dirs.prepend(p);
                } else {
                    files.prepend(p);
                }
            }
        }
    } else {
        dirs = args.mid(1);
    }
    bool ok = true;
    for (const QString &f : files)
        if (!(ok = s.check(s.res()->delete_file(s.handle(), vk::toLocal8(f).constData(), s.ctx()),
                           QStringLiteral("deleting %1").arg(f))))
            return s.exitCode(false);
    for (const QString &d : dirs)
        if (!(ok = s.check(s.res()->delete_dir(s.handle(), vk::toLocal8(d).constData(), s.ctx()),
                           QStringLiteral("deleting %1").arg(d))))
            return s.exitCode(false);
    return s.exitCode(ok);
}

int cmdUpload(const QStringList &args)
{
    if (args.size() < 2)
        return usageError("upload PORT FILE[=DEVICE_NAME]...");
    _vk_res_data_t *head = nullptr;
    _vk_res_data_t **tail = &head;
    for (const QString &a : args.mid(1)) {
        const int eq = a.indexOf(QLatin1Char('='));
        const QString local = eq < 0 ? a : a.left(eq);
        const QString name = eq < 0 ? QFileInfo(local).fileName() : a.mid(eq + 1);
        QFile in(local);
        if (!in.open(QIODevice::ReadOnly)) {
            free_res_data(&head);
            return vkcli::fail(QStringLiteral("upload: cannot read %1: %2").arg(local, in.errorString()));
        }
        const QByteArray data = in.readAll();
        _vk_res_data_t *r = make_res_data(vk::toLocal8(name).constData(), data.constData(), uint32_t(data.size()));
        if (!r) {
            free_res_data(&head);
            return vkcli::fail(QStringLiteral("upload: out of memory"));
        }
        *tail = r;
        tail = &r->next;
    }
    cDeviceSession s("upload");
    if (!s.start(args.at(0))) {
        free_res_data(&head);
        return s.exitCode(false);
    }
    const int r = s.res()->put_res_list(s.handle(), s.id(), nullptr, head, s.ctx());
    free_res_data(&head);
    const bool ok = s.check(r, QStringLiteral("upload session"));
    if (ok)
        std::fprintf(stderr, "%d file(s) uploaded and verified\n", int(args.size() - 1));
    return s.exitCode(ok);
}

} // namespace

VESKA_CLI_COMMAND(cli, "cli", "cli PORT COMMAND [--timeout MS] [--raw]", "send one CLI command and print the answer", cmdCli);
VESKA_CLI_COMMAND(ls, "ls", "ls PORT [PATH] [--raw]", "list a device directory", cmdLs);
VESKA_CLI_COMMAND(get, "get", "get PORT DEVICE_PATH [LOCAL]", "copy a device file here", cmdGet);
VESKA_CLI_COMMAND(put, "put", "put PORT LOCAL DEVICE_PATH", "copy a file to the device and verify it", cmdPut);
VESKA_CLI_COMMAND(rm, "rm", "rm PORT DEVICE_PATH...", "delete device files", cmdRm);
VESKA_CLI_COMMAND(rmdir, "rmdir", "rmdir PORT [-r] DEVICE_PATH...", "delete device directories (-r: with content)",
                  cmdRmdir);
VESKA_CLI_COMMAND(mkdir, "mkdir", "mkdir PORT DEVICE_PATH...", "make device directories", cmdMkdir);
VESKA_CLI_COMMAND(upload, "upload", "upload PORT FILE[=DEVICE_NAME]...", "upload files in one device session",
                  cmdUpload);
