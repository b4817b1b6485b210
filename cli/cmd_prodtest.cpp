// veska_cli sub-commands of production testing: the test plans (assets), a
// production run over several devices at once (prodtest) and the endurance
// cycle of parameter sets on one device (settest).
#include "command.h"
#include "cmdrecords_p.h"

#include "devcheck/devicerun.h"
#include "devcheck/runrecorder.h"
#include "devcheck/settester.h"
#include "devcheck/testabledevice.h"
#include "devcheck/testassets.h"
#include "devcheck/testkinds.h"
#include "logeng/logengine.h"
#include "paramlib/paramlib.h"
#include "portio/portio.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>

namespace {

using namespace DeviceTesting;

// Separate from the params command's flag; this one is reset each time a guard is installed.
std::atomic<bool> g_interrupted{false};
// 128 plus SIGINT's number 2, the usual shell status for a run ended by Ctrl-C.
constexpr int kExitInterrupted = 130;
// How long stopped runs may take to end by themselves before their ports
// are closed under them.
constexpr qint64 kReleaseGraceMs = 1500;

// Only raises the flag; the event-loop ticks of prodtest and settest act on it.
void onInterrupt(int) { g_interrupted = true; }

// Ctrl-C asks the work to stop; a second one ends the process as usual.
struct sInterruptGuard
{
    // Clears any earlier request first. SA_RESETHAND puts the default action back after the first
    // signal, so the second Ctrl-C ends the process at once.
    sInterruptGuard()
    {
        g_interrupted = false;
        struct sigaction sa {};
        sa.sa_handler = onInterrupt;
        sa.sa_flags = SA_RESETHAND;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGINT, &sa, &m_oldInt);
        sigaction(SIGTERM, &sa, &m_oldTerm);
    }
    // Restores the handlers saved at construction.
    ~sInterruptGuard()
    {
        sigaction(SIGINT, &m_oldInt, nullptr);
        sigaction(SIGTERM, &m_oldTerm, nullptr);
    }
    struct sigaction m_oldInt {}, m_oldTerm {};
};

// Local 8-bit form of a string for printf-style output.
QByteArray out8(const QString &s) { return s.toLocal8Bit(); }

// QSaveFile writes to a temporary file and replaces the target only on commit, so a failed or
// short write leaves any existing file as it was.
bool writeFile(const QString &path, const QByteArray &data, QString *error)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size() || !f.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, f.errorString());
        return false;
    }
    return true;
}

// One-line summary of a test for the assets listing; a parameter-set SMS has no expected answer,
// so "expects" is left out, and a test of any other type gets an empty string.
QString describe(IDeviceTest *t)
{
    if (auto *s = qobject_cast<SmsDevTest *>(t)) {
        static const char *kinds[] = {"sms", "sms param_set", "sms param_get"};
        QString d = QStringLiteral("%1: \"%2\"").arg(QLatin1String(kinds[s->smsType()]), s->smsText());
        if (s->smsType() != SMS_PARAM_SET)
            d += QStringLiteral(" expects \"%1\"").arg(s->expected());
        return d;
    }
    if (auto *c = qobject_cast<ConfigDevTest *>(t))
        return QStringLiteral("config: %1").arg(c->targetCfg());
    if (auto *f = qobject_cast<DevFlashTest *>(t))
        return QStringLiteral("flash: %1").arg(f->flashFile());
    return QString();
}

// ---- assets ------------------------------------------------------------------

int cmdAssets(const QStringList &args)
{
    // Takes zero or one board type; anything starting with '-' is rejected as an option.
    if (args.size() > 1 || (args.size() == 1 && args.first().startsWith(QLatin1Char('-'))))
        return vkcli::usageError(QStringLiteral("usage: veska_cli assets [TYPE]"));
    TestAssetsStorage storage;
    QStringList types = TestAssetsStorage::types();
    // Removed from the listing, and from the types accepted as an argument.
    types.removeAll(QStringLiteral("common"));     // shared tests, read only through inclusion
    if (!args.isEmpty()) {
        if (!types.contains(args.first()))
            return vkcli::fail(QStringLiteral("no test plan for board type '%1' in %2 (plans: %3)")
                                   .arg(args.first(), TestAssetsStorage::assetsDir(),
                                        types.isEmpty() ? QStringLiteral("none") : types.join(QStringLiteral(", "))));
        types = QStringList{args.first()};
    }
    for (const QString &type : types) {
        // The caller owns both the returned list and its tests: unique_ptr deletes the list and
        // qDeleteAll the tests.
        std::unique_ptr<QList<IDeviceTest *>> tests(storage.GetAsset(type));
        std::printf("%s\n", out8(type).constData());
        int n = 0;
        for (IDeviceTest *t : *tests) {
            // Numbered rows with the name in 28 columns and "critical" or blank in 8, then the
            // test's summary.
            std::printf("  %2d. %-28s %-8s %s\n", ++n, out8(t->getName()).constData(),
                        t->IsCritical() ? "critical" : "", out8(describe(t)).constData());
        }
        if (tests->isEmpty())
            std::printf("  (no tests)\n");
        qDeleteAll(*tests);
    }
    // Problems are checked after the listing, for the one type given or for all; any problem makes
    // the exit a failure even though the plans were printed.
    const QStringList problems = TestAssetsStorage::problems(args.isEmpty() ? QString() : args.first());
    for (const QString &p : problems)
        vkcli::fail(QStringLiteral("assets: %1").arg(p));
    return problems.isEmpty() ? 0 : vkcli::kExitFailed;
}

VESKA_CLI_COMMAND(assets, "assets", "assets [TYPE]", "show the production test plan of each board type", cmdAssets);

// ---- prodtest ----------------------------------------------------------------

int cmdProdtest(const QStringList &argsAll)
{
    const char *usage = "usage: veska_cli prodtest PORT... [--json] [--junit FILE] [--records URL] [--operator NAME]";
    QStringList argsIn = argsAll;
    vkcli::sRecordOptions recordOpts;
    {
        QString error;
        if (!vkcli::takeRecordOptions(&argsIn, &recordOpts, &error))
            return vkcli::usageError(QStringLiteral("%1; %2").arg(error, QLatin1String(usage)));
    }
    QStringList ports;
    bool json = false;
    QString junit;
    // --json and --junit FILE are options, any other word starting with '-' is an error, and the
    // rest are ports.
    for (int i = 0; i < argsIn.size(); ++i) {
        const QString &a = argsIn.at(i);
        if (a == QLatin1String("--json")) {
            json = true;
        } else if (a == QLatin1String("--junit")) {
            if (i + 1 >= argsIn.size())
                return vkcli::usageError(QLatin1String(usage));
            junit = argsIn.at(++i);
        } else if (a.startsWith(QLatin1Char('-'))) {
            return vkcli::usageError(QStringLiteral("unknown option '%1'; %2").arg(a, QLatin1String(usage)));
        } else {
            ports << a;
        }
    }
    if (ports.isEmpty())
        return vkcli::usageError(QLatin1String(usage));
    QList<port::sIODevice> devices;
    for (const QString &p : ports) {
        port::sIODevice d;
        if (!vkcli::resolvePort(p, &d))
            return vkcli::kExitFailed;
        // Compares resolved paths, so two names for the same port are caught as well.
        for (const port::sIODevice &other : devices)
            if (other.path() == d.path())
                return vkcli::usageError(QStringLiteral("device %1 is given twice").arg(p));
        devices << d;
    }

    // Status lines go to standard output, or to standard error when the
    // report itself is printed there.
    FILE *lines = json ? stderr : stdout;
    // Every run is recorded; one that could not be is not started.
    records::cRecordStore store;
    // No device is started when the record store cannot be opened.
    if (!vkcli::openRecords(recordOpts, &store))
        return vkcli::kExitFailed;
    const records::sRunRecord base = vkcli::recordBase(QStringLiteral("prodtest"), recordOpts);
    std::vector<std::unique_ptr<DeviceRun>> runs;
    for (const port::sIODevice &d : devices) {
        // One DeviceRun per device, all writing to the one store with the same base record.
        runs.emplace_back(new DeviceRun(d));
        runs.back()->setRecords(&store, base);
    }
    // shown[i][k] is the last status printed for test k of run i, with -1 for none, so each final
    // status is printed once per change.
    std::vector<QList<int>> shown(runs.size());

    // Installed just before the runs start and restored when cmdProdtest returns.
    sInterruptGuard guard;
    for (auto &r : runs)
        r->start();

    // stopping marks the first interrupt; released makes the port release happen only once.
    bool stopping = false, released = false;
    QElapsedTimer sinceInterrupt;
    QTimer tick;
    QEventLoop loop;
    // Runs every 100 ms: prints new results, notes whether all runs are Done, handles the first
    // interrupt, releases ports after the grace, and quits the loop once every run is Done.
    auto poll = [&] {
        bool allDone = true;
        for (size_t i = 0; i < runs.size(); ++i) {
            DeviceRun &r = *runs[i];
            const QList<TestResult> tests = r.liveTests();
            QList<int> &seen = shown[i];
            while (seen.size() < tests.size())
                seen << -1;
            for (int k = 0; k < tests.size(); ++k) {
                const int st = tests.at(k).status;
                // Only passed and failed statuses are printed; running states are skipped until
                // they settle.
                if ((st == TEST_PASSED || st == TEST_FAILED) && seen.at(k) != st) {
                    seen[k] = st;
                    QString comment = tests.at(k).comment.simplified();
                    // Tab-separated port, test, status and comment; simplified() joins a
                    // multi-line comment into one line.
                    std::fprintf(lines, "%s\t%s\t%s\t%s\n", out8(r.portPath()).constData(),
                                 out8(tests.at(k).name).constData(), out8(statusText(st)).constData(),
                                 out8(comment).constData());
                    std::fflush(lines);
                }
            }
            if (r.phase() != DeviceRun::Done)
                allDone = false;
        }
        // On the first interrupt the runs are counted by phase only to tell the user what ends
        // when, then every run is asked to stop.
        if (g_interrupted && !stopping) {
            stopping = true;
            sinceInterrupt.start();
            int probing = 0, running = 0;
            for (auto &r : runs) {
                probing += r->phase() == DeviceRun::Probing;
                running += r->phase() == DeviceRun::Running;
            }
            QStringList what;
            if (probing)
                what << QStringLiteral("the probe ends now");
            if (running)
                what << QStringLiteral("the running test ends after its step");
            std::fprintf(stderr, "veska_cli: prodtest: interrupted, stopping%s (Ctrl-C again ends at once)\n",
                         what.isEmpty() ? "" : out8(QStringLiteral(": ") + what.join(QStringLiteral(", "))).constData());
            std::fflush(stderr);
            for (auto &r : runs)
                r->stop();
        }
        // A worker still sitting in a device read after the grace has its
        // port closed under it: the read fails at once.
        if (stopping && !released && sinceInterrupt.elapsed() > kReleaseGraceMs) {
            released = true;
            // Only runs still busy lose their port; the others have already ended.
            for (auto &r : runs)
                if (r->busy())
                    r->releasePort();
        }
        // Quitting also covers runs that ended through stop(), since they too reach Done.
        if (allDone)
            loop.quit();
    };
    // Ticks on the loop's context, so poll runs on this thread.
    QObject::connect(&tick, &QTimer::timeout, &loop, poll);
    tick.start(100);
    loop.exec();
    poll();

    QList<DeviceReport> reports;
    bool allPassed = true;
    QStringList recordErrors;
    for (auto &r : runs) {
        // Joins each run before its report and record error are read.
        r->wait();
        if (!r->recordError().isEmpty())
            recordErrors << QStringLiteral("%1: %2").arg(r->portPath(), r->recordError());
        const DeviceReport rep = r->report();
        reports << rep;
        allPassed = allPassed && rep.passed();
        int passed = 0;
        for (const TestResult &t : rep.tests)
            passed += t.status == TEST_PASSED;
        // Per-device summary, e.g. port, board, serial, verdict, "5/6 passed" and "12.3 s", with
        // "-" for an empty board or serial.
        QString line = QStringLiteral("%1\t%2\t%3\t%4\t%5/%6 passed\t%7 s")
                           .arg(rep.port, rep.board.isEmpty() ? QStringLiteral("-") : rep.board,
                                rep.serial.isEmpty() ? QStringLiteral("-") : rep.serial, rep.verdict)
                           .arg(passed)
                           .arg(rep.tests.size())
                           .arg(rep.seconds, 0, 'f', 1);
        if (!rep.error.isEmpty())
            line += QStringLiteral("\t") + rep.error;
        if (rep.recordId)
            line += QStringLiteral("\trecord %1").arg(rep.recordId);
        std::fprintf(lines, "%s\n", out8(line).constData());
    }
    std::fflush(lines);
    // With --json all status lines went to standard error, so standard output carries only the
    // report.
    if (json) {
        std::fputs(reportsToJson(reports).constData(), stdout);
        std::fflush(stdout);
    }
    if (!junit.isEmpty()) {
        QString error;
        // An empty result means the JUnit report could not be built; error says why.
        const QByteArray xml = reportsToJUnit(reports, &error);
        if (xml.isEmpty())
            return vkcli::fail(QStringLiteral("prodtest: cannot write %1: %2").arg(junit, error));
        if (!writeFile(junit, xml, &error))
            return vkcli::fail(QStringLiteral("prodtest: %1").arg(error));
    }
    // A run without its record is not a run a production line can count.
    for (const QString &e : recordErrors)
        vkcli::fail(QStringLiteral("prodtest: the record of %1 was not written in full").arg(e));
    // An interrupted run exits 130 whatever its results.
    if (stopping)
        return kExitInterrupted;
    return allPassed && recordErrors.isEmpty() ? 0 : vkcli::kExitFailed;
}

VESKA_CLI_COMMAND(prodtest, "prodtest", "prodtest PORT... [--json] [--junit FILE] [--records URL] [--operator NAME]",
                  "run each device's production test plan, all devices at once", cmdProdtest);

// ---- settest -----------------------------------------------------------------

int cmdSettest(const QStringList &argsAll)
{
    const char *usage = "usage: veska_cli settest PORT --sets FILE [--log FILE] [--cycles N] [--records URL] "
                        "[--operator NAME]";
    QStringList argsIn = argsAll;
    vkcli::sRecordOptions recordOpts;
    {
        QString error;
        if (!vkcli::takeRecordOptions(&argsIn, &recordOpts, &error))
            return vkcli::usageError(QStringLiteral("%1; %2").arg(error, QLatin1String(usage)));
    }
    QString portName, setsFile, logFile;
    int cycles = 0;
    for (int i = 0; i < argsIn.size(); ++i) {
        const QString &a = argsIn.at(i);
        // An option given as the last word has no value, falls through to the '-' branch and is a
        // usage error.
        const bool hasValue = i + 1 < argsIn.size();
        if (a == QLatin1String("--sets") && hasValue) {
            setsFile = argsIn.at(++i);
        } else if (a == QLatin1String("--log") && hasValue) {
            logFile = argsIn.at(++i);
        } else if (a == QLatin1String("--cycles") && hasValue) {
            bool ok = false;
            cycles = argsIn.at(++i).toInt(&ok);
            // Rejects text that is not a number and anything below 1; without --cycles the value
            // passed to the tester stays 0.
            if (!ok || cycles < 1)
                return vkcli::usageError(QStringLiteral("--cycles wants a number from 1"));
        } else if (a.startsWith(QLatin1Char('-')) || !portName.isEmpty()) {
            return vkcli::usageError(QLatin1String(usage));
        } else {
            portName = a;
        }
    }
    if (portName.isEmpty() || setsFile.isEmpty())
        return vkcli::usageError(QLatin1String(usage));

    sSets sets;
    QString error;
    if (!parseSets(setsFile, &sets, &error))
        return vkcli::fail(QStringLiteral("settest: %1").arg(error));
    // Maps each set name to its parsed configuration list; releasePackages frees them and is
    // called on every return after loading begins, including after a partial load.
    QHash<QString, _vk_res_data_t *> packages;
    auto releasePackages = [&packages] {
        for (auto &p : packages)
            free_res_data(&p);
        packages.clear();
    };
    for (auto it = sets.packageFiles.cbegin(); it != sets.packageFiles.cend(); ++it) {
        _vk_res_data_t *list = ConfigDevTest::configFromFile(it.value(), &error);
        if (!list) {
            releasePackages();
            return vkcli::fail(QStringLiteral("settest: set '%1': %2").arg(it.key(), error));
        }
        packages.insert(it.key(), list);
    }

    port::sIODevice dev;
    if (!vkcli::resolvePort(portName, &dev)) {
        releasePackages();
        return vkcli::kExitFailed;
    }
    records::cRecordStore store;
    if (!vkcli::openRecords(recordOpts, &store)) {
        releasePackages();
        return vkcli::kExitFailed;
    }
    std::fprintf(stderr, "veska_cli: settest: probing %s...\n", out8(dev.path()).constData());
    // Probes the device; the command fails if it has no command line.
    TestableDevice device(&dev);
    if (!device.hasCli()) {
        releasePackages();
        return vkcli::fail(QStringLiteral("settest: %1 does not answer on its command line").arg(dev.path()));
    }
    // A direct connection, so the unlock after a restart runs on the thread that sent the restart
    // command, before it goes on.
    QObject::connect(&device, &TestableDevice::RestartCommandSent, &device, &TestableDevice::UnlockDeviceAfterReboot,
                     Qt::DirectConnection);

    // The record of this cycle: one row per set written and checked, the
    // identity read again after each restart.
    records::sIdentity identity;
    // The starting identity; when it stays empty the swap checks below are skipped.
    device.ReadIdentity(&identity.numberDevice, &identity.factoryNumber);
    RunRecorder recorder(&store, vkcli::recordBase(QStringLiteral("settest"), recordOpts));
    // The run is begun before the plan name and hash are known, so they are added with updateRun,
    // only when a run id exists.
    recorder.begin(dev.path(), dev.id, device.getBoardType(), identity);
    records::sRunRecord plan;
    plan.planName = QFileInfo(setsFile).fileName();
    plan.planSha256 = records::fileSha256(setsFile);
    {
        QString error;
        if (recorder.id() && !store.updateRun(recorder.id(), plan, &error))
            vkcli::fail(QStringLiteral("settest: %1").arg(error));
    }

    // Keyed counts of commands sent and mismatched, filled in by the tester and summed for the
    // cycle and final lines.
    QHash<QString, QPair<int, int>> statistics;
    SetTester tester(&sets.checks, &statistics, &packages, &device, logFile);
    QString swapError;
    records::sIdentity identityEnd;
    // Start of the current set; reset after each row so the next row's duration counts from there.
    QDateTime setStarted = QDateTime::currentDateTimeUtc();
    // Runs on the worker thread through the direct connection. One row per finished set, FAIL when
    // any command mismatched; after a restart the identity is read again, and a different tracker
    // turns the row into FAIL and stops the tester.
    QObject::connect(&tester, &SetTester::setFinished, &tester,
                     [&](const QString &set, int cycle, int sent, int mismatched) {
                         const QDateTime now = QDateTime::currentDateTimeUtc();
                         records::sTestRow row;
                         row.name = QStringLiteral("cycle %1: %2").arg(cycle).arg(set);
                         row.kind = QStringLiteral("set");
                         row.status = mismatched ? QStringLiteral("FAIL") : QStringLiteral("PASS");
                         row.comment = QStringLiteral("%1 commands, %2 mismatched").arg(sent).arg(mismatched);
                         row.started = setStarted;
                         row.durationMs = setStarted.msecsTo(now);
                         if (device.TakeRestarted() && !identity.isEmpty()) {
                             records::sIdentity current;
                             if (device.ReadIdentity(&current.numberDevice, &current.factoryNumber)
                                 && current != identity) {
                                 swapError = QStringLiteral("a different tracker is on %1 (was %2, now %3)")
                                                 .arg(dev.path(), identity.numberDevice, current.numberDevice);
                                 // Kept so the final record names the tracker found; a non-empty
                                 // swapError also skips the check after the cycle.
                                 identityEnd = current;
                                 row.status = QStringLiteral("FAIL");
                                 row.comment = swapError;
                                 tester.stop();
                             }
                         }
                         QString error;
                         if (recorder.id() && !store.addTest(recorder.id(), row, &error))
                             vkcli::fail(QStringLiteral("settest: %1").arg(error));
                         setStarted = QDateTime::currentDateTimeUtc();
                     },
                     Qt::DirectConnection);
    // Checked after the tester is constructed, since opening the log is its work.
    if (!logFile.isEmpty() && !tester.logFileOpen()) {
        releasePackages();
        return vkcli::fail(QStringLiteral("settest: cannot write the log file %1").arg(logFile));
    }
    tester.setMaxCycles(cycles);

    // Sorted so the statistics print in a stable order, one line per key with its sent and
    // mismatched counts.
    auto printStats = [&](FILE *to) {
        QStringList keys = statistics.keys();
        keys.sort();
        for (const QString &k : keys)
            std::fprintf(to, "  %-50s %6d sent %6d mismatched\n", out8(k).constData(), statistics.value(k).first,
                         statistics.value(k).second);
    };

    sInterruptGuard guard;
    QEventLoop loop;
    // Written on the worker through the direct connection and read by the tick on this thread.
    std::atomic<int> cyclesSeen{0};
    QObject::connect(&tester, &SetTester::cycleFinished, &tester, [&](int n) { cyclesSeen = n; }, Qt::DirectConnection);
    std::unique_ptr<QThread> worker(QThread::create([&tester] { tester.start(); }));
    // The cycle's loader is the tester's child: they live on the worker's thread.
    tester.moveToThread(worker.get());
    // The loop ends when the worker's start() returns.
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
    int printedCycles = 0;
    bool stopping = false;
    QTimer tick;
    // On the first interrupt the tester is asked to stop; when a new cycle has finished, one line
    // with totals summed over all keys is printed.
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (g_interrupted && !stopping) {
            stopping = true;
            std::fprintf(stderr, "veska_cli: settest: stopping after the current command...\n");
            tester.stop();
        }
        const int n = cyclesSeen;
        if (n > printedCycles) {
            printedCycles = n;
            int sent = 0, bad = 0;
            for (const auto &v : statistics) {
                sent += v.first;
                bad += v.second;
            }
            std::printf("cycle %d: %d commands, %d mismatched\n", n, sent, bad);
            std::fflush(stdout);
        }
    });
    tick.start(100);
    worker->start();
    loop.exec();
    // Joins the worker, so the statistics and the tester's state are final from here on.
    worker->wait();

    int sent = 0, bad = 0;
    for (const auto &v : statistics) {
        sent += v.first;
        bad += v.second;
    }
    // Used both in the summary line and in the record and error when the tester failed.
    const QString reason = tester.failureReason().isEmpty() ? QStringLiteral("see the log") : tester.failureReason();
    std::printf("%d cycles, %d commands, %d mismatched%s\n", int(tester.cyclesDone()), sent, bad,
                tester.failed() ? out8(QStringLiteral(", ended on an error: ") + reason).constData() : "");
    printStats(stdout);
    releasePackages();

    // A last identity check, only when no swap was found during the cycle and a starting identity
    // exists.
    if (swapError.isEmpty() && !identity.isEmpty()
        && device.ReadIdentity(&identityEnd.numberDevice, &identityEnd.factoryNumber) && identityEnd != identity)
        swapError = QStringLiteral("a different tracker is on %1 (was %2, now %3)")
                        .arg(dev.path(), identity.numberDevice, identityEnd.numberDevice);
    const bool failedRun = tester.failed() || bad > 0 || !swapError.isEmpty();
    QString verdict = failedRun ? QStringLiteral("FAIL") : QStringLiteral("PASS");
    // STOPPED only for an interrupted run with no failure, mismatch or swap.
    if (stopping && !failedRun)
        verdict = QStringLiteral("STOPPED");
    // The record's error is the swap, otherwise the tester's reason when it failed, otherwise
    // empty.
    recorder.finish(verdict, identityEnd, !swapError.isEmpty() ? swapError : tester.failed() ? reason : QString());
    if (recorder.id())
        std::printf("record %lld: %s\n", static_cast<long long>(recorder.id()), out8(verdict).constData());
    if (!recorder.writeError().isEmpty())
        vkcli::fail(QStringLiteral("settest: the record was not written in full: %1").arg(recorder.writeError()));
    // Exit order: swap, tester failure, incomplete record, then mismatches. Unlike prodtest, an
    // interrupt alone exits 0.
    if (!swapError.isEmpty())
        return vkcli::fail(QStringLiteral("settest: %1").arg(swapError));
    if (tester.failed())
        return vkcli::fail(QStringLiteral("settest: the cycle ended on an error on %1: %2").arg(dev.path(), reason));
    if (!recorder.writeError().isEmpty())
        return vkcli::kExitFailed;
    // Ctrl-C is the usual end of an endless cycle, not a failure.
    return bad == 0 ? 0 : vkcli::kExitFailed;
}

// Registers the settest command with its usage line and summary.
VESKA_CLI_COMMAND(settest, "settest", "settest PORT --sets FILE [--log FILE] [--cycles N] [--records URL]",
                  "cycle parameter sets through a device and count mismatches", cmdSettest);

} // namespace
