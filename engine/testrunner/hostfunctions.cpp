/*
 * Provides the C functions Lua test scripts call as vk.* (logging, status, progress, operator
 * questions, cancellable sleep) and device calls that pass a light-userdata handle on to the port
 * layer. It also routes script output into the log, adds script positions to error messages and
 * builds a restricted environment for scripts read from a device. Each vk function checks its
 * arguments and, when they are wrong, pushes a message and raises a Lua error. Its C++ objects
 * live in inner blocks that end before any raise. registerHostFunctions must run before
 * prepareSandbox, whose Lua code reads vk.set_status_err; prepareSandbox stores a factory in the
 * registry, and each applySandbox call runs it for one loaded function.
 */
#include "hostfunctions_p.h"

#include "testrunner.h"
#include "teststatus.h"

#include "logeng/logengine.h"
#include "portio/portio.h"
#include "vkbase/text1251.h"
#include "vkbase/timescale.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <QThread>

#include <cstring>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

namespace testrunner {

namespace {

// Pushes the message; the caller returns lua_error(L) with no C++ object alive.
void pushMessage(lua_State *L, const QString &text)
{
    const QByteArray b = vk::toLocal8(text);
    lua_pushlstring(L, b.constData(), size_t(b.size()));
}

// lua_error does not return; the int return lets callers write return plainArgError(...).
int plainArgError(lua_State *L, const char *name)
{
    pushMessage(L, QCoreApplication::translate("cTestRunner", "[%1] incorrect argument").arg(QLatin1String(name)));
    return lua_error(L);
}

int argError(lua_State *L, const char *name, const QString &detail)
{
    pushMessage(L, QCoreApplication::translate("cTestRunner", "[%1] incorrect argument: %2").arg(QLatin1String(name), detail));
    return lua_error(L);
}

// Checks the count and the handle of a device function; pushes the error text
// and returns false when they are wrong.
bool checkDevice(lua_State *L, const char *name, int count)
{
    if (lua_gettop(L) != count) {
        pushMessage(L, QCoreApplication::translate("cTestRunner", "[%1] incorrect argument: %2")
                           .arg(QLatin1String(name), QCoreApplication::translate("cTestRunner", "invalid argument count (expected to be %1)").arg(count)));
        return false;
    }
    // Only light userdata is accepted as a handle; any other type, full userdata included, is
    // refused and the message names the type received.
    if (lua_type(L, 1) != LUA_TLIGHTUSERDATA) {
        pushMessage(L, QCoreApplication::translate("cTestRunner", "[%1] incorrect argument: %2")
                           .arg(QLatin1String(name), QCoreApplication::translate("cTestRunner", "invalid handle (expected to be userdata, got %1)")
                                                         .arg(QLatin1String(luaL_typename(L, 1)))));
        return false;
    }
    return true;
}

// On a mismatch it pushes the message with an empty detail; the caller raises it with lua_error.
bool checkType(lua_State *L, const char *name, int index, int type)
{
    if (lua_type(L, index) == type)
        return true;
    pushMessage(L, QCoreApplication::translate("cTestRunner", "[%1] incorrect argument: %2").arg(QLatin1String(name), QString()));
    return false;
}

// Logs at the given level under the running test's name or as LOCAL, marks the test as having
// output, and echoes the text to the runner's detailed output when a runner exists.
void scriptMessage(int level, const QString &text)
{
    cTestHandle test = cTestRunner::currentTest();
    // Scripts also speak while the runner connects, before any test runs.
    if (test.isValid())
        logs::get()->addMessage(text, level, QDateTime::currentDateTime(), test.name(), QStringLiteral("TEST"));
    else
        logs::get()->addMessage(text, level, QDateTime::currentDateTime(), QStringLiteral("LOCAL"), QStringLiteral("LOCAL"));
    test.setOutput();
    if (cTestRunner *r = cTestRunner::instance())
        r->appendDetailed(level, text);
}

// Sleeps up to ms real milliseconds, in slices, and returns early (within
// 100 ms) when the test is cancelled or the runner closes.
void waitCancellable(long long ms)
{
    // Sleeps at most 50 ms at a time and rechecks the clock: 120 ms sleeps 50, 50 and 20, and a
    // cancel seen between slices ends the wait.
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const long long left = ms - clock.elapsed();
        if (left <= 0 || cTestRunner::cancelPredicate())
            return;
        QThread::msleep(unsigned(left < 50 ? left : 50));
    }
}

// ---- vk ------------------------------------------------------------------

int l_progress(lua_State *L)
{
    if (lua_gettop(L) != 1 || lua_type(L, 1) != LUA_TNUMBER)
        return plainArgError(L, "progress");
    // The number is cut to an int before it is stored as the test's progress.
    cTestRunner::currentTest().setProgress(int(lua_tonumber(L, 1)));
    return 0;
}

int l_sleep(lua_State *L)
{
    if (lua_gettop(L) != 1 || lua_type(L, 1) != LUA_TNUMBER)
        return plainArgError(L, "sleep");
    const lua_Number ms = lua_tonumber(L, 1);
    // Zero, negative and NaN durations return at once, as ms > 0 is false for them; values above
    // 1e12 are clamped before the conversion to long long, then passed through vk::scaledMs.
    if (ms > 0)
        waitCancellable(vk::scaledMs(ms > 1e12 ? 1000000000000LL : static_cast<long long>(ms)));
    return 0;
}

int logAt(lua_State *L, int level)
{
    if (lua_gettop(L) != 1 || lua_type(L, 1) != LUA_TSTRING)
        return plainArgError(L, "log");
    size_t len = 0;
    const char *s = lua_tolstring(L, 1, &len);
    scriptMessage(level, vk::fromLocal8(s, int(len)));
    return 0;
}

// Levels passed on to scriptMessage: 0 plain log, 1 notice, 2 warning, 3 error, 4 debug.
int l_log(lua_State *L) { return logAt(L, 0); }
int l_log_err(lua_State *L) { return logAt(L, 3); }
int l_log_warn(lua_State *L) { return logAt(L, 2); }
int l_log_notice(lua_State *L) { return logAt(L, 1); }
int l_log_debug(lua_State *L) { return logAt(L, 4); }

int setStatus(lua_State *L, int wanted)
{
    // The message is optional: with none the info text stays as it is, with one string it is
    // replaced.
    const int n = lua_gettop(L);
    if (n > 1)
        return argError(L, "set_status", QStringLiteral("count"));
    if (n == 1 && lua_type(L, 1) != LUA_TSTRING)
        return argError(L, "set_status", QStringLiteral("string"));
    cTestHandle test = cTestRunner::currentTest();
    const int current = test.status();
    // An error always wins, a warning replaces only ok, and any status replaces unknown, running
    // or enqueued. So ok after a warning keeps the warning and a warning after an error keeps the
    // error, while the info text is still updated.
    const bool write = wanted == StatusError || (current == StatusOk && wanted == StatusWarning)
                       || current == StatusUnknown || current == StatusRunning || current == StatusEnqueued;
    if (write)
        test.setStatus(wanted);
    if (n == 1) {
        size_t len = 0;
        const char *s = lua_tolstring(L, 1, &len);
        test.setInfo(vk::fromLocal8(s, int(len)));
    }
    // The runner's error flag is raised on every error request.
    if (wanted == StatusError)
        cTestRunner::setErrorFlag();
    return 0;
}

int l_set_status_ok(lua_State *L) { return setStatus(L, StatusOk); }
int l_set_status_warn(lua_State *L) { return setStatus(L, StatusWarning); }
int l_set_status_err(lua_State *L) { return setStatus(L, StatusError); }

int l_update_status_text(lua_State *L)
{
    if (lua_gettop(L) != 1)
        return argError(L, "update_status_text", QStringLiteral("count"));
    if (lua_type(L, 1) != LUA_TSTRING)
        return argError(L, "update_status_text", QStringLiteral("string"));
    size_t len = 0;
    const char *s = lua_tolstring(L, 1, &len);
    cTestRunner::currentTest().setInfo(vk::fromLocal8(s, int(len)));
    return 0;
}

int l_was_canceled(lua_State *L)
{
    if (lua_gettop(L) != 0)
        return plainArgError(L, "was_canceled");
    lua_pushboolean(L, cTestRunner::cancelPredicate());
    return 1;
}

namespace {
// Strings at 1, 2, 3, ... of the table at `index`, up to the first that is not one.
QStringList textList(lua_State *L, int index)
{
    // Numbers count as text too; the list stops at the first missing or other value, so {'a', 'b',
    // nil, 'c'} gives a and b.
    QStringList out;
    for (int i = 1;; ++i) {
        lua_rawgeti(L, index, i);
        const bool isText = lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER;
        if (isText)
            out << vk::fromLocal8(lua_tostring(L, -1));
        lua_pop(L, 1);
        if (!isText)
            break;
    }
    return out;
}
} // namespace

// vk.ask(title, text, {names} [, {answers}]) -> {values} | nil: asks the
// operator. With answers, each value is one of them (the page offers them as
// buttons); without, each value is free text.
int l_ask(lua_State *L)
{
    const int n = lua_gettop(L);
    if (n < 2 || n > 4 || lua_type(L, 1) != LUA_TSTRING || lua_type(L, 2) != LUA_TSTRING
        || (n >= 3 && !lua_istable(L, 3) && !lua_isnil(L, 3)) || (n == 4 && !lua_istable(L, 4) && !lua_isnil(L, 4)))
        return plainArgError(L, "ask");
    // Kept outside the block so the block's C++ objects end before the nil is pushed and control
    // returns to Lua.
    bool answered = false;
    int count = 0;
    {
        const QString title = vk::fromLocal8(lua_tostring(L, 1));
        QStringList names = n >= 3 && lua_istable(L, 3) ? textList(L, 3) : QStringList();
        const QStringList answers = n == 4 && lua_istable(L, 4) ? textList(L, 4) : QStringList();
        // A question with answers and no value name asks for one value: the question's own.
        if (names.isEmpty() && !answers.isEmpty())
            names << title;
        QVariantList reply;
        cTestRunner *r = cTestRunner::instance();
        // No runner, an unanswered question or an empty reply all give nil to the script.
        answered = r && r->waitForReply(title, vk::fromLocal8(lua_tostring(L, 2)), names, answers, &reply)
                   && !reply.isEmpty();
        if (answered) {
            // The values become an array from 1 in reply order, each pushed as text.
            lua_createtable(L, reply.size(), 0);
            for (const QVariant &v : reply) {
                pushMessage(L, v.toString());
                lua_rawseti(L, -2, ++count);
            }
        }
    }
    if (!answered)
        lua_pushnil(L);
    return 1;
}

// ---- device functions ----------------------------------------------------

int pushResult(lua_State *L, quint8 r)
{
    // A nonzero port result is true to the script.
    lua_pushboolean(L, r != 0);
    return 1;
}

// Raises the message checkDevice pushed; used as a statement at the top of each device function.
#define DEVICE_CHECK(name, count)            \
    if (!checkDevice(L, name, count))        \
        return lua_error(L);

int l_serial_open(lua_State *L)
{
    DEVICE_CHECK("serial_open", 1)
    return pushResult(L, port::open(lua_touserdata(L, 1)));
}

int l_serial_close(lua_State *L)
{
    DEVICE_CHECK("serial_close", 1)
    return pushResult(L, port::close(lua_touserdata(L, 1)));
}

int l_serial_is_open(lua_State *L)
{
    DEVICE_CHECK("serial_is_open", 1)
    return pushResult(L, port::is_open(lua_touserdata(L, 1)));
}

// Same check as serial_is_open under a second name.
int l_is_open(lua_State *L)
{
    DEVICE_CHECK("is_open", 1)
    return pushResult(L, port::is_open(lua_touserdata(L, 1)));
}

int l_serial_flush(lua_State *L)
{
    DEVICE_CHECK("serial_flush", 1)
    return pushResult(L, port::flush(lua_touserdata(L, 1)));
}

int l_serial_set_baud_rate(lua_State *L)
{
    DEVICE_CHECK("serial_set_baud_rate", 2)
    if (!checkType(L, "serial_set_baud_rate", 2, LUA_TNUMBER))
        return lua_error(L);
    // The rate is the number cut to unsigned.
    return pushResult(L, port::set_baud_rate(lua_touserdata(L, 1), unsigned(lua_tonumber(L, 2))));
}

int l_serial_read(lua_State *L)
{
    DEVICE_CHECK("serial_read", 3)
    if (!checkType(L, "serial_read", 2, LUA_TNUMBER) || !checkType(L, "serial_read", 3, LUA_TNUMBER))
        return lua_error(L);
    const lua_Number count = lua_tonumber(L, 2);
    const lua_Number timeout = lua_tonumber(L, 3);
    // Zero or negative reads nothing and the size is clamped to 16 MiB: 20000000 reads at most
    // 16777216 bytes.
    const unsigned n = count > 0 ? (count > 16 * 1024 * 1024 ? 16u * 1024 * 1024 : unsigned(count)) : 0;
    unsigned got = 0;
    quint8 r;
    {
        // The buffer is Lua's own (under the memory cap); a failing push
        // then leaves no C++ object behind.
        char *buffer = static_cast<char *>(lua_newuserdata(L, n ? n : 1));
        // A long read waits in slices so that a cancel ends it within 100 ms.
        const long long total = timeout > 0 ? vk::scaledMs(timeout > 1e12 ? 1000000000000LL : static_cast<long long>(timeout)) : 0;
        QElapsedTimer clock;
        clock.start();
        r = 1;
        // With n 0, port::read is not called and the results are true, 0 and an empty string.
        if (n) {
            for (;;) {
                const long long left = total - clock.elapsed();
                // Each port::read waits at most 100 ms. With a 250 ms timeout the slices are about
                // 100, 100 and 50; the loop stops on failure, on any data, once 100 ms or less was
                // left, or on cancel.
                const unsigned slice = unsigned(left <= 0 ? 0 : left > 100 ? 100 : left);
                r = port::read(lua_touserdata(L, 1), buffer, n, &got, slice);
                if (!r || got > 0 || left <= 100 || cTestRunner::cancelPredicate())
                    break;
            }
        }
        // A port reporting more than the buffer holds is held to n, so the push below stays inside
        // the buffer.
        if (got > n)
            got = n;
        // The three results sit above the buffer userdata, and only they are returned.
        lua_pushboolean(L, r != 0);
        lua_pushinteger(L, lua_Integer(got));
        lua_pushlstring(L, buffer, got);
    }
    return 3;
}

int l_serial_write(lua_State *L)
{
    DEVICE_CHECK("serial_write", 2)
    if (!checkType(L, "serial_write", 2, LUA_TSTRING))
        return lua_error(L);
    size_t len = 0;
    const char *s = lua_tolstring(L, 2, &len);
    unsigned written = 0;
    // Returns success and the count port::write reports.
    const quint8 r = port::write(lua_touserdata(L, 1), s, unsigned(len), &written);
    lua_pushboolean(L, r != 0);
    lua_pushinteger(L, lua_Integer(written));
    return 2;
}

bool checkGpioName(lua_State *L, const char *name)
{
    // The GPIO name is always the second argument.
    if (lua_type(L, 2) == LUA_TSTRING)
        return true;
    pushMessage(L, QCoreApplication::translate("cTestRunner", "[%1] incorrect argument: %2")
                       .arg(QLatin1String(name), QCoreApplication::translate("cTestRunner", "invalid GPIO name (expected to be string, got %1)")
                                                     .arg(QLatin1String(luaL_typename(L, 2)))));
    return false;
}

int l_gpio_get_state(lua_State *L)
{
    DEVICE_CHECK("gpio_get_state", 2)
    if (!checkGpioName(L, "gpio_get_state"))
        return lua_error(L);
    quint8 state = 0;
    // Returns success and the pin state; state starts at 0, so it reads false unless the port
    // writes it.
    const quint8 r = port::gpio_get_state(lua_touserdata(L, 1), lua_tostring(L, 2), &state);
    lua_pushboolean(L, r != 0);
    lua_pushboolean(L, state != 0);
    return 2;
}

int l_gpio_set_state(lua_State *L)
{
    DEVICE_CHECK("gpio_set_state", 3)
    if (!checkGpioName(L, "gpio_set_state"))
        return lua_error(L);
    if (lua_type(L, 3) != LUA_TBOOLEAN) {
        pushMessage(L, QCoreApplication::translate("cTestRunner", "[%1] incorrect argument: %2")
                           .arg(QStringLiteral("gpio_set_state"), QStringLiteral("invalid state (expected to be boolean, got %1)")
                                                                     .arg(QLatin1String(luaL_typename(L, 3)))));
        return lua_error(L);
    }
    // The boolean becomes 1 or 0 for the port layer.
    return pushResult(L, port::gpio_set_state(lua_touserdata(L, 1), lua_tostring(L, 2), lua_toboolean(L, 3) ? 1 : 0));
}

int l_i2c_read(lua_State *L)
{
    DEVICE_CHECK("i2c_read", 3)
    if (!checkType(L, "i2c_read", 2, LUA_TNUMBER) || !checkType(L, "i2c_read", 3, LUA_TNUMBER))
        return lua_error(L);
    // Arguments are handle, address and byte count; the count is clamped to 65536, while the
    // address is cut to 8 bits below.
    const lua_Number count = lua_tonumber(L, 3);
    const unsigned n = count > 0 ? (count > 65536 ? 65536u : unsigned(count)) : 0;
    unsigned got = 0;
    {
        char *buffer = static_cast<char *>(lua_newuserdata(L, n ? n : 1));
        const quint8 r = port::i2c_read(lua_touserdata(L, 1), quint8(lua_tonumber(L, 2)), buffer, n, &got);
        if (got > n)
            got = n;
        lua_pushboolean(L, r != 0);
        lua_pushinteger(L, lua_Integer(got));
        // The data is nil on failure or when nothing was read, unlike serial_read's empty string.
        if (r != 0 && got > 0)
            lua_pushlstring(L, buffer, got);
        else
            lua_pushnil(L);
    }
    return 3;
}

int l_i2c_write(lua_State *L)
{
    DEVICE_CHECK("i2c_write", 3)
    if (!checkType(L, "i2c_write", 2, LUA_TNUMBER) || !checkType(L, "i2c_write", 3, LUA_TSTRING))
        return lua_error(L);
    size_t len = 0;
    const char *s = lua_tolstring(L, 3, &len);
    unsigned written = 0;
    // The address is cut to 8 bits; returns success and the count written.
    const quint8 r = port::i2c_write(lua_touserdata(L, 1), quint8(lua_tonumber(L, 2)), s, unsigned(len), &written);
    lua_pushboolean(L, r != 0);
    lua_pushinteger(L, lua_Integer(written));
    return 2;
}

// The I2C functions are reachable only as vk.i2c.read and vk.i2c.write, the GPIO ones both here
// and as vk.gpio.get and vk.gpio.set.
const luaL_Reg kVk[] = {
    {"progress", l_progress},
    {"sleep", l_sleep},
    {"log", l_log},
    {"log_err", l_log_err},
    {"log_warn", l_log_warn},
    {"log_notice", l_log_notice},
    {"log_debug", l_log_debug},
    {"set_status_ok", l_set_status_ok},
    {"set_status_warn", l_set_status_warn},
    {"set_status_err", l_set_status_err},
    {"update_status_text", l_update_status_text},
    {"was_canceled", l_was_canceled},
    {"ask", l_ask},
    {"serial_open", l_serial_open},
    {"serial_close", l_serial_close},
    {"serial_is_open", l_serial_is_open},
    {"is_open", l_is_open},
    {"serial_set_baud_rate", l_serial_set_baud_rate},
    {"serial_flush", l_serial_flush},
    {"serial_read", l_serial_read},
    {"serial_write", l_serial_write},
    {"gpio_get_state", l_gpio_get_state},
    {"gpio_set_state", l_gpio_set_state},
    {nullptr, nullptr}};

const luaL_Reg kGpio[] = {{"get", l_gpio_get_state}, {"set", l_gpio_set_state}, {nullptr, nullptr}};
const luaL_Reg kI2c[] = {{"read", l_i2c_read}, {"write", l_i2c_write}, {nullptr, nullptr}};

// The environment of scripts read from a device: the program's globals stay
// readable, but nothing that runs programs, writes files, loads native code
// or reaches the unrestricted globals. A blocked call fails the test and
// names the function.
const char kSandbox[] = R"LUA(
local folders, host_write = ...
local real_G = _G
local pairs, ipairs, type, error, tostring, setmetatable, getmetatable, setfenv =
      pairs, ipairs, type, error, tostring, setmetatable, getmetatable, setfenv
local loadstring, load, byte, find, gsub, match = loadstring, load, string.byte, string.find, string.gsub, string.match
local set_err = vk.set_status_err
local real_os, real_io, real_package, real_debug = os, io, package, debug
local real_open, real_stderr = io.open, io.stderr
-- Entries of the program's modules that a device script never reaches.
local withheld = { gnssboot = { start = true } }
local viewed = { _G = true, os = true, io = true, package = true, debug = true }

return function()
  local env, own, own_loaded, own_preload = {}, {}, {}, {}
  local function blocked(name)
    return function()
      local msg = name .. " is not allowed in a test script read from the device"
      set_err(msg)
      error(msg, 2)
    end
  end
  local function library(real, prefix, allowed, extra)
    local t = {}
    for _, k in pairs(allowed) do t[k] = real[k] end
    for k, v in pairs(extra or {}) do t[k] = v end
    return setmetatable({}, {
      __index = function(_, k)
        if t[k] ~= nil then return t[k] end
        if real[k] ~= nil then return blocked(prefix .. "." .. tostring(k)) end
        return nil
      end,
      __newindex = function(_, k, v) t[k] = v end,
      __metatable = false })
  end
  -- The device gets its own copies of the library tables (string, table,
  -- math, vk, the plug-ins' modules...): what it changes in them never
  -- reaches the program's own scripts.
  local libs = {}
  for name, t in pairs(real_package.loaded) do
    if type(t) == "table" and not viewed[name] then libs[t] = name end
  end
  local copies = {}
  local function copy(t, name)
    if copies[t] then return copies[t] end
    local c = {}
    copies[t] = c
    local deny = withheld[name] or {}
    for k, v in pairs(t) do
      if not deny[k] then
        if type(v) == "table" and libs[v] then v = copy(v, libs[v]) end
        c[k] = v
      end
    end
    return c
  end
  local libcopy = {}
  for t, name in pairs(libs) do
    local c = copy(t, name)
    if not find(name, ".", 1, true) then libcopy[name] = c end
  end
  local function seal(f)
    if type(f) == "function" then setfenv(f, env) end
    return f
  end
  local function safe_loadstring(s, name)
    if type(s) == "string" and byte(s, 1) == 27 then
      error("loading compiled chunks is not allowed in a test script read from the device", 2)
    end
    local f, e = loadstring(s, name)
    return seal(f), e
  end
  local function safe_load(fn, name)
    local first = true
    local f, e = load(function()
      local piece = fn()
      if first and type(piece) == "string" and piece ~= "" then
        first = false
        if byte(piece, 1) == 27 then error("loading compiled chunks is not allowed in a test script read from the device") end
      end
      return piece
    end, name)
    return seal(f), e
  end
  local special
  -- require finds Lua source in the program's own script folders only.
  local function safe_require(name)
    name = tostring(name)
    if special[name] ~= nil then return special[name] end
    if libcopy[name] ~= nil then return libcopy[name] end
    if own_loaded[name] ~= nil then return own_loaded[name] end
    local loader = own_preload[name]
    if loader == nil then
      if not match(name, "^[%w_]+$") and not match(name, "^[%w_]+[%w_%.]*[%w_]$") or find(name, "..", 1, true) then
        blocked("require of '" .. name .. "'")()
      end
      local rel = gsub(name, "%.", "/")
      local code, path
      for _, dir in ipairs(folders) do
        local f = real_open(dir .. "/" .. rel .. ".lua", "rb")
        if f then
          code, path = f:read("*a"), dir .. "/" .. rel .. ".lua"
          f:close()
          break
        end
      end
      if code == nil then
        blocked("require of '" .. name .. "' (not one of the program's scripts)")()
      end
      if byte(code, 1) == 27 then
        blocked("require of the compiled chunk '" .. name .. "'")()
      end
      local f, e = loadstring(code, "@" .. path)
      if not f then error(e, 2) end
      loader = seal(f)
    end
    local result = loader(name)
    if result == nil then result = own_loaded[name] or true end
    own_loaded[name] = result
    return result
  end
  -- package.loaded shows the restricted libraries and the device's own modules.
  local loaded_view = setmetatable({}, {
    __index = function(_, k)
      if special[k] ~= nil then return special[k] end
      if libcopy[k] ~= nil then return libcopy[k] end
      return own_loaded[k]
    end,
    __newindex = function(_, k, v) own_loaded[k] = v end,
    __metatable = false })
  special = {
    os = library(real_os, "os", { "time", "clock", "date", "difftime" }),
    -- No file of the PC is read or written; output goes to the log.
    io = library(real_io, "io", { "type", "stderr" }, { write = host_write, stdout = real_stderr }),
    package = library(real_package, "package", { "config" },
                      { loaded = loaded_view, preload = own_preload, path = "", cpath = "" }),
    debug = library(real_debug, "debug", { "traceback" }),
    loadfile = blocked("loadfile"),
    dofile = blocked("dofile"),
    setfenv = blocked("setfenv"),
    module = blocked("module"),
    require = safe_require,
    loadstring = safe_loadstring,
    load = safe_load,
    getfenv = function() return env end,
    -- The strings' metatable leads to the program's string table.
    getmetatable = function(o)
      if type(o) == "string" then return nil end
      return getmetatable(o)
    end,
  }
  special._G = env
  setmetatable(env, {
    __index = function(_, k)
      local v = own[k]
      if v ~= nil then return v end
      v = special[k]
      if v ~= nil then return v end
      v = libcopy[k]
      if v ~= nil then return v end
      return real_G[k]
    end,
    -- Globals the device script defines (vk_exec_test, ...) are the runner's
    -- globals; a library name it assigns stays its own.
    __newindex = function(_, k, v)
      if special[k] ~= nil or libcopy[k] ~= nil or own[k] ~= nil then own[k] = v else real_G[k] = v end
    end,
    __metatable = false })
  return env
end
)LUA";

// Registry field holding the factory the sandbox chunk returns; prepareSandbox sets it and
// applySandbox calls it.
const char kSandboxKey[] = "veska.sandbox";

} // namespace

// luaL_register with a dotted name stores the table as a field of vk and leaves it on the stack,
// hence each pop.
void registerHostFunctions(lua_State *L)
{
    luaL_register(L, "vk", kVk);
    lua_pop(L, 1);
    luaL_register(L, "vk.gpio", kGpio);
    lua_pop(L, 1);
    luaL_register(L, "vk.i2c", kI2c);
    lua_pop(L, 1);
}

// Numbers become strings in place first: that may allocate (and fail under
// the memory cap), which must happen while no C++ object is alive.
static void stringifyNumbers(lua_State *L, int n)
{
    // Converts each number argument to a string in its stack slot, so the later lua_tolstring
    // calls find strings.
    for (int i = 1; i <= n; ++i)
        if (lua_type(L, i) == LUA_TNUMBER)
            lua_tolstring(L, i, nullptr);
}

// Replaces io.write: joins string and number arguments with no separator, skips other values,
// strips trailing newlines and carriage returns, and logs at level 0. io.write('done\n') logs
// 'done'; io.write('\n') logs nothing.
int hostWrite(lua_State *L)
{
    const int n = lua_gettop(L);
    stringifyNumbers(L, n);
    {
        QString text;
        for (int i = 1; i <= n; ++i) {
            if (lua_type(L, i) == LUA_TSTRING || lua_type(L, i) == LUA_TNUMBER) {
                size_t len = 0;
                const char *s = lua_tolstring(L, i, &len);
                text += vk::fromLocal8(s, int(len));
            }
        }
        while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
            text.chop(1);
        if (!text.isEmpty())
            scriptMessage(0, text);
    }
    return 0;
}

bool redirectOutput(lua_State *L, QString *error)
{
    // A script's output is a script message: standard output may carry the
    // command line's results (JSON lines), which a script must not forge.
    static const char code[] = "local w = ... io.stdout = io.stderr io.output(io.stderr) io.write = w";
    // The chunk gets hostWrite as its single argument, read by local w = ..., and makes both
    // io.stdout and the default output stderr.
    const int top = lua_gettop(L);
    if (luaL_loadbuffer(L, code, sizeof(code) - 1, "=output") != 0) {
        *error = vk::fromLocal8(lua_tostring(L, -1));
        // On failure the message is copied out first, then the stack is put back where it was.
        lua_settop(L, top);
        return false;
    }
    lua_pushcfunction(L, hostWrite);
    if (lua_pcall(L, 1, 0, 0) != 0) {
        *error = vk::fromLocal8(lua_tostring(L, -1));
        lua_settop(L, top);
        return false;
    }
    return true;
}

// Logs string and number arguments joined by two spaces, leaving other values out: print('a', nil,
// 2) logs 'a  2'. No arguments log nothing.
int hostPrint(lua_State *L)
{
    const int n = lua_gettop(L);
    if (n == 0)
        return 0;
    stringifyNumbers(L, n);
    {
        QStringList parts;
        for (int i = 1; i <= n; ++i) {
            if (lua_type(L, i) == LUA_TSTRING || lua_type(L, i) == LUA_TNUMBER) {
                size_t len = 0;
                const char *s = lua_tolstring(L, i, &len);
                parts << vk::fromLocal8(s, int(len));
            }
        }
        scriptMessage(0, parts.join(QStringLiteral("  ")));
    }
    return 0;
}

int errorHandler(lua_State *L)
{
    // Receives the error value at index 1 and returns the message to report; a non-string value is
    // described by its type.
    const char *msg = lua_tostring(L, 1);
    if (!msg) {
        lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
        return 1;
    }
    // Host functions raise from C, where Lua knows no line: take the script frame below.
    lua_Debug ar;
    // Level 0 is this handler, and the first frame above it with a line is the nearest Lua code. A
    // host function at level 1 has no line, so the script line at level 2 is used: '[sleep]
    // incorrect argument' becomes 'test.lua:12: [sleep] incorrect argument'.
    for (int level = 1; lua_getstack(L, level, &ar); ++level) {
        lua_getinfo(L, "Sl", &ar);
        if (ar.currentline > 0) {
            lua_pushfstring(L, "%s:%d:", ar.short_src, ar.currentline);
            const char *where = lua_tostring(L, -1);
            // A message that already starts with that frame's 'source:line:' prefix, as error() at
            // level 1 adds, is returned unchanged so the position is not doubled.
            const bool positioned = strncmp(msg, where, strlen(where)) == 0;
            lua_pop(L, 1);
            if (!positioned) {
                lua_pushfstring(L, "%s:%d: %s", ar.short_src, ar.currentline, msg);
                return 1;
            }
            break;
        }
    }
    // Reached when no frame has a line or the message already carries the position.
    lua_pushvalue(L, 1);
    return 1;
}

// Runs the sandbox chunk once; at that moment it captures _G, os, io, package, debug, io.open and
// vk.set_status_err, so vk must already be registered. Each later factory call copies the library
// tables then in package.loaded. Copies are shared, so a nested library such as vk.gpio is the
// same copy from vk and from its own name.
bool prepareSandbox(lua_State *L, const QStringList &folders, QString *error)
{
    const int top = lua_gettop(L);
    // In the environment, an os, io, package or debug entry not on the allowed list yields a
    // function that sets the error status and raises, so the test fails at the call rather than at
    // the lookup. Names the real library lacks stay nil.
    if (luaL_loadbuffer(L, kSandbox, sizeof(kSandbox) - 1, "=sandbox") != 0) {
        *error = vk::fromLocal8(lua_tostring(L, -1));
        lua_settop(L, top);
        return false;
    }
    // Folder names in the file system's encoding, as an array from 1. require searches them in
    // order, with dots turned into slashes: 'a.b' reads the first a/b.lua found. Names must be
    // word characters joined by single dots.
    lua_createtable(L, folders.size(), 0);
    for (int i = 0; i < folders.size(); ++i) {
        const QByteArray f = QFile::encodeName(folders.at(i));
        lua_pushlstring(L, f.constData(), size_t(f.size()));
        lua_rawseti(L, -2, i + 1);
    }
    lua_pushcfunction(L, hostWrite);
    // Two arguments, one result: the factory.
    if (lua_pcall(L, 2, 1, 0) != 0) {
        *error = vk::fromLocal8(lua_tostring(L, -1));
        lua_settop(L, top);
        return false;
    }
    // Pops the factory into the registry, leaving the stack at top.
    lua_setfield(L, LUA_REGISTRYINDEX, kSandboxKey);
    return true;
}

// Gives the function on top of the stack a fresh environment from the stored factory; the function
// stays on the stack whether this succeeds or fails.
bool applySandbox(lua_State *L, QString *error)
{
    // Without a prior prepareSandbox this pushes nil and the call below fails with an error.
    lua_getfield(L, LUA_REGISTRYINDEX, kSandboxKey);
    // Each call builds a new environment. Modules a device script requires and names it assigns
    // over library names do not reach the next script. Its loadstring and load refuse data whose
    // first byte is 27, the mark isCompiledChunk tests.
    if (lua_pcall(L, 0, 1, 0) != 0 || !lua_istable(L, -1)) {
        *error = QStringLiteral("cannot build the restricted environment: %1")
                     .arg(vk::fromLocal8(lua_tostring(L, -1)));
        // Pops the error or the non-table result, leaving the function.
        lua_pop(L, 1);
        return false;
    }
    // The stack is function then environment; lua_setfenv pops the environment into the function
    // at -2.
    lua_setfenv(L, -2);
    return true;
}

} // namespace testrunner
