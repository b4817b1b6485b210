// The plug-in manager with a tiny plug-in: loading and refusing, host
// services, context callbacks and settings.
#include "ctxstore/context.h"
#include "logeng/logengine.h"
#include "plughost/plughost.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <atomic>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

// Holds the last percentage the progress callback received; -1 means nothing was reported, and the
// unregistered-context check depends on that.
std::atomic<int> g_lastProgress{-1};
// The cancel callback returns this flag, so the test sets it between two asks and the plug-in sees
// first "no" and then "yes".
std::atomic<bool> g_cancel{false};
void onProgress(quint8 p) { g_lastProgress = p; }
bool onCancel() { return g_cancel; }

class Plughost : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        root = new QTemporaryDir;
        QDir(root->path()).mkpath(QStringLiteral("plugins"));
        QDir(root->path()).mkpath(QStringLiteral("bin"));
        // The three libraries are a working plug-in, one the manager must refuse, and one with no
        // entry point. All three sit in one plugins folder so a single load meets every case.
        const QString src = QString::fromLocal8Bit(qgetenv("VESKA_TEST_PLUGINS"));
        for (const char *lib : {"libvktestplugin.so", "libvkbrokenplugin.so", "libvknoentryplugin.so"})
            QFile::copy(src + QLatin1Char('/') + QLatin1String(lib), root->path() + QStringLiteral("/plugins/") + QLatin1String(lib));
        // This is set once for the whole suite, before any test obtains the manager.
        qputenv("VESKA_ROOT", root->path().toLocal8Bit());
    }
    static void TearDownTestSuite()
    {
        // The manager is released before root is deleted, so it lets go of the plug-ins while the
        // files it loaded them from still exist.
        pm::release();
        delete root;
    }
    static QTemporaryDir *root;
};
QTemporaryDir *Plughost::root = nullptr;

// Sends one command through the plug-in's cli entry, passing 1000 as the last argument. Returns
// "<failed>" unless the call returns 1. The answer buffer is malloc'd by the plug-in and freed
// here after it is copied into the QString.
QString ask(const _iCli *cli, const char *cmd, void *ctx)
{
    char *answer = nullptr;
    uint32_t len = 0;
    if (cli->cli(nullptr, cmd, uint32_t(strlen(cmd)), &answer, &len, ctx, 1000) != 1)
        return QStringLiteral("<failed>");
    const QString s = QString::fromLatin1(answer);
    free(answer);
    return s;
}

TEST_F(Plughost, loadsWorkingPluginsAndRefusesBrokenOnes)
{
    // Only testplug is listed, because the broken library and the library without an entry point
    // are refused. The version and the settings count come straight from testplugin's version()
    // and settings().
    iPlughost *pm = pm::get(true);
    EXPECT_EQ(pm->pluginNames(), QStringList{QStringLiteral("testplug")});
    EXPECT_NE(pm->cliPluginByName(QStringLiteral("testplug")), nullptr);
    EXPECT_EQ(pm->cliPluginByName(QStringLiteral("broken")), nullptr);
    EXPECT_EQ(pm->pluginVersion(QStringLiteral("testplug")), 0x01000000u);
    EXPECT_EQ(pm->settingsCount(QStringLiteral("testplug")), 2);
    ASSERT_NE(pm->settingsDescriptors(QStringLiteral("testplug")), nullptr);
    EXPECT_STREQ(pm->settingsDescriptors(QStringLiteral("testplug"))[0].key, "Flag");
    EXPECT_EQ(pm->pluginInterface(QStringLiteral("testplug")), nullptr) << "no script table";
}

TEST_F(Plughost, matchesTrackerPortsAndHandGivenTtysOnly)
{
    // byHand has the same "Serial port" type as plain, unless its path is marked. It differs only
    // in what deviceForPath fills in, such as flag 2 and a UART item, and that is enough for it to
    // match.
    iPlughost *pm = pm::get();
    port::sIODevice tracker;
    tracker.type = QStringLiteral("ST GNSS simulated tracker");
    port::sIODevice plain;
    plain.type = QStringLiteral("Serial port");
    port::sIODevice byHand = port::deviceForPath(QStringLiteral("/dev/pts/77"));
    EXPECT_NE(pm->cliPlugin(tracker), nullptr);
    EXPECT_EQ(pm->cliPlugin(plain), nullptr);
    EXPECT_NE(pm->cliPlugin(byHand), nullptr);
}

TEST_F(Plughost, AResourceTableFromBeforeStreamingGetsOnlyItsOwnEntries)
{
    iPlughost *pm = pm::get();
    port::sIODevice tracker;
    tracker.type = QStringLiteral("ST GNSS simulated tracker");
    // testplugin answers VK_IF_RES with a twelve-entry table whose third entry is its get_file.
    // The host must take only those twelve entries and leave the streaming entries null.
    const _iRes *res = pm->resPlugin(tracker);
    ASSERT_NE(res, nullptr);
    EXPECT_EQ(res->get_file_stream, nullptr) << "read past the end of a twelve-entry table";
    EXPECT_EQ(res->put_file_stream, nullptr);
    ASSERT_NE(res->get_file, nullptr);
    unsigned char *data = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(res->get_file(nullptr, "id", "/f", &data, &size, nullptr), 1);
    EXPECT_EQ(QByteArray(reinterpret_cast<char *>(data), int(size)), QByteArray("old"));
    free(data);
}

TEST_F(Plughost, progressCancelAndStatusReachTheContextsCallbacks)
{
    iPlughost *pm = pm::get();
    const _iCli *cli = pm->cliPluginByName(QStringLiteral("testplug"));
    ASSERT_NE(cli, nullptr);
    cContext ctx;
    // After this, the plug-in's flow calls made with &ctx reach onProgress and onCancel.
    pm->registerContext(&ctx, onProgress, 0, onCancel);
    EXPECT_EQ(ask(cli, "progress", &ctx), QStringLiteral("done"));
    // The plug-in reports 0, 50 and 100, so the last value seen is 100.
    EXPECT_EQ(g_lastProgress.load(), 100);
    EXPECT_EQ(ask(cli, "cancel?", &ctx), QStringLiteral("no"));
    g_cancel = true;
    EXPECT_EQ(ask(cli, "cancel?", &ctx), QStringLiteral("yes"));
    // The plug-in set the cancelled status when it saw the flag, and the manager keeps that status
    // for this context.
    EXPECT_EQ(pm->contextStatus(&ctx), VK_STATUS_CANCELLED);
    EXPECT_EQ(ask(cli, "slot", &ctx), QStringLiteral("slot ok"));
    // The flag is cleared after unregistering, so the asks below and the later tests see no
    // cancel.
    pm->unregisterContext(&ctx);
    g_cancel = false;

    // An unregistered context has no callbacks: nothing is reported, nothing is cancelled.
    g_lastProgress = -1;
    cContext other;
    EXPECT_EQ(ask(cli, "progress", &other), QStringLiteral("done"));
    EXPECT_EQ(g_lastProgress.load(), -1);
    // A pointer that is not a context has no data slots.
    int notAContext = 0;
    EXPECT_EQ(ask(cli, "slot", &notAContext), QStringLiteral("slot bad"));
}

TEST_F(Plughost, settingsComeFromTheStoreWithDescriptorDefaults)
{
    iPlughost *pm = pm::get();
    QSettings *s = pm->pluginSettings(QStringLiteral("testplug"));
    ASSERT_NE(s, nullptr);
    // The store is scoped to the plug-in's group, so remove(QString()) clears every key in it. The
    // next ask then sees only descriptor defaults.
    EXPECT_EQ(s->group(), QStringLiteral("Plugins/testplug"));
    s->remove(QString());
    s->sync();
    const _iCli *cli = pm->cliPluginByName(QStringLiteral("testplug"));
    // The four numbers are get_setting's result and value for Flag, then the same for Count. Here
    // 1 and 7 are the last fields of g_desc.
    EXPECT_EQ(ask(cli, "settings", nullptr), QStringLiteral("1 1 1 7")) << "defaults";
    s->setValue(QStringLiteral("Flag"), false);
    s->setValue(QStringLiteral("Count"), 12);
    s->sync(); // the dialog syncs on OK; plug-ins read through their own store objects
    EXPECT_EQ(ask(cli, "settings", nullptr), QStringLiteral("1 0 1 12"));
    // The group is cleared again so the store keeps no test values.
    s->remove(QString());
}

} // namespace

int main(int argc, char **argv)
{
    // The application object exists before any test runs, so QSettings and the manager have one to
    // work with.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
