#pragma once
// cTestRunner: the one worker thread of the Tests page. It owns a Lua state,
// connects it to one device, loads the test scripts (from the program's
// folders or from the device) and runs queued tests one at a time.
#include "itestrunner.h"
#include "testhandle.h"
#include "vktestrunner_global.h"

#include "records/recordstore.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QRecursiveMutex>
#include <QSemaphore>
#include <QThread>
#include <QVariantList>

#include <memory>

struct lua_State;
class cContext;
class iPlughost;
struct _iCli;
namespace testrunner {
class cLuaGuard;
}

// What names a connection in saved results: the device, its board, where
// the tests came from and when.
struct sConnectionInfo
{
    QString id, name, board;
    QString serial;             // number_device, read at connect (empty when it did not answer)
    QString scripts;            // "device:/statfs/..." or the local tests folder
    QString scriptsSha256;      // of every script loaded, in load order (name, NUL, bytes)
    QDateTime connectedAt;
};

class VKTESTRUNNER_EXPORT cTestRunner : public QThread, public iTestRunner
{
    Q_OBJECT
public:
    // pm: the plug-in manager to use (tests pass a fake); null = pm::get().
    explicit cTestRunner(QObject *parent, bool ownPort, iPlughost *pm = nullptr);
    ~cTestRunner() override;

    QObject *object() override { return this; }
    void init(const port::sIODevice &device, int repeatCounter) override;
    void deinit() override;
    void closePort(bool reboot) override;
    void restartThread() override;
    QStringList enumerateTests() override;
    QString testOrigin(const QString &name) override;
    bool isRestartAllowed(const QString &text, QString *error = nullptr) override;
    void runTests(const QList<cTestHandle> &tests, int repeatCount) override;
    void runTest(const sTestCells &cells) override;
    void cancelTest(const sTestCells &cells) override;
    void cancelCurrentTest() override;
    void cancelAllTests() override;
    bool hasPendingTests() override;
    QString statistics() override;
    QString shortLog() override;
    QString detailedLog() override;
    bool hasResults() override;
    void clearResults() override;
    bool hasErrors() override;

    // The most memory one script state may take (bytes); a script that wants
    // more fails with "not enough memory". Default: the setting
    // "TestRunner/MemoryLimitMiB" (256 MiB when absent).
    void setMemoryLimit(qint64 bytes);
    qint64 memoryLimit() const;
    static qint64 defaultMemoryLimit();
    // True once the runner is being destroyed: every wait and script ends.
    bool isClosing() const { return m_closing.get(); }

    // Every run (the tests that run one after another until the queue stands
    // idle, repeats included) becomes one record in `store`: begun with the
    // first test, one transaction per finished test, its verdict when the
    // queue empties, the run is stopped or the device is disconnected.
    // `base` gives station, operator and program version. Null records nothing.
    // The store must outlive the runner's thread or be replaced first.
    void setRecords(records::cRecordStore *store, const records::sRunRecord &base);
    // The first record write that failed since the last clearRecordError(), empty when none did.
    QString recordError() const;
    void clearRecordError();
    // The record of the current or the last run (0 when none was written).
    qint64 lastRecordId() const;

    // The last connection (kept after a disconnect, for its results).
    sConnectionInfo connectionInfo() const;
    // Why the last connect failed, in one line for the page (empty when it did not).
    QString lastConnectError() const;
    // A few lines that head saved results: device, board, scripts, times,
    // program version.
    QString resultsHeader() const override;
    QString resultsFileName() const override;

    // Folders the scripts come from: <root>/scripts/general, <root>/scripts/test, <root>/tests.
    static QString scriptsRoot();

    // ---- used by the Lua host functions (runner thread) ----
    static cTestRunner *instance();
    void appendDetailed(int level, const QString &text);
    // Emits askUser and waits for userReply; false when the test was
    // canceled or the runner stops before an answer came.
    // With answers, the question is asked through askChoice and a reply that
    // is not one of them counts as no reply.
    bool waitForReply(const QString &title, const QString &text, const QStringList &names,
                      const QStringList &answers, QVariantList *reply);
    static bool cancelPredicate();
    static cTestHandle currentTest();
    static void setErrorFlag();
    static int state();
    cContext *context() const { return m_ctx.get(); }

signals:
    void askUser(const QString &title, const QString &text, const QStringList &names);
    // A question whose values are each one of `answers` (yes/no, a list of
    // choices); answered through userReply like askUser.
    void askChoice(const QString &title, const QString &text, const QStringList &names, const QStringList &answers);
    void testFinished();
    void initFinished(int code);
    void deinitFinished(int code);
    void testsCanceled();
    void needRestart();
    // One finished run of a test, sent just before testFinished(): what the
    // command line and the result files report.
    void testResult(const QString &name, int status, const QString &info, double seconds);
    // A run's record was closed with its verdict (error: a write that failed, else empty).
    void runRecorded(qint64 recordId, const QString &verdict, const QString &error);

public slots:
    void stop();
    void stopInitOrDeinitProcess() override;
    void userReply(const QVariantList &reply) override;
    void restartRequested();

protected:
    void run() override;

private:
    class cFlag
    {
    public:
        bool get() const { QMutexLocker l(&m_m); return m_v; }
        void set(bool v) { QMutexLocker l(&m_m); m_v = v; }
    private:
        mutable QRecursiveMutex m_m;
        bool m_v = false;
    };

    struct sStat { quint32 runs = 0, ok = 0, warnings = 0, errors = 0; };

    // What may end a script call: the phase it runs in.
    enum class Phase { Init, Test, Deinit, Query };
    // lua_pcall under the guard of that phase (cancel request, time budget,
    // memory cap); frees what a failed call left behind.
    int guardedCall(int nargs, int nresults, int errfunc, Phase phase);
    bool deinitBranch();
    void releasePort(int waitMs);

    bool initDevice();
    bool loadFolder(const QString &relative);
    bool runChunk(const QByteArray &code, const QByteArray &chunkName, bool sandboxed, QString *error);
    bool callDeviceFunction(const char *name, Phase phase);
    void testLoop();
    void closePortBranch();
    // False when a repeat pass (repeat) was not queued: the run was cancelled.
    bool enqueue(cTestHandle handle, bool repeat = false);
    void stopRepeats();
    void updateStatistics(cTestHandle &handle);
    void appendShort(const QString &text);
    void closeLua();
    void reset();
    bool acquireTest();
    // The record of the running run (runner thread).
    void recordTest(const QString &name, int status, const QString &info, const QDateTime &startedUtc, qint64 ms);
    // why: kept as the record's error when the run was cut short.
    void endRecordedRun(const QString &why = QString());
    void noteRecordError(const QString &error);

    void log(const QString &text, int level = 4);
    void logTest(const QString &test, const QString &text, int level);
    void initError(const QString &message);

    QSemaphore m_testSignal;
    QSemaphore m_replySignal;
    QSemaphore m_actionSignal;
    cFlag m_closing;
    cFlag m_weOpened;           // the runner's own opening of the port is open
    cFlag m_stop, m_quit, m_pending, m_portOpen, m_repeat, m_cancelAll, m_reboot;
    QMutex m_queueMutex;
    QList<cTestHandle> m_queue;
    QMutex m_replyMutex;
    QVariantList m_replyValues;
    QRecursiveMutex m_luaMutex;     // the Lua state: runner thread, and enumerateTests between tests
    lua_State *m_lua = nullptr;
    port::sIODevice m_device;
    bool m_ownPort;
    QMutex m_runMutex;              // attempts left and the run list
    int m_attemptsLeft = 0;
    QList<cTestHandle> m_runList;
    mutable QMutex m_infoMutex;
    QString m_connectError;         // under m_infoMutex
    sConnectionInfo m_info;
    QMutex m_statMutex;
    QMap<QString, sStat> m_stats;
    QMutex m_shortMutex, m_detailMutex;
    QString m_shortLog, m_detailedLog;
    const _iCli *m_cli = nullptr;
    std::unique_ptr<cContext> m_ctx;
    iPlughost *m_pm;
    std::unique_ptr<testrunner::cLuaGuard> m_guard;   // under m_luaMutex
    QByteArray m_scriptHashData;   // what the scripts' SHA-256 is taken over (init only)

    mutable QMutex m_recMutex;     // the records members below
    records::cRecordStore *m_store = nullptr;
    records::sRunRecord m_recBase;
    qint64 m_recId = 0;            // the open run's record
    qint64 m_lastRecId = 0;
    bool m_recOpen = false;        // a run is being recorded (m_recId may be 0 when begin failed)
    bool m_recFailed = false, m_recStopped = false;
    QString m_recError;
};
