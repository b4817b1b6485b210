/*
 * Wrappers around the host services: each reaches a callback table held in the global g_host
 * (core, flow, serial or gpio) and does nothing, or returns false, when that table or callback is
 * absent. Serial and GPIO calls count as successful only when the low byte of the callback's
 * result is nonzero. Reads clamp the reported count to the buffer, and writes loop until every
 * byte is taken. Also sorts devices by id prefix and checks text bound for a device's command
 * line.
 */
#include "host.h"

#include "vkbase/timescale.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace gb {

sHost g_host;

const char *pluginName()
{
    return "gnssboot";
}

// vsnprintf consumes a va_list, so the measuring pass uses a copy. Only text of 512 characters or
// more takes the second pass, which uses ap itself on a heap buffer of the measured length plus
// the terminator.
void logv(int level, const char *format, va_list ap)
{
    const _vk_core_t *core = g_host.core;
    if (!core || !core->log)
        return;
    char small[512];
    va_list copy;
    va_copy(copy, ap);
    const int n = std::vsnprintf(small, sizeof(small), format, copy);
    va_end(copy);
    if (n < 0)
        return;
    // n excludes the terminator, so a 511-character message still fits the stack buffer.
    if (size_t(n) < sizeof(small)) {
        core->log(level, g_host.logCtx, "%s", small);
        return;
    }
    std::vector<char> big(size_t(n) + 1);
    std::vsnprintf(big.data(), big.size(), format, ap);
    core->log(level, g_host.logCtx, "%s", big.data());
}

void logf(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    logv(VK_LOG_DEBUG, format, ap);
    va_end(ap);
}

void logl(int level, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    logv(level, format, ap);
    va_end(ap);
}

void sleepMs(uint32_t ms)
{
    if (g_host.core && g_host.core->sleep)
        g_host.core->sleep(ms);
    else
        vk::sleepMs(ms);
}

// Sleeps in slices of at most 100 ms, so a cancel is seen within one slice. For example, 250 ms
// runs as 100, 100 and 50. It returns false if cancellation shows before any slice or after the
// last one.
bool sleepUnlessCancelled(uint32_t ms, vk_ctx_t ctx)
{
    while (ms > 0) {
        if (cancelled(ctx))
            return false;
        const uint32_t slice = ms < 100 ? ms : 100;
        sleepMs(slice);
        ms -= slice;
    }
    return !cancelled(ctx);
}

bool cancelled(vk_ctx_t ctx)
{
    const _vk_flow_t *f = g_host.flow;
    return f && f->was_cancelled && f->was_cancelled(ctx);
}

void setStatus(int status, vk_ctx_t ctx)
{
    const _vk_flow_t *f = g_host.flow;
    if (f && f->set_status)
        f->set_status(status, ctx);
}

void progress(int percent, vk_ctx_t ctx)
{
    const _vk_flow_t *f = g_host.flow;
    if (f && f->progress)
        f->progress(uint8_t(std::clamp(percent, 0, 100)), ctx);
}

bool serialFlush(vk_handle_t h)
{
    const _vk_serial_t *s = g_host.serial;
    return s && s->flush && (s->flush(h) & 0xFF) != 0;
}

bool serialSetBaud(vk_handle_t h, uint32_t baud)
{
    const _vk_serial_t *s = g_host.serial;
    return s && s->set_baud_rate && (s->set_baud_rate(h, baud) & 0xFF) != 0;
}

bool serialReadRaw(vk_handle_t h, void *buffer, uint32_t capacity, uint32_t *got, uint32_t timeoutMs)
{
    *got = 0;
    const _vk_serial_t *s = g_host.serial;
    if (!s || !s->read)
        return false;
    if ((s->read(h, buffer, capacity, got, timeoutMs) & 0xFF) == 0)
        return false;
    if (*got > capacity)
        *got = capacity;   // never trust a count beyond the buffer
    return true;
}

bool serialRead(vk_handle_t h, void *buffer, uint32_t capacity, uint32_t *got, uint32_t timeoutMs)
{
    // The timeout is scaled by vk::scaledMs here, while serialReadRaw passes its timeout on
    // unchanged.
    return serialReadRaw(h, buffer, capacity, got, uint32_t(vk::scaledMs(timeoutMs)));
}

bool serialWrite(vk_handle_t h, const void *data, uint32_t size)
{
    const _vk_serial_t *s = g_host.serial;
    if (!s || !s->write)
        return false;
    const uint8_t *p = static_cast<const uint8_t *>(data);
    // Counts zero-byte writes in a row. After 200 of them, with 5 ms sleeps, about a second, the
    // write gives up. A reported count larger than what was offered is also treated as failure.
    int stalls = 0;
    while (size > 0) {
        uint32_t written = 0;
        if ((s->write(h, p, size, &written) & 0xFF) == 0)
            return false;
        if (written > size)
            return false;
        if (written == 0) {
            // A port that takes nothing for a while is gone or stuck.
            if (++stalls > 200)
                return false;
            vk::sleepMs(5);
            continue;
        }
        stalls = 0;
        p += written;
        size -= written;
    }
    return true;
}

bool serialWrite(vk_handle_t h, const std::string &text)
{
    return serialWrite(h, text.data(), uint32_t(text.size()));
}

bool gpioSet(vk_handle_t h, const char *line, uint8_t state)
{
    const _vk_gpio_t *g = g_host.gpio;
    return g && g->set_state && (g->set_state(h, line, state) & 0xFF) != 0;
}

// Only the first five characters are compared. RA14Z gets BOOT and RESET pin names, CP210 is only
// resettable, and a null or other id keeps the defaults.
sDeviceKind sDeviceKind::of(const char *id)
{
    sDeviceKind k;
    if (id && std::strncmp(id, "RA14Z", 5) == 0) {
        k.resettable = true;
        k.bootPin = "BOOT";
        k.resetPin = "RESET";
    } else if (id && std::strncmp(id, "CP210", 5) == 0) {
        k.resettable = true;
    }
    return k;
}

// Null, any byte below 0x20, or DEL rejects the text, while an empty string passes.
bool safeDeviceText(const char *text)
{
    if (!text)
        return false;
    for (const char *p = text; *p; ++p)
        if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7F)
            return false;
    return true;
}

// Trailing CR and LF are stripped first, control characters are reported before length, and an
// empty result means the line is acceptable. For example, "AB\x01\r\n" is stripped to three bytes
// and reported as 0x01 at 2.
std::string deviceLineProblem(const char *line, size_t length)
{
    if (!line)
        return "no command";
    while (length > 0 && (line[length - 1] == '\r' || line[length - 1] == '\n'))
        --length;
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(line[i]);
        if (c < 0x20 || c == 0x7F) {
            char buf[96];
            std::snprintf(buf, sizeof buf, "The command holds the control character 0x%02X at %zu", c, i);
            return buf;
        }
    }
    if (length > kDeviceLineMax) {
        char buf[128];
        std::snprintf(buf, sizeof buf, "The command is %zu characters long; the device's command line takes %zu",
                      length, kDeviceLineMax);
        return buf;
    }
    return std::string();
}

} // namespace gb
