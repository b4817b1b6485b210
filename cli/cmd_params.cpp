// veska_cli params: a tracker's parameter set, headless. get prints it, set
// changes entries, put writes a whole file, diff compares with a file. Every
// write is read back: exit 0 only when the device holds what was asked.
#include "command.h"
#include "cmdrecords_p.h"

#include "logeng/logengine.h"
#include "params/paramdevice.h"
#include "params/parammodel.h"
#include "plughost/plughost.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

using namespace vkparams;

// Usage text shared by every usage error below and by the command registration at the end.
const char *kUsage = "params PORT get [--json] | set [--unlock] NAME=VALUE... | diff FILE | put FILE "
                     "[--records URL] [--operator NAME]";

// Written from the signal handler and read by cRunner's poll timer, hence atomic.
std::atomic<bool> g_interrupted{false};
// The handler only raises the flag; the cancel itself is issued from the timer, outside signal
// context.
void onInterrupt(int) { g_interrupted = true; }

// Writes the text to standard output in the local 8-bit encoding and adds no newline; callers
// flush standard output themselves before returning.
void out(const QString &text)
{
    const QByteArray b = text.toLocal8Bit();
    std::fwrite(b.constData(), 1, size_t(b.size()), stdout);
}

// Runs one device operation with a progress line on a terminal and Ctrl-C
// as cancel.
class cRunner
{
public:
    // The handlers are installed without SA_RESETHAND, so each Ctrl-C or SIGTERM stays a cancel
    // request instead of ending the process; the previous handlers are saved for the destructor.
    cRunner()
    {
        QObject::connect(&m_dev, &cParamDevice::progress, [this](int p, const QString &stage) { draw(p, stage); });
        m_poll.setInterval(100);
        // exchange(false) consumes the request, so one Ctrl-C leads to exactly one cancel() call.
        QObject::connect(&m_poll, &QTimer::timeout, [this] {
            if (g_interrupted.exchange(false))
                m_dev.cancel();
        });
        struct sigaction sa {};
        sa.sa_handler = onInterrupt;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGINT, &sa, &m_oldInt);
        sigaction(SIGTERM, &sa, &m_oldTerm);
        m_poll.start();
    }
    // Puts back the handlers that were active before this runner, so a later runner or the default
    // action applies again.
    ~cRunner()
    {
        sigaction(SIGINT, &m_oldInt, nullptr);
        sigaction(SIGTERM, &m_oldTerm, nullptr);
    }
    cParamDevice &dev() { return m_dev; }
    // Blocks in waitDone; if a progress line was drawn it is ended with a newline, so the next
    // message on standard error starts on its own line.
    bool wait(QString *error)
    {
        const bool ok = m_dev.waitDone(error);
        if (m_drawn)
            std::fputc('\n', stderr);
        m_drawn = false;
        return ok;
    }

private:
    // Draws only when standard error is a terminal, checked once per process; \r rewrites the same
    // line, with the stage left-aligned in 14 columns and the percent right-aligned in 3, e.g.
    // stage "read" at 42 gives "read", ten spaces, then " 42%".
    void draw(int p, const QString &stage)
    {
        static const bool terminal = isatty(fileno(stderr));
        if (!terminal)
            return;
        std::fprintf(stderr, "\r%-14s %3d%%", stage.toLocal8Bit().constData(), p);
        std::fflush(stderr);
        m_drawn = true;
    }
    cParamDevice m_dev;
    QTimer m_poll;
    struct sigaction m_oldInt {}, m_oldTerm {};
    bool m_drawn = false;
};

// Names used for the "kind" field of get --json; a value outside the four cases gives an empty
// string.
QString kindName(eKind k)
{
    switch (k) {
    case eKind::Integer: return QStringLiteral("integer");
    case eKind::Real: return QStringLiteral("real");
    case eKind::Bool: return QStringLiteral("bool");
    case eKind::Text: return QStringLiteral("text");
    }
    return QString();
}

// Starts a read, waits for it, then parses the package values into params; either failure is
// reported and gives false. On success r.dev().package() holds what was read, and the get, diff,
// put and set steps all start from it.
bool readDevice(cRunner &r, const port::sIODevice &dev, ParamList *params)
{
    r.dev().read(dev);
    QString err;
    if (!r.wait(&err)) {
        vkcli::fail(QStringLiteral("params: %1").arg(err));
        return false;
    }
    if (!parseValues(r.dev().package().values, params, &err)) {
        vkcli::fail(QStringLiteral("params: the device's %1").arg(err));
        return false;
    }
    return true;
}

// Pulls number_device and factory_number out of a raw value set; values that do not parse, or lack
// either parameter, leave the matching field empty instead of failing, so a record can still be
// written.
records::sIdentity identityOf(const QByteArray &values)
{
    records::sIdentity id;
    ParamList list;
    QString err;
    if (!parseValues(values, &list, &err))
        return id;
    if (const sParam *n = findParam(list, QStringLiteral("number_device")))
        id.numberDevice = displayText(*n);
    if (const sParam *f = findParam(list, QStringLiteral("factory_number")))
        id.factoryNumber = displayText(*f);
    return id;
}

// The production record of one parameter write: the tracker's numbers before
// and after, the SHA-256 of what was written, one row for the write.
class cWriteRecord
{
public:
    // Keeps the options for begin() and opens the store; false means cmdParams returns before
    // reading the device, so no write happens unrecorded.
    bool open(const vkcli::sRecordOptions &opts) { m_opts = opts; return vkcli::openRecords(opts, &m_store); }
    // Opens one run per write. A failed beginRun leaves m_id at 0, and finish() then does nothing.
    void begin(const port::sIODevice &dev, const QString &board, const QByteArray &before, const QByteArray &values)
    {
        records::sRunRecord r = vkcli::recordBase(QStringLiteral("params"), m_opts);
        r.port = dev.path();
        r.deviceId = dev.id;
        r.board = board;
        r.identityStart = identityOf(before);
        // What is meant to be written, until the write says what it sent.
        r.paramSha256 = QString::fromLatin1(QCryptographicHash::hash(values, QCryptographicHash::Sha256).toHex());
        // m_started is also the start time and duration base of the single test row that finish()
        // adds.
        r.started = m_started = QDateTime::currentDateTimeUtc();
        QString err;
        m_id = m_store.beginRun(r, &err);
        if (!m_id)
            vkcli::fail(QStringLiteral("params: %1").arg(err));
    }
    // Adds the PASS or FAIL row with its duration since begin(), then closes the run with the
    // verdict, the identity parsed from after, and on failure the comment as its error.
    void finish(bool ok, const QString &comment, const QByteArray &after, const QByteArray &written = QByteArray())
    {
        if (!m_id)
            return;
        QString err;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        m_store.addTest(m_id,
                        records::sTestRow{QStringLiteral("write parameters"), QStringLiteral("params"),
                                          ok ? QStringLiteral("PASS") : QStringLiteral("FAIL"), comment, m_started,
                                          m_started.msecsTo(now)},
                        &err);
        records::sRunRecord end;
        end.verdict = ok ? QLatin1String(records::kPass) : QLatin1String(records::kFail);
        end.identityEnd = identityOf(after);
        end.error = ok ? QString() : comment;
        // With nothing written reported, the run keeps the hash of the intended values set in
        // begin().
        if (!written.isEmpty())
            end.paramSha256 = QString::fromLatin1(QCryptographicHash::hash(written, QCryptographicHash::Sha256).toHex());
        if (!m_store.finishRun(m_id, end, &err))
            vkcli::fail(QStringLiteral("params: %1").arg(err));
    }

private:
    vkcli::sRecordOptions m_opts;
    records::cRecordStore m_store;
    // 0 means no run is open.
    qint64 m_id = 0;
    QDateTime m_started;
};

// Points to cmdParams' local record only during set and put; sClear resets it when cmdParams
// returns, and get and diff leave it null.
cWriteRecord *g_record = nullptr;

// put passes both keep flags as true, while set clears each flag only when that number was edited.
// A failed wait closes the record as FAIL with the error; a successful one closes it with the
// read-back values and the bytes the device reports as written.
int writeAndConfirm(cRunner &r, const port::sIODevice &dev, const QByteArray &values, bool keepFactory,
                    bool keepDevice)
{
    // Copied before the write starts, because after it package() holds the read-back, which
    // finish() uses as the after state.
    const sPackage before = r.dev().package();
    if (g_record)
        g_record->begin(dev, before.board, before.values, values);
    r.dev().write(dev, values, before.shared, keepFactory, keepDevice, before.values);
    QString err;
    if (!r.wait(&err)) {
        if (g_record)
            g_record->finish(false, err, QByteArray());
        return vkcli::fail(QStringLiteral("params: %1").arg(err));
    }
    if (g_record)
        g_record->finish(true, QStringLiteral("written and read back"), r.dev().package().values, r.dev().written());
    std::fprintf(stderr, "%s\n", qPrintable(QCoreApplication::translate("vkparams",
                                                                        "Written and read back: the device holds the new parameters")));
    return 0;
}

int cmdParams(const QStringList &argsIn)
{
    // A copy, because the record options and the --json or --unlock flags are removed from it
    // before the positional arguments are checked.
    QStringList args = argsIn;
    vkcli::sRecordOptions recordOpts;
    {
        QString error;
        if (!vkcli::takeRecordOptions(&args, &recordOpts, &error))
            return vkcli::usageError(QStringLiteral("params: %1").arg(error));
    }
    if (args.size() < 2)
        return vkcli::usageError(QStringLiteral("usage: veska_cli %1").arg(QLatin1String(kUsage)));
    const QString portName = args.takeFirst();
    const QString op = args.takeFirst();
    // --json is taken only for get and --unlock only for set; elsewhere they stay in args and fail
    // the count check, e.g. "diff --json FILE" leaves two arguments.
    const bool json = op == QLatin1String("get") && args.removeAll(QStringLiteral("--json")) > 0;
    const bool unlock = op == QLatin1String("set") && args.removeAll(QStringLiteral("--unlock")) > 0;
    // get takes nothing more, set at least one edit, diff and put exactly one file, and any other
    // operation is a usage error.
    if (op == QLatin1String("get") ? !args.isEmpty()
        : op == QLatin1String("set") ? args.isEmpty()
        : (op == QLatin1String("diff") || op == QLatin1String("put")) ? args.size() != 1
                                                                       : true)
        return vkcli::usageError(QStringLiteral("usage: veska_cli %1").arg(QLatin1String(kUsage)));

    // Check the arguments before touching the device.
    QList<QPair<QString, QString>> edits;
    for (const QString &a : args) {
        if (op != QLatin1String("set"))
            break;
        const int eq = a.indexOf(QLatin1Char('='));
        // eq is -1 without '=' and 0 for an empty name, so both are rejected; "speed=60" gives
        // name "speed", value "60", and "speed=" an empty value.
        if (eq <= 0)
            return vkcli::usageError(QStringLiteral("params set: '%1' is not NAME=VALUE").arg(a));
        edits.append({a.left(eq), a.mid(eq + 1)});
    }
    QByteArray fileValues;
    ParamList fileParams;
    // The file is loaded and parsed before the port is resolved, so a bad file ends the command
    // without touching the device.
    if (op == QLatin1String("diff") || op == QLatin1String("put")) {
        QString err;
        if (!loadParamFile(args.first(), &fileValues, &err) || !parseValues(fileValues, &fileParams, &err))
            return vkcli::fail(QStringLiteral("params: %1").arg(err));
    }

    port::sIODevice dev;
    if (!vkcli::resolvePort(portName, &dev))
        return vkcli::kExitFailed;
    // A write is recorded; one that could not be is not made.
    cWriteRecord record;
    if (op == QLatin1String("set") || op == QLatin1String("put")) {
        if (!record.open(recordOpts))
            return vkcli::kExitFailed;
        g_record = &record;
    }
    // Resets g_record on every return path, before record itself is destroyed.
    struct sClear
    {
        ~sClear() { g_record = nullptr; }
    } clearRecord;
    // Constructed after the argument checks, so signal handlers are replaced only for the device
    // work.
    cRunner r;
    ParamList params;
    // Every operation starts from a fresh read of the device.
    if (!readDevice(r, dev, &params))
        return vkcli::kExitFailed;

    if (op == QLatin1String("get")) {
        if (json) {
            QJsonArray list;
            for (const sParam &p : params) {
                QJsonObject o{{QStringLiteral("name"), p.name}, {QStringLiteral("kind"), kindName(p.kind)}};
                switch (p.kind) {
                // QJsonValue stores numbers as double, so integers are converted here.
                case eKind::Integer: o.insert(QStringLiteral("value"), double(p.value.toLongLong())); break;
                case eKind::Real: o.insert(QStringLiteral("value"), p.value.toDouble()); break;
                case eKind::Bool: o.insert(QStringLiteral("value"), p.value.toBool()); break;
                case eKind::Text: o.insert(QStringLiteral("value"), p.value.toString()); break;
                }
                list.append(o);
            }
            QJsonObject doc{{QStringLiteral("device"), dev.id}, {QStringLiteral("board"), r.dev().package().board},
                            {QStringLiteral("params"), list}};
            out(QString::fromUtf8(QJsonDocument(doc).toJson(QJsonDocument::Indented)));
        } else {
            // One "name = value" line per parameter, with text values in single quotes, e.g. label
            // = 'abc'.
            for (const sParam &p : params)
                out(QStringLiteral("%1 = %2\n").arg(p.name, p.kind == eKind::Text ? QStringLiteral("'%1'").arg(displayText(p))
                                                                                   : displayText(p)));
        }
        std::fflush(stdout);
        return 0;
    }

    if (op == QLatin1String("diff")) {
        // The device set is the left side and the file the right, so inRight false means a
        // parameter only the device has.
        const QList<sDiff> diffs = diffParams(params, fileParams);
        for (const sDiff &d : diffs) {
            if (!d.inRight)
                out(QStringLiteral("%1: device %2, not in the file\n").arg(d.name, d.left));
            else if (!d.inLeft)
                out(QStringLiteral("%1: not on the device, file %2\n").arg(d.name, d.right));
            else
                out(QStringLiteral("%1: device %2, file %3\n").arg(d.name, d.left, d.right));
        }
        std::fflush(stdout);
        // The count goes to standard error so standard output carries only difference lines; any
        // difference gives a failure exit.
        std::fprintf(stderr, "%d difference(s)\n", int(diffs.size()));
        return diffs.isEmpty() ? 0 : vkcli::kExitFailed;
    }

    if (op == QLatin1String("put"))
        return writeAndConfirm(r, dev, fileValues, true, true);

    // set
    cParamModel model;
    // The device's read values are the model's baseline, so changedNames() lists only edits that
    // differ from what the device holds.
    model.setDeviceSet(r.dev().package().values, params);
    QString err;
    cParamDescription desc;
    // The description is used only when the board is known and loads; otherwise the model works
    // without it, and the load error is not reported.
    if (!r.dev().package().board.isEmpty() && desc.loadForBoard(r.dev().package().board, &err))
        model.setDescription(desc);
    model.setIdentityUnlocked(unlock);
    // The first rejected edit ends the command before anything is written.
    for (const auto &e : edits)
        if (!model.setText(e.first, e.second, &err))
            return vkcli::fail(QStringLiteral("params set: %1").arg(err));
    // Nothing differs from the device, so nothing is written and no run is begun in the open
    // record.
    if (model.changedNames().isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(QStringLiteral("the device already holds these values")));
        return 0;
    }
    const int rc = writeAndConfirm(r, dev, model.packageText(), !model.isChanged(QStringLiteral("factory_number")),
                                   !model.isChanged(QStringLiteral("number_device")));
    if (rc != 0)
        return rc;
    // The device must hold exactly what was asked.
    ParamList back;
    // After the write, package() holds the read-back; each changed parameter must be present there
    // and equal to the model's value, e.g. a read back of 50 after asking 60 fails and prints the
    // 50.
    if (!parseValues(r.dev().package().values, &back, &err))
        return vkcli::fail(QStringLiteral("params: read back: %1").arg(err));
    for (const QString &name : model.changedNames()) {
        const sParam *want = findParam(model.current(), name);
        const sParam *got = findParam(back, name);
        if (!got || *got != *want)
            return vkcli::fail(QStringLiteral("params: the device reads back %1 = %2").arg(name, got ? displayText(*got) : QStringLiteral("(none)")));
    }
    return 0;
}

} // namespace

// Registers the command under "params" with its usage and summary.
VESKA_CLI_COMMAND(params, "params", kUsage, "read, change, compare and write a tracker's parameter set", cmdParams);
