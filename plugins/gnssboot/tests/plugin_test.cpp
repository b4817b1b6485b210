// The plug-in through its real entry points, with fake host tables and the
// small in-process tracker of minidevice.h.
#include "dialect.h"
#include "fakehost.h"
#include "minidevice.h"
#include "restransfer.h"

#include <gtest/gtest.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <chrono>
#include <functional>

// The plug-in's exported entry: returns the table for a known interface type and null for any
// other.
extern "C" void *get_interface(int type);

namespace {

// A fixed seed gives the same bytes on every run, so a failing size or offset reproduces.
std::vector<uint8_t> randomBytes(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto &b : v)
        b = uint8_t(rng());
    return v;
}

// `present` is false when the context holds no dialect record in slot 0, or holds one of another
// size.
struct sDialectView
{
    gb::sDialect d;
    bool present;
};

// Each test gets a new device, an initialised fake host and the resource and CLI tables the host
// exposes after init.
class Plugin : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dev = std::make_unique<fake::cMiniDevice>();
        ASSERT_TRUE(host.initPlugin());
        res = fake::res();
        cli = fake::cliTable();
        ASSERT_TRUE(res && cli);
    }

    vk_handle_t h() { return &dev->port; }
    // Returns true only when begin_transfer returns 1. The default id is one the plug-in resets
    // and drives through GPIO in the tests below.
    bool begin(const char *id = "RA14Z-SIM-1") { return res->begin_transfer(h(), id, &ctx) == 1; }
    sDialectView dialect();

    // ok is the call's return; null and length show what the plug-in left in its out-parameters.
    struct sCli
    {
        int ok;
        bool null;
        std::string answer;
        uint32_t length;
    };
    sCli runCli(const std::string &cmd, uint32_t timeoutMs = 3000)
    {
        // The answer pointer and length are seeded with non-null, non-zero values, so a test can
        // tell that the plug-in set both to null and 0 on failure.
        char *answer = reinterpret_cast<char *>(1);
        uint32_t len = 77;
        sCli r;
        r.ok = cli->cli(h(), cmd.data(), uint32_t(cmd.size()), &answer, &len, &ctx, timeoutMs);
        r.null = answer == nullptr;
        // Copies up to the first NUL, so `length` is checked separately against the answer's size
        // plus one.
        r.answer = answer ? std::string(answer) : std::string();
        r.length = len;
        // The caller owns the answer; free(nullptr) is a no-op for the failure cases.
        std::free(answer);
        return r;
    }

    fake::cHost host;
    std::unique_ptr<fake::cMiniDevice> dev;
    fake::sContext ctx;
    const _iRes *res = nullptr;
    const _iCli *cli = nullptr;
};

} // namespace

// Reads slot 0 under the context's lock, and copies only the flags, and only when the stored bytes
// are exactly sizeof(gb::sDialect) long.
sDialectView Plugin::dialect()
{
    sDialectView v{};
    std::lock_guard<std::mutex> l(ctx.mutex);
    auto it = ctx.slots.find(0);
    v.present = it != ctx.slots.end() && it->second.size() == sizeof(gb::sDialect);
    if (v.present)
        std::memcpy(v.d.flag, it->second.data(), sizeof(v.d.flag));
    return v;
}

// ---- entry ---------------------------------------------------------------

TEST(PluginEntry, OffersItsTablesAndNothingElse)
{
    // These five types must yield a table; the list after them probes neighbours and out-of-range
    // values that must yield null.
    for (int i : {5, 6, 11, 12, 13})
        EXPECT_NE(get_interface(i), nullptr) << i;
    for (int i : {0, 1, 2, 3, 4, 7, 8, 9, 10, 15, 100, -1})
        EXPECT_EQ(get_interface(i), nullptr) << i;
    // 14 is the length of the resource table: all of it, get_file_stream included.
    const auto *entries = static_cast<const uint32_t *>(get_interface(VK_IF_RES_ENTRIES));
    ASSERT_NE(entries, nullptr);
    EXPECT_EQ(*entries, 13u);
    EXPECT_NE(static_cast<const _iRes *>(get_interface(VK_IF_RES))->get_file_stream, nullptr);
    const _vk_plugin_t *p = fake::info();
    EXPECT_EQ(p->get_interface, &get_interface);
    EXPECT_STREQ(p->name(), "gnssboot");
    EXPECT_NE(std::string(p->description()).find("ST GNSS"), std::string::npos);
    EXPECT_EQ(p->version(), 0x1E000000u);
    const _vk_setting_desc_t *s = nullptr;
    // settings() returns the count and points `s` at the array; with a null out-pointer it returns
    // 0.
    ASSERT_EQ(p->settings(&s), 2);
    EXPECT_STREQ(s[0].key, "Nor erase");
    EXPECT_STREQ(s[0].hint, "NOR erase before programming");
    EXPECT_STREQ(s[1].key, "EON test");
    EXPECT_STREQ(s[1].hint, "EON test before programming");
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(s[i].kind, 3);
        EXPECT_EQ(s[i].def_value, 1);
    }
    EXPECT_EQ(p->settings(nullptr), 0);
}

// With expert mode set, init logs three lines in this order.
TEST(PluginEntry, InitLogsAndNeedsSerialFlowAndGpio)
{
    fake::cHost host;
    host.expert = 1;
    ASSERT_TRUE(host.initPlugin());
    const auto logs = host.logs();
    ASSERT_GE(logs.size(), 3u);
    EXPECT_EQ(logs[0], "'gnssboot' plugin init called...");
    EXPECT_EQ(logs[1].rfind("Build date: ", 0), 0u);
    EXPECT_EQ(logs[2], "running in expert mode");
    // Init without a core, or with a core lacking get_interface or log, returns 0.
    EXPECT_EQ(fake::info()->init(nullptr, nullptr), 0);

    // Each copy clears one member of an otherwise working core, so only that member explains the
    // failure.
    _vk_core_t noInterfaces = *host.core();
    noInterfaces.get_interface = nullptr;
    EXPECT_EQ(fake::info()->init(&noInterfaces, nullptr), 0);
    _vk_core_t noLog = *host.core();
    noLog.log = nullptr;
    EXPECT_EQ(fake::info()->init(&noLog, nullptr), 0);
    // deinit reports success with 1.
    EXPECT_EQ(fake::info()->deinit(), 1);
}

// ---- cli -----------------------------------------------------------------

TEST_F(Plugin, CliReturnsTheAnswerAfterTheEchoWithoutThePrompt)
{
    dev->answers["BOARD_TYPE"] = {"VESKA-RA14Z\r\n"};
    ASSERT_TRUE(begin());
    const sCli r = runCli("BOARD_TYPE");
    EXPECT_EQ(r.ok, 1);
    // The device echoes "BOARD_TYPE", turns the '\r' into "\r\n", prints "VESKA-RA14Z\r\n" and
    // then "CLI>". The plug-in drops the echo and the prompt, leaving "\r\nVESKA-RA14Z\r\n".
    EXPECT_EQ(r.answer, "\r\nVESKA-RA14Z\r\n");
    // The length counts the terminating NUL: 15 characters give 16.
    EXPECT_EQ(r.length, r.answer.size() + 1);
    EXPECT_TRUE(host.logged("cli command request: BOARD_TYPE"));
}

TEST_F(Plugin, CliSendsNoSecondCarriageReturn)
{
    ASSERT_TRUE(begin());
    std::string written;
    // The hook sees every byte the plug-in writes to the port, so the exact command bytes can be
    // compared.
    dev->port.onWrite = [&written](std::string &b) { written += b; };
    runCli("GET_APP_RUN_STATE\r");
    runCli("BOARD_TYPE");
    dev->port.onWrite = nullptr;
    // A command already ending in '\r' goes out unchanged; any other gets exactly one '\r'.
    EXPECT_EQ(written, "GET_APP_RUN_STATE\rBOARD_TYPE\r");
}

TEST_F(Plugin, CliEdgeAnswers)
{
    ASSERT_TRUE(begin());
    dev->echo = false;
    // The device "echoes" by printing the command itself, then the prompt.
    dev->answers["EMPTY"] = {"EMPTY"};
    dev->answers["LONG"] = {"LONG" + std::string(2000, 'x'), false};
    dev->answers["TAIL"] = {"TAIL\r\nok\r\nCLI>tail", false};

    sCli r = runCli("EMPTY");
    EXPECT_EQ(r.ok, 1);
    EXPECT_FALSE(r.null) << "an empty answer is not a null one";
    // "EMPTY" stands in for the echo and "CLI>" follows, so the answer is "", with length 1 for
    // its NUL.
    EXPECT_EQ(r.answer, "");
    EXPECT_EQ(r.length, 1u);

    // Without a prompt the answer keeps 1998 of the 2000 'x' characters that follow the echoed
    // "LONG", and its length is 1999.
    r = runCli("LONG");
    EXPECT_EQ(r.ok, 1);
    EXPECT_EQ(r.answer, std::string(1998, 'x'));
    EXPECT_EQ(r.length, 1999u);

    r = runCli("TAIL");
    // Reading stops at "CLI>", so "tail" is still waiting on the port.
    EXPECT_EQ(r.answer, "\r\nok\r\n");
    // Whatever follows the prompt is left for the next reader.
    char buf[16] = {};
    uint32_t got = 0;
    // The serial table is taken straight from the host to read what the CLI call left behind.
    const _vk_serial_t *serial = static_cast<const _vk_serial_t *>(host.core()->get_interface(VK_IF_SERIAL));
    ASSERT_EQ(serial->read(h(), buf, sizeof(buf), &got, 500), 1);
    EXPECT_EQ(std::string(buf, got), "tail");

    // Noise that repeats the command's first bytes before the echo: the
    // echo "aab" must still be found after "a".
    dev->answers["aab"] = {"aaab\r\nyes\r\n"};
    r = runCli("aab");
    // "aaab" holds the echo "aab" from its second byte, and what follows it, "\r\nyes\r\n", is the
    // answer.
    EXPECT_EQ(r.answer, "\r\nyes\r\n");
    EXPECT_FALSE(r.null);

    host.clearLogs();
    // Nothing is echoed, so the call still returns 1 but hands back a null answer and length 0,
    // and logs the fact.
    dev->silent = true;
    r = runCli("NOBODY_ECHOES", 500);
    EXPECT_EQ(r.ok, 1);
    EXPECT_TRUE(r.null);
    EXPECT_EQ(r.length, 0u);
    EXPECT_TRUE(host.logged("Null answer"));
}

TEST_F(Plugin, CliPortFailuresAreReportedAndGiveNoAnswer)
{
    // A pointer to member selects which of the port's failure switches each case turns on.
    struct sCase
    {
        std::atomic<bool> fake::sPort::*flag;
        const char *log;
    } cases[] = {{&fake::sPort::failFlush, "Can't flush uart"},
                 {&fake::sPort::failWrite, "Can't write device"},
                 {&fake::sPort::failRead, "Can't read device"}};
    for (const sCase &c : cases) {
        host.clearLogs();
        (dev->port.*c.flag) = true;
        const sCli r = runCli("BOARD_TYPE", 300);
        (dev->port.*c.flag) = false;
        // Any failed flush, write or read makes the call return 0 with a null answer and length 0.
        EXPECT_EQ(r.ok, 0) << c.log;
        EXPECT_TRUE(r.null);
        EXPECT_EQ(r.length, 0u);
        EXPECT_TRUE(host.logged(c.log)) << c.log;
    }
}

// ---- Lua module ------------------------------------------------------------

namespace {

// A fresh Lua state with the standard libraries and the plug-in's module, opened through its
// script table. settop(0) clears whatever open() left on the stack.
struct cLua
{
    lua_State *L = luaL_newstate();
    cLua()
    {
        luaL_openlibs(L);
        const _iScript *s = static_cast<const _iScript *>(get_interface(VK_IF_SCRIPT));
        s->open(L);
        lua_settop(L, 0);
    }
    ~cLua() { lua_close(L); }
    // Runs a chunk; returns "" on success or the error text.
    std::string run(const std::string &code)
    {
        if (luaL_dostring(L, code.c_str()) == 0)
            return std::string();
        std::string e = lua_tostring(L, -1);
        lua_pop(L, 1);
        // Only the first ": " counts, so an error text that itself contains ": " keeps it.
        const size_t colon = e.find(": ");
        return colon == std::string::npos ? e : e.substr(colon + 2);   // drop "chunk:line: "
    }
    // Renders nil and booleans by name and strings or numbers as text; any other type gives "?".
    std::string global(const char *name)
    {
        lua_getglobal(L, name);
        std::string v = lua_isnil(L, -1)             ? "nil"
                      : lua_type(L, -1) == LUA_TBOOLEAN ? (lua_toboolean(L, -1) ? "true" : "false")
                      : lua_tostring(L, -1)            ? lua_tostring(L, -1)
                                                       : "?";
        lua_pop(L, 1);
        return v;
    }
};

} // namespace

TEST_F(Plugin, LuaModuleVersionCliAndStart)
{
    dev->answers["BOARD_TYPE"] = {"VESKA\r\n"};
    ASSERT_TRUE(begin());
    cLua lua;
    // The port and context reach Lua as light userdata globals, the form start and cli are handed.
    lua_pushlightuserdata(lua.L, h());
    lua_setglobal(lua.L, "port");
    lua_pushlightuserdata(lua.L, &ctx);
    lua_setglobal(lua.L, "call_ctx");

    EXPECT_EQ(lua.run("local v = gnssboot.version(); r = v.major..'.'..v.minor..'.'..v.patch..'.'..v.build"), "");
    EXPECT_EQ(lua.global("r"), "0.0.0.30");
    EXPECT_EQ(lua.run("gnssboot.version(1)"),
              "incorrect arguments count in 'version' function call (no arguments expected)");

    EXPECT_EQ(lua.run("ok, a = gnssboot.cli(port, 'BOARD_TYPE', 3000)"), "");
    EXPECT_EQ(lua.global("ok"), "true");
    EXPECT_EQ(lua.global("a"), "\r\nVESKA\r\n");
    EXPECT_EQ(lua.run("ok, a = gnssboot.cli(port, 'BOARD_TYPE', 3000, call_ctx)"), "");
    EXPECT_EQ(lua.global("a"), "\r\nVESKA\r\n");
    // Wrong types fail with the same count message as a wrong count, as in a string port or a
    // string time-out.
    for (const char *bad : {"gnssboot.cli(port, 'X')", "gnssboot.cli(port, 'X', 1, call_ctx, 5)",
                            "gnssboot.cli('port', 'X', 1)", "gnssboot.cli(port, 'X', 'soon')"})
        EXPECT_EQ(lua.run(bad), "incorrect arguments count in 'cli' function call (3 expected)") << bad;

    // Each bad argument has its own message, checked before anything is sent to the device.
    const struct { const char *code, *error; } starts[] = {
        {"gnssboot.start(port, 'RA14Z-1', {})", "incorrect argument count"},
        {"gnssboot.start(1, 'RA14Z-1', {}, call_ctx)", "bad handle"},
        {"gnssboot.start(port, {}, {}, call_ctx)", "bad id"},
        {"gnssboot.start(port, 'RA14Z-1', 'files', call_ctx)", "bad data"},
        {"gnssboot.start(port, 'RA14Z-1', {}, 5)", "bad context"},
    };
    for (const auto &s : starts)
        EXPECT_EQ(lua.run(s.code), s.error) << s.code;

    host.clearLogs();
    // The chunk passes one record, named 'b', whose data is "xyz".
    EXPECT_EQ(lua.run("r = tostring(gnssboot.start(port, 'RA14Z-1', {{filename='b', data_buf='xyz', offset=0, size=3, param=''}}, call_ctx))"), "");
    // The operation ran to its end; the status says it failed, and why.
    EXPECT_EQ(lua.global("r"), "true");
    EXPECT_EQ(ctx.lastStatus(), VK_STATUS_FAILED);
    EXPECT_TRUE(host.logged("Not found firmware file in package"));
}

// ---- dialect record --------------------------------------------------------

TEST(Dialect, FormsFollowTheFlagAndAttempt1SuccessInvertsIt)
{
    // Attempt 0 uses the form chosen by the flag and attempt 1 the other. The FS spellings of
    // delete, make and remove end in a blank before '\r'.
    const struct { gb::eFamily f; const char *first, *second; } forms[] = {
        {gb::DeleteFile, "del /a\r", "FS__FILE_REMOVE /a \r"},
        {gb::MakeDir, "mk /a\r", "FS__DIR_CREATE /a \r"},
        {gb::DeleteDir, "rm /a\r", "FS__DIR_REMOVE /a \r"},
        {gb::ListDir, "dir /a f\r", "FS__DIR_LIST /a f\r"},
        {gb::GetFile, "fs__file_get /a\r", "getfile /a\r"},
        {gb::PutFile, "FS__FILE_PUT /a\r", "putfile /a\r"},
    };
    for (const auto &c : forms) {
        gb::sDialect d;
        EXPECT_EQ(d.command(c.f, 0, "/a"), c.first);
        EXPECT_EQ(d.command(c.f, 1, "/a"), c.second);
        // A success on attempt 0 leaves the flag at 0; a success on attempt 1 flips it to 1, and a
        // later success on attempt 1 flips it back to 0.
        d.succeeded(c.f, 0);
        EXPECT_EQ(d.flag[c.f], 0u) << "attempt 0 keeps the flag";
        d.succeeded(c.f, 1);
        EXPECT_EQ(d.flag[c.f], 1u);
        EXPECT_EQ(d.command(c.f, 0, "/a"), c.second) << "the form that worked comes first";
        EXPECT_EQ(d.command(c.f, 1, "/a"), c.first);
        d.succeeded(c.f, 1);
        EXPECT_EQ(d.flag[c.f], 0u);
    }
}

TEST(Dialect, APathWithBlanksTravelsQuotedOnce)
{
    // A space or a tab makes the path travel in quotes; an already quoted path is not quoted
    // again, and an empty one gives "mk \r".
    const struct { const char *arg, *sent; } cases[] = {
        {"/yaffs/a.txt", "mk /yaffs/a.txt\r"},
        {"/yaffs/two words", "mk \"/yaffs/two words\"\r"},
        {"/yaffs/tab\there", "mk \"/yaffs/tab\there\"\r"},
        {"\"/yaffs/two words\"", "mk \"/yaffs/two words\"\r"},   // quoted by the caller already
        {"", "mk \r"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(gb::sDialect().command(gb::MakeDir, 0, c.arg), c.sent) << c.arg;
}

// ---- transfer mode ---------------------------------------------------------

TEST_F(Plugin, BeginTransferOnAnAnsweringDevice)
{
    // A device that already answers gets the port set to 460800 baud and no GPIO activity.
    ASSERT_TRUE(begin());
    EXPECT_EQ(dev->port.baud, 460800u);
    EXPECT_TRUE(host.logged("res_transfer_init called for device 'RA14Z-SIM-1'"));
    EXPECT_TRUE(host.logged("Target in CLI mode"));
    EXPECT_TRUE(host.gpio().empty());
    const sDialectView v = dialect();
    ASSERT_TRUE(v.present);
    // A fresh dialect record starts with every flag at 0, so each command tries its first form
    // first.
    for (uint32_t f : v.d.flag)
        EXPECT_EQ(f, 0u);
}

TEST_F(Plugin, BeginTransferResetsASilentDevice)
{
    dev->silentUntilReset = true;
    // The hook plays the RESET wire: driving it to 0 wakes the device, which then needs "cli"
    // again.
    host.onGpio = [this](const std::string &line, int state) {
        if (line == "RESET" && state == 0)
            dev->resetPulse();
    };
    ASSERT_TRUE(begin("RA14Z-SIM-1"));
    host.onGpio = nullptr;
    EXPECT_TRUE(host.logged("Reseting device..."));
    EXPECT_TRUE(host.logged("Wait enter cli mode..."));
    for (int i = 1; i <= 6; ++i)
        EXPECT_TRUE(host.logged("Received answer! (Pass = " + std::to_string(i) + ")")) << i;
    EXPECT_TRUE(host.logged("CLI started. (Pass = 7)"));
    const auto g = host.gpio();
    ASSERT_GE(g.size(), 5u);
    // The first four GPIO changes must come in this order, and the last one leaves BOOT at 0.
    const std::vector<std::pair<std::string, int>> want = {{"BOOT", 0}, {"RESET", 1}, {"RESET", 0}, {"BOOT", 1}};
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(g[i].line, want[i].first) << i;
        EXPECT_EQ(g[i].state, want[i].second) << i;
    }
    EXPECT_EQ(g.back().line, "BOOT");
    EXPECT_EQ(g.back().state, 0);
}

TEST_F(Plugin, BeginTransferGivesUpOnASilentDeviceItCannotReset)
{
    dev->silent = true;
    // This id is not reset: the plug-in gives up without reset logs, and only RTS changes.
    EXPECT_FALSE(begin("SIMXX-1"));
    EXPECT_TRUE(host.logged("Can't enter to CLI mode"));
    EXPECT_FALSE(host.logged("Reseting device..."));
    EXPECT_FALSE(host.logged("Restart device. Pass 1"));
    EXPECT_EQ(ctx.lastStatus(), VK_STATUS_FAILED);
    for (const auto &g : host.gpio())
        EXPECT_EQ(g.line, "RTS") << "only the boot pin is released";
}

TEST_F(Plugin, CancelDuringBeginTransferEndsWithStatus3)
{
    dev->silent = true;
    ctx.cancel = true;
    // Cancelling makes begin_transfer return 1, with the outcome carried by the cancelled status.
    EXPECT_TRUE(begin());
    EXPECT_EQ(ctx.lastStatus(), VK_STATUS_CANCELLED);
}

TEST_F(Plugin, EndTransferResetsOnlyResettableDevices)
{
    ASSERT_TRUE(begin());
    // end_transfer drops the dialect record and, for this id, sets BOOT and then pulses RESET to 1
    // and 0.
    EXPECT_EQ(res->end_transfer(h(), "RA14Z-SIM-1", &ctx), 1);
    EXPECT_FALSE(dialect().present);
    const auto g = host.gpio();
    ASSERT_EQ(g.size(), 3u);
    EXPECT_EQ(g[0].line, "BOOT");
    EXPECT_EQ(g[1].line, "RESET");
    EXPECT_EQ(g[1].state, 1);
    EXPECT_EQ(g[2].state, 0);
    // For a plain port path no further GPIO change is made.
    EXPECT_EQ(res->end_transfer(h(), "/dev/ttyS0", &ctx), 1);
    EXPECT_EQ(host.gpio().size(), 3u);
}

// ---- file-system commands -------------------------------------------------

TEST_F(Plugin, FsOnlyFirmwareFallsBackOnceAndThenStartsWithTheFsForm)
{
    dev->dialect = fake::cMiniDevice::Fs;
    dev->files["/a.txt"] = "abc";
    // A file whose name contains "Unknown" must not be taken for the unknown-command reply in the
    // listing.
    dev->files["/Unknown.txt"] = "x";
    ASSERT_TRUE(begin());
    char *answer = nullptr;
    ASSERT_EQ(res->list_dir(h(), "/", &answer, &ctx), 1);
    ASSERT_NE(answer, nullptr);
    EXPECT_NE(std::string(answer).find("|a.txt*-rw*1500000000*3|"), std::string::npos) << answer;
    EXPECT_NE(std::string(answer).find("Unknown.txt"), std::string::npos);
    std::free(answer);
    EXPECT_TRUE(host.logged("Try send dir command ..."));
    EXPECT_TRUE(host.logged("Command not supported !"));
    EXPECT_TRUE(host.logged("Try send FS__DIR_LIST command ..."));
    // After "dir" is refused and FS__DIR_LIST works, the flag for listings is 1, so the FS form
    // goes first from then on.
    EXPECT_EQ(dialect().d.flag[gb::ListDir], 1u);

    host.clearLogs();
    ASSERT_EQ(res->list_dir(h(), "/", &answer, &ctx), 1);
    std::free(answer);
    const auto logs = host.logs();
    // The second listing sends only the FS form, once.
    EXPECT_EQ(std::count(logs.begin(), logs.end(), "Try send FS__DIR_LIST command ..."), 1);
    EXPECT_FALSE(host.logged("Try send dir command ..."));
}

TEST_F(Plugin, MakeDeleteAndTheirFailureTexts)
{
    ASSERT_TRUE(begin());
    EXPECT_EQ(res->make_dir(h(), "/d", &ctx), 1);
    EXPECT_TRUE(dev->dirs.count("/d"));
    dev->files["/d/f"] = "1";
    EXPECT_EQ(res->delete_file(h(), "/d/f", &ctx), 1);
    EXPECT_EQ(res->delete_dir(h(), "/d", &ctx), 1);
    EXPECT_FALSE(dev->dirs.count("/d"));

    // All three operations share one signature, so one loop checks each failure text.
    const struct { int (*op)(vk_handle_t, const char *, vk_ctx_t); const char *log; } failures[] = {
        {res->delete_file, "File not deleted !"},
        {res->delete_dir, "Directory not deleted !"},
    };
    for (const auto &f : failures) {
        ctx.statuses.clear();
        // The device answers "Can't delete" for a missing path, so the call returns 0 and sets a
        // failed status.
        EXPECT_EQ(f.op(h(), "/missing", &ctx), 0);
        EXPECT_TRUE(host.logged(f.log)) << f.log;
        EXPECT_EQ(ctx.lastStatus(), VK_STATUS_FAILED);
    }
    // The custom answer overrides the built-in "mk", which would always succeed.
    dev->answers["mk /ro"] = {"Can't create directory\r\n"};
    EXPECT_EQ(res->make_dir(h(), "/ro", &ctx), 0);
    EXPECT_TRUE(host.logged("Directory not created !"));
}

TEST_F(Plugin, APathThatWouldStartASecondCommandIsRefused)
{
    ASSERT_TRUE(begin());
    const size_t before = dev->received().size();
    // The '\r' would end the command early and start "format" as a second one, so nothing may be
    // sent: the count of received lines stays the same.
    EXPECT_EQ(res->delete_file(h(), "/a\rformat", &ctx), 0);
    EXPECT_TRUE(host.logged("Bad device path"));
    EXPECT_EQ(dev->received().size(), before);
}

TEST_F(Plugin, ControlCharactersAndOverlongCommandsAreNeverSent)
{
    ASSERT_TRUE(begin());
    // "/" plus 1019 'a' plus "/victim.txt" is 1031 characters, so even "del " plus this path
    // (1035) is longer than a 1024-byte line.
    const std::string longPath = "/" + std::string(1030 - 11, 'a') + "/victim.txt";
    const std::vector<uint8_t> data{1, 2, 3};
    struct sCase
    {
        const char *name;
        std::string path;
    } cases[] = {
        {"SOH, dropped by the line editor", std::string("/ctl\x01x")},
        {"backspace, an edit", std::string("/ctlx\by")},
        {"DEL, an edit", std::string("/ctlx\x7fy")},
        {"tab", std::string("/a\tb")},
        {"escape", std::string("/a\x1b[2Jb")},
        {"longer than the device's line", longPath},
    };
    // A line editor applying the control characters would turn several of the test paths into
    // "/ctlx" or "/ctly", so these files must still hold "keep" afterwards.
    dev->files["/ctlx"] = "keep";
    dev->files["/ctly"] = "keep";
    for (const sCase &c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = dev->received().size();
        char *answer = nullptr;
        unsigned char *got = nullptr;
        uint32_t size = 0;
        EXPECT_EQ(res->delete_file(h(), c.path.c_str(), &ctx), 0);
        EXPECT_EQ(res->delete_dir(h(), c.path.c_str(), &ctx), 0);
        EXPECT_EQ(res->make_dir(h(), c.path.c_str(), &ctx), 0);
        EXPECT_EQ(res->list_dir(h(), c.path.c_str(), &answer, &ctx), 0);
        EXPECT_EQ(res->get_file(h(), "RA14Z-SIM-1", c.path.c_str(), &got, &size, &ctx), 0);
        EXPECT_EQ(res->put_file(h(), "RA14Z-SIM-1", c.path.c_str(), data.data(), uint32_t(data.size()), &ctx), 0);
        // The CLI entry point refuses the same arguments, returning 0 without writing.
        EXPECT_EQ(runCli("BOARD_TYPE " + c.path).ok, 0);
        EXPECT_EQ(dev->received().size(), before) << "a command reached the device";
        EXPECT_EQ(ctx.lastStatus(), VK_STATUS_FAILED);
        std::free(answer);
        std::free(got);
    }
    EXPECT_EQ(dev->files["/ctlx"], "keep");
    EXPECT_EQ(dev->files["/ctly"], "keep");
    // A path of exactly what the line holds still goes.
    const std::string fits = "/" + std::string(1024 - 5, 'b');
    // The file does not exist, so the result is 0, but the command must have reached the device
    // unchanged.
    EXPECT_EQ(res->delete_file(h(), fits.c_str(), &ctx), 0);
    EXPECT_FALSE(dev->received().empty());
    EXPECT_EQ(dev->received().back(), "del " + fits);
}

TEST_F(Plugin, LogTextBeforeTheEchoDoesNotStretchTheListingTimeOut)
{
    // A device that rebooted streams its log and never echoes the command.
    dev->echo = false;
    ASSERT_TRUE(begin());
    // Both listing forms get no text and no prompt, so only the time-out can end the call while
    // the noise thread keeps the line busy.
    dev->answers["dir /yaffs f"] = {"", false};
    dev->answers["FS__DIR_LIST /yaffs f"] = {"", false};
    std::atomic<bool> stop{false};
    std::thread noise([&] {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(6);
        while (!stop && std::chrono::steady_clock::now() < end) {
            dev->say("I: gps fix 3d sat=9\r\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    char *answer = nullptr;
    const auto t0 = std::chrono::steady_clock::now();
    const int r = res->list_dir(h(), "/yaffs", &answer, &ctx);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    stop = true;
    noise.join();
    std::free(answer);
    EXPECT_EQ(r, 0);
    // Two forms at ten seconds each (at this time scale, 0.4 s in all).
    EXPECT_LT(ms, 2000);
}

// ---- files ------------------------------------------------------------------

TEST_F(Plugin, PutVerifyAndGetRoundTrip)
{
    // 150000 random bytes, large enough to span several ZMODEM frames and progress reports.
    const auto data = randomBytes(150000, 7);
    dev->dirs.insert("/data");
    ASSERT_TRUE(begin());
    ASSERT_EQ(res->put_file(h(), "RA14Z-SIM-1", "/data/f.bin", data.data(), uint32_t(data.size()), &ctx), 1);
    EXPECT_EQ(ctx.lastStatus(), VK_STATUS_OK);
    ASSERT_FALSE(ctx.progress.empty());
    EXPECT_EQ(ctx.progress.back(), 100);
    EXPECT_TRUE(host.logged("Verify ok"));
    {
        std::lock_guard<std::mutex> l(dev->mutex);
        ASSERT_TRUE(dev->files.count("/data/f.bin"));
        EXPECT_TRUE(dev->files["/data/f.bin"] == std::string(data.begin(), data.end()));
    }
    // The verify line carries the path and the CRC in decimal, built here with the plug-in's own
    // verifyCrc.
    const std::string verify = "file_verify /data/f.bin " + std::to_string(gb::verifyCrc(data.data(), data.size()));
    const auto cmds = dev->received();
    EXPECT_NE(std::find(cmds.begin(), cmds.end(), verify), cmds.end());

    unsigned char *back = nullptr;
    uint32_t size = 0;
    ctx.progress.clear();
    // A quoted path must reach the same file as the plain one.
    ASSERT_EQ(res->get_file(h(), "RA14Z-SIM-1", "\"/data/f.bin\"", &back, &size, &ctx), 1);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(size, data.size());
    EXPECT_EQ(std::memcmp(back, data.data(), data.size()), 0);
    std::free(back);
    EXPECT_TRUE(host.logged("Transmition complete."));
    ASSERT_FALSE(ctx.progress.empty());
    EXPECT_EQ(ctx.progress.back(), 100);
}

TEST_F(Plugin, PutWithoutDirectoryGoesToTheRoot)
{
    ASSERT_TRUE(begin());
    const std::string data = "hello";
    ASSERT_EQ(res->put_file(h(), "RA14Z-SIM-1", "plain.txt",
                            reinterpret_cast<const unsigned char *>(data.data()), 5, &ctx), 1);
    const auto cmds = dev->received();
    // A name with no directory is uploaded with "/" as the directory, so the device stores it as
    // "/plain.txt".
    EXPECT_NE(std::find(cmds.begin(), cmds.end(), "FS__FILE_PUT /"), cmds.end());
    std::lock_guard<std::mutex> l(dev->mutex);
    EXPECT_EQ(dev->files["/plain.txt"], "hello");
}

TEST_F(Plugin, VerifyVerdicts)
{
    const std::string data = "payload";
    const auto *p = reinterpret_cast<const unsigned char *>(data.data());
    ASSERT_TRUE(begin());

    dev->verifyFails = true;
    EXPECT_EQ(res->put_file(h(), "RA14Z-SIM-1", "/v1", p, 7, &ctx), 0);
    EXPECT_TRUE(host.logged(" Verify fail"));
    EXPECT_TRUE(host.logged("Verify error!"));
    EXPECT_EQ(ctx.lastStatus(), VK_STATUS_FAILED);
    dev->verifyFails = false;

    // Corruption that slipped past the transfer is caught by the verify.
    dev->flipUploadByte = 3;
    EXPECT_EQ(res->put_file(h(), "RA14Z-SIM-1", "/v2", p, 7, &ctx), 0);
    EXPECT_EQ(ctx.lastStatus(), VK_STATUS_FAILED);

    // A device without any verify command still counts as a successful upload, with a log line
    // about old firmware.
    dev->knowsVerify = false;
    EXPECT_EQ(res->put_file(h(), "RA14Z-SIM-1", "/v3", p, 7, &ctx), 1);
    EXPECT_TRUE(host.logged("Old firmware (unknown verify cmd)"));
    EXPECT_EQ(ctx.lastStatus(), VK_STATUS_OK);
}

TEST_F(Plugin, UploadEndStatesOtherThanCompletionAreFailures)
{
    using namespace zmodem;
    // Turns an encoded hex header into the string form the device answers with.
    auto hex = [](const sHeader &hd) {
        const auto v = encodeHexHeader(hd);
        return std::string(v.begin(), v.end());
    };
    const std::string rinit = hex(sHeader::flags(ZRINIT, CANFDX | CANOVIO));
    // What the device's receiver answers the sender's first frame with.
    const struct { std::string frames; const char *log; } cases[] = {
        {"", "Timeout"},   // never starts
        {rinit + hex(sHeader::make(ZSKIP)), "SKIP file transmition"},
        {rinit + hex(sHeader::make(ZABORT)), "Receive ZMABORT"},
        {rinit + hex(sHeader::make(ZRPOS, 1000)), "Error"},   // a position beyond the file
    };
    const std::string data = "payload";
    const auto *p = reinterpret_cast<const unsigned char *>(data.data());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.log);
        // A new device and a new begin for each case, so no pending transfer or answer carries
        // over.
        dev = std::make_unique<fake::cMiniDevice>();   // no leftovers of the last case
        ASSERT_TRUE(begin());
        // Echo is turned off after begin so the plug-in's ZMODEM bytes are not sent back as text.
        dev->echo = false;
        dev->answers["FS__FILE_PUT /up"] = {"Upload directory set\r\n", false};
        // The device takes our ZRQINIT for a command line and answers it with the frames.
        std::string zrqinit = hex(sHeader::make(ZRQINIT));
        // The device's line reader ends a command at '\r', so the header up to its '\r' is the
        // "command" it sees; the custom answer replies with the case's frames.
        zrqinit.resize(zrqinit.find('\r'));
        if (!c.frames.empty())
            dev->answers[zrqinit] = {c.frames, false};
        host.clearLogs();
        ctx.statuses.clear();
        EXPECT_EQ(res->put_file(h(), "RA14Z-SIM-1", "/up/f.bin", p, 7, &ctx), 0);
        EXPECT_TRUE(host.logged(c.log));
        // No verify is attempted after a failed upload.
        EXPECT_FALSE(host.logged("Verify file"));
        EXPECT_EQ(ctx.lastStatus(), VK_STATUS_FAILED);
    }
}

TEST_F(Plugin, GetFallsBackToTheOtherFormAndMissingFilesFail)
{
    dev->dialect = fake::cMiniDevice::Fs;
    dev->files["/x.bin"] = std::string(5000, 'q');
    ASSERT_TRUE(begin());
    unsigned char *data = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(res->get_file(h(), "RA14Z-SIM-1", "/x.bin", &data, &size, &ctx), 1);
    EXPECT_EQ(size, 5000u);
    std::free(data);
    EXPECT_TRUE(host.logged("Try send fs__file_get command..."));
    EXPECT_TRUE(host.logged("Try send getfile command..."));
    // The second form worked, so the flag for gets flips to 1.
    EXPECT_EQ(dialect().d.flag[gb::GetFile], 1u);

    EXPECT_EQ(res->get_file(h(), "RA14Z-SIM-1", "/nothing", &data, &size, &ctx), 0);
    // A failed get leaves the data pointer null.
    EXPECT_EQ(data, nullptr);
    EXPECT_TRUE(host.logged("File not received"));
    EXPECT_EQ(ctx.lastStatus(), VK_STATUS_FAILED);
}

TEST_F(Plugin, CancelDuringAPutEndsWithStatus3)
{
    const auto data = randomBytes(400000, 9);
    ASSERT_TRUE(begin());
    // Cancellation is requested partway through the upload; put_file still returns 1, with the
    // cancelled status and a last progress value below 100.
    ctx.cancelAtProgress = 20;
    EXPECT_EQ(res->put_file(h(), "RA14Z-SIM-1", "/big", data.data(), uint32_t(data.size()), &ctx), 1);
    EXPECT_EQ(ctx.lastStatus(), VK_STATUS_CANCELLED);
    ASSERT_FALSE(ctx.progress.empty());
    EXPECT_LT(ctx.progress.back(), 100);
}

// ---- session upload ------------------------------------------------------------

namespace {
// The node points into the caller's strings without copying, so `data` and `name` must outlive the
// list. The const_casts only match the struct's non-const fields.
_vk_res_data_t record(const char *name, const std::string &data, _vk_res_data_t *next)
{
    _vk_res_data_t r{};
    r.name = const_cast<char *>(name);
    r.data = reinterpret_cast<unsigned char *>(const_cast<char *>(data.data()));
    r.size = uint32_t(data.size());
    r.next = next;
    return r;
}
} // namespace

TEST_F(Plugin, SessionUploadsEveryRecordAndVerifiesEach)
{
    const std::string a = "number_device = 1\n", b = std::string(20000, 's');
    _vk_res_data_t second = record("shared.lua", b, nullptr);
    _vk_res_data_t first = record("values.lua", a, &second);
    // Runs once with "session path_get" answered and once with it unknown, which selects the other
    // verify form.
    for (bool withPath : {true, false}) {
        SCOPED_TRACE(withPath ? "session path" : "old verify");
        dev->sessionPath = withPath;
        host.clearLogs();
        ASSERT_TRUE(begin());
        ASSERT_EQ(res->put_res_list(h(), "RA14Z-SIM-1", nullptr, &first, &ctx), 1);
        EXPECT_EQ(ctx.lastStatus(), VK_STATUS_OK);
        EXPECT_TRUE(host.logged(withPath ? "Session path ready" : "Use old verify command"));
        EXPECT_TRUE(host.logged("End params list"));
        {
            std::lock_guard<std::mutex> l(dev->mutex);
            EXPECT_EQ(dev->files["/yaffs/session/values.lua"], a);
            EXPECT_EQ(dev->files["/yaffs/session/shared.lua"], b);
            // Clearing files under the lock keeps the second round from passing on the first
            // round's results.
            dev->files.clear();
        }
        const auto cmds = dev->received();
        const std::string crc = std::to_string(gb::verifyCrc(reinterpret_cast<const uint8_t *>(a.data()), a.size()));
        // With a session path the verify names the full path; without one it names the bare file,
        // which the device resolves in its session directory.
        const std::string verify = withPath ? "FS__FILE_VERIFY /yaffs/session/values.lua " + crc : "VERIFY values.lua " + crc;
        EXPECT_NE(std::find(cmds.begin(), cmds.end(), verify), cmds.end()) << verify;
        // Every session upload ends with "session stop" as the last line sent.
        EXPECT_EQ(cmds.back(), "session stop");
    }
}

TEST_F(Plugin, SessionGivesUpAfterThreeFailedVerifies)
{
    const std::string a = "x";
    _vk_res_data_t only = record("values.lua", a, nullptr);
    dev->verifyFails = true;
    ASSERT_TRUE(begin());
    // The directory argument plays no part: the file still goes to the session directory, is
    // uploaded three times, and then the retries end.
    EXPECT_EQ(res->put_res_list(h(), "RA14Z-SIM-1", "/ignored", &only, &ctx), 0);
    const auto logs = host.logs();
    EXPECT_EQ(std::count(logs.begin(), logs.end(), "Upload file: values.lua "), 3);
    EXPECT_TRUE(host.logged("Max send retry execed"));
    EXPECT_EQ(ctx.lastStatus(), VK_STATUS_FAILED);
}

TEST_F(Plugin, ResourceListStubReturnsTwoScripts)
{
    _vk_res_data_t *list = nullptr;
    ASSERT_EQ(res->get_res_list(h(), "RA14Z-SIM-1", nullptr, &list, &ctx), 1);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->next, nullptr);
    EXPECT_STREQ(list->name, "values.lua");
    EXPECT_EQ(std::string(reinterpret_cast<char *>(list->data), list->size), "print(1)");
    EXPECT_STREQ(list->next->name, "shared.lua");
    EXPECT_EQ(std::string(reinterpret_cast<char *>(list->next->data), list->next->size), "print(2)");
    EXPECT_EQ(list->next->next, nullptr);
    // The stub reports progress 100 times while building its list.
    EXPECT_EQ(ctx.progress.size(), 100u);
    // The caller owns every node and its name and data, each freed with free().
    for (_vk_res_data_t *r = list; r;) {
        _vk_res_data_t *n = r->next;
        std::free(r->name);
        std::free(r->data);
        std::free(r);
        r = n;
    }
    // Without an out-pointer for the list, the call returns 0.
    EXPECT_EQ(res->get_res_list(h(), "RA14Z-SIM-1", nullptr, nullptr, &ctx), 0);
}

// ---- faults found in use ------------------------------------------------------

TEST_F(Plugin, AFailedOrCancelledPutLeavesNoFileBehindButARefusedOneTouchesNothing)
{
    const auto data = randomBytes(300000, 31);
    const struct
    {
        const char *name;
        // Each case sets up its own fault on the device or context before begin.
        std::function<void(fake::cMiniDevice &, fake::sContext &)> arrange;
        int result, status;
        bool removed;        // a delete of the target was sent
        const char *log;
    } cases[] = {
        {"damaged on the device", [](fake::cMiniDevice &d, fake::sContext &) { d.flipUploadByte = 100; },
         0, VK_STATUS_FAILED, true, "Verify error!"},
        {"cancelled", [](fake::cMiniDevice &, fake::sContext &c) { c.cancelAtProgress = 30; },
         1, VK_STATUS_CANCELLED, true, "Cancelled by user"},
        {"directory refused", [](fake::cMiniDevice &d, fake::sContext &) {
             d.answers["FS__FILE_PUT /up"] = {"Can't set upload directory\r\n"};
         }, 0, VK_STATUS_FAILED, false, "Upload directory refused by the device: Can't set upload directory"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        dev = std::make_unique<fake::cMiniDevice>();
        dev->dirs.insert("/up");
        // An older copy of the target tells whether the plug-in removed it or left it alone.
        dev->files["/up/f.bin"] = "older content";
        // Cancellation fields from the previous case are reset before the new case arranges its
        // own.
        ctx.cancelAtProgress = -1;
        ctx.cancel = false;
        c.arrange(*dev, ctx);
        ASSERT_TRUE(begin());
        host.clearLogs();
        ctx.statuses.clear();
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(res->put_file(h(), "RA14Z-SIM-1", "/up/f.bin", data.data(), uint32_t(data.size()), &ctx), c.result);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
        EXPECT_EQ(ctx.lastStatus(), c.status);
        EXPECT_TRUE(host.logged(c.log));
        const auto cmds = dev->received();
        const bool deleted = std::find(cmds.begin(), cmds.end(), "del /up/f.bin") != cmds.end();
        EXPECT_EQ(deleted, c.removed);
        std::lock_guard<std::mutex> l(dev->mutex);
        if (c.removed) {
            EXPECT_EQ(dev->files.count("/up/f.bin"), 0u);
        } else {
            EXPECT_EQ(dev->files["/up/f.bin"], "older content");
            // A refusal is known from the prompt: no waiting out 60 s per form.
            EXPECT_EQ(std::count(cmds.begin(), cmds.end(), "FS__FILE_PUT /up"), 1);
            // At a time scale of 0.02, 60000 ms × 0.02 / 2 = 600 ms, half of one form's scaled
            // wait.
            EXPECT_LT(ms, 60000 * 0.02 / 2);
        }
    }
}

TEST_F(Plugin, ListingsAreReadToThePromptUpToTheirBound)
{
    dev->dirs.insert("/many");
    // Each listing line is about 50 bytes, so 300 files make a listing well above the 10000 bytes
    // checked below.
    for (int i = 0; i < 300; ++i)
        dev->files["/many/file_with_a_long_name_" + std::to_string(i) + ".bin"] = "x";
    ASSERT_TRUE(begin());
    char *answer = nullptr;
    ASSERT_EQ(res->list_dir(h(), "/many", &answer, &ctx), 1);
    ASSERT_NE(answer, nullptr);
    const std::string text = answer;
    std::free(answer);
    EXPECT_GT(text.size(), 10000u);
    for (int i : {0, 150, 299})
        EXPECT_NE(text.find("file_with_a_long_name_" + std::to_string(i) + ".bin"), std::string::npos) << i;

    // Past the bound: a clear error, no answer.
    dev->answers["dir /huge f"] = {std::string((4u << 20) + 1000, 'y') + "\r\n"};
    host.clearLogs();
    answer = nullptr;
    EXPECT_EQ(res->list_dir(h(), "/huge", &answer, &ctx), 0);
    EXPECT_EQ(answer, nullptr);
    EXPECT_TRUE(host.logged("Directory listing is larger than 4194304 bytes: not read"));
    EXPECT_EQ(ctx.lastStatus(), VK_STATUS_FAILED);
}

TEST_F(Plugin, AGetIsAnsweredAtOnceWhenTheDeviceSaysThereIsNoFile)
{
    ASSERT_TRUE(begin());
    // "Can't open file" means the first form was understood, so no other form is tried; an
    // unknown-command reply makes the plug-in try "getfile", which then refuses.
    const struct { const char *answer; bool secondForm; } cases[] = {
        {"Can't open file\r\n", false},          // the command was understood: no other form helps
        {"Unknown command: fs__file_get\r\n", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answer);
        dev->answers["fs__file_get /nothing"] = {c.answer};
        dev->answers["getfile /nothing"] = {"Can't open file\r\n"};
        host.clearLogs();
        unsigned char *data = nullptr;
        uint32_t size = 0;
        EXPECT_EQ(res->get_file(h(), "RA14Z-SIM-1", "/nothing", &data, &size, &ctx), 0);
        EXPECT_EQ(data, nullptr);
        EXPECT_TRUE(host.logged("File not received"));
        EXPECT_TRUE(host.logged("The device can't open the file"));
        EXPECT_EQ(host.logged("Try send getfile command..."), c.secondForm);
        // Recognised from the text, not by waiting out the 10 s without data.
        EXPECT_FALSE(host.logged("ZMODEM: time-out"));
    }
}

TEST_F(Plugin, ASilentDeviceIsGivenUpWithinTheBoundedTotal)
{
    // One id that is reset and one that is not; both must fail within the same bound.
    for (const char *id : {"RA14Z-SIM-1", "plainport"}) {
        SCOPED_TRACE(id);
        dev = std::make_unique<fake::cMiniDevice>();
        dev->silent = true;
        host.clearLogs();
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_FALSE(begin(id));
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // 30 s of protocol time at the test's scale, with room for scheduling.
        EXPECT_LT(s, 2.0);   // before: 10 s (resettable) and 3.3 s at this scale
        EXPECT_TRUE(host.logged("Can't enter to CLI mode"));
        const auto logs = host.logs();
        ASSERT_FALSE(logs.empty());
        // The last log line has to start with the 30 s summary naming the "cli" that was sent.
        EXPECT_EQ(logs.back().rfind("No CLI answer for 30 s: \"cli\" sent ", 0), 0u) << logs.back();
        EXPECT_EQ(ctx.lastStatus(), VK_STATUS_FAILED);
    }
}

TEST_F(Plugin, AStreamedGetHandsThePiecesInOrderAndARefusalFailsIt)
{
    ASSERT_NE(res->get_file_stream, nullptr);
    const auto data = randomBytes(300000, 41);
    dev->files["/g.bin"] = std::string(data.begin(), data.end());
    struct sDst
    {
        std::string got;
        long long refuseAt = -1;
        bool outOfOrder = false;
        // Notes any piece that does not start where the data so far ends, and refuses every piece
        // that would reach past refuseAt by returning 0.
        static int write(void *cookie, uint64_t off, const unsigned char *p, uint32_t n)
        {
            auto *d = static_cast<sDst *>(cookie);
            d->outOfOrder = d->outOfOrder || off != d->got.size();
            // With refuseAt 100000, a piece at offset 98304 of 8192 bytes would end at 106496 and
            // is refused, so `got` never exceeds 100000.
            if (d->refuseAt >= 0 && off + n > uint64_t(d->refuseAt))
                return 0;
            d->got.append(reinterpret_cast<const char *>(p), n);
            return 1;
        }
    };
    ASSERT_TRUE(begin());
    const struct { const char *name; const char *path; long long refuseAt; int result; } cases[] = {
        {"whole", "/g.bin", -1, 1},
        {"refused midway", "/g.bin", 100000, 0},
        {"missing", "/nothing", -1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ctx.statuses.clear();
        sDst dst;
        dst.refuseAt = c.refuseAt;
        EXPECT_EQ(res->get_file_stream(h(), "RA14Z-SIM-1", c.path, &sDst::write, &dst, &ctx), c.result);
        EXPECT_FALSE(dst.outOfOrder);
        if (c.result) {
            EXPECT_TRUE(dst.got == std::string(data.begin(), data.end()));
        } else {
            EXPECT_LE(dst.got.size(), 100000u);
            EXPECT_EQ(ctx.lastStatus(), VK_STATUS_FAILED);
        }
    }
    // The device's line still works after a refused file.
    sDst again;
    EXPECT_EQ(res->get_file_stream(h(), "RA14Z-SIM-1", "/g.bin", &sDst::write, &again, &ctx), 1);
    EXPECT_EQ(again.got.size(), data.size());
}

TEST_F(Plugin, AStreamedPutChecksSizeAndReadsBeforeTouchingTheDevice)
{
    ASSERT_NE(res->max_file_size, nullptr);
    ASSERT_NE(res->put_file_stream, nullptr);
    EXPECT_EQ(res->max_file_size(), gb::kMaxDeviceFile);
    const auto data = randomBytes(200000, 33);
    struct sSrc
    {
        const std::vector<uint8_t> *data;
        long long failAt;
        // Fails any piece that would end past failAt or past the data, without copying anything.
        static int read(void *cookie, uint64_t off, unsigned char *buf, uint32_t n)
        {
            auto *s = static_cast<sSrc *>(cookie);
            if (s->failAt >= 0 && off + n > uint64_t(s->failAt))
                return 0;
            if (off + n > s->data->size())
                return 0;
            std::memcpy(buf, s->data->data() + off, n);
            return 1;
        }
    };
    ASSERT_TRUE(begin());
    const struct { const char *name; uint64_t size; long long failAt; int result; const char *log; } cases[] = {
        {"fits", data.size(), -1, 1, "Verify ok"},
        {"larger than a device holds", 3ull << 30, -1, 0, "File of 3221225472 bytes is larger than a device holds"},
        {"unreadable", data.size(), 150000, 0, "Can't read the file to upload at offset 131072: nothing sent"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        host.clearLogs();
        ctx.statuses.clear();
        const size_t before = dev->received().size();
        sSrc src{&data, c.failAt};
        EXPECT_EQ(res->put_file_stream(h(), "RA14Z-SIM-1", "/s.bin", c.size, &sSrc::read, &src, &ctx), c.result);
        bool found = false;
        for (const auto &l : host.logs())
            found = found || l.rfind(c.log, 0) == 0;
        EXPECT_TRUE(found) << c.log;
        if (c.result) {
            std::lock_guard<std::mutex> l(dev->mutex);
            EXPECT_TRUE(dev->files["/s.bin"] == std::string(data.begin(), data.end()));
        } else {
            // A refused put must leave the device's command list unchanged.
            EXPECT_EQ(dev->received().size(), before) << "nothing was said to the device";
            EXPECT_EQ(ctx.lastStatus(), VK_STATUS_FAILED);
        }
    }
}
