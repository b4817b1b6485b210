#pragma once
// The plug-in manager: loads device plug-ins from <root>/plugins, hands them
// the host services and finds the plug-in that serves a device.
#include "plughost/plugin_api.h"
#include "portio/portio.h"

#include <QSettings>
#include <QString>
#include <QStringList>

// Progress of the current transfer in percent; cancel returns true to stop.
// Callers reach their owner through their own process-wide pointer.
typedef void (*pm_progress_cb)(quint8 percent);
typedef bool (*pm_cancel_cb)();

class iPlughost
{
public:
    virtual ~iPlughost() = default;
    // _iRes table serving the device, or null.
    virtual const _iRes *resPlugin(const port::sIODevice &device) = 0;
    // The plug-in's script table (entry 0 registers its Lua module), or null.
    virtual const _iScript *pluginInterface(const QString &pluginName) = 0;
    virtual const _iCli *cliPluginByName(const QString &pluginName) = 0;
    virtual const _iCli *cliPlugin(const port::sIODevice &device) = 0;
    // Registers an operation context with its callbacks (either may be null).
    virtual void registerContext(void *context, pm_progress_cb progress, int reserved, pm_cancel_cb cancel) = 0;
    virtual void unregisterContext(void *context) = 0;
    virtual QStringList pluginNames() = 0;
    virtual QString pluginTitle(const QString &pluginName) = 0;
    virtual int settingsCount(const QString &pluginName) = 0;
    virtual const _vk_setting_desc_t *settingsDescriptors(const QString &pluginName) = 0;
    // Settings store positioned in the plug-in's group; owned by the manager.
    virtual QSettings *pluginSettings(const QString &pluginName) = 0;

    // Beyond the calls of the pages: the firmware entry, plug-in info, and
    // the status a plug-in last set for a context.
    virtual const _iFirmware *firmwarePlugin(const port::sIODevice &device) = 0;
    virtual QString pluginDescription(const QString &pluginName) = 0;
    virtual quint32 pluginVersion(const QString &pluginName) = 0;
    virtual int contextStatus(void *context) = 0;
    virtual void resetContextStatus(void *context) = 0;
};

namespace pm {
// The one manager; created (and plug-ins loaded) on first call. Callers pass false.
iPlughost *get(bool reload = false);
void release();
// Host service tables, as a plug-in receives them (tests of plug-ins use them).
const _vk_core_t *hostCore();
}
