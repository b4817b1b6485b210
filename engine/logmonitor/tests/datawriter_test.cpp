// The device log files: where they go, one per connection, batched writes,
// and what happens when the file cannot be opened.
#include "lmtestsupport.h"
#include "logmonitor/datawriter.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTime>

#include <csignal>
#include <sys/resource.h>

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<cannot open>");
}

class WriterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        qputenv("VESKA_ROOT", QFile::encodeName(tmp.path()));
        QDir().mkpath(tmp.path() + QStringLiteral("/bin/log"));
    }
    void TearDown() override { qputenv("VESKA_ROOT", QFile::encodeName(savedRoot)); }

    QString today() const { return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")); }
    // Stops the writer and waits until it has closed the file.
    static void finish(cDataWriter &w)
    {
        w.stopIt();
        ASSERT_TRUE(w.wait(3000));
    }

    QString savedRoot = lmtest::root();
    QTemporaryDir tmp;
};

TEST_F(WriterTest, firstLineOpensATimeStampedFileInTheDayFolder)
{
    lmtest::cLogCapture logCapture;
    cDataWriter w;
    const QTime before = QTime::currentTime();
    w.appendData(QStringLiteral("first\r\n"));
    const QTime after = QTime::currentTime();
    const QString name = w.fileName();
    const QFileInfo fi(name);
    EXPECT_EQ(fi.absolutePath(), tmp.path() + QStringLiteral("/bin/log/") + today());
    const QString b = QStringLiteral("device_log_%1.txt").arg(before.toString(QStringLiteral("hh_mm_ss")));
    const QString a = QStringLiteral("device_log_%1.txt").arg(after.toString(QStringLiteral("hh_mm_ss")));
    EXPECT_TRUE(fi.fileName() == b || fi.fileName() == a) << fi.fileName().toStdString();
    EXPECT_TRUE(logCapture.contains(QStringLiteral("4|Device log opened: %1").arg(name)));

    // batched: written on the writer's own pace, well within 2 s (scaled here)
    w.appendData(QStringLiteral("second\n"));
    ASSERT_TRUE(lmtest::waitFor([&] { return readAll(name) == "first\r\nsecond\n"; }, 3000));
    finish(w);
    EXPECT_TRUE(w.fileName().isEmpty());
}

TEST_F(WriterTest, eachConnectionGetsItsOwnFileInTheSameDayFolder)
{
    cDataWriter w;
    w.appendData(QStringLiteral("a\n"));
    w.appendData(QStringLiteral("b\n"));
    const QString first = w.fileName();
    // pending bytes at the stop belong to the closing file
    finish(w);

    w.prepare();
    w.appendData(QStringLiteral("c\n"));
    const QString second = w.fileName();
    finish(w);

    EXPECT_NE(first, second);   // even within the same second
    EXPECT_EQ(QFileInfo(first).absolutePath(), QFileInfo(second).absolutePath());
    EXPECT_EQ(readAll(first), QByteArray("a\nb\n"));
    EXPECT_EQ(readAll(second), QByteArray("c\n"));
    const QStringList files = QDir(QFileInfo(first).absolutePath()).entryList(QDir::Files);
    EXPECT_EQ(files.size(), 2);
}

TEST_F(WriterTest, linesAfterStopAreDroppedAndANewConnectionWritesAgain)
{
    cDataWriter w;
    w.appendData(QStringLiteral("kept\n"));
    const QString first = w.fileName();
    w.stopIt();
    w.appendData(QStringLiteral("dropped\n"));
    ASSERT_TRUE(w.wait(3000));
    EXPECT_EQ(readAll(first), QByteArray("kept\n"));

    // a connection that delivered nothing leaves a stop request behind;
    // the next connection must still record
    w.stopIt();
    w.prepare();
    w.appendData(QStringLiteral("next\n"));
    const QString second = w.fileName();
    ASSERT_FALSE(second.isEmpty());
    finish(w);
    EXPECT_EQ(readAll(second), QByteArray("next\n"));
}

TEST_F(WriterTest, withoutBinLogTheDayFolderGoesIntoTheRoot)
{
    QDir(tmp.path() + QStringLiteral("/bin/log")).removeRecursively();
    cDataWriter w;
    w.appendData(QStringLiteral("x\n"));
    EXPECT_EQ(QFileInfo(w.fileName()).absolutePath(), tmp.path() + QLatin1Char('/') + today());
    finish(w);
}

TEST_F(WriterTest, textIsWrittenAsWindows1251)
{
    cDataWriter w;
    w.appendData(QString::fromUtf8("Привет\n"));
    const QString name = w.fileName();
    finish(w);
    EXPECT_EQ(readAll(name), QByteArray("\xcf\xf0\xe8\xe2\xe5\xf2\n"));
}

TEST_F(WriterTest, unopenableFileIsReportedOnceAndMemoryStaysBounded)
{
    lmtest::cLogCapture logCapture;
    // A root that is a plain file: no folder and no file can be made below it
    // (this holds for the superuser too).
    const QString fileRoot = tmp.path() + QStringLiteral("/root-is-a-file");
    QFile blocker(fileRoot);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    qputenv("VESKA_ROOT", QFile::encodeName(fileRoot));

    cDataWriter w;
    const QString line = QString(999, QLatin1Char('x')) + QLatin1Char('\n');
    for (int i = 0; i < 6000; ++i)   // about 6 MB
        w.appendData(line);
    EXPECT_TRUE(w.fileName().isEmpty());
    EXPECT_LE(w.pendingBytes(), cDataWriter::kPendingLimit);
    EXPECT_GT(w.pendingBytes(), cDataWriter::kPendingLimit - 2000);

    QStringList msgs = logCapture.messages();
    EXPECT_EQ(msgs.filter(QRegularExpression(QStringLiteral("^3\\|Failed to open device log: "))).size(), 1);
    EXPECT_EQ(msgs.filter(QStringLiteral("Device log buffer is full")).size(), 1);

    // once the folder can be made, the newest lines reach the file
    QFile::remove(fileRoot);
    QDir().mkpath(fileRoot + QStringLiteral("/bin/log"));
    w.appendData(QStringLiteral("recovered\n"));
    const QString name = w.fileName();
    ASSERT_FALSE(name.isEmpty());
    finish(w);
    const QByteArray content = readAll(name);
    EXPECT_TRUE(content.endsWith(QByteArray(999, 'x') + "\nrecovered\n"));
    EXPECT_TRUE(content.startsWith(QByteArray(999, 'x') + '\n'));   // whole lines only
    EXPECT_LE(content.size(), cDataWriter::kPendingLimit + 10);

    // the next connection reports a failure again, once
    QDir(fileRoot).removeRecursively();
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    w.prepare();
    w.appendData(line);
    w.appendData(line);
    finish(w);
    msgs = logCapture.messages();
    EXPECT_EQ(msgs.filter(QRegularExpression(QStringLiteral("^3\\|Failed to open device log: "))).size(), 2);
}

// A file size limit makes every write past it fail with EFBIG, as a full disk
// fails with ENOSPC, without needing a small file system.
class cFileSizeLimit
{
public:
    explicit cFileSizeLimit(rlim_t bytes)
    {
        signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_saved);
        set(bytes);
    }
    ~cFileSizeLimit() { setrlimit(RLIMIT_FSIZE, &m_saved); }
    void set(rlim_t bytes)
    {
        rlimit r = m_saved;
        r.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &r);
    }
    void lift() { setrlimit(RLIMIT_FSIZE, &m_saved); }

private:
    rlimit m_saved{};
};

TEST_F(WriterTest, failedWritesAreReportedOnceKeptPendingAndWrittenOnRecovery)
{
    lmtest::cLogCapture logCapture;
    cDataWriter w;
    QByteArray expected;
    auto add = [&](int i) {
        const QString line = QStringLiteral("line %1 of the device log\n").arg(i, 4, 10, QLatin1Char('0'));
        expected += line.toLatin1();
        w.appendData(line);
    };
    w.appendData(QString());   // opens the file before the limit applies
    const QString name = w.fileName();
    ASSERT_FALSE(name.isEmpty());
    {
        cFileSizeLimit limit(100);
        for (int i = 0; i < 50; ++i)
            add(i);
        // a few batches fail; the bytes stay pending, the failure is logged once
        ASSERT_TRUE(lmtest::waitFor([&] { return QFileInfo(name).size() == 100; }, 3000));
        for (int i = 50; i < 100; ++i)
            add(i);
        lmtest::waitFor([] { return false; }, 300);
        EXPECT_EQ(w.pendingBytes(), expected.size() - 100);
        QStringList msgs = logCapture.messages();
        EXPECT_EQ(msgs.filter(QStringLiteral("3|Failed to write device log ") + name).size(), 1);
        EXPECT_EQ(msgs.filter(QStringLiteral("Device log is written again")).size(), 0);

        limit.lift();
        ASSERT_TRUE(lmtest::waitFor([&] { return readAll(name) == expected; }, 3000));
        // The writer logs the recovery just after the bytes reach the file.
        lmtest::waitFor([&] { return logCapture.messages().filter(QStringLiteral("Device log is written again")).size() > 0; }, 3000);
        msgs = logCapture.messages();
        EXPECT_EQ(msgs.filter(QStringLiteral("2|Device log is written again: ") + name).size(), 1);
        EXPECT_EQ(w.lostBytes(), 0);

        // a second failure spell is reported again; bytes unwritten at the
        // stop count as lost, so a caller can tell the recording is incomplete
        limit.set(QFileInfo(name).size());
        add(100);
        finish(w);
    }
    const QStringList msgs = logCapture.messages();
    EXPECT_EQ(msgs.filter(QStringLiteral("3|Failed to write device log ")).size(), 2);
    const int last = int(qstrlen("line 0100 of the device log\n"));
    EXPECT_EQ(w.lostBytes(), last);
    EXPECT_EQ(readAll(name), expected.left(expected.size() - last));
}

TEST_F(WriterTest, pendingBytesStayBoundedWhileWritesFail)
{
    lmtest::cLogCapture logCapture;
    cDataWriter w;
    w.appendData(QString());
    const QString name = w.fileName();
    cFileSizeLimit limit(0);
    const QString line = QString(999, QLatin1Char('y')) + QLatin1Char('\n');
    w.appendData(line);
    ASSERT_TRUE(lmtest::waitFor([&] {
        return logCapture.messages().filter(QStringLiteral("Failed to write device log")).size() == 1;
    }, 3000));
    for (int i = 0; i < 6000; ++i)
        w.appendData(line);
    EXPECT_LE(w.pendingBytes(), cDataWriter::kPendingLimit);
    EXPECT_GT(w.lostBytes(), 1000 * 1000);
    EXPECT_EQ(logCapture.messages().filter(QStringLiteral("Device log buffer is full")).size(), 1);
    limit.lift();
    finish(w);
    // the newest lines reached the file, whole
    const QByteArray content = readAll(name);
    EXPECT_TRUE(content.endsWith(line.toLatin1()));
    EXPECT_EQ(content.size() % 1000, 0);
}

} // namespace

int main(int argc, char **argv)
{
    return lmtest::run(argc, argv, false);
}
