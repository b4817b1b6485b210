// Which paths may become ports: terminals only. Anything else is refused
// wherever a path becomes a port, before a byte is written, with a reason.
#include "portio/fakeport.h"
#include "portio/portio.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Unlike PtyPair, it keeps both ends open for the whole test; the destructor closes both.
struct Pty
{
    int master = -1, slave = -1;
    QString path;
    Pty()
    {
        char name[128] = {};
        termios t{};
        cfmakeraw(&t);
        if (openpty(&master, &slave, name, &t, nullptr) == 0)
            path = QString::fromLocal8Bit(name);
    }
    ~Pty()
    {
        ::close(master);
        ::close(slave);
    }
};

// Written into the ordinary-file case and read back at the end, to show that refusing the path
// wrote nothing into it.
const QByteArray kFileText = "first line of a text file\n";

// One path that must be refused: make creates it inside the temporary folder, and reason is a
// substring the message must contain.
struct RefusedCase
{
    const char *what;
    std::function<QString(const QTemporaryDir &)> make;   // returns the path
    const char *reason;                                   // part of the message
};

TEST(PortPaths, onlyTerminalsBecomePortsAndTheRestIsRefusedWithAReason)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A folder, a file, a missing path, a FIFO and a character device that is not a terminal. The
    // last two only share the generic "not a serial port" wording.
    const RefusedCase cases[] = {
        {"a folder", [](const QTemporaryDir &d) { return d.path(); }, "is a folder, not a serial port"},
        {"an ordinary file",
         [](const QTemporaryDir &d) {
             QFile f(d.filePath(QStringLiteral("notes.txt")));
             f.open(QIODevice::WriteOnly);
             f.write(kFileText);
             return f.fileName();
         },
         "is an ordinary file, not a serial port"},
        {"a missing path", [](const QTemporaryDir &d) { return d.filePath(QStringLiteral("ttyUSB9")); },
         "does not exist"},
        {"a FIFO",
         [](const QTemporaryDir &d) {
             const QString p = d.filePath(QStringLiteral("fifo"));
             mkfifo(QFile::encodeName(p).constData(), 0600);
             return p;
         },
         "is not a serial port"},
        {"a device that is no terminal", [](const QTemporaryDir &) { return QStringLiteral("/dev/null"); },
         "not a serial port"},
    };
    // Each path goes through every entry point: portPathProblem, addManualPort, rememberPort,
    // findDevice, open_port and enumerate. portPathProblem's text is the reference that the others
    // must repeat.
    for (const RefusedCase &c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = c.make(dir);
        const QString problem = port::portPathProblem(path);
        EXPECT_TRUE(problem.contains(QLatin1String(c.reason))) << problem.toStdString();
        EXPECT_TRUE(problem.contains(path)) << "the message names the path";

        QString error;
        EXPECT_FALSE(port::addManualPort(path, &error));
        EXPECT_EQ(error, problem);
        EXPECT_FALSE(port::manualPorts().contains(path));
        EXPECT_FALSE(port::rememberPort(path, true, &error));
        EXPECT_FALSE(port::isMarkedTracker(path));

        port::sIODevice found;
        EXPECT_FALSE(port::findDevice(path, &found));
        EXPECT_EQ(port::lastError(), problem);

        // Even handed straight to open_port it is not opened as a port.
        port::sIODevice dev = port::deviceForPath(path);
        EXPECT_FALSE(port::open_port(dev));
        EXPECT_FALSE(port::openError(path).isEmpty());
        // After a failed open, lastError holds the same text that openError reports for the path.
        EXPECT_EQ(port::lastError(), port::openError(path));
        for (const port::sIODevice &d : port::enumerate())
            EXPECT_NE(d.path(), path);
    }
    QFile text(dir.filePath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    EXPECT_EQ(text.readAll(), kFileText) << "a refused file keeps its bytes";
}

// A pty passes every check, is typed "Serial port" and opens with no error recorded for its path.
TEST(PortPaths, aPtyIsAcceptedEverywhereAndOpens)
{
    Pty pty;
    ASSERT_FALSE(pty.path.isEmpty());
    EXPECT_EQ(port::portPathProblem(pty.path), QString());
    EXPECT_TRUE(port::addManualPort(pty.path));
    port::sIODevice dev;
    ASSERT_TRUE(port::findDevice(pty.path, &dev));
    EXPECT_EQ(dev.path(), pty.path);
    EXPECT_EQ(dev.type, QStringLiteral("Serial port"));
    ASSERT_TRUE(port::open_port(dev));
    EXPECT_EQ(port::openError(pty.path), QString());
    port::close_port(dev, 300);
}

// A registered virtual name passes the path check without any file behind it. An unknown name
// fails in findDevice, and the name appears in lastError.
TEST(PortPaths, aVirtualPortNeedsNoDeviceNode)
{
    auto fake = std::make_shared<port::cFakePort>();
    port::registerVirtualPort(QStringLiteral("fake:paths"), fake);
    EXPECT_EQ(port::portPathProblem(QStringLiteral("fake:paths")), QString());
    port::sIODevice dev;
    EXPECT_TRUE(port::findDevice(QStringLiteral("fake:paths"), &dev));
    EXPECT_TRUE(port::open_port(dev));
    port::close_port(dev, 300);
    port::registerVirtualPort(QStringLiteral("fake:paths"), nullptr);
    EXPECT_FALSE(port::findDevice(QStringLiteral("NO-SUCH-DEVICE"), &dev));
    EXPECT_TRUE(port::lastError().contains(QLatin1String("NO-SUCH-DEVICE")));
}

TEST(PortPaths, aPortMarkedAsTrackerIsRememberedAndListedAsOne)
{
    // Cleared first so entries remembered by earlier tests do not count.
    port::forgetRememberedPorts();
    Pty plain, tracker;
    ASSERT_TRUE(port::rememberPort(plain.path, false));
    ASSERT_TRUE(port::rememberPort(tracker.path, true));
    EXPECT_TRUE(port::isMarkedTracker(tracker.path));
    EXPECT_FALSE(port::isMarkedTracker(plain.path));
    QMap<QString, QString> types;
    for (const port::sIODevice &d : port::enumerate())
        types.insert(d.path(), d.type);
    EXPECT_EQ(types.value(plain.path), QStringLiteral("Serial port"));
    // The tracker mark changes the listed type to one starting with "ST GNSS", both in enumerate
    // and in deviceForPath.
    EXPECT_TRUE(types.value(tracker.path).startsWith(QLatin1String("ST GNSS"))) << types.value(tracker.path).toStdString();
    EXPECT_TRUE(port::deviceForPath(tracker.path).type.startsWith(QLatin1String("ST GNSS")));

    // Both stay in the settings store for the next start.
    QSettings s(QStringLiteral("Quorvane"), QStringLiteral("VESKA Tools"));
    EXPECT_TRUE(s.value(QStringLiteral("Ports/Added")).toStringList().contains(plain.path));
    // Ports/Trackers holds only the marked path.
    EXPECT_EQ(s.value(QStringLiteral("Ports/Trackers")).toStringList(), QStringList{tracker.path});

    // Adding the same path again changes its mark instead of being dropped.
    ASSERT_TRUE(port::rememberPort(plain.path, true));
    EXPECT_TRUE(port::deviceForPath(plain.path).type.startsWith(QLatin1String("ST GNSS")));
    ASSERT_TRUE(port::rememberPort(tracker.path, false));
    EXPECT_EQ(port::deviceForPath(tracker.path).type, QStringLiteral("Serial port"));
    EXPECT_EQ(port::manualPorts().count(plain.path), 1);
    // Forgetting removes the Ports/Added key itself, not just its entries, and clears the tracker
    // marks.
    port::forgetRememberedPorts();
    QSettings after(QStringLiteral("Quorvane"), QStringLiteral("VESKA Tools"));
    EXPECT_FALSE(after.contains(QStringLiteral("Ports/Added")));
    EXPECT_FALSE(port::isMarkedTracker(plain.path));
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir root;
    // Set before the application object is built; the temporary folder lives until main returns.
    qputenv("VESKA_ROOT", root.path().toLocal8Bit());
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
