#pragma once
// Reads device text until one of a few expected texts shows up, the way every
// CLI exchange of the resource transfer waits: polled reads, the cancel
// request checked before each one, an overall protocol deadline.
#include "plughost/plugin_api.h"

#include <string>
#include <vector>

namespace gb {

struct sNeedle
{
    const char *text;
    bool lineStart = false;   // counts only at the start of a line of the answer
};

class cTextWait
{
public:
    enum { Timeout = -1, ReadError = -2, Cancelled = -3, Full = -4 };

    cTextWait(vk_handle_t h, vk_ctx_t ctx) : m_h(h), m_ctx(ctx) {}

    // The command as the device echoes it. Texts found inside the echo never
    // count; with `required`, nothing counts before the echo has arrived.
    void setEcho(const std::string &echo, bool required);
    // Stop reading once this many bytes arrived (Full).
    void setLimit(size_t bytes) { m_limit = bytes; }
    // Texts count only from this offset of text() on.
    void setSearchFrom(size_t offset) { m_from = offset; }
    // Keep reading after the user cancelled (to let the device settle).
    void setIgnoreCancel(bool ignore) { m_ignoreCancel = ignore; }
    // Protocol ms to sleep between reads.
    void setPause(uint32_t ms) { m_pauseMs = ms; }
    // The total time counts from the last byte received instead of the start:
    // a long answer that keeps flowing is read to its end. With an echo set,
    // only bytes from the echo on count.
    void setRestartOnData(bool restart) { m_restartOnData = restart; }

    // Index of the needle that arrived first, or a negative code.
    int wait(const std::vector<sNeedle> &needles, long long totalMs, uint32_t readTimeoutMs);

    const std::string &text() const { return m_text; }
    // Where the answer starts: after the echo when it was seen, else 0.
    size_t answerStart() const { return m_echoEnd == std::string::npos ? 0 : m_echoEnd; }
    // Position of the needle found by the last wait.
    size_t foundAt() const { return m_foundAt; }

private:
    int search(const std::vector<sNeedle> &needles);

    vk_handle_t m_h;
    vk_ctx_t m_ctx;
    std::string m_text;
    std::string m_echo;
    bool m_echoRequired = false;
    size_t m_echoEnd = std::string::npos;
    size_t m_limit = 0;
    size_t m_from = 0;
    bool m_ignoreCancel = false;
    uint32_t m_pauseMs = 0;
    bool m_restartOnData = false;
    size_t m_scanned = 0;            // text searched up to here by the last call
    size_t m_lastFrom = std::string::npos;
    std::string m_lastNeedles;
    bool m_lastHaveEcho = false;
    size_t m_foundAt = std::string::npos;
};

} // namespace gb
