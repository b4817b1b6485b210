/*
 * A QThread that runs the Lua test scripts for one device. GUI-side calls such as init, deinit,
 * closePort, runTests and the cancels only set flags and state, then release m_actionSignal or
 * m_testSignal for the thread; queued tests are cTestHandles whose rows the thread updates.
 * Process-wide globals hold the single runner, its state, the current test and the init-cancel and
 * error flags, each under its own mutex, so host functions called from Lua can reach them. Every
 * Lua call goes through guardedCall, which wraps lua_pcall in a cLuaGuard scope with a cancel
 * predicate and a time budget chosen by phase. GUI-thread queries share the Lua state under
 * m_luaMutex, and destruction cancels, then waits in stages, terminating the thread only as a last
 * resort.
 */
#include "testrunner.h"

#include "hostfunctions_p.h"
#include "luaguard_p.h"
#include "teststatus.h"
#include "testrunner_p.h"

#include "ctxstore/context.h"
#include "logeng/logengine.h"
#include "plughost/plughost.h"
#include "vkbase/paths.h"
#include "vkbase/text1251.h"
#include "vkbase/timescale.h"
#include "vkbase/version.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>

#include <cstdlib>
#include <cxxabi.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

using namespace testrunner;
using namespace testrunner::detail;

// ---------------------------------------------------------------- process-wide state
// The host functions find the runner and the running test here: one runner per process.
namespace {
// Each value has its own mutex, so a reader of one never waits on a writer of another; the GUI
// thread, the runner thread and the host functions all use them.
QMutex g_runnerMutex;
cTestRunner *g_runner = nullptr;
QMutex g_stateMutex;
// Until a runner is constructed the state stays StateNone.
int g_state = StateNone;
QMutex g_currentMutex;
cTestHandle g_current;
QMutex g_initCancelMutex;
bool g_initCancel = false;
QMutex g_errorMutex;
bool g_error = false;
} // namespace

namespace testrunner {
namespace detail {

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
    // The handle is stored under the lock, and currentTest returns it by value, so callers get a
    // snapshot of which row runs.
    QMutexLocker l(&g_currentMutex);
    g_current = h;
}

// Free-function form of cancelPredicate, passed as the cancel callback when the context is
// registered with the plug host.
bool pmCancel()
{
    return cTestRunner::cancelPredicate();
}

QString tr(const char *text)
{
    // Uses the context "cTestRunner", so the free functions in this namespace share the class's
    // translations.
    return QCoreApplication::translate("cTestRunner", text);
}

} // namespace detail
} // namespace testrunner

// ---------------------------------------------------------------- construction

namespace {
// How long closing waits for the thread to cancel, run deinit and end.
constexpr unsigned long kCloseBudgetMs = 6000;
} // namespace

// Without a given plug host, pm::get(false) supplies one; the guard's memory cap starts from the
// settings value.
cTestRunner::cTestRunner(QObject *parent, bool ownPort, iPlughost *pm)
    : QThread(parent), m_ownPort(ownPort), m_ctx(new cContext), m_pm(pm ? pm : pm::get(false)),
      m_guard(new cLuaGuard(size_t(defaultMemoryLimit())))
{
    // Registered so that sIODevice values can travel through queued connections.
    qRegisterMetaType<port::sIODevice>();
    {
        QMutexLocker l(&g_runnerMutex);
        // The newest runner replaces any earlier one here; the destructor clears it only if it
        // still points to this runner.
        g_runner = this;
    }
    // The current test is reset so the host functions never see a row left over from an earlier
    // runner.
    setCurrent(cTestHandle());
    setState(StateStarted);
    m_portOpen.set(false);
    if (m_pm)
        m_pm->registerContext(m_ctx.get(), nullptr, 0, pmCancel);
    // Queued, so restartRequested runs on the thread that owns this object rather than on the test
    // thread it waits for and restarts.
    connect(this, &cTestRunner::needRestart, this, &cTestRunner::restartRequested, Qt::QueuedConnection);
    start(QThread::HighPriority);
}

cTestRunner::~cTestRunner()
{
    // Closing cancels what runs (the guard unwinds a script that does not
    // return by itself), lets the thread put the device back through
    // deinit_test_env, and waits a bounded time for it.
    m_closing.set(true);
    if (isRunning()) {
        // The init-cancel flag goes first so that a running init script sees it at the guard's
        // next check.
        setInitCanceled(true);
        cancelAllTests();
        m_stop.set(true);
        m_testSignal.release();
        m_actionSignal.release();
        // First stage: up to 6 s for the thread to end on its own after the cancel and the deinit.
        if (!wait(kCloseBudgetMs)) {
            log(QStringLiteral("TestRunner: the test thread did not end in time, stopping it"), 2);
            // m_quit makes the guard's cancel predicate true in every phase, Deinit included, and
            // waitForReply returns on it at its next 100 ms slice.
            m_quit.set(true);
            m_replySignal.release();
            if (!wait(2000)) {
                // Only a call that never returns to Lua or to a wait is left:
                // cut it at its next blocking call.
                terminate();
                if (!wait(2000))
                    log(QStringLiteral("TestRunner: the test thread is stuck outside the scripts"), 3);
                // After terminate the wait is unbounded, so the Lua state and the port are
                // released only once the thread is gone.
                wait();
            }
        }
    }
    // The state becomes Stopped only after the thread has ended, so host functions never see it
    // while scripts still run.
    setState(StateStopped);
    // A run the thread could not close itself is closed here: it was stopped.
    endRecordedRun(QStringLiteral("the program was closed during the run"));
    // Lua is closed only now that no thread can still be using the state.
    closeLua();
    releasePort(300);
    if (m_pm)
        m_pm->unregisterContext(m_ctx.get());
    setCurrent(cTestHandle());
    // The lock is held to the end, so instance() never returns this runner half destroyed.
    QMutexLocker l(&g_runnerMutex);
    if (g_runner == this)
        g_runner = nullptr;
}

qint64 cTestRunner::defaultMemoryLimit()
{
    const qint64 mib = QSettings().value(QStringLiteral("TestRunner/MemoryLimitMiB"), 256).toLongLong();
    // The setting is in MiB and shifted into bytes: 256 gives 268435456; zero or a negative value
    // falls back to 256.
    return (mib > 0 ? mib : 256) << 20;
}

void cTestRunner::setMemoryLimit(qint64 bytes)
{
    // The Lua lock keeps the cap from changing during a GUI query; a value of zero or less
    // restores the default.
    QMutexLocker l(&m_luaMutex);
    m_guard->setCap(size_t(bytes > 0 ? bytes : defaultMemoryLimit()));
}

qint64 cTestRunner::memoryLimit() const
{
    return qint64(m_guard->cap());
}

void cTestRunner::releasePort(int waitMs)
{
    // Ports are shared by path inside the program: the runner closes only
    // the opening it made itself, never another page's.
    if (m_weOpened.get()) {
        port::close_port(m_device, waitMs);
        m_weOpened.set(false);
    }
}

int cTestRunner::guardedCall(int nargs, int nresults, int errfunc, Phase phase)
{
    lua_State *L = m_lua;
    std::function<bool()> cancel;
    qint64 budget = -1;
    // Init and Test run without a time budget (-1) and end only by their cancel predicate; Deinit
    // and Query always have one.
    switch (phase) {
    case Phase::Init:
        cancel = [this] { return initCanceled() || m_closing.get() || m_quit.get(); };
        break;
    case Phase::Test:
        cancel = [this] {
            // Reading the current handle's status lets cancelCurrentTest's StatusCanceling stop a
            // script at the guard's next check.
            const int s = currentTest().status();
            return s == StatusCanceling || s == StatusCanceled || m_closing.get() || m_quit.get();
        };
        break;
    case Phase::Deinit:
        // Putting the device back is short; a script that loops here must not keep the port.
        cancel = [this] { return m_quit.get(); };
        // Closing gives deinit 3 s, which fits inside the destructor's 6 s first stage; otherwise
        // it gets 10 s.
        budget = m_closing.get() ? 3000 : 10000;
        break;
    case Phase::Query:
        // The window waits for these answers.
        cancel = [this] { return m_closing.get(); };
        budget = 3000;
        break;
    }
    int code;
    {
        cGuardScope scope(*m_guard, cancel, budget);
        code = lua_pcall(L, nargs, nresults, errfunc);
    }
    // After a failed or unwound call a full collection frees what the call left behind.
    if (code != 0)
        lua_gc(L, LUA_GCCOLLECT, 0);
    return code;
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
    // Closing cancels in every state; Ready and Deinit cancel on a canceling or canceled current
    // test, Init on the init-cancel flag, and any other state never does.
    cTestRunner *r = instance();
    if (!r)
        return false;
    if (r->isClosing())
        return true;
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

sConnectionInfo cTestRunner::connectionInfo() const
{
    QMutexLocker l(&m_infoMutex);
    return m_info;
}

QString cTestRunner::resultsHeader() const
{
    const sConnectionInfo i = connectionInfo();
    return QStringLiteral("Device: %1 (%2), board type: %3, serial number: %4\nTests: %5\nConnected: %6, saved: %7\n"
                          "Program: %8 %9.%10.%11.%12\n\n")
        .arg(i.id, i.name, i.board.isEmpty() ? QStringLiteral("unknown") : i.board,
             i.serial.isEmpty() ? QStringLiteral("unknown") : i.serial, i.scripts,
             i.connectedAt.toString(Qt::ISODate), QDateTime::currentDateTime().toString(Qt::ISODate),
             QString::fromLatin1(vk::kApplication))
        .arg(vk::kVersionMajor).arg(vk::kVersionMinor).arg(vk::kVersionPatch).arg(vk::kVersionBuild);
}

QString cTestRunner::resultsFileName() const
{
    const sConnectionInfo i = connectionInfo();
    // The serial is preferred, then the id, then the word "results".
    QString who = !i.serial.isEmpty() ? i.serial : !i.id.isEmpty() ? i.id : QStringLiteral("results");
    // A device's text becomes part of a file name: only plain characters.
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9._-]+"));
    // Each run of other characters becomes one underscore: "AB 12/3" turns into "AB_12_3".
    who.replace(unsafe, QStringLiteral("_"));
    // A leading dot is prefixed with an underscore, e.g. ".." becomes "_..", so the name is never
    // hidden or a parent reference.
    if (who.startsWith(QLatin1Char('.')))
        who.prepend(QLatin1Char('_'));
    // The name is cut to 64 characters, then an underscore and a yyyy-MM-dd_HH-mm-ss timestamp are
    // added.
    return QStringLiteral("%1_%2.txt").arg(who.left(64), QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")));
}

QString cTestRunner::scriptsRoot()
{
    return vk::rootDir();
}

// ---------------------------------------------------------------- logging

void cTestRunner::log(const QString &text, int level)
{
    logs::get()->addMessage(text, level, QDateTime::currentDateTime(), QStringLiteral("LOCAL"), QStringLiteral("LOCAL"));
    // While connecting, the first error is the reason the page shows.
    if (level == iLogEngine::ERROR && state() == StateInit) {
        QMutexLocker l(&m_infoMutex);
        if (m_connectError.isEmpty())
            m_connectError = text;
    }
}

QString cTestRunner::lastConnectError() const
{
    QMutexLocker l(&m_infoMutex);
    return m_connectError;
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
    // The previous connect error is cleared, the state is set to Init and only then is the action
    // semaphore released, so the woken thread sees Init.
    log(QStringLiteral("Test runner init called"));
    {
        QMutexLocker l(&m_infoMutex);
        m_connectError.clear();
    }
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
    // Tests are cancelled and stop is set before the state turns to Deinit, and both waits are
    // woken.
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
    // One block per test in the container's order, e.g. "name:\n    run count - 3\n    ok - 2
    // ...".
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

bool cTestRunner::hasResults()
{
    QMutexLocker l(&m_shortMutex);
    return !m_shortLog.isEmpty();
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
    {
        QMutexLocker l(&m_detailMutex);
        m_detailedLog.clear();
    }
    // The error flag and the results describe one run: a new run starts clean.
    setError(false);
    // And gets a record of its own, however soon it follows the last one.
    endRecordedRun();
}

bool cTestRunner::enqueue(cTestHandle handle, bool repeat)
{
    QMutexLocker l(&m_queueMutex);
    // The next pass of a run that was cancelled meanwhile is not queued, and
    // does not undo the cancel.
    if (repeat && m_cancelAll.get())
        return false;
    m_queue.append(handle);
    // The row is reset to Enqueued with empty info and progress -1 before the test semaphore wakes
    // the thread.
    handle.setStatus(StatusEnqueued);
    handle.setInfo(QString());
    handle.setProgress(-1);
    m_testSignal.release();
    m_pending.set(true);
    m_cancelAll.set(false);
    return true;
}

void cTestRunner::runTests(const QList<cTestHandle> &tests, int repeatCount)
{
    // A count below one queues nothing; m_attemptsLeft counts the passes after this one, so a
    // repeatCount of 3 stores 2.
    if (repeatCount < 1)
        return;
    {
        QMutexLocker l(&m_runMutex);
        m_runList = tests;
        m_attemptsLeft = repeatCount - 1;
    }
    m_repeat.set(true);
    // Old results and the error flag go before the first pass is queued.
    clearResults();
    for (const cTestHandle &h : tests)
        enqueue(h);
}

void cTestRunner::runTest(const sTestCells &cells)
{
    // Building a handle from the cells clears the row's times and statistics text.
    enqueue(cTestHandle(cells));
}

void cTestRunner::stopRepeats()
{
    // A cancel ends a repeated run: nothing queued later may replay its list.
    QMutexLocker r(&m_runMutex);
    m_runList.clear();
    m_attemptsLeft = 0;
    m_repeat.set(false);
}

void cTestRunner::cancelTest(const sTestCells &cells)
{
    const cTestHandle h(cells);
    stopRepeats();
    bool current = false;
    {
        QMutexLocker l(&m_queueMutex);
        // The comparison with the current test is made under the queue lock, so a test cannot move
        // from the queue to running in between.
        if (h != currentTest()) {
            log(QStringLiteral("Cancel was requested for test %1").arg(h.name()));
            for (int i = 0; i < m_queue.size(); ++i) {
                if (m_queue.at(i) == h) {
                    cTestHandle removed = m_queue.takeAt(i);
                    // A removed test returns to Unknown only if it is still Enqueued.
                    if (removed.status() == StatusEnqueued)
                        removed.setStatus(StatusUnknown);
                    break;
                }
            }
        } else {
            current = true;
        }
    }
    // The running test is cancelled outside the queue lock.
    if (current)
        cancelCurrentTest();
}

void cTestRunner::cancelCurrentTest()
{
    cTestHandle cur = currentTest();
    const int s = cur.status();
    // With nothing running or enqueued, testsCanceled is emitted at once instead of waiting for a
    // test to end.
    if (s != StatusRunning && s != StatusEnqueued) {
        emit testsCanceled();
        return;
    }
    log(QStringLiteral("Cancel was requested for test %1").arg(cur.name()));
    stopRepeats();
    // Canceling is picked up by the Test-phase guard predicate and by cancelPredicate.
    cur.setStatus(StatusCanceling);
}

void cTestRunner::cancelAllTests()
{
    log(QStringLiteral("Canceling all tests..."));
    // Whether this cuts a run short (its record then ends STOPPED); a
    // disconnect after a run that ended cuts nothing.
    bool cut = false;
    {
        // m_queueMutex is taken before m_runMutex, here as in reset.
        QMutexLocker l(&m_queueMutex);
        m_cancelAll.set(true);
        cut = !m_queue.isEmpty();
        for (cTestHandle &h : m_queue)
            if (h.status() == StatusEnqueued)
                h.setStatus(StatusCanceled);
        m_queue.clear();
        QMutexLocker r(&m_runMutex);
        // A run also counts as cut if it is repeating and passes remain, e.g. a run list of two
        // tests with m_attemptsLeft 1.
        cut = cut || (m_repeat.get() && !m_runList.isEmpty() && m_attemptsLeft > 0);
        m_runList.clear();
        m_attemptsLeft = 1;
    }
    m_repeat.set(false);
    const int current = currentTest().status();
    cut = cut || current == StatusRunning || current == StatusEnqueued || current == StatusCanceling;
    if (cut) {
        QMutexLocker l(&m_recMutex);
        if (m_recOpen)
            m_recStopped = true;
    }
    cancelCurrentTest();
}

void cTestRunner::restartThread()
{
    log(QStringLiteral("Thread restart request"), 0);
    // reset drops the port, the queue and the logs before the thread is restarted directly.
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
        // The loop gets a scaled 3 s to end before terminate is used.
        if (!wait(vk::scaledMs(3000))) {
            terminate();
            wait();
        }
    }
    vk::sleepMs(2000);
    // The flags are cleared before start, so the new thread does not stop at once.
    m_quit.set(false);
    m_stop.set(false);
    start(QThread::HighPriority);
}

void cTestRunner::reset()
{
    releasePort(300);
    m_stop.set(false);
    m_quit.set(false);
    m_pending.set(false);
    // An init in progress is reported finished, with code 2, before the state drops to None.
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
    // Stale action releases are drained so none wakes the restarted thread.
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
    // The error handler sits at top + 1, below the function, which is the index guardedCall passes
    // to lua_pcall.
    lua_pushcfunction(L, errorHandler);
    lua_getglobal(L, "vk_enumerate_tests");
    if (guardedCall(0, 1, top + 1, Phase::Query) == 0 && lua_istable(L, -1)) {
        // Entries are read from index 1 until the first non-string or empty name, so anything
        // after a gap or a number is ignored.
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
    // The stack is restored to its height on entry in every case.
    lua_settop(L, top);
    return names;
}

QString cTestRunner::testOrigin(const QString &name)
{
    QMutexLocker l(&m_luaMutex);
    if (!m_lua)
        return QString();
    lua_State *L = m_lua;
    const int top = lua_gettop(L);
    lua_getglobal(L, "vk_test_origin");
    // The function is looked up first, so scripts without vk_test_origin yield an empty origin
    // without any call.
    const bool present = lua_isfunction(L, -1);
    lua_settop(L, top);
    if (!present)
        return QString();
    lua_pushcfunction(L, errorHandler);
    lua_getglobal(L, "vk_test_origin");
    {
        const QByteArray n = vk::toLocal8(name);
        lua_pushlstring(L, n.constData(), size_t(n.size()));
    }
    QString origin;
    if (guardedCall(1, 1, top + 1, Phase::Query) == 0 && lua_type(L, -1) == LUA_TSTRING)
        origin = QFile::decodeName(lua_tostring(L, -1));
    lua_settop(L, top);
    return origin;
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
    // A failed call and a non-boolean result both return false, each with its own message.
    if (guardedCall(1, 1, top + 1, Phase::Query) != 0) {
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

bool cTestRunner::waitForReply(const QString &title, const QString &text, const QStringList &names,
                               const QStringList &answers, QVariantList *reply)
{
    // Stale replies from an earlier question are drained before asking.
    while (m_replySignal.tryAcquire(1)) {
    }
    if (answers.isEmpty())
        emit askUser(title, text, names);
    else
        emit askChoice(title, text, names, answers);
    // Waits in slices so that a cancel or a disconnect is seen while the operator thinks.
    for (;;) {
        if (m_replySignal.tryAcquire(1, 100))
            break;
        // A cancel, stop or quit returns false and leaves reply untouched.
        if (cancelPredicate() || m_stop.get() || m_quit.get())
            return false;
    }
    QMutexLocker l(&m_replyMutex);
    *reply = m_replyValues;
    // A single answer outside the list clears the whole reply: answers ["Yes","No"] with reply
    // ["Maybe"] give an empty list, yet true is still returned.
    if (!answers.isEmpty()) {
        for (const QVariant &v : *reply) {
            if (!answers.contains(v.toString())) {
                // The reply lock is released before logging, so logging never runs under it.
                l.unlock();
                log(QStringLiteral("The answer '%1' to '%2' is not one of '%3': taken as no answer")
                        .arg(v.toString(), title, answers.join(QStringLiteral("', '"))), 2);
                reply->clear();
                break;
            }
        }
    }
    return true;
}
