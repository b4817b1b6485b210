// `log`: the device log monitor without a window (reader, parser and writer as
// on the Logs page); `parse`: a recorded log file through the same parser.
#include "command.h"

#include "logmonitor/datareader.h"
#include "logmonitor/datawriter.h"
#include "logmonitor/parserjson.h"
#include "logmonitor/telemetrytap.h"
#include "logmonitor/textlogparser.h"
#include "vkbase/text1251.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QDateTime>
#include <QFileInfo>
#include <QFile>
#include <QSaveFile>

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
    QStringList csv;       // parse: series to write as CSV
    QString gpx;           // parse: track file to write
    int timeoutS = 0;      // log: give up after this many seconds without data (0: never)
};

// Parses "TARGET [--filter F] [--json] [--csv S,...] [--gpx OUT]"; offline
// says whether the parse-only options are known. Returns 0 or the exit status.
int parseOptions(const QStringList &args, bool offline, const char *usage, sOptions *o)
{
    auto value = [&](int &i, const QString &a, const QString &name, QString *out) {
        if (a.startsWith(name + QLatin1Char('='))) {
            *out = a.mid(name.size() + 1);
            return true;
        }
        if (i + 1 >= args.size())
            return false;
        *out = args.at(++i);
        return true;
    };
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        const QString opt = a.section(QLatin1Char('='), 0, 0);
        if (opt == QLatin1String("--filter") || (offline && (opt == QLatin1String("--csv") || opt == QLatin1String("--gpx")))) {
            QString v;
            if (!value(i, a, opt, &v))
                return vkcli::usageError(QStringLiteral("%1 needs a value (usage: %2)").arg(opt, QLatin1String(usage)));
            if (opt == QLatin1String("--filter")) {
                o->filter = v;
                o->filterGiven = true;
            } else if (opt == QLatin1String("--gpx")) {
                if (v.isEmpty())
                    return vkcli::usageError(QStringLiteral("--gpx needs a file name (usage: %1)").arg(QLatin1String(usage)));
                o->gpx = v;
            } else {
                for (const QString &name : v.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                    const QString n = name.trimmed();
                    if (!cTelemetryTap::isKnownSeries(n))
                        return vkcli::usageError(QStringLiteral("unknown series '%1' (known: %2; N is a channel number)")
                                                     .arg(n, cTelemetryTap::seriesCatalogue().join(QLatin1Char(','))));
                    if (!o->csv.contains(n))
                        o->csv << n;
                }
                if (o->csv.isEmpty())
                    return vkcli::usageError(QStringLiteral("--csv needs at least one series (usage: %1)").arg(QLatin1String(usage)));
            }
        } else if (!offline && a == QLatin1String("--json")) {
            o->json = true;
        } else if (!offline && opt == QLatin1String("--timeout")) {
            QString v;
            bool ok = false;
            if (value(i, a, opt, &v))
                o->timeoutS = v.toInt(&ok);
            if (!ok || o->timeoutS <= 0)
                return vkcli::usageError(QStringLiteral("--timeout takes a number of seconds above 0 (usage: %1)").arg(QLatin1String(usage)));
        } else if (a.startsWith(QLatin1String("--"))) {
            return vkcli::usageError(QStringLiteral("unknown option '%1' (usage: %2)").arg(a, QLatin1String(usage)));
        } else if (o->target.isEmpty()) {
            o->target = a;
        } else {
            return vkcli::usageError(QStringLiteral("unexpected argument '%1' (usage: %2)").arg(a, QLatin1String(usage)));
        }
    }
    if (o->target.isEmpty())
        return vkcli::usageError(QStringLiteral("usage: %1").arg(QLatin1String(usage)));
    // A filter that matches nothing because it does not compile is a typing
    // mistake, not a request for silence.
    const QString bad = cTextLogParser::filterError(o->filter);
    if (o->filterGiven && !bad.isEmpty())
        return vkcli::usageError(QStringLiteral("invalid --filter expression %1").arg(bad));
    return 0;
}

// Standard output shared by the parser thread. The first failed write ends
// the run with a non-zero status; a closed pipe (EPIPE) ends it quietly.
std::atomic<bool> g_outputBroken{false};
std::atomic<int> g_outputErrno{0};

void markBroken()
{
    if (!g_outputBroken.exchange(true))
        g_outputErrno.store(errno ? errno : EIO);
}

void printLine(const QByteArray &bytes)
{
    if (g_outputBroken.load())
        return;
    errno = 0;
    if (fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) != size_t(bytes.size()) || fputc('\n', stdout) == EOF)
        markBroken();
}

// Flushes standard output; returns 0, or 1 after saying why the output failed.
int finishOutput()
{
    errno = 0;
    if (!g_outputBroken.load() && (fflush(stdout) != 0 || ferror(stdout)))
        markBroken();
    if (!g_outputBroken.load())
        return 0;
    const int err = g_outputErrno.load();
    if (err == EPIPE)
        return vkcli::kExitFailed;   // the reader went away: no message, as Unix tools do
    return vkcli::fail(QStringLiteral("cannot write the output: %1").arg(QString::fromLocal8Bit(strerror(err))));
}

// ---- parse ----------------------------------------------------------------

const char kParseUsage[] = "parse FILE [--filter F] [--csv SERIES,...] [--gpx OUT.gpx]";

int cmdParse(const QStringList &args)
{
    sOptions o;
    if (const int rc = parseOptions(args, true, kParseUsage, &o))
        return rc;
    QFile file(o.target);
    if (!file.open(QIODevice::ReadOnly))
        return vkcli::fail(QStringLiteral("cannot open '%1': %2").arg(o.target, file.errorString()));

    signal(SIGPIPE, SIG_IGN);
    cTextLogParser parser(nullptr);
    parser.setFilter(o.filterGiven ? o.filter : QStringLiteral("*"));

    // Output lines go out in large writes: a file of millions of lines would
    // otherwise spend much of its time in stdio, line by line.
    QByteArray pending;
    pending.reserve(1 << 17);
    auto flushPending = [&] {
        if (!pending.isEmpty() && !g_outputBroken.load()) {
            errno = 0;
            if (fwrite(pending.constData(), 1, size_t(pending.size()), stdout) != size_t(pending.size()))
                markBroken();
        }
        pending.resize(0);
    };
    auto printLine = [&](const QByteArray &bytes) {
        pending.append(bytes);
        pending.append('\n');
        if (pending.size() >= (1 << 16))
            flushPending();
    };
    auto finishOutput = [&] {
        flushPending();
        return ::finishOutput();
    };

    // JSON lines by default; with --csv or --gpx the chosen export instead
    // (only then does the telemetry tap need to listen).
    std::unique_ptr<cParserJsonSink> sink;
    std::unique_ptr<cTelemetryTap> tapOwner;
    qint64 lineNo = 0;
    quint32 deviceTime = 0;
    QVector<QString> row(o.csv.size());
    bool rowHasValue = false;
    QVector<sTrackPoint> track;
    auto flushRow = [&] {
        if (!rowHasValue)
            return;
        QStringList fields{QString::number(lineNo),
                           deviceTime ? QDateTime::fromSecsSinceEpoch(deviceTime, Qt::UTC).toString(Qt::ISODate)
                                      : QString()};
        for (QString &v : row) {
            fields << v;
            v.clear();
        }
        rowHasValue = false;
        printLine(fields.join(QLatin1Char(',')).toUtf8());
    };
    if (o.csv.isEmpty() && o.gpx.isEmpty()) {
        sink.reset(new cParserJsonSink(&parser, printLine));
    } else {
        tapOwner.reset(new cTelemetryTap(&parser));
        cTelemetryTap &tap = *tapOwner;
        tap.setHandlers(
            [&](const QString &series, double value) {
                const int col = o.csv.indexOf(series);
                if (col >= 0) {
                    row[col] = csvNumber(value);
                    rowHasValue = true;
                }
            },
            [&](const sTrackPoint &p) {
                if (!o.gpx.isEmpty())
                    track.append(p);
            });
        // device time follows every navigation record, valid or not
        QObject::connect(&parser, &cTextLogParser::nav, &parser,
                         [&](quint32 tm, qint32, qint32, qint32, quint8, bool) { deviceTime = tm; },
                         Qt::DirectConnection);
        if (!o.csv.isEmpty())
            printLine((QStringLiteral("line,device_time,") + o.csv.join(QLatin1Char(','))).toUtf8());
    }
    auto parseOne = [&](const char *data, int size) {
        ++lineNo;
        if (size > 0)
            parser.parseLine(vk::fromLocal8(data, size));
        if (!o.csv.isEmpty())
            flushRow();
    };

    // Lines as the reader cuts them: up to "\n", "\r" kept, empty lines
    // skipped, and a run without "\n" handed out in pieces of the reader's
    // longest line, so memory stays bounded whatever the file holds. A last
    // line without "\n" is complete in a recorded file and is parsed too.
    QByteArray buffer;
    for (;;) {
        const QByteArray chunk = file.read(1 << 20);
        if (chunk.isEmpty()) {
            if (file.error() != QFileDevice::NoError) {
                flushPending();
                return vkcli::fail(QStringLiteral("cannot read '%1': %2").arg(o.target, file.errorString()));
            }
            break;
        }
        buffer.append(chunk);
        int start = 0;
        for (;;) {
            const int nl = buffer.indexOf('\n', start);
            if (nl >= 0 && nl - start <= cDataReader::kMaxLine) {
                parseOne(buffer.constData() + start, nl - start);
                start = nl + 1;
            } else if (buffer.size() - start >= cDataReader::kMaxLine) {
                parseOne(buffer.constData() + start, cDataReader::kMaxLine);
                start += cDataReader::kMaxLine;
            } else {
                break;
            }
            if (g_outputBroken.load())
                return finishOutput();
        }
        buffer.remove(0, start);
    }
    if (!buffer.isEmpty())
        parseOne(buffer.constData(), buffer.size());

    if (!o.gpx.isEmpty()) {
        flushPending();
        QSaveFile out(o.gpx);
        QString error;
        if (!out.open(QIODevice::WriteOnly) || !writeGpx(&out, track, QFileInfo(o.target).completeBaseName(), &error)
            || !out.commit()) {
            finishOutput();
            return vkcli::fail(QStringLiteral("cannot write '%1': %2")
                                   .arg(o.gpx, error.isEmpty() ? out.errorString() : error));
        }
        fprintf(stderr, "veska_cli: %d track points written to %s\n", int(track.size()),
                QFile::encodeName(o.gpx).constData());
    }
    return finishOutput();
}

VESKA_CLI_COMMAND(parse, "parse", kParseUsage,
                  "parse a recorded device log: one JSON object per shown line and per telemetry record; "
                  "--csv writes the chosen series as CSV, --gpx the track of the valid fixes",
                  cmdParse);

// ---- log ------------------------------------------------------------------

const char kLogUsage[] = "log PORT [--filter F] [--json] [--timeout S]";

// A JSON record of the live log with the time this computer received it
// (ISO 8601, milliseconds, local offset) as its first member.
QByteArray stamped(const QByteArray &json)
{
    if (!json.startsWith('{'))
        return json;
    const QByteArray time = QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toLatin1();
    return "{\"time\": \"" + time + (json.size() > 2 ? "\", " : "\"") + json.mid(1);
}

int cmdLog(const QStringList &args)
{
    sOptions o;
    if (const int rc = parseOptions(args, false, kLogUsage, &o))
        return rc;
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
    qint64 lost = 0;
    qint64 elapsedS = 0;
    {
        cDataReader reader;
        cTextLogParser parser(&reader);
        std::unique_ptr<cParserJsonSink> sink;
        auto flushed = [](const QByteArray &bytes) {
            printLine(bytes);
            errno = 0;
            if (!g_outputBroken.load() && fflush(stdout) != 0)
                markBroken();
        };
        if (o.json) {
            sink.reset(new cParserJsonSink(&parser, [flushed](const QByteArray &json) { flushed(stamped(json)); }));
        } else {
            QObject::connect(&parser, &cTextLogParser::lineFound, &parser,
                             [flushed](const QString &line) { flushed(line.toUtf8()); }, Qt::DirectConnection);
        }

        reader.setUse(QStringLiteral("log"));
        reader.startReading(device);
        // As the page does: an empty filter field connects with "*".
        parser.startParsing(o.filter.isEmpty() ? QStringLiteral("*") : o.filter);

        // Silence is measured on the recording: it grows with every line the
        // device sends, whatever the filter shows.
        QElapsedTimer started, quiet;
        started.start();
        quiet.start();
        qint64 recorded = -1;
        for (;;) {
            const timespec wait{0, 100 * 1000 * 1000};
            const int sig = sigtimedwait(&stopSignals, nullptr, &wait);
            if (sig == SIGINT || sig == SIGTERM)
                break;
            const QString current = parser.writer()->fileName();
            const qint64 size = current.isEmpty() ? -1 : QFileInfo(current).size() + parser.writer()->pendingBytes();
            if (size != recorded) {
                recorded = size;
                quiet.restart();
            }
            if (o.timeoutS > 0 && quiet.elapsed() >= qint64(o.timeoutS) * 1000) {
                code = vkcli::fail(QStringLiteral("no data from the device in %1 s").arg(o.timeoutS));
                break;
            }
            QCoreApplication::processEvents();   // log engine deliveries
            const QString name = parser.writer()->fileName();
            if (!name.isEmpty())
                logFile = name;
            if (g_outputBroken.load())
                break;
            if (!reader.isRunning()) {
                if (reader.deviceLost()) {
                    code = vkcli::fail(QStringLiteral("device '%1' (%2) was lost: reading failed").arg(device.name, device.path()));
                } else {
                    // The port library knows why (permission, not a terminal, gone).
                    const QString why = port::openError(device.path());
                    code = vkcli::fail(why.isEmpty() ? QStringLiteral("cannot open '%1' (%2)").arg(device.name, device.path())
                                                     : why);
                }
                break;
            }
        }

        elapsedS = started.elapsed() / 1000;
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
        lost = parser.writer()->lostBytes();
        const QString name = parser.writer()->lastFileName();
        if (!name.isEmpty())
            logFile = name;
    }
    pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
    // Stopped before a single line came: an empty output is no success.
    if (code == 0 && logFile.isEmpty() && !g_outputBroken.load())
        code = vkcli::fail(QStringLiteral("no data from the device in %1 s (is it switched on, and is its log enabled?)")
                               .arg(qMax<qint64>(1, elapsedS)));
    const int out = finishOutput();
    if (code == 0)
        code = out;
    if (lost > 0) {
        vkcli::fail(logFile.isEmpty()
                        ? QStringLiteral("the device log could not be recorded: %1 bytes were not written").arg(lost)
                        : QStringLiteral("the device log %1 is incomplete: %2 bytes were not written").arg(logFile).arg(lost));
        if (code == 0)
            code = vkcli::kExitFailed;
    } else if (!logFile.isEmpty()) {
        fprintf(stderr, "veska_cli: device log written to %s\n", logFile.toLocal8Bit().constData());
    }
    return code;
}

VESKA_CLI_COMMAND(log, "log", kLogUsage,
                  "stream a device's log (shown lines, or --json telemetry), recording it in the device-log folder below; Ctrl-C stops",
                  cmdLog);

} // namespace
