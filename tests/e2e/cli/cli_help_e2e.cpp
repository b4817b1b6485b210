// veska_cli as a command-line tool: every command answers --help, -h and
// `help CMD` with its usage, options, an example and its exit status; the
// CLI answer comes out as plain lines.
#include "e2esupport.h"
#include "simharness.h"

#include <QRegularExpression>
#include <QProcess>
#include <QFileInfo>
#include <QTemporaryDir>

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
            // The text up to the first space is the name, so "  flash PORT... " gives "flash".
            // Summary lines under an entry are indented further, so their third character is a
            // space and they are skipped.
            names << QString::fromLatin1(line.mid(2)).section(QLatin1Char(' '), 0, 0);
        } else if (on && !line.startsWith(' ') && !line.isEmpty()) {
            // A non-empty line that does not start with a space, such as the next heading, ends
            // the command list. Blank lines inside the list keep it open.
            on = false;
        }
    }
    return names;
}

TEST(CliHelp, everyCommandAnswersHelpWithUsageOptionsExampleAndExitStatus)
{
    const QStringList names = commands();
    // At least 15 names are required. A parse that found few or none would otherwise let the loop
    // below pass with nothing checked.
    ASSERT_GE(names.size(), 15) << names.join(QLatin1Char(' ')).toStdString();
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        // Each command is asked for help in four ways. The last one puts --help after a port
        // argument, and help must still be answered instead of the command running on that port.
        const QStringList forms[] = {{name, QStringLiteral("--help")},
                                     {name, QStringLiteral("-h")},
                                     {QStringLiteral("help"), name},
                                     // after a port, as people type it
                                     {name, QStringLiteral("RA14Z-SIM-1"), QStringLiteral("--help")}};
        // Holds the output of the first form. Each later form must give the same bytes.
        QByteArray first;
        for (const QStringList &args : forms) {
            const sRun r = runCli(args, 20000);
            EXPECT_EQ(r.code, 0) << args.join(QLatin1Char(' ')).toStdString() << ": " << r.err.constData();
            EXPECT_TRUE(r.out.startsWith("usage: veska_cli " + name.toLatin1())) << r.out.constData();
            // The slice starts at the "example:" heading. When the heading is missing, the slice
            // does not start with it, so the check below fails.
            const QByteArray example = r.out.mid(r.out.indexOf("\nexample:\n"));
            // The example must be indented by two spaces and must show "veska_cli NAME" after the
            // heading.
            EXPECT_TRUE(example.startsWith("\nexample:\n  ") && example.contains("veska_cli " + name.toLatin1()))
                << r.out.constData();
            EXPECT_TRUE(r.out.contains("\nexit status: ")) << r.out.constData();
            if (first.isEmpty())
                first = r.out;
            // For the first form this compares the output with itself. The other three must match
            // it byte for byte.
            EXPECT_EQ(r.out, first) << "every way of asking gives the same help";
        }
        // Each option the usage line names is explained under "options:".
        const QByteArray usage = first.left(first.indexOf('\n'));
        // Captures each long option in the usage line that follows the line start, "[", a space,
        // "|" or "(". For example, "[--json|--long]" yields --json and --long.
        const QRegularExpression opt(QStringLiteral("(?:^|[\\[ |(])(--[a-z][a-z0-9-]*)"));
        auto it = opt.globalMatch(QString::fromLatin1(usage));
        while (it.hasNext()) {
            const QString o = it.next().captured(1);
            // An option counts as explained only when it starts an entry line: a newline, two
            // spaces, the option and a space. A mention elsewhere does not count.
            EXPECT_TRUE(first.contains("\n  " + o.toLatin1() + ' ')) << o.toStdString() << " is not explained";
        }
    }
    // An unknown help topic is a usage error: status 2, with the name quoted on standard error.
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
    // The summary sits on its own line under the usage line of flash, indented by nine spaces.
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
    // Both device line endings must come out as a single \n. On failure the output is printed
    // percent-encoded, so a stray \r shows up.
    EXPECT_EQ(r.out, QByteArray("logs\nserial_param\ntmp\n")) << r.out.toPercentEncoding().constData();
}

// Runs `veska_cli shell PORT ARGS...` with `script` on standard input.
sRun shell(const QString &port, const QByteArray &script, const QStringList &extra = {})
{
    // r.code is set only when the process exits normally within 120 s. Otherwise the process is
    // killed, and whatever it wrote is still read and returned.
    sRun r;
    QProcess p;
    p.start(stage() + QStringLiteral("/bin/veska_cli"), QStringList{QStringLiteral("shell"), port} + extra);
    p.write(script);
    // Closing the write channel gives the shell end of input after the last script line.
    p.closeWriteChannel();
    if (p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit)
        r.code = p.exitCode();
    else
        p.kill();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

int boots(cSimHarness &sim)
{
    // Takes the second space-separated field of the BOOTS reply as a number. A reply with fewer
    // fields gives an empty entry, which toInt turns into 0.
    return sim.request("BOOTS").split(' ').value(1).toInt();
}

TEST(CliShell, manyFileCommandsInOneSessionRestartTheTrackerOnce)
{
    cSimHarness sim;
    QString err;
    ASSERT_TRUE(sim.start({QStringLiteral("--startup-ms"), QStringLiteral("0"), QStringLiteral("--log-rate"),
                           QStringLiteral("0")},
                          &err))
        << err.toStdString();
    QTemporaryDir work;
    // 5000 bytes with a marker at the end, so a copy cut short differs from the original.
    const QByteArray data = QByteArray(5000, 'v') + "end";
    ASSERT_TRUE(writeAll(work.filePath(QStringLiteral("a.bin")), data));
    // The trailing slash names a folder; the check below expects the file at back/a.bin.
    const QString out = work.filePath(QStringLiteral("back")) + QLatin1Char('/');
    // The boot count before the session; afterwards it must have grown by exactly one.
    const int before = boots(sim);
    // The script holds a comment line and a blank line among the commands, and put copies into a
    // folder path ending in a slash.
    const QByteArray script = "# one session\n"
                              "mkdir /yaffs/tmp/sh\n"
                              "put " + work.filePath(QStringLiteral("a.bin")).toLocal8Bit() + " /yaffs/tmp/sh/\n"
                              "\n"
                              "ls /yaffs/tmp/sh\n"
                              "get /yaffs/tmp/sh/a.bin " + out.toLocal8Bit() + "\n"
                              "rm /yaffs/tmp/sh/a.bin\n";
    const sRun r = shell(sim.id(), script);
    ASSERT_EQ(r.code, 0) << r.err.constData();
    EXPECT_TRUE(r.out.contains(" a.bin\n")) << r.out.constData();
    EXPECT_EQ(readAll(out + QStringLiteral("a.bin")), data);
    // The folder made by mkdir remains, while the file removed by rm is gone.
    EXPECT_TRUE(QFileInfo(sim.fsDir() + QStringLiteral("/yaffs/tmp/sh")).isDir());
    EXPECT_FALSE(QFileInfo::exists(sim.fsDir() + QStringLiteral("/yaffs/tmp/sh/a.bin")));
    EXPECT_EQ(boots(sim) - before, 1) << "one restart, at the end";
}

TEST(CliShell, theFirstFailingCommandEndsTheSessionUnlessToldToGoOn)
{
    cSimHarness sim;
    QString err;
    ASSERT_TRUE(sim.start({QStringLiteral("--startup-ms"), QStringLiteral("0"), QStringLiteral("--log-rate"),
                           QStringLiteral("0")},
                          &err))
        << err.toStdString();
    const QByteArray script = "rm /yaffs/no-such-file\nfrobnicate\nmkdir /yaffs/tmp/later\n";
    sRun r = shell(sim.id(), script);
    EXPECT_EQ(r.code, 1);
    EXPECT_FALSE(QFileInfo::exists(sim.fsDir() + QStringLiteral("/yaffs/tmp/later")));
    // With --keep-going all three lines run, yet the status is still 1, and the unknown command is
    // reported with its line number.
    r = shell(sim.id(), script, {QStringLiteral("--keep-going")});
    EXPECT_EQ(r.code, 1) << "a command failed";
    EXPECT_TRUE(r.err.contains("line 2: unknown command 'frobnicate'")) << r.err.constData();
    EXPECT_TRUE(QFileInfo(sim.fsDir() + QStringLiteral("/yaffs/tmp/later")).isDir()) << r.err.constData();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
