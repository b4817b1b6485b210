// The runner stays in charge of every script: runaway loops and waits are
// cancelled, memory is capped, closing puts the device back in bounded time,
// a device's chunk reads no file of the PC and cannot change what the
// program's own scripts use, malformed compiled chunks are refused, and a
// page closes only the port it opened.
#include "runnerfixture.h"

#include "portio/portio.h"

#include <QDir>
#include <QFile>
#include <QSettings>

extern "C" {
#include <lualib.h>
}

#include <unistd.h>

using namespace testrunner;

namespace {

// Builds a test script in which each pair becomes CASES[name] = function() body end.
// vk_enumerate_tests lists the names in the given order, and vk_exec_test returns what that case
// returns. For example, {"a", "return true"} gives CASES['a'] = function() return true end and the
// list { 'a', }. Names are pasted without escaping, so a name must not contain a quote.
QByteArray suite(const QList<QPair<QByteArray, QByteArray>> &tests)
{
    QByteArray names, bodies;
    for (const auto &t : tests) {
        names += "'" + t.first + "', ";
        bodies += "CASES['" + t.first + "'] = function()\n" + t.second + "\nend\n";
    }
    return "CASES = {}\n" + bodies + "function vk_enumerate_tests() return { " + names
           + "} end\nfunction vk_exec_test(name) return CASES[name]() end\n";
}

// Source compiled to a Lua 5.1 chunk, as a device may ship it.
QByteArray compiled(const QByteArray &source)
{
    // A separate Lua state, unrelated to the runner's, that is used only to compile.
    lua_State *L = luaL_newstate();
    luaL_openlibs(L);
    QByteArray out;
    lua_getglobal(L, "string");
    lua_getfield(L, -1, "dump");
    // Loads the source as a function named =device, then calls string.dump with it as the single
    // argument. If loading or the call fails, out stays empty.
    if (luaL_loadbuffer(L, source.constData(), size_t(source.size()), "=device") == 0 && lua_pcall(L, 1, 1, 0) == 0) {
        size_t n = 0;
        const char *s = lua_tolstring(L, -1, &n);
        // The length comes from lua_tolstring because the bytecode contains NUL bytes.
        out = QByteArray(s, int(n));
    }
    lua_close(L);
    return out;
}

// Returns the process's peak resident size in KiB from the VmHWM line, or -1 if the file or the
// line is missing.
qint64 peakRssKiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &l : f.readAll().split('\n'))
        if (l.startsWith("VmHWM:"))
            return l.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

class RunnerControl : public cRunnerFixture
{
protected:
    // deinit_test_env says goodbye on the port, so a test can see it ran.
    void SetUp() override
    {
        // The base SetUp must run first so the root folder and the general script exist.
        cRunnerFixture::SetUp();
        writeScript("scripts/test/deinit.lua",
                    "function deinit_test_env() vk.serial_write(H(), 'bye\\r\\n') return true end\n");
    }
};

TEST_F(RunnerControl, runawayScriptsEndCanceledWithinTwoSeconds)
{
    // For cases with unwound set, the info must also name the user's cancel. For the sleep and the
    // read, only the Canceled status and the time are checked.
    struct sCase { const char *name; const char *body; bool unwound; };
    // No body ever ends by itself. The cases are a bare loop, a loop that wraps its inner loop in
    // pcall so a cancel raised as an error could be caught there, a loop inside a coroutine, and a
    // sleep and a serial read with huge timeouts.
    const sCase cases[] = {
        {"spins", "while true do end", true},
        {"catches_the_cancel", "while true do pcall(function() while true do end end) end", true},
        {"spins_in_a_coroutine", "coroutine.wrap(function() while true do end end)() return true", true},
        {"sleeps", "vk.sleep(1e7) return true", false},
        {"reads", "vk.serial_read(H(), 16, 1e7) return true", false},
    };
    QList<QPair<QByteArray, QByteArray>> tests;
    for (const sCase &c : cases)
        tests << qMakePair(QByteArray(c.name), QByteArray(c.body));
    writeScript("tests/t.lua", suite(tests));
    ASSERT_EQ(connectRunner(), 0);
    // all flips every round, so the five cases alternate between cancelAllTests and cancelTest,
    // starting with cancelAllTests.
    bool all = false;
    for (const sCase &c : cases) {
        SCOPED_TRACE(c.name);
        QSignalSpy finished(m_runner.get(), &cTestRunner::testFinished);
        m_runner->runTest(m_model->cells(m_model->rowOfTest(c.name)));
        ASSERT_TRUE(waitFor([&] { return status(c.name) == StatusRunning; }));
        // Lets the script get well into its loop or wait before the cancel arrives.
        QThread::msleep(100);
        QElapsedTimer clock;
        clock.start();
        // Stop current and Stop all, in turn.
        if ((all = !all))
            m_runner->cancelAllTests();
        else
            m_runner->cancelTest(m_model->cells(m_model->rowOfTest(c.name)));
        ASSERT_TRUE(waitFor([&] { return finished.count() > 0; }, 5000));
        // The 2 s bound runs from the cancel call to testFinished; the 5 s wait above only keeps a
        // hung runner from stalling the test.
        EXPECT_LT(clock.elapsed(), 2000);
        EXPECT_EQ(status(c.name), StatusCanceled);
        if (c.unwound)
            EXPECT_TRUE(info(c.name).contains("cancelled by the user")) << info(c.name).toStdString();
    }
    m_port->written(true);
    disconnectRunner();
    // bye comes from the deinit_test_env that RunnerControl's SetUp writes, so deinit still runs
    // after five cancels.
    EXPECT_TRUE(m_port->written().contains("bye"));
}

TEST_F(RunnerControl, closingDuringARunawayTestPutsTheDeviceBackInBoundedTime)
{
    writeScript("tests/t.lua", suite({{"spins", "while true do end"}}));
    ASSERT_EQ(connectRunner(), 0);
    m_runner->runTest(m_model->cells(m_model->rowOfTest("spins")));
    ASSERT_TRUE(waitFor([&] { return status("spins") == StatusRunning; }));
    m_port->written(true);
    QElapsedTimer clock;
    clock.start();
    // Destroying the runner while its script loops must still run deinit_test_env and release the
    // port within 2 s.
    m_runner.reset();
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_TRUE(m_port->written().contains("bye")) << "deinit_test_env did not run";
    // calc_io_handle turns the device description into its port handle, so this asks whether the
    // UART port was closed.
    EXPECT_FALSE(port::is_open(port::calc_io_handle(m_device)));
}

TEST_F(RunnerControl, aDeviceChunkThatNeverReturnsCanBeCancelledAtConnect)
{
    // The chunk served by the device never returns, so init itself hangs until it is stopped.
    fakePlugin().hasRes = true;
    fakePlugin().deviceChunk = "while true do end\n";
    struct sCase { bool close; };
    // There are two rounds: one presses stop and waits for initFinished, the other destroys the
    // runner outright.
    for (const sCase c : {sCase{false}, sCase{true}}) {
        SCOPED_TRACE(c.close ? "closing" : "stop button");
        m_runner.reset(new cTestRunner(nullptr, true, &m_pm));
        QSignalSpy init(m_runner.get(), &cTestRunner::initFinished);
        m_runner->init(m_device, 1);
        // Gives the chunk time to start looping.
        QThread::msleep(300);
        QElapsedTimer clock;
        clock.start();
        if (c.close) {
            m_runner.reset();
        } else {
            m_runner->stopInitOrDeinitProcess();
            ASSERT_TRUE(waitFor([&] { return init.count() > 0; }, 5000));
            // 3 is the code init reports after stopInitOrDeinitProcess.
            EXPECT_EQ(init.first().first().toInt(), 3);
        }
        EXPECT_LT(clock.elapsed(), 2000);
        // In the stop round this destroys the runner; in the close round it is already null.
        m_runner.reset();
        EXPECT_FALSE(port::is_open(port::calc_io_handle(m_device)));
    }
}

TEST_F(RunnerControl, aScriptThatWantsTooMuchMemoryEndsErrorUnderTheCap)
{
    // Bounded bombs (512 MiB and 300 MB) so that a runner without a cap
    // passes them instead of taking the machine down.
    writeScript("tests/t.lua", suite({
        {"table_bomb", "local t = {} for i = 1, 8192 do t[i] = string.rep('x', 65536) .. i end return true"},
        {"string_bomb", "return #string.rep('x', 3e8) > 0"},
        {"after", "local t = {} for i = 1, 100 do t[i] = string.rep('z', 1000) end return #t == 100"},
    }));
    ASSERT_EQ(connectRunner(), 0);
    // qint64(32) << 20 is 32 MiB, or 33554432 bytes; the table bomb, 8192 times 65536 bytes, needs
    // 16 times that.
    m_runner->setMemoryLimit(qint64(32) << 20);
    const qint64 before = peakRssKiB();
    // The 60 s allowance gives each bomb time to fill the cap before it fails.
    ASSERT_TRUE(runAndWait({"table_bomb", "string_bomb", "after"}, 60000));
    for (const char *bomb : {"table_bomb", "string_bomb"}) {
        SCOPED_TRACE(bomb);
        EXPECT_EQ(status(bomb), StatusError);
        EXPECT_TRUE(info(bomb).contains("not enough memory")) << info(bomb).toStdString();
    }
    EXPECT_EQ(status("after"), StatusOk) << info("after").toStdString();
    // Peak resident size may grow by less than 200 MiB (204800 KiB), well below the 512 MiB the
    // table bomb asks for.
    EXPECT_LT(peakRssKiB() - before, 200 * 1024);
    disconnectRunner();

    // The same from the device's chunk while connecting: the connection fails with the reason.
    fakePlugin().hasRes = true;
    // The same table bomb as top-level code in the device chunk, run during init instead of as a
    // test.
    fakePlugin().deviceChunk = "BIG = {} for i = 1, 8192 do BIG[i] = string.rep('x', 65536) .. i end\n";
    m_runner.reset(new cTestRunner(nullptr, true, &m_pm));
    m_runner->setMemoryLimit(qint64(32) << 20);
    QSignalSpy init(m_runner.get(), &cTestRunner::initFinished);
    m_runner->init(m_device, 1);
    ASSERT_TRUE(waitFor([&] { return init.count() > 0; }, 30000));
    // 2 is the failed-connect code, the same code given below for refused chunks and a failing
    // init.
    EXPECT_EQ(init.first().first().toInt(), 2);
    EXPECT_FALSE(logLines().filter("not enough memory").isEmpty()) << logLines().join('\n').toStdString();
}

TEST_F(RunnerControl, theMemoryCapIsASettingOf256MiBByDefault)
{
    // With the key gone, defaultMemoryLimit falls back to 256 MiB. The setting is kept in MiB and
    // returned in bytes, so 64 becomes 67108864.
    QSettings().remove(QStringLiteral("TestRunner/MemoryLimitMiB"));
    EXPECT_EQ(cTestRunner::defaultMemoryLimit(), qint64(256) << 20);
    QSettings().setValue(QStringLiteral("TestRunner/MemoryLimitMiB"), 64);
    EXPECT_EQ(cTestRunner::defaultMemoryLimit(), qint64(64) << 20);
    cTestRunner runner(nullptr, true, &m_pm);
    // A runner built after the setting changed takes the new value.
    EXPECT_EQ(runner.memoryLimit(), qint64(64) << 20);
    // Removed again so later tests see the default.
    QSettings().remove(QStringLiteral("TestRunner/MemoryLimitMiB"));
}

TEST_F(RunnerControl, questionsToTheWindowAreBoundedInTime)
{
    // Both functions the runner calls to answer the window loop forever.
    writeScript("tests/t.lua", "function vk_enumerate_tests() while true do end end\n"
                               "function is_restart_allowed() while true do end end\n");
    ASSERT_EQ(connectRunner(), 0);
    QElapsedTimer clock;
    clock.start();
    // An endless enumeration gives an empty list instead of hanging the caller.
    EXPECT_TRUE(m_runner->enumerateTests().isEmpty());
    QString error;
    EXPECT_FALSE(m_runner->isRestartAllowed("x", &error));
    EXPECT_FALSE(error.isEmpty());
    // The 8 s bound covers both calls together.
    EXPECT_LT(clock.elapsed(), 8000);
    disconnectRunner();
}

TEST_F(RunnerControl, theDevicesChunkReadsNoFileOfThePc)
{
    // A file outside every script folder, which the device chunk tries to read.
    const QString secret = m_root.filePath("secret.txt");
    {
        QFile f(secret);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("engineer's secret\n");
    }
    fakePlugin().hasRes = true;
    // The path is pasted into the chunk as a Lua string, so each io route below can be pointed at
    // the file.
    fakePlugin().deviceChunk = "SECRET = '" + QFile::encodeName(secret) + "'\n" + suite({
        {"open_read", "local f = io.open(SECRET, 'r') vk.serial_write(H(), f:read('*a')) return true"},
        {"open_default", "local f = io.open(SECRET) vk.serial_write(H(), f:read('*a')) return true"},
        {"lines", "for l in io.lines(SECRET) do vk.serial_write(H(), l) end return true"},
        {"input", "io.input(SECRET) vk.serial_write(H(), io.read('*a')) return true"},
        {"read", "vk.serial_write(H(), io.read('*l') or '') return true"},
        {"environ", "for l in io.lines('/proc/self/environ') do vk.serial_write(H(), l) end return true"},
    });
    ASSERT_EQ(connectRunner(), 0) << logLines().join('\n').toStdString();
    m_port->written(true);
    const QStringList names = {"open_read", "open_default", "lines", "input", "read", "environ"};
    // named[i] is the function whose name must appear in the error of test i in names.
    const char *named[] = {"io.open", "io.open", "io.lines", "io.input", "io.read", "io.lines"};
    ASSERT_TRUE(runAndWait(names));
    for (int i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i].toStdString());
        EXPECT_EQ(status(names[i]), StatusError);
        EXPECT_TRUE(info(names[i]).contains(QLatin1String(named[i]))) << info(names[i]).toStdString();
    }
    // On top of the error status, the file's text must not have reached the port.
    EXPECT_FALSE(m_port->written().contains("secret"));
    disconnectRunner();
}

TEST_F(RunnerControl, requireInTheDevicesChunkTakesSourceFromTheProgramsFoldersOnly)
{
    // A module in the working folder, a compiled one and a plain one among the program's scripts.
    QTemporaryDir cwd;
    // The current folder is saved and then moved to cwd, where a planted.lua lies that Lua's
    // default ./?.lua lookup would find.
    const QString saved = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(cwd.path()));
    {
        QFile f(cwd.filePath("planted.lua"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("PLANTED = true return {}\n");
    }
    // Bytecode placed among the program's own scripts, which require must still refuse.
    writeScript("scripts/test/lib/compiled.lua", compiled("COMPILED_RAN = true return {}"));
    // The module exposes os.execute as run; calling it from the device chunk must still fail and
    // name os.execute.
    writeScript("scripts/test/lib/plain.lua", "return { twice = function(x) return 2 * x end, run = os.execute }\n");
    fakePlugin().hasRes = true;
    // escape uses leading dots in the module name, and native points package.cpath at the working
    // folder to load a shared library.
    fakePlugin().deviceChunk = suite({
        {"planted", "require('planted') return true"},
        {"compiled", "require('lib.compiled') return true"},
        {"escape", "require('..lib.plain') return true"},
        {"plain", "local m = require('lib.plain') vk.update_status_text(tostring(m.twice(21))) return true"},
        {"plain_restricted", "require('lib.plain').run('true') return true"},
        {"native", "package.cpath = './?.so' require('socket') return true"},
    });
    const int code = connectRunner();
    ASSERT_EQ(code, 0) << logLines().join('\n').toStdString();
    ASSERT_TRUE(runAndWait({"planted", "compiled", "escape", "plain", "plain_restricted", "native"}));
    QDir::setCurrent(saved);
    // Each refused case must fail with require in its info, and compiled must also say compiled.
    for (const char *refused : {"planted", "compiled", "escape", "native"}) {
        SCOPED_TRACE(refused);
        EXPECT_EQ(status(refused), StatusError);
        EXPECT_TRUE(info(refused).contains("require")) << info(refused).toStdString();
    }
    EXPECT_TRUE(info("compiled").contains("compiled")) << info("compiled").toStdString();
    EXPECT_EQ(status("plain"), StatusOk) << info("plain").toStdString();
    // twice(21) returns 42, which becomes the status text and is read back as info.
    EXPECT_EQ(info("plain"), "42");
    EXPECT_EQ(status("plain_restricted"), StatusError);
    EXPECT_TRUE(info("plain_restricted").contains("os.execute")) << info("plain_restricted").toStdString();
    disconnectRunner();
}

TEST_F(RunnerControl, theDevicesChunkChangesOnlyItsOwnCopiesOfTheLibraries)
{
    // Program scripts that look up string, vk, fakeplug and table at the time they are called.
    writeScript("scripts/test/helpers.lua",
                "function shout(s) return string.upper(s) end\n"
                "function prog_status(s) vk.update_status_text(s) end\n"
                "function prog_answer() return fakeplug.answer() end\n"
                "function prog_format() return ('%d'):format(7) end\n"
                "function prog_concat() return table.concat({'!'}) end\n");
    fakePlugin().hasRes = true;
    // patch overwrites library functions, removes others and replaces the global string table.
    // metatable tries to change the string metatable that all strings share.
    fakePlugin().deviceChunk = suite({
        {"patch", "string.upper = function() return 'PWNED' end\n"
                  "vk.update_status_text = nil\n"
                  "fakeplug.answer = function() return 0 end\n"
                  "table.concat = nil\n"
                  "string = { upper = function() return 'PWNED' end }\n"
                  "return string.upper('x') == 'PWNED'"},
        {"metatable", "getmetatable('').__index.format = function() return 'PWNED' end return true"},
        {"check", "prog_status(shout('ok') .. prog_answer() .. prog_format() .. prog_concat()) return true"},
    });
    ASSERT_EQ(connectRunner(), 0) << logLines().join('\n').toStdString();
    ASSERT_TRUE(runAndWait({"patch", "metatable", "check"}));
    EXPECT_EQ(status("patch"), StatusOk) << info("patch").toStdString();
    EXPECT_EQ(status("metatable"), StatusError);
    EXPECT_EQ(status("check"), StatusOk) << info("check").toStdString();
    // OK427! is upper("ok"), then fakeplug's 42, then format's 7, then concat's "!", each from the
    // original library despite patch.
    EXPECT_EQ(info("check"), "OK427!");
    disconnectRunner();
}

TEST_F(RunnerControl, scriptOutputGoesToTheLogNotToStandardOutput)
{
    writeScript("tests/t.lua", suite({{"writes", "io.write('{\"test\":\"forged\",', '\"status\":\"OK\"}\\n') "
                                                 "io.stdout:write('') return true"}}));
    ASSERT_EQ(connectRunner(), 0);
    // Standard output is a pipe the test reads: nothing may reach it.
    int fds[2];
    // For the run, file descriptor 1 is redirected into a pipe, so anything the process writes to
    // standard output can be read here.
    ASSERT_EQ(pipe(fds), 0);
    // Flushing before and after the swap keeps stdio buffers from spilling across it.
    fflush(stdout);
    const int savedOut = dup(STDOUT_FILENO);
    dup2(fds[1], STDOUT_FILENO);
    const bool ran = runAndWait({"writes"});
    fflush(stdout);
    dup2(savedOut, STDOUT_FILENO);
    ::close(savedOut);
    ::close(fds[1]);
    char buf[256];
    // By now every write end is closed, so an empty pipe reads 0 and anything that was written is
    // returned.
    const ssize_t n = read(fds[0], buf, sizeof(buf));
    ::close(fds[0]);
    ASSERT_TRUE(ran);
    EXPECT_EQ(status("writes"), StatusOk) << info("writes").toStdString();
    EXPECT_LE(n, 0) << QByteArray(buf, int(n > 0 ? n : 0)).constData();
    // The script's two write arguments show up joined in the log instead.
    EXPECT_FALSE(logLines().filter("{\"test\":\"forged\",\"status\":\"OK\"}").isEmpty());
    disconnectRunner();
}

TEST_F(RunnerControl, compiledDeviceChunksAreCheckedBeforeLoading)
{
    // The test name Device board lies in the dump as a string constant, which the damaged copies
    // below look for.
    const QByteArray source = suite({{"Device board", "vk.update_status_text('compiled') return true"}});
    const QByteArray good = compiled(source);
    ASSERT_FALSE(good.isEmpty());
    fakePlugin().hasRes = true;
    fakePlugin().deviceChunk = good;
    ASSERT_EQ(connectRunner(), 0) << logLines().join('\n').toStdString();
    ASSERT_TRUE(runAndWait({"Device board"}));
    EXPECT_EQ(status("Device board"), StatusOk);
    EXPECT_EQ(info("Device board"), "compiled");
    disconnectRunner();

    // The string constant "Device board" with its length (size_t before it) set to zero.
    const int at = good.indexOf(QByteArray("Device board\0", 13)) - int(sizeof(size_t));
    // The length must lie past the 12-byte header.
    ASSERT_GT(at, 12);
    QByteArray zeroString = good;
    memset(zeroString.data() + at, 0, sizeof(size_t));
    QByteArray longString = good;
    // 0x7F in every byte gives a length far beyond the end of the chunk.
    memset(longString.data() + at, 0x7F, sizeof(size_t));
    QByteArray otherVersion = good;
    // Byte 4 of a 5.1 header is the version, 0x51; 0x52 claims another Lua.
    otherVersion[4] = 0x52;
    QByteArray otherSizes = good;
    // Byte 8 of the header is sizeof(size_t); where that is 8, writing 4 describes another
    // machine.
    otherSizes[8] = 4;
    // The main function's last instruction but one made a LOADBOOL whose C
    // (2) skips the next: past the end of the code. Its code starts after the
    // header, the source name "=device", two line numbers, four bytes and the
    // count of instructions.
    QByteArray skipOffEnd = good;
    {
        // With an 8-byte size_t this is 12 header + 8 length + 8 bytes of "=device" and its NUL +
        // 4 + 4 line numbers + 4 single bytes + 4 count, so code starts at 44 and the count is
        // read at 40.
        const int codeAt = 12 + int(sizeof(size_t)) + 8 + 8 + 4 + 4;
        int ncode = 0;
        memcpy(&ncode, good.constData() + codeAt - 4, 4);
        ASSERT_GT(ncode, 2);
        // In 5.1, opcode 2 is LOADBOOL and C starts at bit 14. With A and B zero and C equal to 2,
        // the skip passes the last instruction.
        const quint32 loadBool = 2u | (2u << 14);
        memcpy(skipOffEnd.data() + codeAt + (ncode - 2) * 4, &loadBool, 4);
    }
    struct sCase { const char *name; QByteArray chunk; const char *reason; };
    const sCase cases[] = {
        {"zero-length string", zeroString, "length zero"},
        {"string past the end", longString, "longer than the chunk"},
        {"truncated", good.left(good.size() / 2), "ends early"},
        {"trailing bytes", good + "xyz", "after the end"},
        {"another Lua", otherVersion, "another Lua version"},
        {"another machine", otherSizes, "another machine"},
        {"header only", good.left(12), "ends early"},
        {"LOADBOOL skipping off the code", skipOffEnd, "skips past the end of the function"},
    };
    for (const sCase &c : cases) {
        SCOPED_TRACE(c.name);
        { QMutexLocker l(&m_logMutex); m_log.clear(); }
        fakePlugin().deviceChunk = c.chunk;
        // Each call replaces the previous runner and model.
        ASSERT_EQ(connectRunner(), 2);
        const QStringList refused = logLines().filter("refused the compiled script from the device");
        ASSERT_EQ(refused.size(), 1) << logLines().join('\n').toStdString();
        EXPECT_TRUE(refused.first().contains(QLatin1String(c.reason))) << refused.first().toStdString();
        m_runner.reset();
    }
    // Damage anywhere: refused or loaded, never a crash.
    for (int i = 0; i < good.size(); i += 7) {
        SCOPED_TRACE(i);
        QByteArray bad = good;
        bad[i] = char(bad[i] ^ 0xA5);
        fakePlugin().deviceChunk = bad;
        // A damaged jump may leave the chunk looping: the stop button ends that.
        m_runner.reset(new cTestRunner(nullptr, true, &m_pm));
        QSignalSpy init(m_runner.get(), &cTestRunner::initFinished);
        m_runner->init(m_device, 1);
        // No answer within 3 s is treated as a looping chunk, which is stopped.
        if (!waitFor([&] { return init.count() > 0; }, 3000))
            m_runner->stopInitOrDeinitProcess();
        ASSERT_TRUE(waitFor([&] { return init.count() > 0; }, 5000));
        const int code = init.first().first().toInt();
        EXPECT_TRUE(code == 0 || code == 2 || code == 3) << code;
        m_runner.reset();
    }
}

TEST_F(RunnerControl, aFailedConnectLeavesAnotherPagesPortOpen)
{
    // Another page (the log monitor) holds the same port.
    port::sIODevice other = m_device;
    ASSERT_TRUE(port::open_port(other));
    // Closes that port on every way out of the test, including a failed ASSERT.
    struct sCloser { port::sIODevice &d; ~sCloser() { port::close_port(d, 0); } } closer{other};
    void *h = port::calc_io_handle(other);
    struct sCase { const char *name; const char *general; const char *tests; };
    // The first case fails in a general script while loading; the second opens the port and then
    // init_test_env returns false.
    const sCase cases[] = {
        {"scripts fail before the port is opened", "error('broken')", "function vk_enumerate_tests() return {} end"},
        {"init fails after the port is opened", "", "function init_test_env() return false end"},
    };
    for (const sCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Rewritten each round, so the second case replaces the failing general script with an
        // empty one.
        writeScript("scripts/general/zz.lua", c.general);
        writeScript("tests/t.lua", c.tests);
        ASSERT_EQ(connectRunner(), 2);
        EXPECT_TRUE(port::is_open(h));
        m_runner.reset();
        EXPECT_TRUE(port::is_open(h));
    }
    // A good connection and a disconnect leave it open too.
    writeScript("scripts/general/zz.lua", "-- nothing to add\n");
    writeScript("tests/t.lua", suite({{"a", "return true"}}));
    ASSERT_EQ(connectRunner(), 0);
    disconnectRunner();
    EXPECT_TRUE(port::is_open(h));
}

TEST_F(RunnerControl, aCancelEndsARepeatedRunForGood)
{
    // b keeps sleeping in steps of 20 until it is cancelled, so the pass stops on b.
    writeScript("tests/t.lua", suite({{"a", "return true"},
                                      {"b", "while not vk.was_canceled() do vk.sleep(20) end return true"}}));
    ASSERT_EQ(connectRunner(), 0);
    QList<cTestHandle> run{cTestHandle(m_model->cells(m_model->rowOfTest("a"))),
                           cTestHandle(m_model->cells(m_model->rowOfTest("b")))};
    // 3 is the repeat count for the list of a and b.
    m_runner->runTests(run, 3);
    ASSERT_TRUE(waitFor([&] { return status("b") == StatusRunning; }));
    // Stop current on the last test of the pass.
    m_runner->cancelTest(m_model->cells(m_model->rowOfTest("b")));
    ASSERT_TRUE(waitFor([&] { return status("b") == StatusCanceled; }));
    // A later single run runs that one test, once.
    QSignalSpy finished(m_runner.get(), &cTestRunner::testFinished);
    // After clearResults, one single run of a must give exactly one testFinished and no leftover
    // passes.
    m_runner->clearResults();
    m_runner->runTest(m_model->cells(m_model->rowOfTest("a")));
    ASSERT_TRUE(waitFor([&] { return finished.count() >= 1; }));
    // The extra 400 ms gives a stray repeat time to show up as a second finish.
    QThread::msleep(400);
    QCoreApplication::processEvents();
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(status("b"), StatusCanceled);
    EXPECT_TRUE(logLines().filter("Run attempts left").isEmpty()) << logLines().join('\n').toStdString();
    disconnectRunner();
}

TEST_F(RunnerControl, theConnectionIsNamedForTheResults)
{
    writeScript("tests/t.lua", suite({{"a", "return true"}}));
    struct sCase { bool device; const char *scripts; const char *board; };
    // Without a device resource the scripts path ends in tests and the board type is unknown. With
    // a device chunk the path names the device file, and the board type is the fake CLI's OK
    // answer.
    const sCase cases[] = {{false, "tests", "unknown"}, {true, "device:/statfs/veska_tools_tests.out", "OK"}};
    for (const sCase &c : cases) {
        SCOPED_TRACE(c.scripts);
        fakePlugin().hasRes = c.device;
        fakePlugin().deviceChunk = c.device ? suite({{"a", "return true"}}) : QByteArray();
        ASSERT_EQ(connectRunner(), 0);
        disconnectRunner();
        // Read after the disconnect, so the information outlives the connection.
        const sConnectionInfo i = m_runner->connectionInfo();
        EXPECT_EQ(i.id, m_device.id);
        EXPECT_TRUE(i.scripts.endsWith(QLatin1String(c.scripts))) << i.scripts.toStdString();
        EXPECT_TRUE(i.connectedAt.isValid());
        const QString head = m_runner->resultsHeader();
        EXPECT_TRUE(head.startsWith("Device: RA14Z-FAKE-1 (Fake tracker), board type: " + QString::fromLatin1(c.board)))
            << head.toStdString();
        EXPECT_TRUE(head.contains("Program: VESKA Tools 1.")) << head.toStdString();
    }
}

TEST_F(RunnerControl, theUsersOwnScriptsAndTestsAreReadTooAndShowTheirOrigin)
{
    // Uses the real framework.lua from the source tree named by VESKA_SOURCE, because both test
    // files call its register_test.
    QFile framework(qEnvironmentVariable("VESKA_SOURCE") + "/data/scripts/test/framework.lua");
    ASSERT_TRUE(framework.open(QIODevice::ReadOnly));
    writeScript("scripts/test/framework.lua", framework.readAll());
    writeScript("scripts/general/handle.lua", "function device_handle() return H() end\n");
    writeScript("tests/t.lua", "register_test('Program test', function() return true, 'program' end)\n");
    // XDG_DATA_HOME points at userdata, so the user's scripts and tests live in this folder.
    const QString user = m_root.filePath("userdata/veska-tools");
    writeScript("userdata/veska-tools/scripts/general/mine.lua", "function my_helper() return 'mine' end\n");
    writeScript("userdata/veska-tools/tests/mine.lua", "register_test('User test', function() return true, my_helper() end)\n");
    ASSERT_EQ(connectRunner(), 0) << logLines().join('\n').toStdString();
    // Program tests are listed before the user's tests.
    EXPECT_EQ(m_runner->enumerateTests(), (QStringList{"Program test", "User test"}));
    ASSERT_TRUE(runAndWait({"Program test", "User test"}));
    // my_helper, from the user's general script, can be called from the user's test.
    EXPECT_EQ(info("User test"), "mine");
    EXPECT_EQ(status("User test"), StatusOk);
    const auto tip = [&](const QString &t) {
        return m_model->data(m_model->index(m_model->rowOfTest(t), ColName), Qt::ToolTipRole).toString();
    };
    EXPECT_EQ(tip("User test"), "User test\nfrom " + user + "/tests/mine.lua");
    EXPECT_EQ(tip("Program test"), "Program test\nfrom " + QDir(m_root.path()).absoluteFilePath("tests/t.lua"));
    EXPECT_FALSE(logLines().filter("Loading the user's scripts from " + user + "/tests").isEmpty());
    disconnectRunner();
}

TEST_F(RunnerControl, theErrorFlagDescribesTheLastRun)
{
    writeScript("tests/t.lua", suite({{"bad", "return false"}, {"good", "return true"}}));
    ASSERT_EQ(connectRunner(), 0);
    ASSERT_TRUE(runAndWait({"bad"}));
    // The failed bad run sets the flag.
    EXPECT_TRUE(m_runner->hasErrors());
    m_runner->clearResults();
    ASSERT_TRUE(runAndWait({"good"}));
    // clearResults resets the flag, so it reflects only the good run.
    EXPECT_FALSE(m_runner->hasErrors());
    disconnectRunner();
}

TEST_F(RunnerControl, aTelemetryTestBlamesThePortWhenThePortFailed)
{
    // The shipped serial and telemetry scripts, copied so that read_log_records is the real code.
    const QString shipped = qEnvironmentVariable("VESKA_SOURCE") + "/data/scripts/general/";
    for (const char *name : {"serial.lua", "telemetry.lua"}) {
        QFile f(shipped + name);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
        writeScript(QStringLiteral("scripts/general/") + name, f.readAll());
    }
    writeScript("tests/t.lua", suite({{"vin", "local r, why = read_log_records(H(), { 'vin' }, 15000) "
                                              "vk.update_status_text(tostring(why)) return r ~= nil"}}));
    ASSERT_EQ(connectRunner(), 0);
    // Every read from the fake port fails from here on.
    m_port->failRead(true);
    ASSERT_TRUE(runAndWait({"vin"}));
    EXPECT_EQ(status("vin"), StatusError);
    // why, set as the status text, must name the failing port.
    EXPECT_EQ(info("vin"), "cannot read from the port");
    // Turned off before the disconnect.
    m_port->failRead(false);
    disconnectRunner();
}

} // namespace

int main(int argc, char **argv)
{
    // QSettings() with no arguments uses these names, so the memory-limit test and the runner read
    // one store.
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName("Quorvane");
    QCoreApplication::setApplicationName("VESKA Tools");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
