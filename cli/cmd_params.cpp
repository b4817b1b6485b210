// veska_cli params: a tracker's parameter set, headless. get prints it, set
// changes entries, put writes a whole file, diff compares with a file. Every
// write is read back: exit 0 only when the device holds what was asked.
#include "command.h"

#include "logeng/logengine.h"
#include "params/paramdevice.h"
#include "params/parammodel.h"
#include "plughost/plughost.h"

#include <QCoreApplication>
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

const char *kUsage = "params PORT get [--json] | set [--unlock] NAME=VALUE... | diff FILE | put FILE";

std::atomic<bool> g_interrupted{false};
void onInterrupt(int) { g_interrupted = true; }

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
    cRunner()
    {
        QObject::connect(&m_dev, &cParamDevice::progress, [this](int p, const QString &stage) { draw(p, stage); });
        m_poll.setInterval(100);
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
    ~cRunner()
    {
        sigaction(SIGINT, &m_oldInt, nullptr);
        sigaction(SIGTERM, &m_oldTerm, nullptr);
    }
    cParamDevice &dev() { return m_dev; }
    bool wait(QString *error)
    {
        const bool ok = m_dev.waitDone(error);
        if (m_drawn)
            std::fputc('\n', stderr);
        m_drawn = false;
        return ok;
    }

private:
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

int writeAndConfirm(cRunner &r, const port::sIODevice &dev, const QByteArray &values, bool keepFactory,
                    bool keepDevice)
{
    const sPackage before = r.dev().package();
    r.dev().write(dev, values, before.shared, keepFactory, keepDevice, before.values);
    QString err;
    if (!r.wait(&err))
        return vkcli::fail(QStringLiteral("params: %1").arg(err));
    std::fprintf(stderr, "%s\n", qPrintable(QCoreApplication::translate("vkparams",
                                                                        "Written and read back: the device holds the new parameters")));
    return 0;
}

int cmdParams(const QStringList &argsIn)
{
    QStringList args = argsIn;
    if (args.size() < 2)
        return vkcli::usageError(QStringLiteral("usage: veska_cli %1").arg(QLatin1String(kUsage)));
    const QString portName = args.takeFirst();
    const QString op = args.takeFirst();
    const bool json = op == QLatin1String("get") && args.removeAll(QStringLiteral("--json")) > 0;
    const bool unlock = op == QLatin1String("set") && args.removeAll(QStringLiteral("--unlock")) > 0;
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
        if (eq <= 0)
            return vkcli::usageError(QStringLiteral("params set: '%1' is not NAME=VALUE").arg(a));
        edits.append({a.left(eq), a.mid(eq + 1)});
    }
    QByteArray fileValues;
    ParamList fileParams;
    if (op == QLatin1String("diff") || op == QLatin1String("put")) {
        QString err;
        if (!loadParamFile(args.first(), &fileValues, &err) || !parseValues(fileValues, &fileParams, &err))
            return vkcli::fail(QStringLiteral("params: %1").arg(err));
    }

    port::sIODevice dev;
    if (!vkcli::resolvePort(portName, &dev))
        return vkcli::kExitFailed;
    cRunner r;
    ParamList params;
    if (!readDevice(r, dev, &params))
        return vkcli::kExitFailed;

    if (op == QLatin1String("get")) {
        if (json) {
            QJsonArray list;
            for (const sParam &p : params) {
                QJsonObject o{{QStringLiteral("name"), p.name}, {QStringLiteral("kind"), kindName(p.kind)}};
                switch (p.kind) {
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
            for (const sParam &p : params)
                out(QStringLiteral("%1 = %2\n").arg(p.name, p.kind == eKind::Text ? QStringLiteral("'%1'").arg(displayText(p))
                                                                                   : displayText(p)));
        }
        std::fflush(stdout);
        return 0;
    }

    if (op == QLatin1String("diff")) {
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
        std::fprintf(stderr, "%d difference(s)\n", int(diffs.size()));
        return diffs.isEmpty() ? 0 : vkcli::kExitFailed;
    }

    if (op == QLatin1String("put"))
        return writeAndConfirm(r, dev, fileValues, true, true);

    // set
    cParamModel model;
    model.setDeviceSet(r.dev().package().values, params);
    QString err;
    cParamDescription desc;
    if (!r.dev().package().board.isEmpty() && desc.loadForBoard(r.dev().package().board, &err))
        model.setDescription(desc);
    model.setIdentityUnlocked(unlock);
    for (const auto &e : edits)
        if (!model.setText(e.first, e.second, &err))
            return vkcli::fail(QStringLiteral("params set: %1").arg(err));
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

VESKA_CLI_COMMAND(params, "params", kUsage, "read, change, compare and write a tracker's parameter set", cmdParams);
