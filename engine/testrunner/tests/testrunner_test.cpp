// The runner against an in-memory port and a fake plug-in manager.
#include "runnerfixture.h"

using namespace testrunner;

namespace {

// Tests named in the order given; each body is the Lua code of its case.
QByteArray suite(const QList<QPair<QByteArray, QByteArray>> &tests)
{
    // Builds a Lua script in which each test body becomes a function stored in CASES under its
    // name. vk_enumerate_tests returns the names in the given order, and vk_exec_test calls the
    // named function and passes on its result. For {{"a","return true"}} the names part is "'a',
    // "; Lua accepts the trailing comma. Names are pasted into single-quoted literals without
    // escaping, so they must not contain quotes.
    QByteArray names, bodies;
    for (const auto &t : tests) {
        names += "'" + t.first + "', ";
        // The body sits on lines of its own, so "end" still closes the function when the body has
        // several lines or ends in a Lua comment.
        bodies += "CASES['" + t.first + "'] = function()\n" + t.second + "\nend\n";
    }
    return "CASES = {}\n" + bodies + "function vk_enumerate_tests() return { " + names
           + "} end\nfunction vk_exec_test(name) return CASES[name]() end\n";
}

// Empty subclass that gives TEST_F its suite name; the runner, model, port, log and helpers all
// come from cRunnerFixture.
class TestRunner : public cRunnerFixture
{
};

TEST_F(TestRunner, repeatsRunEveryTestCountTimesWithTheirLogLines)
{
    writeScript("tests/t.lua", suite({{"a", "return true"}, {"b", "return true"}}));
    struct sCase { int count; QStringList attemptLines; };
    // Each case pairs a repeat count with the "Run attempts left" lines expected before each
    // further pass: count 3 logs 2 and then 1, and a single pass logs none.
    const sCase cases[] = {{1, {}}, {3, {"Run attempts left: 2", "Run attempts left: 1"}}};
    // The runner is connected once and reused for both counts, so the log is cleared at the start
    // of each case.
    ASSERT_EQ(connectRunner(), 0);
    for (const sCase &c : cases) {
        SCOPED_TRACE(c.count);
        { QMutexLocker l(&m_logMutex); m_log.clear(); }
        // A fresh spy for each case so that its count starts at zero.
        QSignalSpy finished(m_runner.get(), &cTestRunner::testFinished);
        QList<cTestHandle> run;
        // Rows are found by test name, so the handles do not depend on the row order that
        // enumeration produced.
        for (const QString &n : {QStringLiteral("a"), QStringLiteral("b")})
            run << cTestHandle(m_model->cells(m_model->rowOfTest(n)));
        m_runner->runTests(run, c.count);
        // Each pass finishes both tests, so count 3 waits for 6 testFinished signals, and the
        // queue must also be empty before the log is read.
        ASSERT_TRUE(waitFor([&] { return finished.count() >= 2 * c.count && !m_runner->hasPendingTests(); }));
        ASSERT_TRUE(waitFor([&] { return logLines().contains("All attempts finished"); }));
        QStringList attempts;
        for (const QString &l : logLines())
            if (l.startsWith("Run attempts left"))
                attempts << l;
        EXPECT_EQ(attempts, c.attemptLines);
        // Passes are separated by a triple newline in the short log: 3 passes give 2 separators,
        // and 1 pass gives none.
        EXPECT_EQ(m_runner->shortLog().count("\n\n\n"), c.count - 1);
        // One ", OK" per finished test, so 2 tests × 3 passes give 6.
        EXPECT_EQ(m_runner->shortLog().count(", OK"), 2 * c.count);
        // The count is checked exactly, so statistics must cover only the latest runTests call:
        // after a run of 1 and then a run of 3, "a" reports 3, not 4.
        EXPECT_TRUE(m_runner->statistics().contains(QStringLiteral("a:\n    run count - %1\n    ok - %1\n").arg(c.count)))
            << m_runner->statistics().toStdString();
        EXPECT_EQ(status("a"), StatusOk);
    }
    disconnectRunner();
}

TEST_F(TestRunner, statusKeepsTheWorstReported)
{
    struct sCase { const char *name; const char *body; int status; const char *info; };
    // The expected status is the most severe one reported, not the last: warn then ok stays
    // Warning, and err then warn stays Error. Returning false gives Error but keeps the details
    // from the earlier warn, and a Lua error gives Error with info starting at the script path. An
    // empty info string matches any text, so those cases check only the status.
    const sCase cases[] = {
        {"nothing", "return true", StatusOk, ""},
        {"warn_then_ok", "vk.set_status_warn() vk.set_status_ok() return true", StatusWarning, ""},
        {"err_then_warn", "vk.set_status_err() vk.set_status_warn() return true", StatusError, ""},
        {"ok_details", "vk.set_status_ok('all fine') return true", StatusOk, "all fine"},
        {"warn_false", "vk.set_status_warn('careful') return false", StatusError, "careful"},
        {"raises", "error('broken')", StatusError, "tests/t.lua:"},
    };
    QList<QPair<QByteArray, QByteArray>> tests;
    for (const sCase &c : cases)
        tests << qMakePair(QByteArray(c.name), QByteArray(c.body));
    writeScript("tests/t.lua", suite(tests));
    ASSERT_EQ(connectRunner(), 0);
    QStringList names;
    for (const sCase &c : cases)
        names << c.name;
    // All six cases run in one call, so the status of one test must not carry over to the next.
    ASSERT_TRUE(runAndWait(names));
    for (const sCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(status(c.name), c.status);
        // This uses contains rather than equality because a raised error's text goes on past
        // "tests/t.lua:" with a line number.
        EXPECT_TRUE(info(c.name).contains(QLatin1String(c.info))) << info(c.name).toStdString();
    }
    // True here because at least one test ended with StatusError.
    EXPECT_TRUE(m_runner->hasErrors());
    disconnectRunner();
}

TEST_F(TestRunner, cancelingQueuedAndRunningTests)
{
    // "slow" polls vk.was_canceled every 50 ms, so it keeps the runner busy until it is canceled,
    // while "queued" waits behind it.
    writeScript("tests/t.lua", suite({{"slow", "while not vk.was_canceled() do vk.sleep(50) end return true"},
                                      {"queued", "return true"}}));
    ASSERT_EQ(connectRunner(), 0);
    QSignalSpy canceled(m_runner.get(), &cTestRunner::testsCanceled);
    QSignalSpy finished(m_runner.get(), &cTestRunner::testFinished);
    m_runner->runTest(m_model->cells(m_model->rowOfTest("slow")));
    m_runner->runTest(m_model->cells(m_model->rowOfTest("queued")));
    ASSERT_TRUE(waitFor([&] { return status("slow") == StatusRunning; }));
    // While "slow" runs, the second test is expected to be still waiting in the queue.
    EXPECT_EQ(status("queued"), StatusEnqueued);
    m_runner->cancelTest(m_model->cells(m_model->rowOfTest("queued")));
    // Checked without a wait: canceling a queued test takes effect at once and returns the row to
    // Unknown, not Canceled.
    EXPECT_EQ(status("queued"), StatusUnknown);
    // A running test stops only when its script sees was_canceled and returns, so the result is
    // awaited through testsCanceled.
    m_runner->cancelTest(m_model->cells(m_model->rowOfTest("slow")));
    ASSERT_TRUE(waitFor([&] { return canceled.count() > 0; }));
    EXPECT_EQ(status("slow"), StatusCanceled);
    // Only "slow" emitted testFinished, because the queued test was removed before it started. The
    // statistics stay empty, so a canceled run is not counted.
    EXPECT_EQ(finished.count(), 1);
    EXPECT_TRUE(m_runner->statistics().isEmpty());
    // cancelAllTests stops a run with repeats: queued rows end Canceled.
    QList<cTestHandle> run{cTestHandle(m_model->cells(m_model->rowOfTest("slow"))),
                           cTestHandle(m_model->cells(m_model->rowOfTest("queued")))};
    // Five repeats of both tests; the cancel below must also drop the passes that have not
    // started.
    m_runner->runTests(run, 5);
    ASSERT_TRUE(waitFor([&] { return status("slow") == StatusRunning; }));
    m_runner->cancelAllTests();
    ASSERT_TRUE(waitFor([&] { return status("slow") == StatusCanceled && !m_runner->hasPendingTests(); }));
    EXPECT_EQ(status("queued"), StatusCanceled);
    disconnectRunner();
}

TEST_F(TestRunner, enumerationStopsAtTheFirstEmptyName)
{
    writeScript("tests/t.lua", "function vk_enumerate_tests() return { 'a', '', 'b' } end\n"
                               "function vk_exec_test() return true end\n");
    ASSERT_EQ(connectRunner(), 0);
    // The empty string ends the list, so the valid name 'b' after it is never reported.
    EXPECT_EQ(m_runner->enumerateTests(), QStringList{"a"});
    disconnectRunner();
}

TEST_F(TestRunner, initWithAndWithoutTheDeviceFile)
{
    // CLI mode as the runner left it is visible to the scripts.
    // The plug-in's Lua module is there too.
    const QByteArray local = suite({{"mode", "vk.update_status_text(tostring(vk_already_in_cli_mode)) "
                                             "return fakeplug.answer() == 42"}});
    writeScript("tests/t.lua", local);
    // Before each connect, the fake plug-in is told whether it has a resource table (hasRes) and
    // what to answer to the state query (appState).
    struct sCase { const char *what; bool res; QByteArray appState; const char *logLine; const char *mode; };
    // Without the resource table there is no init_test_env, so the scripts see
    // vk_already_in_cli_mode as nil. With it, both an unsupported state command and DONE let init
    // go on with the flag set to true.
    const sCase cases[] = {
        {"no resource table", false, "DONE", "No function 'init_test_env' found", "nil"},
        {"firmware without the state command", true, "Unknown command: GET_APP_RUN_STATE",
         "Checking of device status not supported by firmware", "true"},
        {"started device", true, "DONE", "Device started", "true"},
    };
    for (const sCase &c : cases) {
        SCOPED_TRACE(c.what);
        // The fake plug-in keeps its fields between iterations, so both are set every time.
        fakePlugin().hasRes = c.res;
        fakePlugin().appState = c.appState;
        { QMutexLocker l(&m_logMutex); m_log.clear(); }
        ASSERT_EQ(connectRunner(), 0);
        EXPECT_TRUE(logLines().filter(c.logLine).size() > 0) << logLines().join('\n').toStdString();
        if (c.res)
            EXPECT_TRUE(logLines().contains("can't load tests from device, using local tests"));
        ASSERT_TRUE(runAndWait({"mode"}));
        // info holds the text from update_status_text, which is the CLI-mode flag. StatusOk also
        // shows that fakeplug.answer() returned 42 in every mode.
        EXPECT_EQ(info("mode"), QLatin1String(c.mode));
        EXPECT_EQ(status("mode"), StatusOk);
        disconnectRunner();
    }
}

TEST_F(TestRunner, initFailsWhenTheDeviceNeverStartsAndCanBeCanceled)
{
    writeScript("tests/t.lua", suite({{"a", "return true"}}));
    fakePlugin().hasRes = true;
    // "INIT" never counts as started, so init keeps polling the device.
    fakePlugin().appState = "INIT";
    // The runner is built and initialised by hand, not through connectRunner, so the test can
    // interrupt init and read its result signal.
    m_runner.reset(new cTestRunner(nullptr, true, &m_pm));
    QSignalSpy init(m_runner.get(), &cTestRunner::initFinished);
    m_runner->init(m_device, 1);
    // At least two CLI calls show that the polling loop is under way before it is stopped.
    ASSERT_TRUE(waitFor([&] { return fakePlugin().cliCalls >= 2; }));
    m_runner->stopInitOrDeinitProcess();
    ASSERT_TRUE(waitFor([&] { return init.count() > 0; }));
    // A stopped init reports 3 and leaves no tests to enumerate.
    EXPECT_EQ(init.first().first().toInt(), 3);
    EXPECT_TRUE(m_runner->enumerateTests().isEmpty());
    // Scaled to 8.4 s here: the wait gives up with its error.
    init.clear();
    m_runner->init(m_device, 1);
    // The 30 s limit stays above the scaled wait, so the runner's own timeout fires first and
    // reports 2.
    ASSERT_TRUE(waitFor([&] { return init.count() > 0; }, 30000));
    EXPECT_EQ(init.first().first().toInt(), 2);
    EXPECT_TRUE(logLines().contains("Device was not started"));
}

TEST_F(TestRunner, hostFunctionArgumentErrors)
{
    struct sCase { const char *name; const char *call; const char *error; };
    // Errors take the form "[host function] incorrect argument: reason". Where only the prefix is
    // given, the reason text is not pinned down. The gpio and i2c module forms report under the
    // host function's name, for example vk.gpio.set reports as gpio_set_state.
    const sCase cases[] = {
        {"serial_open", "vk.serial_open()", "[serial_open] incorrect argument: invalid argument count (expected to be 1)"},
        {"serial_write", "vk.serial_write(H())", "[serial_write] incorrect argument: invalid argument count (expected to be 2)"},
        {"serial_read", "vk.serial_read(5, 1, 1)", "[serial_read] incorrect argument: invalid handle (expected to be userdata, got number)"},
        {"serial_read_count", "vk.serial_read(H(), 'x', 1)", "[serial_read] incorrect argument: "},
        {"gpio_name", "vk.gpio_get_state(H(), 5)", "[gpio_get_state] incorrect argument: invalid GPIO name (expected to be string, got number)"},
        {"gpio_state", "vk.gpio_set_state(H(), 'BOOT', 1)", "[gpio_set_state] incorrect argument: invalid state (expected to be boolean, got number)"},
        {"gpio_module", "vk.gpio.set(H(), 'BOOT')", "[gpio_set_state] incorrect argument: invalid argument count (expected to be 3)"},
        {"i2c_write", "vk.i2c.write(H(), 'x', 'y')", "[i2c_write] incorrect argument: "},
        {"i2c_read", "vk.i2c.read(H(), 1)", "[i2c_read] incorrect argument: invalid argument count (expected to be 3)"},
        {"progress", "vk.progress('x')", "[progress] incorrect argument"},
        {"sleep", "vk.sleep()", "[sleep] incorrect argument"},
        {"log", "vk.log_warn(1)", "[log] incorrect argument"},
        {"was_canceled", "vk.was_canceled(1)", "[was_canceled] incorrect argument"},
        {"set_status_count", "vk.set_status_ok('a', 'b')", "[set_status] incorrect argument: count"},
        {"set_status_string", "vk.set_status_err(5)", "[set_status] incorrect argument: string"},
        {"update_status_text", "vk.update_status_text()", "[update_status_text] incorrect argument: count"},
    };
    QList<QPair<QByteArray, QByteArray>> tests;
    QStringList names;
    for (const sCase &c : cases) {
        // The "return true" is never reached because the argument error is raised, so StatusError
        // comes from the error and not from a return value.
        tests << qMakePair(QByteArray(c.name), QByteArray(c.call) + " return true");
        names << c.name;
    }
    writeScript("tests/t.lua", suite(tests));
    ASSERT_EQ(connectRunner(), 0);
    ASSERT_TRUE(runAndWait(names));
    for (const sCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(status(c.name), StatusError);
        // The error names the script line that made the call.
        EXPECT_TRUE(info(c.name).startsWith("tests/t.lua:")) << info(c.name).toStdString();
        EXPECT_TRUE(info(c.name).contains(QLatin1String(c.error))) << info(c.name).toStdString();
    }
    disconnectRunner();
}

TEST_F(TestRunner, deviceFunctionsReportWhatThePortDid)
{
    // A read with nothing queued gives true, 0 and an empty string, while an I²C read with no
    // answer gives false, 0 and nil. write_read sends 6 bytes with an embedded NUL and then reads
    // the port's scripted reply.
    writeScript("tests/t.lua", suite({
        {"silent_read", "local ok, n, s = vk.serial_read(H(), 16, 100)\n"
                        "vk.update_status_text(tostring(ok) .. ',' .. n .. ',[' .. s .. ']') return true"},
        {"i2c_nothing", "local ok, n, s = vk.i2c.read(H(), 0x50, 4)\n"
                        "vk.update_status_text(tostring(ok) .. ',' .. n .. ',' .. tostring(s)) return true"},
        {"write_read", "local ok, n = vk.serial_write(H(), 'ping\\0x')\n"
                       "local r, m, s = vk.serial_read(H(), 64, 500)\n"
                       "vk.update_status_text(n .. ':' .. s) return ok and r"},
        {"print", "print() print('a', 1, {}, 'b') return true"},
    }));
    // The reply is registered before connecting, so the port is ready when write_read sends
    // "ping".
    m_port->addReply("ping", "pong");
    ASSERT_EQ(connectRunner(), 0);
    ASSERT_TRUE(runAndWait({"silent_read", "i2c_nothing", "write_read", "print"}));
    EXPECT_EQ(info("silent_read"), "true,0,[]");
    EXPECT_EQ(info("i2c_nothing"), "false,0,nil");
    EXPECT_EQ(info("write_read"), "6:pong");
    // The length 6 is given explicitly so that the expected bytes keep the NUL and the "x" after
    // it, which shows that serial_write passes Lua strings through whole.
    EXPECT_EQ(m_port->written(), QByteArray("ping\0x", 6));
    const QString detailed = m_runner->detailedLog();
    // print separates its arguments with two spaces, and the table argument leaves nothing between
    // "1" and "b". print() with no arguments adds no TRACE line, so exactly one appears.
    EXPECT_TRUE(detailed.contains("TRACE    a  1  b\n")) << detailed.toStdString();
    EXPECT_EQ(detailed.count("TRACE  "), 1);
    disconnectRunner();
}

TEST_F(TestRunner, operatorQuestionsWaitForTheReply)
{
    writeScript("tests/t.lua", suite({{"ask", "local v = vk.ask('LED', 'Is it green?', { 'colour', 'count' })\n"
                                              "if v == nil then vk.set_status_err('no answer given') return false end\n"
                                              "vk.update_status_text(v[1] .. '/' .. v[2]) return true"}}));
    ASSERT_EQ(connectRunner(), 0);
    QSignalSpy asked(m_runner.get(), &cTestRunner::askUser);
    // The first pass answers with two values. The second answers with an empty list, which the
    // script receives as nil and turns into its own error text.
    const QList<QVariantList> replies = {{QStringLiteral("green"), QStringLiteral("3")}, {}};
    const char *expected[] = {"green/3", "no answer given"};
    for (int i = 0; i < 2; ++i) {
        asked.clear();
        QSignalSpy finished(m_runner.get(), &cTestRunner::testFinished);
        // Row 0 is the only test, "ask".
        m_runner->runTest(m_model->cells(0));
        ASSERT_TRUE(waitFor([&] { return asked.count() > 0; }));
        // The third argument of askUser carries the field names from the script's table.
        EXPECT_EQ(asked.first().at(2).toStringList(), (QStringList{"colour", "count"}));
        // The Lua call to vk.ask is still waiting at this point; the reply lets it return, and
        // only then does the test finish.
        m_runner->userReply(replies[i]);
        ASSERT_TRUE(waitFor([&] { return finished.count() > 0; }));
        EXPECT_EQ(info("ask"), QLatin1String(expected[i]));
    }
    disconnectRunner();
}

TEST_F(TestRunner, deviceScriptsRunRestricted)
{
    const QString marker = m_root.filePath("executed");
    const QString written = m_root.filePath("written");
    // The program's own scripts keep the whole library.
    writeScript("scripts/test/helpers.lua",
                "function shout(s) return string.upper(s) end\n"
                "function local_execute(cmd) return os.execute(cmd) end\n");
    fakePlugin().hasRes = true;
    const QByteArray q = "'" + QFile::encodeName(marker) + "'";
    const QByteArray w = "'" + QFile::encodeName(written) + "'";
    // MARK and WFILE are paths quoted as Lua literals, and any of the blocked cases that succeeded
    // would create or remove them.
    fakePlugin().deviceChunk = "MARK = " + q + "\nWFILE = " + w + "\n" + suite({
        {"execute", "os.execute('touch ' .. MARK) return true"},
        {"caught", "pcall(os.execute, 'touch ' .. MARK) return true"},
        {"popen", "io.popen('touch ' .. MARK) return true"},
        {"write_file", "io.open(WFILE, 'w') return true"},
        {"loadstring_escape", "loadstring('os.execute(\"touch \" .. MARK)')() return true"},
        {"getfenv_escape", "getfenv(0).os.execute('touch ' .. MARK) return true"},
        {"global_table", "_G.os.remove(MARK) return true"},
        {"debug", "debug.getinfo(1) return true"},
        {"dofile", "dofile(MARK) return true"},
        {"native", "require('nosuchmodule_xyz') return true"},
        {"require_os", "require('os').execute('touch ' .. MARK) return true"},
        {"loaded_os", "package.loaded.os.execute('touch ' .. MARK) return true"},
        {"loaded_G", "package.loaded._G.os.execute('touch ' .. MARK) return true"},
        {"allowed", "vk.update_status_text(shout('ok') .. os.date('%Y'):sub(1, 0) .. math.max(1, 2)) "
                    "return type(os.time()) == 'number'"},
    });
    ASSERT_EQ(connectRunner(), 0) << logLines().join('\n').toStdString();
    // Each name tries another route to os, io, debug, dofile or require: directly, through _G,
    // getfenv, loadstring or package.loaded, or wrapped in pcall.
    const QStringList blocked = {"execute", "caught", "popen", "write_file", "loadstring_escape", "getfenv_escape",
                                 "global_table", "debug", "dofile", "native", "require_os", "loaded_os", "loaded_G"};
    ASSERT_TRUE(runAndWait(blocked + QStringList{"allowed"}));
    // Kept parallel to blocked: element i is the function that the error text of blocked[i] must
    // name.
    const char *named[] = {"os.execute", "os.execute", "io.popen", "io.open", "os.execute", "os.execute",
                           "os.remove", "debug.getinfo", "dofile", "require", "os.execute", "os.execute", "os.execute"};
    for (int i = 0; i < blocked.size(); ++i) {
        SCOPED_TRACE(blocked[i].toStdString());
        // Even "caught", which calls through pcall, must end in Error, so a blocked call is
        // reported whether or not the script catches it.
        EXPECT_EQ(status(blocked[i]), StatusError);
        EXPECT_TRUE(info(blocked[i]).contains(QLatin1String(named[i]))) << info(blocked[i]).toStdString();
    }
    // Neither file exists, so none of the blocked attempts ran.
    EXPECT_FALSE(QFile::exists(marker));
    EXPECT_FALSE(QFile::exists(written));
    EXPECT_EQ(status("allowed"), StatusOk);
    // shout('ok') gives "OK", os.date(...):sub(1, 0) is empty and math.max gives 2, so os.date,
    // os.time and math stay available to device scripts.
    EXPECT_EQ(info("allowed"), "OK2");
    disconnectRunner();

    // Without the device file the local tests run with the full library.
    fakePlugin().deviceChunk.clear();
    // The local test passes only if the helper's os.execute returns 0 after creating the marker.
    writeScript("tests/t.lua", suite({{"local_exec", "return local_execute('touch ' .. " + q + ") == 0"}}));
    ASSERT_EQ(connectRunner(), 0);
    ASSERT_TRUE(runAndWait({"local_exec"}));
    EXPECT_EQ(status("local_exec"), StatusOk) << info("local_exec").toStdString();
    EXPECT_TRUE(QFile::exists(marker));
    disconnectRunner();
}

TEST_F(TestRunner, scriptErrorsAtLoadFailInitWithTheFileAndLine)
{
    writeScript("tests/broken.lua", "function vk_enumerate_tests()\n  return {\nend\n");
    // The unclosed table stops the script from loading, so connectRunner returns 2, and the log
    // gives the file and line of the error as well as the script name.
    ASSERT_EQ(connectRunner(), 2);
    EXPECT_TRUE(logLines().filter("tests/broken.lua:").size() > 0) << logLines().join('\n').toStdString();
    EXPECT_TRUE(logLines().filter("can't execute script (broken.lua)").size() > 0);
}

} // namespace

int main(int argc, char **argv)
{
    // Created before the tests run because the runner, its signals and the waits all use Qt
    // objects that need an application instance.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
