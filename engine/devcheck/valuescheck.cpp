/*
 * Checks that a values.lua text loads as a parameter table by running it in a fresh Lua state
 * whose allocator and instruction-count hook share one sBox for their memory and call counts. The
 * chunk runs in an empty environment; afterwards that environment's `values` field must be a table
 * whose entries are tables with a string at [1] and a number, boolean or string at [2]. On
 * failure, error gets a translated message and false is returned; once the state is created, it is
 * closed on every path.
 */
#include "valuescheck_p.h"

#include <QCoreApplication>

#include <cstdlib>
#include <cstring>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace DeviceTesting {

namespace {

QString tr(const char *text) { return QCoreApplication::translate("DeviceTesting", text); }

constexpr size_t kMemoryLimit = 8u * 1024u * 1024u;
// The hook fires every 1000 instructions and fails past 2000 calls, so a chunk gets about 1000 ×
// 2000 = two million instructions.
constexpr int kHookEvery = 1000;
constexpr int kMaxHookCalls = 2000;

struct sBox
{
    size_t used = 0;
    int hookCalls = 0;
};

void *limitedAlloc(void *ud, void *ptr, size_t osize, size_t nsize)
{
    auto *b = static_cast<sBox *>(ud);
    if (nsize == 0) {
        // A free gives back its old size, so used stays the sum of live blocks.
        b->used -= osize;
        std::free(ptr);
        return nullptr;
    }
    // Only growth is checked against the limit; shrinking always goes to realloc, and a failed
    // realloc leaves used unchanged.
    if (nsize > osize && b->used + (nsize - osize) > kMemoryLimit)
        return nullptr;
    void *p = std::realloc(ptr, nsize);
    if (p)
        b->used = b->used - osize + nsize;
    return p;
}

void countHook(lua_State *L, lua_Debug *)
{
    void *ud = nullptr;
    // The sBox is reached through the allocator's userdata, since the hook gets no pointer of its
    // own.
    lua_getallocf(L, &ud);
    if (++static_cast<sBox *>(ud)->hookCalls > kMaxHookCalls)
        luaL_error(L, "runs too long to be a parameter table");
}

QString message(lua_State *L)
{
    const char *s = lua_tostring(L, -1);
    return s ? QString::fromLatin1(s) : tr("unknown error");
}

} // namespace

bool isValuesFile(const char *name)
{
    if (!name)
        return false;
    const size_t n = std::strlen(name);
    // "values.lua" is 10 characters: for "a/values.lua" (12), the compare starts at offset 2.
    return n >= 10 && std::strcmp(name + n - 10, "values.lua") == 0;
}

bool checkValuesLua(const QByteArray &text, QString *error)
{
    if (text.startsWith(LUA_SIGNATURE)) {
        *error = tr("values.lua is a compiled Lua chunk, not a parameter table");
        return false;
    }
    sBox box;
    lua_State *L = lua_newstate(limitedAlloc, &box);
    if (!L) {
        *error = tr("out of memory");
        return false;
    }
    bool ok = false;
    if (luaL_loadbuffer(L, text.constData(), size_t(text.size()), "=values.lua") != 0) {
        *error = tr("values.lua is not valid Lua: %1").arg(message(L));
    } else {
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_insert(L, -3);          // env, chunk, env
        lua_setfenv(L, -2);         // env, chunk
        lua_sethook(L, countHook, LUA_MASKCOUNT, kHookEvery);
        if (lua_pcall(L, 0, 0, 0) != 0) {
            *error = tr("values.lua could not be read: %1").arg(message(L));
        } else {
            lua_sethook(L, nullptr, 0, 0);
            lua_pushliteral(L, "values");
            lua_rawget(L, -2);
            if (!lua_istable(L, -1)) {
                *error = tr("values.lua has no `values` table");
            } else {
                ok = true;
                const int count = int(lua_objlen(L, -1));
                // lua_objlen gives the array length, so entries after a nil hole are not checked;
                // the loop stops at the first bad entry.
                for (int i = 1; ok && i <= count; ++i) {
                    lua_rawgeti(L, -1, i);
                    if (!lua_istable(L, -1)) {
                        *error = tr("entry %1 of `values` is not { 'name', value }").arg(i);
                        ok = false;
                    } else {
                        lua_rawgeti(L, -1, 1);
                        lua_rawgeti(L, -2, 2);
                        const int t = lua_type(L, -1);
                        if (lua_type(L, -2) != LUA_TSTRING
                            || (t != LUA_TNUMBER && t != LUA_TBOOLEAN && t != LUA_TSTRING)) {
                            *error = tr("entry %1 of `values` is not { 'name', value }").arg(i);
                            ok = false;
                        }
                        lua_pop(L, 2);
                    }
                    lua_pop(L, 1);
                }
            }
        }
    }
    lua_close(L);
    return ok;
}

} // namespace DeviceTesting
