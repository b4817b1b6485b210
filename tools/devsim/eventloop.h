#pragma once
// A small poll() loop: file descriptors with handlers and one-shot timers.
// Everything of the simulator runs on it, so no state needs locking.
#include <chrono>
#include <functional>
#include <map>

class cEventLoop
{
public:
    using FdHandler = std::function<void(short revents)>;
    using TimerFn = std::function<void()>;
    using Clock = std::chrono::steady_clock;

    void watch(int fd, short events, FdHandler handler);
    void setEvents(int fd, short events);
    void unwatch(int fd);

    // One-shot timer after `realMs` real milliseconds (callers scale first).
    int addTimer(long long realMs, TimerFn fn);
    void cancelTimer(int &id);              // sets id to 0

    void run();                             // until quit()
    void quit(int code = 0) { m_quit = true; m_code = code; }
    int exitCode() const { return m_code; }

private:
    struct sWatch { short events; FdHandler handler; unsigned serial; };
    struct sTimer { Clock::time_point due; TimerFn fn; };
    std::map<int, sWatch> m_watches;
    std::map<int, sTimer> m_timers;
    int m_nextTimer = 1;
    unsigned m_nextSerial = 1;
    bool m_quit = false;
    int m_code = 0;
};
