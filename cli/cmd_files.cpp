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
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <functional>
#include <unistd.h>

namespace {

using namespace vkcli;

// Set from the signal handler and read from the event loop, hence atomic. Each reader takes it
// with exchange(false): the 50 ms timer in request() turns a press into one cancel of the running
// request, and the shell loop turns a press at the prompt into the end of the session.
std::atomic<bool> g_interrupted{false};

// Installed for SIGINT and SIGTERM by cFsSession. It only raises the flag; the cancel itself
// happens later, from the timer inside request().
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
    // percent is taken as 0..100: filled = percent * 40 / 100, so 50 draws 20 '#' and 20 '.'.
    // Nothing is drawn when stderr is not a terminal (tested once, in a function-local static) or
    // when the percent has not changed, so repeated progress signals do not flood the line.
    void draw(int percent)
    {
        static const bool terminal = isatty(fileno(stderr));
        if (!terminal || percent == m_last)
            return;
        m_last = percent;
        // The '\r' in the format below returns to the start of the line, so each draw overwrites
        // the previous bar.
        const int width = 40, filled = percent * width / 100;
        std::fprintf(stderr, "\r[%s%s] %3d%%", QByteArray(filled, '#').constData(),
                     QByteArray(width - filled, '.').constData(), percent);
        std::fflush(stderr);
        m_shown = true;
    }
    // Ends the bar's line only if one was drawn, so the next message starts on a fresh line.
    // Resetting m_last lets a later request draw again from the same percent.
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
    // Only ERROR-level worker messages are printed, and they go through say(), so they count
    // toward m_errorsSaid. Progress drives the bar. The last non-blank line logged under group
    // PLUGIN is kept for failure reports. The previous SIGINT and SIGTERM handlers are saved for
    // the destructor.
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
        // This connection's context object is the log engine, not the runner, so it does not die
        // with the session. Its handle is kept and disconnected in the destructor, before the
        // lambda's `this` would dangle.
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

    // finish() does nothing if transfer mode was never entered or was already left, so destroying
    // a session after exitCode() does not leave transfer mode twice.
    ~cFsSession()
    {
        finish();
        QObject::disconnect(m_logConnection);
        sigaction(SIGINT, &m_oldInt, nullptr);
        sigaction(SIGTERM, &m_oldTerm, nullptr);
    }

    // m_connected is set only after init succeeded, so finish() never sends a deinit to a device
    // that never entered transfer mode. A port that does not resolve, or has no plug-in, marks the
    // session failed without touching the device.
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
        // Kept for request(), which asks port::openError for this path to tell a port that never
        // opened from a device that answered.
        m_devicePath = device.path();
        if (!request([&] { m_runner.init(device); }, QStringLiteral("cannot enter transfer mode on %1").arg(device.id)))
            return false;
        m_connected = true;
        return true;
    }

    // Runs one request; true on success. On failure `what` is said unless
    // the worker already said why.
    bool request(const std::function<void()> &call, const QString &what = QString(), bool deviceLine = true)
    {
        // Cleared per request, so a failure report names only lines and errors from this request.
        // m_errorsSaid counts every say(), the worker's own errors included, so `what` is added
        // only when nothing was said yet.
        m_lastPluginLine.clear();
        m_errorsSaid = 0;
        QEventLoop loop;
        int code = -1;
        // code stays -1 until operationFinished arrives. The nested loop keeps the runner's
        // signals and the poll timer running meanwhile.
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
        // call() may finish at once and emit operationFinished before exec(). A quit() before
        // exec() would not end the loop, so exec() is skipped when the code is already set.
        if (code < 0)
            loop.exec();
        QObject::disconnect(done);
        m_bar.end();
        logs::get()->sync();
        if (code == cDeviceFSRunner::Success)
            return true;
        // A cancelled request marks the session cancelled, which exitCode() turns into 130. Any
        // notes the runner kept about the cancelled work are added to the message.
        if (code == cDeviceFSRunner::Cancelled) {
            m_cancelled = true;
            const QStringList notes = m_runner.lastNotes();
            say(notes.isEmpty() ? QStringLiteral("cancelled")
                                : QStringLiteral("cancelled; %1").arg(notes.join(QStringLiteral("; "))));
        } else {
            if (m_errorsSaid == 0 && !what.isEmpty())
                say(what);
            // A port that never opened heard nothing from the device: the
            // plug-in's last line would be its own banner.
            if (deviceLine && !m_lastPluginLine.isEmpty() && port::openError(m_devicePath).isEmpty())
                say(QStringLiteral("device: %1").arg(m_lastPluginLine));
        }
        // Any request that does not succeed marks the session failed, so the exit status is
        // nonzero even where a caller ignores the return value.
        m_failed = true;
        return false;
    }

    // m_connected is cleared before the deinit request, so a failing leave is not retried by the
    // destructor.
    bool finish()
    {
        if (!m_connected)
            return true;
        m_connected = false;
        return request([this] { m_runner.deinit(); }, QStringLiteral("leaving transfer mode failed"));
    }

    // Leaves transfer mode first, so a failed leave also fails the command. Cancellation wins over
    // every other outcome and gives 130. Otherwise success needs ok, a clean leave and no earlier
    // failure.
    int exitCode(bool ok)
    {
        const bool left = finish();
        if (m_cancelled)
            return 130;
        return (ok && left && !m_failed) ? 0 : kExitFailed;
    }

    // Ends any bar first, so the message is not written over it. With a context set, the line
    // reads "veska_cli: ls: /logs: text".
    void say(const QString &text)
    {
        m_bar.end();
        ++m_errorsSaid;
        const QString line = m_context.isEmpty() ? text : QStringLiteral("%1: %2").arg(m_context, text);
        std::fprintf(stderr, "veska_cli: %s: %s\n", m_command, line.toLocal8Bit().constData());
    }

    cDeviceFSRunner &runner() { return m_runner; }
    bool cancelled() const { return m_cancelled; }

    // Lists a directory; the entries as the runner hands them (directories first).
    bool list(const QString &path, QList<sFSEntry> *entries)
    {
        // The listing arrives through dirListed while the request runs. The connection is dropped
        // afterwards, so later requests do not write into the caller's list.
        auto c = QObject::connect(&m_runner, &cDeviceFSRunner::dirListed, &m_runner,
                                  [entries](const QString &, const QList<sFSEntry> &e) { *entries = e; });
        // The device's own answer says why a listing failed; name the folder.
        m_context = path;
        // deviceLine is false here: request() does not add the plug-in line itself. The line below
        // adds it only when no answer came back at all; a parsed answer already explained the
        // failure.
        const bool ok = request([&] { m_runner.readDir(path); }, QStringLiteral("cannot list %1").arg(path), false);
        // No answer to parse (too large, unreadable): the plug-in said why.
        if (!ok && m_runner.lastAnswer().isEmpty() && !m_lastPluginLine.isEmpty())
            say(QStringLiteral("device: %1").arg(m_lastPluginLine));
        m_context.clear();
        QObject::disconnect(c);
        return ok;
    }

private:
    QString m_devicePath;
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
        // C0 controls, DEL and C1 controls (0x80-0x9F) become \x with two hex digits, e.g. ESC
        // 0x1B becomes "\x1b". A backslash is doubled, so a real backslash in a name cannot pass
        // for an escape.
        if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0))
            out += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
        else if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        else
            out += c;
    }
    return out;
}

// Converted to UTC, so the JSON listing does not depend on the local time zone.
QString isoDate(const QDateTime &d)
{
    return d.toUTC().toString(Qt::ISODate);
}

// ---- commands ----------------------------------------------------------------

// One file-system command on an open session. `check` refuses a wrong
// command line before the device is touched (0 or the exit status); `run`
// does the work and says whether it succeeded. The arguments are those after
// PORT: the same for `veska_cli ls PORT ...` and for a line of `shell`.
struct sFsOp
{
    const char *name;
    const char *usage;   // after "NAME PORT "
    // A nonzero result is the exit status of a refused command line; it is returned before any
    // session opens. In the shell it only marks that line as failed.
    std::function<int(const QStringList &)> check;
    std::function<bool(cFsSession &, const QStringList &)> run;
};

int refuse(const char *name, const char *args)
{
    return vkcli::usageError(QStringLiteral("usage: veska_cli %1 PORT %2").arg(QLatin1String(name), QLatin1String(args)));
}

// --raw and --json may stand anywhere among the arguments; the path defaults to "/". With --raw
// the device's answer is written as received, not the parsed entries.
bool runLs(cFsSession &s, const QStringList &argsIn)
{
    QStringList args = argsIn;
    const bool raw = args.removeAll(QStringLiteral("--raw")) > 0;
    const bool json = args.removeAll(QStringLiteral("--json")) > 0;
    const QString path = args.value(0, QStringLiteral("/"));
    QList<sFSEntry> entries;
    const bool ok = s.list(path, &entries);
    if (ok && raw) {
        QByteArray text = s.runner().lastAnswer();
        // The device's own bytes for a pipe; on a terminal its control bytes are shown, not obeyed.
        if (isatty(fileno(stdout))) {
            QByteArray shown;
            for (char c : text) {
                const uchar u = uchar(c);
                // Newline, CR and tab pass through so the text keeps its layout; other C0 bytes
                // and DEL show as escapes, e.g. 0x07 becomes "\x07". Bytes from 0x80 up pass
                // unchanged.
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
    // Catches a failed write to stdout, such as a closed pipe or a full disk, so a lost listing
    // fails the command.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        s.say(QStringLiteral("cannot write the listing"));
        return false;
    }
    return ok;
}

// Takes at most one path and not both flags: "ls /a /b" and "ls --raw --json" are refused.
int checkLs(const QStringList &argsIn)
{
    QStringList args = argsIn;
    const bool raw = args.removeAll(QStringLiteral("--raw")) > 0;
    const bool json = args.removeAll(QStringLiteral("--json")) > 0;
    return args.size() > 1 || (raw && json) ? refuse("ls", "[PATH] [--raw|--json]") : 0;
}

// get: DEVICE_PATH... [LOCAL]; the sources and where they go.
struct sGet
{
    QStringList sources;
    QString dest = QStringLiteral(".");
    bool intoDir = true;
};

// The last argument is the destination only when there are at least two. "get /a.txt" copies into
// ".", while "get /a /b out/" copies into out/. intoDir holds for a trailing '/' or an existing
// folder, so "get /a.txt copy.txt" stores under the name copy.txt.
sGet getTargets(const QStringList &args)
{
    sGet g;
    g.sources = args;
    if (g.sources.size() > 1)
        g.dest = g.sources.takeLast();
    g.intoDir = g.dest.endsWith(QLatin1Char('/')) || QFileInfo(g.dest).isDir();
    return g;
}

// Several sources need a folder destination. A missing folder is created here, before the device
// is touched, so a local problem never costs a device session.
int checkGet(const QStringList &args)
{
    if (args.isEmpty())
        return refuse("get", "DEVICE_PATH... [LOCAL]");
    const sGet g = getTargets(args);
    if (!g.intoDir && g.sources.size() > 1)
        return vkcli::usageError(QStringLiteral("get: several files need a destination folder ('%1' is none; "
                                                "end it with '/' to create it)").arg(g.dest));
    if (g.intoDir && !QFileInfo::exists(g.dest) && !QDir().mkpath(g.dest))
        return vkcli::fail(QStringLiteral("get: cannot create the folder %1").arg(g.dest));
    return 0;
}

bool runGet(cFsSession &s, const QStringList &args)
{
    const sGet g = getTargets(args);
    const bool ok = s.request([&] {
        if (g.intoDir)
            s.runner().getFiles(g.sources, g.dest);
        else
            s.runner().getFilesTo(g.sources, {g.dest});
    });
    // Each line is printed only after the whole request succeeded. For a folder it shows the
    // source's last non-empty path part inside it: "/logs/a.txt" into "out" gives "out/a.txt".
    if (ok)
        for (const QString &src : g.sources)
            std::fprintf(stderr, "%s -> %s\n", src.toLocal8Bit().constData(),
                         (g.intoDir ? QDir(g.dest).filePath(src.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty))
                                    : g.dest).toLocal8Bit().constData());
    return ok;
}

// Needs at least one source and an absolute device path, and checks that every source is a
// readable regular file.
int checkPut(const QStringList &args)
{
    if (args.size() < 2)
        return refuse("put", "LOCAL... DEVICE_PATH");
    const QString dest = args.last();
    if (!dest.startsWith(QLatin1Char('/')))
        return vkcli::usageError(QStringLiteral("put: the device path '%1' must start with '/'").arg(dest));
    // Checked before the device is touched: every source must be readable.
    for (const QString &src : args.mid(0, args.size() - 1)) {
        const QFileInfo fi(src);
        if (!fi.isFile() || !fi.isReadable())
            return vkcli::fail(QStringLiteral("put: cannot read %1").arg(src));
    }
    return 0;
}

bool runPut(cFsSession &s, const QStringList &args)
{
    QStringList sources = args;
    const QString dest = sources.takeLast();
    // Several sources, or a destination ending in '/', go into a folder. A single file without the
    // slash goes to the path as given, or into it if the device holds a folder there.
    const bool intoDir = sources.size() > 1 || dest.endsWith(QLatin1Char('/'));
    // The runner names where each file landed: a single target that is a
    // folder on the device gets the file's own name inside it.
    QStringList arrived;
    const QMetaObject::Connection c = QObject::connect(
        &s.runner(), &cDeviceFSRunner::filePut, &s.runner(),
        [&arrived](const QString &local, const QString &devicePath, qint64 size) {
            arrived << QStringLiteral("%1 -> %2 (%3 bytes)").arg(local, devicePath).arg(size);
        });
    const bool ok = s.request([&] {
        if (intoDir)
            s.runner().putFiles(sources, dest);
        else
            s.runner().putFilesTo(sources, {dest});
    });
    // Disconnected before printing, so only this request's arrivals are listed; they are printed
    // after the request ends.
    QObject::disconnect(c);
    for (const QString &line : arrived)
        std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    return ok;
}

// One request per folder, stopping at the first failure. Folders made before it stay on the
// device.
bool runMkdir(cFsSession &s, const QStringList &args)
{
    for (const QString &p : args)
        if (!s.request([&] { s.runner().makeDir(p); }))
            return false;
    return true;
}

// With -r (anywhere among the arguments) the folders are removed with their content. Without it,
// only empty folders go.
bool runRmdir(cFsSession &s, const QStringList &argsIn)
{
    QStringList args = argsIn;
    const bool tree = args.removeAll(QStringLiteral("-r")) > 0;
    return s.request([&] {
        if (tree)
            s.runner().remove({}, args);
        else
            s.runner().removeEmptyDirs(args);
    });
}

// For rmdir, "-r" is not counted as a path, so "rmdir PORT -r" alone is refused.
int needPaths(const QStringList &args, const char *name, const char *usage)
{
    QStringList paths = args;
    if (QLatin1String(name) == QLatin1String("rmdir"))
        paths.removeAll(QStringLiteral("-r"));
    return paths.isEmpty() ? refuse(name, usage) : 0;
}

// Built once and shared by the single commands and by shell lines, so both read their arguments
// the same way.
const QList<sFsOp> &fsOps()
{
    static const QList<sFsOp> ops = {
        {"ls", "[PATH] [--raw|--json]", checkLs, runLs},
        {"get", "DEVICE_PATH... [LOCAL]", checkGet, runGet},
        {"put", "LOCAL... DEVICE_PATH", checkPut, runPut},
        {"rm", "DEVICE_PATH...", [](const QStringList &a) { return needPaths(a, "rm", "DEVICE_PATH..."); },
         [](cFsSession &s, const QStringList &a) { return s.request([&] { s.runner().remove(a, {}); }); }},
        {"mkdir", "DEVICE_PATH...", [](const QStringList &a) { return needPaths(a, "mkdir", "DEVICE_PATH..."); },
         runMkdir},
        {"rmdir", "[-r] DEVICE_PATH...",
         [](const QStringList &a) { return needPaths(a, "rmdir", "[-r] DEVICE_PATH..."); }, runRmdir},
    };
    return ops;
}

// Returns a pointer into the static table, valid for the program's life, or nullptr for an unknown
// name.
const sFsOp *findOp(const QString &name)
{
    for (const sFsOp &op : fsOps())
        if (name == QLatin1String(op.name))
            return &op;
    return nullptr;
}

// `veska_cli NAME PORT ARGS...`: one command, one session.
int runOne(const char *name, const QStringList &args)
{
    // args[0] is PORT. The remaining arguments are checked before the session opens, so a bad
    // command line never enters transfer mode.
    const sFsOp *op = findOp(QLatin1String(name));
    if (args.isEmpty())
        return refuse(op->name, op->usage);
    const QStringList rest = args.mid(1);
    if (const int rc = op->check(rest))
        return rc;
    cFsSession s(op->name);
    if (!s.start(args.at(0)))
        return s.exitCode(false);
    return s.exitCode(op->run(s, rest));
}

int cmdLs(const QStringList &args) { return runOne("ls", args); }
int cmdGet(const QStringList &args) { return runOne("get", args); }
int cmdPut(const QStringList &args) { return runOne("put", args); }
int cmdRm(const QStringList &args) { return runOne("rm", args); }
int cmdMkdir(const QStringList &args) { return runOne("mkdir", args); }

int cmdRmdir(const QStringList &args)
{
    // "-r" may stand before PORT too, as the usage shows.
    QStringList a = args;
    // Every "-r" is removed and one is put back right after PORT: "rmdir -r PORT /d" becomes "PORT
    // -r /d". With no arguments left, the flag is dropped and runOne prints the usage.
    const bool tree = a.removeAll(QStringLiteral("-r")) > 0;
    if (tree && !a.isEmpty())
        a.insert(1, QStringLiteral("-r"));
    return runOne("rmdir", a);
}

// ---- shell: many commands, one session ---------------------------------------

const char kShellUsage[] = "shell PORT [FILE] [--keep-going]";

int cmdShell(const QStringList &argsIn)
{
    QStringList args = argsIn;
    // --keep-going may stand anywhere. Next come PORT and an optional FILE, where "-" also means
    // standard input.
    const bool keepGoing = args.removeAll(QStringLiteral("--keep-going")) > 0;
    if (args.isEmpty() || args.size() > 2)
        return vkcli::usageError(QStringLiteral("usage: veska_cli %1").arg(QLatin1String(kShellUsage)));
    QFile in;
    const bool fromFile = args.size() == 2 && args.at(1) != QLatin1String("-");
    if (fromFile) {
        in.setFileName(args.at(1));
        if (!in.open(QIODevice::ReadOnly | QIODevice::Text))
            return vkcli::fail(QStringLiteral("shell: cannot read %1: %2").arg(args.at(1), in.errorString()));
    } else if (!in.open(stdin, QIODevice::ReadOnly | QIODevice::Text)) {
        return vkcli::fail(QStringLiteral("shell: cannot read standard input"));
    }
    cFsSession s("shell");
    if (!s.start(args.at(0)))
        return s.exitCode(false);
    // The prompt appears only for interactive standard input. It goes to stderr, so stdout holds
    // only command output such as listings.
    const bool prompt = !fromFile && isatty(fileno(stdin));
    bool ok = true, interrupted = false;
    int lineNo = 0;
    for (;;) {
        if (prompt) {
            std::fputs("veska> ", stderr);
            std::fflush(stderr);
        }
        const QByteArray raw = in.readLine();
        // Ctrl-C at the prompt ends the session the regular way.
        if (g_interrupted.exchange(false)) {
            interrupted = true;
            break;
        }
        // A blank line still holds its newline, so only an empty read at the end of input stops
        // the loop.
        if (raw.isEmpty() && in.atEnd())
            break;
        // Every line is counted, blank and comment lines too, so the numbers in messages match the
        // input's own line numbers.
        ++lineNo;
        const QString line = QString::fromLocal8Bit(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line == QLatin1String("exit") || line == QLatin1String("quit"))
            break;
        // Quotes group words, so get "/logs/a b.txt" out/ passes the spaced name as one argument.
        QStringList words = QProcess::splitCommand(line);
        const QString name = words.isEmpty() ? QString() : words.takeFirst();
        const sFsOp *op = findOp(name);
        bool done = false;
        if (!op) {
            std::fprintf(stderr, "veska_cli: shell: line %d: unknown command '%s' (ls, get, put, rm, mkdir, rmdir)\n",
                         lineNo, name.toLocal8Bit().constData());
        } else if (op->check(words) == 0) {
            done = op->run(s, words);
        }
        // An unknown command, a refused line or a failed run each count as failure. The loop stops
        // unless --keep-going was given, and a cancelled request always stops it.
        if (!done) {
            ok = false;
            if (s.cancelled() || !keepGoing)
                break;
        }
    }
    const int code = s.exitCode(ok);
    // Transfer mode is still left through exitCode(), but a Ctrl-C at the prompt makes the status
    // 130 whatever that returned.
    return interrupted ? 130 : code;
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
VESKA_CLI_COMMAND(shell, "shell", kShellUsage,
                  "run file commands (ls, get, put, rm, mkdir, rmdir) from FILE or standard input in one device "
                  "session: one restart at the end", cmdShell);
