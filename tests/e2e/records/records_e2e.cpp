// Production records end to end: veska_cli prodtest on simulated trackers
// writes one record per tracker into SQLite and into a PostgreSQL server the
// test starts; a tracker swapped mid-run stops its row and is recorded so; a
// killed run stays INCOMPLETE with its finished steps; `veska_cli records`
// finds them all by serial.
#include "simharness.h"

#include "e2esupport.h"
#include "pgserver.h"
#include "records/recordstore.h"

#include <QCryptographicHash>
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

#include <memory>
#include <random>

using namespace e2e;
using namespace records;

namespace {

// This is the parameter file's path under a simulator's fsDir. deviceIdentity and the tests read
// it, and some tests edit it.
const char *kValues = "/yaffs/serial_param/current/param/values.lua";

struct sTracker
{
    const char *serial, *factory;
};
// Each test takes one of these three trackers, or all of them, so serials and factory numbers
// never collide within one run.
const sTracker kTrackers[] = {{"444", "3100444"}, {"555", "3100555"}, {"666", "3100666"}};

class RecordsE2e : public ::testing::Test
{
protected:
    // SetUp starts no simulator, because some tests need one tracker and others three. Each test
    // calls startSim itself.
    void SetUp() override
    {
        ASSERT_FALSE(stage().isEmpty()) << "VESKA_STAGE is not set";
        for (const char *t : {"sz", "rz"})
            ASSERT_FALSE(QStandardPaths::findExecutable(QLatin1String(t)).isEmpty())
                << "lrzsz's " << t << " is missing (apt-get install lrzsz)";
        // m_reg is the simulator directory every harness in a test shares. m_out holds the SQLite
        // database and the CLI output files.
        ASSERT_TRUE(m_reg.isValid());
        ASSERT_TRUE(m_out.isValid());
        // The "sqlite:" prefix plus a file path forms a records target. The same string is given
        // to veska_cli --records and to cRecordStore::open.
        m_sqlite = QStringLiteral("sqlite:") + m_out.path() + QStringLiteral("/records.sqlite");
    }

    // EXPECT_TRUE logs the start error without stopping the test, and the returned bool lets
    // callers ASSERT on it.
    bool startSim(cSimHarness &sim, const sTracker &t)
    {
        sim.setSimDir(m_reg.path());
        QString err;
        const bool ok = sim.start({QStringLiteral("--log-rate"), QStringLiteral("0"), QStringLiteral("--serial"),
                                   QLatin1String(t.serial), QStringLiteral("--factory"), QLatin1String(t.factory)},
                                  &err);
        EXPECT_TRUE(ok) << err.toStdString();
        return ok;
    }

    // The numbers the tracker's own parameter file carries now.
    static sIdentity deviceIdentity(cSimHarness &sim)
    {
        // The file's bytes are read as Latin-1, which is enough here because the regular
        // expressions only look for ASCII digits.
        const QString text = QString::fromLatin1(readAll(sim.fsDir() + QLatin1String(kValues)));
        sIdentity id;
        // "{ 'number_device', 444 }" yields "444", while factory_number's digits sit inside
        // quotes. A missing entry leaves captured(1) empty, so that field stays empty.
        const auto n = QRegularExpression(QStringLiteral("\\{\\s*'number_device',\\s*(\\d+)\\s*\\}")).match(text);
        const auto f = QRegularExpression(QStringLiteral("\\{\\s*'factory_number',\\s*'(\\d+)'\\s*\\}")).match(text);
        id.numberDevice = n.captured(1);
        id.factoryNumber = f.captured(1);
        return id;
    }

    // Three trackers through the sample plan: three PASS records whose
    // identities match the devices after the run, found by serial.
    void threeTrackersPass(const QString &target)
    {
        cSimHarness sims[3];
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(startSim(sims[i], kTrackers[i]));
        // One prodtest run covers all three trackers, and its --json output is an array with one
        // element per device.
        const sRun r = runCli({QStringLiteral("prodtest"), sims[0].id(), sims[1].id(), sims[2].id(), QStringLiteral("--json"),
                               QStringLiteral("--records"), target, QStringLiteral("--operator"), QStringLiteral("Petrova")});
        ASSERT_EQ(r.code, 0) << r.err.constData();
        const QJsonArray devices = QJsonDocument::fromJson(r.out).array();
        ASSERT_EQ(devices.size(), 3);

        // The store is opened separately from the CLI, so the test checks what was actually
        // committed.
        cRecordStore store;
        QString error;
        ASSERT_TRUE(store.open(target, &error)) << error.toStdString();
        for (int i = 0; i < 3; ++i) {
            // The sample plan left the tracker its numbers.
            const sIdentity now = deviceIdentity(sims[i]);
            EXPECT_EQ(now.numberDevice, QLatin1String(kTrackers[i].serial)) << "the plan erased number_device";
            EXPECT_EQ(now.factoryNumber, QLatin1String(kTrackers[i].factory)) << "the plan erased factory_number";

            // A query by serial must find exactly one record per tracker, which shows that the
            // three devices' runs did not merge or duplicate.
            sRecordQuery q;
            q.serial = QLatin1String(kTrackers[i].serial);
            const QList<sRunRecord> found = store.find(q, &error);
            ASSERT_EQ(found.size(), 1) << kTrackers[i].serial << " " << error.toStdString();
            sRunRecord rec;
            ASSERT_TRUE(store.load(found.first().id, &rec, &error));
            EXPECT_EQ(rec.verdict, QLatin1String(kPass));
            EXPECT_EQ(rec.kind, QStringLiteral("prodtest"));
            EXPECT_EQ(rec.operatorName, QStringLiteral("Petrova"));
            EXPECT_EQ(rec.port, sims[i].tty());
            EXPECT_EQ(rec.deviceId, sims[i].id());
            EXPECT_EQ(rec.board, QStringLiteral("VESKA-RA14Z"));
            // The identity is taken at both the start and the end of the run, and both must equal
            // what the device's file says now.
            EXPECT_EQ(rec.identityStart, now);
            EXPECT_EQ(rec.identityEnd, now);
            EXPECT_EQ(rec.planName, QStringLiteral("veska-ra14z.xml"));
            // 64 characters is the hex form of a 32-byte SHA-256.
            EXPECT_EQ(rec.planSha256.size(), 64);
            EXPECT_TRUE(rec.ended.isValid());
            // The sample plan yields five test rows, all PASS, and the first row is of kind
            // config.
            ASSERT_EQ(rec.tests.size(), 5);
            for (const sTestRow &t : rec.tests)
                EXPECT_EQ(t.status, QStringLiteral("PASS")) << t.name.toStdString();
            EXPECT_EQ(rec.tests.first().kind, QStringLiteral("config"));
        }

        // The command line finds a tracker's runs by either number.
        sRun list = runCli({QStringLiteral("records"), QStringLiteral("--serial"), QStringLiteral("555"),
                            QStringLiteral("--records"), target});
        ASSERT_EQ(list.code, 0) << list.err.constData();
        // Exactly one newline means the listing for serial 555 holds a single line.
        EXPECT_EQ(list.out.count('\n'), 1) << list.out.constData();
        EXPECT_TRUE(list.out.contains("PASS")) << list.out.constData();
        // Searching by the factory number 3100666 must find the record too, and the JSON output
        // includes each record's test rows.
        list = runCli({QStringLiteral("records"), QStringLiteral("--serial"), QStringLiteral("3100666"), QStringLiteral("--json"),
                       QStringLiteral("--records"), target});
        const QJsonArray json = QJsonDocument::fromJson(list.out).array();
        ASSERT_EQ(json.size(), 1) << list.out.constData();
        EXPECT_EQ(json.first().toObject().value(QStringLiteral("tests")).toArray().size(), 5);
    }

    QTemporaryDir m_reg, m_out;
    QString m_sqlite;
};

TEST_F(RecordsE2e, sqlite_threeTrackersLeaveThreePassRecordsWithTheirIdentities)
{
    threeTrackersPass(m_sqlite);
}

TEST_F(RecordsE2e, postgresql_threeTrackersLeaveThreePassRecordsWithTheirIdentities)
{
    // The PostgreSQL server lives only as long as pg, which is until the end of this test, and its
    // url() serves as the records target.
    cPgServer pg;
    QString error;
    ASSERT_TRUE(pg.start(&error)) << error.toStdString();
    threeTrackersPass(pg.url());
}

// Waits until the run of the serial has at least `rows` finished tests.
qint64 waitForRows(const QString &target, const QString &serial, int rows, int timeoutMs)
{
    // The loop polls every 30 ms and opens the store again each time, so it sees rows the running
    // CLI has committed. It returns the record id, or 0 when time runs out.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        cRecordStore store;
        QString error;
        if (store.open(target, &error)) {
            sRecordQuery q;
            q.serial = serial;
            const QList<sRunRecord> found = store.find(q, &error);
            sRunRecord r;
            // found.last() is taken because the serial can have more than one record.
            if (!found.isEmpty() && store.load(found.last().id, &r, &error) && r.tests.size() >= rows)
                return r.id;
        }
        QThread::msleep(30);
    }
    return 0;
}

TEST_F(RecordsE2e, aTrackerSwappedMidRun_stopsItsRowAndIsRecordedWithBothIdentities)
{
    cSimHarness sim;
    ASSERT_TRUE(startSim(sim, kTrackers[0]));
    // The CLI runs as its own QProcess here, not through runCli, because the test has to change
    // the device while the run is still going.
    QProcess cli;
    // Nobody reads the pipes while the test polls the store: files instead.
    const QString cliOut = m_out.path() + QStringLiteral("/swap.out"), cliErr = m_out.path() + QStringLiteral("/swap.err");
    cli.setStandardOutputFile(cliOut);
    cli.setStandardErrorFile(cliErr);
    cli.start(stage() + QStringLiteral("/bin/veska_cli"),
              {QStringLiteral("prodtest"), sim.id(), QStringLiteral("--records"), m_sqlite});
    ASSERT_TRUE(cli.waitForStarted());
    // After the first test another tracker (number 999) is on the port: the
    // next restart in the plan finds it.
    const qint64 id = waitForRows(m_sqlite, QStringLiteral("444"), 1, 60000);
    // An id of 0 means the first row never appeared within 60 s, and the CLI's stderr is shown to
    // explain why.
    ASSERT_GT(id, 0) << readAll(cliErr).constData();
    const QString values = sim.fsDir() + QLatin1String(kValues);
    QByteArray text = readAll(values);
    ASSERT_TRUE(text.contains("{ 'number_device', 444 }")) << text.constData();
    // Rewriting the simulator's file gives the tracker on the port new numbers, 999 and 3100999,
    // for the plan's next restart to read.
    text.replace("{ 'number_device', 444 }", "{ 'number_device', 999 }");
    text.replace("{ 'factory_number', '3100444' }", "{ 'factory_number', '3100999' }");
    ASSERT_TRUE(writeAll(values, text));
    ASSERT_TRUE(cli.waitForFinished(120000));
    const QString out = QString::fromLocal8Bit(readAll(cliOut));
    EXPECT_EQ(cli.exitCode(), 1) << out.toStdString();
    // The same message is expected in the CLI output, in the record's error and in the failed
    // row's comment.
    const QString message = QStringLiteral("a different tracker is on %1 (was 444, now 999)").arg(sim.tty());
    EXPECT_TRUE(out.contains(message)) << out.toStdString();

    cRecordStore store;
    QString error;
    ASSERT_TRUE(store.open(m_sqlite, &error)) << error.toStdString();
    sRunRecord r;
    // The id from waitForRows names the same record that was still running earlier, so this checks
    // that the row was updated and not replaced.
    ASSERT_TRUE(store.load(id, &r, &error));
    EXPECT_EQ(r.verdict, QLatin1String(kFail));
    EXPECT_EQ(r.error, message);
    EXPECT_EQ(r.identityStart.numberDevice, QStringLiteral("444"));
    EXPECT_EQ(r.identityEnd.numberDevice, QStringLiteral("999"));
    EXPECT_EQ(r.identityEnd.factoryNumber, QStringLiteral("3100999"));
    // The row whose restart found the other tracker failed; nothing after it ran.
    ASSERT_EQ(r.tests.size(), 4);
    // The fourth row is the step whose restart met the new tracker.
    EXPECT_EQ(r.tests.at(3).name, QStringLiteral("Set movement period"));
    EXPECT_EQ(r.tests.at(3).status, QStringLiteral("FAIL"));
    EXPECT_EQ(r.tests.at(3).comment, message);
    // Both trackers find the run.
    for (const char *serial : {"444", "999"}) {
        const sRun list = runCli({QStringLiteral("records"), QStringLiteral("--serial"), QLatin1String(serial),
                                  QStringLiteral("--records"), m_sqlite});
        EXPECT_TRUE(list.out.contains("FAIL")) << serial << list.out.constData();
    }
}

TEST_F(RecordsE2e, aKilledRunStaysIncompleteWithItsFinishedSteps_andTheCommandLineFindsIt)
{
    cSimHarness sim;
    ASSERT_TRUE(startSim(sim, kTrackers[1]));
    QProcess cli;
    const QString cliErr = m_out.path() + QStringLiteral("/cli.err");
    cli.setStandardOutputFile(m_out.path() + QStringLiteral("/cli.out"));
    cli.setStandardErrorFile(cliErr);
    cli.start(stage() + QStringLiteral("/bin/veska_cli"),
              {QStringLiteral("prodtest"), sim.id(), QStringLiteral("--records"), m_sqlite});
    ASSERT_TRUE(cli.waitForStarted());
    // The test waits for two finished rows, so the killed run has some completed steps to keep.
    const qint64 id = waitForRows(m_sqlite, QStringLiteral("555"), 2, 60000);
    ASSERT_GT(id, 0) << readAll(cliErr).constData();
    cli.kill();      // no chance to write anything more
    // The killed process is reaped before the store is read.
    cli.waitForFinished();

    // --verdict takes lowercase "incomplete", while the listing prints INCOMPLETE.
    const sRun list = runCli({QStringLiteral("records"), QStringLiteral("--serial"), QStringLiteral("555"),
                              QStringLiteral("--verdict"), QStringLiteral("incomplete"), QStringLiteral("--records"), m_sqlite});
    ASSERT_EQ(list.code, 0) << list.err.constData();
    EXPECT_TRUE(list.out.contains("INCOMPLETE")) << list.out.constData();
    const sRun show = runCli({QStringLiteral("records"), QStringLiteral("show"), QString::number(id), QStringLiteral("--records"), m_sqlite});
    ASSERT_EQ(show.code, 0) << show.err.constData();
    // The killed run never wrote an end time, which show prints as "(not ended)".
    EXPECT_TRUE(show.out.contains("(not ended)")) << show.out.constData();
    EXPECT_TRUE(show.out.contains("Default parameters")) << show.out.constData();

    // Exports carry every row, formula cells made text.
    const sRun csv = runCli({QStringLiteral("records"), QStringLiteral("--csv"), QStringLiteral("--records"), m_sqlite});
    ASSERT_EQ(csv.code, 0);
    // The CSV lines end in CRLF, and the one interrupted record must produce at least three of
    // them.
    EXPECT_GE(csv.out.count("\r\n"), 3) << csv.out.constData();
    const QString junit = m_out.path() + QStringLiteral("/records.xml");
    const sRun ju = runCli({QStringLiteral("records"), QStringLiteral("--junit"), junit, QStringLiteral("--records"), m_sqlite});
    ASSERT_EQ(ju.code, 0) << ju.err.constData();
    // In the JUnit export the incomplete record carries INCOMPLETE as its message attribute.
    EXPECT_TRUE(readAll(junit).contains("message=\"INCOMPLETE\""));
}

TEST_F(RecordsE2e, settest_recordsEachSetAndKeepsTheNumbers_aSetWithoutPackageSaysSo)
{
    cSimHarness sim;
    ASSERT_TRUE(startSim(sim, kTrackers[2]));
    // The test runs the staged endurance set file for a single cycle against tracker 666.
    const sRun r = runCli({QStringLiteral("settest"), sim.id(), QStringLiteral("--sets"),
                           stage() + QStringLiteral("/TestAssets/sets/endurance.sets"), QStringLiteral("--cycles"),
                           QStringLiteral("1"), QStringLiteral("--records"), m_sqlite});
    ASSERT_EQ(r.code, 0) << r.out.constData() << r.err.constData();
    cRecordStore store;
    QString error;
    ASSERT_TRUE(store.open(m_sqlite, &error)) << error.toStdString();
    sRecordQuery q;
    q.serial = QStringLiteral("666");
    QList<sRunRecord> found = store.find(q, &error);
    ASSERT_EQ(found.size(), 1);
    sRunRecord rec;
    ASSERT_TRUE(store.load(found.first().id, &rec, &error));
    EXPECT_EQ(rec.kind, QStringLiteral("settest"));
    EXPECT_EQ(rec.verdict, QLatin1String(kPass));
    EXPECT_EQ(rec.planName, QStringLiteral("endurance.sets"));
    EXPECT_EQ(rec.identityEnd, rec.identityStart);
    EXPECT_EQ(rec.identityStart.factoryNumber, QStringLiteral("3100666"));
    // One cycle gives two rows here. The first is named "cycle 1: day", and the second's comment
    // counts its commands and mismatches.
    ASSERT_EQ(rec.tests.size(), 2);
    EXPECT_EQ(rec.tests.at(0).name, QStringLiteral("cycle 1: day"));
    EXPECT_EQ(rec.tests.at(1).comment, QStringLiteral("2 commands, 0 mismatched"));

    // A set with no package: the run fails and says why, in the output and in the record.
    const QString sets = m_out.path() + QStringLiteral("/nopackage.sets");
    // This set holds only an SMS check and no parameter package, so there is nothing to write for
    // it.
    ASSERT_TRUE(writeAll(sets, "[bare]\nsms BB+GP=period_move => OK. Answer: OK period_move: 30\n"));
    const sRun bare = runCli({QStringLiteral("settest"), sim.id(), QStringLiteral("--sets"), sets, QStringLiteral("--cycles"),
                              QStringLiteral("1"), QStringLiteral("--records"), m_sqlite});
    EXPECT_EQ(bare.code, 1);
    const QByteArray reason = "set 'bare' has no parameter package to write";
    EXPECT_TRUE(bare.out.contains(reason)) << bare.out.constData();
    // The reason must appear on both stdout and stderr.
    EXPECT_TRUE(bare.err.contains(reason)) << bare.err.constData();
    // The store opened earlier is queried again. Serial 666 now has two records, and the last one
    // is the failed run carrying the reason.
    found = store.find(q, &error);
    ASSERT_EQ(found.size(), 2);
    EXPECT_EQ(found.last().verdict, QLatin1String(kFail));
    EXPECT_TRUE(found.last().error.contains(QString::fromLatin1(reason))) << found.last().error.toStdString();
}

TEST_F(RecordsE2e, paramsSet_isRecordedWithTheHashOfWhatWasWrittenAndTheNumbersBeforeAndAfter)
{
    cSimHarness sim;
    ASSERT_TRUE(startSim(sim, kTrackers[0]));
    // A params set run with --records is recorded like a test run, as a single row.
    const sRun r = runCli({QStringLiteral("params"), sim.id(), QStringLiteral("set"), QStringLiteral("period_move=17"),
                           QStringLiteral("--records"), m_sqlite, QStringLiteral("--operator"), QStringLiteral("Orlov")});
    ASSERT_EQ(r.code, 0) << r.err.constData();
    cRecordStore store;
    QString error;
    ASSERT_TRUE(store.open(m_sqlite, &error)) << error.toStdString();
    sRecordQuery q;
    q.serial = QLatin1String(kTrackers[0].serial);
    const QList<sRunRecord> found = store.find(q, &error);
    ASSERT_EQ(found.size(), 1) << error.toStdString();
    sRunRecord rec;
    ASSERT_TRUE(store.load(found.first().id, &rec, &error));
    EXPECT_EQ(rec.kind, QStringLiteral("params"));
    EXPECT_EQ(rec.verdict, QLatin1String(kPass));
    EXPECT_EQ(rec.operatorName, QStringLiteral("Orlov"));
    EXPECT_EQ(rec.identityStart, deviceIdentity(sim));
    EXPECT_EQ(rec.identityEnd, deviceIdentity(sim));
    const QByteArray values = readAll(sim.fsDir() + QLatin1String(kValues));
    EXPECT_TRUE(values.contains("{ 'period_move', 17 }")) << values.constData();
    // paramSha256 must be the SHA-256 of the device's parameter file after the write, compared as
    // lowercase hex.
    EXPECT_EQ(rec.paramSha256,
              QString::fromLatin1(QCryptographicHash::hash(values, QCryptographicHash::Sha256).toHex()));
    ASSERT_EQ(rec.tests.size(), 1);
    EXPECT_EQ(rec.tests.first().status, QStringLiteral("PASS"));
}

TEST_F(RecordsE2e, flash_isRecordedWithTheVersionsBeforeAndThePackagesAfter)
{
    // A package: boot loader version 9, both image pairs, version 0x210.
    const QString pkg = m_out.path() + QStringLiteral("/pkg");
    // The package is built for this board. The record must later show the version it installs as
    // fwAfter and its boot loader as bootVer.
    ASSERT_TRUE(writeFirmwarePackage(pkg, "VESKA-RA14Z", "2.1.0"));
    cSimHarness sim;
    sim.setSimDir(m_reg.path());
    QString err;
    // This simulator is started without serial or factory numbers, and --startup-ms 0 is passed.
    ASSERT_TRUE(sim.start({QStringLiteral("--startup-ms"), QStringLiteral("0"), QStringLiteral("--log-rate"),
                           QStringLiteral("0")},
                          &err))
        << err.toStdString();
    const sRun r = runCli({QStringLiteral("flash"), sim.id(), QStringLiteral("--package"), pkg, QStringLiteral("--records"),
                           m_sqlite});
    ASSERT_EQ(r.code, 0) << r.out.constData() << r.err.constData();
    cRecordStore store;
    ASSERT_TRUE(store.open(m_sqlite, &err)) << err.toStdString();
    // An empty query matches every record. The database is new for each test, so the flash run is
    // the only one.
    const QList<sRunRecord> found = store.find(sRecordQuery{}, &err);
    ASSERT_EQ(found.size(), 1) << err.toStdString();
    sRunRecord rec;
    ASSERT_TRUE(store.load(found.first().id, &rec, &err));
    EXPECT_EQ(rec.kind, QStringLiteral("flash"));
    EXPECT_EQ(rec.verdict, QLatin1String(kPass));
    EXPECT_EQ(rec.deviceId, sim.id());
    EXPECT_EQ(rec.fwAfter, QStringLiteral("0x210"));
    EXPECT_EQ(rec.bootVer, QStringLiteral("0x9"));
    // fwVer holds the version reported before flashing, and only its presence is checked.
    EXPECT_FALSE(rec.fwVer.isEmpty());
    ASSERT_EQ(rec.tests.size(), 1);
    EXPECT_EQ(rec.tests.first().status, QStringLiteral("PASS"));
}

TEST_F(RecordsE2e, usageAndBadTargets)
{
    struct sCase
    {
        QStringList args;
        int code;
        const char *err;
    };
    // Usage errors exit with 2. A refused target or a missing record exits with 1. Every case also
    // names a fragment its stderr must contain.
    const sCase cases[] = {
        {{QStringLiteral("records"), QStringLiteral("--verdict"), QStringLiteral("GOOD")}, 2, "--verdict is one of"},
        {{QStringLiteral("records"), QStringLiteral("--since"), QStringLiteral("yesterday")}, 2, "--since wants a date"},
        {{QStringLiteral("records"), QStringLiteral("show"), QStringLiteral("x1")}, 2, "RUN-ID is the number"},
        {{QStringLiteral("records"), QStringLiteral("--records")}, 2, "--records wants a value"},
        {{QStringLiteral("records"), QStringLiteral("--records"), QStringLiteral("postgresql://line:pw@h/db")}, 1,
         "password in the records URL is refused"},
        {{QStringLiteral("records"), QStringLiteral("show"), QStringLiteral("424242"), QStringLiteral("--records"), m_sqlite},
         1, "there is no record 424242"},
        {{QStringLiteral("prodtest"), QStringLiteral("/dev/null-none"), QStringLiteral("--records")}, 2, "wants a value"},
    };
    for (const sCase &c : cases) {
        const sRun r = runCli(c.args);
        EXPECT_EQ(r.code, c.code) << c.args.join(QLatin1Char(' ')).toStdString() << ": " << r.err.constData();
        EXPECT_TRUE(r.err.contains(c.err)) << c.args.join(QLatin1Char(' ')).toStdString() << ": " << r.err.constData();
    }
}

} // namespace

int main(int argc, char **argv)
{
    // As in the parameters tests, the Qt application object exists before the tests run.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
