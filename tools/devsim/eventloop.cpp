/*
 * Runs a single-threaded poll loop that serves descriptor watches and one-shot timers until quit
 * is set. Each round first calls the due timers in order of due time. It then waits in poll no
 * longer than the next timer, and then calls the handler of each descriptor that reported events.
 * Handlers may watch, unwatch or add timers while the loop runs. A per-watch serial makes the loop
 * skip results for a descriptor whose watch was removed or replaced earlier in the same round.
 */
#include "eventloop.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include <poll.h>

void cEventLoop::watch(int fd, short events, FdHandler handler)
{
    // Replacing a watch gives it a new serial, which run compares before calling the handler.
    m_watches[fd] = sWatch{events, std::move(handler), m_nextSerial++};
}

void cEventLoop::setEvents(int fd, short events)
{
    auto it = m_watches.find(fd);
    if (it != m_watches.end())
        it->second.events = events;
}

void cEventLoop::unwatch(int fd)
{
    m_watches.erase(fd);
}

int cEventLoop::addTimer(long long realMs, TimerFn fn)
{
    const int id = m_nextTimer++;
    // A negative delay counts as zero, so the timer is due in the next round.
    m_timers[id] = sTimer{Clock::now() + std::chrono::milliseconds(std::max(0LL, realMs)), std::move(fn)};
    return id;
}

void cEventLoop::cancelTimer(int &id)
{
    // Zero means no timer. The caller's id is cleared, so a second cancel does nothing.
    if (id)
        m_timers.erase(id);
    id = 0;
}

void cEventLoop::run()
{
    std::vector<pollfd> fds;
    std::vector<unsigned> serials;
    while (!m_quit) {
        // Timers first: a due timer may change what we wait for.
        const auto now = Clock::now();
        std::vector<int> due;
        for (const auto &t : m_timers)
            if (t.second.due <= now)
                due.push_back(t.first);
        std::sort(due.begin(), due.end(), [this](int a, int b) { return m_timers[a].due < m_timers[b].due; });
        for (int id : due) {
            auto it = m_timers.find(id);
            if (it == m_timers.end())
                continue;
            // The timer is taken out before its callback runs, so the callback may add timers or
            // cancel others. A later due timer that it cancels is skipped by the find above.
            TimerFn fn = std::move(it->second.fn);
            m_timers.erase(it);
            fn();
            if (m_quit)
                return;
        }

        int timeout = -1;
        if (!m_timers.empty()) {
            auto next = Clock::time_point::max();
            for (const auto &t : m_timers)
                next = std::min(next, t.second.due);
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
            // duration_cast truncates, so one millisecond is added to avoid waking early: 2.7 ms
            // left gives 2, then a timeout of 3. The wait is capped at 60 s and never negative.
            // With no timers it stays -1, waiting on descriptors only.
            timeout = static_cast<int>(std::max<long long>(0, std::min<long long>(ms + 1, 60000)));
        }

        fds.clear();
        serials.clear();
        for (const auto &w : m_watches) {
            fds.push_back(pollfd{w.first, w.second.events, 0});
            serials.push_back(w.second.serial);
        }
        const int n = ::poll(fds.data(), fds.size(), timeout);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            quit(1);
            return;
        }
        for (size_t i = 0; i < fds.size(); ++i) {
            const pollfd &p = fds[i];
            if (!p.revents)
                continue;
            auto it = m_watches.find(p.fd);
            if (it == m_watches.end() || it->second.serial != serials[i])
                continue;           // removed (or replaced) by an earlier handler of this round
            // The handler is copied because it may unwatch its own descriptor, which would destroy
            // the stored function while it runs.
            FdHandler h = it->second.handler;
            h(p.revents);
            if (m_quit)
                return;
        }
    }
}
