/*
 * Runs the real cTestRunner against a fake in-memory port and a fake plug-in manager, whose
 * behaviour comes from the one process-wide sFakePlugin record. SetUp points VESKA_ROOT and
 * XDG_DATA_HOME into a temporary folder and registers the fake port under a virtual path. It also
 * describes one device whose UART item names that path, writes a general script that stores the
 * port handle, and gathers log messages under a mutex. Tests then write their own scripts and call
 * connectRunner, which builds runner and model and waits for initFinished. They run tests with
 * runAndWait and read the results back through status and info.
 */
#pragma once
// A runner on an in-memory port with a fake plug-in manager and scripts
// written into a private root folder.
#include "testrunner/testmodel.h"
#include "testrunner/testrunner.h"
#include "testrunner/teststatus.h"

#include "logeng/logengine.h"
#include "plughost/plughost.h"
#include "portio/fakeport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>

// What the fake plug-in manager offers: optionally a resource table whose
// get_file hands out `deviceChunk`, and a CLI answering `appState`.
struct sFakePlugin
{
    // resPlugin returns null unless this is set, so fakeGetFile can only be reached while it is
    // true.
    bool hasRes = false;
    // fakeBegin reports 1 when this is true and 0 when it is false; it ignores all its other
    // arguments.
    bool beginOk = true;
    // When not empty, fakeGetFile copies these bytes as they are, and only for its one fixed
    // device path.
    QByteArray deviceChunk;           // empty: reading the file fails
    // fakeCli returns this only for the GET_APP_RUN_STATE command; any other command is answered
    // with OK.
    QByteArray appState = "DONE";
    // Counts every fakeCli call; SetUp sets it back to zero along with the rest of the record.
    int cliCalls = 0;
};

// A function-local static gives one record shared by every fake and every test in the process. The
// C callbacks read it here and never through their context argument. SetUp overwrites it with a
// default-constructed value before each test.
inline sFakePlugin &fakePlugin()
{
    static sFakePlugin p;
    return p;
}

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

// A plug-in's Lua module: one function answering 42.
inline int fakeModuleAnswer(lua_State *L)
{
    // Returning 1 tells Lua that one value, the pushed 42, is the function's result.
    lua_pushinteger(L, 42);
    return 1;
}
// Fills the _iScript open slot. It receives the Lua state as void*, registers a global table
// fakeplug holding answer, and returns 1, because luaL_register leaves that table on the stack.
inline int fakeModuleOpen(void *state)
{
    // The {nullptr, nullptr} entry ends the list that luaL_register walks.
    static const luaL_Reg functions[] = {{"answer", fakeModuleAnswer}, {nullptr, nullptr}};
    luaL_register(static_cast<lua_State *>(state), "fakeplug", functions);
    return 1;
}

extern "C" {
inline int fakeBegin(vk_handle_t, const char *, vk_ctx_t) { return fakePlugin().beginOk ? 1 : 0; }
// Fills data and size only for the one fixed path and only when deviceChunk is not empty. Any
// other path, or an empty chunk, returns 0 and leaves both outputs untouched.
inline int fakeGetFile(vk_handle_t, const char *, const char *path, unsigned char **data, uint32_t *size, vk_ctx_t)
{
    if (fakePlugin().deviceChunk.isEmpty() || strcmp(path, "/statfs/veska_tools_tests.out") != 0)
        return 0;
    // This is a reference into the static record, so the copy below takes the chunk's current
    // bytes.
    const QByteArray &c = fakePlugin().deviceChunk;
    *data = static_cast<unsigned char *>(malloc(size_t(c.size())));
    // The buffer from malloc gets no terminator, so size is the only bound on it.
    memcpy(*data, c.constData(), size_t(c.size()));
    *size = uint32_t(c.size());
    return 1;
}
// Increments cliCalls first, so even a failing caller is counted.
inline int fakeCli(vk_handle_t, const char *command, uint32_t, char **answer, uint32_t *len, vk_ctx_t, uint32_t)
{
    ++fakePlugin().cliCalls;
    QByteArray a = strcmp(command, "GET_APP_RUN_STATE") == 0 ? fakePlugin().appState : QByteArray("OK");
    *answer = static_cast<char *>(malloc(size_t(a.size()) + 1));
    // Copies size+1 bytes, taking along the NUL that QByteArray keeps after its data. len counts
    // that NUL too: DONE gives len 5.
    memcpy(*answer, a.constData(), size_t(a.size()) + 1);
    *len = uint32_t(a.size()) + 1;
    return 1;
}
}

// Builds the resource, CLI and script tables once from the C callbacks above. Every other query
// returns empty, zero or null.
class cFakePlughost : public iPlughost
{
public:
    cFakePlughost()
    {
        // Zeroing leaves each _iRes slot that is not set below as null.
        memset(&m_res, 0, sizeof(m_res));
        m_res.begin_transfer = fakeBegin;
        m_res.get_file = fakeGetFile;
        m_cli.cli = fakeCli;
        m_script.open = fakeModuleOpen;
    }
    const _iRes *resPlugin(const port::sIODevice &) override { return fakePlugin().hasRes ? &m_res : nullptr; }
    // Only fakeplug has a Lua module. without-module is listed by pluginNames but has none, so
    // tests can reach both cases.
    const _iScript *pluginInterface(const QString &name) override
    {
        return name == QLatin1String("fakeplug") ? &m_script : nullptr;
    }
    // Returns the same CLI table whatever name or device is asked for.
    const _iCli *cliPluginByName(const QString &) override { return &m_cli; }
    const _iCli *cliPlugin(const port::sIODevice &) override { return &m_cli; }
    void registerContext(void *, pm_progress_cb, int, pm_cancel_cb) override {}
    void unregisterContext(void *) override {}
    QStringList pluginNames() override { return {QStringLiteral("fakeplug"), QStringLiteral("without-module")}; }
    QString pluginTitle(const QString &) override { return {}; }
    int settingsCount(const QString &) override { return 0; }
    const _vk_setting_desc_t *settingsDescriptors(const QString &) override { return nullptr; }
    QSettings *pluginSettings(const QString &) override { return nullptr; }
    const _iFirmware *firmwarePlugin(const port::sIODevice &) override { return nullptr; }
    QString pluginDescription(const QString &) override { return {}; }
    quint32 pluginVersion(const QString &) override { return 0; }
    int contextStatus(void *) override { return 0; }
    void resetContextStatus(void *) override {}

private:
    _iRes m_res;
    _iCli m_cli;
    _iScript m_script;
};

// Waits (processing queued signals) until pred holds or ms pass.
inline bool waitFor(const std::function<bool()> &pred, int ms = 10000)
{
    // pred is checked before any waiting, so a condition that already holds returns at once
    // without processing events.
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > ms)
            return false;
        // Processing events delivers queued cross-thread signals to QSignalSpy objects and to
        // slots on this thread; the short sleep keeps the loop from spinning.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// The general script every fixture gets: stores the handle and offers H().
constexpr const char *kGeneral = R"(
function set_device_handle(name, handle)
  vk_io_device.devices[name].handle = handle
  return true
end
function H() return vk_io_device.devices.UART.handle end
)";

// Each test gets a fresh temporary root and a freshly reset fake record. Only connectRunner, or
// the test itself, creates the runner and the model.
class cRunnerFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Every path below lives under this folder, so a failure here ends SetUp.
        ASSERT_TRUE(m_root.isValid());
        qputenv("VESKA_ROOT", QFile::encodeName(m_root.path()));
        // The user's own scripts live here: never the real user's.
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_root.filePath("userdata")));
        // The record is a process-wide static that an earlier test may have changed, so it is
        // reset here.
        fakePlugin() = sFakePlugin();
        m_port = std::make_shared<port::cFakePort>();
        // This is the same path that the UART item's id names below, so the device description
        // leads to m_port.
        port::registerVirtualPort(QStringLiteral("/fake/testrunner0"), m_port);
        m_device.id = QStringLiteral("RA14Z-FAKE-1");
        m_device.name = QStringLiteral("Fake tracker");
        m_device.type = QStringLiteral("ST GNSS fake");
        port::sIODeviceItem item;
        item.name = QStringLiteral("UART");
        item.type = QStringLiteral("serial");
        item.id = QStringLiteral("/fake/testrunner0");
        item.gpio = QStringList{QStringLiteral("BOOT"), QStringLiteral("RESET")};
        m_device.devices << item;
        // Every fixture gets this general script, so every test script can call H() and
        // set_device_handle.
        writeScript(QStringLiteral("scripts/general/device.lua"), kGeneral);
        // The slot runs in the thread of the log engine object, which need not be the test thread.
        // That is why m_log is guarded by m_logMutex, the same mutex logLines takes.
        QObject::connect(logs::get(), &iLogEngine::messageAdded, logs::get(),
                         [this](const QString &text, int, const QString &) {
                             QMutexLocker l(&m_logMutex);
                             m_log << text;
                         });
    }

    void TearDown() override
    {
        // The model is destroyed first because it was built on the runner's pointer.
        m_model.reset();
        m_runner.reset();
        port::registerVirtualPort(QStringLiteral("/fake/testrunner0"), nullptr);
        // Drops every messageAdded connection whose receiver is the log engine, including the
        // lambda that captures this.
        QObject::disconnect(logs::get(), &iLogEngine::messageAdded, logs::get(), nullptr);
    }

    void writeScript(const QString &relative, const QByteArray &code)
    {
        const QString path = m_root.filePath(relative);
        // Creates missing parent folders: for scripts/general/device.lua it makes scripts/general.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        // ASSERT inside a void helper returns only from writeScript; the calling test keeps
        // running.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(code);
    }

    // Creates the runner and connects; returns the initFinished code.
    int connectRunner(int counter = 1)
    {
        m_runner.reset(new cTestRunner(nullptr, true, &m_pm));
        m_model.reset(new cTestModel(m_runner.get()));
        // The spy is made before init so that an initFinished emitted at once is still counted.
        QSignalSpy init(m_runner.get(), &cTestRunner::initFinished);
        m_runner->init(m_device, counter);
        if (!waitFor([&] { return init.count() > 0; }))
            return -1;
        // Returns -1 if no initFinished arrives within 10 s. Otherwise it returns the first
        // argument of the first emission. These tests see 0 for a good connect, 2 for a failed
        // connect and 3 after a stop.
        const int code = init.first().first().toInt();
        // The model is filled only after a good connect. The true flag makes every test selected,
        // as the model tests show.
        if (code == 0)
            m_model->init(m_device.name, true);
        return code;
    }

    void disconnectRunner()
    {
        QSignalSpy done(m_runner.get(), &cTestRunner::deinitFinished);
        m_runner->deinit();
        ASSERT_TRUE(waitFor([&] { return done.count() > 0; }));
    }

    int status(const QString &test) const
    {
        const int r = m_model->rowOfTest(test);
        return m_model->data(m_model->index(r, testrunner::ColStatus), testrunner::StatusRole).toInt();
    }
    QString info(const QString &test) const
    {
        const int r = m_model->rowOfTest(test);
        return m_model->data(m_model->index(r, testrunner::ColInfo), testrunner::InfoRole).toString();
    }

    // Runs the named tests once each and waits for all of them.
    bool runAndWait(const QStringList &tests, int ms = 10000)
    {
        // The spy counts testFinished from any test. The wait ends once at least as many finishes
        // as queued names have been seen.
        QSignalSpy finished(m_runner.get(), &cTestRunner::testFinished);
        for (const QString &t : tests)
            m_runner->runTest(m_model->cells(m_model->rowOfTest(t)));
        return waitFor([&] { return finished.count() >= tests.size(); }, ms);
    }

    QStringList logLines()
    {
        // sync comes first, then processing events lets queued deliveries to the lambda run before
        // the copy is taken.
        logs::get()->sync();
        QCoreApplication::processEvents();
        QMutexLocker l(&m_logMutex);
        // Returns a copy, so callers can keep it while more log lines arrive.
        return m_log;
    }

    QTemporaryDir m_root;
    // Tests read what scripts wrote through written() and make reads fail through failRead().
    std::shared_ptr<port::cFakePort> m_port;
    port::sIODevice m_device;
    cFakePlughost m_pm;
    std::unique_ptr<cTestRunner> m_runner;
    std::unique_ptr<cTestModel> m_model;
    QMutex m_logMutex;
    QStringList m_log;
};
