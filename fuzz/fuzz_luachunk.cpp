// The test runner's check of a compiled Lua chunk (a device may ship its
// tests compiled, and Lua trusts a chunk's layout) fed arbitrary chunks.
// Checks, beyond no crash, hang or sanitizer report: a refusal says why; a
// chunk the check accepts is loaded by Lua in a fresh state without a crash
// and runs, with no library and bounded memory, for at most a bounded number
// of instructions under a count hook.
#include "testrunner/bytecodecheck_p.h"

#include <QByteArray>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace {

[[noreturn]] void fail(const char *what, const QString &detail = QString())
{
    std::fprintf(stderr, "lua chunk: %s %s\n", what, qPrintable(detail));
    std::abort();
}

constexpr size_t kMemoryLimit = 16u << 20;
constexpr int kHookEvery = 1000;
constexpr int kMaxHookCalls = 200;      // 200,000 instructions

struct sBox
{
    size_t used = 0;
    int hookCalls = 0;
};

void *limitedAlloc(void *ud, void *ptr, size_t osize, size_t nsize)
{
    auto *b = static_cast<sBox *>(ud);
    if (nsize == 0) {
        b->used -= osize;
        std::free(ptr);
        return nullptr;
    }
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
    lua_getallocf(L, &ud);
    if (++static_cast<sBox *>(ud)->hookCalls > kMaxHookCalls)
        luaL_error(L, "runs too long");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray chunk(reinterpret_cast<const char *>(data), int(size));
    if (!testrunner::isCompiledChunk(chunk))
        return 0;       // source text: Lua's own compiler checks it
    QString reason;
    if (!testrunner::checkCompiledChunk(chunk, &reason)) {
        if (reason.isEmpty())
            fail("a refusal without a reason");
        return 0;
    }
    sBox box;
    lua_State *L = lua_newstate(limitedAlloc, &box);
    if (!L)
        fail("no Lua state");
    lua_sethook(L, countHook, LUA_MASKCOUNT, kHookEvery);
    if (luaL_loadbuffer(L, chunk.constData(), chunk.size(), "=chunk") == 0) {
        lua_pcall(L, 0, 0, 0);
        if (box.hookCalls > kMaxHookCalls + 1)
            fail("ran past its instruction bound");
    }
    lua_close(L);
    return 0;
}
