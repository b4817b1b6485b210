/*
 * Drives one device through a probe and a production run on a worker QThread, and turns the
 * finished reports into CSV, JSON or JUnit. work() starts the thread. The first probe builds the
 * TestableDevice once, and doRun reuses it to run the plan through a TestLauncher, record each
 * test with a RunRecorder, and check that the same tracker is on the port at each restart and at
 * the end. Fields that the getters read from other threads are guarded by m_lock. fillReport
 * copies them into m_report, the snapshot the report tables use. endRuns stops several runs
 * together, closing the ports of those that overrun a grace period.
 */
#include "devicerun.h"

#include "runrecorder.h"
#include "testabledevice.h"
#include "testassets.h"
#include "testlauncher.h"

#include "vkbase/xmltext.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QXmlStreamWriter>

namespace DeviceTesting {

namespace {
// Milliseconds since the epoch. A zero in m_startMs or m_endMs means the time has not been set.
qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }
// How long a stopped worker may take to end by itself before its port is
// closed under it (real time: the user waits for it).
constexpr int kReleaseGraceMs = 1500;
// Every message uses the fixed context "DeviceTesting::DeviceRun" for the translation lookup.
QString tr(const char *text) { return QCoreApplication::translate("DeviceTesting::DeviceRun", text); }

// The message of a tracker found in place of the one the run started with.
QString swapMessage(const QString &port, const records::sIdentity &was, const records::sIdentity &now)
{
    // Names the serial numbers when they differ; otherwise the factory numbers, which must then be
    // what differs. For example, was 790012 and now 790099 gives "(was 790012, now 790099)".
    const bool byNumber = was.numberDevice != now.numberDevice;
    return tr("a different tracker is on %1 (was %2, now %3)")
        .arg(port, byNumber ? was.numberDevice : was.factoryNumber, byNumber ? now.numberDevice : now.factoryNumber);
}
} // namespace

// The asset index is read by the first worker that looks a plan up (under
// the index's own lock), never on the owner's thread: that is the GUI's.
DeviceRun::DeviceRun(const port::sIODevice &device, QObject *parent) : QObject(parent), m_device(device) {}

DeviceRun::~DeviceRun()
{
    // A worker blocked in a long read is not waited out: its port is closed.
    endRuns({this}, kReleaseGraceMs, kReleaseGraceMs);
    // Waits for the worker thread to end, whether or not endRuns managed it, so the thread,
    // launcher and device are deleted only after it has stopped using them.
    wait();
    delete m_thread;
    delete m_launcher;
    delete m_tested;
}

// Ignored while a probe or run is in progress; otherwise a probe alone, with no run.
void DeviceRun::probe()
{
    if (busy())
        return;
    work(false);
}

void DeviceRun::start()
{
    if (busy())
        return;
    work(true);
}

// The previous thread has already ended when busy() is false; the wait guarantees it before the
// thread is deleted.
void DeviceRun::work(bool run)
{
    wait();
    delete m_thread;
    m_stopRequested = false;
    {
        QMutexLocker l(&m_lock);
        // A device probed before goes straight to Running, because the worker skips the probe when
        // m_tested is set.
        m_phase = m_tested ? Running : Probing;
        // A run clears the previous verdict, error, counts and times, so the getters do not show
        // an old run's results while the new one starts.
        if (run) {
            m_report.verdict.clear();
            m_verdict.clear();
            m_error.clear();
            m_done = 0;
            m_startMs = nowMs();
            m_endMs = 0;
            m_started = QDateTime::currentDateTime();
        }
    }
    // The probe runs only until a device exists. A stop requested during the probe skips the run.
    m_thread = QThread::create([this, run] {
        if (!m_tested)
            doProbe();
        if (run && !m_stopRequested)
            doRun();
        {
            QMutexLocker l(&m_lock);
            m_phase = run ? Done : Ready;
            // A run that ended without a verdict is marked STOPPED. This happens when the stop
            // came during the probe, so doRun never ran.
            if (run && m_verdict.isEmpty()) {
                m_verdict = QStringLiteral("STOPPED");
                m_endMs = nowMs();
            }
        }
        // A report with no verdict gets STOPPED. doRun fills the report on every path it takes, so
        // this applies only when doRun did not run.
        if (run && m_report.verdict.isEmpty())
            fillReport(QStringLiteral("STOPPED"), m_error);
        emit changed();
        if (run)
            emit finished();
    });
    // The thread is started before changed() is emitted from the calling thread, so observers see
    // the phase set above.
    m_thread->start();
    emit changed();
}

void DeviceRun::doProbe()
{
    // The device receives a pointer to the stop flag, so a stop can end its probing early.
    auto *device = new TestableDevice(&m_device, &m_stopRequested);
    // Nothing else tells the device its restart command went out: let it go
    // on waiting for the application at once.
    connect(device, &TestableDevice::RestartCommandSent, device, &TestableDevice::UnlockDeviceAfterReboot,
            Qt::DirectConnection);
    QStringList plan;
    for (IDeviceTest *t : device->getTests())
        plan << t->getName();
    // The checks run in order and the first match wins: a stop, a question asked but not answered,
    // no command line, a board-type answer that is not one clean line, no plan, and a plan with
    // errors.
    QString error;
    if (m_stopRequested && !device->hasCli())
        error = tr("stopped while probing");
    else if (!device->hasCli() && device->asked() && !device->answered())
        error = tr("no answer on %1").arg(m_device.path());
    else if (!device->hasCli())
        error = tr("the device does not answer on its command line");
    else if (device->getBoardType().isEmpty() && !device->boardAnswer().trimmed().isEmpty())
        error = tr("the board type answer on %1 is not one clean line: \"%2\"")
                    .arg(m_device.path(), device->boardAnswer().simplified().left(60));
    else if (device->getTests().isEmpty())
        error = tr("no test plan for board type \"%1\"").arg(device->getBoardType());
    else if (!TestAssetsStorage::problems(device->getBoardType()).isEmpty())
        error = tr("the test plan of \"%1\" has errors: %2")
                    .arg(device->getBoardType(), TestAssetsStorage::problems(device->getBoardType()).join(QStringLiteral("; ")));
    {
        QMutexLocker l(&m_lock);
        // Set even when there is an error. Nothing here clears it again, so a later start() skips
        // the probe and doRun fails with the error stored here.
        m_tested = device;
        m_board = device->getBoardType();
        m_serial = device->GetDeviceNumber();
        m_plan = plan;
        m_error = error;
        m_phase = Ready;
    }
    // An empty verdict marks a probe report. work() then fills in STOPPED if a run was asked for
    // but never reached doRun.
    fillReport(QString(), error);
    emit changed();
    emit probed();
}

void DeviceRun::doRun()
{
    TestableDevice *device = m_tested;
    // Clears an abort left by the previous run's stop, which would otherwise end this run's
    // restart waits at once.
    device->ClearAbort();      // a stop of an earlier run is over
    QString error;
    {
        QMutexLocker l(&m_lock);
        error = m_error;
        m_phase = Running;
        m_startMs = nowMs();
    }
    emit changed();

    // The identity the record starts with, read now: the tracker on the port
    // may not be the one probed a while ago.
    records::sIdentity identity;
    // The identity is read only when the device has a command line. Otherwise it stays empty, and
    // all the tracker-swap checks below are skipped.
    if (device->hasCli())
        device->ReadIdentity(&identity.numberDevice, &identity.factoryNumber);
    std::shared_ptr<RunRecorder> recorder;
    {
        QMutexLocker l(&m_lock);
        m_identityStart = identity;
        m_identityEnd = records::sIdentity();
        // A new recorder for every run. Because it is shared, the TestFinished lambda and
        // closeRecord keep it alive even after a later run replaces m_recorder.
        recorder = std::make_shared<RunRecorder>(m_store, m_recordBase);
        m_recorder = recorder;
    }
    recorder->begin(m_device.path(), m_device.id, device->getBoardType(), identity);

    // An error from the probe fails the run without starting any test. The record is still begun
    // and finished, so the failure is stored.
    if (!error.isEmpty()) {
        // A device that cannot run its plan fails; it never passes empty-handed.
        QMutexLocker l(&m_lock);
        m_verdict = QStringLiteral("FAIL");
        m_endMs = nowMs();
        l.unlock();
        fillReport(QStringLiteral("FAIL"), error);
        recorder->finish(QStringLiteral("FAIL"), records::sIdentity(), error);
        return;
    }
    // The launcher has no parent. m_launcher owns it, and it is deleted when the next run replaces
    // it or when the destructor runs.
    auto *launcher = new TestLauncher(device, nullptr);
    // DirectConnection runs the slots on the thread that emits, the launcher's, so changed()
    // reaches observers from there.
    connect(launcher, &TestLauncher::TestStatusChanged, this, &DeviceRun::changed, Qt::DirectConnection);
    // Each finished test: the identity again after a restart, then its row
    // in the record (its own transaction), all on the launcher's thread.
    auto testStarted = std::make_shared<QDateTime>();
    auto swapError = std::make_shared<QString>();
    connect(launcher, &TestLauncher::TestStarted, this, [testStarted] { *testStarted = QDateTime::currentDateTimeUtc(); },
            Qt::DirectConnection);
    connect(launcher, &TestLauncher::TestFinished, this,
            [this, device, launcher, recorder, identity, testStarted, swapError](bool) {
                // m_done is incremented only at the end of this lambda, so the index picks the
                // test that just finished, as long as tests finish in plan order.
                const int index = m_done;
                IDeviceTest *t = device->getTests().value(index);
                // The tracker's identity is checked again only when the device restarted during
                // the test and an identity was read at the start.
                if (device->TakeRestarted() && !identity.isEmpty() && t) {
                    records::sIdentity now;
                    // When another tracker is found, the current test is failed, the new identity
                    // and the message are kept, and the remaining tests are stopped.
                    if (device->ReadIdentity(&now.numberDevice, &now.factoryNumber) && now != identity) {
                        *swapError = swapMessage(m_device.path(), identity, now);
                        t->failAfterRun(*swapError);
                        {
                            QMutexLocker l(&m_lock);
                            m_identityEnd = now;
                            m_error = *swapError;
                        }
                        launcher->StopTests();
                    }
                }
                // The start time comes from TestStarted. Without one, the test is recorded as
                // starting now, with a duration of 0.
                const QDateTime started = testStarted->isValid() ? *testStarted : QDateTime::currentDateTimeUtc();
                recorder->test(t, started, started.msecsTo(QDateTime::currentDateTimeUtc()));
                ++m_done;
            },
            Qt::DirectConnection);
    {
        // Replaced under the lock because stop() reads m_launcher under the same lock from another
        // thread.
        QMutexLocker l(&m_lock);
        delete m_launcher;
        m_launcher = launcher;
    }
    // A stop that arrived before this line skips every test, and the verdict below then becomes
    // STOPPED.
    if (!m_stopRequested)
        launcher->RunTests();
    // True only when every test in the plan passed. An empty plan never gets here, because the
    // probe reports it as an error.
    bool allPassed = true;
    for (IDeviceTest *t : device->getTests())
        allPassed = allPassed && t->getStatus() == TEST_PASSED;
    // And at the end: a run credited to one tracker must have ended on it.
    records::sIdentity identityEnd;
    {
        QMutexLocker l(&m_lock);
        identityEnd = m_identityEnd;
    }
    // The final check runs only when no swap was found during the tests. identityEnd starts from
    // the end identity kept by a swap, or empty, and is then overwritten by the read.
    if (swapError->isEmpty() && !identity.isEmpty()
        && device->ReadIdentity(&identityEnd.numberDevice, &identityEnd.factoryNumber) && identityEnd != identity) {
        *swapError = swapMessage(m_device.path(), identity, identityEnd);
        allPassed = false;
    }
    // A stop with any test not passed gives STOPPED, and a stop after every test passed is still
    // PASS. A swap overrides both with FAIL. For example: stopped with 2 of 5 tests passed gives
    // STOPPED, and a swap found at the end gives FAIL.
    QString verdict = m_stopRequested && !allPassed
                          ? QStringLiteral("STOPPED")
                          : (allPassed ? QStringLiteral("PASS") : QStringLiteral("FAIL"));
    if (!swapError->isEmpty())
        verdict = QStringLiteral("FAIL");
    {
        QMutexLocker l(&m_lock);
        m_serial = device->GetDeviceNumber();
        m_verdict = verdict;
        m_endMs = nowMs();
        m_identityEnd = identityEnd;
        if (!swapError->isEmpty())
            m_error = *swapError;
    }
    fillReport(verdict, *swapError);
    recorder->finish(verdict, identityEnd, *swapError);
}

// Takes effect for the next run, because doRun copies the store and the base record under the lock
// when it creates the recorder.
void DeviceRun::setRecords(records::cRecordStore *store, const records::sRunRecord &base)
{
    QMutexLocker l(&m_lock);
    m_store = store;
    m_recordBase = base;
}

qint64 DeviceRun::recordId() const
{
    QMutexLocker l(&m_lock);
    // 0 when no run has started a recorder yet.
    return m_recorder ? m_recorder->id() : 0;
}

QString DeviceRun::recordError() const
{
    QMutexLocker l(&m_lock);
    return m_recorder ? m_recorder->writeError() : QString();
}

// Finishes the latest run's record with an empty end identity. The recorder is copied out so
// finish runs without holding the lock.
void DeviceRun::closeRecord(const QString &verdict, const QString &why)
{
    std::shared_ptr<RunRecorder> recorder;
    {
        QMutexLocker l(&m_lock);
        recorder = m_recorder;
    }
    if (recorder)
        recorder->finish(verdict, records::sIdentity(), why);
}

// The port fields are read before the lock is taken; nothing in this file changes m_device after
// the constructor.
void DeviceRun::fillReport(const QString &verdict, const QString &error)
{
    DeviceReport r;
    r.port = m_device.path();
    r.id = m_device.id;
    r.name = m_device.name;
    QMutexLocker l(&m_lock);
    r.board = m_board;
    r.serial = m_serial;
    r.verdict = verdict;
    r.error = error;
    r.started = m_started;
    r.identityStart = m_identityStart;
    r.identityEnd = m_identityEnd;
    r.recordId = m_recorder ? m_recorder->id() : 0;
    // 0 unless both times are set and the end is later. For example, a start of 1000 and an end of
    // 3500 give 2.5 seconds.
    r.seconds = m_endMs > m_startMs && m_startMs ? (m_endMs - m_startMs) / 1000.0 : 0;
    if (m_tested) {
        for (IDeviceTest *t : m_tested->getTests())
            r.tests.append(TestResult{t->getName(), t->getStatus(), t->GetComment(), t->GetExecutionTime()});
    }
    m_report = r;
}

void DeviceRun::stop()
{
    // The flag is set before the lock is taken, so a worker that has not yet reached the launcher
    // still sees it at its checks before RunTests.
    m_stopRequested = true;
    QMutexLocker l(&m_lock);
    // StopTests and Abort are called only while a run has a launcher. During a probe, only the
    // flag is set.
    if (m_launcher && m_phase == Running) {
        m_launcher->StopTests();
        // A test waiting for a restart ends now, not minutes later.
        if (m_tested)
            m_tested->Abort();
    }
}

// Nothing is closed when the device has no handle.
void DeviceRun::releasePort()
{
    stop();
    // The worker's own close then finds the port closed already and only
    // drops its use of it.
    if (port::io_handle_t h = port::calc_io_handle(m_device))
        port::close(h);
}

// Every run is stopped first, so they end in parallel. All waits share one clock, so ms bounds the
// total time. For example, with graceMs 1500 and ms 5000: up to 1.5 s of waiting, then the ports
// of the runs still going are closed, then waiting up to 5 s in all. Returns true only when every
// thread has ended.
bool endRuns(const QList<DeviceRun *> &runs, int graceMs, int ms)
{
    QElapsedTimer t;
    t.start();
    for (DeviceRun *r : runs)
        r->stop();
    auto waitAll = [&](qint64 until) {
        bool all = true;
        for (DeviceRun *r : runs)
            all = r->wait(int(qMax<qint64>(0, until - t.elapsed()))) && all;
        return all;
    };
    if (waitAll(qMin(graceMs, ms)))
        return true;
    for (DeviceRun *r : runs)
        if (!r->wait(0))
            r->releasePort();
    return waitAll(ms);
}

bool DeviceRun::wait(int ms)
{
    if (!m_thread)
        return true;
    // A negative ms waits without a limit.
    return ms < 0 ? m_thread->wait() : m_thread->wait(static_cast<unsigned long>(ms));
}

DeviceRun::Phase DeviceRun::phase() const
{
    QMutexLocker l(&m_lock);
    return m_phase;
}

bool DeviceRun::busy() const
{
    const Phase p = phase();
    return p == Probing || p == Running;
}

QString DeviceRun::board() const
{
    QMutexLocker l(&m_lock);
    return m_board;
}

QString DeviceRun::serial() const
{
    QMutexLocker l(&m_lock);
    return m_serial;
}

QStringList DeviceRun::plan() const
{
    QMutexLocker l(&m_lock);
    return m_plan;
}

// Counted up by the TestFinished lambda, once per finished test of the current run.
int DeviceRun::testsDone() const { return m_done; }

TEST_STATUS DeviceRun::status() const
{
    QMutexLocker l(&m_lock);
    // Before the first probe there is no device, and the status is TEST_NOT_RUN.
    return m_tested ? m_tested->getStatus() : TEST_NOT_RUN;
}

QString DeviceRun::verdict() const
{
    QMutexLocker l(&m_lock);
    return m_verdict;
}

QString DeviceRun::error() const
{
    QMutexLocker l(&m_lock);
    return m_error;
}

qint64 DeviceRun::elapsedMs() const
{
    QMutexLocker l(&m_lock);
    if (!m_startMs)
        return 0;
    // While the run is going, the time until now; after it, the run's duration; before the first
    // start, 0.
    return (m_endMs ? m_endMs : nowMs()) - m_startMs;
}

QList<TestResult> DeviceRun::liveTests() const
{
    QList<TestResult> out;
    QMutexLocker l(&m_lock);
    // Built at call time from the device's tests, unlike report(), which returns the snapshot
    // fillReport last took.
    if (m_tested)
        for (IDeviceTest *t : m_tested->getTests())
            out.append(TestResult{t->getName(), t->getStatus(), t->GetComment(), t->GetExecutionTime()});
    return out;
}

DeviceReport DeviceRun::report() const
{
    QMutexLocker l(&m_lock);
    return m_report;
}

// ---- result tables ---------------------------------------------------------

QString statusText(int status)
{
    // Both running states read RUNNING. Any other value, including TEST_NOT_RUN, reads NOT RUN.
    switch (status) {
    case TEST_PASSED: return QStringLiteral("PASS");
    case TEST_FAILED: return QStringLiteral("FAIL");
    case TEST_RUNNING: return QStringLiteral("RUNNING");
    case TEST_RUNNING_FAILED: return QStringLiteral("RUNNING");
    default: return QStringLiteral("NOT RUN");
    }
}

namespace {
// Cells starting with =, +, - or @ get a leading quote, so "=1+1" becomes "'=1+1". Cells holding a
// comma, a double quote or a line break are quoted, with inner quotes doubled: a"b,c becomes
// "a""b,c".
QString csvField(QString s)
{
    // Spreadsheets run cells that start with these as formulas.
    if (!s.isEmpty() && QStringLiteral("=+-@").contains(s.at(0)))
        s.prepend(QLatin1Char('\''));
    if (s.contains(QLatin1Char(',')) || s.contains(QLatin1Char('"')) || s.contains(QLatin1Char('\n'))
        || s.contains(QLatin1Char('\r')))
        s = QLatin1Char('"') + s.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
    return s;
}
} // namespace

QByteArray reportsToCsv(const QList<DeviceReport> &reports)
{
    // Nine columns, with CRLF line ends throughout.
    QString out = QStringLiteral("started,port,board,serial,device verdict,test,result,time,comment\r\n");
    for (const DeviceReport &r : reports) {
        const QString head = QStringList{csvField(r.started.toString(Qt::ISODate)), csvField(r.port),
                                         csvField(r.board), csvField(r.serial), csvField(r.verdict)}
                                 .join(QLatin1Char(','));
        // A device without tests still gets one row: the test, result and time columns stay empty,
        // and the device's error goes into the comment column.
        if (r.tests.isEmpty())
            out += head + QStringLiteral(",,,,") + csvField(r.error) + QStringLiteral("\r\n");
        // One row per test, each repeating the five device columns.
        for (const TestResult &t : r.tests)
            out += head + QLatin1Char(',')
                   + QStringList{csvField(t.name), statusText(t.status), csvField(t.executionTime), csvField(t.comment)}
                         .join(QLatin1Char(','))
                   + QStringLiteral("\r\n");
    }
    return out.toUtf8();
}

QByteArray reportsToJson(const QList<DeviceReport> &reports)
{
    QJsonArray devices;
    for (const DeviceReport &r : reports) {
        QJsonArray tests;
        for (const TestResult &t : r.tests)
            tests.append(QJsonObject{{QStringLiteral("name"), t.name},
                                     {QStringLiteral("result"), statusText(t.status)},
                                     {QStringLiteral("time"), t.executionTime},
                                     {QStringLiteral("comment"), t.comment}});
        QJsonObject o{{QStringLiteral("port"), r.port},       {QStringLiteral("id"), r.id},
                      {QStringLiteral("name"), r.name},       {QStringLiteral("board"), r.board},
                      {QStringLiteral("serial"), r.serial},   {QStringLiteral("verdict"), r.verdict},
                      {QStringLiteral("seconds"), r.seconds}, {QStringLiteral("started"), r.started.toString(Qt::ISODate)},
                      {QStringLiteral("tests"), tests}};
        if (!r.error.isEmpty())
            o.insert(QStringLiteral("error"), r.error);
        // Added only for a recorded run, as a double because that is how QJsonValue holds numbers.
        if (r.recordId)
            o.insert(QStringLiteral("record"), double(r.recordId));
        // Both identity objects are written when either one is set, so the start and end
        // identities can be compared.
        if (!r.identityStart.isEmpty() || !r.identityEnd.isEmpty()) {
            o.insert(QStringLiteral("identity_start"),
                     QJsonObject{{QStringLiteral("number_device"), r.identityStart.numberDevice},
                                 {QStringLiteral("factory_number"), r.identityStart.factoryNumber}});
            o.insert(QStringLiteral("identity_end"),
                     QJsonObject{{QStringLiteral("number_device"), r.identityEnd.numberDevice},
                                 {QStringLiteral("factory_number"), r.identityEnd.factoryNumber}});
        }
        devices.append(o);
    }
    return QJsonDocument(devices).toJson(QJsonDocument::Indented);
}

QByteArray reportsToJUnit(const QList<DeviceReport> &reports, QString *error)
{
    using vk::xmlSafeText;
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("testsuites"));
    w.writeAttribute(QStringLiteral("name"), QStringLiteral("prodtest"));
    for (const DeviceReport &r : reports) {
        // Only failed and not-run tests are counted. A test still running counts as neither.
        int failures = 0, skipped = 0;
        for (const TestResult &t : r.tests) {
            failures += t.status == TEST_FAILED;
            skipped += t.status == TEST_NOT_RUN;
        }
        const bool deviceError = !r.error.isEmpty();
        w.writeStartElement(QStringLiteral("testsuite"));
        w.writeAttribute(QStringLiteral("name"), xmlSafeText(r.port + QStringLiteral(" ") + r.board));
        // A device error is counted as one extra test case, reported under errors, ahead of the
        // real tests.
        w.writeAttribute(QStringLiteral("tests"), QString::number(r.tests.size() + (deviceError ? 1 : 0)));
        w.writeAttribute(QStringLiteral("failures"), QString::number(failures));
        w.writeAttribute(QStringLiteral("errors"), QString::number(deviceError ? 1 : 0));
        w.writeAttribute(QStringLiteral("skipped"), QString::number(skipped));
        w.writeAttribute(QStringLiteral("time"), QString::number(r.seconds, 'f', 3));
        w.writeStartElement(QStringLiteral("properties"));
        // Only the values go through xmlSafeText; the property names are fixed text.
        for (const auto &p : {qMakePair(QStringLiteral("serial"), r.serial), qMakePair(QStringLiteral("id"), r.id),
                              qMakePair(QStringLiteral("verdict"), r.verdict)}) {
            w.writeStartElement(QStringLiteral("property"));
            w.writeAttribute(QStringLiteral("name"), p.first);
            w.writeAttribute(QStringLiteral("value"), xmlSafeText(p.second));
            w.writeEndElement();
        }
        w.writeEndElement();
        if (deviceError) {
            w.writeStartElement(QStringLiteral("testcase"));
            w.writeAttribute(QStringLiteral("classname"), xmlSafeText(r.port));
            w.writeAttribute(QStringLiteral("name"), QStringLiteral("device"));
            w.writeStartElement(QStringLiteral("error"));
            w.writeAttribute(QStringLiteral("message"), xmlSafeText(r.error));
            w.writeEndElement();
            w.writeEndElement();
        }
        for (const TestResult &t : r.tests) {
            w.writeStartElement(QStringLiteral("testcase"));
            w.writeAttribute(QStringLiteral("classname"), xmlSafeText(r.port));
            w.writeAttribute(QStringLiteral("name"), xmlSafeText(t.name));
            if (t.status == TEST_FAILED) {
                w.writeStartElement(QStringLiteral("failure"));
                w.writeAttribute(QStringLiteral("message"), xmlSafeText(t.comment));
                w.writeEndElement();
            } else if (t.status == TEST_NOT_RUN) {
                w.writeEmptyElement(QStringLiteral("skipped"));
            }
            w.writeEndElement();
        }
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndDocument();
    // Text the writer could not put into XML would be lost without a word.
    if (w.hasError()) {
        if (error)
            *error = QCoreApplication::translate("DeviceTesting", "the JUnit report could not be written as XML");
        return QByteArray();
    }
    return out;
}

} // namespace DeviceTesting
