// The runner's thread: its loop, closing the port and Lua, and the initialisation
// that loads the scripts and the device's own chunk.
#include "testrunner.h"

#include "hostfunctions_p.h"
#include "bytecodecheck_p.h"
#include "luaguard_p.h"
#include "teststatus.h"
#include "testrunner_p.h"

#include "ctxstore/context.h"
#include "logeng/logengine.h"
#include "plughost/plughost.h"
#include "vkbase/paths.h"
#include "vkbase/text1251.h"
#include "vkbase/timescale.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>

#include <cstdlib>
#include <cxxabi.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

using namespace testrunner;
using namespace testrunner::detail;

namespace {
// A device text put into Lua source as a quoted string literal.
QString luaQuoted(const QString &text)
{
    // Backslashes and single quotes are escaped, and control characters below 0x20 become decimal
    // escapes. For example, a'b gives 'a\'b' and a newline gives \10.
    QString out = QStringLiteral("'");
    for (const QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('\''))
            out += QLatin1Char('\\') + QString(c);
        else if (c.unicode() < 0x20)
            out += QStringLiteral("\\%1").arg(int(c.unicode()));
        else
            out += c;
    }
    return out + QLatin1Char('\'');
}

// A table key: the bare name when it is a Lua identifier, else ['name'].
QString luaKey(const QString &name)
{
    // A bare key must match a Lua identifier and must not be one of the listed reserved words.
    static const QRegularExpression ident(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    static const QStringList reserved = {"and", "break", "do", "else", "elseif", "end", "false", "for", "function",
                                         "if", "in", "local", "nil", "not", "or", "repeat", "return", "then",
                                         "true", "until", "while"};
    // Examples: "led" stays led, while "led 1" gives ['led 1'] and "end" gives ['end'].
    if (ident.match(name).hasMatch() && !reserved.contains(name))
        return name;
    return QStringLiteral("[%1]").arg(luaQuoted(name));
}
} // namespace

// ---------------------------------------------------------------- thread

void cTestRunner::run()
{
    // Any exception other than a forced unwind ends the loop with a logged failure instead of
    // escaping the thread.
    try {
        log(QStringLiteral("test thread started"));
        for (;;) {
            // Waits for an action in 10 s slices. The wait also ends without a permit when quit or
            // closing is set, so the checks below run promptly.
            while (!m_actionSignal.tryAcquire(1, 10000)) {
                if (m_quit.get() || m_closing.get())
                    break;
            }
            log(QStringLiteral("TestRunner: got action"), 0);
            // A quit ends the thread without putting the device back.
            if (m_quit.get())
                return;
            if (m_closing.get()) {
                // The window goes away: whatever ran has been cancelled; a
                // connected device is put back before the thread ends.
                if (m_portOpen.get())
                    deinitBranch();
                return;
            }
            log(QStringLiteral("try to get current state"));
            // The shared state chooses the branch; each branch returns here and waits for the next
            // action.
            const int s = state();
            switch (s) {
            case StateNone:
            case StateStarted:
                log(QStringLiteral("TestRunner: none or started"));
                msleep(100);
                break;
            // The Stopped state ends the thread.
            case StateStopped:
                log(QStringLiteral("TestRunner: stoped"));
                return;
            case StateInit: {
                log(QStringLiteral("TestRunner: init"));
                // Each init starts from empty results and cleared error and cancel flags.
                clearResults();
                setError(false);
                setInitCanceled(false);
                bool ok = initDevice();
                log(QStringLiteral("init result = %1").arg(ok ? 1 : 0));
                // A cancel or a closing window turns even a successful init into a failure.
                const bool canceled = initCanceled() || m_closing.get();
                if (canceled)
                    ok = false;
                m_portOpen.set(ok);
                if (!ok) {
                    // After a failed init the port is released, waiting up to 300 ms, and the Lua
                    // state is discarded, so m_lua is null.
                    releasePort(300);
                    closeLua();
                }
                // Success leads to Ready; failure returns to Started.
                setState(ok ? StateReady : StateStarted);
                // initFinished codes: 0 success, 2 failure, 3 canceled.
                emit initFinished(canceled ? 3 : ok ? 0 : 2);
                // The loop wakes itself so that, once Ready, the next pass goes straight into
                // testLoop without an outside action.
                m_actionSignal.release();
                break;
            }
            case StateDeinit:
                deinitBranch();
                break;
            case StateReady:
                log(QStringLiteral("TestRunner: test"));
                testLoop();
                break;
            case StateClosePort:
                log(QStringLiteral("Close port branch"));
                closePortBranch();
                break;
            default:
                log(QStringLiteral("TestRunner: unknown state"));
                msleep(100);
                break;
            }
        }
    } catch (abi::__forced_unwind &) {
        // A forced unwind from thread cancellation must be rethrown; swallowing it in catch (...)
        // would abort the process.
        throw;      // a terminated thread unwinds through here
    } catch (...) {
        log(QStringLiteral("TestRunner: unexpected failure in the test thread"), 3);
    }
}

bool cTestRunner::deinitBranch()
{
    log(QStringLiteral("TestRunner: deinit"));
    // The reason kept with a run cut short depends on whether the window is closing or the device
    // was disconnected.
    endRecordedRun(m_closing.get() ? QStringLiteral("the program was closed during the run")
                                   : QStringLiteral("disconnected during the run"));
    bool ok = true;
    // deinit_test_env runs only while the connection is open, under the Lua mutex.
    if (m_portOpen.get()) {
        QMutexLocker l(&m_luaMutex);
        ok = callDeviceFunction("deinit_test_env", Phase::Deinit);
        if (!ok)
            log(tr("Failed to deinit test environment for device '%1'").arg(m_device.name), 3);
    }
    // Shutdown order: release the port, close Lua, mark it closed, go back to Started, and wake
    // the loop before emitting deinitFinished.
    releasePort(300);
    closeLua();
    m_portOpen.set(false);
    setState(StateStarted);
    m_actionSignal.release();
    m_cli = nullptr;
    emit deinitFinished(ok ? 0 : 2);
    return ok;
}

void cTestRunner::closePortBranch()
{
    // A run still open is closed without a reason text.
    endRecordedRun();
    // A reboot needs the CLI plug-in that initDevice set; without it the port is simply released.
    if (m_reboot.get() && m_cli) {
        log(QStringLiteral("Trying to reboot device '%1'").arg(m_device.name));
        void *h = port::calc_io_handle(m_device);
        char *answer = nullptr;
        uint32_t len = 0;
        // The lengths passed (3, and 14 below) are the command texts without their terminator.
        // Each answer is released with free after logging.
        m_cli->cli(h, "CLI", 3, &answer, &len, m_ctx.get(), 2000);
        log(QStringLiteral("CLI: %1").arg(answer ? vk::fromLocal8(answer) : QString()));
        free(answer);
        // answer is reset before the second call so that a call leaving it unset does not free the
        // first answer twice.
        answer = nullptr;
        // A 500 ms pause separates the CLI command from the restart.
        vk::sleepMs(500);
        m_cli->cli(h, "RESTART NOBOOT", 14, &answer, &len, m_ctx.get(), 3000);
        log(QStringLiteral("restart: %1").arg(answer ? vk::fromLocal8(answer) : QString()));
        free(answer);
    }
    // The port is released with a 1000 ms wait, longer than the 300 ms of the deinit and
    // failed-init paths.
    releasePort(1000);
    // The Lua state belongs to the closed connection; the port is no longer ours.
    closeLua();
    m_portOpen.set(false);
    m_cli = nullptr;
    setState(StateStarted);
}

void cTestRunner::closeLua()
{
    QMutexLocker l(&m_luaMutex);
    // After lua_close the pointer is cleared and m_guard is told the state is gone.
    if (m_lua)
        lua_close(m_lua);
    m_lua = nullptr;
    m_guard->forgetState();
}

// ---------------------------------------------------------------- init

bool cTestRunner::runChunk(const QByteArray &code, const QByteArray &chunkName, bool sandboxed, QString *error)
{
    lua_State *L = m_lua;
    // Lua trusts a compiled chunk's layout: check it first, whoever wrote it.
    if (isCompiledChunk(code) && !checkCompiledChunk(code, error)) {
        *error = tr("refused the compiled script: %1").arg(*error);
        return false;
    }
    const int top = lua_gettop(L);
    lua_pushcfunction(L, errorHandler);
    // On a load or sandbox failure, lua_settop(top) also removes the error handler pushed above.
    if (luaL_loadbuffer(L, code.constData(), size_t(code.size()), chunkName.constData()) != 0) {
        *error = vk::fromLocal8(lua_tostring(L, -1));
        lua_settop(L, top);
        return false;
    }
    // The sandbox is applied to the loaded chunk only when the caller asks for it.
    if (sandboxed && !applySandbox(L, error)) {
        lua_settop(L, top);
        return false;
    }
    // The chunk runs under the Init phase with the handler at top + 1 as errfunc.
    if (guardedCall(0, LUA_MULTRET, top + 1, Phase::Init) != 0) {
        const char *msg = lua_tostring(L, -1);
        *error = msg ? vk::fromLocal8(msg) : QStringLiteral("(error object is not a string)");
        lua_settop(L, top);
        return false;
    }
    // Whatever the chunk returned is discarded, and *error is cleared on success.
    lua_settop(L, top);
    *error = QString();
    return true;
}

bool cTestRunner::loadFolder(const QString &relative)
{
    // The program's folder, then the user's own (which also serves where the
    // installed tree cannot be written to).
    const QString mine = QDir(scriptsRoot()).absoluteFilePath(relative);
    const QString user = QDir(vk::userDataDir()).absoluteFilePath(relative);
    QStringList folders{mine};
    // The user folder is added only when it exists and is not the program's folder under another
    // path.
    if (QFileInfo(user).isDir() && QFileInfo(user).canonicalFilePath() != QFileInfo(mine).canonicalFilePath())
        folders << user;
    for (const QString &folder : folders) {
        const bool own = folder == mine;
        // Only readable *.lua files are taken, in name order, so the load order and the hash below
        // are stable.
        const QFileInfoList files =
            QDir(folder).entryInfoList({QStringLiteral("*.lua")}, QDir::Files | QDir::Readable, QDir::Name);
        if (!own && !files.isEmpty())
            log(QStringLiteral("Loading the user's scripts from %1").arg(folder), 1);
        for (const QFileInfo &fi : files) {
            QFile f(fi.absoluteFilePath());
            // Any file that cannot be opened or is empty stops the whole init.
            if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
                initError(tr("can't open script (%1)").arg(fi.fileName()));
                return false;
            }
            const QByteArray code = f.readAll();
            if (code.isEmpty()) {
                initError(tr("script is empty (%1)").arg(fi.fileName()));
                return false;
            }
            // Where a test comes from: the framework records it with each test.
            {
                // vk_script_origin holds the absolute path of the file being run; it is reset to
                // nil after the last folder.
                const QByteArray origin = QFile::encodeName(fi.absoluteFilePath());
                lua_pushlstring(m_lua, origin.constData(), size_t(origin.size()));
                lua_setglobal(m_lua, "vk_script_origin");
            }
            QString err;
            // Named after its file so that errors show "scripts/test/x.lua:12: ...".
            const QByteArray chunk = "@" + QFile::encodeName(own ? relative + QLatin1Char('/') + fi.fileName()
                                                                 : fi.absoluteFilePath());
            // The file is added to the hash data before it runs, as chunk name, NUL, then its
            // bytes; a file that then fails to run is included too.
            m_scriptHashData += chunk + '\0' + code;
            if (!runChunk(code, chunk, false, &err)) {
                initError(tr("can't execute script (%1)").arg(fi.fileName()));
                initError(err);
                return false;
            }
        }
    }
    lua_pushnil(m_lua);
    lua_setglobal(m_lua, "vk_script_origin");
    return true;
}

bool cTestRunner::callDeviceFunction(const char *name, Phase phase)
{
    // With no Lua state the call counts as failed.
    lua_State *L = m_lua;
    if (!L)
        return false;
    const int top = lua_gettop(L);
    const QString fname = QString::fromLatin1(name);
    // The global's type is checked first; the function is then pushed again above the error
    // handler for the call.
    lua_getglobal(L, name);
    if (lua_isfunction(L, -1)) {
        lua_pop(L, 1);
        lua_pushcfunction(L, errorHandler);
        lua_getglobal(L, name);
        // The function gets no arguments and returns one result.
        const int code = guardedCall(0, 1, top + 1, phase);
        if (code != 0) {
            log(tr("Failed to execute function '%1' for device '%2': code = %3").arg(fname, m_device.name).arg(code), 3);
            log(vk::fromLocal8(lua_tostring(L, -1)), 3);
            lua_settop(L, top);
            return false;
        }
        if (!lua_isboolean(L, -1))
            log(QStringLiteral("[%1]: result is not a boolean type").arg(fname), 2);
        // A non-boolean result is judged by Lua truthiness: nil and false fail, anything else,
        // even 0, passes. This is looser than vk_exec_test in the test loop.
        const bool result = lua_toboolean(L, -1);
        lua_settop(L, top);
        if (result)
            log(QStringLiteral("Function '%1' was successfuly called for device '%2'").arg(fname, m_device.name));
        return result;
    }
    // A missing function counts as success, and so does a global of another type, which only logs
    // a warning.
    const bool isNil = lua_isnil(L, -1);
    lua_settop(L, top);
    if (isNil) {
        log(QStringLiteral("No function '%1' found for device '%2'. Skipping init...").arg(fname, m_device.name));
        return true;
    }
    log(QStringLiteral("Found code '%1' for device '%2', but it seems to be not a function").arg(fname, m_device.name), 2);
    return true;
}

bool cTestRunner::initDevice()
{
    // The Lua mutex is held through the whole init; it is recursive because closeLua and the calls
    // below lock it again.
    QMutexLocker luaLock(&m_luaMutex);
    closeLua();
    m_cli = nullptr;
    {
        QMutexLocker l(&m_infoMutex);
        // The connection info is rebuilt from scratch; connectedAt is taken in local time.
        m_info = sConnectionInfo();
        m_info.id = m_device.id;
        m_info.name = m_device.name;
        m_info.connectedAt = QDateTime::currentDateTime();
    }
    m_scriptHashData.clear();
    // The state is created by the guard, which applies the memory cap and time budget to guarded
    // calls.
    m_lua = m_guard->newState();
    if (!m_lua) {
        log(tr("Can't initialize LUA"), 3);
        return false;
    }
    lua_State *L = m_lua;
    luaL_openlibs(L);
    registerHostFunctions(L);
    lua_pushlightuserdata(L, m_ctx.get());
    // call_ctx passes the runner's context to scripts as light userdata.
    lua_setglobal(L, "call_ctx");
    {
        QString err;
        const QDir root(scriptsRoot());
        const QStringList folders = {root.absoluteFilePath(QStringLiteral("scripts/general")),
                                     root.absoluteFilePath(QStringLiteral("scripts/test"))};
        // Output redirection and the sandbox setup, covering the general and test script folders,
        // must both succeed before any script loads.
        if (!redirectOutput(L, &err) || !prepareSandbox(L, folders, &err)) {
            initError(err);
            return false;
        }
    }
    // Each plug-in with an open function registers itself; the stack is restored after each one.
    if (m_pm) {
        for (const QString &name : m_pm->pluginNames()) {
            const _iScript *script = m_pm->pluginInterface(name);
            if (script && script->open) {
                const int top = lua_gettop(L);
                script->open(L);
                lua_settop(L, top);
            }
        }
    }
    // print is set after the plug-ins, so hostPrint replaces any print they installed.
    lua_pushcfunction(L, hostPrint);
    lua_setglobal(L, "print");

    // General scripts load before test scripts; a failure in either stops init.
    if (!loadFolder(QStringLiteral("scripts/general")) || !loadFolder(QStringLiteral("scripts/test")))
        return false;

    // A runner that owns its port opens it only after the local scripts have loaded; m_weOpened
    // records that it did.
    if (m_ownPort) {
        if (!port::open_port(m_device))
            return false;
        m_weOpened.set(true);
    }

    // The device as a Lua table; every text in it comes from outside, so it is quoted.
    QString items;
    // For example, item "led" of type gpio, id 1 and one pin PA1 yields: led = { handle = nil,
    // type = 'gpio', id = '1', gpio = { 'PA1' } },
    for (const port::sIODeviceItem &item : m_device.devices) {
        QStringList gpio;
        for (const QString &g : item.gpio)
            gpio << luaQuoted(g);
        items += QStringLiteral("    %1 = { handle = nil, type = %2, id = %3, gpio = { %4 } },\n")
                     .arg(luaKey(item.name), luaQuoted(item.type), luaQuoted(item.id), gpio.join(QStringLiteral(", ")));
    }
    const QString deviceText = QStringLiteral("vk_io_device =\n{\n  id = %1,\n  name = %2,\n  devices =\n  {\n%3  },\n}\n")
                                   .arg(luaQuoted(m_device.id), luaQuoted(m_device.name), items);
    if (deviceText.isEmpty()) {
        initError(tr("device scripts are empty"));
        return false;
    }
    {
        QString err;
        // The "=" prefix makes Lua use vk_io_device as the chunk name unchanged. A failure here is
        // reported, but init goes on.
        if (!runChunk(vk::toLocal8(deviceText), "=vk_io_device", false, &err)) {
            initError(tr("can't execute device scripts (%1)").arg(err));
        }
    }

    // One handle serves every item; set_device_handle(name, handle) must return true for each, or
    // init fails.
    void *handle = port::calc_io_handle(m_device);
    for (const port::sIODeviceItem &item : m_device.devices) {
        const int top = lua_gettop(L);
        lua_pushcfunction(L, errorHandler);
        lua_getglobal(L, "set_device_handle");
        {
            const QByteArray n = vk::toLocal8(item.name);
            lua_pushlstring(L, n.constData(), size_t(n.size()));
        }
        lua_pushlightuserdata(L, handle);
        const int code = guardedCall(2, 1, top + 1, Phase::Init);
        if (code != 0) {
            log(tr("can't execute function to set handle for device '%1 - %2': code = %3")
                    .arg(m_device.name, item.name).arg(code), 3);
            log(vk::fromLocal8(lua_tostring(L, -1)), 3);
            lua_settop(L, top);
            return false;
        }
        if (!lua_isboolean(L, -1))
            log(QStringLiteral("[%1]: result is not a boolean type").arg(QStringLiteral("set_device_handle")), 2);
        const bool stored = lua_toboolean(L, -1);
        lua_settop(L, top);
        if (!stored) {
            log(tr("can't set handle for device '%1 - %2'").arg(m_device.name, item.name), 3);
            return false;
        }
    }

    bool deviceTests = false;
    // Tests are read from the device only when its res plug-in accepts begin_transfer with a
    // result of 1.
    const _iRes *res = m_pm ? m_pm->resPlugin(m_device) : nullptr;
    const QByteArray id = vk::toLocal8(m_device.id);
    if (res && res->begin_transfer && res->begin_transfer(handle, id.constData(), m_ctx.get()) == 1) {
        log(QStringLiteral("Res transver inited"));
        if (initCanceled()) {
            log(QStringLiteral("Canceled by user"));
            return false;
        }
        m_cli = m_pm->cliPlugin(m_device);
        // Polls the application state for up to 420000 ms (seven minutes).
        const vk::Deadline appWait(420000);
        for (;;) {
            char *answer = nullptr;
            uint32_t len = 0;
            // Without a CLI plug-in every poll fails, so the wait ends only on a cancel or the
            // deadline.
            const int ok = m_cli ? m_cli->cli(handle, "GET_APP_RUN_STATE", 17, &answer, &len, m_ctx.get(), 1500) : 0;
            bool started = false;
            if (ok == 1) {
                const QString text = answer ? vk::fromLocal8(answer) : QStringLiteral("NULL");
                log(QStringLiteral("%1 = '%2'").arg(QStringLiteral("GET_APP_RUN_STATE"), text));
                // "DONE" means the application started; "Unknown command" means the firmware
                // cannot report it, and the wait ends too.
                if (text.contains(QLatin1String("DONE"))) {
                    log(QStringLiteral("Device started"), 0);
                    started = true;
                } else if (text.contains(QLatin1String("Unknown command"))) {
                    log(QStringLiteral("Checking of device status not supported by firmware"));
                    started = true;
                }
            } else {
                log(tr("Failed to get app run state"), 2);
            }
            free(answer);
            if (started)
                break;
            // Each round waits 500 ms plus up to 1500 ms for the answer before the cancel and
            // deadline checks.
            vk::sleepMs(500);
            if (initCanceled() || m_closing.get()) {
                log(QStringLiteral("Canceled by user"));
                m_cli = nullptr;
                return false;
            }
            if (appWait.expired()) {
                log(tr("Device was not started"), 3);
                m_cli = nullptr;
                return false;
            }
        }

        // The board type names the device in the results.
        if (m_cli) {
            char *answer = nullptr;
            uint32_t len = 0;
            if (m_cli->cli(handle, "BOARD_TYPE", 10, &answer, &len, m_ctx.get(), 1500) == 1 && answer) {
                const QString board = vk::fromLocal8(answer).trimmed();
                // The board is kept only when it is non-empty, single-line and not an "Unknown"
                // reply.
                if (!board.isEmpty() && !board.contains(QLatin1String("Unknown")) && !board.contains(QLatin1Char('\n'))) {
                    QMutexLocker l(&m_infoMutex);
                    m_info.board = board;
                }
            }
            free(answer);
            // And its serial number, so that saved results say which tracker they are of.
            answer = nullptr;
            len = 0;
            // The length passed is sizeof minus one, excluding the terminator.
            static const char kSerial[] = "sms BB+GP=device.user_number";
            if (m_cli->cli(handle, kSerial, uint32_t(sizeof(kSerial) - 1), &answer, &len, m_ctx.get(), 3000) == 1
                && answer) {
                const QString text = vk::fromLocal8(answer).trimmed();
                const QString head = QStringLiteral("OK. Answer: OK device.user_number:");
                // For example, "OK. Answer: OK device.user_number: 12345" gives "12345"; anything
                // other than 1 to 20 digits leaves the serial empty.
                const QString serial = text.startsWith(head) ? text.mid(head.size()).trimmed() : QString();
                static const QRegularExpression digits(QStringLiteral("^\\d{1,20}$"));
                if (digits.match(serial).hasMatch()) {
                    QMutexLocker l(&m_infoMutex);
                    m_info.serial = serial;
                }
            }
            free(answer);
        }

        unsigned char *data = nullptr;
        uint32_t size = 0;
        // A res plug-in without get_file counts as no file, and local tests are used.
        const int got = res->get_file ? res->get_file(handle, id.constData(), "/statfs/veska_tools_tests.out", &data,
                                                      &size, m_ctx.get())
                                      : 0;
        if (got == 1 && data) {
            // The bytes are copied into a QByteArray before the plug-in's buffer is freed.
            const QByteArray code(reinterpret_cast<const char *>(data), int(size));
            free(data);
            lua_State *Ls = m_lua;
            const int top = lua_gettop(Ls);
            lua_pushcfunction(Ls, errorHandler);
            // Lua loads a compiled chunk without checking it: a malformed one
            // would crash the program, so its structure is checked first.
            QString badChunk;
            // The compiled-chunk check runs before luaL_loadbuffer, exactly as in runChunk.
            if (isCompiledChunk(code) && !checkCompiledChunk(code, &badChunk)) {
                initError(tr("can't load script (/statfs/veska_tools_tests.out)"));
                log(tr("refused the compiled script from the device: %1").arg(badChunk), 3);
                lua_settop(Ls, top);
                m_cli = nullptr;
                return false;
            }
            if (luaL_loadbuffer(Ls, code.constData(), size_t(code.size()), "@veska_tools_tests") != 0) {
                initError(tr("can't load script (/statfs/veska_tools_tests.out)"));
                log(vk::fromLocal8(lua_tostring(Ls, -1)), 3);
                lua_settop(Ls, top);
                m_cli = nullptr;
                return false;
            }
            // A script read from the device is outside input: it runs restricted.
            QString err;
            // err is still empty when the sandbox succeeded but the call failed; the message then
            // comes from the stack.
            if (!applySandbox(Ls, &err) || guardedCall(0, LUA_MULTRET, top + 1, Phase::Init) != 0) {
                if (err.isEmpty())
                    err = vk::fromLocal8(lua_tostring(Ls, -1));
                initError(tr("can't exec script (/statfs/veska_tools_tests.out)"));
                log(err, 3);
                lua_settop(Ls, top);
                m_cli = nullptr;
                return false;
            }
            lua_settop(Ls, top);
            // vk_already_in_cli_mode is set to true both when the device tests load and when the
            // code falls back to local tests.
            lua_pushboolean(Ls, 1);
            lua_setglobal(Ls, "vk_already_in_cli_mode");
            deviceTests = true;
            // Unlike the local files, the device script is added to the hash data only after it
            // ran successfully.
            m_scriptHashData += QByteArray("@veska_tools_tests") + '\0' + code;
            QMutexLocker l(&m_infoMutex);
            m_info.scripts = QStringLiteral("device:/statfs/veska_tools_tests.out");
        } else {
            free(data);
            log(tr("can't load tests from device, using local tests"), 2);
            lua_pushboolean(L, 1);
            lua_setglobal(L, "vk_already_in_cli_mode");
        }
    }
    // Local tests load when the device gave none: no res plug-in, a begin_transfer other than 1,
    // or a file that could not be read.
    if (!deviceTests) {
        if (!loadFolder(QStringLiteral("tests")))
            return false;
        QMutexLocker l(&m_infoMutex);
        m_info.scripts = QDir(scriptsRoot()).absoluteFilePath(QStringLiteral("tests"));
    }

    {
        // Which scripts ran, for the records: every file in load order.
        QMutexLocker l(&m_infoMutex);
        // The hash is the hex SHA-256 of the name, NUL and bytes of every script gathered above,
        // in load order.
        m_info.scriptsSha256 =
            QString::fromLatin1(QCryptographicHash::hash(m_scriptHashData, QCryptographicHash::Sha256).toHex());
    }
    // init_test_env runs last; a device without that function still connects.
    const bool ok = callDeviceFunction("init_test_env", Phase::Init);
    if (!ok)
        log(tr("Failed to init test environment for device '%1'").arg(m_device.name), 3);
    return ok;
}
