// The test loop: one queued test after another on the runner's thread.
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
using namespace testrunner::detail;

// ---------------------------------------------------------------- tests

bool cTestRunner::acquireTest()
{
    // Waits in slices so that a stop that raced with the start of the loop is still seen.
    for (;;) {
        // Each success takes one permit of m_testSignal, one per test to take from the queue. A
        // 200 ms timeout means nothing was queued for that slice.
        if (m_testSignal.tryAcquire(1, 200))
            return true;
        // The queue stood idle for a slice: the run is over.
        endRecordedRun();
        // After an idle slice the loop ends only on a stop, a quit or a state other than Ready.
        // Otherwise it keeps waiting, so a test queued later in the same Ready state is still
        // picked up.
        if (m_stop.get() || m_quit.get() || state() != StateReady)
            return false;
    }
}

// ---------------------------------------------------------------- records

void cTestRunner::setRecords(records::cRecordStore *store, const records::sRunRecord &base)
{
    // A run being recorded ends in the store it began in.
    endRecordedRun();
    // The lock is taken only after endRecordedRun, which locks the same non-recursive m_recMutex
    // itself; locking before that call would deadlock.
    QMutexLocker l(&m_recMutex);
    m_store = store;
    m_recBase = base;
    // A base record without a kind is recorded as a "test" run.
    if (m_recBase.kind.isEmpty())
        m_recBase.kind = QStringLiteral("test");
}

QString cTestRunner::recordError() const
{
    QMutexLocker l(&m_recMutex);
    return m_recError;
}

void cTestRunner::clearRecordError()
{
    QMutexLocker l(&m_recMutex);
    m_recError.clear();
}

qint64 cTestRunner::lastRecordId() const
{
    QMutexLocker l(&m_recMutex);
    // While a run is open its own id is returned. Once it has ended, m_recId is 0 and the id kept
    // by endRecordedRun is returned. If beginRun had failed, that kept id is itself 0.
    return m_recId ? m_recId : m_lastRecId;
}

void cTestRunner::noteRecordError(const QString &error)
{
    // Every failure is logged, but only the first one since the last clearRecordError() is kept.
    // The lock comes after log() and is never held across it.
    log(QStringLiteral("Test record not written: %1").arg(error), 3);
    QMutexLocker l(&m_recMutex);
    if (m_recError.isEmpty())
        m_recError = error;
}

void cTestRunner::recordTest(const QString &name, int status, const QString &info, const QDateTime &startedUtc,
                             qint64 ms)
{
    // The store and id are copied under m_recMutex so that the store's own writes below run
    // without holding it.
    records::cRecordStore *store = nullptr;
    qint64 id = 0;
    {
        QMutexLocker l(&m_recMutex);
        // With no store set, nothing is recorded and the flags are left untouched.
        if (!m_store)
            return;
        store = m_store;
        if (!m_recOpen) {
            // The first test of a run opens its record.
            m_recOpen = true;
            m_recFailed = m_recStopped = false;
            const sConnectionInfo i = connectionInfo();
            records::sRunRecord r = m_recBase;
            r.started = startedUtc;
            r.port = m_device.path();
            r.deviceId = m_device.id;
            r.board = i.board;
            r.identityStart.numberDevice = i.serial;
            r.planName = i.scripts;
            r.planSha256 = i.scriptsSha256;
            QString error;
            // beginRun returns 0 on failure. m_recOpen still stays true, so later tests of the
            // same run do not try to begin it again; their rows are dropped at the id check below.
            m_recId = store->beginRun(r, &error);
            if (!m_recId) {
                // Unlocked around noteRecordError because it locks m_recMutex itself (a plain
                // QMutex, so relocking from the same thread would deadlock).
                l.unlock();
                noteRecordError(error);
                l.relock();
            }
        }
        id = m_recId;
        // The flags only ever accumulate over a run. A single warning is enough to give the whole
        // run a fail verdict, and a single cancel marks it stopped.
        m_recFailed = m_recFailed || status == StatusError || status == StatusWarning;
        m_recStopped = m_recStopped || status == StatusCanceled;
    }
    if (!id)
        return;
    // The records' own words: what the exports count as failed or skipped.
    records::sTestRow row;
    row.name = name;
    row.kind = QStringLiteral("lua");
    row.comment = info;
    // Status words for the record. A warning becomes FAIL with "warning: <info>"; for example,
    // info "low voltage" gives comment "warning: low voltage". A cancel becomes NOT RUN with
    // "stopped: <info>". Error and any other status is FAIL with the info unchanged.
    switch (status) {
    case StatusOk: row.status = QStringLiteral("PASS"); break;
    case StatusWarning:
        row.status = QStringLiteral("FAIL");
        row.comment = info.isEmpty() ? QStringLiteral("warning") : QStringLiteral("warning: ") + info;
        break;
    case StatusCanceled:
        row.status = QStringLiteral("NOT RUN");
        row.comment = info.isEmpty() ? QStringLiteral("stopped") : QStringLiteral("stopped: ") + info;
        break;
    default: row.status = QStringLiteral("FAIL"); break;
    }
    row.started = startedUtc;
    row.durationMs = ms;
    QString error;
    // A failed row write is noted, but the run stays open, so later tests still try to add their
    // rows.
    if (!store->addTest(id, row, &error))
        noteRecordError(error);
}

void cTestRunner::endRecordedRun(const QString &why)
{
    records::cRecordStore *store = nullptr;
    qint64 id = 0;
    records::sRunRecord end;
    {
        QMutexLocker l(&m_recMutex);
        // Returns at once when no run is open. acquireTest calls this on every idle 200 ms slice,
        // so runRecorded is emitted only once per run.
        if (!m_recOpen)
            return;
        m_recOpen = false;
        store = m_store;
        id = m_recId;
        // The closing run's id is kept for lastRecordId(); it is 0 when beginRun had failed.
        m_lastRecId = m_recId;
        m_recId = 0;
        // `why` says what stopped a run that was cut short; a run that had
        // ended keeps its own verdict.
        const bool stopped = m_recStopped;
        // The verdict is chosen by priority: stopped, then fail, then pass. For example, a run
        // with one warning and one canceled test ends kStopped.
        end.verdict = QLatin1String(stopped ? records::kStopped : m_recFailed ? records::kFail : records::kPass);
        // `why` is kept only for a stopped run; a run that ended on its own ignores it.
        if (stopped)
            end.error = why;
    }
    QString error;
    // With no store or a 0 id nothing is written. runRecorded is still emitted, and then carries
    // id 0.
    if (store && id && !store->finishRun(id, end, &error))
        noteRecordError(error);
    // recordError() locks m_recMutex, so it is called here, outside the block above. It reports
    // the first failure since the last clear, which may belong to an earlier run.
    emit runRecorded(id, end.verdict, recordError());
}

void cTestRunner::updateStatistics(cTestHandle &handle)
{
    QMutexLocker l(&m_statMutex);
    // value() gives a zeroed sStat for a test name not seen before.
    sStat st = m_stats.value(handle.name());
    ++st.runs;
    // Canceled and any other status add only to runs, not to ok, warnings or errors.
    switch (handle.status()) {
    case StatusOk: ++st.ok; break;
    case StatusError: ++st.errors; break;
    case StatusWarning: ++st.warnings; break;
    default: break;
    }
    // The handle receives only the total runs and the ok count.
    handle.setStatistics(int(st.runs), int(st.ok));
    m_stats.insert(handle.name(), st);
}

void cTestRunner::testLoop()
{
    // The error flag and the stop request are reset each time the loop is entered from the Ready
    // state.
    setError(false);
    m_stop.set(false);
    // m_pending tells whether more queued tests remain beyond the one about to be taken.
    m_pending.set(m_testSignal.available() > 0);
    // Returns without running anything when a stop, quit or state change is seen before any test
    // was queued.
    if (!acquireTest())
        return;
    for (;;) {
        if (m_stop.get())
            return;
        cTestHandle test;
        {
            QMutexLocker l(&m_queueMutex);
            // A permit with an empty queue leaves `test` invalid; it is logged and skipped below.
            if (!m_queue.isEmpty())
                test = m_queue.takeFirst();
            // The current test is published while the queue is still locked.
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
            const QDateTime startedUtc = QDateTime::currentDateTimeUtc();
            QElapsedTimer clock;
            clock.start();
            {
                // The Lua mutex is held for the whole script call, so enumerateTests waits until
                // the test has ended.
                QMutexLocker luaLock(&m_luaMutex);
                lua_State *L = m_lua;
                // m_lua is null after closeLua, for example once a failed init or a close has
                // discarded the state.
                if (!L) {
                    test.setStatus(StatusError);
                    test.setInfo(tr("The device is not initialized"));
                } else {
                    // The stack top is saved so that lua_settop below removes the handler, the
                    // function and its result together.
                    const int top = lua_gettop(L);
                    // The error handler sits at index top + 1, which guardedCall receives as
                    // errfunc.
                    lua_pushcfunction(L, errorHandler);
                    lua_getglobal(L, "vk_exec_test");
                    {
                        const QByteArray n = vk::toLocal8(name);
                        lua_pushlstring(L, n.constData(), size_t(n.size()));
                    }
                    // vk_exec_test is called with the test name as its only argument and one
                    // result.
                    const int code = guardedCall(1, 1, top + 1, Phase::Test);
                    // An interrupt without an exceeded time budget is a cancel. A time-budget
                    // interrupt falls through to the error branch instead.
                    const bool cancelled = m_guard->interrupted() && !m_guard->overBudget();
                    if (code != 0 && cancelled) {
                        // Unwound on a cancel: the test ends Canceled below, not Error.
                        logTest(name, tr("Test '%1' was stopped: %2").arg(name, QLatin1String(kCancelledMessage)), 2);
                        appendDetailed(2, QLatin1String(kCancelledMessage));
                        // A test already marked Canceled keeps that status; otherwise Canceling
                        // makes the check after this block end it as Canceled.
                        if (test.status() != StatusCanceled)
                            test.setStatus(StatusCanceling);
                        test.setInfo(QLatin1String(kCancelledMessage));
                    } else if (code != 0) {
                        QString what;
                        switch (code) {
                        case LUA_ERRSYNTAX: what = QStringLiteral("LUA_ERRSYNTAX: syntax error"); break;
                        case LUA_ERRMEM: what = QStringLiteral("LUA_ERRMEM: memory allocation error"); break;
                        case LUA_ERRRUN: what = QStringLiteral("LUA_ERRRUN: run error"); break;
                        case LUA_ERRERR: what = QStringLiteral("LUA_ERRERR: general error"); break;
                        default: what = QStringLiteral("LUA_YIELD: YIELD "); break;
                        }
                        // lua_tostring returns null for an error object that is neither a string
                        // nor a number.
                        const char *m = lua_tostring(L, -1);
                        QString msg = m ? vk::fromLocal8(m) : QStringLiteral("(error object is not a string)");
                        // A refused allocation replaces the script's message with the cap in MiB;
                        // for example, a cap of 268435456 bytes >> 20 gives 256.
                        if (code == LUA_ERRMEM || m_guard->memoryRefused())
                            msg = tr("not enough memory (a script may use at most %1 MiB)").arg(m_guard->cap() >> 20);
                        logTest(name, tr("Cannot start test '%1' (%2)").arg(name, what), 3);
                        logTest(name, msg, 3);
                        appendDetailed(3, msg);
                        test.setStatus(StatusError);
                        // The script's own last words stay when it raised after setting them.
                        const QString said = test.info();
                        // The texts are merged only when they differ. If the script had set info
                        // "sensor absent" and msg does not contain it, the info becomes "sensor
                        // absent; <msg>".
                        if (said.isEmpty() || msg.contains(said))
                            test.setInfo(msg);
                        else
                            test.setInfo(said + QStringLiteral("; ") + msg);
                        setError(true);
                    } else {
                        // Only a boolean true passes. A non-boolean result, even a truthy one such
                        // as 1, marks the test Error.
                        const bool isBool = lua_isboolean(L, -1);
                        if (!isBool)
                            log(QStringLiteral("[%1]: result is not a boolean type").arg(QStringLiteral("vk_exec_test")), 2);
                        if (!isBool || !lua_toboolean(L, -1)) {
                            logTest(name, tr("Error executing test '%1'").arg(name), 3);
                            test.setStatus(StatusError);
                            setError(true);
                        }
                    }
                    // Restores the stack to the height it had before the call, whatever the
                    // outcome.
                    lua_settop(L, top);
                }
            }
            // The record's row is written before the table shows the end:
            // what the operator sees as finished is in the store.
            if (test.status() == StatusCanceling || m_cancelAll.get()) {
                recordTest(name, StatusCanceled, test.info(), startedUtc, clock.elapsed());
                test.setStatus(StatusCanceled);
                emit testResult(name, StatusCanceled, test.info(), clock.elapsed() / 1000.0);
                emit testFinished();
                emit testsCanceled();
            } else {
                // A cancel that comes once the script has returned is too late:
                // the test ended with what it reported.
                int final = test.status();
                // Running means the script left no verdict, so it passes. A Canceling seen here is
                // also treated as Ok.
                if (final == StatusRunning || final == StatusCanceling)
                    final = StatusOk;
                recordTest(name, final, test.info(), startedUtc, clock.elapsed());
                test.finish();
                test.setStatus(final);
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

                // A new pass is considered only when no permits remain, that is, after the last
                // queued test of the pass has finished.
                if (m_testSignal.available() == 0 && m_repeat.get()) {
                    QList<cTestHandle> again;
                    {
                        QMutexLocker l(&m_runMutex);
                        // m_attemptsLeft counts the passes still to run. With 2 left, two more
                        // passes are queued; on the next check the run list is cleared and
                        // repeating ends.
                        if (m_attemptsLeft < 1) {
                            log(QStringLiteral("All attempts finished"), 1);
                            m_runList.clear();
                        } else {
                            log(QStringLiteral("Run attempts left: %1").arg(m_attemptsLeft), 1);
                            --m_attemptsLeft;
                            again = m_runList;
                        }
                    }
                    // An empty list, either because attempts ran out or because the run list was
                    // empty, switches repeating off.
                    if (again.isEmpty()) {
                        m_repeat.set(false);
                    } else {
                        appendShort(QStringLiteral("\n\n"));
                        for (cTestHandle &h : again) {
                            h.resetTimes();
                            msleep(10);
                            // A Stop all while the next pass is queued ends the run here.
                            if (!enqueue(h, true)) {
                                QMutexLocker r(&m_recMutex);
                                if (m_recOpen)
                                    m_recStopped = true;
                                break;
                            }
                        }
                    }
                }
            }
        }
        // No test runs now: a cancel of the finished one must not reach deinit_test_env.
        setCurrent(cTestHandle());
        // m_pending is recomputed after each test, before waiting for the next one.
        m_pending.set(m_testSignal.available() > 0);
        if (!acquireTest())
            return;
    }
}
