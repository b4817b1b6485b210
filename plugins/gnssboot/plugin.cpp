// Entry of the gnssboot plug-in: get_interface and the information table.
#include "cli.h"
#include "firmware.h"
#include "host.h"
#include "luamodule.h"
#include "restransfer.h"

namespace {

using gb::g_host;

const char *name()
{
    return gb::pluginName();
}

const char *description()
{
    return "Flasher plugin for devices on the ST GNSS chip family";
}

// Clears the service tables only; core, logCtx and expert keep their values.
void clearServices()
{
    g_host.serial = nullptr;
    g_host.flow = nullptr;
    g_host.settings = nullptr;
    g_host.ctxdata = nullptr;
    g_host.gpio = nullptr;
}

// Succeeds only when the serial, flow and gpio tables are all present; settings and ctxdata may be
// null. A core without a log function is stored, but 0 is returned before any service is fetched.
int init(const _vk_core_t *core, void *logCtx)
{
    if (!core) {
        clearServices();
        return 0;
    }
    g_host.core = core;
    g_host.logCtx = logCtx;
    if (!core->log)
        return 0;
    gb::logf("'%s' plugin init called...", gb::pluginName());
    gb::logf("Build date: %s, %s", __DATE__, __TIME__);
    // Expert mode needs the host's callback and a result of exactly 1; any other result turns it
    // off.
    if (core->expert_mode && core->expert_mode() == 1) {
        gb::logf("running in expert mode");
        g_host.expert = true;
    } else {
        g_host.expert = false;
    }
    if (!core->get_interface) {
        clearServices();
        return 0;
    }
    g_host.serial = static_cast<const _vk_serial_t *>(core->get_interface(VK_IF_SERIAL));
    g_host.flow = static_cast<const _vk_flow_t *>(core->get_interface(VK_IF_FLOW));
    g_host.gpio = static_cast<const _vk_gpio_t *>(core->get_interface(VK_IF_GPIO));
    g_host.settings = static_cast<const _vk_settings_t *>(core->get_interface(VK_IF_SETTINGS));
    g_host.ctxdata = static_cast<const _vk_ctxdata_t *>(core->get_interface(VK_IF_CTXDATA));
    return (g_host.serial && g_host.flow && g_host.gpio) ? 1 : 0;
}

int deinit()
{
    clearServices();
    return 1;
}

uint32_t version()
{
    return 0x1E000000u;   // build 30 in the top byte
}

// settings() hands out this array and returns 2, which must stay equal to its size.
const _vk_setting_desc_t kSettings[2] = {
    {"Nor erase", "NOR erase before programming", 3, "1", 1},
    {"EON test", "EON test before programming", 3, "1", 1},
};

int settings(const _vk_setting_desc_t **out)
{
    if (!out)
        return 0;
    *out = kSettings;
    return 2;
}

} // namespace

// Declared first so kPlugin below can hold its address.
extern "C" __attribute__((visibility("default"))) void *get_interface(int type);

static const _vk_plugin_t kPlugin = {get_interface, name, description, init, deinit, version, settings};

extern "C" __attribute__((visibility("default"))) void *get_interface(int type)
{
    // Each known id returns the address of a static table; any other id gives null.
    switch (type) {
    case VK_IF_PLUGIN:
        return const_cast<_vk_plugin_t *>(&kPlugin);
    case VK_IF_FIRMWARE:
        return const_cast<_iFirmware *>(&gb::kFirmwareTable);
    case VK_IF_RES:
        return const_cast<_iRes *>(&gb::kResTable);
    case VK_IF_RES_ENTRIES:
        // Returns the number of function slots in _iRes, taken as the size of _iRes divided by the
        // size of a function pointer, rather than a table.
        return const_cast<uint32_t *>(&gb::kResEntries);
    case VK_IF_SCRIPT:
        return const_cast<_iScript *>(&gb::kScriptTable);
    case VK_IF_CLI:
        return const_cast<_iCli *>(&gb::kCliTable);
    default:
        return nullptr;
    }
}
