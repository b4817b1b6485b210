// The Files page offscreen against a simulated tracker: connect, browse,
// copy both ways, make and delete folders, and what is asked on the way.
#include "devicefs/devicefsrunner.h"
#include "filemanager/devicefsmodel.h"
#include "filemanager/devicefsview.h"
#include "filemanager/filepanel.h"
#include "filemanager/filescontainer.h"
#include "filemanager/filesmainwindow.h"
#include "filemanager/localfsview.h"
#include "logeng/logengine.h"
#include "plughost/plughost.h"
#include "portio/portscaner.h"
#include "portio/portselector.h"
#include "simharness.h"
#include "vkkit/closableprogress.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLocale>
#include <QElapsedTimer>
#include <QFile>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <functional>

#include "e2esupport.h"

using namespace e2e;

namespace {

// waitFor polls done every 10 ms through QTest::qWait, which keeps the event loop running, so
// signals from the simulated device and queued UI work still arrive while the test waits. done is
// checked before the clock, so a condition that is already true returns at once. With the default
// 30000 ms the check runs roughly 3000 times before it returns false.
bool waitFor(const std::function<bool()> &done, int ms = 30000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QTest::qWait(10);
    }
    return true;
}

// The window with its questions answered by the test.
class cTestWindow : public cFilesMainWindow
{
public:
    // Counts every call to confirm and askDirName, so a test can check whether an action asked
    // anything and how often.
    int asked = 0;
    // Text of each confirm question in order, so a test can check which file the last question
    // named.
    QStringList questions;
    // Returned by every confirm call; a test sets it to false to act as the No answer.
    bool answer = true;
    // Returned by askDirName; an empty name sets ok to false, which the window sees as a cancelled
    // prompt.
    QString dirName;

protected:
    // Stands in for the window's confirmation dialog, so no modal box blocks the offscreen run;
    // the title argument is ignored.
    bool confirm(const QString &, const QString &text) override
    {
        ++asked;
        questions << text;
        return answer;
    }
    // Stands in for the folder-name prompt; it also counts toward asked.
    QString askDirName(bool *ok) override
    {
        ++asked;
        *ok = !dirName.isEmpty();
        return dirName;
    }
};

// Searches all descendants of w, not only direct children, for an object of type T with this
// object name; returns nullptr when none matches.
template <class T>
T *child(QObject *w, const char *name)
{
    return w->findChild<T *>(QString::fromLatin1(name));
}

// Each test gets its own simulated tracker and its own window. startDevice must run before
// connectDevice, and the state helpers assume a window exists.
class FilesWindowE2E : public ::testing::Test
{
protected:
    // Starts the simulator with the startup-ms and log-rate options set to 0, plus any extra
    // arguments. It then scans ports, shows a 1000x600 window, waits until the port selector can
    // pick the simulator's id and waits until Connect is enabled.
    void startDevice(const QStringList &extra = QStringList())
    {
        QString err;
        ASSERT_TRUE(sim.start(QStringList{QStringLiteral("--startup-ms"), QStringLiteral("0"), QStringLiteral("--log-rate"),
                                          QStringLiteral("0")} + extra, &err))
            << err.toStdString();
        // Scans the ports right away so the simulator's new port can be in the scanner's list when
        // the selector looks for it.
        cSingletonT<cPortScaner>::instance()->scanNow();
        window.reset(new cTestWindow);
        window->resize(1000, 600);
        window->show();
        auto *selector = window->findChild<cPortSelector *>();
        ASSERT_NE(selector, nullptr);
        // selectDevice returns false until the port is known, so it is retried for up to 5 s; on
        // failure the message shows the id it looked for.
        ASSERT_TRUE(waitFor([&] { return selector->selectDevice(sim.id()); }, 5000)) << sim.id().toStdString();
        ASSERT_TRUE(waitFor([&] { return child<QAction>(window.get(), "actionConnect")->isEnabled(); }, 5000));
    }

    // Waits for both conditions, connected and Idle, because connecting is followed by listing the
    // first root, as the first test shows.
    void connectDevice()
    {
        child<QAction>(window.get(), "actionConnect")->trigger();
        ASSERT_TRUE(waitFor([&] { return window->isConnected() && window->state() == cFilesMainWindow::Idle; }));
    }

    // Runs an action of the window and waits until it is idle again.
    void settle()
    {
        // Only waits until the window reports Idle. If called before an action has left Idle, it
        // returns at once.
        ASSERT_TRUE(waitFor([&] { return window->state() == cFilesMainWindow::Idle; }));
    }

    // The views are found by type and the panels by object name.
    cDeviceFSView *deviceView() { return window->findChild<cDeviceFSView *>(); }
    cLocalFSView *localView() { return window->findChild<cLocalFSView *>(); }
    cFilePanel *devicePanel() { return child<cFilePanel>(window.get(), "devicePanel"); }
    cFilePanel *localPanel() { return child<cFilePanel>(window.get(), "localPanel"); }

    // Reads column 0 of every row of the device model in model order, so the result holds the
    // names in the current listing.
    QStringList deviceNames()
    {
        QStringList names;
        auto *m = deviceView()->deviceModel();
        for (int r = 0; r < m->rowCount(); ++r)
            names << m->item(r, 0)->text();
        return names;
    }

    // Clears the selection, then selects the whole row of each entry whose name is in names; names
    // that are not in the listing are ignored.
    void selectDeviceRows(const QStringList &names)
    {
        auto *m = deviceView()->deviceModel();
        deviceView()->clearSelection();
        for (int r = 0; r < m->rowCount(); ++r)
            if (names.contains(m->item(r, 0)->text()))
                deviceView()->selectionModel()->select(m->index(r, 0),
                                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    // QFileSystemModel loads folders in the background, so index(p) stays invalid until the folder
    // is read. Each path is polled for up to 5 s before its row is selected.
    void selectLocalFiles(const QStringList &paths)
    {
        QFileSystemModel *m = localView()->fsModel();
        localView()->clearSelection();
        for (const QString &p : paths) {
            QModelIndex i;
            ASSERT_TRUE(waitFor([&] { i = m->index(p); return i.isValid(); }, 5000)) << p.toStdString();
            localView()->selectionModel()->select(i, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }

    // Destroys the window in TearDown while the simulator member still exists.
    void TearDown() override { window.reset(); }

    cSimHarness sim;
    std::unique_ptr<cTestWindow> window;
};

} // namespace

TEST_F(FilesWindowE2E, ConnectOpensTheFirstRootAndDisconnectClearsThePanel)
{
    startDevice();
    connectDevice();
    // The first root is the one the window opens on connect, as the next checks require.
    const QStringList roots = devicePanel()->roots();
    ASSERT_FALSE(roots.isEmpty());
    EXPECT_TRUE(roots.contains(QStringLiteral("/yaffs")));
    EXPECT_EQ(deviceView()->currentDir(), roots.first());
    EXPECT_EQ(devicePanel()->currentPath(), roots.first());
    EXPECT_FALSE(deviceNames().isEmpty());
    // Column 2 of the device listing holds the change date.
    EXPECT_EQ(deviceView()->deviceModel()->horizontalHeaderItem(2)->text(), QStringLiteral("Change date"));

    // A folder that is not there: the view and path go back.
    window->deviceRootChanged(QStringLiteral("/yaffs"));
    settle();
    // Snapshot of the listing, compared after the failed change to show it was left as it was.
    const QStringList before = deviceNames();
    // A relative name that the device does not hold; the change fails, and the view and path stay
    // at /yaffs.
    window->deviceRootChanged(QStringLiteral("nowhere"));
    settle();
    EXPECT_EQ(deviceView()->currentDir(), QStringLiteral("/yaffs"));
    EXPECT_EQ(devicePanel()->currentPath(), QStringLiteral("/yaffs"));
    EXPECT_EQ(deviceNames(), before);
    // The failure is reported in the pop-up.
    EXPECT_TRUE(child<QWidget>(window.get(), "popupWidget")->isVisible());

    // Typing a path opens it.
    auto *path = child<QLineEdit>(devicePanel(), "currentPath");
    path->setText(QStringLiteral("/yaffs/logs"));
    // Return in the path field opens the typed folder.
    QTest::keyClick(path, Qt::Key_Return);
    settle();
    EXPECT_EQ(deviceView()->currentDir(), QStringLiteral("/yaffs/logs"));
    EXPECT_TRUE(deviceNames().contains(QStringLiteral("track_0001.log")));

    child<QAction>(window.get(), "actionDisconnect")->trigger();
    settle();
    EXPECT_FALSE(window->isConnected());
    // After disconnect the panel holds no roots and no path, and Connect is enabled again.
    EXPECT_TRUE(devicePanel()->roots().isEmpty());
    EXPECT_TRUE(devicePanel()->currentPath().isEmpty());
    EXPECT_TRUE(child<QAction>(window.get(), "actionConnect")->isEnabled());
}

TEST_F(FilesWindowE2E, ADeviceWithoutDirectoriesInTheRootLeavesTheRootsEmptyAndTheWindowIdle)
{
    // The process id in the folder name keeps parallel runs apart; the folder holds only a plain
    // file, so no root folder exists.
    sim.setFsDir(QDir::tempPath() + QStringLiteral("/veska-files-flat-%1").arg(QCoreApplication::applicationPid()));
    // Removes leftovers from an earlier run before the file is written.
    QDir(sim.fsDir()).removeRecursively();
    ASSERT_TRUE(writeAll(sim.fsDir() + QStringLiteral("/only.txt"), "flat"));
    startDevice();
    connectDevice();
    EXPECT_TRUE(devicePanel()->roots().isEmpty());
    EXPECT_EQ(window->state(), cFilesMainWindow::Idle);
    // With no root to open, the listing stays empty and connecting still ends in Idle.
    EXPECT_EQ(deviceView()->deviceModel()->rowCount(), 0);
    QDir(sim.fsDir()).removeRecursively();
}

TEST_F(FilesWindowE2E, DeleteWithNothingSelectedAsksNothingAndATreeIsDeletedAfterYes)
{
    startDevice();
    // Written before connecting, so the first listing already shows the nested tree.
    ASSERT_TRUE(writeAll(sim.fsDir() + QStringLiteral("/yaffs/tree/sub/f.txt"), "x"));
    connectDevice();
    window->deviceRootChanged(QStringLiteral("/yaffs"));
    settle();
    deviceView()->clearSelection();
    // With nothing selected, delete returns without a question and without leaving Idle.
    window->deleteRequest();
    EXPECT_EQ(window->asked, 0);
    EXPECT_EQ(window->state(), cFilesMainWindow::Idle);

    selectDeviceRows({QStringLiteral("tree")});
    // The No answer leaves the folder on disk.
    window->answer = false;
    window->deleteRequest();
    EXPECT_EQ(window->asked, 1);
    EXPECT_EQ(window->state(), cFilesMainWindow::Idle);
    EXPECT_TRUE(QFileInfo(sim.fsDir() + QStringLiteral("/yaffs/tree")).isDir());

    window->answer = true;
    // The Delete key asks through the same question; asked is already 2 before settle, so the
    // question comes before any work starts.
    QTest::keyClick(deviceView(), Qt::Key_Delete);
    EXPECT_EQ(window->asked, 2);
    settle();
    // Yes removes the whole tree, including the subfolder and its file, and the relisting drops
    // it.
    EXPECT_FALSE(QFileInfo::exists(sim.fsDir() + QStringLiteral("/yaffs/tree")));
    EXPECT_FALSE(deviceNames().contains(QStringLiteral("tree")));
}

TEST_F(FilesWindowE2E, CopyToTheDeviceRelistsItCopyToThePcDoesNot)
{
    startDevice();
    QTemporaryDir local;
    ASSERT_TRUE(writeAll(local.filePath(QStringLiteral("up.txt")), "from the pc"));
    ASSERT_TRUE(writeAll(sim.fsDir() + QStringLiteral("/yaffs/tmp/down.txt"), "from the device"));
    connectDevice();
    window->deviceRootChanged(QStringLiteral("/yaffs/tmp"));
    settle();
    localView()->setRoot(local.path());
    // The local panel shows the path with native separators.
    EXPECT_EQ(localPanel()->currentPath(), QDir::toNativeSeparators(local.path()));

    cDeviceFSRunner *runner = window->runner();
    // Counts only listings emitted from here on.
    QSignalSpy listed(runner, &cDeviceFSRunner::dirListed);

    // Device to PC: the device listing stays as it was.
    selectDeviceRows({QStringLiteral("down.txt")});
    // F5 on the device view copies its selection to the local folder; the state is CopyingToPC
    // straight after the key press, with the progress dialog shown.
    QTest::keyClick(deviceView(), Qt::Key_F5);
    EXPECT_EQ(window->state(), cFilesMainWindow::CopyingToPC);
    EXPECT_TRUE(child<QProgressDialog>(window.get(), "copyProgressDialog")->isVisible());
    settle();
    EXPECT_EQ(readAll(local.filePath(QStringLiteral("down.txt"))), QByteArray("from the device"));
    // A download does not relist the device, so the spy still counts 0.
    EXPECT_EQ(listed.size(), 0);
    EXPECT_FALSE(child<QProgressDialog>(window.get(), "copyProgressDialog")->isVisible());

    // PC to device: listed again, and the new file shows.
    selectLocalFiles({local.filePath(QStringLiteral("up.txt"))});
    // Clicks the first actionBtn of the local panel, which here starts the upload of the selected
    // file.
    window->findChild<cFilePanel *>(QStringLiteral("localPanel"))->findChildren<QPushButton *>(QStringLiteral("actionBtn")).first()->click();
    settle();
    EXPECT_EQ(readAll(sim.fsDir() + QStringLiteral("/yaffs/tmp/up.txt")), QByteArray("from the pc"));
    // An upload relists the device folder once, so the new file appears in the listing.
    EXPECT_EQ(listed.size(), 1);
    EXPECT_TRUE(deviceNames().contains(QStringLiteral("up.txt")));
    EXPECT_EQ(window->asked, 0);

    // Again: the device already holds it, so the window asks first; No copies nothing.
    ASSERT_TRUE(writeAll(local.filePath(QStringLiteral("up.txt")), "changed"));
    selectLocalFiles({local.filePath(QStringLiteral("up.txt"))});
    window->answer = false;
    // F5 on the local view finds up.txt already on the device and asks; No leaves the state Idle
    // and the device file unchanged.
    QTest::keyClick(localView(), Qt::Key_F5);
    EXPECT_EQ(window->asked, 1);
    EXPECT_EQ(window->state(), cFilesMainWindow::Idle);
    EXPECT_EQ(readAll(sim.fsDir() + QStringLiteral("/yaffs/tmp/up.txt")), QByteArray("from the pc"));

    // A download over a local file asks the same way; No keeps the local file.
    window->answer = true;
    ASSERT_TRUE(writeAll(local.filePath(QStringLiteral("down.txt")), "mine"));
    selectDeviceRows({QStringLiteral("down.txt")});
    window->answer = false;
    QTest::keyClick(deviceView(), Qt::Key_F5);
    EXPECT_EQ(window->asked, 2);
    // The question names the file that would be overwritten.
    EXPECT_TRUE(window->questions.last().contains(QStringLiteral("down.txt"))) << window->questions.last().toStdString();
    EXPECT_EQ(window->state(), cFilesMainWindow::Idle);
    settle();
    EXPECT_EQ(readAll(local.filePath(QStringLiteral("down.txt"))), QByteArray("mine"));
    // sizes in the units of the local panel
    const auto *m = deviceView()->deviceModel();
    for (int r = 0; r < m->rowCount(); ++r)
        if (m->item(r, 0)->text() == QStringLiteral("down.txt"))
            EXPECT_EQ(m->item(r, 1)->text(), QLocale().formattedDataSize(15)) << m->item(r, 1)->text().toStdString();
}

TEST_F(FilesWindowE2E, MakesAFolderInTheCurrentDirectory)
{
    startDevice();
    connectDevice();
    window->deviceRootChanged(QStringLiteral("/yaffs"));
    settle();
    // A non-ASCII name checks that the name reaches the device folder and the listing unchanged.
    window->dirName = QStringLiteral("новая папка");
    // F7 on the device view asks for a name and makes the folder in the current directory.
    QTest::keyClick(deviceView(), Qt::Key_F7);
    settle();
    EXPECT_TRUE(QFileInfo(sim.fsDir() + QStringLiteral("/yaffs/новая папка")).isDir());
    EXPECT_TRUE(deviceNames().contains(QStringLiteral("новая папка")));

    // Double-click enters it.
    auto *m = deviceView()->deviceModel();
    for (int r = 0; r < m->rowCount(); ++r)
        if (m->item(r, 0)->text() == QStringLiteral("новая папка"))
            deviceView()->doubleClickedSlot(m->index(r, 0));
    settle();
    EXPECT_EQ(deviceView()->currentDir(), QStringLiteral("/yaffs/новая папка"));

    // A name with a slash is refused without leaving Idle, and the pop-up reports it.
    window->dirName = QStringLiteral("a/b");
    window->mkdirRequest();
    EXPECT_EQ(window->state(), cFilesMainWindow::Idle);
    EXPECT_TRUE(child<QWidget>(window.get(), "popupWidget")->isVisible());
}

TEST_F(FilesWindowE2E, CancellingTheProgressDialogStopsBeforeTheNextFile)
{
    startDevice();
    // Three files of 200000 bytes each, all selected for one download.
    QByteArray big(200000, 'x');
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(writeAll(sim.fsDir() + QStringLiteral("/yaffs/tmp/c%1.bin").arg(i), big));
    QTemporaryDir local;
    connectDevice();
    window->deviceRootChanged(QStringLiteral("/yaffs/tmp"));
    settle();
    localView()->setRoot(local.path());
    selectDeviceRows({QStringLiteral("c0.bin"), QStringLiteral("c1.bin"), QStringLiteral("c2.bin")});
    auto *dialog = child<QProgressDialog>(window.get(), "copyProgressDialog");
    // The dialog's Cancel button, pressed as the first file starts.
    QObject::connect(window->runner(), &cDeviceFSRunner::currentFileCopyed, dialog, [dialog](const QString &) {
        emit dialog->canceled();
    });
    window->findChild<cFilePanel *>(QStringLiteral("devicePanel"))->findChildren<QPushButton *>(QStringLiteral("actionBtn")).first()->click();
    settle();
    int copied = 0;
    for (int i = 0; i < 3; ++i)
        copied += QFile::exists(local.filePath(QStringLiteral("c%1.bin").arg(i))) ? 1 : 0;
    EXPECT_LE(copied, 1);
    // The cancellation is reported in the pop-up, and the device stays connected.
    EXPECT_TRUE(child<QWidget>(window.get(), "popupWidget")->isVisible());
    EXPECT_TRUE(window->isConnected());
}

TEST_F(FilesWindowE2E, AFailurePopUpStaysUntilTheUserClosesIt)
{
    startDevice();
    connectDevice();
    window->deviceRootChanged(QStringLiteral("/yaffs"));
    settle();
    auto *popup = child<cClosableProgress>(window.get(), "popupWidget");
    // Making a folder that is already there fails; the listing that follows must not hide it.
    window->dirName = QStringLiteral("logs");
    window->mkdirRequest();
    settle();
    // The extra 300 ms after Idle gives any later listing or timer time to hide the pop-up before
    // it is checked.
    QTest::qWait(300);
    EXPECT_TRUE(popup->isVisible()) << "the failure was hidden by the listing after it";
    EXPECT_TRUE(popup->text().contains(QStringLiteral("not made"))) << popup->text().toStdString();
    // A later listing leaves it too; the close button takes it away.
    window->deviceRootChanged(QStringLiteral("/yaffs/logs"));
    settle();
    EXPECT_TRUE(popup->isVisible());
    // Only the close button hides the pop-up.
    popup->closeButton()->click();
    EXPECT_FALSE(popup->isVisible());
}

TEST_F(FilesWindowE2E, ALostDeviceDisconnectsThePageAndConnectWorksAgain)
{
    startDevice();
    connectDevice();
    const QString firstId = sim.id();
    // The request makes the simulator's tty go away, and the next line waits until it is gone.
    sim.request("FAULT vanish 1");
    ASSERT_TRUE(waitFor([&] { return !QFileInfo::exists(sim.tty()); }, 5000));
    // A listing request is what runs into the lost port.
    window->deviceRootChanged(QStringLiteral("/yaffs/logs"));
    settle();
    // The lost port must end in the disconnected state, with the word lost in the pop-up and no
    // roots left.
    EXPECT_FALSE(window->isConnected()) << "the page still says it is connected";
    auto *popup = child<cClosableProgress>(window.get(), "popupWidget");
    EXPECT_TRUE(popup->isVisible());
    EXPECT_TRUE(popup->text().contains(QStringLiteral("lost"))) << popup->text().toStdString();
    EXPECT_TRUE(devicePanel()->roots().isEmpty());

    // A tracker plugged in again is connected as usual.
    sim.stop();
    QString err;
    ASSERT_TRUE(sim.start(QStringList{QStringLiteral("--startup-ms"), QStringLiteral("0"), QStringLiteral("--log-rate"),
                                      QStringLiteral("0")}, &err)) << err.toStdString();
    cSingletonT<cPortScaner>::instance()->scanNow();
    auto *selector = window->findChild<cPortSelector *>();
    ASSERT_TRUE(waitFor([&] { return selector->selectDevice(sim.id()); }, 5000)) << sim.id().toStdString();
    ASSERT_TRUE(waitFor([&] { return child<QAction>(window.get(), "actionConnect")->isEnabled(); }, 5000));
    connectDevice();
    EXPECT_TRUE(window->isConnected());
    Q_UNUSED(firstId)
}

TEST(FilesPage, TheContainerHostsTheWindow)
{
    cFilesContainer page;
    // A fresh container has no page selector but holds the named window, both views and the
    // toolbar.
    EXPECT_EQ(page.pageSelector(), nullptr);
    EXPECT_NE(page.widget(), nullptr);
    ASSERT_NE(page.filesWindow(), nullptr);
    EXPECT_EQ(page.filesWindow()->objectName(), QStringLiteral("filesMainWindow"));
    EXPECT_NE(page.findChild<QWidget *>(QStringLiteral("deviceFilesView")), nullptr);
    EXPECT_NE(page.findChild<QWidget *>(QStringLiteral("localFilesView")), nullptr);
    EXPECT_NE(page.findChild<QWidget *>(QStringLiteral("mainFilesToolBar")), nullptr);
    // Copy, Make dir and Delete start disabled on both sides.
    for (QPushButton *b : page.findChildren<QPushButton *>(QStringLiteral("actionBtn")))
        EXPECT_FALSE(b->isEnabled()) << b->text().toStdString();
}

TEST(FilesPage, TextsFollowTheRussianCatalogue)
{
    // The compiled Russian catalogue under the staged resources.
    const QString qm = stage() + QStringLiteral("/res/translations/ru/filemanager_ru.qm");
    ASSERT_TRUE(QFileInfo::exists(qm)) << "missing " << qm.toStdString() << " (built by the veska_translations target)";
    cFilesMainWindow window;
    QTranslator ru;
    ASSERT_TRUE(ru.load(qm));
    // Installing a translator sends LanguageChange events; processEvents delivers them so the
    // existing window updates its texts.
    QCoreApplication::installTranslator(&ru);
    QCoreApplication::processEvents();
    EXPECT_EQ(window.findChild<QAction *>(QStringLiteral("actionConnect"))->text(),
              QString::fromUtf8("Подключиться к устройству"));
    QStringList buttons;
    for (QPushButton *b : window.findChild<QWidget *>(QStringLiteral("devicePanel"))->findChildren<QPushButton *>())
        buttons << b->text();
    EXPECT_TRUE(buttons.contains(QString::fromUtf8("Удалить (F8)"))) << buttons.join(QLatin1Char(',')).toStdString();
    // Built after the translator is installed, so its headers come from the catalogue.
    cDeviceFSModel model;
    EXPECT_EQ(model.horizontalHeaderItem(0)->text(), QString::fromUtf8("Имя"));
    // Removing the translator and delivering the events brings back the English texts.
    QCoreApplication::removeTranslator(&ru);
    QCoreApplication::processEvents();
    EXPECT_EQ(window.findChild<QAction *>(QStringLiteral("actionConnect"))->text(), QStringLiteral("Connect to device"));
}

int main(int argc, char **argv)
{
    // Holds the links, log folder and config of this run, and lives until main returns, after the
    // singletons are released.
    QTemporaryDir root;
    // Stops before any test when the staged plugin is missing, since the pages under test depend
    // on it.
    if (stage().isEmpty() || !QFileInfo(stage() + QStringLiteral("/plugins/libgnssboot.so")).exists()) {
        std::fprintf(stderr, "filemanager_window_e2e: %s/plugins/libgnssboot.so is missing (VESKA_STAGE unset or not built)\n",
                     stage().toLocal8Bit().constData());
        return 1;
    }
    // The simulated tracker transfers files with the sz and rz tools, so both must be on PATH.
    for (const char *tool : {"sz", "rz"})
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty()) {
            std::fprintf(stderr, "filemanager_window_e2e: lrzsz's %s is missing; the simulated tracker needs it (install the Debian package lrzsz)\n", tool);
            return 1;
        }
    // Links the staged plugins and resources into the temporary root that VESKA_ROOT names below.
    QFile::link(stage() + QStringLiteral("/plugins"), root.filePath(QStringLiteral("plugins")));
    QFile::link(stage() + QStringLiteral("/res"), root.filePath(QStringLiteral("res")));
    QDir().mkpath(root.filePath(QStringLiteral("log")));
    qputenv("VESKA_ROOT", QFile::encodeName(root.path()));
    // Points XDG_CONFIG_HOME into the temporary root, so QSettings writes this run's settings
    // there and not into the user's configuration.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.filePath(QStringLiteral("config"))));
    QCoreApplication::setOrganizationName(QStringLiteral("Quorvane-test"));
    QCoreApplication::setApplicationName(QStringLiteral("filemanager-window-e2e"));
    // QApplication is created before InitGoogleTest, so Qt takes its own options out of argv
    // first.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    // Releases the port scanner, plugin host and log engine after all tests, while the application
    // still exists.
    cSingletonT<cPortScaner>::release();
    pm::release();
    logs::release();
    return rc;
}
