#include "textwait.h"

#include "host.h"
#include "vkbase/timescale.h"

#include <algorithm>

namespace gb {

void cTextWait::setEcho(const std::string &echo, bool required)
{
    m_echo = echo;
    while (!m_echo.empty() && (m_echo.back() == '\r' || m_echo.back() == '\n'))
        m_echo.pop_back();
    m_echoRequired = required && !m_echo.empty();
    m_echoEnd = std::string::npos;
}

int cTextWait::search(const std::vector<sNeedle> &needles)
{
    // Only the new bytes (and a needle's length before them) can hold a
    // match not seen before: long answers stay linear.
    size_t longest = m_echo.size();
    for (const sNeedle &n : needles)
        longest = std::max(longest, std::char_traits<char>::length(n.text));
    const size_t rescan = m_scanned > longest ? m_scanned - longest : 0;
    m_scanned = m_text.size();
    if (!m_echo.empty() && m_echoEnd == std::string::npos) {
        const size_t at = m_text.find(m_echo, rescan);
        if (at != std::string::npos)
            m_echoEnd = at + m_echo.size();
    }
    const bool haveEcho = m_echoEnd != std::string::npos;
    if (m_echoRequired && !haveEcho)
        return -1;
    const size_t from = std::max(m_from, haveEcho ? m_echoEnd : size_t(0));
    // A needle list, start offset or echo that changed since the last call
    // must be searched from its start.
    std::string signature;
    for (const sNeedle &n : needles)
        signature.append(n.text).append(1, n.lineStart ? '\1' : '\0');
    const bool fresh = from != m_lastFrom || signature != m_lastNeedles || haveEcho != m_lastHaveEcho;
    m_lastFrom = from;
    m_lastNeedles = signature;
    m_lastHaveEcho = haveEcho;
    const size_t start = fresh ? from : std::max(from, rescan);
    int best = -1;
    size_t bestAt = std::string::npos;
    for (size_t i = 0; i < needles.size(); ++i) {
        const std::string needle = needles[i].text;
        // Before the echo arrived a text that the command itself holds is no answer.
        if (!haveEcho && !m_echo.empty() && m_echo.find(needle) != std::string::npos)
            continue;
        size_t at = m_text.find(needle, start);
        while (at != std::string::npos && needles[i].lineStart && at != from && m_text[at - 1] != '\r'
               && m_text[at - 1] != '\n')
            at = m_text.find(needle, at + 1);
        if (at != std::string::npos && at < bestAt) {
            bestAt = at;
            best = int(i);
        }
    }
    m_foundAt = bestAt;
    return best;
}

int cTextWait::wait(const std::vector<sNeedle> &needles, long long totalMs, uint32_t readTimeoutMs)
{
    vk::Deadline deadline(totalMs);
    const long long readMs = vk::scaledMs(readTimeoutMs);
    char buf[1024];
    int found = search(needles);
    while (found < 0) {
        if (!m_ignoreCancel && cancelled(m_ctx))
            return Cancelled;
        if (deadline.expired())
            return Timeout;
        if (m_limit && m_text.size() >= m_limit)
            return Full;
        uint32_t want = sizeof(buf);
        if (m_limit)
            want = uint32_t(std::min<size_t>(want, m_limit - m_text.size()));
        const long long left = std::max<long long>(1, std::min(readMs, deadline.remainingMs()));
        uint32_t got = 0;
        if (!serialReadRaw(m_h, buf, want, &got, uint32_t(left)))
            return ReadError;
        if (got > 0) {
            m_text.append(buf, got);
            found = search(needles);
            // Only the answer to our command buys more time: log text that
            // flows before the echo (a device that just rebooted) does not.
            if (m_restartOnData && (m_echo.empty() || m_echoEnd != std::string::npos))
                deadline = vk::Deadline(totalMs);
        }
        if (found < 0 && m_pauseMs)
            sleepMs(m_pauseMs);
    }
    return found;
}

} // namespace gb
