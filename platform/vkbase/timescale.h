#pragma once
// One place that turns the protocol's waits into real time. VESKA_TIME_SCALE
// (default 1) multiplies every wait so tests can run minutes of protocol in
// seconds. Header-only: the device plug-in and the simulator use it too.
#include <chrono>
#include <cstdlib>
#include <thread>

namespace vk {

inline double timeScale()
{
    static const double scale = [] {
        const char *s = std::getenv("VESKA_TIME_SCALE");
        if (!s || !*s)
            return 1.0;
        char *end = nullptr;
        const double v = std::strtod(s, &end);
        return (end != s && v > 0.0 && v <= 1000.0) ? v : 1.0;
    }();
    return scale;
}

// A protocol duration in milliseconds, scaled; never below 1 ms unless zero.
inline long long scaledMs(long long ms)
{
    if (ms <= 0)
        return 0;
    const long long v = static_cast<long long>(ms * timeScale() + 0.5);
    return v < 1 ? 1 : v;
}

inline void sleepMs(long long ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(scaledMs(ms)));
}

// A deadline that is `ms` protocol milliseconds from now on the steady clock.
class Deadline
{
public:
    explicit Deadline(long long ms)
        : m_end(std::chrono::steady_clock::now() + std::chrono::milliseconds(scaledMs(ms))) {}
    bool expired() const { return std::chrono::steady_clock::now() >= m_end; }
    long long remainingMs() const
    {
        auto d = std::chrono::duration_cast<std::chrono::milliseconds>(m_end - std::chrono::steady_clock::now()).count();
        return d < 0 ? 0 : d;
    }
private:
    std::chrono::steady_clock::time_point m_end;
};

} // namespace vk
