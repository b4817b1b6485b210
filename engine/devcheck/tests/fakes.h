/*
 * Runs the device side in process. cliEntry is installed as the CLI plug-in: it logs each command
 * in a process-wide sCli and answers through the function that answerLikeTracker builds, which
 * gives a caller's handler the first say and falls back to fixed tracker replies. device()
 * registers one cFakePort per path and returns a description that points at it. root() makes one
 * temporary folder per process, sets VESKA_ROOT to it and holds the TestAssets plans that
 * writePlan and clearPlans manage.
 */
#pragma once
// Fakes for the production library's tests: a CLI plug-in that answers from a
// function, a resource-transfer table that records what it was given, an
// in-memory port and a private root folder with test plans.
#include "devcheck/testabledevice.h"
#include "paramlib/paramlib.h"
#include "plughost/plughost.h"
#include "portio/fakeport.h"
#include "portio/portio.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <functional>
#include <memory>

namespace fake {

// ---- CLI plug-in -------------------------------------------------------------

struct sCli
{
    // The lock guards respond and sent. silent is atomic and is read without it.
    QMutex lock;
    // command -> answer; returning false fails the exchange.
    std::function<bool(const QByteArray &command, QByteArray *answer)> respond;
    // Every command that reaches cliEntry is logged here in arrival order, including the ones sent
    // while probing.
    QList<QByteArray> sent;
    // Nothing on the line: every exchange "succeeds" with no text, as the
    // plug-in reports a command nothing echoed.
    std::atomic<bool> silent{false};
};

// One instance per process, created on the first call.
inline sCli &cli()
{
    static sCli c;
    return c;
}

// The handler is copied under the lock and called after the lock is released. A handler that
// sleeps or blocks therefore does not hold up sentCommands or other callers while it runs.
inline int cliEntry(vk_handle_t, const char *command, uint32_t length, char **answer, uint32_t *answerLen, vk_ctx_t,
                    uint32_t)
{
    const QByteArray cmd(command, int(length));
    QByteArray text;
    bool ok = false;
    std::function<bool(const QByteArray &, QByteArray *)> fn;
    {
        QMutexLocker l(&cli().lock);
        cli().sent << cmd;
        fn = cli().respond;
    }
    // In silent mode the command is still logged, and the exchange reports success with a null
    // answer of length zero.
    if (cli().silent) {
        *answer = nullptr;
        *answerLen = 0;
        return 1;
    }
    // With no handler installed the exchange fails and the answer text is empty.
    ok = fn ? fn(cmd, &text) : false;
    *answer = static_cast<char *>(std::malloc(size_t(text.size()) + 1));
    std::memcpy(*answer, text.constData(), size_t(text.size()) + 1);
    *answerLen = uint32_t(text.size() + 1);
    return ok ? 1 : 0;
}

inline const _iCli *cliTable()
{
    // The table is static, so the address returned stays valid for the whole process.
    static const _iCli table = {cliEntry};
    return &table;
}

inline QList<QByteArray> sentCommands()
{
    QMutexLocker l(&cli().lock);
    return cli().sent;
}

inline void clearSent()
{
    QMutexLocker l(&cli().lock);
    cli().sent.clear();
}

// A tracker that knows "cli", "exit", its state, its board type and SMS.
inline void answerLikeTracker(const QByteArray &board, const QByteArray &number = "42",
                              std::function<bool(const QByteArray &, QByteArray *)> more = {})
{
    QMutexLocker l(&cli().lock);
    // board, number and more are captured by value, so the function keeps working after
    // answerLikeTracker returns.
    cli().respond = [=](const QByteArray &c, QByteArray *a) {
        // The caller's handler is asked first; when it returns false, the fixed replies below are
        // used.
        if (more && more(c, a))
            return true;
        if (c == "cli" || c == "exit" || c == "restart noboot") {
            *a = "";
            return true;
        }
        // The default is DONE; the tests answer INIT instead when the application must not become
        // ready.
        if (c == "GET_APP_RUN_STATE") {
            *a = "\r\nDONE\r\n";
            return true;
        }
        if (c == "BOARD_TYPE") {
            *a = "\r\n" + board + "\r\n";
            return true;
        }
        if (c == "sms BB+GP=device.user_number") {
            *a = "\r\nOK. Answer: OK device.user_number: " + number + "\n";
            return true;
        }
        if (c.startsWith("sms BB+CP=device.user_number,")) {
            *a = "\r\nOK. Answer: OK device.user_number: " + c.mid(30) + "\n";
            return true;
        }
        *a = "\r\nUnknown command\r\n";
        return true;
    };
}

// ---- ports -------------------------------------------------------------------

inline QMap<QString, std::shared_ptr<port::cFakePort>> &fakePorts()
{
    // Ports are never removed, so a path used by an earlier test returns the same port with
    // whatever state that test left on it.
    static QMap<QString, std::shared_ptr<port::cFakePort>> ports;
    return ports;
}

inline port::sIODevice device(const QString &path, const QString &type = QStringLiteral("ST GNSS fake tracker"))
{
    auto &ports = fakePorts();
    // A path is registered only on its first use; later calls reuse the same port.
    if (!ports.contains(path)) {
        ports.insert(path, std::make_shared<port::cFakePort>());
        port::registerVirtualPort(path, ports.value(path));
    }
    port::sIODevice d;
    // Both strings come from the last part of the path, so "/fake/a" gives "RA14Z-FAKE-a" and
    // "Fake a".
    d.id = QStringLiteral("RA14Z-FAKE-") + QFileInfo(path).fileName();
    d.name = QStringLiteral("Fake ") + QFileInfo(path).fileName();
    d.type = type;
    port::sIODeviceItem item;
    item.name = QStringLiteral("UART");
    item.type = QStringLiteral("serial");
    // The only item's id is the path registered above.
    item.id = path;
    d.devices << item;
    return d;
}

// ---- a private root with test plans --------------------------------------------

inline QTemporaryDir &root()
{
    static QTemporaryDir dir;
    // The lambda runs once per process, on the first call to root(), so VESKA_ROOT is set before
    // any plan is looked up.
    static bool set = [] {
        qputenv("VESKA_ROOT", dir.path().toLocal8Bit());
        QDir(dir.path()).mkpath(QStringLiteral("TestAssets"));
        return true;
    }();
    Q_UNUSED(set)
    return dir;
}

inline void writePlan(const QString &name, const QByteArray &xml)
{
    QFile f(root().path() + QStringLiteral("/TestAssets/") + name);
    // Truncate replaces any plan already written under the same name.
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(xml);
}

inline void clearPlans()
{
    QDir d(root().path() + QStringLiteral("/TestAssets"));
    // Removing the whole folder and creating it again drops plans left by earlier tests.
    d.removeRecursively();
    QDir(root().path()).mkpath(QStringLiteral("TestAssets"));
}

} // namespace fake
