// The log engine from several threads: nothing lost, models bounded, groups announced.
#include "logeng/logengine.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

// Odd threads log to TEST and even threads to LOCAL, so each group gets 2 × 250 = 500 messages.
TEST(LogEngine, messagesFromManyThreadsAllReachTheModelsAndTheSessionLog)
{
    iLogEngine *log = logs::get();
    // The spy is attached before any message, so both new groups (LOCAL and TEST) are counted; ALL
    // is never announced.
    QSignalSpy groups(log, &iLogEngine::newGroup);
    constexpr int kThreads = 4, kEach = 250;
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back([log, t] {
            for (int i = 0; i < kEach; ++i)
                log->addMessage(QStringLiteral("t%1 m%2").arg(t).arg(i), iLogEngine::DEBUG, QDateTime::currentDateTime(),
                                t % 2 ? QStringLiteral("TEST") : QStringLiteral("LOCAL"), QString());
        });
    for (auto &w : workers)
        w.join();
    // processEvents runs the queued deliver, and sync then drains anything left on this thread.
    QCoreApplication::processEvents();
    log->sync();

    ASSERT_NE(log->model(QStringLiteral("ALL"), QStringLiteral("ALL")), nullptr);
    // 4 × 250 = 1000 rows, well below the 5000-row limit, so none are trimmed.
    EXPECT_EQ(log->model(QStringLiteral("ALL"), QString())->rowCount(), kThreads * kEach);
    ASSERT_NE(log->groupModel(QStringLiteral("TEST")), nullptr);
    EXPECT_EQ(log->groupModel(QStringLiteral("TEST"))->rowCount(), kThreads * kEach / 2);
    EXPECT_EQ(log->groupModel(QStringLiteral("NEVER")), nullptr);
    EXPECT_EQ(groups.count(), 2) << "one announcement per new group";

    QFile f(log->sessionLogPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << log->sessionLogPath().toStdString();
    // One line per message holds only because this test runs first, before the others write to the
    // same engine and file.
    EXPECT_EQ(f.readAll().count('\n'), kThreads * kEach);
}

TEST(LogEngine, modelsKeepAtMostTheirRowLimit)
{
    iLogEngine *log = logs::get();
    // maxRows + 100 = 5100 messages stays under the 10000-entry queue cap, so all reach the model,
    // and the first 100 are trimmed.
    for (int i = 0; i < log->maxRows() + 100; ++i)
        log->addMessage(QStringLiteral("line %1").arg(i), iLogEngine::TRACE, QDateTime::currentDateTime(),
                        QStringLiteral("FLASH"), QString());
    QCoreApplication::processEvents();
    QAbstractItemModel *m = log->groupModel(QStringLiteral("FLASH"));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->rowCount(), log->maxRows());
    EXPECT_EQ(m->index(m->rowCount() - 1, 3).data().toString(), QStringLiteral("line %1").arg(log->maxRows() + 99));
}

TEST(LogEngine, sessionLogsAreRotatedOldestFirst)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Names sort as text, so "_13" comes before "_9". Keeping 2 removes the two January files, and
    // the file that does not match session_*.log stays.
    const QStringList names = {"session_2026-01-01_10-00-00_11.log", "session_2026-01-02_10-00-00_12.log",
                               "session_2026-02-01_09-00-00_13.log", "session_2026-02-01_09-00-00_9.log",
                               "device_log_keep.txt"};
    for (const QString &n : names) {
        QFile f(dir.filePath(n));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    EXPECT_EQ(logs::pruneSessionLogs(dir.path(), 2), 2);
    const QStringList left = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(left, QStringList({"device_log_keep.txt", "session_2026-02-01_09-00-00_13.log",
                                 "session_2026-02-01_09-00-00_9.log"}));
    // Never below one: the log being written stays.
    EXPECT_EQ(logs::pruneSessionLogs(dir.path(), 0), 1);
    EXPECT_EQ(QDir(dir.path()).entryList({"session_*.log"}, QDir::Files).size(), 1);
}

int main(int argc, char **argv)
{
    QTemporaryDir root;
    // VESKA_ROOT is set before the engine exists, so its session log goes to the temporary tree.
    qputenv("VESKA_ROOT", root.path().toLocal8Bit());
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int r = RUN_ALL_TESTS();
    // The engine, with its open session log, is released before the temporary root is removed at
    // the end of main.
    logs::release();
    return r;
}
