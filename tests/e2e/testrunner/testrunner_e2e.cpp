// The test runner end to end: the program's own scripts against veska_devsim,
// a script read from the device, and `veska_cli test`.
#include "simharness.h"

#include "logeng/logengine.h"
#include "plughost/plughost.h"
#include "portio/portio.h"
#include "testrunner/testmodel.h"
#include "testrunner/testrunner.h"
#include "testrunner/teststatus.h"
#include "records/recordstore.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QTranslator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <signal.h>

#include "e2esupport.h"

using namespace e2e;

using namespace testrunner;

namespace {

// The names enumerateTests must return for the shipped scripts, in this order. The same order is
// expected from `--list` output and from the test rows of each stored record.
const QStringList kShippedTests = {"CLI answers", "Board type",        "GSM signal",  "Supply voltage", "GPIO inputs",
                                   "I2C EEPROM",  "Temperature sensor", "File system", "Status LED"};

// Polls pred while pumping the Qt event loop, so queued signals reach the QSignalSpy objects and
// their counts can rise. It returns false once more than ms milliseconds have passed. Each round
// waits up to 20 ms in processEvents plus a 5 ms sleep, so the timeout is checked only roughly
// every 25 ms.
bool waitFor(const std::function<bool()> &pred, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// Each test gets a fresh simulator and its own temporary user-data folder, and, where it connects,
// a runner and model of its own. The model is always reset before the runner it was built on, both
// here in TearDown and in disconnectRunner.
class TestRunnerE2E : public ::testing::Test
{
protected:
    // When stage() is empty or lacks the general device script, every test is skipped rather than
    // failed. VESKA_ROOT and XDG_DATA_HOME are set in this process's environment, so the veska_cli
    // processes started later inherit them.
    void SetUp() override
    {
        if (stage().isEmpty() || !QFile::exists(stage() + "/scripts/general/device.lua"))
            GTEST_SKIP() << "VESKA_STAGE is not set or holds no scripts";
        qputenv("VESKA_ROOT", QFile::encodeName(stage()));
        // The user's own tests are read from here: keep the real user's out.
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_userData.path()));
        // A missing sz or rz is a fatal failure inside SetUp, so the test body is not run.
        for (const char *tool : {"sz", "rz"})
            ASSERT_FALSE(QStandardPaths::findExecutable(tool).isEmpty())
                << "lrzsz's " << tool << " is missing: install the Debian package lrzsz";
    }

    // "--startup-ms 0" always comes first and the caller's arguments follow it. m_device is filled
    // from the simulator's id, and later checks compare a record's port with m_device.path().
    void startSim(const QStringList &args = {})
    {
        QString err;
        ASSERT_TRUE(m_sim.start(QStringList{"--startup-ms", "0"} + args, &err)) << err.toStdString();
        ASSERT_TRUE(port::findDevice(m_sim.id(), &m_device));
    }

    // Replaces any earlier runner and model. The spy is attached before init, so an initFinished
    // emitted early is not missed. Returns -1 after 60 s without the signal, otherwise the first
    // argument of its first emission. The model is initialised with the device name only when that
    // code is 0.
    int connectRunner()
    {
        m_runner.reset(new cTestRunner(nullptr, true));
        m_model.reset(new cTestModel(m_runner.get()));
        QSignalSpy init(m_runner.get(), &cTestRunner::initFinished);
        m_runner->init(m_device, 1);
        if (!waitFor([&] { return init.count() > 0; }, 60000))
            return -1;
        const int code = init.first().first().toInt();
        if (code == 0)
            m_model->init(m_device.name, true);
        return code;
    }

    // Waits up to 30 s for deinitFinished and expects its first argument to be 0. It then drops
    // the model before the runner, in the same order TearDown uses.
    void disconnectRunner()
    {
        QSignalSpy done(m_runner.get(), &cTestRunner::deinitFinished);
        m_runner->deinit();
        ASSERT_TRUE(waitFor([&] { return done.count() > 0; }, 30000));
        EXPECT_EQ(done.first().first().toInt(), 0);
        m_model.reset();
        m_runner.reset();
    }

    // Both lookups turn a test name into its model row through rowOfTest, then read one role from
    // a fixed column. status reads StatusRole from ColStatus, and info reads InfoRole from
    // ColInfo.
    int status(const QString &t) const
    {
        return m_model->data(m_model->index(m_model->rowOfTest(t), ColStatus), StatusRole).toInt();
    }
    QString info(const QString &t) const
    {
        return m_model->data(m_model->index(m_model->rowOfTest(t), ColInfo), InfoRole).toString();
    }

    // Every named test is queued before waiting, and the spy exists before the first runTest. The
    // wait ends once testFinished has fired at least tests.size() times. For example, two names
    // need two emissions within 120 s.
    void runAndWait(const QStringList &tests)
    {
        QSignalSpy finished(m_runner.get(), &cTestRunner::testFinished);
        for (const QString &t : tests)
            m_runner->runTest(m_model->cells(m_model->rowOfTest(t)));
        ASSERT_TRUE(waitFor([&] { return finished.count() >= tests.size(); }, 120000));
    }

    // The model goes before the runner because it was built on the runner's pointer. The simulator
    // is stopped only after both are gone.
    void TearDown() override
    {
        m_model.reset();
        m_runner.reset();
        m_sim.stop();
    }

    // Set as XDG_DATA_HOME in SetUp, and the help test expects its path inside the usage text.
    QTemporaryDir m_userData;
    cSimHarness m_sim;
    // Filled by startSim from port::findDevice and used both to connect the runner and to compare
    // recorded ports.
    port::sIODevice m_device;
    std::unique_ptr<cTestRunner> m_runner;
    std::unique_ptr<cTestModel> m_model;
};

TEST_F(TestRunnerE2E, shippedTestsPassAgainstTheSimulatedTrackerWithRepeats)
{
    // The whole shipped suite runs twice through one runTests call, so the test expects 2 × 9 = 18
    // testFinished emissions.
    startSim();
    ASSERT_EQ(connectRunner(), 0);
    ASSERT_EQ(m_runner->enumerateTests(), kShippedTests);
    // The operator answers the one question of the suite. It names its
    // answers (the page shows them as buttons), and it carries the name of
    // the test that asks: one check, one name.
    int questions = 0;
    // A free-text question is never expected here. It still gets an empty reply, so the question
    // is not left open while the test is reported as failed.
    QObject::connect(m_runner.get(), &cTestRunner::askUser, m_runner.get(),
                     [this](const QString &title, const QString &, const QStringList &) {
                         ADD_FAILURE() << "a free-text question from a shipped test: " << title.toStdString();
                         m_runner->userReply({});
                     });
    // The only choice question is checked against the test that is running at that moment: the
    // title and the single name must both equal its name. It is answered "yes". Each suite pass
    // asks once, so two repeats give a count of 2.
    QObject::connect(m_runner.get(), &cTestRunner::askChoice, m_runner.get(),
                     [&](const QString &title, const QString &text, const QStringList &names,
                         const QStringList &answers) {
                         ++questions;
                         const QString running = cTestRunner::currentTest().name();
                         EXPECT_EQ(title, running);
                         EXPECT_EQ(names, QStringList{running});
                         EXPECT_EQ(answers, (QStringList{"yes", "no"}));
                         EXPECT_FALSE(text.contains("Answer yes or no")) << text.toStdString();
                         m_runner->userReply({QStringLiteral("yes")});
                     });
    QSignalSpy finished(m_runner.get(), &cTestRunner::testFinished);
    // One handle per model row, in row order, so the run follows the model's order.
    QList<cTestHandle> all;
    for (int r = 0; r < m_model->rowCount(); ++r)
        all << cTestHandle(m_model->cells(r));
    m_runner->runTests(all, 2);
    ASSERT_TRUE(waitFor([&] { return finished.count() >= 2 * kShippedTests.size(); }, 180000));
    EXPECT_EQ(questions, 2);
    for (const QString &t : kShippedTests) {
        SCOPED_TRACE(t.toStdString());
        EXPECT_EQ(status(t), StatusOk) << info(t).toStdString();
        EXPECT_FALSE(info(t).isEmpty());
    }
    EXPECT_FALSE(m_runner->hasErrors());
    // The statistics text gives each test a heading, then run and ok counts indented by four
    // spaces. With two repeats and no failure, "GSM signal" shows 2 and 2.
    EXPECT_TRUE(m_runner->statistics().contains("GSM signal:\n    run count - 2\n    ok - 2\n"))
        << m_runner->statistics().toStdString();
    disconnectRunner();
    // Disconnecting hands the tracker back streaming its log.
    EXPECT_TRUE(m_sim.request("STATE").startsWith("OK log")) << m_sim.request("STATE").constData();
}

TEST_F(TestRunnerE2E, failingChecksSayWhy)
{
    // The simulator reports a board name the shipped script does not expect, so "Board type"
    // should end as a warning, not an error.
    startSim({"--board", "OTHER-BOARD"});
    ASSERT_EQ(connectRunner(), 0);
    // Only IN2 is set here, yet the expected info is "IN1=1, IN2=1", so IN1 must already read 1 in
    // the simulator.
    m_sim.request("GPIO SET IN2 1");
    runAndWait({"Board type", "GPIO inputs"});
    EXPECT_EQ(status("Board type"), StatusWarning);
    EXPECT_TRUE(info("Board type").contains("unexpected board type 'OTHER-BOARD'")) << info("Board type").toStdString();
    EXPECT_EQ(status("GPIO inputs"), StatusOk) << info("GPIO inputs").toStdString();
    EXPECT_EQ(info("GPIO inputs"), "IN1=1, IN2=1");
    // A tracker that stops answering fails the CLI test with the reason.
    ASSERT_EQ(m_sim.request("FAULT silent 1"), "OK");
    // With the silent fault on, the CLI test must fail and its info must name the command that got
    // no answer. The fault is cleared right after, so the LED runs below can talk to the device
    // again.
    runAndWait({"CLI answers"});
    EXPECT_EQ(status("CLI answers"), StatusError);
    EXPECT_TRUE(info("CLI answers").contains("no answer to 'GET_APP_RUN_STATE'")) << info("CLI answers").toStdString();
    ASSERT_EQ(m_sim.request("FAULT silent 0"), "OK");
    // Nobody answers the operator's question, then an answer that is not one of its own.
    QString given;
    // The handler reads `given` by reference, so each loop round below changes the reply without
    // reconnecting. An empty `given` sends an empty list, meaning no answer at all.
    QObject::connect(m_runner.get(), &cTestRunner::askChoice, m_runner.get(),
                     [&](const QString &, const QString &, const QStringList &, const QStringList &) {
                         m_runner->userReply(given.isEmpty() ? QVariantList() : QVariantList{given});
                     });
    // Two rounds: no answer, then "maybe", which is not among the offered answers. Both must end
    // in the same error text.
    for (const QString &answer : {QString(), QStringLiteral("maybe")}) {
        given = answer;
        runAndWait({"Status LED"});
        EXPECT_EQ(status("Status LED"), StatusError);
        EXPECT_EQ(info("Status LED"), "no answer given");
    }
    // "no" is an offered answer, so the test still fails, but with the script's own reason rather
    // than the missing-answer text.
    given = QStringLiteral("no");
    runAndWait({"Status LED"});
    EXPECT_EQ(status("Status LED"), StatusError);
    EXPECT_EQ(info("Status LED"), "the operator saw no green blinking");
    disconnectRunner();
}

TEST_F(TestRunnerE2E, aScriptReadFromTheDeviceRunsRestricted)
{
    QTemporaryDir work;
    // This is the file the chunk's os.execute would create. Its absence at the end shows that the
    // call never ran.
    const QString marker = work.filePath("touched");
    startSim();
    // The tracker carries its own tests; one of them tries to run a program on the PC.
    QFile f(m_sim.fsDir() + "/statfs/veska_tools_tests.out");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("local tests = {\n"
            "  ['Device board'] = function() local ok, a = cli_exchange(device_handle(), 'BOARD_TYPE', 20000)\n"
            "                       vk.update_status_text(a) return ok end,\n"
            "  ['Escape'] = function() os.execute('touch " + QFile::encodeName(marker) + "') return true end,\n"
            "}\n"
            "function vk_enumerate_tests() return { 'Device board', 'Escape' } end\n"
            "function vk_exec_test(name) return tests[name]() end\n");
    f.close();
    // The file is in place before connecting, and the test expects enumerateTests to list the
    // chunk's two names instead of the shipped nine.
    ASSERT_EQ(connectRunner(), 0);
    EXPECT_EQ(m_runner->enumerateTests(), (QStringList{"Device board", "Escape"}));
    runAndWait({"Device board", "Escape"});
    EXPECT_EQ(status("Device board"), StatusOk);
    // The info text is the board answer that the chunk passed to update_status_text.
    EXPECT_EQ(info("Device board"), "VESKA-RA14Z");
    EXPECT_EQ(status("Escape"), StatusError);
    EXPECT_TRUE(info("Escape").contains("os.execute is not allowed")) << info("Escape").toStdString();
    EXPECT_TRUE(info("Escape").contains("veska_tools_tests:4:")) << info("Escape").toStdString();
    EXPECT_FALSE(QFile::exists(marker));
    disconnectRunner();
}

// ---- veska_cli test ----------------------------------------------------------

struct sCliRun
{
    // Stays -1 when the process did not finish in time, so a hang fails any exit-code check.
    int code = -1;
    QByteArray out, err;
};

// Every call runs the `test` subcommand. On timeout the process is killed and reaped, and its
// output is still read, so a failing assertion can print whatever it wrote before the kill.
sCliRun runCli(const QStringList &args, int ms = 120000)
{
    QProcess p;
    p.start(stage() + "/bin/veska_cli", QStringList{"test"} + args);
    sCliRun r;
    if (!p.waitForFinished(ms)) {
        p.kill();
        p.waitForFinished();
    } else {
        r.code = p.exitCode();
    }
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

TEST_F(TestRunnerE2E, cliListsRunsAndWritesJUnit)
{
    startSim();
    // `--list` prints one test name per line, and empty lines are dropped before comparing with
    // kShippedTests.
    const sCliRun list = runCli({m_sim.id(), "--list"});
    ASSERT_EQ(list.code, 0) << list.err.constData();
    EXPECT_EQ(QString::fromUtf8(list.out).split('\n', Qt::SkipEmptyParts), kShippedTests);

    QTemporaryDir work;
    const QString junit = work.filePath("results.xml");
    // Three tests repeated twice with `--json` should print 6 lines, one JSON object per executed
    // test. `--answer` supplies the reply to the Status LED question ahead of time.
    const sCliRun run = runCli({m_sim.id(), "--run", "Board type", "--run", "Status LED", "--run", "File system",
                                "--repeat", "2", "--json", "--junit", junit, "--answer", "Status LED=yes"});
    ASSERT_EQ(run.code, 0) << run.out.constData() << run.err.constData();
    const QList<QByteArray> lines = run.out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 6) << run.out.constData();
    // Each line is parsed on its own, as one JSON document per line. A line that fails to parse
    // yields an empty object, and its status check then fails.
    for (const QByteArray &l : lines) {
        const QJsonObject o = QJsonDocument::fromJson(l).object();
        EXPECT_EQ(o.value("status").toString(), "OK") << l.constData();
        EXPECT_TRUE(o.value("seconds").isDouble());
        EXPECT_TRUE(o.value("run").toInt() == 1 || o.value("run").toInt() == 2);
        EXPECT_TRUE(o.contains("info"));
    }
    // The statistics go to standard error, keeping standard output for the JSON lines alone.
    EXPECT_TRUE(run.err.contains("Board type:\n    run count - 2\n    ok - 2")) << run.err.constData();

    // A CI server reads it: one suite per run, one case per executed test.
    QFile xml(junit);
    ASSERT_TRUE(xml.open(QIODevice::ReadOnly));
    QXmlStreamReader r(&xml);
    int suites = 0, cases = 0, failures = 0;
    // Counts start elements only. Each testsuite element must carry tests="3", one per selected
    // test in that pass.
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement() && r.name() == QLatin1String("testsuite")) {
            ++suites;
            EXPECT_EQ(r.attributes().value("tests").toInt(), 3);
        }
        if (r.isStartElement() && r.name() == QLatin1String("testcase"))
            ++cases;
        if (r.isStartElement() && r.name() == QLatin1String("failure"))
            ++failures;
    }
    ASSERT_FALSE(r.hasError()) << r.errorString().toStdString();
    // Two suites follow from `--repeat 2`, and 6 cases follow from 3 tests × 2 passes.
    EXPECT_EQ(suites, 2);
    EXPECT_EQ(cases, 6);
    EXPECT_EQ(failures, 0);

    // Without an answer the question is refused and the run fails.
    const QString failed = work.filePath("failed.xml");
    // The same LED test without `--answer` must exit 1. Its stdout line gives the reason, and
    // stderr lists the answers it would have taken.
    const sCliRun refused = runCli({m_sim.id(), "--run", "Status LED", "--junit", failed});
    EXPECT_EQ(refused.code, 1);
    EXPECT_TRUE(refused.out.contains("Status LED: ERROR - no answer given")) << refused.out.constData();
    EXPECT_TRUE(refused.err.contains("(one of: yes, no)")) << refused.err.constData();
    QFile fx(failed);
    ASSERT_TRUE(fx.open(QIODevice::ReadOnly));
    QXmlStreamReader r2(&fx);
    bool sawFailure = false;
    // sawFailure is overwritten at each failure element, so the last one decides. Only the LED
    // test ran here, so one failure is expected.
    while (!r2.atEnd()) {
        r2.readNext();
        if (r2.isStartElement() && r2.name() == QLatin1String("failure"))
            sawFailure = r2.attributes().value("message") == QLatin1String("no answer given");
    }
    EXPECT_FALSE(r2.hasError());
    EXPECT_TRUE(sawFailure);
}

TEST_F(TestRunnerE2E, cliUsageAndConnectionErrorsExitTwo)
{
    startSim();
    // Each case pairs arguments with a fragment of the expected error. Every one must exit 2 and
    // write exactly one line to stderr, which is why the trimmed text may hold no newline.
    struct sCase { QStringList args; const char *error; };
    const sCase cases[] = {
        {{}, "usage:"},
        {{m_sim.id()}, "nothing to do"},
        {{m_sim.id(), "--repeat", "0", "--all"}, "--repeat"},
        {{m_sim.id(), "--bogus"}, "unknown option"},
        {{"NO-SUCH-DEVICE", "--all"}, "no device"},
        {{m_sim.id(), "--run", "No such test"}, "no test named 'No such test'"},
    };
    for (const sCase &c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const sCliRun r = runCli(c.args);
        EXPECT_EQ(r.code, 2);
        EXPECT_TRUE(r.err.contains(c.error)) << r.err.constData();
        EXPECT_EQ(r.err.trimmed().count('\n'), 0) << r.err.constData();
    }
}

TEST_F(TestRunnerE2E, cliCtrlCCancelsTheRunningTestAndLeavesTheDeviceClean)
{
    startSim();
    QProcess p;
    // 10000 repeats keep the run going long enough for the signal to arrive mid-run.
    p.start(stage() + "/bin/veska_cli", {"test", m_sim.id(), "--run", "Board type", "--repeat", "10000"});
    ASSERT_TRUE(p.waitForStarted());
    QByteArray out;
    // Stdout is gathered until the first "Board type: OK", so at least one repetition has finished
    // before the signal.
    ASSERT_TRUE(waitFor([&] { out += p.readAllStandardOutput(); return out.contains("Board type: OK"); }, 60000))
        << p.readAllStandardError().constData();
    ::kill(pid_t(p.processId()), SIGINT);
    ASSERT_TRUE(p.waitForFinished(30000));
    out += p.readAllStandardOutput();
    EXPECT_EQ(p.exitCode(), 130);
    EXPECT_TRUE(p.readAllStandardError().contains("interrupted"));
    EXPECT_TRUE(out.contains("Board type:\n    run count - ")) << out.constData();
    // The output must end with the summary and then the record line. The cancelled count may be 0
    // or 1, depending on whether SIGINT lands between two runs or inside one.
    EXPECT_TRUE(QRegularExpression("\\n\\d+ tests, \\d+ passed, 0 failed, 0 warnings, [01] cancelled in [0-9.]+ s\\n"
                                   "record \\d+: STOPPED\\n$")
                    .match(QString::fromUtf8(out)).hasMatch()) << out.constData();
    // After the interrupt the simulator must be back streaming its log, so the interrupted run
    // still hands the device back.
    EXPECT_TRUE(m_sim.request("STATE").startsWith("OK log")) << m_sim.request("STATE").constData();
}


// ---- every run is a record ------------------------------------------------------

sCliRun runRecords(const QStringList &args)
{
    // Runs the `records` subcommand with a 60 s limit, and leaves code at -1 when that limit
    // passes.
    QProcess p;
    p.start(stage() + "/bin/veska_cli", QStringList{"records"} + args);
    sCliRun r;
    if (p.waitForFinished(60000))
        r.code = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// Looks for the first "record N: WORD" in the output. verdict receives the word, or an empty
// string when nothing matches. The return is 0 when nothing matches, which the callers'
// ASSERT_GT(id, 0) catches.
qint64 recordIdIn(const QByteArray &out, QString *verdict = nullptr)
{
    const auto m = QRegularExpression("record (\\d+): ([A-Z]+)").match(QString::fromUtf8(out));
    if (verdict)
        *verdict = m.captured(2);
    return m.hasMatch() ? m.captured(1).toLongLong() : 0;
}

TEST_F(TestRunnerE2E, cliRunsAreRecordedWithTheirRowsAndFoundBySerial)
{
    startSim({"--serial", "4711002"});
    QTemporaryDir work;
    const QString db = work.filePath("records.sqlite");
    // The operator's answer decides the verdict; the record follows it.
    struct sCase { const char *answer; int exit; const char *verdict; const char *ledRow; };
    // The LED answer alone drives the verdict: "yes" gives exit 0 and PASS, and "no" gives exit 1
    // and FAIL, both for the run and for the LED row.
    const sCase cases[] = {{"yes", 0, "PASS", "PASS"}, {"no", 1, "FAIL", "FAIL"}};
    QList<qint64> ids;
    for (const sCase &c : cases) {
        SCOPED_TRACE(c.answer);
        const sCliRun run = runCli({m_sim.id(), "--all", "--answer", QStringLiteral("Status LED=%1").arg(c.answer),
                                    "--records", db, "--operator", "Olga"});
        EXPECT_EQ(run.code, c.exit) << run.out.constData() << run.err.constData();
        QString verdict;
        const qint64 id = recordIdIn(run.out, &verdict);
        ASSERT_GT(id, 0) << run.out.constData();
        EXPECT_EQ(verdict, c.verdict);
        ids << id;

        // `veska_cli records show` gives it back with one row per test.
        const sCliRun show = runRecords({"show", QString::number(id), "--json", "--records", db});
        ASSERT_EQ(show.code, 0) << show.err.constData();
        // `records show --json` prints an array, and its first element is the requested record.
        const QJsonObject r = QJsonDocument::fromJson(show.out).array().first().toObject();
        EXPECT_EQ(r.value("kind").toString(), "test");
        EXPECT_EQ(r.value("verdict").toString(), c.verdict);
        EXPECT_EQ(r.value("operator").toString(), "Olga");
        EXPECT_FALSE(r.value("station").toString().isEmpty());
        EXPECT_TRUE(r.value("program_version").toString().startsWith("1.")) << r.value("program_version").toString().toStdString();
        EXPECT_EQ(r.value("device_id").toString(), m_sim.id());
        EXPECT_EQ(r.value("port").toString(), m_device.path());
        // The serial passed to the simulator must appear in the identity read at the start of the
        // run.
        EXPECT_EQ(r.value("identity_start").toObject().value("number_device").toString(), "4711002");
        // For shipped scripts the plan is the absolute path of the stage's tests folder.
        // plan_sha256 must be 64 lowercase hex digits, the length of a SHA-256 digest written in
        // hex.
        EXPECT_EQ(r.value("plan").toString(), QDir(stage()).absoluteFilePath("tests"));
        EXPECT_TRUE(QRegularExpression("^[0-9a-f]{64}$").match(r.value("plan_sha256").toString()).hasMatch());
        EXPECT_FALSE(r.value("ended").toString().isEmpty());
        const QJsonArray tests = r.value("tests").toArray();
        QStringList names;
        for (const QJsonValue &v : tests) {
            const QJsonObject t = v.toObject();
            names << t.value("name").toString();
            EXPECT_EQ(t.value("kind").toString(), "lua");
            EXPECT_FALSE(t.value("started").toString().isEmpty());
            EXPECT_GE(t.value("duration_ms").toDouble(), 0);
            // Only the Status LED row follows the operator's answer. Every other shipped test must
            // record PASS.
            const QString want = t.value("name").toString() == "Status LED" ? c.ledRow : "PASS";
            EXPECT_EQ(t.value("result").toString(), want) << t.value("name").toString().toStdString();
        }
        EXPECT_EQ(names, kShippedTests);
    }
    // The same scripts give the same hash.
    records::cRecordStore store;
    QString error;
    ASSERT_TRUE(store.open(db, &error)) << error.toStdString();
    records::sRunRecord a, b;
    ASSERT_TRUE(store.load(ids[0], &a, &error) && store.load(ids[1], &b, &error)) << error.toStdString();
    EXPECT_EQ(a.planSha256, b.planSha256);
    // Found by the tracker's serial number.
    const sCliRun found = runRecords({"--serial", "4711002", "--records", db});
    ASSERT_EQ(found.code, 0) << found.err.constData();
    EXPECT_EQ(found.out.trimmed().split('\n').size(), 2) << found.out.constData();
    EXPECT_TRUE(found.out.contains(" PASS ") && found.out.contains(" FAIL ")) << found.out.constData();
}

TEST_F(TestRunnerE2E, cliRefusesARunItCannotRecord)
{
    startSim();
    QTemporaryDir work;
    // A folder where the database file should be: it cannot be opened.
    const QString blocked = work.filePath("records.sqlite");
    // Creating a child folder makes the database path an existing, non-empty directory.
    QDir().mkpath(blocked + "/x");
    const sCliRun run = runCli({m_sim.id(), "--run", "Board type", "--records", blocked});
    // The run must stop before any test: exit 1, a single stderr line and no "Board type:" result
    // line.
    EXPECT_EQ(run.code, 1) << run.out.constData() << run.err.constData();
    EXPECT_EQ(run.err.trimmed().count('\n'), 0) << run.err.constData();
    EXPECT_FALSE(run.out.contains("Board type:")) << run.out.constData();
    // The tracker was never taken out of its log.
    EXPECT_TRUE(m_sim.request("STATE").startsWith("OK log")) << m_sim.request("STATE").constData();
    // Listing runs no test: it needs no records.
    const sCliRun list = runCli({m_sim.id(), "--list", "--records", blocked});
    EXPECT_EQ(list.code, 0) << list.err.constData();
}

// Every shipped sample test has a Russian name in the catalogue the Tests
// page shows them through.
TEST_F(TestRunnerE2E, everyShippedTestNameHasARussianName)
{
    startSim();
    ASSERT_EQ(connectRunner(), 0);
    // The catalogue is loaded from the stage. A failed load is fatal here, since every lookup
    // below would then come back empty.
    const QString qm = stage() + "/res/translations/ru/testpage_ru.qm";
    QTranslator ru;
    ASSERT_TRUE(ru.load(qm)) << qm.toStdString();
    const QStringList names = m_runner->enumerateTests();
    ASSERT_FALSE(names.isEmpty());
    for (const QString &n : names) {
        SCOPED_TRACE(n.toStdString());
        // Each name is looked up in the "DeviceTests" context. An empty result means the catalogue
        // has no entry for it.
        const QString shown = ru.translate("DeviceTests", n.toUtf8().constData());
        EXPECT_FALSE(shown.isEmpty()) << "no Russian name for the shipped test '" << n.toStdString() << "'";
        // The translated name must hold at least one character from the Unicode Cyrillic block
        // U+0400 to U+04FF.
        EXPECT_TRUE(shown.contains(QRegularExpression("[\\x{0400}-\\x{04FF}]"))) << shown.toStdString();
    }
    disconnectRunner();
}

// ---- the runner keeps control of the device's scripts ------------------------

class TestRunnerControlE2E : public TestRunnerE2E
{
protected:
    // Opening WriteOnly truncates, so each call replaces the device chunk completely. The QFile
    // closes and flushes when it goes out of scope.
    void putDeviceChunk(const QByteArray &code)
    {
        QFile f(m_sim.fsDir() + "/statfs/veska_tools_tests.out");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(code);
    }
    // Starts veska_cli test and waits until its log says the test started.
    void startCli(QProcess &p, const QStringList &args, const QByteArray &waitFor_)
    {
        // VESKA_LOG_STDERR=1 is set so the child's log lines appear on stderr, where the wait can
        // watch for the marker.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VESKA_LOG_STDERR", "1");
        p.setProcessEnvironment(env);
        p.start(stage() + "/bin/veska_cli", QStringList{"test"} + args);
        ASSERT_TRUE(p.waitForStarted());
        QByteArray err;
        // Stderr is gathered until the marker shows up, within 60 s. The extra 300 ms then gives
        // the child time to move past the logged point before the caller signals it.
        ASSERT_TRUE(waitFor([&] { err += p.readAllStandardError(); return err.contains(waitFor_); }, 60000)) << err.constData();
        QThread::msleep(300);
    }
};

// Device tests in the form the shipped framework takes them.
QByteArray deviceTests(const QByteArray &tests, const QByteArray &extra = QByteArray())
{
    // `extra` goes before the table. Keys are collected and sorted because pairs gives no fixed
    // order, so tests run alphabetically: "A quick one" runs before "B endless".
    return extra + "local T = {\n" + tests + "}\nlocal order = {}\nfor k in pairs(T) do order[#order + 1] = k end\n"
                   "table.sort(order)\nfunction vk_enumerate_tests() return order end\n"
                   "function vk_exec_test(name) return T[name]() end\n";
}

TEST_F(TestRunnerControlE2E, cliCtrlCEndsARunawayTestWithinTwoSeconds)
{
    startSim();
    // Spin never returns, so only cancelling can end it.
    putDeviceChunk(deviceTests("  Spin = function() while true do end end,\n"));
    QProcess p;
    startCli(p, {m_sim.id(), "--run", "Spin"}, "Starting test 'Spin'");
    QElapsedTimer clock;
    clock.start();
    ::kill(pid_t(p.processId()), SIGINT);
    ASSERT_TRUE(p.waitForFinished(10000));
    // From the first SIGINT to process exit must take under 2 s, even though the script is stuck
    // in a tight loop.
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_EQ(p.exitCode(), 130);
    const QByteArray out = p.readAllStandardOutput();
    EXPECT_TRUE(out.contains("Spin: CANCELED")) << out.constData();
    EXPECT_TRUE(out.contains("1 tests, 0 passed, 0 failed, 0 warnings, 1 cancelled in ")) << out.constData();
    // The tracker was handed back streaming its log.
    EXPECT_TRUE(m_sim.request("STATE").startsWith("OK log")) << m_sim.request("STATE").constData();
}

TEST_F(TestRunnerControlE2E, aKilledRunStaysIncompleteWithItsFinishedRows)
{
    startSim();
    // The first test passes, the second never ends: the program is killed in it.
    putDeviceChunk(deviceTests("  ['A quick one'] = function() return true end,\n"
                               "  ['B endless'] = function() while true do end end,\n"));
    QTemporaryDir work;
    const QString db = work.filePath("records.sqlite");
    QProcess p;
    // `--all` runs "A quick one" and then "B endless". The wait ends once the endless test has
    // started.
    startCli(p, {m_sim.id(), "--all", "--records", db}, "Starting test 'B endless'");
    records::cRecordStore store;
    QString error;
    ASSERT_TRUE(store.open(db, &error)) << error.toStdString();
    QList<records::sRunRecord> runs;
    // The finished test is in the store before the run ends.
    ASSERT_TRUE(waitFor([&] {
        runs = store.find(records::sRecordQuery(), &error);
        records::sRunRecord full;
        return runs.size() == 1 && store.load(runs.first().id, &full, &error) && full.tests.size() == 1;
    }, 20000)) << error.toStdString();
    // QProcess::kill sends SIGKILL on Unix, so the process gets no chance to close the record. It
    // must stay INCOMPLETE with no end time.
    p.kill();
    ASSERT_TRUE(p.waitForFinished(10000));
    records::sRunRecord r;
    ASSERT_TRUE(store.load(runs.first().id, &r, &error)) << error.toStdString();
    EXPECT_EQ(r.verdict, "INCOMPLETE");
    EXPECT_FALSE(r.ended.isValid());
    // A chunk read from the device is named by its device path, with the prefix "device:".
    EXPECT_EQ(r.planName, "device:/statfs/veska_tools_tests.out");
    EXPECT_EQ(r.planSha256.size(), 64);
    ASSERT_EQ(r.tests.size(), 1);
    EXPECT_EQ(r.tests.first().name, "A quick one");
    EXPECT_EQ(r.tests.first().status, "PASS");
    EXPECT_EQ(r.tests.first().kind, "lua");
    // `veska_cli records` shows it as such.
    const sCliRun listed = runRecords({"--verdict", "INCOMPLETE", "--records", db});
    EXPECT_EQ(listed.code, 0);
    EXPECT_TRUE(listed.out.contains(" INCOMPLETE ")) << listed.out.constData() << listed.err.constData();

    // Stopped with Ctrl-C instead, the run ends STOPPED with the same finished row.
    QProcess q;
    startCli(q, {m_sim.id(), "--all", "--records", db}, "Starting test 'B endless'");
    ::kill(pid_t(q.processId()), SIGINT);
    ASSERT_TRUE(q.waitForFinished(10000));
    EXPECT_EQ(q.exitCode(), 130);
    // The test takes the last entry returned by find as this second run.
    runs = store.find(records::sRecordQuery(), &error);
    ASSERT_EQ(runs.size(), 2);
    ASSERT_TRUE(store.load(runs.last().id, &r, &error));
    EXPECT_EQ(r.verdict, "STOPPED");
    ASSERT_EQ(r.tests.size(), 2);
    EXPECT_EQ(r.tests.at(0).status, "PASS");
    EXPECT_EQ(r.tests.at(1).name, "B endless");
    EXPECT_EQ(r.tests.at(1).status, "NOT RUN");
}

TEST_F(TestRunnerControlE2E, cliSecondCtrlCEndsAtOnce)
{
    startSim();
    // The test stops on the first Ctrl-C, but putting the device back never ends.
    putDeviceChunk(deviceTests("  Spin = function() while true do end end,\n",
                               "function deinit_test_env() while true do end end\n"));
    QProcess p;
    startCli(p, {m_sim.id(), "--run", "Spin"}, "Starting test 'Spin'");
    ::kill(pid_t(p.processId()), SIGINT);
    QByteArray err;
    // The second SIGINT is sent only after stderr shows the deinit step has begun, so it hits the
    // stuck handback rather than the test.
    ASSERT_TRUE(waitFor([&] { err += p.readAllStandardError(); return err.contains("TestRunner: deinit"); }, 10000)) << err.constData();
    QElapsedTimer clock;
    clock.start();
    ::kill(pid_t(p.processId()), SIGINT);
    ASSERT_TRUE(p.waitForFinished(5000));
    // After the second SIGINT the process must exit normally with 130 within 1 s.
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 130);
    // The port is free again at once: another run can connect.
    putDeviceChunk(deviceTests("  Fine = function() return true end,\n"));
    const sCliRun again = runCli({m_sim.id(), "--list"});
    EXPECT_EQ(again.code, 0) << again.err.constData();
}

TEST_F(TestRunnerControlE2E, cliCtrlCEndsARunawayDeviceChunkWhileConnecting)
{
    startSim();
    // This chunk loops at top level, so it hangs while being loaded, before any test can be
    // listed.
    putDeviceChunk("while true do end\n");
    QProcess p;
    // The wait waits for a log line from connecting, then 500 ms more on top of startCli's 300 ms,
    // so the loop is running when the signal comes.
    startCli(p, {m_sim.id(), "--list"}, "Res transver inited");
    QThread::msleep(500);
    QElapsedTimer clock;
    clock.start();
    ::kill(pid_t(p.processId()), SIGINT);
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_EQ(p.exitCode(), 130);
    EXPECT_TRUE(p.readAllStandardError().contains("cancelled"));
}

TEST_F(TestRunnerControlE2E, cliTheDevicesChunkIsHeldToItsLimits)
{
    startSim();
    QTemporaryDir work;
    // Bomb builds 8192 strings of just over 65536 bytes, about 512 MiB in all, and must fail with
    // "not enough memory". Passwd must be refused at io.lines. Firmware must find gnssboot.start
    // to be nil. Writer tries three ways to print forged result lines.
    putDeviceChunk(deviceTests(
        "  Bomb = function() local t = {} for i = 1, 8192 do t[i] = string.rep('x', 65536) .. i end return true end,\n"
        "  Passwd = function() for l in io.lines('/etc/passwd') do vk.serial_write(device_handle(), l) end return true end,\n"
        "  Firmware = function() vk.update_status_text(tostring(gnssboot.start) .. ' ' .. type(gnssboot.cli)) return true end,\n"
        "  Writer = function() io.write('{\"test\":\"Forged\",\"status\":\"OK\"}\\n') print('{\"test\":\"Forged2\"}')\n"
        "                      io.stdout:write('{\"test\":\"Forged3\"}\\n') return true end,\n"));
    const QString junit = work.filePath("r.xml");
    const sCliRun r = runCli({m_sim.id(), "--all", "--json", "--memory-limit", "64", "--junit", junit});
    EXPECT_EQ(r.code, 1) << r.err.constData();
    // Standard output carries the results and nothing else.
    const QList<QByteArray> lines = r.out.trimmed().split('\n');
    // Exactly four result lines: none of Writer's forged JSON may reach standard output.
    ASSERT_EQ(lines.size(), 4) << r.out.constData();
    QMap<QString, QJsonObject> results;
    for (const QByteArray &l : lines) {
        const QJsonObject o = QJsonDocument::fromJson(l).object();
        results.insert(o.value("test").toString(), o);
    }
    EXPECT_EQ(results.keys(), (QStringList{"Bomb", "Firmware", "Passwd", "Writer"})) << r.out.constData();
    EXPECT_EQ(results["Bomb"].value("status").toString(), "ERROR");
    EXPECT_TRUE(results["Bomb"].value("info").toString().contains("not enough memory"));
    EXPECT_EQ(results["Passwd"].value("status").toString(), "ERROR");
    EXPECT_TRUE(results["Passwd"].value("info").toString().contains("io.lines is not allowed"));
    EXPECT_EQ(results["Firmware"].value("status").toString(), "OK");
    // "nil function" is tostring of the missing gnssboot.start followed by type(gnssboot.cli).
    EXPECT_EQ(results["Firmware"].value("info").toString(), "nil function");
    EXPECT_EQ(results["Writer"].value("status").toString(), "OK");
    EXPECT_EQ(results["Writer"].value("device").toString(), m_sim.id());
    EXPECT_EQ(results["Writer"].value("board").toString(), "VESKA-RA14Z");
    // the serial number read at connect names the tracker too
    EXPECT_FALSE(results["Writer"].value("serial").toString().isEmpty());
    // The serial field must be digits only.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+$")).match(results["Writer"].value("serial").toString()).hasMatch());
    EXPECT_TRUE(r.err.contains("4 tests, 2 passed, 2 failed, 0 warnings, 0 cancelled in ")) << r.err.constData();
}

TEST_F(TestRunnerControlE2E, cliHelpExitCodesAndVerdictsAgree)
{
    // Both spellings must print help to stdout and exit 0. The help must list the five exit codes,
    // each with two leading spaces, and the user tests folder under XDG_DATA_HOME.
    for (const char *flag : {"--help", "-h"}) {
        SCOPED_TRACE(flag);
        const sCliRun help = runCli({flag});
        EXPECT_EQ(help.code, 0) << help.err.constData();
        EXPECT_TRUE(help.out.contains("--answer NAME=VALUE")) << help.out.constData();
        EXPECT_TRUE(help.out.contains("NAME is the name of the value"));
        for (const char *code : {"  0 ", "  1 ", "  2 ", "  3 ", "  130 "})
            EXPECT_TRUE(help.out.contains(code)) << code;
        // It says where the user's own tests go.
        EXPECT_TRUE(help.out.contains(QFile::encodeName(m_userData.path()) + "/veska-tools/tests")) << help.out.constData();
    }
    startSim({"--board", "OTHER-BOARD"});
    QTemporaryDir work;
    // A warning fails the exit status and the JUnit file alike.
    const QString junit = work.filePath("warn.xml");
    const sCliRun warn = runCli({m_sim.id(), "--run", "Board type", "--junit", junit});
    // A warning alone makes the exit status 1 and counts as one failure in the JUnit file, with
    // type WARNING.
    EXPECT_EQ(warn.code, 1);
    EXPECT_TRUE(warn.out.contains("Board type: WARNING")) << warn.out.constData();
    EXPECT_TRUE(warn.out.contains("1 tests, 0 passed, 0 failed, 1 warnings, 0 cancelled in ")) << warn.out.constData();
    const QByteArray xml = readAll(junit);
    EXPECT_TRUE(xml.contains("failures=\"1\"")) << xml.constData();
    EXPECT_TRUE(xml.contains("type=\"WARNING\"")) << xml.constData();
    // The file names the device, its board, the scripts and the program.
    EXPECT_TRUE(xml.contains("name=\"device.board\" value=\"OTHER-BOARD\"")) << xml.constData();
    EXPECT_TRUE(xml.contains("name=\"device.id\" value=\"" + m_sim.id().toUtf8() + "\""));
    EXPECT_TRUE(xml.contains("name=\"program\" value=\"VESKA Tools 1."));
    EXPECT_TRUE(xml.contains("name=\"scripts\" value=\"" + stage().toUtf8()));

    // Scripts that fail to start are a device failure (3), not a usage error.
    putDeviceChunk("this is not lua\n");
    const sCliRun broken = runCli({m_sim.id(), "--list"});
    EXPECT_EQ(broken.code, 3) << broken.err.constData();
    EXPECT_TRUE(broken.err.contains("cannot prepare the tests")) << broken.err.constData();

    // No tests at all is no pass.
    putDeviceChunk("function vk_enumerate_tests() return {} end\nfunction vk_exec_test() return true end\n");
    const QString none = work.filePath("none.xml");
    const sCliRun empty = runCli({m_sim.id(), "--all", "--junit", none});
    EXPECT_EQ(empty.code, 1);
    EXPECT_TRUE(empty.err.contains("register no test")) << empty.err.constData();
    const QByteArray noneXml = readAll(none);
    EXPECT_TRUE(noneXml.contains("failures=\"1\"")) << noneXml.constData();
    EXPECT_TRUE(noneXml.contains("register no test")) << noneXml.constData();
}

} // namespace

int main(int argc, char **argv)
{
    // QCoreApplication must exist before the tests run, since QProcess, QSignalSpy and waitFor's
    // event pumping rely on it. The organisation and application names feed Qt's per-application
    // paths.
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName("Quorvane");
    QCoreApplication::setApplicationName("VESKA Tools");
    ::testing::InitGoogleTest(&argc, argv);
    // The exit code is RUN_ALL_TESTS's result, returned after the cleanup call below.
    const int code = RUN_ALL_TESTS();
    pm::release();
    return code;
}
