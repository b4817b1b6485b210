#include "luaguard_p.h"

#include <cstdlib>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace testrunner {

const char kCancelledMessage[] = "cancelled by the user";

namespace {
// Instructions between two looks at the cancel request: cheap enough to be
// invisible, often enough to react within milliseconds.
constexpr int kHookEvery = 10000;
} // namespace

cLuaGuard::cLuaGuard(size_t capBytes) : m_cap(capBytes) {}

void *cLuaGuard::alloc(void *ud, void *ptr, size_t osize, size_t nsize)
{
    auto *g = static_cast<cLuaGuard *>(ud);
    if (nsize == 0) {
        free(ptr);
        g->m_used -= osize;
        return nullptr;
    }
    // Growing past the cap fails the allocation: Lua raises "not enough
    // memory". Shrinking must never fail.
    if (nsize > osize && g->m_armed && g->m_used - osize + nsize > g->m_cap) {
        g->m_memoryRefused = true;
        return nullptr;
    }
    void *p = realloc(ptr, nsize);
    if (!p)
        return nullptr;
    g->m_used = g->m_used - osize + nsize;
    if (g->m_used > g->m_peak)
        g->m_peak = g->m_used;
    return p;
}

lua_State *cLuaGuard::newState()
{
    lua_State *L = lua_newstate(&cLuaGuard::alloc, this);
    if (L)
        lua_sethook(L, &cLuaGuard::hook, LUA_MASKCOUNT, kHookEvery);
    m_main = L;
    return L;
}

void cLuaGuard::arm(std::function<bool()> cancel, qint64 budgetMs)
{
    m_cancel = std::move(cancel);
    m_budgetMs = budgetMs;
    m_interrupted = m_overBudget = m_memoryRefused = m_cancelSeen = false;
    m_clock.start();
    if (m_main)
        lua_sethook(m_main, &cLuaGuard::hook, LUA_MASKCOUNT, kHookEvery);
    m_armed = true;
}

void cLuaGuard::disarm()
{
    m_armed = false;
    m_cancel = nullptr;
}

void cLuaGuard::hook(lua_State *L, lua_Debug *)
{
    void *ud = nullptr;
    lua_getallocf(L, &ud);
    auto *g = static_cast<cLuaGuard *>(ud);
    if (!g || !g->m_armed)
        return;
    const char *why = nullptr;
    if (g->m_budgetMs > 0 && g->m_clock.elapsed() > g->m_budgetMs) {
        g->m_overBudget = true;
        why = "took too long and was stopped";
    } else if (g->m_cancel && g->m_cancel()) {
        if (!g->m_cancelSeen) {
            g->m_cancelSeen = true;
            g->m_sinceCancel.start();
        }
        if (g->m_sinceCancel.elapsed() >= kGraceMs)
            why = kCancelledMessage;
    }
    if (!why)
        return;
    g->m_interrupted = true;
    // From now on every instruction raises, so a script that catches the
    // error with pcall cannot go on: the next instruction outside it raises again.
    lua_sethook(L, &cLuaGuard::hook, LUA_MASKCOUNT, 1);
    if (g->m_main && g->m_main != L)
        lua_sethook(g->m_main, &cLuaGuard::hook, LUA_MASKCOUNT, 1);
    lua_pushstring(L, why);
    lua_error(L);
}

} // namespace testrunner
