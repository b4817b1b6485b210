// `veska_cli ports` lists simulated trackers of the registry and ttys given by hand.
#include "simharness.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QDir>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The stage folder comes from VESKA_STAGE. When the variable is unset, this yields the path
// /bin/veska_cli.
QString cliPath() { return QString::fromLocal8Bit(qgetenv("VESKA_STAGE")) + QStringLiteral("/bin/veska_cli"); }

// Runs program (cliPath() when empty) with args in env and waits up to 20 s. exitCode must point
// somewhere; err may be null.
QByteArray runCli(const QStringList &args, int *exitCode, QByteArray *err = nullptr,
                  const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment(),
                  const QString &program = QString())
{
    QProcess p;
    p.setProcessEnvironment(env);
    if (program.isEmpty())
        p.start(cliPath(), args);
    else
        p.start(program, args);
    // On timeout the process is killed and reaped. *exitCode becomes -1, *err is left as it was,
    // and the output is empty.
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished();
        *exitCode = -1;
        return QByteArray();
    }
    *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    if (err)
        *err = p.readAllStandardError();
    return p.readAllStandardOutput();
}

// Owns a pseudo-terminal pair from openpty. path names the slave side and stays empty when openpty
// fails, which callers check before use. Both descriptors are closed in the destructor.
struct Pty
{
    int master = -1, slave = -1;
    QString path;
    Pty()
    {
        char name[128] = {};
        if (openpty(&master, &slave, name, nullptr, nullptr) == 0)
            path = QString::fromLocal8Bit(name);
    }
    ~Pty()
    {
        ::close(master);
        ::close(slave);
    }
};

TEST(CliTest, junitShowsControlCharactersOfNamesAndDetailsInsteadOfDroppingThem)
{
    const QString stage = QString::fromLocal8Bit(qgetenv("VESKA_STAGE"));
    QTemporaryDir root;
    // The temporary root reuses the staged plugins and scripts. Its tests folder holds only the
    // Lua file written below, and VESKA_ROOT points the CLI here.
    ASSERT_TRUE(QFile::link(stage + QStringLiteral("/plugins"), root.filePath(QStringLiteral("plugins"))));
    ASSERT_TRUE(QFile::link(stage + QStringLiteral("/scripts"), root.filePath(QStringLiteral("scripts"))));
    ASSERT_TRUE(QDir().mkpath(root.filePath(QStringLiteral("tests"))));
    ASSERT_TRUE(QDir().mkpath(root.filePath(QStringLiteral("log"))));
    {
        QFile f(root.filePath(QStringLiteral("tests/10_ctl.lua")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The Lua escapes \1 and \2 put bytes 1 and 2 into the test name and the failure detail.
        // The test returns false, so it fails.
        f.write("register_test(\"ctl\\1name\", function(h) return false, \"detail\\2 here\" end)\n");
    }
    cSimHarness sim;
    QString err;
    ASSERT_TRUE(sim.start({QStringLiteral("--startup-ms"), QStringLiteral("0"), QStringLiteral("--ready-ms"),
                           QStringLiteral("0"), QStringLiteral("--log-rate"), QStringLiteral("0")}, &err))
        << err.toStdString();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VESKA_ROOT"), root.path());
    const QString junit = root.filePath(QStringLiteral("results.xml"));
    int code = 0;
    QByteArray stderrText;
    runCli({QStringLiteral("test"), sim.id(), QStringLiteral("--all"), QStringLiteral("--junit"), junit}, &code,
           &stderrText, env);
    // Status 1 because the only test fails.
    EXPECT_EQ(code, 1) << stderrText.constData();
    QFile xml(junit);
    ASSERT_TRUE(xml.open(QIODevice::ReadOnly)) << stderrText.constData();
    const QByteArray text = xml.readAll();
    // Reading to the end without an error shows the file is well-formed XML even though the name
    // and detail held control bytes.
    QXmlStreamReader r(text);
    while (!r.atEnd())
        r.readNext();
    EXPECT_FALSE(r.hasError()) << r.errorString().toStdString();
    // Each control byte must appear as a visible escape of the form \x01.
    EXPECT_TRUE(text.contains("ctl\\x01name")) << text.constData();
    EXPECT_TRUE(text.contains("detail\\x02 here")) << text.constData();
}

TEST(CliPorts, listsTheSimulatedTrackerAndAHandGivenPtyAsJson)
{
    cSimHarness sim;
    QString err;
    ASSERT_TRUE(sim.start({QStringLiteral("--log-rate"), QStringLiteral("0")}, &err)) << err.toStdString();

    // These raw descriptors are closed by hand after the plain listing, before the simulator is
    // stopped.
    int master = -1, slave = -1;
    char name[128] = {};
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    const QString pty = QString::fromLocal8Bit(name);

    int code = 0;
    // The pty given on the command line is listed together with the devices from the registry.
    const QByteArray out = runCli({QStringLiteral("ports"), QStringLiteral("--json"), pty}, &code);
    ASSERT_EQ(code, 0);
    const QJsonArray devices = QJsonDocument::fromJson(out).array();
    QJsonObject simulated, byHand;
    for (const QJsonValue &v : devices) {
        const QJsonObject o = v.toObject();
        // A device's path is the path of its first item. A device without items gives an empty
        // string and matches nothing.
        const QString path = o.value("items").toArray().at(0).toObject().value("path").toString();
        // The simulator is found by id and the pty by path, so one entry may fill both.
        if (o.value("id").toString() == sim.id())
            simulated = o;
        if (path == pty)
            byHand = o;
    }
    ASSERT_FALSE(simulated.isEmpty()) << out.constData();
    EXPECT_TRUE(simulated.value("type").toString().startsWith(QStringLiteral("ST GNSS")));
    const QJsonArray gpio = simulated.value("items").toArray().at(0).toObject().value("gpio").toArray();
    EXPECT_TRUE(gpio.contains(QJsonValue(QStringLiteral("BOOT"))));
    EXPECT_TRUE(gpio.contains(QJsonValue(QStringLiteral("RESET"))));
    ASSERT_FALSE(byHand.isEmpty()) << out.constData();
    EXPECT_EQ(byHand.value("type").toString(), QStringLiteral("Serial port"));

    // The plain listing has one line per device: id, name, type, items.
    const QByteArray plain = runCli({QStringLiteral("ports")}, &code);
    EXPECT_EQ(code, 0);
    // The simulator's id followed by a tab starts its line.
    EXPECT_TRUE(plain.contains(sim.id().toLocal8Bit() + '\t')) << plain.constData();
    ::close(master);
    ::close(slave);

    // Once stopped, the simulator must no longer appear in a fresh listing.
    sim.stop();
    const QByteArray after = runCli({QStringLiteral("ports"), QStringLiteral("--json")}, &code);
    EXPECT_FALSE(after.contains(sim.id().toLocal8Bit())) << "a stopped simulator is gone from the list";
}

TEST(CliPorts, versionAndUnknownCommands)
{
    int code = 0;
    // Compared after trimming, so the trailing newline does not matter.
    EXPECT_EQ(runCli({QStringLiteral("--version")}, &code).trimmed(), QByteArray("veska_cli 1.8.12.0 (Jan 22 2018)"));
    EXPECT_EQ(code, 0);
    runCli({QStringLiteral("no-such-command")}, &code);
    EXPECT_NE(code, 0);
    // A port name that matches no device also ends with a non-zero status.
    runCli({QStringLiteral("ls"), QStringLiteral("NO-SUCH-PORT"), QStringLiteral("/")}, &code);
    EXPECT_NE(code, 0);
}

// One command line the CLI must refuse: the exit status it must give and a piece of text its
// standard error must contain.
struct RefusedCase
{
    QStringList args;
    int exitCode;
    const char *message;   // part of the one line on standard error
};

TEST(CliPorts, badOptionsAndPathsThatAreNoPortsAreErrors)
{
    QTemporaryDir dir;
    QFile text(dir.filePath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("keep me\n");
    text.close();
    // A path that is never created, named like a serial device.
    const QString missing = dir.filePath(QStringLiteral("ttyUSB7"));
    // Status 2 means a malformed option. Status 1 means a path that is missing or is a folder, an
    // ordinary file or a non-serial device.
    const RefusedCase cases[] = {
        {{"ports", "--bogus"}, 2, "unknown option '--bogus'"},
        {{"ports", "--tracker"}, 2, "--tracker needs the tty"},
        {{"ports", missing}, 1, "does not exist"},
        {{"ports", dir.path()}, 1, "is a folder, not a serial port"},
        {{"ports", text.fileName()}, 1, "is an ordinary file, not a serial port"},
        {{"ports", "/dev/null"}, 1, "/dev/null is a device but not a serial port"},
        {{"ports", "--json", "--tracker", text.fileName()}, 1, "is an ordinary file"},
        {{"log", "/dev/null"}, 1, "/dev/null is a device but not a serial port"},
        {{"log", text.fileName()}, 1, "is an ordinary file, not a serial port"},
        {{"ls", text.fileName(), "/"}, 1, "is an ordinary file, not a serial port"},
    };
    for (const RefusedCase &c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        int code = 0;
        QByteArray err;
        QElapsedTimer t;
        t.start();
        const QByteArray out = runCli(c.args, &code, &err);
        EXPECT_EQ(code, c.exitCode) << err.constData();
        EXPECT_TRUE(err.contains(c.message)) << err.constData();
        EXPECT_TRUE(out.isEmpty()) << "nothing listed or streamed: " << out.constData();
        // Each refusal must come within 10 s and print nothing on standard output.
        EXPECT_LT(t.elapsed(), 10000) << "refused at once";
    }
    // None of the commands changed the ordinary file passed to them as a port.
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    EXPECT_EQ(text.readAll(), QByteArray("keep me\n"));
}

TEST(CliPorts, aTtyMarkedAsTrackerStaysOneAcrossRuns)
{
    QTemporaryDir config;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A private XDG_CONFIG_HOME is shared by both runs, so whatever the first run remembers lives
    // in the temporary folder.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    Pty pty;
    ASSERT_FALSE(pty.path.isEmpty());
    int code = 0;
    QByteArray err;
    // --tracker marks the pty; this run only needs to succeed.
    runCli({QStringLiteral("ports"), QStringLiteral("--tracker"), pty.path}, &code, &err, env);
    ASSERT_EQ(code, 0) << err.constData();

    // A new run, no path given: the mark and the port were remembered.
    const QByteArray out = runCli({QStringLiteral("ports"), QStringLiteral("--json")}, &code, &err, env);
    ASSERT_EQ(code, 0) << err.constData();
    QString type;
    // Finds the entry whose first item is the pty. type stays empty when there is no such entry,
    // which fails the check below.
    for (const QJsonValue &v : QJsonDocument::fromJson(out).array()) {
        const QJsonObject o = v.toObject();
        if (o.value("items").toArray().at(0).toObject().value("path").toString() == pty.path)
            type = o.value("type").toString();
    }
    EXPECT_TRUE(type.startsWith(QStringLiteral("ST GNSS"))) << out.constData();
}

TEST(CliPorts, aPortTheUserMayNotOpenSaysWhatToDo)
{
    Pty pty;
    ASSERT_FALSE(pty.path.isEmpty());
    // Mode 0000 locks out a normal user. Root ignores file modes, so for root the tty keeps mode
    // 0600 and the command is run under another user instead.
    const bool root = geteuid() == 0;
    ASSERT_EQ(chmod(QFile::encodeName(pty.path).constData(), root ? 0600 : 0000), 0);
    QString program;
    QStringList args{QStringLiteral("log"), pty.path};
    if (root) {
        // Root opens anything: run the command as an unprivileged user.
        program = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        ASSERT_FALSE(program.isEmpty()) << "setpriv (util-linux) is needed to run this test as root";
        // setpriv switches to uid and gid 65534 with no supplementary groups, then runs cliPath()
        // followed by the log arguments.
        args = QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                           QStringLiteral("--clear-groups"), cliPath()} + args;
    }
    QTemporaryDir home;
    // Mode 0777 lets the lowered user write into the folder that serves as both config home and
    // VESKA_ROOT.
    ASSERT_EQ(chmod(QFile::encodeName(home.path()).constData(), 0777), 0);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
    env.insert(QStringLiteral("VESKA_ROOT"), home.path());
    int code = 0;
    QByteArray err;
    runCli(args, &code, &err, env, program);
    EXPECT_EQ(code, 1);
    // The whole of standard error must be exactly this one line, naming the port.
    EXPECT_EQ(err.trimmed(), QStringLiteral("veska_cli: permission denied on %1: add yourself to the dialout group and "
                                            "log in again").arg(pty.path).toLocal8Bit());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
