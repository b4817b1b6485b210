#pragma once
// A host for the plug-in without the plug-in manager: the C service tables
// implemented over a file descriptor (socket pair or pty master), with
// recorded logs, GPIO changes, progress and statuses. The plug-in gets these
// tables through its real init().
#include "plughost/plugin_api.h"

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace fake {

// A port handle: the descriptor the plug-in reads and writes.
struct sPort
{
    int fd = -1;
    std::atomic<unsigned> baud{0};
    std::atomic<int> flushes{0};
    std::atomic<bool> failRead{false}, failWrite{false}, failFlush{false};
    // Bytes written by the plug-in pass through here first (may alter them).
    std::function<void(std::string &)> onWrite;
};

// An operation context: data slots plus what the flow table reports.
struct sContext
{
    std::mutex mutex;
    std::map<uint32_t, std::string> slots;
    std::vector<int> progress;
    std::vector<int> statuses;
    std::atomic<bool> cancel{false};
    // Cancels once progress reaches this percentage (-1: never).
    std::atomic<int> cancelAtProgress{-1};
    int lastStatus();
};

struct sGpioChange
{
    std::string line;
    int state;
};

class cHost
{
public:
    cHost();
    ~cHost();
    static cHost *instance();

    // Calls the plug-in's init with the fake core table; true on success.
    bool initPlugin();
    const _vk_core_t *core() const;

    std::vector<std::string> logs();
    bool logged(const std::string &line);
    // Index of the first log line equal to `line` at or after `from`, or -1.
    int logIndex(const std::string &line, int from = 0);
    void clearLogs();

    std::vector<sGpioChange> gpio();
    // Called (on the plug-in's thread) after each GPIO change.
    std::function<void(const std::string &line, int state)> onGpio;
    bool gpioFails = false;
    int expert = 0;
    bool withCtxData = true;
    // Boolean plug-in settings by key (absent: on); keys that cannot be read.
    std::map<std::string, int> boolSettings;
    std::set<std::string> unreadableSettings;

    std::mutex mutex;
    std::vector<std::string> m_logs;
    std::vector<sGpioChange> m_gpio;
};

// The plug-in's tables.
const _iRes *res();
const _iCli *cliTable();
const _iFirmware *firmware();
const _vk_plugin_t *info();

} // namespace fake
