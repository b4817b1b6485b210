/*
 * Implements the host side that the plugin under test calls. coreGetInterface hands out static
 * tables of core, serial, flow, settings, context-data and GPIO functions. These functions record
 * into the one live cHost (g_host) and into the sContext passed as ctx, each under that object's
 * mutex. Serial handles are sPort pointers whose fd is used directly, and their fail flags force
 * errors. Calls made while no cHost exists skip every host-side record.
 */
#include "fakehost.h"

#include "vkbase/timescale.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

// The plugin's exported entry point; the accessors at the end of this file cast its results.
extern "C" void *get_interface(int type);

namespace fake {

namespace {

// A new cHost replaces this pointer, and destroying any cHost sets it to null.
cHost *g_host = nullptr;

sPort *port(vk_handle_t h)
{
    return static_cast<sPort *>(h);
}

sContext *context(vk_ctx_t c)
{
    return static_cast<sContext *>(c);
}

// ---- core
void *coreGetInterface(int type);

uint32_t hostVersion()
{
    return 1;
}

void coreLog(int level, void *, const char *format, ...)
{
    // Messages longer than this buffer are cut off by vsnprintf; they go to stderr only when
    // GNSSBOOT_TEST_LOG is set.
    char buf[4096];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof(buf), format, ap);
    va_end(ap);
    if (std::getenv("GNSSBOOT_TEST_LOG"))
        std::fprintf(stderr, "[plugin %d] %s\n", level, buf);
    if (g_host) {
        std::lock_guard<std::mutex> l(g_host->mutex);
        g_host->m_logs.push_back(buf);
    }
}

void coreSleep(uint32_t ms)
{
    vk::sleepMs(ms);
}

int coreExpert()
{
    return g_host ? g_host->expert : 0;
}

// Aggregate initialisation, so the order must follow the fields of _vk_core_t.
const _vk_core_t kCore = {coreGetInterface, hostVersion, coreLog, coreSleep, coreExpert};

// ---- serial
int sOpen(vk_handle_t)
{
    return 1;
}
int sClose(vk_handle_t)
{
    return 1;
}
int sIsOpen(vk_handle_t h)
{
    return port(h) && port(h)->fd >= 0;
}
int sSetBaud(vk_handle_t h, uint32_t baud)
{
    port(h)->baud = baud;
    return 1;
}
int sFlush(vk_handle_t h)
{
    sPort *p = port(h);
    // A forced failure is not counted in flushes.
    if (p->failFlush)
        return 0;
    ++p->flushes;
    // Terminals get tcflush. Sockets have no such call, so pending input is drained with
    // zero-timeout polls until none is left.
    if (isatty(p->fd)) {
        tcflush(p->fd, TCIOFLUSH);
        return 1;
    }
    char buf[4096];
    for (;;) {
        pollfd pf{p->fd, POLLIN, 0};
        if (::poll(&pf, 1, 0) <= 0 || !(pf.revents & POLLIN))
            break;
        if (::read(p->fd, buf, sizeof(buf)) <= 0)
            break;
    }
    return 1;
}
int sRead(vk_handle_t h, void *buffer, uint32_t count, uint32_t *got, uint32_t timeoutMs)
{
    sPort *p = port(h);
    *got = 0;
    if (p->failRead)
        return 0;
    pollfd pf{p->fd, POLLIN, 0};
    int r;
    do
        r = ::poll(&pf, 1, int(timeoutMs));
    while (r < 0 && errno == EINTR);
    if (r < 0)
        return 0;
    // A timeout counts as success with *got left at 0; hang-up, error or end of stream return 0.
    if (r == 0)
        return 1;
    if (!(pf.revents & POLLIN))
        return (pf.revents & (POLLHUP | POLLERR)) ? 0 : 1;
    const ssize_t n = ::read(p->fd, buffer, count);
    if (n < 0)
        return errno == EAGAIN ? 1 : 0;
    if (n == 0)
        return 0;
    *got = uint32_t(n);
    return 1;
}
int sWrite(vk_handle_t h, const void *data, uint32_t count, uint32_t *written)
{
    sPort *p = port(h);
    *written = 0;
    if (p->failWrite)
        return 0;
    std::string bytes(static_cast<const char *>(data), count);
    // The hook sees the whole buffer before any byte reaches the socket, so it runs before the
    // device can read the data.
    if (p->onWrite)
        p->onWrite(bytes);
    size_t off = 0;
    while (off < bytes.size()) {
        const ssize_t n = ::write(p->fd, bytes.data() + off, bytes.size() - off);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Waits up to 100 ms for room, then retries until every byte is written.
            if (errno == EAGAIN) {
                pollfd pf{p->fd, POLLOUT, 0};
                ::poll(&pf, 1, 100);
                continue;
            }
            return 0;
        }
        off += size_t(n);
    }
    *written = count;
    return 1;
}
const _vk_serial_t kSerial = {sOpen, sClose, sIsOpen, sSetBaud, sFlush, sRead, sWrite};

// ---- flow
void fProgress(uint8_t percent, vk_ctx_t ctx)
{
    sContext *c = context(ctx);
    if (!c)
        return;
    std::lock_guard<std::mutex> l(c->mutex);
    c->progress.push_back(percent);
    const int at = c->cancelAtProgress;
    // A negative threshold never cancels; with 50, a report of 50 or 60 sets cancel.
    if (at >= 0 && percent >= at)
        c->cancel = true;
}
void fSetStatus(int status, vk_ctx_t ctx)
{
    sContext *c = context(ctx);
    if (!c)
        return;
    std::lock_guard<std::mutex> l(c->mutex);
    c->statuses.push_back(status);
}
int fCancelled(vk_ctx_t ctx)
{
    sContext *c = context(ctx);
    return c && c->cancel ? 1 : 0;
}
int fStatus(vk_ctx_t ctx)
{
    sContext *c = context(ctx);
    return c ? c->lastStatus() : 0;
}
const _vk_flow_t kFlow = {fProgress, fSetStatus, fCancelled, fStatus};

// ---- settings
int stSet(const char *, const char *, void *)
{
    return 0;
}
int stGet(const char *key, void *buffer, uint32_t size, int, int kind, void *)
{
    // Only kind 3 with room for one byte is answered. The value is 1 unless boolSettings overrides
    // it, and keys in unreadableSettings fail.
    if (kind == 3 && size >= 1) {
        int v = 1;   // the descriptors' default: on
        if (g_host) {
            std::lock_guard<std::mutex> l(g_host->mutex);
            if (g_host->unreadableSettings.count(key))
                return 0;
            auto it = g_host->boolSettings.find(key);
            if (it != g_host->boolSettings.end())
                v = it->second;
        }
        *static_cast<uint8_t *>(buffer) = uint8_t(v);
        return 1;
    }
    (void)key;
    return 0;
}
const _vk_settings_t kSettings = {stSet, stGet};

// ---- context data
uint32_t cdSize(vk_ctx_t ctx, uint32_t slot)
{
    sContext *c = context(ctx);
    if (!c)
        return 0;
    std::lock_guard<std::mutex> l(c->mutex);
    auto it = c->slots.find(slot);
    return it == c->slots.end() ? 0 : uint32_t(it->second.size());
}
int cdGet(vk_ctx_t ctx, uint32_t slot, void *buffer, uint32_t size)
{
    sContext *c = context(ctx);
    if (!c)
        return 0;
    std::lock_guard<std::mutex> l(c->mutex);
    auto it = c->slots.find(slot);
    // Fails when the stored value is shorter than size; a longer value is copied only up to size.
    if (it == c->slots.end() || it->second.size() < size)
        return 0;
    std::memcpy(buffer, it->second.data(), size);
    return 1;
}
int cdSet(vk_ctx_t ctx, uint32_t slot, const void *buffer, uint32_t size)
{
    sContext *c = context(ctx);
    if (!c)
        return 0;
    std::lock_guard<std::mutex> l(c->mutex);
    c->slots[slot] = std::string(static_cast<const char *>(buffer), size);
    return 1;
}
int cdClear(vk_ctx_t ctx)
{
    sContext *c = context(ctx);
    if (!c)
        return 0;
    std::lock_guard<std::mutex> l(c->mutex);
    c->slots.clear();
    return 1;
}
const _vk_ctxdata_t kCtxData = {cdSize, cdGet, cdSet, cdClear};

// ---- gpio
int gGet(vk_handle_t, const char *, uint8_t *state)
{
    *state = 0;
    // Reads always fail and report state 0.
    return 0;
}
int gSet(vk_handle_t, const char *line, uint8_t state)
{
    // A forced failure records nothing and calls no callback.
    if (!g_host || g_host->gpioFails)
        return 0;
    {
        std::lock_guard<std::mutex> l(g_host->mutex);
        g_host->m_gpio.push_back({line, state});
    }
    // The callback runs after the host lock is released, so it may take its own locks and write to
    // the socket.
    if (g_host->onGpio)
        g_host->onGpio(line, state);
    return 1;
}
const _vk_gpio_t kGpio = {gGet, gSet};

void *coreGetInterface(int type)
{
    switch (type) {
    case VK_IF_SERIAL:
        return const_cast<_vk_serial_t *>(&kSerial);
    case VK_IF_FLOW:
        return const_cast<_vk_flow_t *>(&kFlow);
    case VK_IF_SETTINGS:
        return const_cast<_vk_settings_t *>(&kSettings);
    case VK_IF_CTXDATA:
        // Without a host the interface is still offered; only a host with withCtxData false hides
        // it.
        return (g_host && !g_host->withCtxData) ? nullptr : const_cast<_vk_ctxdata_t *>(&kCtxData);
    case VK_IF_GPIO:
        return const_cast<_vk_gpio_t *>(&kGpio);
    default:
        return nullptr;
    }
}

} // namespace

int sContext::lastStatus()
{
    std::lock_guard<std::mutex> l(mutex);
    return statuses.empty() ? 0 : statuses.back();
}

cHost::cHost()
{
    g_host = this;
}

cHost::~cHost()
{
    // The plugin is deinitialised while g_host is still set, so anything it logs then is kept.
    if (info())
        info()->deinit();
    g_host = nullptr;
}

cHost *cHost::instance()
{
    return g_host;
}

bool cHost::initPlugin()
{
    // Success needs exactly 1 from init, with this host as the user pointer.
    return info()->init(&kCore, this) == 1;
}

const _vk_core_t *cHost::core() const
{
    return &kCore;
}

std::vector<std::string> cHost::logs()
{
    std::lock_guard<std::mutex> l(mutex);
    return m_logs;
}

bool cHost::logged(const std::string &line)
{
    return logIndex(line) >= 0;
}

int cHost::logIndex(const std::string &line, int from)
{
    std::lock_guard<std::mutex> l(mutex);
    // Returns the first index at or after from (a negative from counts as 0) whose entry equals
    // the whole line, or -1.
    for (size_t i = size_t(std::max(from, 0)); i < m_logs.size(); ++i)
        if (m_logs[i] == line)
            return int(i);
    return -1;
}

void cHost::clearLogs()
{
    std::lock_guard<std::mutex> l(mutex);
    m_logs.clear();
}

std::vector<sGpioChange> cHost::gpio()
{
    std::lock_guard<std::mutex> l(mutex);
    return m_gpio;
}

const _iRes *res()
{
    return static_cast<const _iRes *>(get_interface(VK_IF_RES));
}

const _iCli *cliTable()
{
    return static_cast<const _iCli *>(get_interface(VK_IF_CLI));
}

const _iFirmware *firmware()
{
    return static_cast<const _iFirmware *>(get_interface(VK_IF_FIRMWARE));
}

const _vk_plugin_t *info()
{
    return static_cast<const _vk_plugin_t *>(get_interface(VK_IF_PLUGIN));
}

} // namespace fake
