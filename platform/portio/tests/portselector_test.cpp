// The port selector and the control socket of a registry device, with a
// stand-in simulator: a descriptor, a pty and a socket that answers GPIO/I2C.
#include "portio/portio.h"
#include "portio/portselector.h"
#include "portio/simdevice.h"

#include <QApplication>
#include <QCheckBox>
#include <QSettings>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

// Answers one request per connection like the simulator's control socket.
class StandInSocket
{
public:
    // Binds and listens on the given path and serves from its own thread, so the code under test
    // can connect and wait while the test thread blocks in its call.
    explicit StandInSocket(const QString &path)
    {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        strncpy(a.sun_path, path.toLocal8Bit().constData(), sizeof a.sun_path - 1);
        ::bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        ::listen(m_fd, 4);
        m_thread = std::thread([this] { serve(); });
    }
    // Shutting down and closing the listening socket makes the blocked accept() fail, which ends
    // serve() so that join() can return.
    ~StandInSocket()
    {
        m_stop = true;
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
        m_thread.join();
    }
    QList<QByteArray> requests() const { return m_requests; }

private:
    // Reads one request up to its newline or until the peer stops sending, records it trimmed,
    // answers one fixed line and closes, so each request needs its own connection.
    void serve()
    {
        while (!m_stop) {
            const int c = ::accept(m_fd, nullptr, nullptr);
            if (c < 0)
                return;
            QByteArray req;
            char buf[256];
            while (!req.contains('\n')) {
                const ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                req.append(buf, int(n));
            }
            req = req.trimmed();
            m_requests << req;
            // Any request not listed below gets this answer, so the error path of the code under
            // test is checked as well.
            QByteArray answer = "ERR unknown\n";
            if (req == "GPIO SET BOOT 1" || req == "GPIO SET RESET 0")
                answer = "OK\n";
            else if (req == "GPIO GET IN1")
                answer = "OK 1\n";
            else if (req == "I2C READ 80 3")
                answer = "OK 0a0b0c\n";
            else if (req == "I2C WRITE 80 0102")
                answer = "OK 2\n";
            ::send(c, answer.constData(), size_t(answer.size()), MSG_NOSIGNAL);
            ::close(c);
        }
    }
    // The listening socket; serve() ends once accept() on it fails.
    int m_fd = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    // Each trimmed request in the order it arrived, filled on the serving thread.
    QList<QByteArray> m_requests;
};

TEST(RegistryDevice, linesAndI2cGoOverTheControlSocket)
{
    // The temporary folder holds both the descriptor JSON and the control socket and is removed
    // when the test ends.
    QTemporaryDir dir;
    // Points the device registry at the temporary folder, so the descriptor written below is the
    // device that findDevice and the scanner look at.
    qputenv("VESKA_SIM_DIR", dir.path().toLocal8Bit());
    int master = -1, slave = -1;
    char name[128] = {};
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    ::close(slave);
    port::sim::sDescriptor d;
    d.tty = QString::fromLocal8Bit(name);
    d.control = dir.filePath(QStringLiteral("sim.sock"));
    d.id = QStringLiteral("RA14Z-SIM-7");
    d.type = QStringLiteral("ST GNSS simulated tracker");
    d.pid = getpid();
    d.gpio = QStringList{"BOOT", "RESET", "IN1"};
    QFile f(dir.filePath(QStringLiteral("RA14Z-SIM-7.json")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(port::sim::toJson(d));
    f.close();
    // Created after the descriptor is written and kept alive to the end of the test, so every GPIO
    // and I2C call below finds a listener.
    StandInSocket sock(d.control);

    port::sIODevice dev;
    ASSERT_TRUE(port::findDevice(QStringLiteral("RA14Z-SIM-7"), &dev));
    ASSERT_TRUE(port::open_port(dev));
    void *h = port::calc_io_handle(dev);
    EXPECT_EQ(port::gpio_set_state(h, "BOOT", 1), 1);
    EXPECT_EQ(port::gpio_set_state(h, "RESET", 0), 1);
    quint8 state = 0;
    EXPECT_EQ(port::gpio_get_state(h, "IN1", &state), 1);
    EXPECT_EQ(state, 1);
    EXPECT_EQ(port::gpio_set_state(h, "NOPE", 1), 0) << "ERR answers are failures";
    // The test expects a refusal: a name with a space or newline must never turn into a second
    // request.
    EXPECT_EQ(port::gpio_set_state(h, "BAD LINE\nGPIO SET BOOT", 1), 0) << "line names cannot smuggle requests";
    char buf[8] = {};
    unsigned n = 0;
    EXPECT_EQ(port::i2c_read(h, 0x50, buf, 3, &n), 1);
    EXPECT_EQ(QByteArray(buf, int(n)), QByteArray("\x0a\x0b\x0c"));
    EXPECT_EQ(port::i2c_write(h, 0x50, "\x01\x02", 2, &n), 1);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(port::i2c_read(h, 0x48, buf, 1, &n), 0);
    port::close_port(dev, 300);

    // The selector lists it and says it has content.
    cPortSelector selector(nullptr, QStringList());
    selector.setMode(1);
    selector.setIconSize(QSize(32, 32));
    QSignalSpy content(&selector, &cPortSelector::hasContent);
    // A scan is forced and the queued results are delivered before the selector is asked for the
    // device.
    cSingletonT<cPortScaner>::instance()->scanNow();
    QApplication::processEvents();
    EXPECT_TRUE(selector.selectDevice(QStringLiteral("RA14Z-SIM-7")));
    EXPECT_EQ(selector.currentDevice().id, QStringLiteral("RA14Z-SIM-7"));
    // Stopping and starting through one selector must be seen on the shared scanner singleton.
    selector.stopScan();
    EXPECT_FALSE(cSingletonT<cPortScaner>::instance()->isScanning());
    selector.startScan();
    EXPECT_TRUE(cSingletonT<cPortScaner>::instance()->isScanning());
    ::close(master);
    qunsetenv("VESKA_SIM_DIR");
}

// Fills the "Add port" dialog once it is up and confirms it; a refusal box
// that follows is recorded and closed, and the dialog shown again is cancelled.
struct AddPortDriver
{
    QString path;
    bool tracker = false;
    QString refusal;
    int dialogs = 0;
    bool active = true;   // cleared once "Add port..." has returned

    // A zero-time single-shot runs once the running event loop handles events, and here that loop
    // is the modal dialog's own, because add->click() blocks until the dialog closes.
    void arm()
    {
        QTimer::singleShot(0, [this] { step(); });
    }
    // Polls again and again: the step closes a message box and records its text, skips until the
    // add-port dialog is the active modal widget, fills and confirms the first dialog and rejects
    // any later one.
    void step()
    {
        if (!active)
            return;
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            refusal = box->text();
            box->accept();
            return arm();
        }
        auto *dlg = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dlg || dlg->objectName() != QLatin1String("addPortDialog"))
            return arm();
        // A second dialog appears only after a refusal, and rejecting it lets the click return.
        if (++dialogs > 1) {
            dlg->reject();
            return;
        }
        dlg->findChild<QLineEdit *>(QStringLiteral("portPath"))->setText(path);
        dlg->findChild<QCheckBox *>(QStringLiteral("isTracker"))->setChecked(tracker);
        dlg->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        arm();
    }
};

TEST(PortSelector, addPortRemembersATrackerAndRefusesWhatIsNoPort)
{
    QTemporaryDir dir;
    qputenv("VESKA_SIM_DIR", dir.path().toLocal8Bit());
    port::forgetRememberedPorts();
    int master = -1, slave = -1;
    char name[128] = {};
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    const QString pty = QString::fromLocal8Bit(name);

    cPortSelector selector(nullptr, QStringList());
    selector.show();
    QToolButton *add = nullptr;
    for (QToolButton *b : selector.findChildren<QToolButton *>())
        if (b->text() == QLatin1String("Add port..."))
            add = b;
    ASSERT_NE(add, nullptr);

    // Fields in order: path, tracker, refusal, dialogs; active keeps its default true.
    AddPortDriver driver{pty, true, QString(), 0};
    driver.arm();
    add->click();
    // A single-shot still pending after the click returned must do nothing now.
    driver.active = false;
    EXPECT_EQ(driver.refusal, QString());
    EXPECT_EQ(selector.currentDevice().path(), pty);
    EXPECT_TRUE(selector.currentDevice().type.startsWith(QLatin1String("ST GNSS")));
    EXPECT_TRUE(port::manualPorts().contains(pty));
    EXPECT_TRUE(port::isMarkedTracker(pty));

    // A text file is refused with its reason, and the dialog comes back.
    const QString file = dir.filePath(QStringLiteral("readme.txt"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("text");
    f.close();
    AddPortDriver refused{file, true, QString(), 0};
    refused.arm();
    add->click();
    refused.active = false;
    EXPECT_EQ(refused.refusal, QStringLiteral("%1 is an ordinary file, not a serial port").arg(file));
    // One dialog confirmed, one more shown after the refusal box and then cancelled.
    EXPECT_EQ(refused.dialogs, 2) << "asked again after the refusal";
    EXPECT_FALSE(port::manualPorts().contains(file));
    EXPECT_FALSE(selector.selectDevice(file));

    // A hand-added port can be removed again, for good.
    auto *remove = selector.findChild<QToolButton *>(QStringLiteral("removePort"));
    ASSERT_TRUE(remove);
    ASSERT_TRUE(selector.selectDevice(pty));
    EXPECT_TRUE(remove->isEnabled());
    remove->click();
    EXPECT_FALSE(port::manualPorts().contains(pty));
    EXPECT_FALSE(port::isMarkedTracker(pty));
    EXPECT_FALSE(selector.selectDevice(pty));

    // Clears the stored ports so that later tests and runs start empty.
    port::forgetRememberedPorts();
    ::close(master);
    ::close(slave);
    qunsetenv("VESKA_SIM_DIR");
}

// A stand-in registry device: a descriptor with a pty, gone when removed.
struct StandInDevice
{
    // The descriptor file is named after the id; the object writes it at once, so the device is
    // present from construction on.
    StandInDevice(const QString &dir, const QString &id) : file(dir + QLatin1Char('/') + id + QStringLiteral(".json"))
    {
        char name[128] = {};
        openpty(&master, &slave, name, nullptr, nullptr);
        d.tty = QString::fromLocal8Bit(name);
        d.control = dir + QLatin1Char('/') + id + QStringLiteral(".sock");
        d.id = id;
        // The shown name takes the id's last character: "RA14Z-SIM-2" becomes "Tracker 2", the
        // text the combo search below looks for.
        d.name = QStringLiteral("Tracker ") + id.right(1);
        d.type = QStringLiteral("ST GNSS simulated tracker");
        d.pid = getpid();
        d.gpio = QStringList{"BOOT", "RESET"};
        plug();
    }
    ~StandInDevice()
    {
        unplug();
        ::close(master);
        ::close(slave);
    }
    // Writes the descriptor again; the QFile is closed, and its bytes flushed, when it goes out of
    // scope.
    void plug()
    {
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        f.write(port::sim::toJson(d));
    }
    // Removing the descriptor file is what the scanner sees as the tracker being unplugged.
    void unplug() { QFile::remove(file); }
    QString file;
    port::sim::sDescriptor d;
    int master = -1, slave = -1;
};

TEST(PortSelector, theChosenTrackerStaysChosenWhileUnpluggedAndEveryPageFollowsTheChoice)
{
    QTemporaryDir dir;
    qputenv("VESKA_SIM_DIR", dir.path().toLocal8Bit());
    // Clears any choice a previous run remembered, so neither selector starts on it.
    QSettings().remove(QStringLiteral("Ports/current"));
    StandInDevice one(dir.path(), QStringLiteral("RA14Z-SIM-1"));
    StandInDevice two(dir.path(), QStringLiteral("RA14Z-SIM-2"));
    auto rescan = [] {
        cSingletonT<cPortScaner>::instance()->scanNow();
        QApplication::processEvents();
        // Handles events twice, so work queued while the first results were handled is delivered
        // too.
        QApplication::processEvents();
    };
    cPortSelector logs(nullptr, QStringList()), files(nullptr, QStringList());
    rescan();
    auto *combo = logs.findChild<QComboBox *>(QStringLiteral("portCombo"));
    ASSERT_TRUE(combo);
    // the user picks the second tracker on one page: the other page follows
    const int second = combo->findText(QStringLiteral("Tracker 2"), Qt::MatchStartsWith);
    ASSERT_GE(second, 0);
    combo->setCurrentIndex(second);
    // setCurrentIndex alone does not emit activated(), which Qt sends only for a user's choice, so
    // the test emits it by hand.
    emit combo->activated(second);
    EXPECT_EQ(logs.currentDevice().id, QStringLiteral("RA14Z-SIM-2"));
    EXPECT_EQ(files.currentDevice().id, QStringLiteral("RA14Z-SIM-2"));
    EXPECT_EQ(cPortSelector::sharedChoice(), QStringLiteral("RA14Z-SIM-2")) << "remembered for the next start";

    // unplugged: still chosen, shown as absent, nothing to connect to
    QSignalSpy lost(&logs, &cPortSelector::chosenDeviceLost);
    QSignalSpy back(&logs, &cPortSelector::chosenDeviceReturned);
    QSignalSpy content(&logs, &cPortSelector::hasContent);
    two.unplug();
    rescan();
    EXPECT_TRUE(logs.currentIsAbsent());
    // An absent choice must yield an invalid device and must never fall back to the tracker still
    // plugged in.
    EXPECT_FALSE(logs.currentDevice().isValid()) << "never the other tracker";
    EXPECT_TRUE(combo->currentText().contains(QStringLiteral("not connected"))) << combo->currentText().toStdString();
    EXPECT_EQ(lost.count(), 1);
    ASSERT_FALSE(content.isEmpty());
    EXPECT_FALSE(content.last().at(0).toBool());

    // back: selected again, and said so
    two.plug();
    rescan();
    EXPECT_FALSE(logs.currentIsAbsent());
    EXPECT_EQ(logs.currentDevice().id, QStringLiteral("RA14Z-SIM-2"));
    EXPECT_EQ(back.count(), 1);
    EXPECT_TRUE(content.last().at(0).toBool());

    // a new selector (the next start, another page) starts on the choice
    cPortSelector later(nullptr, QStringList());
    rescan();
    EXPECT_EQ(later.currentDevice().id, QStringLiteral("RA14Z-SIM-2"));
    QSettings().remove(QStringLiteral("Ports/current"));
    qunsetenv("VESKA_SIM_DIR");
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int r = RUN_ALL_TESTS();
    // The scanner is released while app still exists; app itself is destroyed only when main
    // returns.
    cSingletonT<cPortScaner>::release();
    return r;
}
