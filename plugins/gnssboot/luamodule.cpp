/*
 * Exposes the plug-in to Lua as the module "gnssboot" with three functions. version returns a
 * table of build numbers. cli runs one device command through cli() and returns a success flag
 * plus the answer text. start copies a Lua array of firmware file records into a linked array of
 * _vk_fw_file_t and hands it to firmwareStart. kScriptTable gives the host openLuaModule, which
 * registers these functions; numeric arguments are clamped into the uint32 range, with zero,
 * negative or non-number values becoming 0.
 */
#include "luamodule.h"

#include "cli.h"
#include "firmware.h"
#include "host.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <cstdlib>
#include <string>
#include <vector>

namespace gb {

const _iScript kScriptTable = {openLuaModule};

namespace {

int luaVersion(lua_State *L)
{
    if (lua_gettop(L) != 0)
        return luaL_error(L, "incorrect arguments count in 'version' function call (no arguments expected)");
    // The build field, 30, matches the top byte of the plug-in's version() value.
    lua_createtable(L, 0, 4);
    lua_pushinteger(L, 0);
    lua_setfield(L, -2, "major");
    lua_pushinteger(L, 0);
    lua_setfield(L, -2, "minor");
    lua_pushinteger(L, 0);
    lua_setfield(L, -2, "patch");
    lua_pushinteger(L, 30);
    lua_setfield(L, -2, "build");
    return 1;
}

int luaCli(lua_State *L)
{
    const int n = lua_gettop(L);
    // A fourth argument may be a context userdata or nil; any other type there is rejected like a
    // wrong count.
    if ((n != 3 && n != 4) || !lua_isuserdata(L, 1) || lua_type(L, 2) != LUA_TSTRING || lua_type(L, 3) != LUA_TNUMBER
        || (n == 4 && !lua_isuserdata(L, 4) && !lua_isnil(L, 4)))
        return luaL_error(L, "incorrect arguments count in 'cli' function call (3 expected)");
    void *handle = lua_touserdata(L, 1);
    size_t len = 0;
    const char *command = lua_tolstring(L, 2, &len);
    const lua_Number timeout = lua_tonumber(L, 3);
    void *ctx = n == 4 ? lua_touserdata(L, 4) : nullptr;
    if (!ctx) {
        // Scripts of the test runner carry their context in this global.
        lua_getglobal(L, "call_ctx");
        if (lua_isuserdata(L, -1))
            ctx = lua_touserdata(L, -1);
        lua_pop(L, 1);
    }
    char *answer = nullptr;
    uint32_t answerLen = 0;
    // The timeout is truncated and clamped: 2.7 gives 2, -5 gives 0, and 1e10 gives 4294967295.
    const uint32_t ms = timeout > 0 ? (timeout > 4294967295.0 ? 4294967295u : uint32_t(timeout)) : 0;
    const int ok = cli(handle, command, uint32_t(len), &answer, &answerLen, ctx, ms);
    // The answer buffer is released with free on both paths, so cli must allocate it with malloc
    // or leave it null.
    if (!ok) {
        std::free(answer);
        lua_pushboolean(L, 0);
        return 1;
    }
    lua_pushboolean(L, 1);
    if (answer && answerLen > 0)
        lua_pushlstring(L, answer, answerLen - 1);
    else
        lua_pushnil(L);
    std::free(answer);
    return 2;
}

// A missing or non-string field gives an empty string; the raw lookup skips metamethods.
std::string fieldString(lua_State *L, int table, const char *key)
{
    lua_pushstring(L, key);
    lua_rawget(L, table);
    size_t n = 0;
    const char *s = lua_type(L, -1) == LUA_TSTRING ? lua_tolstring(L, -1, &n) : nullptr;
    std::string v = s ? std::string(s, n) : std::string();
    lua_pop(L, 1);
    return v;
}

// A missing or non-number field gives 0; 3.9 gives 3, and anything above the uint32 range gives
// 4294967295.
uint32_t fieldNumber(lua_State *L, int table, const char *key)
{
    lua_pushstring(L, key);
    lua_rawget(L, table);
    const lua_Number v = lua_type(L, -1) == LUA_TNUMBER ? lua_tonumber(L, -1) : 0;
    lua_pop(L, 1);
    return v > 0 ? (v > 4294967295.0 ? 4294967295u : uint32_t(v)) : 0;
}

int luaStart(lua_State *L)
{
    if (lua_gettop(L) != 4)
        return luaL_error(L, "incorrect argument count");
    // Only the first bad argument, checked in order from 1 to 4, is reported.
    int bad = 0;
    if (!lua_isuserdata(L, 1))
        bad = 1;
    else if (lua_type(L, 2) != LUA_TSTRING)
        bad = 2;
    else if (!lua_istable(L, 3))
        bad = 3;
    else if (!lua_isuserdata(L, 4))
        bad = 4;
    switch (bad) {
    case 0:
        break;
    case 1:
        return luaL_error(L, "bad handle");
    case 2:
        return luaL_error(L, "bad id");
    case 3:
        return luaL_error(L, "bad data");
    case 4:
        return luaL_error(L, "bad context");
    default:
        return luaL_error(L, "incorrect argument (unknown)");
    }
    void *handle = lua_touserdata(L, 1);
    const std::string id = lua_tostring(L, 2);
    void *ctx = lua_touserdata(L, 4);

    // Raw reads only: no metamethod can raise an error past these objects.
    struct sEntry { std::string name, data, param; uint32_t offset, size; };
    std::vector<sEntry> entries;
    // Reads entries 1, 2, 3 and so on until the first non-table value, so a gap or a non-table
    // entry ends the list there.
    for (int i = 1;; ++i) {
        lua_rawgeti(L, 3, i);
        if (!lua_istable(L, -1)) {
            lua_pop(L, 1);
            break;
        }
        const int t = lua_gettop(L);
        entries.push_back({fieldString(L, t, "filename"), fieldString(L, t, "data_buf"), fieldString(L, t, "param"),
                           fieldNumber(L, t, "offset"), fieldNumber(L, t, "size")});
        lua_pop(L, 1);
    }
    // The nodes point into the strings held in entries, so entries must stay alive and unchanged
    // until firmwareStart returns.
    std::vector<_vk_fw_file_t> nodes(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        _vk_fw_file_t &f = nodes[i];
        f.filename = entries[i].name.c_str();
        f.data = reinterpret_cast<const unsigned char *>(entries[i].data.data());
        f.length = uint32_t(entries[i].data.size());
        f.offset = entries[i].offset;
        f.size = entries[i].size;
        f.param = entries[i].param.c_str();
        // prev and next link neighbouring vector elements into a doubly linked list; the first
        // node has no prev and the last has no next.
        f.prev = i ? &nodes[i - 1] : nullptr;
        f.next = i + 1 < entries.size() ? &nodes[i + 1] : nullptr;
    }
    // An empty array passes null rather than a pointer to no nodes.
    const int ok = firmwareStart(handle, id.c_str(), nodes.empty() ? nullptr : nodes.data(), ctx);
    lua_pushboolean(L, ok ? 1 : 0);
    return 1;
}

const luaL_Reg kFunctions[] = {
    {"version", luaVersion},
    {"cli", luaCli},
    {"start", luaStart},
    {nullptr, nullptr},
};

} // namespace

int openLuaModule(void *luaState)
{
    lua_State *L = static_cast<lua_State *>(luaState);
    if (!L)
        return 0;
    // luaL_register creates or reuses the global table gnssboot, fills it and leaves it on the
    // stack, hence one result.
    luaL_register(L, "gnssboot", kFunctions);
    return 1;
}

} // namespace gb
