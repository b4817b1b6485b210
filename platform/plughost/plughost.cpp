/*
 * Loads each library in the plug-ins directory, in file-name order, and keeps it only when it
 * exports get_interface, gives plug-in information with name and init, has a non-empty unique name
 * and a successful init. Each plug-in receives the core table, through which it fetches the
 * serial, flow, settings, context-data and GPIO tables; its sPlugin serves as the log context that
 * lets logging and settings identify it. Operation contexts sit in a mutex-guarded map filled by
 * registerContext and read by the flow callbacks. pm::get creates the single manager lazily, and
 * release or a reload deletes it, deinitialising and unloading every plug-in.
 */
#include "plughost/plughost.h"
#include "ctxstore/context.h"
#include "logeng/logengine.h"
#include "vkbase/paths.h"
#include "vkbase/text1251.h"
#include "vkbase/timescale.h"
#include "vkbase/version.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <QMap>
#include <QMutex>
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// One loaded library with its resolved entry points, owned through a unique_ptr in the manager's
// vector, so its address stays fixed while plug-ins hold it as their log context.
struct sPlugin
{
    QString name;
    QString file;
    std::unique_ptr<QLibrary> lib;
    vk_get_interface_fn getInterface = nullptr;
    const _vk_plugin_t *info = nullptr;
    // Created lazily by settingsOf for the GUI side and reset before the library is unloaded.
    std::unique_ptr<QSettings> settings;
    // The plug-in's resource table at full length: entries its table does not
    // have are NULL, so callers never read past the end of an older table.
    _iRes res{};
    // Set only when copyResTable found a table; interfaceFor checks this flag and does not ask the
    // plug-in again.
    bool hasRes = false;
};

// Every _iRes entry is one function pointer.
static_assert(sizeof(_iRes) == 13 * sizeof(void (*)(void)), "_iRes grew: update kResEntriesBefore14");

// Entries of an _iRes table from a plug-in that does not say its length.
constexpr uint32_t kResEntriesBefore14 = 12;

// Copies the plug-in's resource table into p->res once, after init. The count is capped at the
// host's table length: a reported count of 20 copies 13 entries, and no count copies 12, leaving
// entry 12 as the null from res{}.
void copyResTable(sPlugin *p)
{
    const void *table = p->getInterface(VK_IF_RES);
    if (!table)
        return;
    const auto *count = static_cast<const uint32_t *>(p->getInterface(VK_IF_RES_ENTRIES));
    const size_t entries = std::min<size_t>(count ? *count : kResEntriesBefore14,
                                            sizeof(_iRes) / sizeof(void (*)(void)));
    std::memcpy(&p->res, table, entries * sizeof(void (*)(void)));
    p->hasRes = true;
}

// Callbacks and last status of one context; the default entry that QMap::value returns for an
// unknown key has no callbacks and status OK.
struct sContextEntry
{
    pm_progress_cb progress = nullptr;
    pm_cancel_cb cancel = nullptr;
    int status = VK_STATUS_OK;
};

// Guards g_contexts. The flow functions copy a callback out under the lock and call it after
// releasing the lock, so a callback may call the flow functions again without blocking on this
// mutex.
QMutex g_ctxMutex;
QMap<void *, sContextEntry> g_contexts;

// Expert mode is on when VESKA_EXPERT is exactly "1" or, once a QCoreApplication exists, when
// either override switch is among its arguments; before the application object exists only the
// environment counts.
bool expertMode()
{
    if (qgetenv("VESKA_EXPERT") == "1")
        return true;
    if (!QCoreApplication::instance())
        return false;
    for (const QString &a : QCoreApplication::arguments())
        if (a == QLatin1String("/useoverrides") || a == QLatin1String("/useovr"))
            return true;
    return false;
}

// ---- host service tables ------------------------------------------------

void *hostGetInterface(int type);

uint32_t hostVersion() { return 1; }

// The text is formatted into a 2048-byte buffer, so vsnprintf cuts longer lines. logCtx is the
// sPlugin passed to init and supplies the plug-in's name as the sub-source; a null context logs as
// PLUGIN.
void hostLog(int level, void *logCtx, const char *format, ...)
{
    if (!format)
        return;
    char buf[2048];
    va_list ap;
    va_start(ap, format);
    vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    const auto *p = static_cast<const sPlugin *>(logCtx);
    const QString sub = p ? p->name : QStringLiteral("PLUGIN");
    logs::get()->addMessage(vk::fromLocal8(buf), level, QDateTime::currentDateTime(), QStringLiteral("PLUGIN"), sub);
}

void hostSleep(uint32_t ms) { vk::sleepMs(ms); }

int hostExpert() { return expertMode() ? 1 : 0; }

// Positional initialisation: the order must match the _vk_core_t fields.
const _vk_core_t g_core = {hostGetInterface, hostVersion, hostLog, hostSleep, hostExpert};

int serOpen(vk_handle_t h) { return port::open(h); }
int serClose(vk_handle_t h) { return port::close(h); }
int serIsOpen(vk_handle_t h) { return port::is_open(h); }
int serBaud(vk_handle_t h, uint32_t b) { return port::set_baud_rate(h, b); }
int serFlush(vk_handle_t h) { return port::flush(h); }
// Reads into a local count so that a null got is allowed; port::read's result is passed through
// unchanged.
int serRead(vk_handle_t h, void *buf, uint32_t n, uint32_t *got, uint32_t t)
{
    unsigned g = 0;
    const int r = port::read(h, buf, n, &g, t);
    if (got)
        *got = g;
    return r;
}
// Same pattern as serRead: a null w is allowed.
int serWrite(vk_handle_t h, const void *d, uint32_t n, uint32_t *w)
{
    unsigned x = 0;
    const int r = port::write(h, d, n, &x);
    if (w)
        *w = x;
    return r;
}
const _vk_serial_t g_serial = {serOpen, serClose, serIsOpen, serBaud, serFlush, serRead, serWrite};

// Clamps percent to 100 before calling the context's progress callback; a null or unregistered
// context has no callback, and nothing happens.
void flowProgress(uint8_t percent, vk_ctx_t ctx)
{
    pm_progress_cb cb = nullptr;
    {
        QMutexLocker l(&g_ctxMutex);
        cb = g_contexts.value(ctx).progress;
    }
    if (cb)
        cb(percent > 100 ? 100 : percent);
}
// Updates a registered context. A non-null unknown context gets a new entry without callbacks, so
// that flowStatus reports the status later; the entry stays until unregisterContext removes it. A
// null context is ignored.
void flowSetStatus(int status, vk_ctx_t ctx)
{
    QMutexLocker l(&g_ctxMutex);
    auto it = g_contexts.find(ctx);
    if (it != g_contexts.end())
        it->status = status;
    else if (ctx)
        g_contexts.insert(ctx, sContextEntry{nullptr, nullptr, status});
}
// Returns 1 only when the context has a cancel callback and that callback returns true.
int flowCancelled(vk_ctx_t ctx)
{
    pm_cancel_cb cb = nullptr;
    {
        QMutexLocker l(&g_ctxMutex);
        cb = g_contexts.value(ctx).cancel;
    }
    return cb && cb() ? 1 : 0;
}
// Unknown contexts report VK_STATUS_OK through the default entry.
int flowStatus(vk_ctx_t ctx)
{
    QMutexLocker l(&g_ctxMutex);
    return g_contexts.value(ctx).status;
}
const _vk_flow_t g_flow = {flowProgress, flowSetStatus, flowCancelled, flowStatus};

QSettings *settingsOf(const sPlugin *p);
// Plug-ins read settings from their worker threads while the settings dialog
// writes through the shared store on the GUI thread: each call gets its own
// QSettings object (they share the file and its cache safely).
std::unique_ptr<QSettings> threadSettingsOf(const sPlugin *p)
{
    // With no plug-in (null log context) there is no store, and both settings calls fail.
    if (!p)
        return nullptr;
    auto s = std::make_unique<QSettings>(QString::fromLatin1(vk::kOrganization), QString::fromLatin1(vk::kApplication));
    s->beginGroup(QStringLiteral("Plugins/") + p->name);
    return s;
}
const _vk_setting_desc_t *descriptorOf(const sPlugin *p, const char *key);

// Stores the text under the plug-in's group and syncs at once, so the value is written before the
// call returns; a null value is stored as empty text.
int setSetting(const char *key, const char *value, void *logCtx)
{
    const auto *p = static_cast<const sPlugin *>(logCtx);
    std::unique_ptr<QSettings> s = threadSettingsOf(p);
    if (!s || !key)
        return 0;
    s->setValue(vk::fromLocal8(key), vk::fromLocal8(value ? value : ""));
    s->sync();
    return 1;
}

// Settings are read from the plug-in's group. The fourth argument is ignored, and kind selects how
// the value is converted for the buffer.
int getSetting(const char *key, void *buffer, uint32_t size, int, int kind, void *logCtx)
{
    const auto *p = static_cast<const sPlugin *>(logCtx);
    std::unique_ptr<QSettings> s = threadSettingsOf(p);
    if (!s || !key || !buffer)
        return 0;
    const QString k = vk::fromLocal8(key);
    const _vk_setting_desc_t *d = descriptorOf(p, key);
    QVariant v = s->value(k);
    // A missing value, or one that converts to empty text, falls back to the descriptor's default;
    // a key with neither a value nor a descriptor fails.
    if (!v.isValid() || v.toString().isEmpty()) {
        if (!d)
            return 0;
        // The descriptor's own kind picks def_text (kind 2) or def_value, independent of the kind
        // requested.
        v = d->kind == 2 ? QVariant(vk::fromLocal8(d->def_text ? d->def_text : "")) : QVariant(d->def_value);
    }
    bool ok = true;
    switch (kind) {
    case 0: {
        if (size < sizeof(int32_t))
            return 0;
        // The value is copied even when conversion fails; non-numeric text stores 0 and returns 0.
        const int32_t x = int32_t(v.toInt(&ok));
        memcpy(buffer, &x, sizeof x);
        return ok ? 1 : 0;
    }
    case 1: {
        if (size < sizeof(double))
            return 0;
        const double x = v.toDouble(&ok);
        memcpy(buffer, &x, sizeof x);
        return ok ? 1 : 0;
    }
    case 2: {
        if (size == 0)
            return 0;
        const QByteArray t = vk::toLocal8(v.toString());
        // The copy is cut to size-1 bytes to leave room for the NUL: size 4 with text "abcdef"
        // stores "abc".
        const uint32_t n = qMin<uint32_t>(uint32_t(t.size()), size - 1);
        memcpy(buffer, t.constData(), n);
        static_cast<char *>(buffer)[n] = 0;
        return 1;
    }
    case 3: {
        if (size < 1)
            return 0;
        const QString t = v.toString().trimmed().toLower();
        // Only "true", "1" or "on" (any case, surrounding spaces ignored) give 1. Any other text
        // gives 0 and still succeeds, so a def_value of 2 reads as 0.
        const uint8_t x = (t == QLatin1String("true") || t == QLatin1String("1") || t == QLatin1String("on")) ? 1 : 0;
        *static_cast<uint8_t *>(buffer) = x;
        return 1;
    }
    default:
        return 0;
    }
}
const _vk_settings_t g_settings = {setSetting, getSetting};

// Only pointers that cContext::isContext accepts are used as data contexts; any other context
// makes the slot calls return 0.
cContext *asContext(vk_ctx_t ctx) { return cContext::isContext(ctx) ? static_cast<cContext *>(ctx) : nullptr; }
uint32_t ctxSize(vk_ctx_t ctx, uint32_t slot)
{
    cContext *c = asContext(ctx);
    return c ? c->size(slot) : 0;
}
int ctxGet(vk_ctx_t ctx, uint32_t slot, void *buf, uint32_t size)
{
    cContext *c = asContext(ctx);
    return c && c->get(slot, buf, size) ? 1 : 0;
}
int ctxSet(vk_ctx_t ctx, uint32_t slot, const void *buf, uint32_t size)
{
    cContext *c = asContext(ctx);
    return c && c->set(slot, buf, size) ? 1 : 0;
}
int ctxClear(vk_ctx_t ctx)
{
    cContext *c = asContext(ctx);
    if (!c)
        return 0;
    c->clear();
    return 1;
}
const _vk_ctxdata_t g_ctxdata = {ctxSize, ctxGet, ctxSet, ctxClear};

int gpioGet(vk_handle_t h, const char *line, uint8_t *state) { return port::gpio_get_state(h, line, state); }
int gpioSet(vk_handle_t h, const char *line, uint8_t state) { return port::gpio_set_state(h, line, state); }
const _vk_gpio_t g_gpio = {gpioGet, gpioSet};

// Serves the host tables by interface number. The const_cast only fits the void* return type. Any
// other number, including the plug-in-side ones, gives null.
void *hostGetInterface(int type)
{
    switch (type) {
    case VK_IF_SERIAL: return const_cast<_vk_serial_t *>(&g_serial);
    case VK_IF_FLOW: return const_cast<_vk_flow_t *>(&g_flow);
    case VK_IF_SETTINGS: return const_cast<_vk_settings_t *>(&g_settings);
    case VK_IF_CTXDATA: return const_cast<_vk_ctxdata_t *>(&g_ctxdata);
    case VK_IF_GPIO: return const_cast<_vk_gpio_t *>(&g_gpio);
    default: return nullptr;
    }
}

// ---- the manager --------------------------------------------------------

class cPlughost : public iPlughost
{
public:
    // Loading runs in the constructor, so the first pm::get loads every plug-in.
    cPlughost() { load(); }

    // For each plug-in, deinit runs while the library is still loaded, then its QSettings is
    // dropped, and only then is the library unloaded.
    ~cPlughost() override
    {
        for (auto &p : m_plugins) {
            if (p->info && p->info->deinit)
                p->info->deinit();
            p->settings.reset();
            p->lib->unload();
        }
    }

    // Returns the host-side full-length copy, never the plug-in's own table.
    const _iRes *resPlugin(const port::sIODevice &device) override
    {
        return static_cast<const _iRes *>(interfaceFor(device, VK_IF_RES));
    }
    const _iScript *pluginInterface(const QString &name) override
    {
        sPlugin *p = find(name);
        return p ? static_cast<const _iScript *>(p->getInterface(VK_IF_SCRIPT)) : nullptr;
    }
    const _iCli *cliPluginByName(const QString &name) override
    {
        sPlugin *p = find(name);
        return p ? static_cast<const _iCli *>(p->getInterface(VK_IF_CLI)) : nullptr;
    }
    const _iCli *cliPlugin(const port::sIODevice &device) override
    {
        return static_cast<const _iCli *>(interfaceFor(device, VK_IF_CLI));
    }
    const _iFirmware *firmwarePlugin(const port::sIODevice &device) override
    {
        return static_cast<const _iFirmware *>(interfaceFor(device, VK_IF_FIRMWARE));
    }
    // Replaces any earlier entry for the same pointer, which resets its status to OK; a null
    // context is ignored, and so is the int argument.
    void registerContext(void *context, pm_progress_cb progress, int, pm_cancel_cb cancel) override
    {
        if (!context)
            return;
        QMutexLocker l(&g_ctxMutex);
        g_contexts.insert(context, sContextEntry{progress, cancel, VK_STATUS_OK});
    }
    // Entries, including those flowSetStatus created, stay in the map until they are removed here.
    void unregisterContext(void *context) override
    {
        QMutexLocker l(&g_ctxMutex);
        g_contexts.remove(context);
    }
    int contextStatus(void *context) override { return flowStatus(context); }
    void resetContextStatus(void *context) override
    {
        QMutexLocker l(&g_ctxMutex);
        auto it = g_contexts.find(context);
        if (it != g_contexts.end())
            it->status = VK_STATUS_OK;
    }
    QStringList pluginNames() override
    {
        QStringList names;
        for (auto &p : m_plugins)
            names << p->name;
        return names;
    }
    QString pluginTitle(const QString &name) override
    {
        sPlugin *p = find(name);
        if (!p)
            return QString();
        const QString d = pluginDescription(name);
        // For example, a plug-in named "gnss" with description "boot" gives "gnss - boot"; without
        // a description the title is just the name.
        return d.isEmpty() ? p->name : QStringLiteral("%1 - %2").arg(p->name, d);
    }
    QString pluginDescription(const QString &name) override
    {
        sPlugin *p = find(name);
        // info is non-null for every stored plug-in because load rejects libraries without it.
        return p && p->info->description ? vk::fromLocal8(p->info->description()) : QString();
    }
    quint32 pluginVersion(const QString &name) override
    {
        sPlugin *p = find(name);
        return p && p->info->version ? p->info->version() : 0;
    }
    int settingsCount(const QString &name) override
    {
        sPlugin *p = find(name);
        const _vk_setting_desc_t *d = nullptr;
        // The descriptor pointer is discarded here, and a negative count from the plug-in becomes
        // 0.
        return p && p->info->settings ? qMax(0, p->info->settings(&d)) : 0;
    }
    const _vk_setting_desc_t *settingsDescriptors(const QString &name) override
    {
        sPlugin *p = find(name);
        const _vk_setting_desc_t *d = nullptr;
        if (p && p->info->settings && p->info->settings(&d) > 0)
            return d;
        return nullptr;
    }
    QSettings *pluginSettings(const QString &name) override
    {
        sPlugin *p = find(name);
        return p ? settingsOf(p) : nullptr;
    }

private:
    // Exact-name linear search; names are unique because load refuses duplicates.
    sPlugin *find(const QString &name)
    {
        for (auto &p : m_plugins)
            if (p->name == name)
                return p.get();
        return nullptr;
    }

    // gnssboot-style plug-ins serve tracker ports ("ST GNSS ...") and ttys given by hand.
    void *interfaceFor(const port::sIODevice &device, int type)
    {
        if (!device.type.startsWith(QLatin1String("ST GNSS")) && device.flag != 2)
            return nullptr;
        // Plug-ins are tried in load order, and the first that serves the type wins. For resources
        // only the copied table counts, so plug-ins without one are skipped.
        for (auto &p : m_plugins) {
            if (type == VK_IF_RES) {
                if (p->hasRes)
                    return &p->res;
            } else if (void *t = p->getInterface(type)) {
                return t;
            }
        }
        return nullptr;
    }

    // Every rejection logs its reason and unloads the library. The duplicate-name check runs
    // before init, so a second library with the same name is never initialised.
    void load()
    {
        QDir dir(vk::pluginsDir());
        const QStringList files = dir.entryList(QDir::Files | QDir::Readable, QDir::Name);
        for (const QString &f : files) {
            const QString path = dir.absoluteFilePath(f);
            if (!QLibrary::isLibrary(path))
                continue;
            auto p = std::make_unique<sPlugin>();
            p->file = path;
            p->lib = std::make_unique<QLibrary>(path);
            if (!p->lib->load()) {
                logs::local(QStringLiteral("Plug-in %1 not loaded: %2").arg(f, p->lib->errorString()), iLogEngine::ERROR);
                continue;
            }
            p->getInterface = reinterpret_cast<vk_get_interface_fn>(p->lib->resolve("get_interface"));
            if (!p->getInterface) {
                logs::local(QStringLiteral("Plug-in %1 not used: no get_interface entry").arg(f), iLogEngine::ERROR);
                p->lib->unload();
                continue;
            }
            p->info = static_cast<const _vk_plugin_t *>(p->getInterface(VK_IF_PLUGIN));
            if (!p->info || !p->info->name || !p->info->init) {
                logs::local(QStringLiteral("Plug-in %1 not used: no plug-in information").arg(f), iLogEngine::ERROR);
                p->lib->unload();
                continue;
            }
            p->name = vk::fromLocal8(p->info->name());
            if (p->name.isEmpty() || find(p->name)) {
                logs::local(QStringLiteral("Plug-in %1 not used: empty or duplicate name").arg(f), iLogEngine::ERROR);
                p->lib->unload();
                continue;
            }
            // p.get() becomes the plug-in's log context; it stays valid because the unique_ptr,
            // not the object, moves into the vector.
            if (!p->info->init(&g_core, p.get())) {
                logs::local(QStringLiteral("Plug-in %1 not used: its init failed").arg(p->name), iLogEngine::ERROR);
                p->lib->unload();
                continue;
            }
            // The table is copied only after a successful init, so the plug-in can set it up
            // during init.
            copyResTable(p.get());
            logs::local(QStringLiteral("Plug-in %1 loaded from %2").arg(p->name, path), iLogEngine::DEBUG);
            m_plugins.push_back(std::move(p));
        }
    }

    std::vector<std::unique_ptr<sPlugin>> m_plugins;
};

// Serialises the lazy creation of the per-plug-in QSettings handed to the GUI.
QMutex g_settingsMutex;

// Every call returns the same object, owned by the sPlugin and destroyed before unload; const is
// cast away only to fill this cache.
QSettings *settingsOf(const sPlugin *p)
{
    if (!p)
        return nullptr;
    QMutexLocker l(&g_settingsMutex);
    auto *mp = const_cast<sPlugin *>(p);
    if (!mp->settings) {
        mp->settings = std::make_unique<QSettings>(QString::fromLatin1(vk::kOrganization),
                                                   QString::fromLatin1(vk::kApplication));
        mp->settings->beginGroup(QStringLiteral("Plugins/") + p->name);
    }
    return mp->settings.get();
}

// Searches the plug-in's descriptor array for an exact key match; returns null when the plug-in
// declares no settings or the key is unknown.
const _vk_setting_desc_t *descriptorOf(const sPlugin *p, const char *key)
{
    if (!p || !p->info->settings || !key)
        return nullptr;
    const _vk_setting_desc_t *d = nullptr;
    const int n = p->info->settings(&d);
    for (int i = 0; d && i < n; ++i)
        if (d[i].key && strcmp(d[i].key, key) == 0)
            return &d[i];
    return nullptr;
}

QMutex g_pmMutex;
cPlughost *g_pm = nullptr;

} // namespace

namespace pm {

// When reload is true, the current manager is deleted first, deinitialising and unloading every
// plug-in, and a new one loads them again. Tables and QSettings pointers obtained before then no
// longer refer to live objects.
iPlughost *get(bool reload)
{
    QMutexLocker l(&g_pmMutex);
    if (reload) {
        delete g_pm;
        g_pm = nullptr;
    }
    if (!g_pm)
        g_pm = new cPlughost();
    return g_pm;
}

// Deletes the manager; a later get loads the plug-ins again.
void release()
{
    QMutexLocker l(&g_pmMutex);
    delete g_pm;
    g_pm = nullptr;
}

// The same core table that plug-ins receive in init.
const _vk_core_t *hostCore() { return &g_core; }

} // namespace pm
