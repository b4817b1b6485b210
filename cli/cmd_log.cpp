// `log`: the device log monitor without a window (reader, parser and writer as
// on the Logs page); `parse`: a recorded log file through the same parser.
#include "command.h"

#include "logmonitor/datareader.h"
#include "logmonitor/datawriter.h"
#include "logmonitor/parserjson.h"
#include "logmonitor/textlogparser.h"
#include "vkbase/text1251.h"

#include <QCoreApplication>
#include <QFile>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <pthread.h>

namespace {

struct sOptions
{
    QString target;        // PORT or FILE
    QString filter;
    bool json = false;
    bool filterGiven = false;
};

// Parses "TARGET [--filter F] [--json]"; allowJson says whether --json is known.
bool parseOptions(const QStringList &args, bool allowJson, const char *usage, sOptions *o)
{
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        if (a == QLatin1String("--filter")) {
            if (i + 1 >= args.size()) {
                vkcli::fail(QStringLiteral("--filter needs a value (usage: %1)").arg(QLatin1String(usage)));
                return false;
            }
            o->filter = args.at(++i);
            o->filterGiven = true;
        } else if (a.startsWith(QLatin1String("--filter="))) {
            o->filter = a.mid(9);
            o->filterGiven = true;
        } else if (allowJson && a == QLatin1String("--json")) {
            o->json = true;
        } else if (a.startsWith(QLatin1String("--"))) {
            vkcli::fail(QStringLiteral("unknown option '%1' (usage: %2)").arg(a, QLatin1String(usage)));
            return false;
        } else if (o->target.isEmpty()) {
            o->target = a;
        } else {
            vkcli::fail(QStringLiteral("unexpected argument '%1' (usage: %2)").arg(a, QLatin1String(usage)));
            return false;
        }
    }
    if (o->target.isEmpty()) {
        vkcli::fail(QStringLiteral("usage: %1").arg(QLatin1String(usage)));
        return false;
    }
    return true;
}

// Standard output shared by the parser thread; a closed pipe ends the run.
std::atomic<bool> g_outputBroken{false};

void printLine(const QByteArray &bytes)
{
    if (g_outputBroken.load())
        return;
    if (fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) != size_t(bytes.size()) || fputc('\n', stdout) == EOF)
        g_outputBroken.store(true);
}

// ---- parse ----------------------------------------------------------------

const char kParseUsage[] = "parse FILE [--filter F]";

int cmdParse(const QStringList &args)
{
    sOptions o;
    if (!parseOptions(args, false, kParseUsage, &o))
        return 2;
    QFile file(o.target);
    if (!file.open(QIODevice::ReadOnly))
        return vkcli::fail(QStringLiteral("cannot open '%1': %2").arg(o.target, file.errorString()));

    signal(SIGPIPE, SIG_IGN);
    cTextLogParser parser(nullptr);
    parser.setFilter(o.filterGiven ? o.filter : QStringLiteral("*"));
    cParserJsonSink sink(&parser, printLine);

    // Lines as the reader cuts them: up to "\n", "\r" kept, empty lines skipped.
    // A last line without "\n" is complete in a recorded file and is parsed too.
    QByteArray buffer;
    for (;;) {
        const QByteArray chunk = file.read(1 << 20);
        if (chunk.isEmpty()) {
            if (file.error() != QFileDevice::NoError)
                return vkcli::fail(QStringLiteral("cannot read '%1': %2").arg(o.target, file.errorString()));
            break;
        }
        buffer.append(chunk);
        int start = 0;
        for (int nl; (nl = buffer.indexOf('\n', start)) >= 0; start = nl + 1) {
            if (nl > start)
                parser.parseLine(vk::fromLocal8(buffer.constData() + start, nl - start));
            if (g_outputBroken.load())
                return 0;
        }
        buffer.remove(0, start);
    }
    if (!buffer.isEmpty())
        parser.parseLine(vk::fromLocal8(buffer));
    if (fflush(stdout) != 0 && !g_outputBroken.load())
        return vkcli::fail(QStringLiteral("cannot write the output: %1").arg(QString::fromLocal8Bit(strerror(errno))));
    return 0;
}

VESKA_CLI_COMMAND(parse, "parse", kParseUsage,
                  "parse a recorded device log: one JSON object per shown line and per telemetry record", cmdParse);

// ---- log ------------------------------------------------------------------

const char kLogUsage[] = "log PORT [--filter F] [--json]";

int cmdLog(const QStringList &args)
{
    sOptions o;
    if (!parseOptions(args, true, kLogUsage, &o))
        return 2;
    port::sIODevice device;
    if (!vkcli::resolvePort(o.target, &device))
        return 1;

    // Ctrl-C and SIGTERM are taken by this thread only (the workers inherit
    // the mask), so the port is always closed the regular way.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigset_t oldMask;
    pthread_sigmask(SIG_BLOCK, &stopSignals, &oldMask);
    signal(SIGPIPE, SIG_IGN);

    int code = 0;
    QString logFile;
    {
        cDataReader reader;
        cTextLogParser parser(&reader);
        std::unique_ptr<cParserJsonSink> sink;
        auto flushed = [](const QByteArray &bytes) {
            printLine(bytes);
            if (!g_outputBroken.load() && fflush(stdout) != 0)
                g_outputBroken.store(true);
        };
        if (o.json) {
            sink.reset(new cParserJsonSink(&parser, flushed));
        } else {
            QObject::connect(&parser, &cTextLogParser::lineFound, &parser,
                             [flushed](const QString &line) { flushed(line.toUtf8()); }, Qt::DirectConnection);
        }

        reader.startReading(device);
        // As the page does: an empty filter field connects with "*".
        parser.startParsing(o.filter.isEmpty() ? QStringLiteral("*") : o.filter);

        for (;;) {
            const timespec wait{0, 100 * 1000 * 1000};
            const int sig = sigtimedwait(&stopSignals, nullptr, &wait);
            if (sig == SIGINT || sig == SIGTERM)
                break;
            QCoreApplication::processEvents();   // log engine deliveries
            const QString name = parser.writer()->fileName();
            if (!name.isEmpty())
                logFile = name;
            if (g_outputBroken.load())
                break;
            if (!reader.isRunning()) {
                // The port library knows why (permission, not a terminal, gone).
                const QString why = port::openError(device.path());
                code = vkcli::fail(why.isEmpty() ? QStringLiteral("cannot open '%1' (%2)").arg(device.name, device.path())
                                                 : why);
                break;
            }
        }

        // The file may have opened after the last look; it closes with the writer.
        const QString lastName = parser.writer()->fileName();
        if (!lastName.isEmpty())
            logFile = lastName;
        // Reader first, as the page disconnects: once it has ended, the parser
        // hands everything it read to the file before it stops.
        reader.stopReading();
        reader.wait();
        parser.stopParsing();
        parser.wait();
        parser.writer()->wait();
        fflush(stdout);
    }
    pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
    if (!logFile.isEmpty())
        fprintf(stderr, "veska_cli: device log written to %s\n", logFile.toLocal8Bit().constData());
    return code;
}

VESKA_CLI_COMMAND(log, "log", kLogUsage,
                  "stream a device's log (shown lines, or --json telemetry), recording it to bin/log; Ctrl-C stops",
                  cmdLog);

} // namespace
