// Testable devices and the launcher against a fake CLI plug-in: probing,
// numbers, the progress counter, critical and non-critical failures, stop.
#include "fakes.h"

#include "devcheck/devicerun.h"
#include "devcheck/testkinds.h"
#include "devcheck/testlauncher.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <atomic>

using namespace DeviceTesting;

namespace {

// Shared fixture for the device and launcher tests. The fakes keep their state in function-local
// statics that live for the whole process, so SetUp rebuilds the plug-in, the serial counters, the
// recorded commands and the plan folder before every test.
class DeviceTest : public ::testing::Test
{
protected:
    // root() runs first because its first call points VESKA_ROOT at the temporary folder and
    // creates TestAssets. Both plans are written before TestAssetsStorage::Prepare is called, so
    // the folder already holds them when it runs.
    void SetUp() override
    {
        fake::root();
        // silent is process-wide, and probe_aPortWithNothingOnItEndsSoonAndSaysNoAnswer turns it
        // on. Turning it off here keeps later tests answering.
        fake::cli().silent = false;
        TestableDevice::setCliPlugin(fake::cliTable());
        // factoryNumbers_fifteenPerProcessThenNone expects numbering to start at 3000000, so the
        // counters must start fresh in each test.
        TestableDevice::resetSerials();
        fake::clearSent();
        fake::clearPlans();
        // The t1 plan holds four tests, and the tests below index getTests() in this order.
        // "wrong" expects "yes" while smsAnswers replies "no", which gives the one non-critical
        // failure.
        fake::writePlan("t1.xml",
                        "<device type=\"VESKA-T1\">"
                        "<sms_test name=\"version\" sms_text=\"BB+VER\" expected=\"2.4.17\"/>"
                        "<sms_test name=\"wrong\" sms_text=\"BB+BAD\" expected=\"yes\"/>"
                        "<sms_test name=\"set\" sms_text=\"BB+CP=x,1\" type=\"param_set\"/>"
                        "<sms_test name=\"read\" sms_text=\"BB+GP=x\" type=\"param_get\" expected=\"x: 1\"/>"
                        "</device>");
        // The t2 plan has no "wrong" test, so index 1 is the param_set test and index 2 is the
        // param_get test.
        fake::writePlan("t2.xml",
                        "<device type=\"VESKA-T2\">"
                        "<sms_test name=\"version\" sms_text=\"BB+VER\" expected=\"2.4.17\"/>"
                        "<sms_test name=\"set\" sms_text=\"BB+CP=x,1\" type=\"param_set\"/>"
                        "<sms_test name=\"read\" sms_text=\"BB+GP=x\" type=\"param_get\" expected=\"x: 1\"/>"
                        "</device>");
        TestAssetsStorage::Prepare();
    }

    // Each reply copies the interpreter's format: a leading line end, "OK. Answer: OK", then the
    // payload. Returning false for any other command lets answerLikeTracker fall back to its fixed
    // replies for probing, numbers and restart.
    static bool smsAnswers(const QByteArray &c, QByteArray *a)
    {
        // The comma expression stores the answer and returns true in a single statement.
        if (c == "sms BB+VER")
            return *a = "\r\nOK. Answer: OK 2.4.17\n", true;
        if (c == "sms BB+BAD")
            return *a = "\r\nOK. Answer: OK no\n", true;
        if (c == "sms BB+CP=x,1")
            return *a = "\r\nOK. Answer: OK x: 1\n", true;
        if (c == "sms BB+GP=x")
            return *a = "\r\nOK. Answer: OK x: 1\n", true;
        return false;
    }
};

// The number answer reads "device.user_number: 42", and the test expects only "42" to be kept. The
// board type picks t1.xml, which is why the test expects four tests rather than the three in t2.
TEST_F(DeviceTest, probe_findsBoardPlanAndTrimmedNumber)
{
    fake::answerLikeTracker("VESKA-T1", "42", smsAnswers);
    port::sIODevice d = fake::device(QStringLiteral("/fake/a"));
    TestableDevice dev(&d);
    EXPECT_TRUE(dev.hasCli());
    EXPECT_EQ(dev.getBoardType(), QStringLiteral("VESKA-T1"));
    EXPECT_EQ(dev.GetDeviceNumber(), QStringLiteral("42"));
    EXPECT_EQ(dev.getTests().size(), 4);
    EXPECT_EQ(dev.getStatus(), TEST_NOT_RUN);
    // Only the presence of these probe commands is checked, not their order or count.
    const QList<QByteArray> sent = fake::sentCommands();
    EXPECT_TRUE(sent.contains("GET_APP_RUN_STATE"));
    EXPECT_TRUE(sent.contains("BOARD_TYPE"));
    EXPECT_TRUE(sent.contains("sms BB+GP=device.user_number"));
}

TEST_F(DeviceTest, probe_setsTheApplicationsRateWhateverTheTtyWasLeftAt)
{
    fake::answerLikeTracker("VESKA-T1", "42", smsAnswers);
    port::sIODevice d = fake::device(QStringLiteral("/fake/rate"));
    // This is the same cFakePort registered for the path, so a baud rate set through tty is the
    // rate the device finds when it opens the port.
    const auto tty = fake::fakePorts().value(QStringLiteral("/fake/rate"));
    // as a boot loader leaves it
    ASSERT_TRUE(tty->open());
    // 921600 is left on the closed port before the probe opens it.
    ASSERT_TRUE(tty->setBaudRate(921600));
    tty->close();
    TestableDevice dev(&d);
    // The test expects the probe to leave 460800 no matter what rate it found.
    EXPECT_EQ(tty->baudRate(), 460800u);
    ASSERT_TRUE(tty->open());
    // The rate is set back to 921600 after probing, so the following check shows that ExecuteCmd
    // also leaves the port at 460800, not only the probe.
    ASSERT_TRUE(tty->setBaudRate(921600));
    tty->close();
    QString answer;
    EXPECT_TRUE(dev.ExecuteCmd(QStringLiteral("sms BB+VER"), answer));
    EXPECT_EQ(tty->baudRate(), 460800u);
}

TEST_F(DeviceTest, boardType_onlyFromACleanSingleLineAnswer)
{
    // An empty board means the answer is refused. Surrounding whitespace and line ends are
    // trimmed, while noise before the answer, a control byte, error text or an answer with only
    // blank lines gives no board type.
    const struct
    {
        const char *answer, *board;
    } cases[] = {
        {"\r\nVESKA-T1\r\n", "VESKA-T1"},
        {"VESKA-T1  ", "VESKA-T1"},
        {"b\xd0\xb5\xc2\xacYM\r\nVESKA-RA14Z", ""},   // line noise before the answer
        {"VESKA\x01T1", ""},
        {"Unknown command: BOARD_TYPE", ""},
        {"\r\n\r\n", ""},
        {"", ""},
    };
    // The raw answer is streamed into the failure message so that a failing case can be
    // identified.
    for (const auto &c : cases)
        EXPECT_EQ(TestableDevice::cleanBoardType(QString::fromUtf8(c.answer)), QString::fromLatin1(c.board)) << c.answer;
}

TEST_F(DeviceTest, probe_noisyBoardAnswerIsAskedAgain_andNeverBecomesTheBoardType)
{
    std::atomic<int> asked{0};
    fake::answerLikeTracker("VESKA-T1", "42", [&](const QByteArray &c, QByteArray *a) {
        // Only the first BOARD_TYPE gets the noisy reply. Every later query, and every other
        // command, falls through to the normal tracker replies, so the second query returns a
        // clean board type.
        if (c != "BOARD_TYPE" || ++asked > 1)
            return false;
        *a = "\r\nb\xa5\xac" "YM\r\nVESKA-T1\r\n";
        return true;
    });
    port::sIODevice d = fake::device(QStringLiteral("/fake/noisy"));
    TestableDevice dev(&d);
    EXPECT_EQ(dev.getBoardType(), QStringLiteral("VESKA-T1"));
    // Exactly two queries are expected: one noisy and one clean, and no further retries after the
    // clean one.
    EXPECT_EQ(asked, 2);

    // Noise every time: no board type, and the plan is not looked up by it.
    fake::answerLikeTracker("VESKA-T1", "42", [](const QByteArray &c, QByteArray *a) {
        if (c != "BOARD_TYPE")
            return false;
        *a = "\r\nb\xa5\xac" "YM\r\nVESKA-T1\r\n";
        return true;
    });
    // The same device description is probed again; the port stays registered in fakePorts from the
    // first probe.
    TestableDevice noisy(&d);
    EXPECT_TRUE(noisy.hasCli());
    EXPECT_TRUE(noisy.getBoardType().isEmpty());
    EXPECT_TRUE(noisy.getTests().isEmpty());
    // The raw answer is kept in boardAnswer() even though it was not accepted, so the noise can
    // still be inspected.
    EXPECT_TRUE(noisy.boardAnswer().contains(QStringLiteral("VESKA-T1")));
}

TEST_F(DeviceTest, probe_deviceThatIsNoTrackerHasNoCliAndAnEmptyPlan)
{
    fake::answerLikeTracker("VESKA-T1");
    // The type "Serial port" replaces the default tracker type. The test expects not a single
    // command to reach the plug-in, so the probe skips the CLI for this type.
    port::sIODevice d = fake::device(QStringLiteral("/fake/plain"), QStringLiteral("Serial port"));
    TestableDevice dev(&d);
    EXPECT_FALSE(dev.hasCli());
    EXPECT_TRUE(dev.getBoardType().isEmpty());
    EXPECT_TRUE(dev.getTests().isEmpty());
    EXPECT_TRUE(fake::sentCommands().isEmpty());
    EXPECT_EQ(dev.getStatus(), TEST_NOT_RUN);
    // With no tests in the plan, marking the device as in test gives TEST_PASSED at once.
    dev.MarkDeviceAsInTest();
    EXPECT_EQ(dev.getStatus(), TEST_PASSED);
    // The answer is filled in beforehand to check that a refused command clears it instead of
    // leaving old text.
    QString answer = QStringLiteral("stale");
    EXPECT_FALSE(dev.ExecuteCmd(QStringLiteral("BOARD_TYPE"), answer));
    EXPECT_TRUE(answer.isEmpty());
}

TEST_F(DeviceTest, probe_aPortWithNothingOnItEndsSoonAndSaysNoAnswer)
{
    fake::answerLikeTracker("VESKA-T1");
    // In silent mode every exchange reports success with a null, zero-length answer.
    fake::cli().silent = true;
    port::sIODevice d = fake::device(QStringLiteral("/fake/empty"));
    {
        // The inner block destroys this device before DeviceRun probes the same port.
        TestableDevice dev(&d);
        EXPECT_FALSE(dev.hasCli());
        EXPECT_FALSE(dev.answered());
        EXPECT_TRUE(dev.getBoardType().isEmpty());
        // Two tries at the command line, not thirty rounds of waiting for an application.
        EXPECT_EQ(fake::sentCommands(), (QList<QByteArray>{"cli", "cli"}));
    }
    // DeviceRun probes without blocking the caller, and wait(10000) is expected to return true
    // within ten seconds. The error text names the port path.
    DeviceRun run(d);
    run.probe();
    ASSERT_TRUE(run.wait(10000));
    EXPECT_EQ(run.error(), QStringLiteral("no answer on /fake/empty"));
    // A probe that got no answer still ends in the Ready phase rather than a failure phase.
    EXPECT_EQ(run.phase(), DeviceRun::Ready);
}

TEST_F(DeviceTest, probe_aClosingOwnerEndsTheProbeWithinItsStep)
{
    // A device that answers slowly and never gets its application ready: the
    // probe would take thirty rounds; its owner going away ends it.
    std::atomic<int> calls{0};
    // Each exchange takes 100 ms, and GET_APP_RUN_STATE always answers INIT, never the DONE that
    // the default tracker gives.
    fake::answerLikeTracker("VESKA-T1", "42", [&calls](const QByteArray &c, QByteArray *a) {
        ++calls;
        QThread::msleep(100);
        if (c == "GET_APP_RUN_STATE")
            return *a = "\r\nINIT\r\n", true;
        return false;
    });
    port::sIODevice d = fake::device(QStringLiteral("/fake/slow"));
    QElapsedTimer t;
    {
        DeviceRun run(d);
        run.probe();
        // The loop waits until the probe is clearly under way, four commands in, before the owner
        // goes away.
        while (calls < 4)
            QThread::msleep(5);
        // The timer starts just before the closing brace runs DeviceRun's destructor, so the
        // elapsed time measures only the teardown.
        t.start();
    }
    EXPECT_LT(t.elapsed(), 1000) << "the owner waited out the probe";
    // Fewer than ten commands in total shows that the probe stopped soon after its owner went
    // away.
    EXPECT_LT(calls.load(), 10);
}

TEST_F(DeviceTest, run_aClosingProgramDoesNotWaitOutABlockedRead_andTheRecordSaysStopped)
{
    // The tracker stops answering in the middle of a command: the plug-in
    // sits in its read until the command's time-out (a minute here) unless
    // the port goes away under it, as a real read fails on a closed port.
    const QString path = QStringLiteral("/fake/stuck");
    port::sIODevice d = fake::device(path);
    // This is the same port object the plug-in writes to, so the responder can watch for it being
    // closed.
    std::shared_ptr<port::cFakePort> line = fake::fakePorts().value(path);
    std::atomic<bool> blocked{false};
    // In the t2 plan the param_set command blocks until the port closes, or for at most 60 s, and
    // then succeeds with empty text. Every other command gets its normal answer.
    fake::answerLikeTracker("VESKA-T2", "42", [&](const QByteArray &c, QByteArray *a) {
        if (c == "sms BB+CP=x,1") {
            blocked = true;
            QElapsedTimer t;
            t.start();
            // Polling isOpen every 5 ms makes the handler return soon after the run closes the
            // port.
            while (line->isOpen() && t.elapsed() < 60000)
                QThread::msleep(5);
            *a = "";
            return true;
        }
        return smsAnswers(c, a);
    });
    QTemporaryDir dir;
    records::cRecordStore store;
    QString err;
    ASSERT_TRUE(store.open(dir.filePath(QStringLiteral("records.sqlite")), &err)) << err.toStdString();
    records::sRunRecord base;
    base.kind = QStringLiteral("prodtest");
    base.station = QStringLiteral("bench-1");
    base.operatorName = QStringLiteral("Petrova");

    QElapsedTimer t;
    qint64 id = 0;
    {
        DeviceRun run(d);
        // The store is set before start so that the run creates a record whose id can be read
        // back.
        run.setRecords(&store, base);
        run.start();
        QElapsedTimer wait;
        wait.start();
        // The loop waits up to 10 s for the run to reach the blocking command. If it never does,
        // the assertion prints the run's error.
        while (!blocked && wait.elapsed() < 10000)
            QThread::msleep(5);
        ASSERT_TRUE(blocked) << run.error().toStdString();
        // The id is read inside the block because the run is destroyed at its end.
        id = run.recordId();
        t.start();
    }   // the program closes
    // Only closing the port can end the handler's 60 s wait, so finishing within 3 s shows that
    // the destructor closed it.
    EXPECT_LT(t.elapsed(), 3000) << "the closing program waited for the device's read";
    records::sRunRecord r;
    ASSERT_TRUE(store.load(id, &r, &err)) << err.toStdString();
    // The record is reloaded from the store after the run is gone, and its verdict must say the
    // run was stopped.
    EXPECT_EQ(r.verdict, QLatin1String(records::kStopped)) << r.error.toStdString();
}

TEST_F(DeviceTest, deviceNumber_refusedAnswerIsNoNumber)
{
    // Every "sms BB+" command, both the number read and the number write, gets an ERROR reply.
    fake::answerLikeTracker("VESKA-T1", "42", [](const QByteArray &c, QByteArray *a) {
        if (c.startsWith("sms BB+"))
            return *a = "\r\nOK. Answer: ERROR unknown parameter device.user_number\n", true;
        return false;
    });
    port::sIODevice d = fake::device(QStringLiteral("/fake/a"));
    TestableDevice dev(&d);
    EXPECT_TRUE(dev.GetDeviceNumber().isEmpty());
    EXPECT_FALSE(dev.SetDeviceNumber(QStringLiteral("77")));
    // Either outcome passes: no number at all, or a number other than the refused "77".
    EXPECT_TRUE(dev.GetDeviceNumber().isEmpty() || dev.GetDeviceNumber() != QStringLiteral("77"));
}

TEST_F(DeviceTest, factoryNumbers_fifteenPerProcessThenNone)
{
    fake::answerLikeTracker("VESKA-T1");
    port::sIODevice d = fake::device(QStringLiteral("/fake/a"));
    TestableDevice dev(&d);
    // Fifteen calls give 3000000 through 3000014, GetDeviceNumber then reports the last one, and a
    // sixteenth call returns an empty string. Only resetSerials in SetUp starts the count again.
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(dev.SetTestDeviceNumber(), QString::number(3000000 + i));
    EXPECT_EQ(dev.GetDeviceNumber(), QStringLiteral("3000014"));
    EXPECT_EQ(dev.SetTestDeviceNumber(), QString());
}

TEST_F(DeviceTest, smsAnswers_table)
{
    // Each case gives the raw answer, whether it is accepted, and the payload expected when it is.
    struct
    {
        const char *answer;
        bool accepted;
        const char *payload;
    } cases[] = {
        {"\r\nOK. Answer: OK 12\r\n", true, "12"},
        {"\r\nOK. Answer: OK x: 1\n", true, "x: 1"},
        {"\r\nOK. Answer: OK\n", true, ""},
        {"\r\nOK. Answer: ERROR unknown command\n", false, ""},
        {"OK. Answer: OK 12", false, ""},     // no line end before: not the interpreter's answer
        {"", false, ""},                      // no CLI
    };
    for (const auto &c : cases) {
        QString payload;
        // The payload is compared only for accepted answers, because a refused answer's payload is
        // not checked.
        EXPECT_EQ(SmsDevTest::parseAnswer(QString::fromLatin1(c.answer), &payload), c.accepted) << c.answer;
        if (c.accepted)
            EXPECT_EQ(payload, QString::fromLatin1(c.payload)) << c.answer;
    }
}

TEST_F(DeviceTest, smsTextWithALineEndIsNotSent)
{
    fake::answerLikeTracker("VESKA-T1", "42", smsAnswers);
    port::sIODevice d = fake::device(QStringLiteral("/fake/a"));
    TestableDevice dev(&d);
    QString name = QStringLiteral("two commands");
    // The carriage return would split the SMS text into a second line. The test expects LaunchTest
    // to fail without sending either part.
    QString text = QStringLiteral("BB+VER\rrestart noboot");
    SmsDevTest test(name, text, SMS_PLAIN, QString(), QStringLiteral("2.4.17"), false);
    // Commands from the probe are cleared here, so only what LaunchTest sends is counted.
    fake::clearSent();
    EXPECT_FALSE(test.LaunchTest(&dev, nullptr));
    EXPECT_EQ(test.getStatus(), TEST_FAILED);
    EXPECT_TRUE(fake::sentCommands().isEmpty());
}

TEST_F(DeviceTest, launcher_nonCriticalFailureGoesOn_criticalFailureEndsTheRun)
{
    // "set" is refused: a critical failure; "read" never runs.
    fake::answerLikeTracker("VESKA-T1", "42", [](const QByteArray &c, QByteArray *a) {
        if (c == "sms BB+CP=x,1")
            return *a = "\r\nOK. Answer: ERROR bad value\n", true;
        return smsAnswers(c, a);
    });
    port::sIODevice d = fake::device(QStringLiteral("/fake/a"));
    TestableDevice dev(&d);
    TestLauncher launcher(&dev, nullptr);
    launcher.RunTests();
    const QList<IDeviceTest *> &t = dev.getTests();
    // The expected statuses are: version passes with its payload as comment; wrong fails with "no"
    // and the run goes on; set fails; read never starts.
    EXPECT_EQ(t[0]->getStatus(), TEST_PASSED);
    EXPECT_EQ(t[0]->GetComment(), QStringLiteral("2.4.17"));
    EXPECT_EQ(t[1]->getStatus(), TEST_FAILED);
    EXPECT_EQ(t[1]->GetComment(), QStringLiteral("no"));
    EXPECT_EQ(t[2]->getStatus(), TEST_FAILED);
    EXPECT_EQ(t[3]->getStatus(), TEST_NOT_RUN);
    // An execution time is recorded even for a test that failed.
    EXPECT_FALSE(t[2]->GetExecutionTime().isEmpty());
    // The counter still holds the test that never ran.
    EXPECT_EQ(dev.getStatus(), TEST_RUNNING_FAILED);
    // MarkDeviceAsFree brings the device back to TEST_NOT_RUN even though the run failed.
    dev.MarkDeviceAsFree();
    EXPECT_EQ(dev.getStatus(), TEST_NOT_RUN);
}

TEST_F(DeviceTest, launcher_parameterSetRestartsTheDeviceAndPasses)
{
    fake::answerLikeTracker("VESKA-T2", "42", smsAnswers);
    port::sIODevice d = fake::device(QStringLiteral("/fake/a"));
    TestableDevice dev(&d);
    std::atomic<int> unlocks{0};
    // With a direct connection the slot runs in the thread that emits the signal, at the moment of
    // emission. Nothing else in this test unlocks the device after the restart.
    QObject::connect(&dev, &TestableDevice::RestartCommandSent, &dev, [&] {
        ++unlocks;
        dev.UnlockDeviceAfterReboot();
    }, Qt::DirectConnection);
    TestLauncher launcher(&dev, nullptr);
    launcher.RunTests();
    for (IDeviceTest *t : dev.getTests())
        EXPECT_EQ(t->getStatus(), TEST_PASSED) << t->getName().toStdString() << " " << t->GetComment().toStdString();
    EXPECT_EQ(dev.getTests()[1]->GetComment(), QStringLiteral("x: 1"));
    // The t2 plan has one param_set test, and it caused exactly one restart.
    EXPECT_EQ(unlocks, 1);
    EXPECT_TRUE(fake::sentCommands().contains("restart noboot"));
    EXPECT_EQ(dev.getStatus(), TEST_PASSED);
}

TEST_F(DeviceTest, launcher_restartThatNeverComesBackFails)
{
    fake::answerLikeTracker("VESKA-T2", "42", [](const QByteArray &c, QByteArray *a) {
        // The static is shared by every call to this lambda. After "restart noboot" it makes
        // GET_APP_RUN_STATE answer INIT for good, so the device never reports itself ready again.
        static bool restarted = false;
        if (c == "restart noboot")
            restarted = true;
        if (c == "GET_APP_RUN_STATE" && restarted)
            return *a = "\r\nINIT\r\n", true;
        return smsAnswers(c, a);
    });
    port::sIODevice d = fake::device(QStringLiteral("/fake/a"));
    TestableDevice dev(&d);
    QObject::connect(&dev, &TestableDevice::RestartCommandSent, &dev, &TestableDevice::UnlockDeviceAfterReboot,
                     Qt::DirectConnection);
    TestLauncher launcher(&dev, nullptr);
    launcher.RunTests();
    EXPECT_EQ(dev.getTests()[1]->getStatus(), TEST_FAILED);
    // The failed restart gives the set test this comment and ends the run, so the following read
    // test stays not run.
    EXPECT_EQ(dev.getTests()[1]->GetComment(), QStringLiteral("Device reboot failed"));
    EXPECT_EQ(dev.getTests()[2]->getStatus(), TEST_NOT_RUN);
}

TEST_F(DeviceTest, launcher_stopDuringATestLetsItFinishAndStartsNoOther)
{
    // entered tells the main thread that the worker has reached BB+VER. release holds that reply
    // back until StopTests has been called.
    QSemaphore entered, release;
    fake::answerLikeTracker("VESKA-T1", "42", [&](const QByteArray &c, QByteArray *a) {
        if (c == "sms BB+VER") {
            entered.release();
            release.acquire();
        }
        return smsAnswers(c, a);
    });
    port::sIODevice d = fake::device(QStringLiteral("/fake/a"));
    TestableDevice dev(&d);
    TestLauncher launcher(&dev, nullptr);
    // RunTests runs on a worker thread so that the main thread can stop it while a test is in
    // progress.
    std::unique_ptr<QThread> worker(QThread::create([&] { launcher.RunTests(); }));
    worker->start();
    ASSERT_TRUE(entered.tryAcquire(1, 5000));
    // While test 0 is blocked, the device reports that a run is under way.
    EXPECT_EQ(dev.getStatus(), TEST_RUNNING);
    launcher.StopTests();
    release.release();
    ASSERT_TRUE(worker->wait(5000));
    // The test in progress finishes and passes, no later test starts, and with no failures the
    // device reads TEST_PASSED.
    EXPECT_EQ(dev.getTests()[0]->getStatus(), TEST_PASSED);
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(dev.getTests()[i]->getStatus(), TEST_NOT_RUN);
    EXPECT_EQ(dev.getStatus(), TEST_PASSED);

    // Stopped between tests: the device reads "not started" with no tests.
    launcher.StopTests();
    EXPECT_EQ(dev.getStatus(), TEST_NOT_RUN);
}

} // namespace

int main(int argc, char **argv)
{
    // The tests use Qt objects, signals and threads, so an application object exists before any
    // test runs.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
