// The Firmwares page offscreen: a package that cannot be used leaves Start
// off with the reason shown; a good package programs a simulated tracker and
// the page ends with its verdict. With VESKA_SCREENSHOT=FILE the finished page
// is saved as a picture.
#include "pagelib/flashpage.h"
#include "simharness.h"

#include "logeng/logengine.h"
#include "plughost/plughost.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>
#include <QDragEnterEvent>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QSettings>
#include <QCheckBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "e2esupport.h"

using namespace e2e;

namespace {

// Writes a package folder that the page accepts. It holds a boot image of 0x20000 + 2048 bytes, an
// application image tagged with board and version, a map file and a manifest naming them. Each
// image comes from randomData with a different second argument.
void makePackage(const QString &dir)
{
    QByteArray boot = randomData(0x20000 + 2048, 1);
    // Bytes 516 to 519 hold the boot image's version word, read back low byte first. The usable
    // package sets it to 9.
    boot[516] = 9;
    boot[517] = boot[518] = boot[519] = 0;
    QByteArray app = randomData(90000, 2);
    const QByteArray tag = "VESKA-FW board=VESKA-PAGE version=3.0.1";
    // The tag overwrites random bytes at offset 64 and keeps the image size. Its version=3.0.1 is
    // what the simulator reports as fw=3.0.1 once the image is programmed.
    app.replace(64, tag.size(), tag);
    ASSERT_TRUE(writeAll(dir + QStringLiteral("/boot.bin"), boot));
    ASSERT_TRUE(writeAll(dir + QStringLiteral("/app.bin"), app));
    ASSERT_TRUE(writeAll(dir + QStringLiteral("/map.bin"), randomData(8000, 3)));
    // app5 and map5 reuse the same two files. start_addr and version are hex strings, and 0x301 is
    // the firmware number quoted in the final verdict.
    ASSERT_TRUE(writeAll(dir + QStringLiteral("/manifest.json"),
                         "{\"boot\": \"boot.bin\", \"app\": \"app.bin\", \"map\": \"map.bin\", \"app5\": \"app.bin\","
                         " \"map5\": \"map.bin\", \"start_addr\": \"0x100000\", \"version\": \"0x301\"}"));
}

// Returns the first child of type T whose "text" property equals text, or the first child of that
// type when text is empty, and nullptr when none matches. A widget without a text property reads
// as an empty string, so it never matches a nonempty text.
template <class T> T *child(QWidget *w, const QString &text = QString())
{
    for (T *c : w->findChildren<T *>())
        if (text.isEmpty() || c->property("text").toString() == text)
            return c;
    return nullptr;
}

} // namespace

TEST(FlashPage, APackageThatCannotBeUsedKeepsStartOffAndSaysWhy)
{
    cFlashPage page;
    page.resize(900, 700);
    page.show();
    QTemporaryDir dir;
    // The manifest's boot entry climbs two folders up. loadPackage refuses a path that resolves
    // outside the package folder, and the verdict label gives that as the reason.
    ASSERT_TRUE(writeAll(dir.filePath(QStringLiteral("manifest.json")), "{\"boot\": \"../../etc/passwd\"}"));
    EXPECT_FALSE(page.loadPackage(dir.path()));
    // Start is found by its caption. A refused package must leave it disabled.
    QPushButton *start = child<QPushButton>(&page, QStringLiteral("Start"));
    ASSERT_NE(start, nullptr);
    EXPECT_FALSE(start->isEnabled());
    auto *verdict = page.findChild<QLabel *>(QStringLiteral("FlashVerdict"));
    ASSERT_NE(verdict, nullptr);
    EXPECT_TRUE(verdict->text().contains(QStringLiteral("leaves the package folder"))) << verdict->text().toStdString();
}

TEST(FlashPage, ThePluginSettingsAreOneValueWhicheverControlChangesThem)
{
    // The plug-in's own settings are reached through the plug-in manager. A null manager or store
    // fails the test with a message instead of dereferencing null.
    QSettings *store = pm::get(false) ? pm::get(false)->pluginSettings(QStringLiteral("gnssboot")) : nullptr;
    ASSERT_NE(store, nullptr) << "the device plug-in is not loaded";
    // The value is stored as the string "true" before the page exists, so the first activation
    // must show the box ticked.
    store->setValue(QStringLiteral("Nor erase"), QStringLiteral("true"));
    cFlashPage page;
    page.setActive(true);
    QCheckBox *nor = nullptr;
    // The box is found by the start of its caption. If several boxes match, the last one wins.
    for (QCheckBox *c : page.findChildren<QCheckBox *>())
        if (c->text().startsWith(QStringLiteral("NOR erase")))
            nor = c;
    ASSERT_NE(nor, nullptr);
    EXPECT_TRUE(nor->isChecked());
    // the Plugin settings dialog unticks it while the page is open
    store->setValue(QStringLiteral("Nor erase"), QStringLiteral("false"));
    page.setActive(false);
    // The change made behind the page's back shows only after the page is deactivated and
    // activated again; the test relies on reactivation, not on a notification.
    page.setActive(true);
    EXPECT_FALSE(nor->isChecked()) << "the page shows the setting";
    EXPECT_EQ(store->value(QStringLiteral("Nor erase")).toString(), QStringLiteral("false")) << "and does not write it back";
    // the page's own box changes the one setting too
    nor->setChecked(true);
    // Ticking the page's box writes the same settings key that the plug-in settings use.
    EXPECT_TRUE(store->value(QStringLiteral("Nor erase")).toBool());
    // Puts the stored value back to "true" so later tests in this process start from the same
    // setting.
    store->setValue(QStringLiteral("Nor erase"), QStringLiteral("true"));
}

TEST(FlashPage, APackageIsCheckedWhenItIsChosenTypedOrDropped)
{
    cFlashPage page;
    page.resize(900, 700);
    page.show();
    auto *verdict = page.findChild<QLabel *>(QStringLiteral("FlashVerdict"));
    auto *path = page.findChild<QLineEdit *>(QStringLiteral("PackagePath"));
    QPushButton *start = child<QPushButton>(&page, QStringLiteral("Start"));
    ASSERT_TRUE(verdict && path && start);
    EXPECT_FALSE(path->isReadOnly());

    QTemporaryDir good, noManifest, notBoot, zipDir;
    // good and notBoot start as identical packages; notBoot then gets a different version word.
    // noManifest holds only a boot image.
    makePackage(good.path());
    makePackage(notBoot.path());
    {
        QByteArray boot = readAll(notBoot.filePath(QStringLiteral("boot.bin")));
        // The word is written low byte first into bytes 516 to 519, the order in which the page
        // reads it back into its message "its version word reads 1408467947".
        const quint32 word = 1408467947u;
        for (int i = 0; i < 4; ++i)
            boot[516 + i] = char(word >> (8 * i));
        ASSERT_TRUE(writeAll(notBoot.filePath(QStringLiteral("boot.bin")), boot));
    }
    ASSERT_TRUE(writeAll(noManifest.filePath(QStringLiteral("boot.bin")), randomData(1000, 9)));

    // Typed into the path field.
    const struct { QString path; bool ok; const char *says; } typed[] = {
        {noManifest.path(), false, "has no manifest.json"},
        {notBoot.path(), false, "boot.bin is not a boot loader image: its version word reads 1408467947"},
        {good.filePath(QStringLiteral("nothing-here.zip")), false, "does not exist"},
        {good.path(), true, ""},
    };
    for (const auto &c : typed) {
        SCOPED_TRACE(c.path.toStdString());
        path->setFocus();
        path->setText(c.path);
        // setText does not emit editingFinished, so the signal is invoked by hand to make the page
        // check the typed path.
        QMetaObject::invokeMethod(path, "editingFinished");
        // For a bad path the verdict must be nonempty and contain its reason. For the good path
        // says is empty and contains("") is true, so the left side equals !ok (false) only when
        // the verdict is empty.
        EXPECT_EQ(verdict->text().contains(QLatin1String(c.says)) && !verdict->text().isEmpty(), !c.ok)
            << verdict->text().toStdString();
        if (c.ok)
            EXPECT_TRUE(verdict->text().isEmpty()) << verdict->text().toStdString();
    }

    // Dropped: a file that is no zip archive, said at once.
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(noManifest.filePath(QStringLiteral("boot.bin")))});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&page, &enter);
    // A local file URL is accepted at drag enter even though it is not a zip. The rejection only
    // comes at drop.
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&page, &drop);
    EXPECT_TRUE(verdict->text().contains(QStringLiteral("as a zip archive"))) << verdict->text().toStdString();
    // The dropped path still lands in the path field, with Start kept disabled.
    EXPECT_EQ(path->text(), noManifest.filePath(QStringLiteral("boot.bin")));
    EXPECT_FALSE(start->isEnabled());
}

TEST(FlashPage, ProgramsASimulatedTrackerAndShowsTheVerdict)
{
    cSimHarness sim;
    QString err;
    // The simulator starts before the page so that the port selector's scan can find it.
    ASSERT_TRUE(sim.start({QStringLiteral("--startup-ms"), QStringLiteral("0")}, &err)) << err.toStdString();
    QTemporaryDir dir;
    makePackage(dir.path());

    cFlashPage page;
    page.resize(900, 700);
    page.show();
    page.setActive(true);
    ASSERT_TRUE(page.loadPackage(dir.path()));
    auto *list = child<QListWidget>(&page);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count(), 8);   // five images, boot loader version, start address, version
    // The selector fills from its background scan.
    bool selected = false;
    // Tries up to 100 times with 50 ms waits, about five seconds. The event loop runs between
    // tries so the background scan can fill the selector.
    for (int i = 0; i < 100 && !selected; ++i) {
        QTest::qWait(50);
        selected = page.selectDevice(sim.id());
    }
    ASSERT_TRUE(selected) << "the port selector never listed " << sim.id().toStdString();
    QPushButton *start = child<QPushButton>(&page, QStringLiteral("Start"));
    ASSERT_TRUE(start && start->isEnabled());

    // The spy is made before the click so that a fast finish is not missed.
    QSignalSpy done(&page, &cFlashPage::finished);
    // What the step line and the bar show while the run goes on.
    auto *step = page.findChild<QLabel *>(QStringLiteral("FlashStep"));
    ASSERT_NE(step, nullptr);
    QStringList shown;
    std::vector<int> bar;
    QTimer watch;
    // Every 5 ms the step text and the bar value are sampled, and each is recorded only when it
    // differs from the last entry. A state shorter than a tick can be missed, so only three step
    // texts are required below.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (shown.isEmpty() || shown.last() != step->text())
            shown << step->text();
        if (bar.empty() || bar.back() != child<QProgressBar>(&page)->value())
            bar.push_back(child<QProgressBar>(&page)->value());
    });
    watch.start(5);
    start->click();
    EXPECT_TRUE(page.isRunning());
    EXPECT_FALSE(start->isEnabled());
    // Allows up to two minutes for the whole programming run. On timeout the simulator's stderr is
    // printed.
    ASSERT_TRUE(done.wait(120000)) << sim.stdErr().constData();
    // The first argument of finished is the result code, 0 for success.
    EXPECT_EQ(done.first().first().toInt(), 0);
    // Lets the timer take one more sample of the final state before it stops.
    QTest::qWait(20);
    watch.stop();
    auto *verdict = page.findChild<QLabel *>(QStringLiteral("FlashVerdict"));
    EXPECT_EQ(verdict->text(), QStringLiteral("Programmed: firmware 0x301 on tracker %1").arg(sim.id()));
    EXPECT_EQ(step->text(), verdict->text());
    for (const char *s : {"Erasing flash (pass 1 of 5)", "Writing boot loader", "Waiting for the tracker to start"})
        EXPECT_TRUE(shown.contains(QLatin1String(s))) << s << " never shown:\n" << shown.join('\n').toStdString();
    for (const QString &s : shown)
        EXPECT_FALSE(s.contains(QLatin1String("XLOADER")) || s.contains(QLatin1String("ZMODEM"))
                     || s.contains(QLatin1String("_PIN")) || s.contains(QLatin1String("Programm ")))
            << "protocol words on the step line: " << s.toStdString();
    // The recorded bar values may repeat but never decrease.
    EXPECT_TRUE(std::is_sorted(bar.begin(), bar.end())) << "the bar went back";
    EXPECT_EQ(child<QProgressBar>(&page)->value(), 100);
    const QString log = child<QPlainTextEdit>(&page)->toPlainText();
    EXPECT_TRUE(log.contains(QStringLiteral("Program BOOT: boot programmed succesfuly")));
    EXPECT_TRUE(log.contains(QStringLiteral("Send application image")));
    // The simulator is asked directly what it now holds; the version comes from the tag written
    // into app.bin.
    EXPECT_TRUE(sim.request("FLASH").contains("fw=3.0.1"));
    EXPECT_TRUE(start->isEnabled());

    const QByteArray shot = qgetenv("VESKA_SCREENSHOT");
    if (!shot.isEmpty())
        EXPECT_TRUE(page.grab().save(QString::fromLocal8Bit(shot)));
}

int main(int argc, char **argv)
{
    QTemporaryDir root;
    // Without the built plug-in the page cannot program, so the program returns 1 before any test
    // runs.
    if (stage().isEmpty() || !QFileInfo(stage() + QStringLiteral("/plugins/libgnssboot.so")).exists()) {
        std::fprintf(stderr, "flashpage_test: %s/plugins/libgnssboot.so is missing\n", stage().toLocal8Bit().constData());
        return 1;
    }
    // The temporary root links the staged plug-ins and resources and gets its own log folder. The
    // environment points config files at root too, all before QApplication is created.
    QFile::link(stage() + QStringLiteral("/plugins"), root.filePath(QStringLiteral("plugins")));
    QFile::link(stage() + QStringLiteral("/res"), root.filePath(QStringLiteral("res")));
    QDir().mkpath(root.filePath(QStringLiteral("log")));
    qputenv("VESKA_ROOT", QFile::encodeName(root.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.filePath(QStringLiteral("config"))));
    // The organization and application names choose which QSettings files are used, so they are
    // set before any settings object is made.
    QApplication::setOrganizationName(QStringLiteral("Quorvane-test"));
    QApplication::setApplicationName(QStringLiteral("flashpage-test"));
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    // The plug-in manager and log engine are released after the tests and before QApplication is
    // destroyed when main returns.
    pm::release();
    logs::release();
    return rc;
}
