// The records store against both of its servers: a SQLite file and a real
// PostgreSQL server this test starts in a temporary folder. The same cases
// run on both.
#include "records/recordexport.h"
#include "records/recordstore.h"

#include "pgserver.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <memory>

using namespace records;

namespace {

cPgServer *g_pg = nullptr;
QString g_pgError;

QDateTime at(const char *iso) { return QDateTime::fromString(QLatin1String(iso), Qt::ISODate); }

sRunRecord sampleRun(const QString &serial, const QString &factory, const QString &started = QString())
{
    sRunRecord r;
    r.kind = QStringLiteral("prodtest");
    r.station = QStringLiteral("bench-1");
    r.operatorName = QStringLiteral("Ivanova");
    r.started = started.isEmpty() ? QDateTime::currentDateTimeUtc() : at(started.toLatin1().constData());
    r.port = QStringLiteral("/dev/pts/8");
    r.deviceId = QStringLiteral("RA14Z-SIM-1");
    r.board = QStringLiteral("VESKA-RA14Z");
    r.identityStart = sIdentity{serial, factory};
    r.planName = QStringLiteral("veska-ra14z.xml");
    r.planSha256 = QString(64, QLatin1Char('a'));
    return r;
}

sTestRow row(const char *name, const char *status, const char *comment = "")
{
    return sTestRow{QString::fromUtf8(name), QStringLiteral("sms"), QLatin1String(status), QString::fromUtf8(comment),
                    QDateTime::currentDateTimeUtc(), 1234};
}

class RecordStoreTest : public ::testing::TestWithParam<const char *>
{
protected:
    void SetUp() override
    {
        if (postgres()) {
            ASSERT_NE(g_pg, nullptr) << "the PostgreSQL server did not start: " << g_pgError.toStdString();
            m_target = g_pg->url();
            dropAll();
        } else {
            ASSERT_TRUE(m_dir.isValid());
            m_target = m_dir.path() + QStringLiteral("/records.sqlite");
        }
        QString error;
        ASSERT_TRUE(m_store.open(m_target, &error)) << error.toStdString();
    }

    bool postgres() const { return QLatin1String(GetParam()) == QLatin1String("postgresql"); }

    // Each case starts on an empty database.
    void dropAll()
    {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("dropper"));
            db.setHostName(g_pg->socketDir());
            db.setPort(5432);
            db.setUserName(QStringLiteral("veska"));
            db.setDatabaseName(QStringLiteral("records"));
            ASSERT_TRUE(db.open());
            QSqlQuery q(db);
            q.exec(QStringLiteral("DROP TABLE IF EXISTS run_tests, runs, schema_version"));
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("dropper"));
    }

    QTemporaryDir m_dir;
    QString m_target;
    cRecordStore m_store;
};

TEST_P(RecordStoreTest, open_bringsTheSchemaToTheCurrentVersion_andReopenKeepsTheRecords)
{
    QString error;
    EXPECT_EQ(m_store.schemaVersion(&error), cRecordStore::currentSchemaVersion()) << error.toStdString();
    const qint64 id = m_store.beginRun(sampleRun(QStringLiteral("444"), QStringLiteral("3100001")), &error);
    ASSERT_GT(id, 0) << error.toStdString();
    m_store.close();

    cRecordStore again;
    ASSERT_TRUE(again.open(m_target, &error)) << error.toStdString();
    sRunRecord r;
    ASSERT_TRUE(again.load(id, &r, &error)) << error.toStdString();
    EXPECT_EQ(r.identityStart.numberDevice, QStringLiteral("444"));
    EXPECT_EQ(again.schemaVersion(), cRecordStore::currentSchemaVersion());
    if (!postgres()) {
        // WAL: the history view reads while the runs write.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("wal-check"));
        db.setDatabaseName(m_target);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA journal_mode")) && q.next());
        EXPECT_EQ(q.value(0).toString(), QStringLiteral("wal"));
        q = QSqlQuery();
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("wal-check"));
    }
}

TEST_P(RecordStoreTest, aRunIsWrittenStepByStep_incompleteUntilItsVerdict)
{
    QString error;
    const qint64 id = m_store.beginRun(sampleRun(QStringLiteral("444"), QStringLiteral("3100001")), &error);
    ASSERT_GT(id, 0) << error.toStdString();
    ASSERT_TRUE(m_store.addTest(id, row("Default parameters", "PASS", "Success"), &error)) << error.toStdString();
    ASSERT_TRUE(m_store.addTest(id, row("Firmware version", "PASS", "2.4.17"), &error)) << error.toStdString();

    sRunRecord r;
    ASSERT_TRUE(m_store.load(id, &r, &error));
    EXPECT_EQ(r.verdict, QLatin1String(kIncomplete));
    EXPECT_FALSE(r.ended.isValid());
    ASSERT_EQ(r.tests.size(), 2);
    EXPECT_EQ(r.tests.at(1).name, QStringLiteral("Firmware version"));
    EXPECT_EQ(r.tests.at(1).durationMs, 1234);

    sRunRecord end;
    end.verdict = QLatin1String(kPass);
    end.identityEnd = sIdentity{QStringLiteral("444"), QStringLiteral("3100001")};
    ASSERT_TRUE(m_store.finishRun(id, end, &error)) << error.toStdString();
    ASSERT_TRUE(m_store.load(id, &r, &error));
    EXPECT_EQ(r.verdict, QLatin1String(kPass));
    EXPECT_TRUE(r.ended.isValid());
    EXPECT_EQ(r.identityEnd.numberDevice, QStringLiteral("444"));
    // What the update left empty keeps what the record held.
    EXPECT_EQ(r.board, QStringLiteral("VESKA-RA14Z"));
    EXPECT_EQ(r.planSha256, QString(64, QLatin1Char('a')));
    EXPECT_EQ(r.programVersion, cRecordStore::programVersion());

    end.verdict = QStringLiteral("GREAT");
    EXPECT_FALSE(m_store.finishRun(id, end, &error));
    EXPECT_FALSE(m_store.finishRun(id + 1000, sRunRecord{}, &error));
}

TEST_P(RecordStoreTest, hostileTextIsStoredAsText_neverRunAsSql)
{
    QString error;
    const QString serial = QStringLiteral("1' OR '1'='1");
    const QString comment = QStringLiteral("'); DROP TABLE runs; --");
    const qint64 other = m_store.beginRun(sampleRun(QStringLiteral("555"), QStringLiteral("3100002")), &error);
    sRunRecord hostile = sampleRun(serial, QStringLiteral("\"; DELETE FROM run_tests; --"));
    hostile.station = QStringLiteral("x' OR station <> '");
    const qint64 id = m_store.beginRun(hostile, &error);
    ASSERT_GT(id, 0) << error.toStdString();
    ASSERT_GT(other, 0);
    sTestRow t = row("Тест ' \"", "FAIL");
    t.comment = comment;
    ASSERT_TRUE(m_store.addTest(id, t, &error)) << error.toStdString();

    sRecordQuery q;
    q.serial = serial;
    QList<sRunRecord> found = m_store.find(q, &error);
    ASSERT_EQ(found.size(), 1) << error.toStdString();
    EXPECT_EQ(found.first().id, id);
    q = sRecordQuery{};
    q.station = hostile.station;
    EXPECT_EQ(m_store.find(q, &error).size(), 1);

    sRunRecord r;
    ASSERT_TRUE(m_store.load(id, &r, &error));
    ASSERT_EQ(r.tests.size(), 1);
    EXPECT_EQ(r.tests.first().comment, comment);
    EXPECT_EQ(r.tests.first().name, QStringLiteral("Тест ' \""));
    EXPECT_EQ(m_store.find(sRecordQuery{}, &error).size(), 2);
}

TEST_P(RecordStoreTest, find_filtersBySerialDatesVerdictAndStation)
{
    QString error;
    struct sSeed
    {
        const char *serial, *factory, *started, *station, *verdict, *serialEnd;
    };
    const sSeed seeds[] = {
        {"444", "3100001", "2026-03-01T08:00:00Z", "bench-1", "PASS", "444"},
        {"444", "3100001", "2026-03-02T08:00:00Z", "bench-2", "FAIL", "444"},
        {"555", "3100002", "2026-03-02T09:00:00Z", "bench-1", "PASS", "555"},
        {"666", "3100003", "2026-03-03T10:00:00Z", "bench-1", "FAIL", "999"},   // swapped
        {"777", "3100004", "2026-03-04T10:00:00Z", "bench-2", "INCOMPLETE", ""},
    };
    QList<qint64> ids;
    for (const sSeed &s : seeds) {
        sRunRecord r = sampleRun(QLatin1String(s.serial), QLatin1String(s.factory), QLatin1String(s.started));
        r.station = QLatin1String(s.station);
        const qint64 id = m_store.beginRun(r, &error);
        ASSERT_GT(id, 0) << error.toStdString();
        ids << id;
        if (QLatin1String(s.verdict) != QLatin1String(kIncomplete)) {
            sRunRecord end;
            end.verdict = QLatin1String(s.verdict);
            end.identityEnd.numberDevice = QLatin1String(s.serialEnd);
            ASSERT_TRUE(m_store.finishRun(id, end, &error)) << error.toStdString();
        }
    }
    struct sCase
    {
        const char *what;
        sRecordQuery query;
        QList<int> expected;    // indexes into seeds, in time order
    };
    auto query = [](const char *serial, const char *since, const char *until, const char *verdict, const char *station) {
        sRecordQuery q;
        q.serial = QLatin1String(serial);
        q.since = *since ? at(since) : QDateTime();
        q.until = *until ? at(until) : QDateTime();
        q.verdict = QLatin1String(verdict);
        q.station = QLatin1String(station);
        return q;
    };
    const sCase cases[] = {
        {"everything", query("", "", "", "", ""), {0, 1, 2, 3, 4}},
        {"one tracker's runs in time order", query("444", "", "", "", ""), {0, 1}},
        {"by factory number", query("3100002", "", "", "", ""), {2}},
        {"the tracker found at the end of a swapped run", query("999", "", "", "", ""), {3}},
        {"since", query("", "2026-03-02T08:30:00Z", "", "", ""), {2, 3, 4}},
        {"until (exclusive)", query("", "", "2026-03-02T09:00:00Z", "", ""), {0, 1}},
        {"verdict, any case", query("", "", "", "fail", ""), {1, 3}},
        {"incomplete runs", query("", "", "", "INCOMPLETE", ""), {4}},
        {"station and serial", query("444", "", "", "", "bench-2"), {1}},
        {"nothing", query("12345", "", "", "", ""), {}},
    };
    for (const sCase &c : cases) {
        const QList<sRunRecord> found = m_store.find(c.query, &error);
        QList<qint64> got, want;
        for (const sRunRecord &r : found)
            got << r.id;
        for (int i : c.expected)
            want << ids.at(i);
        EXPECT_EQ(got, want) << c.what << " " << error.toStdString();
    }
}

TEST_P(RecordStoreTest, severalThreadsWriteAtOnceWhileTheHistoryReads_nothingIsLost)
{
    constexpr int kThreads = 8, kTests = 20;
    std::vector<std::unique_ptr<QThread>> threads;
    QList<qint64> ids;
    QMutex idsLock;
    std::atomic<int> failures{0};
    std::atomic<bool> writing{true};
    QStringList readerErrors;
    // The history view of another program: opens the store and searches,
    // over and over, while the runs write.
    std::unique_ptr<QThread> reader(QThread::create([&] {
        while (writing) {
            cRecordStore other;
            QString error;
            if (!other.open(m_target, &error)) {
                readerErrors << error;
                return;
            }
            other.find(sRecordQuery{}, &error);
            if (!error.isEmpty())
                readerErrors << error;
        }
    }));
    reader->start();
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back(QThread::create([&, i] {
            QString error;
            const qint64 id = m_store.beginRun(sampleRun(QString::number(1000 + i), QString::number(3100000 + i)), &error);
            if (!id) {
                ++failures;
                return;
            }
            for (int k = 0; k < kTests; ++k)
                if (!m_store.addTest(id, row("step", "PASS"), &error)) {
                    ++failures;
                    std::fprintf(stderr, "%s\n", qPrintable(error));
                }
            sRunRecord end;
            end.verdict = QLatin1String(kPass);
            if (!m_store.finishRun(id, end, &error))
                ++failures;
            QMutexLocker l(&idsLock);
            ids << id;
        }));
        threads.back()->start();
    }
    for (auto &t : threads)
        t->wait();
    writing = false;
    reader->wait();
    threads.clear();   // each thread's connection went with it
    EXPECT_EQ(failures, 0);
    EXPECT_TRUE(readerErrors.isEmpty()) << readerErrors.join(QStringLiteral("; ")).toStdString();
    ASSERT_EQ(ids.size(), kThreads);
    QString error;
    for (qint64 id : ids) {
        sRunRecord r;
        ASSERT_TRUE(m_store.load(id, &r, &error)) << error.toStdString();
        EXPECT_EQ(r.tests.size(), kTests);
        EXPECT_EQ(r.verdict, QLatin1String(kPass));
    }
}

TEST_P(RecordStoreTest, aDatabaseNewerThanTheProgramIsRefused)
{
    QString error;
    ASSERT_EQ(m_store.schemaVersion(), cRecordStore::currentSchemaVersion());
    {
        // What a later version of the program would leave behind.
        QSqlDatabase db;
        const QString name = QStringLiteral("future");
        db = QSqlDatabase::addDatabase(postgres() ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"), name);
        if (postgres()) {
            db.setHostName(g_pg->socketDir());
            db.setPort(5432);
            db.setUserName(QStringLiteral("veska"));
            db.setDatabaseName(QStringLiteral("records"));
        } else {
            db.setDatabaseName(m_target);
        }
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO schema_version (version) VALUES (99)")));
        q = QSqlQuery();
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    }
    m_store.close();
    cRecordStore later;
    EXPECT_FALSE(later.open(m_target, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("schema version 99, newer than this program"))) << error.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Servers, RecordStoreTest, ::testing::Values("sqlite", "postgresql"),
                         [](const ::testing::TestParamInfo<const char *> &i) { return std::string(i.param); });

// ---- a crash ---------------------------------------------------------------------

// The child half: writes a run with two finished steps, starts a third and
// dies without a word.
int crashWriter(const QString &target)
{
    cRecordStore store;
    QString error;
    if (!store.open(target, &error))
        return 3;
    const qint64 id = store.beginRun(sampleRun(QStringLiteral("888"), QStringLiteral("3100008")), &error);
    store.addTest(id, row("one", "PASS"), &error);
    store.addTest(id, row("two", "FAIL", "no answer"), &error);
    std::printf("%lld\n", static_cast<long long>(id));
    std::fflush(stdout);
    std::raise(SIGKILL);
    return 0;
}

TEST(RecordStoreCrash, aKilledWriterLeavesItsRunIncompleteWithEveryFinishedStep)
{
    for (const char *server : {"sqlite", "postgresql"}) {
        QTemporaryDir dir;
        QString target = dir.path() + QStringLiteral("/records.sqlite");
        if (QLatin1String(server) == QLatin1String("postgresql")) {
            ASSERT_NE(g_pg, nullptr) << "the PostgreSQL server did not start: " << g_pgError.toStdString();
            target = g_pg->url();
        }
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--crash-writer"), target});
        ASSERT_TRUE(child.waitForFinished(30000));
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << server;
        const qint64 id = child.readAllStandardOutput().trimmed().toLongLong();
        ASSERT_GT(id, 0) << server << " " << child.readAllStandardError().constData();

        cRecordStore store;
        QString error;
        ASSERT_TRUE(store.open(target, &error)) << error.toStdString();
        sRunRecord r;
        ASSERT_TRUE(store.load(id, &r, &error)) << error.toStdString();
        EXPECT_EQ(r.verdict, QLatin1String(kIncomplete)) << server;
        ASSERT_EQ(r.tests.size(), 2) << server;
        EXPECT_EQ(r.tests.at(1).comment, QStringLiteral("no answer"));
        sRecordQuery q;
        q.serial = QStringLiteral("888");
        EXPECT_EQ(store.find(q, &error).size(), 1) << server;
    }
}

// ---- targets and exports -----------------------------------------------------------

TEST(RecordTarget, parse_acceptsFilesAndPostgresUrls_refusesPasswordsAndUnknownOptions)
{
    struct sCase
    {
        const char *text;
        bool ok;
        const char *errorPart;
        sTarget::Kind kind;
    };
    const sCase cases[] = {
        {"", true, "", sTarget::Sqlite},
        {"/tmp/x/records.sqlite", true, "", sTarget::Sqlite},
        {"sqlite:/tmp/r.sqlite", true, "", sTarget::Sqlite},
        {"postgresql://line@db.factory/records", true, "", sTarget::Postgres},
        {"postgres://line@db.factory:5433/records?sslmode=require", true, "", sTarget::Postgres},
        {"postgresql:///records?host=/run/postgresql&user=line", true, "", sTarget::Postgres},
        {"postgresql://line:secret@db.factory/records", false, "password in the records URL is refused", sTarget::Postgres},
        {"postgresql://line@db.factory/records?password=secret", false, "password in the records URL is refused",
         sTarget::Postgres},
        {"postgresql://line@db.factory/records?options=-c%20x", false, "option 'options' is not supported",
         sTarget::Postgres},
        {"postgresql://line@db.factory/records?sslmode=require%20host%3Devil", false, "is not supported",
         sTarget::Postgres},
        {"postgresql://line@db.factory/", false, "names no usable database", sTarget::Postgres},
        {"mysql://x/y", false, "neither postgresql", sTarget::Sqlite},
    };
    for (const sCase &c : cases) {
        sTarget t;
        QString error;
        EXPECT_EQ(sTarget::parse(QLatin1String(c.text), &t, &error), c.ok) << c.text << " " << error.toStdString();
        if (c.ok) {
            EXPECT_EQ(t.kind, c.kind) << c.text;
            EXPECT_FALSE(t.display().contains(QStringLiteral("secret")));
        } else {
            EXPECT_TRUE(error.contains(QLatin1String(c.errorPart))) << c.text << ": " << error.toStdString();
        }
    }
    sTarget t;
    QString error;
    ASSERT_TRUE(sTarget::parse(QStringLiteral("postgres://line@db.factory:5433/records?sslmode=require"), &t, &error));
    EXPECT_EQ(t.host, QStringLiteral("db.factory"));
    EXPECT_EQ(t.port, 5433);
    EXPECT_EQ(t.user, QStringLiteral("line"));
    EXPECT_EQ(t.database, QStringLiteral("records"));
    EXPECT_EQ(t.options, QStringList{QStringLiteral("sslmode=require")});
}

TEST(RecordExport, csv_neutralisesFormulaCellsAndQuotes)
{
    struct sCase
    {
        const char *in, *out;
    };
    const sCase cases[] = {
        {"plain", "plain"},
        {"=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
        {"+1+1", "'+1+1"},
        {"-2", "'-2"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"a,b", "\"a,b\""},
        {"line\nbreak", "\"line\nbreak\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"", ""},
    };
    for (const sCase &c : cases)
        EXPECT_EQ(csvField(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;

    sRunRecord r = sampleRun(QStringLiteral("=1+2"), QStringLiteral("3100001"));
    r.id = 7;
    r.verdict = QLatin1String(kFail);
    r.tests << row("Server address", "FAIL", "@evil,\"x\"");
    const QString csv = QString::fromUtf8(toCsv({r}));
    const QStringList lines = csv.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines.at(0).startsWith(QStringLiteral("run,kind,started")));
    EXPECT_TRUE(lines.at(1).contains(QStringLiteral(",'=1+2,"))) << csv.toStdString();
    EXPECT_TRUE(lines.at(1).endsWith(QStringLiteral(",\"'@evil,\"\"x\"\"\""))) << csv.toStdString();
    EXPECT_TRUE(lines.at(1).contains(QStringLiteral("RA14Z-SIM-1")));   // the device id
    EXPECT_TRUE(lines.at(1).contains(QStringLiteral("veska-ra14z.xml")));

    const QByteArray junit = toJUnit({r});
    EXPECT_TRUE(junit.contains("<failure message=\"@evil,&quot;x&quot;\"")) << junit.constData();
    EXPECT_TRUE(junit.contains("name=\"number_device\" value=\"=1+2\""));
    EXPECT_TRUE(toJson({r}).contains("\"verdict\": \"FAIL\""));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && QLatin1String(argv[1]) == QLatin1String("--crash-writer"))
        return crashWriter(QString::fromLocal8Bit(argv[2]));
    ::testing::InitGoogleTest(&argc, argv);
    cPgServer pg;
    if (pg.start(&g_pgError))
        g_pg = &pg;
    const int rc = RUN_ALL_TESTS();
    g_pg = nullptr;
    return rc;
}
