#pragma once
// One device of a production bench, tested on its own thread: probe it, run
// its plan, keep the outcome. The production page and `veska_cli prodtest`
// both drive devices through it.
#include "devcheck_global.h"
#include "idevicetest.h"
#include "portio/portio.h"
#include "records/recordstore.h"

#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>

class QThread;

namespace DeviceTesting {

class TestableDevice;
class TestLauncher;
class RunRecorder;

struct DEVCHECK_EXPORT TestResult
{
    QString name;
    int status = TEST_NOT_RUN;       // TEST_STATUS of the test
    QString comment;
    QString executionTime;           // hh:mm:ss when it started
};

struct DEVCHECK_EXPORT DeviceReport
{
    QString port;                    // tty path
    QString id;
    QString name;
    QString board;
    QString serial;                  // the device's user number
    QString verdict;                 // "PASS", "FAIL" or "STOPPED"
    QString error;                   // why a device failed before or outside its tests
    QDateTime started;
    double seconds = 0;
    QList<TestResult> tests;
    qint64 recordId = 0;             // the run's production record, 0 without
    records::sIdentity identityStart, identityEnd;

    bool passed() const { return verdict == QLatin1String("PASS"); }
};

class DEVCHECK_EXPORT DeviceRun : public QObject
{
    Q_OBJECT
public:
    enum Phase { Idle, Probing, Ready, Running, Done };

    explicit DeviceRun(const port::sIODevice &device, QObject *parent = nullptr);
    ~DeviceRun() override;          // stops the run and waits for its thread

    // Probes the device on the worker thread (no-op while busy).
    void probe();
    // Probes if needed, then runs the device's plan (no-op while busy).
    void start();
    // Ends the run after the test that is running now.
    void stop();
    // Stops the run and closes the device's port under its worker: a read
    // the worker is blocked in fails at once instead of running out its
    // time-out. For a closing program; the port is gone for this run.
    void releasePort();
    // Blocks until the worker thread ended (or the time in ms passed; -1 forever).
    bool wait(int ms = -1);

    // Every run from now on is recorded in the store (null: none), which must
    // outlive this object; `base` gives kind, station and operator.
    void setRecords(records::cRecordStore *store, const records::sRunRecord &base);
    // The record of the current or last run (0 without).
    qint64 recordId() const;
    // Why a record could not be written, empty when it was.
    QString recordError() const;
    // Ends the current run's record now with this verdict (the program is
    // closing and cannot wait for the run); the run's own end writes nothing.
    void closeRecord(const QString &verdict, const QString &why);

    // What the view shows; safe from any thread.
    Phase phase() const;
    bool busy() const;
    QString portPath() const { return m_device.path(); }
    const port::sIODevice &ioDevice() const { return m_device; }
    QString board() const;
    QString serial() const;
    QStringList plan() const;          // test names
    int testsDone() const;             // tests finished in the current run
    TEST_STATUS status() const;        // the device's status (TEST_NOT_RUN before a run)
    QString verdict() const;           // of the last finished run, else empty
    QString error() const;
    qint64 elapsedMs() const;          // of the current or last run
    // The tests of the device as they stand now.
    QList<TestResult> liveTests() const;
    // The outcome of the last finished run (or the probe, when no run was made).
    DeviceReport report() const;

signals:
    // Emitted from the worker thread: connect with a queued connection.
    void changed();
    void probed();
    void finished();

private:
    void work(bool run);
    void doProbe();
    void doRun();
    void fillReport(const QString &verdict, const QString &error);

    port::sIODevice m_device;
    QThread *m_thread = nullptr;
    mutable QMutex m_lock;
    Phase m_phase = Idle;
    TestableDevice *m_tested = nullptr;
    TestLauncher *m_launcher = nullptr;
    std::atomic<bool> m_stopRequested{false};
    std::atomic<int> m_done{0};
    QString m_board, m_serial, m_verdict, m_error;
    QStringList m_plan;
    QDateTime m_started;
    qint64 m_startMs = 0, m_endMs = 0;
    DeviceReport m_report;
    records::cRecordStore *m_store = nullptr;
    records::sRunRecord m_recordBase;
    std::shared_ptr<RunRecorder> m_recorder;
    records::sIdentity m_identityStart, m_identityEnd;
};

// Ends the workers of a closing program within `ms` where the devices let
// it: every run is stopped at once, and one still busy after `graceMs` gets
// its port closed under it (releasePort). True when every worker ended.
DEVCHECK_EXPORT bool endRuns(const QList<DeviceRun *> &runs, int graceMs, int ms);

// Result tables: one row per test of every device.
DEVCHECK_EXPORT QByteArray reportsToCsv(const QList<DeviceReport> &reports);
DEVCHECK_EXPORT QByteArray reportsToJson(const QList<DeviceReport> &reports);
// JUnit XML; outside text that XML cannot hold is written as visible "\xNN".
// Empty, with *error, when the report could not be written.
DEVCHECK_EXPORT QByteArray reportsToJUnit(const QList<DeviceReport> &reports, QString *error = nullptr);
DEVCHECK_EXPORT QString statusText(int status);

} // namespace DeviceTesting
