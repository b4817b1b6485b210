#include "devcheck/valuestable.h"

#include "vkbase/text1251.h"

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

// A parameter file is a small table: anything that needs more memory or time
// than this is not one, and must not hang or exhaust the program.
constexpr size_t kMemoryLimit = 8u * 1024u * 1024u;
constexpr int kHookEvery = 1000;
constexpr int kMaxHookCalls = 2000;     // two million VM instructions
// A table built by a loop can hold more than its written form can carry back
// under the limits above: what is read must also load again once saved.
constexpr int kMaxEntries = 5000;
constexpr size_t kMaxTextBytes = 1024u * 1024u;  // names and texts together

struct sSandbox
{
    size_t used = 0;
    int hookCalls = 0;
};

void *limitedAlloc(void *ud, void *ptr, size_t osize, size_t nsize)
{
    auto *s = static_cast<sSandbox *>(ud);
    if (nsize == 0) {
        s->used -= osize;
        std::free(ptr);
        return nullptr;
    }
    if (nsize > osize && s->used + (nsize - osize) > kMemoryLimit)
        return nullptr;
    void *p = std::realloc(ptr, nsize);
    if (p)
        s->used = s->used - osize + nsize;
    return p;
}

void countHook(lua_State *L, lua_Debug *)
{
    void *ud = nullptr;
    lua_getallocf(L, &ud);
    if (++static_cast<sSandbox *>(ud)->hookCalls > kMaxHookCalls)
        luaL_error(L, "the file runs too long to be a parameter table");
}

QByteArray bytes(lua_State *L, int index)
{
    size_t len = 0;
    const char *s = lua_tolstring(L, index, &len);
    return s ? QByteArray(s, int(len)) : QByteArray();
}

QString message(lua_State *L)
{
    const char *s = lua_tostring(L, -1);
    return s ? vk::fromLocal8(s) : tr("unknown error");
}

// Reads the `values` table on top of the stack.
bool readEntries(lua_State *L, QList<sValuesEntry> *entries, QString *error)
{
    const int count = int(lua_objlen(L, -1));
    if (count > kMaxEntries) {
        *error = tr("`values` has %1 entries: a parameter table holds %2 at most").arg(count).arg(kMaxEntries);
        return false;
    }
    size_t textBytes = 0;
    for (int i = 1; i <= count; ++i) {
        lua_rawgeti(L, -1, i);
        const int entry = lua_gettop(L);
        if (!lua_istable(L, entry)) {
            *error = tr("entry %1 of `values` is not { 'name', value }").arg(i);
            return false;
        }
        lua_rawgeti(L, entry, 1);
        lua_rawgeti(L, entry, 2);
        if (lua_type(L, -2) != LUA_TSTRING) {
            *error = tr("entry %1 of `values` has no name").arg(i);
            return false;
        }
        sValuesEntry e;
        e.name = bytes(L, -2);
        switch (lua_type(L, -1)) {
        case LUA_TNUMBER: e.type = sValuesEntry::Number; e.number = lua_tonumber(L, -1); break;
        case LUA_TBOOLEAN: e.type = sValuesEntry::Boolean; e.boolean = lua_toboolean(L, -1) != 0; break;
        case LUA_TSTRING: e.type = sValuesEntry::Text; e.text = bytes(L, -1); break;
        default:
            *error = tr("entry '%1' has a value that is no number, boolean or text").arg(vk::fromLocal8(e.name));
            return false;
        }
        textBytes += size_t(e.name.size()) + size_t(e.text.size());
        if (textBytes > kMaxTextBytes) {
            *error = tr("the names and texts of `values` exceed %1 bytes: not a parameter table").arg(kMaxTextBytes);
            return false;
        }
        if (entries)
            entries->append(e);
        lua_settop(L, entry - 1);
    }
    return true;
}

} // namespace

bool isValuesFile(const char *name)
{
    if (!name)
        return false;
    const size_t n = std::strlen(name);
    return n >= 10 && std::strcmp(name + n - 10, "values.lua") == 0;
}

bool readValuesTable(const QByteArray &text, QList<sValuesEntry> *entries, QString *error)
{
    if (entries)
        entries->clear();
    // Precompiled chunks can break out of any sandbox: only source is read.
    if (text.startsWith(LUA_SIGNATURE)) {
        *error = tr("values.lua is a compiled Lua chunk, not a parameter table");
        return false;
    }
    sSandbox box;
    lua_State *L = lua_newstate(limitedAlloc, &box);
    if (!L) {
        *error = tr("out of memory");
        return false;
    }
    bool ok = false;
    // No library is opened and the chunk runs in an empty environment: a file
    // that calls anything fails with "attempt to call ... (a nil value)".
    if (luaL_loadbuffer(L, text.constData(), size_t(text.size()), "=values.lua") != 0) {
        *error = tr("values.lua is not valid Lua: %1").arg(message(L));
    } else {
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_insert(L, -3);                      // env, chunk, env
        lua_setfenv(L, -2);                     // env, chunk
        lua_sethook(L, countHook, LUA_MASKCOUNT, kHookEvery);
        if (lua_pcall(L, 0, 0, 0) != 0) {
            *error = tr("values.lua could not be read: %1").arg(message(L));
        } else {
            lua_sethook(L, nullptr, 0, 0);
            lua_pushliteral(L, "values");
            lua_rawget(L, -2);
            if (!lua_istable(L, -1))
                *error = tr("values.lua has no `values` table");
            else
                ok = readEntries(L, entries, error);
        }
    }
    lua_close(L);
    if (!ok && entries)
        entries->clear();
    return ok;
}

} // namespace DeviceTesting
