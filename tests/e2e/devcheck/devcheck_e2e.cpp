// veska_cli's production commands against simulated trackers: three devices
// tested at once, one of them refusing its parameter upload; the endurance
// cycle of parameter sets; the plans as the command shows them.
#include "simharness.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>

#include "e2esupport.h"

using namespace e2e;

namespace {

// Each test gets its own registry folder, m_reg. startSim points a simulator at it before starting
// it, putting --log-rate 0 ahead of the test's own arguments.
class DevcheckE2e : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The tests need the stage and both sz and rz on the PATH. A missing one fails SetUp, and
        // the test body does not run.
        ASSERT_FALSE(stage().isEmpty()) << "VESKA_STAGE is not set";
        for (const char *tool : {"sz", "rz"})
            ASSERT_FALSE(QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
                << "lrzsz's " << tool << " is missing (apt-get install lrzsz)";
        ASSERT_TRUE(m_reg.isValid());
    }

    // Returns false and records the harness's error text. Callers wrap the call in ASSERT_TRUE to
    // stop the test.
    bool startSim(cSimHarness &sim, const QStringList &args)
    {
        sim.setSimDir(m_reg.path());
        QString err;
        const bool ok = sim.start(QStringList{QStringLiteral("--log-rate"), QStringLiteral("0")} + args, &err);
        EXPECT_TRUE(ok) << err.toStdString();
        return ok;
    }

    QTemporaryDir m_reg;
};

TEST_F(DevcheckE2e, prodtest_threeTrackersAtOnce_theFaultyOneFailsAndTheOthersPass)
{
    cSimHarness a, b, c;
    ASSERT_TRUE(startSim(a, {}));
    ASSERT_TRUE(startSim(b, {}));
    // c runs with the verify-fail fault; the checks below expect its first test to fail.
    ASSERT_TRUE(startSim(c, {QStringLiteral("--fault"), QStringLiteral("verify-fail")}));
    QTemporaryDir out;
    const QString junit = out.path() + QStringLiteral("/prodtest.xml");

    QElapsedTimer t;
    t.start();
    const sRun r = runCli({QStringLiteral("prodtest"), a.id(), b.id(), c.id(), QStringLiteral("--json"),
                           QStringLiteral("--junit"), junit});
    // Time for all three devices together, compared below with a run of one.
    const qint64 together = t.elapsed();
    // Status 1 because one of the three devices fails.
    ASSERT_EQ(r.code, 1) << r.err.constData();

    const QJsonArray devices = QJsonDocument::fromJson(r.out).array();
    ASSERT_EQ(devices.size(), 3) << r.out.constData();
    // Keyed by id, so the order of the JSON array does not matter.
    QMap<QString, QJsonObject> byId;
    for (const QJsonValue &v : devices)
        byId.insert(v.toObject().value(QStringLiteral("id")).toString(), v.toObject());
    for (cSimHarness *sim : {&a, &b}) {
        const QJsonObject d = byId.value(sim->id());
        EXPECT_EQ(d.value(QStringLiteral("verdict")).toString(), QStringLiteral("PASS")) << r.err.constData();
        EXPECT_EQ(d.value(QStringLiteral("board")).toString(), QStringLiteral("VESKA-RA14Z"));
        const QJsonArray tests = d.value(QStringLiteral("tests")).toArray();
        // Each passing device reports five tests, and each of them must pass.
        EXPECT_EQ(tests.size(), 5);
        for (const QJsonValue &tv : tests)
            EXPECT_EQ(tv.toObject().value(QStringLiteral("result")).toString(), QStringLiteral("PASS"))
                << tv.toObject().value(QStringLiteral("name")).toString().toStdString();
    }
    const QJsonObject faulty = byId.value(c.id());
    EXPECT_EQ(faulty.value(QStringLiteral("verdict")).toString(), QStringLiteral("FAIL"));
    const QJsonObject first = faulty.value(QStringLiteral("tests")).toArray().at(0).toObject();
    EXPECT_EQ(first.value(QStringLiteral("name")).toString(), QStringLiteral("Default parameters"));
    EXPECT_EQ(first.value(QStringLiteral("result")).toString(), QStringLiteral("FAIL"));
    // The parameter write is critical: nothing after it ran.
    EXPECT_EQ(faulty.value(QStringLiteral("tests")).toArray().at(1).toObject().value(QStringLiteral("result")).toString(),
              QStringLiteral("NOT RUN"));

    // One status line per finished test, a verdict line per device.
    const QString lines = QString::fromLocal8Bit(r.err);
    // Each passing device gives five test lines and one verdict line with PASS, so 2 × 5 + 2 = 12.
    // The failing device adds none.
    EXPECT_EQ(lines.count(QRegularExpression(QStringLiteral("\\tPASS\\t"))), 2 * 5 + 2) << r.err.constData();
    EXPECT_TRUE(lines.contains(QStringLiteral("\tDefault parameters\tFAIL\t")));

    const QByteArray xml = readAll(junit);
    // One testsuite per device, and exactly the faulty one reports a single failure.
    EXPECT_EQ(QString::fromUtf8(xml).count(QStringLiteral("<testsuite ")), 3);
    EXPECT_TRUE(xml.contains("failures=\"1\"")) << xml.constData();
    EXPECT_TRUE(xml.contains("<failure message="));

    // The devices were tested side by side: one after the other would take
    // three times as long as a lone device.
    t.restart();
    const sRun single = runCli({QStringLiteral("prodtest"), a.id()});
    const qint64 alone = t.elapsed();
    EXPECT_EQ(single.code, 0) << single.err.constData();
    // The bound is 2.5 times the lone run. For example, a lone run of 4000 ms allows under 10000
    // ms for three devices, while testing them one after another would take about 12000 ms.
    EXPECT_LT(together, alone * 5 / 2) << "three devices " << together << " ms, one " << alone << " ms";
}

TEST_F(DevcheckE2e, prodtest_aTrackerThatNeverAnswersEndsItsProbeSoonAndSaysNoAnswer)
{
    cSimHarness sim;
    ASSERT_TRUE(startSim(sim, {QStringLiteral("--fault"), QStringLiteral("silent")}));
    QElapsedTimer t;
    t.start();
    // The wait is 60 s, far above the 5 s bound, so a slow probe shows up as a timing failure
    // rather than a killed process.
    const sRun r = runCli({QStringLiteral("prodtest"), sim.id()}, 60000);
    EXPECT_EQ(r.code, 1) << r.out.constData() << r.err.constData();
    const QByteArray all = r.out + r.err;
    // The message names the simulator's tty.
    EXPECT_TRUE(all.contains("no answer on " + sim.tty().toUtf8())) << all.constData();
    // Two tries at the command line (13 s of protocol time), not thirty rounds of waiting.
    EXPECT_LT(t.elapsed(), 5000);
}

TEST_F(DevcheckE2e, prodtest_theFirstCtrlCStopsAProbeAtOnceSaysSoAndExits130)
{
    // A tracker whose application never gets ready: its probe would go on
    // for thirty rounds of waiting.
    cSimHarness sim;
    ASSERT_TRUE(startSim(sim, {QStringLiteral("--app-state"), QStringLiteral("never")}));
    QTemporaryDir out;
    const QString junit = out.path() + QStringLiteral("/prodtest.xml");
    QProcess p;
    p.start(stage() + QStringLiteral("/bin/veska_cli"), {QStringLiteral("prodtest"), sim.id(), QStringLiteral("--junit"), junit});
    ASSERT_TRUE(p.waitForStarted());
    // Pressed while the probe asks the tracker whether its application runs.
    QElapsedTimer t;
    t.start();
    // Reads the rx= counter from the simulator's STATS reply: the number up to the next space, or
    // -1 when the field is missing.
    auto received = [&sim] {
        const QByteArray stats = sim.request("STATS");
        const int at = stats.indexOf("rx=");
        return at < 0 ? -1 : stats.mid(at + 3).split(' ').first().trimmed().toLongLong();
    };
    // Polls every 10 ms, for up to 20 s, until the counter reaches 120, which shows the probe is
    // talking to the tracker.
    while (received() < 120 && t.elapsed() < 20000)
        QThread::msleep(10);
    ASSERT_GE(received(), 120) << "the probe never talked to the tracker";
    ::kill(pid_t(p.processId()), SIGINT);
    t.restart();
    ASSERT_TRUE(p.waitForFinished(20000));
    // The process must end within 3 s of the signal.
    EXPECT_LT(t.elapsed(), 3000) << "the probe went on after Ctrl-C";
    const QByteArray err = p.readAllStandardError(), outText = p.readAllStandardOutput();
    // A normal exit means the CLI handled SIGINT and exited by itself. Status 130 follows the
    // shell convention of 128 plus signal 2.
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << "the first Ctrl-C ended the process by the signal";
    EXPECT_EQ(p.exitCode(), 130) << err.constData();
    EXPECT_TRUE(err.contains("prodtest: interrupted, stopping: the probe ends now")) << err.constData();
    EXPECT_TRUE(outText.contains("STOPPED")) << outText.constData();
    EXPECT_TRUE(outText.contains("stopped while probing")) << outText.constData();
    // What was found so far is still reported.
    EXPECT_TRUE(readAll(junit).contains("stopped while probing"));
}

TEST_F(DevcheckE2e, settest_cyclesTheSetsAndKeepsTheDeviceNumbers)
{
    cSimHarness sim;
    // The serial and factory numbers given at start must survive the parameter-set cycles.
    ASSERT_TRUE(startSim(sim, {QStringLiteral("--serial"), QStringLiteral("555000111"), QStringLiteral("--factory"),
                               QStringLiteral("3100777")}));
    QTemporaryDir out;
    const QString log = out.path() + QStringLiteral("/settest.log");
    const sRun r = runCli({QStringLiteral("settest"), sim.id(), QStringLiteral("--sets"),
                           stage() + QStringLiteral("/TestAssets/sets/endurance.sets"), QStringLiteral("--cycles"),
                           QStringLiteral("2"), QStringLiteral("--log"), log});
    ASSERT_EQ(r.code, 0) << r.out.constData() << r.err.constData();
    EXPECT_TRUE(r.out.contains("2 cycles, 8 commands, 0 mismatched")) << r.out.constData();
    EXPECT_TRUE(r.out.contains("night sms BB+GP=server_address")) << r.out.constData();
    // The parameter values are read straight from the simulator's file-system folder.
    const QByteArray values = readAll(sim.fsDir() + QStringLiteral("/yaffs/serial_param/current/param/values.lua"));
    EXPECT_TRUE(values.contains("{ 'number_device', 555000111 }")) << values.constData();
    EXPECT_TRUE(values.contains("{ 'factory_number', '3100777' }")) << values.constData();
    EXPECT_TRUE(values.contains("{ 'period_move', 60 }")) << values.constData();
    const QString text = QString::fromUtf8(readAll(log));
    EXPECT_TRUE(text.contains(QStringLiteral(" - Testing started\n")));
    // The night set is flashed once in each cycle, so twice in two cycles.
    EXPECT_EQ(text.count(QStringLiteral(" Flashing and testing night\n")), 2);
    EXPECT_TRUE(text.endsWith(QStringLiteral(" - Testing stopped\n"))) << text.toStdString();

    // A check the device answers differently is counted and makes the run fail.
    const QString sets = out.path() + QStringLiteral("/bad.sets");
    QFile f(sets);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[only]\npackage: " + (stage() + QStringLiteral("/TestAssets/params/day.xml")).toUtf8()
            + "\nsms BB+GP=period_move => OK. Answer: OK period_move: 11\n");
    f.close();
    const sRun bad = runCli({QStringLiteral("settest"), sim.id(), QStringLiteral("--sets"), sets,
                             QStringLiteral("--cycles"), QStringLiteral("1")});
    EXPECT_EQ(bad.code, 1);
    // The single check counts as one mismatch, and the run ends with status 1.
    EXPECT_TRUE(bad.out.contains("1 cycles, 1 commands, 1 mismatched")) << bad.out.constData();
}

TEST_F(DevcheckE2e, assetsAndUsage)
{
    sRun r = runCli({QStringLiteral("assets"), QStringLiteral("VESKA-RA14Z")});
    EXPECT_EQ(r.code, 0) << r.err.constData();
    EXPECT_TRUE(r.out.contains("Default parameters"));
    EXPECT_TRUE(r.out.contains("Firmware version"));   // from the included common file
    r = runCli({QStringLiteral("assets"), QStringLiteral("NO-SUCH-BOARD")});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains("no test plan for board type 'NO-SUCH-BOARD'"));
    // A missing port, an unknown option, and settest without --sets are usage errors with status
    // 2.
    EXPECT_EQ(runCli({QStringLiteral("prodtest")}).code, 2);
    EXPECT_EQ(runCli({QStringLiteral("prodtest"), QStringLiteral("--bogus")}).code, 2);
    EXPECT_EQ(runCli({QStringLiteral("settest"), QStringLiteral("X")}).code, 2);
    QTemporaryDir d;
    const QString sets = d.path() + QStringLiteral("/s.sets");
    QFile f(sets);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("no set header\n");
    f.close();
    // Errors in the sets file give status 1 and name the file and line.
    r = runCli({QStringLiteral("settest"), QStringLiteral("X"), QStringLiteral("--sets"), sets});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains("s.sets:1: a line outside any [set]")) << r.err.constData();
    // A blank set name, and a NUL that would hide the rest of its line.
    const struct { QByteArray text; const char *why; } badSets[] = {
        {"[ ]\nGET a => b\n", "s.sets:1: a set needs a name"},
        {QByteArray("[a]\nGET a => ok\0; reboot\n", 25), "s.sets:2: a control character in the line"},
    };
    // The same sets file is overwritten for each bad case.
    for (const auto &c : badSets) {
        ASSERT_TRUE(writeAll(sets, c.text));
        r = runCli({QStringLiteral("settest"), QStringLiteral("X"), QStringLiteral("--sets"), sets});
        EXPECT_EQ(r.code, 1) << r.err.constData();
        EXPECT_TRUE(r.err.contains(c.why)) << r.err.constData();
    }

    // A package file nested 40,000 deep is refused with the reason, not a crash.
    QByteArray nested = "<params>";
    // 40,000 opening set elements and then their 40,000 closing tags, inside params.
    for (int i = 0; i < 40000; ++i)
        nested += "<set>";
    for (int i = 0; i < 40000; ++i)
        nested += "</set>";
    nested += "</params>";
    ASSERT_TRUE(writeAll(d.path() + QStringLiteral("/deep.xml"), nested));
    // The package name is relative and is found next to the sets file, because the expected error
    // comes from reading deep.xml.
    ASSERT_TRUE(writeAll(sets, "[deep]\npackage: deep.xml\n"));
    r = runCli({QStringLiteral("settest"), QStringLiteral("X"), QStringLiteral("--sets"), sets});
    EXPECT_EQ(r.code, 1) << r.err.constData();
    EXPECT_TRUE(r.err.contains("nests elements more than 64 deep")) << r.err.constData();
}

} // namespace

// The tests run inside a QCoreApplication created before gtest starts.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
