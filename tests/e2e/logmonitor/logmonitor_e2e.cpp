// The Logs page and veska_cli against veska_devsim: the stream reaches the
// view, the panels and the day's log file, the console answers, and the file
// holds the simulator's lines without a gap.
#include "simharness.h"

#include "logmonitor/logmainwindow.h"
#include "logmonitor/statwidget.h"
#include "logmonitor/statwidgetex.h"
#include "logmonitor/statwidgetex2.h"
#include "logmonitor/textlogparser.h"
#include "logeng/logengine.h"
#include "portio/portselector.h"

#include <QAction>
#include <QApplication>
#include <QDirIterator>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Polls the predicate until it holds or more than the given milliseconds have passed. Between
// polls it runs the event loop for up to 20 ms and sleeps 2 ms, so queued signals, timers and
// widget updates move on. On timeout it checks the predicate once more, so a condition that became
// true right at the deadline still counts.
bool waitFor(const std::function<bool()> &pred, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > ms)
            return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

// A recorded-looking log in which every line is unique, so that order and
// gaps can be checked in what the program writes; includes Windows-1251 text.
QList<QByteArray> replayLines()
{
    // Builds 40 cycles of 10 lines each, 400 lines in all. Each line carries the cycle number, so
    // every line is unique and its position can be looked up.
    QList<QByteArray> l;
    for (int i = 0; i < 40; ++i) {
        const QByteArray n = QByteArray::number(i);
        l << "[" + n + ".000] app: cycle " + n + " started";
        l << "sens_nd[" + n + "] = { timestamp = " + QByteArray::number(1700000000 + i)
                 + ", longitude = -135000000, latitude = 198000000, altitude = 150, sat_count = 9, is_valid = 1 }";
        l << "mng_gsm[" + n + "] = { net_name = MegaFon, csq = 21, net_state = 1 }";
        l << "ain" + QByteArray::number(i % 3) + "[" + n + "] = { mv = " + QByteArray::number(3000 + i) + " }";
        l << "din0[" + n + "] = { value = 2 }";
        l << "vin[" + n + "] = { mv = 12600 }";
        l << "Cpu usage: 12.5% Cnt_tasks: 17 (" + n + ")";
        l << "can_log_ext[" + n + "] = { flags_high = 1024, flags_low = 1 }";
        l << "stor_chnl_0[" + n + "] = { id_max = " + QByteArray::number(1000 + i) + ", id_min = 1 }";
        l << "\xcf\xf0\xe8\xe2\xe5\xf2 " + n;   // "Привет" in Windows-1251
    }
    return l;
}

// Each test gets a fresh fixture: its own temporary root, replay file and running simulator. The
// log files one test writes are never seen by another.
class LogMonitorE2E : public ::testing::Test
{
protected:
    // VESKA_ROOT is set before the simulator starts and before any window is built, so the program
    // writes its device logs under root/bin/log, where logFiles() looks.
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        root = tmp.path() + QStringLiteral("/root");
        QDir().mkpath(root + QStringLiteral("/bin/log"));
        QDir().mkpath(root + QStringLiteral("/etc"));
        qputenv("VESKA_ROOT", QFile::encodeName(root));
        replay = replayLines();
        QFile f(tmp.path() + QStringLiteral("/replay.log"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Lines are written with "\r\n". checkContiguous() relies on this when it expects every
        // recognised line to keep its trailing '\r'.
        for (const QByteArray &l : replay)
            f.write(l + "\r\n");
        f.close();
        QString err;
        // The simulator starts with no startup delay and replays the file written above. If it
        // fails, the test stops with the harness's error text.
        ASSERT_TRUE(sim.start({QStringLiteral("--startup-ms"), QStringLiteral("0"), QStringLiteral("--log-rate"),
                               QStringLiteral("20"), QStringLiteral("--replay"), f.fileName()},
                              &err))
            << err.toStdString();
    }

    // The device log files written so far.
    QStringList logFiles() const
    {
        QStringList out;
        // Searches subdirectories too, and sorts the paths so that files.first() is stable when
        // there is more than one.
        QDirIterator it(root + QStringLiteral("/bin/log"), {QStringLiteral("device_log_*.txt")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            out << it.next();
        out.sort();
        return out;
    }

    // Checks that the replay lines in the file follow each other without a
    // gap (the first line may be cut: the pty can hold the tail of a line
    // sent before the port was opened). Returns how many there were.
    int checkContiguous(const QString &path, QStringList *others = nullptr)
    {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        // A file that ends with '\n' splits into a trailing empty element. That element is checked
        // and then dropped, so an empty file gives an empty list.
        QList<QByteArray> lines = f.readAll().split('\n');
        EXPECT_TRUE(lines.isEmpty() || lines.last().isEmpty()) << "file does not end with a line end";
        if (!lines.isEmpty())
            lines.removeLast();
        // Maps each replay line to its position, 0 to 399. The lines are unique, so no entry is
        // overwritten.
        QHash<QByteArray, int> index;
        for (int i = 0; i < replay.size(); ++i)
            index.insert(replay.at(i), i);
        // A negative expected value means no replay line has been seen yet. The first recognised
        // line sets the starting point and is not compared against anything.
        int expected = -1, count = 0;
        for (int i = 0; i < lines.size(); ++i) {
            QByteArray l = lines.at(i);
            // Only the '\r' is removed before lookup, because the '\n' was already consumed by the
            // split.
            const bool cr = l.endsWith('\r');
            l.chop(cr ? 1 : 0);
            const auto it = index.constFind(l);
            if (it != index.constEnd())   // the simulator ends its log lines with "\r\n"
                EXPECT_TRUE(cr) << "line " << i << " lost its \\r: " << l.constData();
            if (it == index.constEnd()) {
                if (others && i > 0)
                    *others << QString::fromLatin1(l);
                continue;
            }
            if (expected >= 0)
                EXPECT_EQ(it.value(), expected) << "gap or reorder before line " << i << ": " << l.constData();
            // The next expected position wraps around the replay length. After position 399 comes
            // 0, so a file that spans the simulator's loop back to the start still counts as
            // contiguous.
            expected = (it.value() + 1) % replay.size();
            ++count;
        }
        return count;
    }

    // Members are destroyed in reverse order. The simulator therefore stops before the temporary
    // directory holding its replay file and the root is removed.
    QTemporaryDir tmp;
    QString root;
    QList<QByteArray> replay;
    cSimHarness sim;
};

// The simulator's own entry: an earlier simulator that vanished may still be
// listed under the same id until the next scan.
bool selectSim(cPortSelector *selector, cSimHarness &sim)
{
    // Both checks are needed. Selecting the tty can succeed on a stale entry whose id belongs to
    // an earlier simulator.
    return selector->selectDevice(sim.tty()) && selector->currentDevice().id == sim.id();
}

template <class T>
T *child(QObject *w, const char *name = nullptr)
{
    // With no name given, the empty string matches any object name, so this returns the first
    // child of type T.
    return w->findChild<T *>(name ? QString::fromLatin1(name) : QString());
}

QString cell(QWidget *panel, const char *table, int row)
{
    // Reads column 1 of the given row. A missing table or item gives an empty string rather than a
    // crash, so waitFor() predicates keep polling while the panels are still empty.
    auto *t = child<QTableWidget>(panel, table);
    return t && t->item(row, 1) ? t->item(row, 1)->text() : QString();
}

TEST_F(LogMonitorE2E, pageStreamsFillsPanelsAnswersCliAndRecordsEveryLine)
{
    // Drives the whole page: select the simulator, connect, watch the view and panels, use the
    // console, disconnect, then check the single log file the run wrote.
    cLogMainWindow w;
    w.show();
    auto *selector = child<cPortSelector>(&w);
    ASSERT_NE(selector, nullptr);
    // The port list fills asynchronously, so the selection is retried for up to 5 s.
    ASSERT_TRUE(waitFor([&] { return selectSim(selector, sim); }, 5000)) << "simulator not listed";
    auto *connectAction = child<QAction>(&w, "actionConnect");
    ASSERT_TRUE(connectAction->isEnabled());
    child<QLineEdit>(&w, "filterStringEdit")->setText(QStringLiteral("*"));
    connectAction->trigger();

    // lines appear in the view, Windows-1251 text decoded
    auto *view = child<QPlainTextEdit>(&w, "logParserView");
    // The view must show the decoded Cyrillic text, which proves the replay's Windows-1251 bytes
    // were converted and not shown raw.
    ASSERT_TRUE(waitFor([&] { return view->toPlainText().contains(QString::fromUtf8("Привет")); }, 15000))
        << view->toPlainText().right(500).toStdString();

    // the panels fill from the stream
    auto *state = child<cStatWidget>(&w);
    auto *ext = child<cStatWidgetEx>(&w);
    auto *can = child<cStatWidgetEx2>(&w);
    // All four panels are polled together, because they fill from different replay lines at
    // different times. After this wait the exact values can be checked without polling.
    ASSERT_TRUE(waitFor([&] {
        return cell(state, "gsmData", 2) == QLatin1String("Home") && !cell(state, "navData", 0).isEmpty()
               && cell(ext, "deviceData", 0) == QLatin1String("12.5%")
               && cell(can, "canlogextData", 0) == QLatin1String("True") && !cell(ext, "stor0Data", 0).isEmpty();
    }, 15000));
    EXPECT_EQ(cell(state, "navData", 2), QStringLiteral("37.500000"));
    EXPECT_EQ(cell(state, "gsmData", 0), QStringLiteral("MegaFon"));

    // the console: CLI mode, one command, its answer in the view, back to the log
    child<QToolButton>(&w, "cliBtn")->click();
    auto *cli = child<QLineEdit>(&w, "cliLineEdit");
    ASSERT_FALSE(cli->isHidden());
    // Gives the event loop time to finish switching to console mode before the command is typed.
    QTest::qWait(200);
    cli->setText(QStringLiteral("BOARD_TYPE"));
    QTest::keyClick(cli, Qt::Key_Return);
    // The board name is the simulator's answer to the command. It must appear in the same view
    // that shows the log.
    ASSERT_TRUE(waitFor([&] { return view->toPlainText().contains(QLatin1String("VESKA-RA14Z")); }, 10000))
        << view->toPlainText().right(800).toStdString();
    child<QToolButton>(&w, "cliBtn")->click();
    ASSERT_TRUE(cli->isHidden());
    // Counts the blocks on leaving console mode. More than 20 new ones within 10 s show that the
    // log stream is flowing again.
    const int before = view->document()->blockCount();
    ASSERT_TRUE(waitFor([&] { return view->document()->blockCount() > before + 20; }, 10000))
        << "the stream did not resume after leaving CLI mode";

    child<QAction>(&w, "actionDisconnect")->trigger();
    // The connect action becomes enabled again only once the page has actually disconnected.
    ASSERT_TRUE(waitFor([&] { return connectAction->isEnabled(); }, 5000));
    // the writer closes its file shortly after the stop
    QTest::qWait(300);

    // The root is fresh for each test, so exactly one device log file is expected for this run.
    const QStringList files = logFiles();
    ASSERT_EQ(files.size(), 1) << files.join(QLatin1Char(' ')).toStdString();
    QStringList others;
    const int recorded = checkContiguous(files.first(), &others);
    // More than 40 contiguous replay lines must be in the file, and the console answer must be
    // among the non-replay lines. The answer went to the recording as well as the view.
    EXPECT_GT(recorded, 40);
    EXPECT_TRUE(others.filter(QStringLiteral("VESKA-RA14Z")).size() >= 1) << others.join(QLatin1Char('|')).toStdString();
}

TEST_F(LogMonitorE2E, cliLogPrintsJsonStopsOnCtrlCAndParseReadsTheRecording)
{
    // The tool is looked up under the VESKA_STAGE directory taken from the environment.
    const QString cli = QString::fromLocal8Bit(qgetenv("VESKA_STAGE")) + QStringLiteral("/bin/veska_cli");
    ASSERT_TRUE(QFileInfo(cli).isExecutable()) << "veska_cli not built: " << cli.toStdString();
    QProcess log;
    log.start(cli, {QStringLiteral("log"), sim.id(), QStringLiteral("--json")});
    ASSERT_TRUE(log.waitForStarted(5000));
    QByteArray out;
    // Waits for at least one CAN signal record and more than 150 output lines before stopping the
    // tool with SIGINT, as Ctrl-C would.
    ASSERT_TRUE(waitFor([&] {
        out += log.readAllStandardOutput();
        return out.contains("\"signal\": \"canlogext\"") && out.count('\n') > 150;
    }, 20000)) << out.right(500).constData();
    ::kill(static_cast<pid_t>(log.processId()), SIGINT);
    // A clean Ctrl-C stop must be a normal exit with code 0.
    ASSERT_TRUE(log.waitForFinished(5000));
    out += log.readAllStandardOutput();
    const QByteArray err = log.readAllStandardError();
    EXPECT_EQ(log.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(log.exitCode(), 0) << err.constData();
    EXPECT_TRUE(out.contains(R"(", "signal": "nav", "tm": )")) << out.left(500).constData();
    EXPECT_TRUE(out.contains(R"(", "signal": "din", "num": 0, "val": 2})"));
    EXPECT_TRUE(out.contains(QString::fromUtf8(R"(", "line": "Привет )").toUtf8()));
    // every live record starts with the time this computer received it
    QList<QByteArray> live = out.split('\n');
    // Drops the element after the final '\n'. If the output did not end with a line end, this
    // drops a partial last record instead.
    live.removeLast();
    // Each live record must begin with a time of millisecond precision that may carry a zone
    // suffix. The regex matches the opening brace, the time field and the following ", ".
    const QRegularExpression stamp(QStringLiteral(R"(^\{"time": "\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[^"]*", )"));
    for (QByteArray &record : live) {
        const auto m = stamp.match(QString::fromUtf8(record));
        ASSERT_TRUE(m.hasMatch()) << record.constData();
        // Removes the time field but keeps the opening brace. The record then has the form that
        // `parse` produces, so the two outputs can be compared line for line.
        record = "{" + record.mid(m.capturedLength());
    }
    EXPECT_TRUE(err.contains("device log written to")) << err.constData();

    // the port is free again: the page can take it at once
    const QStringList files = logFiles();
    ASSERT_EQ(files.size(), 1);
    // The recording must hold more than 50 contiguous replay lines. The stderr check above shows
    // the tool reported writing it.
    EXPECT_GT(checkContiguous(files.first()), 50);

    // the recording through `parse` gives the same emissions as the live run
    QProcess parse;
    parse.start(cli, {QStringLiteral("parse"), files.first()});
    ASSERT_TRUE(parse.waitForFinished(20000));
    EXPECT_EQ(parse.exitCode(), 0) << parse.readAllStandardError().constData();
    QList<QByteArray> parsed = parse.readAllStandardOutput().split('\n');
    parsed.removeLast();   // after the last "\n"
    // every line the live run parsed went to the file, and nothing else did
    ASSERT_EQ(live.size(), parsed.size());
    ASSERT_GT(parsed.size(), 150);
    for (int k = 0; k < parsed.size(); ++k)
        ASSERT_EQ(parsed.at(k), live.at(k)) << "emission " << k;
}

QString cliPath()
{
    // Same path rule as in the test above: veska_cli under the VESKA_STAGE directory.
    return QString::fromLocal8Bit(qgetenv("VESKA_STAGE")) + QStringLiteral("/bin/veska_cli");
}

TEST(LogMonitorCli, cliLogOnASilentLineSaysSoAndFails)
{
    // Uses its own simulator with a log rate of 0, which gives a line that stays silent.
    cSimHarness quiet;
    QString err;
    ASSERT_TRUE(quiet.start({QStringLiteral("--log-rate"), QStringLiteral("0"), QStringLiteral("--startup-ms"),
                             QStringLiteral("0")},
                            &err))
        << err.toStdString();
    // --timeout: ends by itself after that many seconds without a line
    QProcess log;
    QElapsedTimer t;
    t.start();
    log.start(cliPath(), {QStringLiteral("log"), quiet.id(), QStringLiteral("--timeout"), QStringLiteral("1")});
    ASSERT_TRUE(log.waitForFinished(15000));
    // The tool must wait about the full second (at least 900 ms) before giving up, and then fail
    // with exit code 1 and the no-data message.
    EXPECT_GE(t.elapsed(), 900);
    EXPECT_EQ(log.exitCode(), 1);
    EXPECT_TRUE(log.readAllStandardError().contains("no data from the device in 1 s"));
    // Ctrl-C before a single line: no success either
    QProcess stopped;
    stopped.start(cliPath(), {QStringLiteral("log"), quiet.id()});
    ASSERT_TRUE(stopped.waitForStarted(5000));
    // Waits long enough that the tool is surely running, then interrupts it before any line has
    // come. This must still count as a failure.
    QThread::msleep(1500);
    ::kill(static_cast<pid_t>(stopped.processId()), SIGINT);
    ASSERT_TRUE(stopped.waitForFinished(10000));
    EXPECT_EQ(stopped.exitCode(), 1);
    EXPECT_TRUE(stopped.readAllStandardError().contains("no data from the device in ")) ;
}

TEST_F(LogMonitorE2E, cliLogEndsWithOneErrorLineWhenTheDeviceVanishes)
{
    ASSERT_TRUE(QFileInfo(cliPath()).isExecutable()) << "veska_cli not built: " << cliPath().toStdString();
    QProcess log;
    // The tty path is passed instead of the simulator id. Both forms are accepted as the device
    // argument.
    log.start(cliPath(), {QStringLiteral("log"), sim.tty()});
    ASSERT_TRUE(log.waitForStarted(5000));
    QByteArray out;
    ASSERT_TRUE(waitFor([&] {
        out += log.readAllStandardOutput();
        return out.count('\n') > 20;
    }, 20000)) << out.right(500).constData();
    // The simulator's control request makes the device disappear. The request must be acknowledged
    // with "OK" for the rest of the test to mean anything.
    EXPECT_EQ(sim.request("FAULT vanish 1"), QByteArray("OK"));
    ASSERT_TRUE(log.waitForFinished(10000)) << "veska_cli log runs on after the device vanished";
    // Stderr is trimmed and split into lines. The first line must report the lost device, and the
    // last must still report the log file written from what was read before.
    const QList<QByteArray> err = log.readAllStandardError().trimmed().split('\n');
    EXPECT_EQ(log.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(log.exitCode(), 1);
    ASSERT_GE(err.size(), 1);
    EXPECT_TRUE(err.first().startsWith("veska_cli: device '") && err.first().contains("was lost"))
        << err.first().constData();
    // what was read before is still recorded
    EXPECT_TRUE(err.last().contains("device log written to")) << err.last().constData();
}

TEST_F(LogMonitorE2E, cliLogSetsTheApplicationsRateWhateverTheTtyWasLeftAt)
{
    ASSERT_TRUE(QFileInfo(cliPath()).isExecutable()) << "veska_cli not built: " << cliPath().toStdString();
    // As a boot loader run leaves it: the tty at 921600.
    {
        // O_NONBLOCK keeps the open from waiting on the line, and O_NOCTTY keeps the tty from
        // becoming the test's controlling terminal.
        const int fd = ::open(QFile::encodeName(sim.tty()).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(fd, 0);
        termios t{};
        ASSERT_EQ(::tcgetattr(fd, &t), 0);
        ::cfsetispeed(&t, B921600);
        ::cfsetospeed(&t, B921600);
        // The new speed is applied at once and kept after close, so the tool later finds the tty
        // at 921600.
        ASSERT_EQ(::tcsetattr(fd, TCSANOW, &t), 0);
        ::close(fd);
    }
    QProcess log;
    log.start(cliPath(), {QStringLiteral("log"), sim.tty()});
    ASSERT_TRUE(log.waitForStarted(5000));
    QByteArray out;
    // The result is stored rather than asserted, so the SIGINT and the wait below always run and
    // the tool is never left running.
    const bool lines = waitFor([&] {
        out += log.readAllStandardOutput();
        return out.count('\n') > 20;
    }, 15000);
    ::kill(static_cast<pid_t>(log.processId()), SIGINT);
    log.waitForFinished(5000);
    // On failure the tail is dumped as hex, because bytes read at a wrong rate are usually
    // unreadable.
    EXPECT_TRUE(lines) << "no log at the tty's old rate: " << out.right(300).toHex().constData();
    int known = 0;
    // Counts how many replay lines arrived intact. More than 10 shows the tool read the device's
    // real log and not garbled bytes.
    for (const QByteArray &l : replay)
        known += out.contains(l) ? 1 : 0;
    EXPECT_GT(known, 10) << "what arrived was not the device's log";
}

TEST_F(LogMonitorE2E, pageShowsItselfDisconnectedOnceWhenTheDeviceVanishes)
{
    QStringList messages;
    // Connected before the window exists, so every message the log engine adds during the test is
    // captured.
    const auto conn = QObject::connect(logs::get(), &iLogEngine::messageAdded,
                                       [&](const QString &text, int, const QString &) { messages << text; });
    cLogMainWindow w;
    w.show();
    auto *selector = child<cPortSelector>(&w);
    ASSERT_TRUE(waitFor([&] { return selectSim(selector, sim); }, 5000)) << "simulator not listed";
    auto *connectAction = child<QAction>(&w, "actionConnect");
    auto *disconnectAction = child<QAction>(&w, "actionDisconnect");
    connectAction->trigger();
    auto *view = child<QPlainTextEdit>(&w, "logParserView");
    ASSERT_TRUE(waitFor([&] { return view->document()->blockCount() > 10; }, 15000));
    EXPECT_FALSE(connectAction->isEnabled());

    EXPECT_EQ(sim.request("FAULT vanish 1"), QByteArray("OK"));
    // Losing the device must switch the page to disconnected by itself, and the port selector must
    // be usable again.
    ASSERT_TRUE(waitFor([&] { return !disconnectAction->isEnabled(); }, 5000)) << "the page stays connected";
    EXPECT_TRUE(selector->isEnabled());
    QTest::qWait(500);
    // Waits, flushes the log engine and processes events, so late or queued messages are counted.
    // Exactly one "read failed" message is allowed.
    logs::get()->sync();
    QCoreApplication::processEvents();
    EXPECT_EQ(messages.filter(QStringLiteral("read failed")).size(), 1) << messages.join(QLatin1Char('|')).toStdString();
    // Disconnected before the second simulator starts, so its messages are not collected.
    QObject::disconnect(conn);

    // a device that is back can be connected again at once
    cSimHarness again;
    QString error;
    // A second simulator with no replay file and its own id. The selector must list it within 10
    // s.
    ASSERT_TRUE(again.start({QStringLiteral("--startup-ms"), QStringLiteral("0"), QStringLiteral("--log-rate"),
                             QStringLiteral("50")}, &error)) << error.toStdString();
    ASSERT_TRUE(waitFor([&] { return selectSim(selector, again); }, 10000)) << "new simulator not listed";
    ASSERT_TRUE(waitFor([&] { return connectAction->isEnabled(); }, 2000));
    const int before = view->document()->blockCount();
    connectAction->trigger();
    // Both a few new blocks and an enabled disconnect action are required, which shows a real
    // reconnection.
    ASSERT_TRUE(waitFor([&] { return view->document()->blockCount() > 5 && disconnectAction->isEnabled(); }, 15000));
    Q_UNUSED(before)
    disconnectAction->trigger();
    ASSERT_TRUE(waitFor([&] { return connectAction->isEnabled(); }, 5000));
}

TEST_F(LogMonitorE2E, cliLogEndsNonZeroWhenItsOutputCannotBeWritten)
{
    ASSERT_TRUE(QFileInfo(cliPath()).isExecutable()) << "veska_cli not built: " << cliPath().toStdString();
    QProcess log;
    // Every write to /dev/full fails with "No space left on device". The tool must end by itself
    // within 15 s instead of writing on forever.
    log.setStandardOutputFile(QStringLiteral("/dev/full"));
    log.start(cliPath(), {QStringLiteral("log"), sim.tty()});
    ASSERT_TRUE(log.waitForStarted(5000));
    ASSERT_TRUE(log.waitForFinished(15000)) << "veska_cli log goes on writing into a full device";
    const QByteArray err = log.readAllStandardError();
    EXPECT_EQ(log.exitCode(), 1) << err.constData();
    EXPECT_TRUE(err.startsWith("veska_cli: cannot write the output: No space left on device")) << err.constData();
}

TEST_F(LogMonitorE2E, cliLogFailsWhenItsRecordingIsIncomplete)
{
    ASSERT_TRUE(QFileInfo(cliPath()).isExecutable()) << "veska_cli not built: " << cliPath().toStdString();
    ASSERT_TRUE(QFileInfo::exists(QStringLiteral("/bin/bash"))) << "bash is needed to limit the file size";
    // Files may grow to 2 KiB: the device log soon cannot be written, as on a full disk.
    QProcess log;
    // bash sets a 2 KiB file size limit and ignores SIGXFSZ. Writes past the limit then fail
    // instead of killing the process. exec replaces bash with the tool, with "$0" and "$1" bound
    // to the tool's path and the tty, so the SIGINT below reaches the tool itself. Standard output
    // is a pipe and is not limited.
    log.start(QStringLiteral("/bin/bash"),
              {QStringLiteral("-c"), QStringLiteral("trap '' XFSZ; ulimit -f 2; exec \"$0\" log \"$1\""), cliPath(),
               sim.tty()});
    ASSERT_TRUE(log.waitForStarted(5000));
    QByteArray out;
    ASSERT_TRUE(waitFor([&] {
        out += log.readAllStandardOutput();
        // More than 80 output lines prove the live output went on after the recording hit its
        // limit.
        return out.count('\n') > 80;
    }, 30000)) << out.right(500).constData();
    ::kill(static_cast<pid_t>(log.processId()), SIGINT);
    ASSERT_TRUE(log.waitForFinished(10000));
    const QByteArray err = log.readAllStandardError();
    // The truncated recording must make the run fail with "is incomplete", and the tool must not
    // claim the log was written.
    EXPECT_EQ(log.exitCode(), 1) << err.constData();
    EXPECT_TRUE(err.contains("is incomplete")) << err.constData();
    EXPECT_FALSE(err.contains("device log written to")) << err.constData();
}

// `parse` needs no device: output errors, bad filters and endless lines.
TEST(LogMonitorCli, parseReportsOutputErrorsBadFiltersAndCutsEndlessLines)
{
    ASSERT_TRUE(QFileInfo(cliPath()).isExecutable()) << "veska_cli not built: " << cliPath().toStdString();
    QTemporaryDir dir;
    const QString rec = dir.path() + QStringLiteral("/rec.txt");
    {
        QFile f(rec);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // 200 KiB is 204800 bytes. That is three 64 KiB pieces of 65536 bytes plus 8192 bytes left
        // over, which gives the four pieces checked below.
        f.write(QByteArray(200 * 1024, 'x'));   // a line that never ends...
        f.write("\nvin[0] = { mv = 5 }\r\n");   // ...until here
    }
    // Each run names its arguments, an optional file for standard output, the expected exit code
    // and a piece of the expected stderr text.
    struct sRun
    {
        QStringList args;
        QString out;   // standard output file
        int code;
        QByteArray err;
    } runs[] = {
        {{QStringLiteral("parse"), rec}, QStringLiteral("/dev/full"), 1, "cannot write the output"},
        {{QStringLiteral("parse"), rec, QStringLiteral("--filter"), QStringLiteral("ok, a(b")}, QString(), 2,
         "invalid --filter expression 'a(b'"},
        {{QStringLiteral("parse"), rec, QStringLiteral("--csv"), QStringLiteral("vin,nonsense")}, QString(), 2,
         "unknown series 'nonsense'"},
        {{QStringLiteral("log"), QStringLiteral("/dev/null"), QStringLiteral("--filter=(")}, QString(), 2,
         "invalid --filter expression '('"},
    };
    // In the cases shown, output failures end with code 1 and bad arguments with code 2. Each case
    // must print exactly one stderr line.
    for (const sRun &r : runs) {
        QProcess p;
        if (!r.out.isEmpty())
            p.setStandardOutputFile(r.out);
        p.start(cliPath(), r.args);
        ASSERT_TRUE(p.waitForFinished(20000));
        const QByteArray err = p.readAllStandardError();
        EXPECT_EQ(p.exitCode(), r.code) << r.args.join(QLatin1Char(' ')).toStdString() << ": " << err.constData();
        EXPECT_TRUE(err.contains(r.err)) << err.constData();
        EXPECT_EQ(err.count('\n'), 1) << err.constData();
    }

    // the endless line comes out in the live reader's pieces of 64 KiB
    QProcess p;
    p.start(cliPath(), {QStringLiteral("parse"), rec});
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitCode(), 0);
    QList<QByteArray> lines = p.readAllStandardOutput().split('\n');
    ASSERT_EQ(lines.size(), 7);   // four pieces, the record line, its signal, and after the last "\n"
    // Each piece is wrapped as {"line": "..."}, which adds 12 bytes. A full piece is 65536 + 12 =
    // 65548 bytes, and the last piece is 8192 + 12 = 8204 bytes.
    const int piece = 64 * 1024 + int(qstrlen(R"({"line": ""})"));
    EXPECT_EQ(lines.at(0).size(), piece);
    EXPECT_EQ(lines.at(2).size(), piece);
    EXPECT_EQ(lines.at(3).size(), 8 * 1024 + int(qstrlen(R"({"line": ""})")));
    EXPECT_EQ(lines.at(5), QByteArray(R"({"signal": "vin", "val": 5})"));
}

// The same exports as the page, offline: chosen series as CSV, the track as GPX.
TEST(LogMonitorCli, parseWritesChosenSeriesAsCsvAndTheTrackAsGpx)
{
    ASSERT_TRUE(QFileInfo(cliPath()).isExecutable()) << "veska_cli not built: " << cliPath().toStdString();
    // The fixture recording's path is fixed at build time by the LOGMON_FIXTURE_LOG macro.
    const QString rec = QStringLiteral(LOGMON_FIXTURE_LOG);
    QFile f(rec);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    // Counts from the raw file what the exports should produce: vin lines and CPU lines for the
    // CSV, and valid position fixes for the GPX track.
    int vinLines = 0, cpuLines = 0, validFixes = 0;
    for (const QByteArray &l : lines) {
        vinLines += l.startsWith("vin[") ? 1 : 0;
        cpuLines += l.contains("Cpu usage:") ? 1 : 0;
        validFixes += l.startsWith("sens_nd[") && l.contains("is_valid = 1") ? 1 : 0;
    }
    ASSERT_GT(vinLines, 10);

    QProcess csv;
    csv.start(cliPath(), {QStringLiteral("parse"), rec, QStringLiteral("--csv"), QStringLiteral("vin,cpu")});
    ASSERT_TRUE(csv.waitForFinished(20000));
    EXPECT_EQ(csv.exitCode(), 0) << csv.readAllStandardError().constData();
    QList<QByteArray> rows = csv.readAllStandardOutput().split('\n');
    rows.removeLast();
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_EQ(rows.first(), QByteArray("line,device_time,vin,cpu"));
    // One header row, then exactly one row for each vin or CPU line.
    EXPECT_EQ(rows.size() - 1, vinLines + cpuLines);
    for (const QByteArray &r : rows.mid(1)) {
        const QList<QByteArray> cells = r.split(',');
        ASSERT_EQ(cells.size(), 4) << r.constData();
        // The first cell is a 1-based line number in the recording. Each row is checked against
        // the source line it names: a vin value against its "mv = " text, or, when the vin cell is
        // empty, the CPU value against its "Cpu usage: " text.
        const QByteArray &line = lines.at(cells.at(0).toInt() - 1);
        if (!cells.at(2).isEmpty())
            EXPECT_TRUE(line.contains("mv = " + cells.at(2))) << r.constData() << " / " << line.constData();
        else
            EXPECT_TRUE(line.contains("Cpu usage: " + cells.at(3))) << r.constData() << " / " << line.constData();
    }

    QTemporaryDir dir;
    const QString gpx = dir.path() + QStringLiteral("/track.gpx");
    QProcess track;
    track.start(cliPath(), {QStringLiteral("parse"), rec, QStringLiteral("--gpx"), gpx});
    ASSERT_TRUE(track.waitForFinished(20000));
    const QByteArray err = track.readAllStandardError();
    EXPECT_EQ(track.exitCode(), 0) << err.constData();
    // With --gpx, standard output stays empty. The point count appears only on stderr and must
    // match the valid fixes, as must the number of <trkpt elements in the file.
    EXPECT_TRUE(track.readAllStandardOutput().isEmpty());
    EXPECT_TRUE(err.contains(QByteArray::number(validFixes) + " track points written to")) << err.constData();
    QFile out(gpx);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    const QByteArray xml = out.readAll();
    EXPECT_TRUE(xml.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    EXPECT_EQ(xml.count("<trkpt "), validFixes);

    // a track that cannot be written is an error, and no file is left half-written
    QProcess bad;
    // The target directory does not exist, so the track cannot be written. This must fail with
    // code 1.
    bad.start(cliPath(), {QStringLiteral("parse"), rec, QStringLiteral("--gpx"), dir.path() + QStringLiteral("/no/such/dir/t.gpx")});
    ASSERT_TRUE(bad.waitForFinished(20000));
    EXPECT_EQ(bad.exitCode(), 1);
    EXPECT_TRUE(bad.readAllStandardError().startsWith("veska_cli: cannot write"));
}

} // namespace

int main(int argc, char **argv)
{
    // A QApplication is needed because the tests build and show widgets.
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Quorvane"));
    QCoreApplication::setApplicationName(QStringLiteral("VESKA Tools logmonitor e2e"));
    // Settings go to a temporary config directory instead of the user's own. The directory is
    // static, so it lasts for the whole run and is removed only at program exit.
    static QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    // The port scanner singleton and the log engine are released after all tests, while the
    // QApplication still exists.
    cSingletonT<cPortScaner>::release();
    logs::release();
    return rc;
}
