// veska_cli as a command-line tool: every command answers --help, -h and
// `help CMD` with its usage, options, an example and its exit status; the
// CLI answer comes out as plain lines.
#include "e2esupport.h"
#include "simharness.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace e2e;

namespace {

// The command names of `veska_cli --help`.
QStringList commands()
{
    const sRun r = runCli({QStringLiteral("--help")}, 20000);
    QStringList names;
    bool on = false;
    for (const QByteArray &line : r.out.split('\n')) {
        if (line == "commands:") {
            on = true;
        } else if (on && line.startsWith("  ") && line.size() > 2 && line.at(2) != ' ') {
            names << QString::fromLatin1(line.mid(2)).section(QLatin1Char(' '), 0, 0);
        } else if (on && !line.startsWith(' ') && !line.isEmpty()) {
            on = false;
        }
    }
    return names;
}

TEST(CliHelp, everyCommandAnswersHelpWithUsageOptionsExampleAndExitStatus)
{
    const QStringList names = commands();
    ASSERT_GE(names.size(), 15) << names.join(QLatin1Char(' ')).toStdString();
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        const QStringList forms[] = {{name, QStringLiteral("--help")},
                                     {name, QStringLiteral("-h")},
                                     {QStringLiteral("help"), name},
                                     // after a port, as people type it
                                     {name, QStringLiteral("RA14Z-SIM-1"), QStringLiteral("--help")}};
        QByteArray first;
        for (const QStringList &args : forms) {
            const sRun r = runCli(args, 20000);
            EXPECT_EQ(r.code, 0) << args.join(QLatin1Char(' ')).toStdString() << ": " << r.err.constData();
            EXPECT_TRUE(r.out.startsWith("usage: veska_cli " + name.toLatin1())) << r.out.constData();
            EXPECT_TRUE(r.out.contains("\nexample:\n  veska_cli ")) << r.out.constData();
            EXPECT_TRUE(r.out.contains("\nexit status: ")) << r.out.constData();
            if (first.isEmpty())
                first = r.out;
            EXPECT_EQ(r.out, first) << "every way of asking gives the same help";
        }
        // Each option the usage line names is explained under "options:".
        const QByteArray usage = first.left(first.indexOf('\n'));
        const QRegularExpression opt(QStringLiteral("(?:^|[\\[ |(])(--[a-z][a-z0-9-]*)"));
        auto it = opt.globalMatch(QString::fromLatin1(usage));
        while (it.hasNext()) {
            const QString o = it.next().captured(1);
            EXPECT_TRUE(first.contains("\n  " + o.toLatin1() + ' ')) << o.toStdString() << " is not explained";
        }
    }
    const sRun unknown = runCli({QStringLiteral("help"), QStringLiteral("no-such")}, 20000);
    EXPECT_EQ(unknown.code, 2);
    EXPECT_TRUE(unknown.err.contains("unknown command 'no-such'")) << unknown.err.constData();
}

TEST(CliHelp, theMainHelpGivesEachCommandItsOwnParagraph)
{
    const sRun r = runCli({QStringLiteral("--help")}, 20000);
    EXPECT_EQ(r.code, 0);
    // usage line, then its summary indented below: help2man makes one item of each
    EXPECT_TRUE(r.out.contains("\n  flash PORT... ")) << r.out.constData();
    EXPECT_TRUE(r.out.contains("\n         program the firmware")) << r.out.constData();
}

TEST(CliHelp, theAnswerOfACliCommandComesOutAsPlainLines)
{
    cSimHarness sim;
    QString err;
    ASSERT_TRUE(sim.start({QStringLiteral("--startup-ms"), QStringLiteral("0"), QStringLiteral("--log-rate"),
                           QStringLiteral("0")},
                          &err))
        << err.toStdString();
    // The device ends listing lines with "\n\r" and the answer with "\r\r\n".
    const sRun r = runCli({QStringLiteral("cli"), sim.id(), QStringLiteral("FS__DIR_LIST /yaffs")});
    ASSERT_EQ(r.code, 0) << r.err.constData();
    EXPECT_EQ(r.out, QByteArray("logs\nserial_param\ntmp\n")) << r.out.toPercentEncoding().constData();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
