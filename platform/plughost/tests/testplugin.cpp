// A minimal plug-in: echoes the host services back so the tests can see them.
#include "plughost/plugin_api.h"

#include <cstdlib>
#include <cstdio>
#include <cstring>

namespace {
// init fills these host service tables and cli uses them, so cli may only run after an init that
// returned nonzero.
const _vk_core_t *g_core;
void *g_logCtx;
const _vk_flow_t *g_flow;
const _vk_ctxdata_t *g_ctx;
const _vk_settings_t *g_settings;
const _vk_serial_t *g_serial;

// The two entries settings() hands out. Their last fields, 1 and 7, are what the settings test
// expects back from an empty store.
const _vk_setting_desc_t g_desc[] = {
    {"Flag", "A boolean", 3, "", 1},
    {"Count", "An integer", 0, "", 7},
};

// Under VK_BROKEN_INIT the same source names itself "broken", and its init returns 0 without
// touching the host.
const char *name()
{
#ifdef VK_BROKEN_INIT
    return "broken";
#else
    return "testplug";
#endif
}
const char *description() { return "Plug-in for tests"; }
int init(const _vk_core_t *core, void *logCtx)
{
#ifdef VK_BROKEN_INIT
    (void)core;
    (void)logCtx;
    return 0;
#else
    g_core = core;
    g_logCtx = logCtx;
    g_flow = static_cast<const _vk_flow_t *>(core->get_interface(VK_IF_FLOW));
    g_ctx = static_cast<const _vk_ctxdata_t *>(core->get_interface(VK_IF_CTXDATA));
    g_settings = static_cast<const _vk_settings_t *>(core->get_interface(VK_IF_SETTINGS));
    g_serial = static_cast<const _vk_serial_t *>(core->get_interface(VK_IF_SERIAL));
    core->log(VK_LOG_DEBUG, logCtx, "'%s' plugin init called...", name());
    // Init succeeds only when the host supplies all four service tables.
    return g_flow && g_ctx && g_settings && g_serial;
#endif
}
int deinit() { return 1; }
uint32_t version() { return 0x01000000; }
// A null out gets 0; otherwise the count 2 matches the length of g_desc.
int settings(const _vk_setting_desc_t **out)
{
    if (!out)
        return 0;
    *out = g_desc;
    return 2;
}
void *getInterface(int type);
// The entries follow the layout of _vk_plugin_t. getInterface is declared above so it can come
// first.
const _vk_plugin_t g_info = {getInterface, name, description, init, deinit, version, settings};

// The "CLI" reports progress, reads the cancel flag, uses slot 0 and the settings.
int cli(vk_handle_t, const char *command, uint32_t, char **answer, uint32_t *len, vk_ctx_t ctx, uint32_t)
{
    char text[256];
    // For "progress" the plug-in reports 0, 50 and 100 for this ctx, then sets the OK status.
    if (strcmp(command, "progress") == 0) {
        for (int p = 0; p <= 100; p += 50)
            g_flow->progress(uint8_t(p), ctx);
        g_flow->set_status(VK_STATUS_OK, ctx);
        strcpy(text, "done");
    } else if (strcmp(command, "cancel?") == 0) {
        // For "cancel?" the plug-in asks the host about this ctx and also records a cancelled
        // status when the answer is yes.
        const int c = g_flow->was_cancelled(ctx);
        if (c)
            g_flow->set_status(VK_STATUS_CANCELLED, ctx);
        strcpy(text, c ? "yes" : "no");
    } else if (strcmp(command, "slot") == 0) {
        const char data[4] = {1, 2, 3, 4};
        char back[4] = {};
        // For "slot" the plug-in stores four bytes in slot 0, reads them back and checks the size.
        // It then requires that reading 8 bytes from that 4-byte slot fails. Any failing step
        // gives "slot bad", which is what a pointer that is not a context produces.
        const int ok = g_ctx->set(ctx, 0, data, 4) && g_ctx->get(ctx, 0, back, 4) && memcmp(data, back, 4) == 0 &&
                       g_ctx->size(ctx, 0) == 4 && !g_ctx->get(ctx, 0, back, 8);
        strcpy(text, ok ? "slot ok" : "slot bad");
    } else if (strcmp(command, "settings") == 0) {
        // Flag starts at 9 and count at -1, so a value the host never wrote shows up in the
        // answer.
        uint8_t flag = 9;
        int32_t count = -1;
        const int a = g_settings->get_setting("Flag", &flag, 1, 0, 3, g_logCtx);
        const int b = g_settings->get_setting("Count", &count, 4, 0, 0, g_logCtx);
        snprintf(text, sizeof text, "%d %d %d %d", a, flag, b, count);
    } else {
        *answer = nullptr;
        *len = 0;
        // An unknown command gets no answer and returns 0, which ask turns into "<failed>".
        return 0;
    }
    *answer = static_cast<char *>(malloc(strlen(text) + 1));
    strcpy(*answer, text);
    *len = uint32_t(strlen(text) + 1);
    return 1;
}
const _iCli g_cli = {cli};

// A resource table as plug-ins had it before entry 12: twelve entries and
// no VK_IF_RES_ENTRIES. The word after it is not part of it; were the host to
// read it as get_file_stream, callers would jump to garbage.
int oldGetFile(vk_handle_t, const char *, const char *, unsigned char **data, uint32_t *size, vk_ctx_t)
{
    *data = static_cast<unsigned char *>(malloc(3));
    memcpy(*data, "old", 3);
    *size = 3;
    return 1;
}
// Only entry 2 is filled and the rest stay null. The after member puts a string pointer exactly
// where a thirteenth entry would sit.
struct sOldRes
{
    void (*entries[12])(void);
    const void *after;
};
const sOldRes g_oldRes = {{nullptr, nullptr, reinterpret_cast<void (*)(void)>(&oldGetFile)}, "not an entry"};

void *getInterface(int type)
{
    switch (type) {
    case VK_IF_PLUGIN: return const_cast<_vk_plugin_t *>(&g_info);
    case VK_IF_CLI: return const_cast<_iCli *>(&g_cli);
    case VK_IF_RES: return const_cast<sOldRes *>(&g_oldRes);
    default: return nullptr;
    }
}
} // namespace

// This is the exported C entry point. The library in noentry.cpp lacks it, and that is why it is
// not taken as a plug-in.
extern "C" __attribute__((visibility("default"))) void *get_interface(int type) { return getInterface(type); }
