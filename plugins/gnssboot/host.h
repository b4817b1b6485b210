#pragma once
// The host services the plug-in was given at init, and small helpers over
// them. Everything the plug-in does to the outside world goes through here.
#include "plughost/plugin_api.h"

#include <cstdarg>
#include <cstdint>
#include <string>

namespace gb {

struct sHost
{
    const _vk_core_t *core = nullptr;
    void *logCtx = nullptr;
    const _vk_serial_t *serial = nullptr;
    const _vk_flow_t *flow = nullptr;
    const _vk_settings_t *settings = nullptr;
    const _vk_ctxdata_t *ctxdata = nullptr;
    const _vk_gpio_t *gpio = nullptr;
    bool expert = false;
};

// Set by init, cleared by deinit; read-only while operations run.
extern sHost g_host;

const char *pluginName();

// One log line at the given level (failures and protocol steps use 4).
void logf(const char *format, ...) __attribute__((format(printf, 1, 2)));
void logl(int level, const char *format, ...) __attribute__((format(printf, 2, 3)));
void logv(int level, const char *format, va_list ap);

// Protocol sleep (the host scales it).
void sleepMs(uint32_t ms);
// The same in short slices; false as soon as the operation is cancelled.
bool sleepUnlessCancelled(uint32_t ms, vk_ctx_t ctx);

// Flow of an operation context; all safe without a flow table.
bool cancelled(vk_ctx_t ctx);
void setStatus(int status, vk_ctx_t ctx);
void progress(int percent, vk_ctx_t ctx);

// Serial helpers over the host table. Read time-outs are protocol ms.
bool serialFlush(vk_handle_t h);
bool serialSetBaud(vk_handle_t h, uint32_t baud);
bool serialRead(vk_handle_t h, void *buffer, uint32_t capacity, uint32_t *got, uint32_t timeoutMs);
// Real-time read time-out, for callers that already scaled it.
bool serialReadRaw(vk_handle_t h, void *buffer, uint32_t capacity, uint32_t *got, uint32_t timeoutMs);
// Writes everything (in as many calls as the port needs); false on failure or a short write.
bool serialWrite(vk_handle_t h, const void *data, uint32_t size);
bool serialWrite(vk_handle_t h, const std::string &text);
bool gpioSet(vk_handle_t h, const char *line, uint8_t state);

// What the device id says about the board: only "RA14Z" and "CP210" can be reset.
struct sDeviceKind
{
    bool resettable = false;
    const char *bootPin = "RTS";
    const char *resetPin = "DTR";
    static sDeviceKind of(const char *id);
};

// Device paths and names go into CLI commands: a line end would start
// another command, and the device's line editor drops other control
// characters or takes them as editing (BS, DEL), so another file is meant.
bool safeDeviceText(const char *text);

// The device's command line keeps this many characters and silently drops
// the rest, so a longer command would reach a cut path.
constexpr size_t kDeviceLineMax = 1024;
// Why a command line (its closing CR/LF aside) cannot be sent as it is;
// empty when it can.
std::string deviceLineProblem(const char *line, size_t length);
inline std::string deviceLineProblem(const std::string &line) { return deviceLineProblem(line.data(), line.size()); }

} // namespace gb
