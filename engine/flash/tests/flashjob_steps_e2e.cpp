// A programming run as the user follows it: cFlashJob against simulated
// trackers (boot0 loader, RAM programs, second-stage boot loader), with every
// step text, percentage and log line of the run collected in order.
#include "flash/flashjob.h"
#include "flash/fwpackage.h"
#include "logeng/logengine.h"
#include "plughost/plughost.h"
#include "simharness.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <mutex>
#include <random>

#include "e2esupport.h"

using namespace e2e;

namespace {

// What happened during one run, in the order it happened.
struct sEvent
{
    // Which of text and value means something depends on kind: a Percent leaves text empty, and a
    // Step leaves value at 0.
    enum { Step, Percent, Log } kind;
    QString text;   // step text, or log line
    int value;      // percent, or log level
};

// Everything one run left behind; status stays -1 until watchRun copies it from the finished job.
struct sWatched
{
    int status = -1;
    QString verdict, failure;
    std::vector<sEvent> events;
    QStringList pageLines;   // what the page's box lists

    // Percentages in the order they were reported, so a check can find any drop or repeat.
    std::vector<int> percents() const
    {
        std::vector<int> v;
        for (const sEvent &e : events)
            if (e.kind == sEvent::Percent)
                v.push_back(e.value);
        return v;
    }
    QStringList steps() const
    {
        QStringList v;
        for (const sEvent &e : events)
            if (e.kind == sEvent::Step)
                v << e.text;
        return v;
    }
    // Position of the first event of that kind with exactly that text, or -1; positions compare
    // order across steps, percentages and log lines.
    int indexOf(int kind, const QString &text) const
    {
        for (size_t i = 0; i < events.size(); ++i)
            if (events[i].kind == kind && events[i].text == text)
                return int(i);
        return -1;
    }
};

// Runs the job to its end against one device and records it; the handlers are direct connections,
// so they run in whichever thread emits, and the mutex keeps the job's thread and the log engine
// from appending to events at once.
sWatched watchRun(const port::sIODevice &device, cFirmwarePackage *package)
{
    sWatched w;
    std::mutex lock;
    cFlashJob job;
    QObject::connect(&job, &cFlashJob::step, &job, [&](const QString &t) {
        std::lock_guard<std::mutex> l(lock);
        w.events.push_back({sEvent::Step, t, 0});
    }, Qt::DirectConnection);
    QObject::connect(&job, &cFlashJob::logLine, &job, [&](const QString &t) {
        std::lock_guard<std::mutex> l(lock);
        w.pageLines << t;
    }, Qt::DirectConnection);
    QObject::connect(&job, &cFlashJob::progress, &job, [&](int p) {
        std::lock_guard<std::mutex> l(lock);
        w.events.push_back({sEvent::Percent, QString(), p});
    }, Qt::DirectConnection);
    // The log engine outlives this call, so this connection is removed once the job has finished,
    // before w and lock go out of scope.
    const QMetaObject::Connection c = QObject::connect(
        logs::get(), &iLogEngine::messageLogged, logs::get(),
        [&](const QString &text, int level, const QString &group) {
            // Only the plug-in's and the flash job's log lines belong to the run; other groups are
            // ignored.
            if (group != QLatin1String("PLUGIN") && group != QLatin1String("FLASH"))
                return;
            std::lock_guard<std::mutex> l(lock);
            w.events.push_back({sEvent::Log, text, level});
        },
        Qt::DirectConnection);
    EXPECT_TRUE(job.start(device, package));
    job.wait();
    QObject::disconnect(c);
    w.status = job.status();
    w.verdict = job.verdict();
    w.failure = job.failure();
    return w;
}

// Words of the protocol that a user should never have to read as a step.
const QRegularExpression kProtocolWords(
    QStringLiteral("XLOADER|ZMODEM|_PIN|WHO_IS_THERE|BOOT_VER|SDRAM|\\bEON\\b|Programm\\b|\\.bin\\b|ACK|pass \\d+$"));

// Checks shared by successful and failed runs: no step shows protocol words, every percentage is
// above the one before, the bar moves before the first image frame and within the first real step,
// and protocol lines are logged at debug level.
void expectPlainAndForward(const sWatched &w)
{
    for (const QString &s : w.steps())
        EXPECT_FALSE(kProtocolWords.match(s).hasMatch()) << "protocol words in the step: " << s.toStdString();
    const std::vector<int> p = w.percents();
    ASSERT_FALSE(p.empty());
    // Strictly greater, so a repeat such as 40 then 40 fails as well as a drop.
    for (size_t i = 1; i < p.size(); ++i)
        EXPECT_GT(p[i], p[i - 1]) << "the percentage went from " << p[i - 1] << " to " << p[i];
    // The bar moves while the first exchange still resets the chip (seconds
    // of waiting), not only once the loader answers.
    const int firstMove = [&] {
        // A 0 % report does not count as movement.
        for (size_t i = 0; i < w.events.size(); ++i)
            if (w.events[i].kind == sEvent::Percent && w.events[i].value > 0)
                return int(i);
        return -1;
    }();
    const int firstWrite = w.indexOf(sEvent::Log, QStringLiteral("XLOADER: write image"));
    ASSERT_GE(firstMove, 0);
    ASSERT_GE(firstWrite, 0);
    EXPECT_LT(firstMove, firstWrite) << "no progress before the first frame went out";
    // Index of the second step that is not "Getting ready"; with steps "Getting ready", "Erasing
    // flash (pass 1 of 5)", "Testing memory" it is the index of "Testing memory", and with fewer
    // such steps it is events.size().
    const int secondStep = [&] {
        int steps = 0;
        for (size_t i = 0; i < w.events.size(); ++i)
            if (w.events[i].kind == sEvent::Step && w.events[i].text != QStringLiteral("Getting ready") && ++steps == 2)
                return int(i);
        return int(w.events.size());
    }();
    EXPECT_LT(firstMove, secondStep) << "no progress within the first step";
    // Protocol lines are debug lines.
    for (const sEvent &e : w.events)
        if (e.kind == sEvent::Log && e.text.startsWith(QLatin1String("XLOADER")))
            EXPECT_EQ(e.value, int(iLogEngine::DEBUG)) << e.text.toStdString();
}

// Each test gets a fresh temporary folder holding a package written for "VESKA-NEW" version
// "2.1.0" and loaded as a folder; a failed write or load stops the test.
class FlashJobSteps : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pkgDir.isValid());
        ASSERT_TRUE(writeFirmwarePackage(pkgDir.path(), "VESKA-NEW", "2.1.0"));
        QString error;
        ASSERT_TRUE(package.load(pkgDir.path(), &error)) << error.toStdString();
    }
    // Finds the port whose id is the simulator's; when none matches, the failure is recorded and
    // an empty device is returned, so the run fails instead of the test stopping here.
    port::sIODevice device(cSimHarness &sim)
    {
        for (const port::sIODevice &d : port::enumerate())
            if (d.id == sim.id())
                return d;
        ADD_FAILURE() << "the port library does not list " << sim.id().toStdString();
        return port::sIODevice();
    }
    QTemporaryDir pkgDir;
    cFirmwarePackage package;
};

} // namespace

// An empty step means the line shows no step; "pass 1" shows nothing, while "pass 2" names its
// pass.
TEST(FlashSteps, ProtocolLinesBecomePlainStepsAndOthersNone)
{
    const struct { const char *line; const char *step; } cases[] = {
        {"Erase flash pass 1", "Erasing flash (pass 1 of 5)"},
        {"Erase flash pass 3", "Erasing flash (pass 3 of 5)"},
        {"Test EON ...", "Testing memory"},
        {"Programm Boot1", "Writing boot loader"},
        {"pass 2", "Writing boot loader (pass 2 of 5)"},
        {"Programm Firmware", "Starting the boot loader"},
        {"Send WHO_IS_THERE", "Checking the boot loader"},
        {"Sending tst.bin: 43 %", "Sending application 43 %"},
        {"Sending map.bin: 7 %", "Sending map 7 %"},
        {"Wait start application...", "Waiting for the tracker to start"},
        {"XLOADER: unset RESET_PIN", ""},
        {"XLOADER: read = 55", ""},
        {"pass 1", ""},
        {"Send BOOT_VER", ""},
        {"ZMODEM: ZRPOS 1024", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(cFlashJob::plainStep(QLatin1String(c.line)), QLatin1String(c.step)) << c.line;
}

// A run with no fault must reach 100 %, show every user step in order and end with the verdict as
// its last step.
TEST_F(FlashJobSteps, AWholeRunShowsPlainStepsAForwardPercentageAndTheVerdict)
{
    cSimHarness sim;
    QString err;
    ASSERT_TRUE(sim.start({QStringLiteral("--startup-ms"), QStringLiteral("0")}, &err)) << err.toStdString();
    const sWatched w = watchRun(device(sim), &package);
    ASSERT_EQ(w.status, cFlashJob::Ok) << w.failure.toStdString() << sim.stdErr().constData();
    expectPlainAndForward(w);
    EXPECT_EQ(w.percents().back(), 100);
    // The steps in their order, the images with their own percentage.
    const QStringList steps = w.steps();
    // at is the index of the last step found; searching from at + 1 demands order, and std::max
    // keeps a missing step (-1) from moving the search back.
    int at = -1;
    for (const char *s : {"Erasing flash (pass 1 of 5)", "Testing memory", "Writing boot loader", "Starting the boot loader",
                          "Checking the boot loader", "Sending application 0 %", "Sending application 100 %",
                          "Sending map 100 %", "Waiting for the tracker to start"}) {
        const int i = steps.indexOf(QLatin1String(s), at + 1);
        EXPECT_GT(i, at) << "step missing or out of order: " << s << "\n" << steps.join(QLatin1Char('\n')).toStdString();
        at = std::max(at, i);
    }
    // Matches 1 to 99 %, so a run that only shows 0 % and 100 % for the application fails.
    const QStringList halfway = steps.filter(QRegularExpression(QStringLiteral("^Sending application ([1-9]|[1-9]\\d) %$")));
    EXPECT_FALSE(halfway.isEmpty()) << "the application's percentage is shown while it is sent";
    // The package's "2.1.0" shows as 0x210 in the verdict.
    EXPECT_EQ(w.verdict, QStringLiteral("Programmed: firmware 0x210 on tracker %1").arg(sim.id()));
    EXPECT_EQ(steps.last(), w.verdict);
    EXPECT_TRUE(w.failure.isEmpty());
    // The simulator's own answer confirms that the firmware really changed.
    EXPECT_TRUE(sim.request("FLASH").contains("fw=2.1.0"));
    // The run's own lines name where each image starts and ends, not every percent.
    const QStringList sending = w.pageLines.filter(QRegularExpression(QStringLiteral("^Sending (tst|map)\\.bin: ")));
    EXPECT_EQ(sending, QStringList({QStringLiteral("Sending tst.bin: 0 %"), QStringLiteral("Sending tst.bin: 100 %"),
                                    QStringLiteral("Sending map.bin: 0 %"), QStringLiteral("Sending map.bin: 100 %")}))
        << sending.join(QLatin1Char('\n')).toStdString();
}

// Each fault gets a fresh simulator; the run must fail with the plug-in's reason as its failure,
// reach the step named last, and stay below 100 %.
TEST_F(FlashJobSteps, AFailedRunIsLoggedAsAnErrorWithItsReasonAndNeverReaches100)
{
    const struct { const char *fault; const char *reason; const char *lastStep; } cases[] = {
        {"exit-bad", "Exit code:(2) Start backup application", "Waiting for the tracker to start"},
        {"boot-nack", "Flash erase fail!", "Erasing flash (pass 5 of 5)"},
    };
    for (const auto &c : cases) {
        // Names the fault in every failure message of this pass.
        SCOPED_TRACE(c.fault);
        cSimHarness sim;
        QString err;
        ASSERT_TRUE(sim.start({QStringLiteral("--startup-ms"), QStringLiteral("0"), QStringLiteral("--fault"),
                               QLatin1String(c.fault)}, &err)) << err.toStdString();
        const sWatched w = watchRun(device(sim), &package);
        EXPECT_EQ(w.status, cFlashJob::Failed);
        expectPlainAndForward(w);
        EXPECT_LT(w.percents().back(), 100);
        EXPECT_EQ(w.failure, QLatin1String(c.reason));
        EXPECT_EQ(w.verdict, QStringLiteral("Programming failed: %1").arg(QLatin1String(c.reason)));
        const QStringList steps = w.steps();
        EXPECT_TRUE(steps.contains(QLatin1String(c.lastStep))) << steps.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(steps.last(), w.verdict);
        // The reason at error level, from the plug-in, and never as a debug line.
        bool asError = false;
        // Every log line equal to the reason must be at error level, and at least one must be
        // there.
        for (const sEvent &e : w.events) {
            if (e.kind != sEvent::Log || e.text != QLatin1String(c.reason))
                continue;
            EXPECT_EQ(e.value, int(iLogEngine::ERROR));
            asError = asError || e.value == int(iLogEngine::ERROR);
        }
        EXPECT_TRUE(asError) << "the reason was not logged";
        // The verdict also appears as a log line prefixed with the tracker's id.
        EXPECT_GE(w.indexOf(sEvent::Log, QStringLiteral("%1: %2").arg(sim.id(), w.verdict)), 0)
            << "the verdict is in the log";
    }
}

// Refuses to run without the staged plug-in, then points the program at a temporary root linking
// the staged plug-ins and resources, with its own log folder and settings folder.
int main(int argc, char **argv)
{
    QTemporaryDir root;
    // An empty stage path also counts as missing, and the run exits with 1 before any test.
    if (stage().isEmpty() || !QFileInfo(stage() + QStringLiteral("/plugins/libgnssboot.so")).exists()) {
        std::fprintf(stderr, "flashjob_steps_e2e: %s/plugins/libgnssboot.so is missing\n", stage().toLocal8Bit().constData());
        return 1;
    }
    // A private root: the staged plug-ins and RAM programs, throw-away logs and settings.
    QFile::link(stage() + QStringLiteral("/plugins"), root.filePath(QStringLiteral("plugins")));
    QFile::link(stage() + QStringLiteral("/res"), root.filePath(QStringLiteral("res")));
    QDir().mkpath(root.filePath(QStringLiteral("log")));
    // Set before QCoreApplication exists, so settings and logs land under the temporary root and
    // the real user's files stay untouched.
    qputenv("VESKA_ROOT", QFile::encodeName(root.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.filePath(QStringLiteral("config"))));
    QCoreApplication::setOrganizationName(QStringLiteral("Quorvane-test"));
    QCoreApplication::setApplicationName(QStringLiteral("flashjob-steps-test"));
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    // The plug-in manager and log engine are released while QCoreApplication and the temporary
    // root still exist; root, declared first, is removed last.
    pm::release();
    logs::release();
    return rc;
}
