#include "testrunner.h"

#include "hostfunctions.h"
#include "teststatus.h"

#include "ctxstore/context.h"
#include "logeng/logengine.h"
#include "plughost/plughost.h"
#include "vkbase/paths.h"
#include "vkbase/text1251.h"
#include "vkbase/timescale.h"

#include <QCoreApplication>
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

// ---------------------------------------------------------------- process-wide state
// The host functions find the runner and the running test here: one runner per process.
namespace {
QMutex g_runnerMutex;
cTestRunner *g_runner = nullptr;
QMutex g_stateMutex;
int g_state = StateNone;
QMutex g_currentMutex;
cTestHandle g_current;
QMutex g_initCancelMutex;
bool g_initCancel = false;
QMutex g_errorMutex;
bool g_error = false;

void setState(int s)
{
    QMutexLocker l(&g_stateMutex);
    g_state = s;
}
bool initCanceled()
{
    QMutexLocker l(&g_initCancelMutex);
    return g_initCancel;
}
void setInitCanceled(bool v)
{
    QMutexLocker l(&g_initCancelMutex);
    g_initCancel = v;
}
void setError(bool v)
{
    QMutexLocker l(&g_errorMutex);
    g_error = v;
}
void setCurrent(const cTestHandle &h)
{
    QMutexLocker l(&g_currentMutex);
    g_current = h;
}

bool pmCancel()
{
    return cTestRunner::cancelPredicate();
}

QString tr(const char *text)
{
    return QCoreApplication::translate("cTestRunner", text);
}

// A device text put into Lua source as a quoted string literal.
QString luaQuoted(const QString &text)
{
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
    static const QRegularExpression ident(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    static const QStringList reserved = {"and", "break", "do", "else", "elseif", "end", "false", "for", "function",
                                         "if", "in", "local", "nil", "not", "or", "repeat", "return", "then",
                                         "true", "until", "while"};
    if (ident.match(name).hasMatch() && !reserved.contains(name))
        return name;
    return QStringLiteral("[%1]").arg(luaQuoted(name));
}
} // namespace

// ---------------------------------------------------------------- construction

cTestRunner::cTestRunner(QObject *parent, bool ownPort, iPlughost *pm)
    : QThread(parent), m_ownPort(ownPort), m_ctx(new cContext), m_pm(pm ? pm : pm::get(false))
{
    qRegisterMetaType<port::sIODevice>();
    {
        QMutexLocker l(&g_runnerMutex);
        g_runner = this;
    }
    setCurrent(cTestHandle());
    setState(StateStarted);
    m_portOpen.set(false);
    if (m_pm)
        m_pm->registerContext(m_ctx.get(), nullptr, 0, pmCancel);
    connect(this, &cTestRunner::needRestart, this, &cTestRunner::restartRequested, Qt::QueuedConnection);
    start(QThread::HighPriority);
}

cTestRunner::~cTestRunner()
{
    setState(StateStopped);
    if (isRunning()) {
        m_quit.set(true);
        stop();
        if (!wait(3000)) {
            terminate();
            wait();
        }
    }
    closeLua();
    if (m_portOpen.get() && m_ownPort)
        port::close_port(m_device, 300);
    if (m_pm)
        m_pm->unregisterContext(m_ctx.get());
    setCurrent(cTestHandle());
    QMutexLocker l(&g_runnerMutex);
    if (g_runner == this)
        g_runner = nullptr;
}

cTestRunner *cTestRunner::instance()
{
    QMutexLocker l(&g_runnerMutex);
    return g_runner;
}

int cTestRunner::state()
{
    QMutexLocker l(&g_stateMutex);
    return g_state;
}

cTestHandle cTestRunner::currentTest()
{
    QMutexLocker l(&g_currentMutex);
    return g_current;
}

void cTestRunner::setErrorFlag()
{
    setError(true);
}

bool cTestRunner::cancelPredicate()
{
    if (!instance())
        return false;
    switch (state()) {
    case StateReady:
    case StateDeinit: {
        const int s = currentTest().status();
        return s == StatusCanceling || s == StatusCanceled;
    }
    case StateInit:
        return initCanceled();
    default:
        return false;
    }
}

QString cTestRunner::scriptsRoot()
{
    return vk::rootDir();
}

// ---------------------------------------------------------------- logging

void cTestRunner::log(const QString &text, int level)
{
    logs::get()->addMessage(text, level, QDateTime::currentDateTime(), QStringLiteral("LOCAL"), QStringLiteral("LOCAL"));
}

void cTestRunner::logTest(const QString &test, const QString &text, int level)
{
    logs::get()->addMessage(text, level, QDateTime::currentDateTime(), test, QStringLiteral("TEST"));
}

void cTestRunner::initError(const QString &message)
{
    log(tr("TestRunner: error initializing LUA - %1").arg(message), 3);
}

void cTestRunner::appendDetailed(int level, const QString &text)
{
    const QString line = QStringLiteral("%1  %2  %3\n")
                             .arg(QDateTime::currentDateTime().toString(QStringLiteral("dd-MM-yyyy hh:mm-ss")),
                                  levelWord(level), text);
    QMutexLocker l(&m_detailMutex);
    m_detailedLog += line;
}

void cTestRunner::appendShort(const QString &text)
{
    QMutexLocker l(&m_shortMutex);
    m_shortLog += text;
}

// ---------------------------------------------------------------- iTestRunner

void cTestRunner::init(const port::sIODevice &device, int repeatCounter)
{
    log(QStringLiteral("Test runner init called"));
    m_device = device;
    {
        QMutexLocker l(&m_runMutex);
        m_attemptsLeft = repeatCounter;
    }
    setState(StateInit);
    m_actionSignal.release();
}

void cTestRunner::deinit()
{
    log(QStringLiteral("Test runner deinit called"));
    cancelAllTests();
    m_stop.set(true);
    m_testSignal.release();
    setState(StateDeinit);
    m_actionSignal.release();
}

void cTestRunner::closePort(bool reboot)
{
    log(QStringLiteral("Test runner close port called"));
    setState(StateClosePort);
    m_stop.set(true);
    m_testSignal.release();
    m_actionSignal.release();
    m_reboot.set(reboot);
}

void cTestRunner::stop()
{
    m_stop.set(true);
    m_testSignal.release();
    m_actionSignal.release();
}

void cTestRunner::stopInitOrDeinitProcess()
{
    log(QStringLiteral("Stop init or deinit process requested"));
    setInitCanceled(true);
}

void cTestRunner::userReply(const QVariantList &reply)
{
    {
        QMutexLocker l(&m_replyMutex);
        m_replyValues = reply;
    }
    m_replySignal.release();
}

bool cTestRunner::hasPendingTests()
{
    return m_pending.get();
}

bool cTestRunner::hasErrors()
{
    QMutexLocker l(&g_errorMutex);
    return g_error;
}

QString cTestRunner::statistics()
{
    QMutexLocker l(&m_statMutex);
    QString out;
    for (auto it = m_stats.constBegin(); it != m_stats.constEnd(); ++it)
        out += it.key()
               + QStringLiteral(":\n    run count - %1\n    ok - %2\n    warnings - %3\n    errors - %4\n\n")
                     .arg(it->runs, 0, 10).arg(it->ok, 0, 10).arg(it->warnings, 0, 10).arg(it->errors, 0, 10);
    return out;
}

QString cTestRunner::shortLog()
{
    QMutexLocker l(&m_shortMutex);
    return m_shortLog;
}

QString cTestRunner::detailedLog()
{
    QMutexLocker l(&m_detailMutex);
    return m_detailedLog;
}

void cTestRunner::clearResults()
{
    {
        QMutexLocker l(&m_statMutex);
        m_stats.clear();
    }
    {
        QMutexLocker l(&m_shortMutex);
        m_shortLog.clear();
    }
    QMutexLocker l(&m_detailMutex);
    m_detailedLog.clear();
}

void cTestRunner::enqueue(cTestHandle handle)
{
    QMutexLocker l(&m_queueMutex);
    m_queue.append(handle);
    handle.setStatus(StatusEnqueued);
    handle.setInfo(QString());
    handle.setProgress(-1);
    m_testSignal.release();
    m_pending.set(true);
    m_cancelAll.set(false);
}

void cTestRunner::runTests(const QList<cTestHandle> &tests, int repeatCount)
{
    if (repeatCount < 1)
        return;
    {
        QMutexLocker l(&m_runMutex);
        m_runList = tests;
        m_attemptsLeft = repeatCount - 1;
    }
    m_repeat.set(true);
    clearResults();
    for (const cTestHandle &h : tests)
        enqueue(h);
}

void cTestRunner::runTest(const sTestCells &cells)
{
    enqueue(cTestHandle(cells));
}

void cTestRunner::cancelTest(const sTestCells &cells)
{
    const cTestHandle h(cells);
    bool current = false;
    {
        QMutexLocker l(&m_queueMutex);
        if (h != currentTest()) {
            log(QStringLiteral("Cancel was requested for test %1").arg(h.name()));
            for (int i = 0; i < m_queue.size(); ++i) {
                if (m_queue.at(i) == h) {
                    cTestHandle removed = m_queue.takeAt(i);
                    if (removed.status() == StatusEnqueued)
                        removed.setStatus(StatusUnknown);
                    break;
                }
            }
        } else {
            current = true;
        }
    }
    if (current)
        cancelCurrentTest();
}

void cTestRunner::cancelCurrentTest()
{
    cTestHandle cur = currentTest();
    const int s = cur.status();
    if (s != StatusRunning && s != StatusEnqueued) {
        emit testsCanceled();
        return;
    }
    log(QStringLiteral("Cancel was requested for test %1").arg(cur.name()));
    cur.setStatus(StatusCanceling);
}

void cTestRunner::cancelAllTests()
{
    log(QStringLiteral("Canceling all tests..."));
    {
        QMutexLocker l(&m_queueMutex);
        m_cancelAll.set(true);
        for (cTestHandle &h : m_queue)
            if (h.status() == StatusEnqueued)
                h.setStatus(StatusCanceled);
        m_queue.clear();
        QMutexLocker r(&m_runMutex);
        m_runList.clear();
        m_attemptsLeft = 1;
    }
    m_repeat.set(false);
    cancelCurrentTest();
}

void cTestRunner::restartThread()
{
    log(QStringLiteral("Thread restart request"), 0);
    reset();
    QCoreApplication::processEvents();
    restartRequested();
}

void cTestRunner::restartRequested()
{
    if (isRunning()) {
        // Ask the loop to end first; a thread cut off inside Lua or a port
        // call would leave its locks taken.
        m_quit.set(true);
        stop();
        if (!wait(vk::scaledMs(3000))) {
            terminate();
            wait();
        }
    }
    vk::sleepMs(2000);
    m_quit.set(false);
    m_stop.set(false);
    start(QThread::HighPriority);
}

void cTestRunner::reset()
{
    if (m_portOpen.get())
        port::close_port(m_device, 300);
    m_stop.set(false);
    m_quit.set(false);
    m_pending.set(false);
    if (state() == StateInit)
        emit initFinished(2);
    setState(StateNone);
    setInitCanceled(false);
    m_portOpen.set(false);
    {
        QMutexLocker l(&m_statMutex);
        m_stats.clear();
    }
    {
        QMutexLocker l(&m_queueMutex);
        m_queue.clear();
        QMutexLocker r(&m_runMutex);
        m_runList.clear();
    }
    while (m_actionSignal.tryAcquire(1)) {
    }
    setCurrent(cTestHandle());
    m_repeat.set(false);
    m_cancelAll.set(false);
    {
        QMutexLocker l(&m_shortMutex);
        m_shortLog.clear();
    }
    {
        QMutexLocker l(&m_detailMutex);
        m_detailedLog.clear();
    }
    setError(false);
}

// ---------------------------------------------------------------- script calls from the GUI thread

QStringList cTestRunner::enumerateTests()
{
    QMutexLocker l(&m_luaMutex);
    QStringList names;
    if (!m_lua)
        return names;
    lua_State *L = m_lua;
    const int top = lua_gettop(L);
    lua_pushcfunction(L, errorHandler);
    lua_getglobal(L, "vk_enumerate_tests");
    if (lua_pcall(L, 0, 1, top + 1) == 0 && lua_istable(L, -1)) {
        for (int i = 1;; ++i) {
            lua_rawgeti(L, -1, i);
            if (lua_type(L, -1) != LUA_TSTRING) {
                lua_pop(L, 1);
                break;
            }
            size_t len = 0;
            const char *s = lua_tolstring(L, -1, &len);
            const QString name = vk::fromLocal8(s, int(len));
            lua_pop(L, 1);
            if (name.isEmpty())
                break;
            names << name;
        }
    } else if (lua_type(L, -1) == LUA_TSTRING) {
        log(QStringLiteral("vk_enumerate_tests: %1").arg(vk::fromLocal8(lua_tostring(L, -1))), 3);
    }
    lua_settop(L, top);
    return names;
}

bool cTestRunner::isRestartAllowed(const QString &text, QString *error)
{
    QMutexLocker l(&m_luaMutex);
    if (!m_lua) {
        if (error)
            *error = QStringLiteral("Failed to call is_restart_allowed");
        return false;
    }
    lua_State *L = m_lua;
    const int top = lua_gettop(L);
    lua_pushcfunction(L, errorHandler);
    lua_getglobal(L, "is_restart_allowed");
    {
        const QByteArray arg = vk::toLocal8(text);
        lua_pushlstring(L, arg.constData(), size_t(arg.size()));
    }
    bool result = false;
    if (lua_pcall(L, 1, 1, top + 1) != 0) {
        if (error)
            *error = QStringLiteral("Failed to call is_restart_allowed");
    } else if (!lua_isboolean(L, -1)) {
        if (error)
            *error = QStringLiteral("Function is_restart_allowed should return boolean");
    } else {
        result = lua_toboolean(L, -1);
    }
    lua_settop(L, top);
    return result;
}

// ---------------------------------------------------------------- operator questions

bool cTestRunner::waitForReply(const QString &title, const QString &text, const QStringList &names, QVariantList *reply)
{
    while (m_replySignal.tryAcquire(1)) {
    }
    emit askUser(title, text, names);
    // Waits in slices so that a cancel or a disconnect is seen while the operator thinks.
    for (;;) {
        if (m_replySignal.tryAcquire(1, 100))
            break;
        if (cancelPredicate() || m_stop.get() || m_quit.get())
            return false;
    }
    QMutexLocker l(&m_replyMutex);
    *reply = m_replyValues;
    return true;
}

// ---------------------------------------------------------------- thread

void cTestRunner::run()
{
    try {
        log(QStringLiteral("test thread started"));
        for (;;) {
            while (!m_actionSignal.tryAcquire(1, 10000)) {
                if (m_quit.get())
                    return;
            }
            log(QStringLiteral("TestRunner: got action"), 0);
            if (m_quit.get())
                return;
            log(QStringLiteral("try to get current state"));
            const int s = state();
            switch (s) {
            case StateNone:
            case StateStarted:
                log(QStringLiteral("TestRunner: none or started"));
                msleep(100);
                break;
            case StateStopped:
                log(QStringLiteral("TestRunner: stoped"));
                return;
            case StateInit: {
                log(QStringLiteral("TestRunner: init"));
                clearResults();
                setError(false);
                setInitCanceled(false);
                bool ok = initDevice();
                log(QStringLiteral("init result = %1").arg(ok ? 1 : 0));
                const bool canceled = initCanceled();
                if (canceled)
                    ok = false;
                m_portOpen.set(ok);
                if (!ok) {
                    if (m_ownPort)
                        port::close_port(m_device, 300);
                    closeLua();
                }
                setState(ok ? StateReady : StateStarted);
                emit initFinished(canceled ? 3 : ok ? 0 : 2);
                m_actionSignal.release();
                break;
            }
            case StateDeinit: {
                log(QStringLiteral("TestRunner: deinit"));
                bool ok = true;
                if (m_portOpen.get()) {
                    QMutexLocker l(&m_luaMutex);
                    ok = callDeviceFunction("deinit_test_env");
                    if (!ok)
                        log(tr("Failed to deinit test environment for device '%1'").arg(m_device.name), 3);
                }
                if (m_portOpen.get() && m_ownPort)
                    port::close_port(m_device, 300);
                closeLua();
                m_portOpen.set(false);
                setState(StateStarted);
                m_actionSignal.release();
                m_cli = nullptr;
                emit deinitFinished(ok ? 0 : 2);
                break;
            }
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
        throw;      // a terminated thread unwinds through here
    } catch (...) {
        log(QStringLiteral("TestRunner: unexpected failure in the test thread"), 3);
    }
}

void cTestRunner::closePortBranch()
{
    if (m_reboot.get() && m_cli) {
        log(QStringLiteral("Trying to reboot device '%1'").arg(m_device.name));
        void *h = port::calc_io_handle(m_device);
        char *answer = nullptr;
        uint32_t len = 0;
        m_cli->cli(h, "CLI", 3, &answer, &len, m_ctx.get(), 2000);
        log(QStringLiteral("CLI: %1").arg(answer ? vk::fromLocal8(answer) : QString()));
        free(answer);
        answer = nullptr;
        vk::sleepMs(500);
        m_cli->cli(h, "RESTART NOBOOT", 14, &answer, &len, m_ctx.get(), 3000);
        log(QStringLiteral("restart: %1").arg(answer ? vk::fromLocal8(answer) : QString()));
        free(answer);
    }
    port::close_port(m_device, 1000);
    // The Lua state belongs to the closed connection; the port is no longer ours.
    closeLua();
    m_portOpen.set(false);
    m_cli = nullptr;
    setState(StateStarted);
}

void cTestRunner::closeLua()
{
    QMutexLocker l(&m_luaMutex);
    if (m_lua)
        lua_close(m_lua);
    m_lua = nullptr;
}

// ---------------------------------------------------------------- init

bool cTestRunner::runChunk(const QByteArray &code, const QByteArray &chunkName, bool sandboxed, QString *error)
{
    lua_State *L = m_lua;
    const int top = lua_gettop(L);
    lua_pushcfunction(L, errorHandler);
    if (luaL_loadbuffer(L, code.constData(), size_t(code.size()), chunkName.constData()) != 0) {
        *error = vk::fromLocal8(lua_tostring(L, -1));
        lua_settop(L, top);
        return false;
    }
    if (sandboxed && !applySandbox(L, error)) {
        lua_settop(L, top);
        return false;
    }
    if (lua_pcall(L, 0, LUA_MULTRET, top + 1) != 0) {
        const char *msg = lua_tostring(L, -1);
        *error = msg ? vk::fromLocal8(msg) : QStringLiteral("(error object is not a string)");
        lua_settop(L, top);
        return false;
    }
    lua_settop(L, top);
    *error = QString();
    return true;
}

bool cTestRunner::loadFolder(const QString &relative)
{
    QDir dir(QDir(scriptsRoot()).filePath(relative));
    const QFileInfoList files = dir.entryInfoList({QStringLiteral("*.lua")}, QDir::Files | QDir::Readable, QDir::Name);
    for (const QFileInfo &fi : files) {
        QFile f(fi.absoluteFilePath());
        if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
            initError(tr("can't open script (%1)").arg(fi.fileName()));
            return false;
        }
        const QByteArray code = f.readAll();
        if (code.isEmpty()) {
            initError(tr("script is empty (%1)").arg(fi.fileName()));
            return false;
        }
        QString err;
        // Named after its file so that errors show "scripts/test/x.lua:12: ...".
        const QByteArray chunk = "@" + QFile::encodeName(relative + QLatin1Char('/') + fi.fileName());
        if (!runChunk(code, chunk, false, &err)) {
            initError(tr("can't execute script (%1)").arg(fi.fileName()));
            initError(err);
            return false;
        }
    }
    return true;
}

bool cTestRunner::callDeviceFunction(const char *name)
{
    lua_State *L = m_lua;
    if (!L)
        return false;
    const int top = lua_gettop(L);
    const QString fname = QString::fromLatin1(name);
    lua_getglobal(L, name);
    if (lua_isfunction(L, -1)) {
        lua_pop(L, 1);
        lua_pushcfunction(L, errorHandler);
        lua_getglobal(L, name);
        const int code = lua_pcall(L, 0, 1, top + 1);
        if (code != 0) {
            log(tr("Failed to execute function '%1' for device '%2': code = %3").arg(fname, m_device.name).arg(code), 3);
            log(vk::fromLocal8(lua_tostring(L, -1)), 3);
            lua_settop(L, top);
            return false;
        }
        if (!lua_isboolean(L, -1))
            log(QStringLiteral("[%1]: result is not a boolean type").arg(fname), 2);
        const bool result = lua_toboolean(L, -1);
        lua_settop(L, top);
        if (result)
            log(QStringLiteral("Function '%1' was successfuly called for device '%2'").arg(fname, m_device.name));
        return result;
    }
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
    QMutexLocker luaLock(&m_luaMutex);
    closeLua();
    m_cli = nullptr;
    m_lua = luaL_newstate();
    if (!m_lua) {
        log(tr("Can't initialize LUA"), 3);
        return false;
    }
    lua_State *L = m_lua;
    luaL_openlibs(L);
    registerHostFunctions(L);
    lua_pushlightuserdata(L, m_ctx.get());
    lua_setglobal(L, "call_ctx");
    {
        QString err;
        if (!prepareSandbox(L, &err)) {
            initError(err);
            return false;
        }
    }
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
    lua_pushcfunction(L, hostPrint);
    lua_setglobal(L, "print");

    if (!loadFolder(QStringLiteral("scripts/general")) || !loadFolder(QStringLiteral("scripts/test")))
        return false;

    if (m_ownPort && !port::open_port(m_device))
        return false;

    // The device as a Lua table; every text in it comes from outside, so it is quoted.
    QString items;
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
        if (!runChunk(vk::toLocal8(deviceText), "=vk_io_device", false, &err)) {
            initError(tr("can't execute device scripts (%1)").arg(err));
        }
    }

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
        const int code = lua_pcall(L, 2, 1, top + 1);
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
    const _iRes *res = m_pm ? m_pm->resPlugin(m_device) : nullptr;
    const QByteArray id = vk::toLocal8(m_device.id);
    if (res && res->begin_transfer && res->begin_transfer(handle, id.constData(), m_ctx.get()) == 1) {
        log(QStringLiteral("Res transver inited"));
        if (initCanceled()) {
            log(QStringLiteral("Canceled by user"));
            return false;
        }
        m_cli = m_pm->cliPlugin(m_device);
        const vk::Deadline appWait(420000);
        for (;;) {
            char *answer = nullptr;
            uint32_t len = 0;
            const int ok = m_cli ? m_cli->cli(handle, "GET_APP_RUN_STATE", 17, &answer, &len, m_ctx.get(), 1500) : 0;
            bool started = false;
            if (ok == 1) {
                const QString text = answer ? vk::fromLocal8(answer) : QStringLiteral("NULL");
                log(QStringLiteral("%1 = '%2'").arg(QStringLiteral("GET_APP_RUN_STATE"), text));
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
            vk::sleepMs(500);
            if (initCanceled()) {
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

        unsigned char *data = nullptr;
        uint32_t size = 0;
        const int got = res->get_file ? res->get_file(handle, id.constData(), "/statfs/veska_tools_tests.out", &data,
                                                      &size, m_ctx.get())
                                      : 0;
        if (got == 1 && data) {
            const QByteArray code(reinterpret_cast<const char *>(data), int(size));
            free(data);
            lua_State *Ls = m_lua;
            const int top = lua_gettop(Ls);
            lua_pushcfunction(Ls, errorHandler);
            if (luaL_loadbuffer(Ls, code.constData(), size_t(code.size()), "@veska_tools_tests") != 0) {
                initError(tr("can't load script (/statfs/veska_tools_tests.out)"));
                log(vk::fromLocal8(lua_tostring(Ls, -1)), 3);
                lua_settop(Ls, top);
                m_cli = nullptr;
                return false;
            }
            // A script read from the device is outside input: it runs restricted.
            QString err;
            if (!applySandbox(Ls, &err) || lua_pcall(Ls, 0, LUA_MULTRET, top + 1) != 0) {
                if (err.isEmpty())
                    err = vk::fromLocal8(lua_tostring(Ls, -1));
                initError(tr("can't exec script (/statfs/veska_tools_tests.out)"));
                log(err, 3);
                lua_settop(Ls, top);
                m_cli = nullptr;
                return false;
            }
            lua_settop(Ls, top);
            lua_pushboolean(Ls, 1);
            lua_setglobal(Ls, "vk_already_in_cli_mode");
            deviceTests = true;
        } else {
            free(data);
            log(tr("can't load tests from device, using local tests"), 2);
            lua_pushboolean(L, 1);
            lua_setglobal(L, "vk_already_in_cli_mode");
        }
    }
    if (!deviceTests && !loadFolder(QStringLiteral("tests")))
        return false;

    const bool ok = callDeviceFunction("init_test_env");
    if (!ok)
        log(tr("Failed to init test environment for device '%1'").arg(m_device.name), 3);
    return ok;
}

// ---------------------------------------------------------------- tests

bool cTestRunner::acquireTest()
{
    // Waits in slices so that a stop that raced with the start of the loop is still seen.
    for (;;) {
        if (m_testSignal.tryAcquire(1, 200))
            return true;
        if (m_stop.get() || m_quit.get() || state() != StateReady)
            return false;
    }
}

void cTestRunner::updateStatistics(cTestHandle &handle)
{
    QMutexLocker l(&m_statMutex);
    sStat st = m_stats.value(handle.name());
    ++st.runs;
    switch (handle.status()) {
    case StatusOk: ++st.ok; break;
    case StatusError: ++st.errors; break;
    case StatusWarning: ++st.warnings; break;
    default: break;
    }
    handle.setStatistics(int(st.runs), int(st.ok));
    m_stats.insert(handle.name(), st);
}

void cTestRunner::testLoop()
{
    setError(false);
    m_stop.set(false);
    m_pending.set(m_testSignal.available() > 0);
    if (!acquireTest())
        return;
    for (;;) {
        if (m_stop.get())
            return;
        cTestHandle test;
        {
            QMutexLocker l(&m_queueMutex);
            if (!m_queue.isEmpty())
                test = m_queue.takeFirst();
            setCurrent(test);
        }
        if (!test.isValid()) {
            log(QStringLiteral("Invalid test skipped"), 2);
        } else {
            const QString name = test.name();
            log(QStringLiteral("Starting test '%1'").arg(name), 1);
            appendDetailed(1, QStringLiteral("Starting test '%1'").arg(name));
            test.setInfo(QString());
            test.start();
            QElapsedTimer clock;
            clock.start();
            {
                QMutexLocker luaLock(&m_luaMutex);
                lua_State *L = m_lua;
                if (!L) {
                    test.setStatus(StatusError);
                    test.setInfo(tr("The device is not initialized"));
                } else {
                    const int top = lua_gettop(L);
                    lua_pushcfunction(L, errorHandler);
                    lua_getglobal(L, "vk_exec_test");
                    {
                        const QByteArray n = vk::toLocal8(name);
                        lua_pushlstring(L, n.constData(), size_t(n.size()));
                    }
                    const int code = lua_pcall(L, 1, 1, top + 1);
                    if (code != 0) {
                        QString what;
                        switch (code) {
                        case LUA_ERRSYNTAX: what = QStringLiteral("LUA_ERRSYNTAX: syntax error"); break;
                        case LUA_ERRMEM: what = QStringLiteral("LUA_ERRMEM: memory allocation error"); break;
                        case LUA_ERRRUN: what = QStringLiteral("LUA_ERRRUN: run error"); break;
                        case LUA_ERRERR: what = QStringLiteral("LUA_ERRERR: general error"); break;
                        default: what = QStringLiteral("LUA_YIELD: YIELD "); break;
                        }
                        const char *m = lua_tostring(L, -1);
                        const QString msg = m ? vk::fromLocal8(m) : QStringLiteral("(error object is not a string)");
                        logTest(name, tr("Cannot start test '%1' (%2)").arg(name, what), 3);
                        logTest(name, msg, 3);
                        appendDetailed(3, msg);
                        test.setStatus(StatusError);
                        // The script's own last words stay when it raised after setting them.
                        const QString said = test.info();
                        if (said.isEmpty() || msg.contains(said))
                            test.setInfo(msg);
                        else
                            test.setInfo(said + QStringLiteral("; ") + msg);
                        setError(true);
                    } else {
                        const bool isBool = lua_isboolean(L, -1);
                        if (!isBool)
                            log(QStringLiteral("[%1]: result is not a boolean type").arg(QStringLiteral("vk_exec_test")), 2);
                        if (!isBool || !lua_toboolean(L, -1)) {
                            logTest(name, tr("Error executing test '%1'").arg(name), 3);
                            test.setStatus(StatusError);
                            setError(true);
                        }
                    }
                    lua_settop(L, top);
                }
            }
            if (test.status() == StatusCanceling || m_cancelAll.get()) {
                test.setStatus(StatusCanceled);
                emit testResult(name, StatusCanceled, test.info(), clock.elapsed() / 1000.0);
                emit testFinished();
                emit testsCanceled();
            } else {
                test.finish();
                if (test.status() == StatusRunning)
                    test.setStatus(StatusOk);
                updateStatistics(test);
                const QString info = test.info();
                const QString line = QStringLiteral("Test '%1' finished with status: %2%3")
                                         .arg(name, statusLogWord(test.status()),
                                              info.isEmpty() ? QString()
                                                             : QStringLiteral(", ")
                                                                   + QStringLiteral("description: %1").arg(info));
                logTest(name, line, 1);
                appendDetailed(1, line);
                appendShort(test.summary() + QStringLiteral("\n"));
                emit testResult(name, test.status(), info, clock.elapsed() / 1000.0);
                emit testFinished();

                if (m_testSignal.available() == 0 && m_repeat.get()) {
                    QList<cTestHandle> again;
                    {
                        QMutexLocker l(&m_runMutex);
                        if (m_attemptsLeft < 1) {
                            log(QStringLiteral("All attempts finished"), 1);
                            m_runList.clear();
                        } else {
                            log(QStringLiteral("Run attempts left: %1").arg(m_attemptsLeft), 1);
                            --m_attemptsLeft;
                            again = m_runList;
                        }
                    }
                    if (again.isEmpty()) {
                        m_repeat.set(false);
                    } else {
                        appendShort(QStringLiteral("\n\n"));
                        for (cTestHandle &h : again) {
                            h.resetTimes();
                            msleep(10);
                            enqueue(h);
                        }
                    }
                }
            }
        }
        m_pending.set(m_testSignal.available() > 0);
        if (!acquireTest())
            return;
    }
}
