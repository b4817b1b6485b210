// `veska_cli ports` lists simulated trackers of the registry and ttys given by hand.
#include "simharness.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

namespace {

QString cliPath() { return QString::fromLocal8Bit(qgetenv("VESKA_STAGE")) + QStringLiteral("/bin/veska_cli"); }

QByteArray runCli(const QStringList &args, int *exitCode)
{
    QProcess p;
    p.start(cliPath(), args);
    if (!p.waitForFinished(20000)) {
        p.kill();
        *exitCode = -1;
        return QByteArray();
    }
    *exitCode = p.exitCode();
    return p.readAllStandardOutput();
}

TEST(CliPorts, listsTheSimulatedTrackerAndAHandGivenPtyAsJson)
{
    cSimHarness sim;
    QString err;
    ASSERT_TRUE(sim.start({QStringLiteral("--log-rate"), QStringLiteral("0")}, &err)) << err.toStdString();

    int master = -1, slave = -1;
    char name[128] = {};
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    const QString pty = QString::fromLocal8Bit(name);

    int code = 0;
    const QByteArray out = runCli({QStringLiteral("ports"), QStringLiteral("--json"), pty}, &code);
    ASSERT_EQ(code, 0);
    const QJsonArray devices = QJsonDocument::fromJson(out).array();
    QJsonObject simulated, byHand;
    for (const QJsonValue &v : devices) {
        const QJsonObject o = v.toObject();
        const QString path = o.value("items").toArray().at(0).toObject().value("path").toString();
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
    EXPECT_TRUE(plain.contains(sim.id().toLocal8Bit() + '\t')) << plain.constData();
    ::close(master);
    ::close(slave);

    sim.stop();
    const QByteArray after = runCli({QStringLiteral("ports"), QStringLiteral("--json")}, &code);
    EXPECT_FALSE(after.contains(sim.id().toLocal8Bit())) << "a stopped simulator is gone from the list";
}

TEST(CliPorts, versionAndUnknownCommands)
{
    int code = 0;
    EXPECT_EQ(runCli({QStringLiteral("--version")}, &code).trimmed(), QByteArray("veska_cli 1.8.12.0 (Jan 22 2018)"));
    EXPECT_EQ(code, 0);
    runCli({QStringLiteral("no-such-command")}, &code);
    EXPECT_NE(code, 0);
    runCli({QStringLiteral("ls"), QStringLiteral("NO-SUCH-PORT"), QStringLiteral("/")}, &code);
    EXPECT_NE(code, 0);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
