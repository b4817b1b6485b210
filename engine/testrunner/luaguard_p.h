#pragma once
// Keeps the program in charge of every Lua state the runner makes: a capped
// allocator, and an instruction-count hook that unwinds a script when it is
// cancelled or overruns its time budget. Pure Lua code never reaches a point
// where a thread could be stopped from outside, so the script has to be made
// to raise an error itself.
#include <QElapsedTimer>
#include <QString>

#include <cstddef>
#include <functional>

struct lua_State;
struct lua_Debug;

namespace testrunner {

// The message a cancelled script unwinds with.
extern const char kCancelledMessage[];

class cLuaGuard
{
public:
    // Default cap of one state's memory.
    static constexpr size_t kDefaultCapBytes = size_t(256) << 20;
    // A cancelled script has this long to return by itself (it may be
    // putting the device back in order) before it is unwound.
    static constexpr int kGraceMs = 600;

    explicit cLuaGuard(size_t capBytes = kDefaultCapBytes);
    cLuaGuard(const cLuaGuard &) = delete;
    cLuaGuard &operator=(const cLuaGuard &) = delete;

    // A new state with the capped allocator and the hook; null on failure.
    // One guard serves one state at a time.
    lua_State *newState();
    void forgetState() { m_main = nullptr; }

    // Arms the guard for one protected call: cancel says whether the call is
    // to end; budgetMs (>0) is the longest the call may run. The cap only
    // binds while armed, so the runner's own pushes around a call never fail.
    void arm(std::function<bool()> cancel, qint64 budgetMs = -1);
    void disarm();

    // After a call: true when the guard ended it (cancel or budget).
    bool interrupted() const { return m_interrupted; }
    bool overBudget() const { return m_overBudget; }
    bool memoryRefused() const { return m_memoryRefused; }
    size_t used() const { return m_used; }
    size_t peak() const { return m_peak; }
    size_t cap() const { return m_cap; }
    void setCap(size_t bytes) { m_cap = bytes; }

private:
    static void *alloc(void *ud, void *ptr, size_t osize, size_t nsize);
    static void hook(lua_State *L, lua_Debug *ar);

    size_t m_cap;
    lua_State *m_main = nullptr;
    size_t m_used = 0;
    size_t m_peak = 0;
    bool m_armed = false;
    bool m_interrupted = false;
    bool m_overBudget = false;
    bool m_memoryRefused = false;
    bool m_cancelSeen = false;
    std::function<bool()> m_cancel;
    qint64 m_budgetMs = -1;
    QElapsedTimer m_clock;
    QElapsedTimer m_sinceCancel;
};

// RAII arming around one call.
class cGuardScope
{
public:
    cGuardScope(cLuaGuard &g, std::function<bool()> cancel, qint64 budgetMs = -1) : m_g(g)
    {
        m_g.arm(std::move(cancel), budgetMs);
    }
    ~cGuardScope() { m_g.disarm(); }

private:
    cLuaGuard &m_g;
};

} // namespace testrunner
