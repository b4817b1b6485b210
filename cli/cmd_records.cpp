// veska_cli records: the production records of every tracker, found by
// serial or factory number, dates, verdict and station, listed or exported
// (CSV, JSON, JUnit); `records show RUN-ID` prints one run with its tests.
#include "command.h"
#include "cmdrecords_p.h"

#include "records/recordexport.h"

#include <QDateTime>
#include <QSaveFile>

#include <cstdio>

namespace vkcli {

// Removes every --records and --operator pair from args wherever it stands, so the command parsers
// that run afterwards never see them, and leaves the other arguments in their order. For example,
// ["show","--records","X","7"] becomes ["show","7"] with target "X". If an option is repeated, the
// last value wins. An option given as the last argument fails with an error, and any pairs already
// removed stay removed.
bool takeRecordOptions(QStringList *args, sRecordOptions *out, QString *error)
{
    // The index only moves forward past an argument that is kept. After a pair is removed, the
    // same index already points at the argument that followed it.
    for (int i = 0; i < args->size();) {
        const QString a = args->at(i);
        if (a != QLatin1String("--records") && a != QLatin1String("--operator")) {
            ++i;
            continue;
        }
        if (i + 1 >= args->size()) {
            *error = QStringLiteral("%1 wants a value").arg(a);
            return false;
        }
        if (a == QLatin1String("--records")) {
            out->target = args->at(i + 1);
            out->given = true;
        } else {
            out->operatorName = args->at(i + 1).trimmed();
        }
        // Two removals at the same index: the first removes the option, and the second removes its
        // value, which has shifted into that slot.
        args->removeAt(i);
        args->removeAt(i);
    }
    return true;
}

bool openRecords(const sRecordOptions &opts, records::cRecordStore *store)
{
    // An explicit --records target, even an empty one, takes precedence over the configured
    // target.
    const QString target = opts.given ? opts.target : records::cRecordStore::configuredTarget();
    QString error;
    if (!store->open(target, &error)) {
        fail(error);
        return false;
    }
    return true;
}

// Fills in the fields that every run record of a command shares. The operator comes from
// --operator, which was trimmed when it was taken, so a value of only spaces falls back to the
// configured operator.
records::sRunRecord recordBase(const QString &kind, const sRecordOptions &opts)
{
    records::sRunRecord base;
    base.kind = kind;
    base.station = records::cRecordStore::configuredStation();
    base.operatorName = opts.operatorName.isEmpty() ? records::cRecordStore::configuredOperator() : opts.operatorName;
    base.programVersion = records::cRecordStore::programVersion();
    return base;
}

} // namespace vkcli

namespace {

using namespace records;

// Every string is converted to the local 8-bit encoding before it reaches printf or fputs.
QByteArray out8(const QString &s) { return s.toLocal8Bit(); }

// "2026-03-01" is that day from midnight (local time); a full date and time
// is taken as written. `end`: a bare date means up to the end of that day.
bool parseDate(const QString &text, bool end, QDateTime *out)
{
    // The length check accepts only a bare yyyy-MM-dd as a day. For example, --until 2026-03-01
    // gives 2026-03-02 00:00 local time, while --since 2026-03-01 gives 2026-03-01 00:00.
    const QDate day = QDate::fromString(text, Qt::ISODate);
    if (day.isValid() && text.size() == 10) {
        *out = QDateTime(end ? day.addDays(1) : day, QTime(0, 0));
        return true;
    }
    // Tries the form with milliseconds first, then plain ISO. If both fail, the function returns
    // false and leaves out untouched.
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!t.isValid())
        t = QDateTime::fromString(text, Qt::ISODate);
    if (!t.isValid())
        return false;
    *out = t;
    return true;
}

// QSaveFile replaces the target only on commit, so an open error, a short write or a failed commit
// leaves any earlier file as it was.
bool writeFile(const QString &path, const QByteArray &data, QString *error)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size() || !f.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, f.errorString());
        return false;
    }
    return true;
}

// Shows the device number as it was at the start, and adds "->end" only when the number changed
// during the run. Examples: "A1" and "B2" give "A1->B2"; "A1" and "" give "A1"; "" and "B2" give
// "-->B2".
QString identityText(const sIdentity &start, const sIdentity &end)
{
    QString s = start.numberDevice.isEmpty() ? QStringLiteral("-") : start.numberDevice;
    if (!end.numberDevice.isEmpty() && end.numberDevice != start.numberDevice)
        s += QStringLiteral("->") + end.numberDevice;
    return s;
}

// args are the words after "show", with the record options already taken out. It accepts only one
// positional RUN-ID and an optional --json; any other dash word or a second positional is a usage
// error.
int showRun(const QStringList &args, const vkcli::sRecordOptions &opts)
{
    const char *usage = "usage: veska_cli records show RUN-ID [--json] [--records URL]";
    bool json = false;
    QString idText;
    for (const QString &a : args) {
        if (a == QLatin1String("--json"))
            json = true;
        else if (a.startsWith(QLatin1Char('-')) || !idText.isEmpty())
            return vkcli::usageError(QLatin1String(usage));
        else
            idText = a;
    }
    bool ok = false;
    const qint64 id = idText.toLongLong(&ok);
    // Rejects text that is not a number, and also zero or negative ids.
    if (!ok || id <= 0)
        return vkcli::usageError(QStringLiteral("RUN-ID is the number 'veska_cli records' lists; %1").arg(QLatin1String(usage)));
    cRecordStore store;
    if (!vkcli::openRecords(opts, &store))
        return vkcli::kExitFailed;
    sRunRecord r;
    QString error;
    if (!store.load(id, &r, &error))
        return vkcli::fail(QStringLiteral("records: %1").arg(error));
    if (json) {
        // A one-element list, so the JSON has the same shape as the list that `records --json`
        // prints.
        std::fputs(toJson({r}).constData(), stdout);
        return 0;
    }
    // Skips empty values, so fields the record lacks print no row. Labels are padded to 16
    // columns.
    auto line = [](const char *label, const QString &value) {
        if (!value.isEmpty())
            std::printf("%-16s %s\n", label, out8(value).constData());
    };
    line("run", QString::number(r.id));
    line("kind", r.kind);
    line("verdict", r.verdict);
    line("error", r.error);
    line("started", r.started.toLocalTime().toString(Qt::ISODate));
    line("ended", r.ended.isValid() ? r.ended.toLocalTime().toString(Qt::ISODate) : QStringLiteral("(not ended)"));
    line("station", r.station);
    line("operator", r.operatorName);
    line("program", r.programVersion);
    line("port", r.port);
    line("device id", r.deviceId);
    line("board", r.board);
    line("number_device", identityText(r.identityStart, r.identityEnd));
    // Uses the same arrow scheme as identityText but without the "-" placeholder, so an empty
    // start and end print no factory_number row.
    line("factory_number", r.identityStart.factoryNumber
                               + (r.identityEnd.factoryNumber.isEmpty()
                                          || r.identityEnd.factoryNumber == r.identityStart.factoryNumber
                                      ? QString()
                                      : QStringLiteral("->") + r.identityEnd.factoryNumber));
    line("plan", r.planName.isEmpty() ? QString() : QStringLiteral("%1 (sha256 %2)").arg(r.planName, r.planSha256));
    // The version line appears only when fwVer is set; the boot and hardware versions are shown
    // alongside it.
    line("firmware before", r.fwVer.isEmpty() ? QString()
                                              : QStringLiteral("BOOT %1 HW %2 FW %3").arg(r.bootVer, r.hwVer, r.fwVer));
    line("firmware after", r.fwAfter);
    line("parameters", r.paramSha256.isEmpty() ? QString() : QStringLiteral("sha256 %1").arg(r.paramSha256));
    // Numbers the tests from 1 and converts durationMs to seconds, so 1500 prints as 1.5 s.
    int n = 0;
    for (const sTestRow &t : r.tests)
        std::printf("  %2d. %-28s %-8s %7.1f s  %s\n", ++n, out8(t.name).constData(), out8(t.status).constData(),
                    t.durationMs / 1000.0, out8(t.comment.simplified()).constData());
    if (r.tests.isEmpty())
        std::printf("  (no finished test)\n");
    return 0;
}

int cmdRecords(const QStringList &argsIn)
{
    const char *usage = "usage: veska_cli records [--serial N] [--since DATE] [--until DATE] [--verdict V] "
                        "[--station S] [--json|--csv|--junit FILE] [--records URL] | records show RUN-ID";
    QStringList args = argsIn;
    vkcli::sRecordOptions opts;
    QString error;
    // Record options are taken first, so "show" is recognised even after them, as in "--records X
    // show 5".
    if (!vkcli::takeRecordOptions(&args, &opts, &error))
        return vkcli::usageError(error);
    if (!args.isEmpty() && args.first() == QLatin1String("show"))
        return showRun(args.mid(1), opts);

    sRecordQuery query;
    // Of --json and --csv the last one given wins; --junit writes its file independently of this
    // choice.
    enum { Table, Json, Csv } format = Table;
    QString junit;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        // A value option given as the last argument fails this test and falls through to the usage
        // error.
        const bool hasValue = i + 1 < args.size();
        if (a == QLatin1String("--json")) {
            format = Json;
        } else if (a == QLatin1String("--csv")) {
            format = Csv;
        } else if (a == QLatin1String("--junit") && hasValue) {
            junit = args.at(++i);
        } else if (a == QLatin1String("--serial") && hasValue) {
            query.serial = args.at(++i).trimmed();
        } else if (a == QLatin1String("--station") && hasValue) {
            query.station = args.at(++i).trimmed();
        } else if (a == QLatin1String("--verdict") && hasValue) {
            // The verdict is upper-cased before it is checked against the four known verdicts.
            query.verdict = args.at(++i).trimmed().toUpper();
            static const QStringList verdicts{QLatin1String(kPass), QLatin1String(kFail), QLatin1String(kStopped),
                                              QLatin1String(kIncomplete)};
            if (!verdicts.contains(query.verdict))
                return vkcli::usageError(QStringLiteral("--verdict is one of %1").arg(verdicts.join(QStringLiteral(", "))));
        } else if ((a == QLatin1String("--since") || a == QLatin1String("--until")) && hasValue) {
            const bool until = a == QLatin1String("--until");
            // The parsed bound is written straight into query.until or query.since.
            if (!parseDate(args.at(++i), until, until ? &query.until : &query.since))
                return vkcli::usageError(
                    QStringLiteral("%1 wants a date (2026-03-01) or a date and time (2026-03-01T08:00)").arg(a));
        } else {
            return vkcli::usageError(QLatin1String(usage));
        }
    }
    cRecordStore store;
    if (!vkcli::openRecords(opts, &store))
        return vkcli::kExitFailed;
    QList<sRunRecord> runs = store.find(query, &error);
    // find signals failure through a non-empty error rather than through its return value.
    if (!error.isEmpty())
        return vkcli::fail(QStringLiteral("records: %1").arg(error));
    // Each run found is replaced by store.load of its id. A single failed load ends the command
    // before anything is printed or written.
    if (format != Table || !junit.isEmpty()) {
        // The files carry every test row.
        for (sRunRecord &r : runs) {
            sRunRecord full;
            if (!store.load(r.id, &full, &error))
                return vkcli::fail(QStringLiteral("records: %1").arg(error));
            r = full;
        }
    }
    if (!junit.isEmpty()) {
        // An empty report is the writer's failure: no file that looks whole.
        const QByteArray report = toJUnit(runs, &error);
        // The JUnit file is written before any standard output, so a failure there leaves stdout
        // empty.
        if (report.isEmpty() || !writeFile(junit, report, &error))
            return vkcli::fail(QStringLiteral("records: %1").arg(error));
    }
    if (format == Json) {
        std::fputs(toJson(runs).constData(), stdout);
    } else if (format == Csv) {
        std::fputs(toCsv(runs).constData(), stdout);
    } else if (junit.isEmpty()) {
        for (const sRunRecord &r : runs) {
            // One row per run: id, local start time, verdict, kind, station, port, board, device
            // number, factory number and error. Empty fields show as "-".
            std::printf("%-6lld %-19s %-10s %-10s %-12s %-14s %-13s %-20s %-9s %s\n", static_cast<long long>(r.id),
                        out8(r.started.toLocalTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))).constData(),
                        out8(r.verdict).constData(), out8(r.kind).constData(),
                        out8(r.station.isEmpty() ? QStringLiteral("-") : r.station).constData(),
                        out8(r.port.isEmpty() ? QStringLiteral("-") : r.port).constData(),
                        out8(r.board.isEmpty() ? QStringLiteral("-") : r.board).constData(),
                        out8(identityText(r.identityStart, r.identityEnd)).constData(),
                        out8(r.identityStart.factoryNumber.isEmpty() ? QStringLiteral("-") : r.identityStart.factoryNumber)
                            .constData(),
                        out8(r.error.simplified()).constData());
        }
    }
    // Stdout is flushed before the stderr note, so the two appear in order when both go to one
    // terminal or file.
    std::fflush(stdout);
    // No match still exits with 0; only a note on stderr, naming the store, tells the user.
    if (runs.isEmpty())
        std::fprintf(stderr, "veska_cli: records: no record matches (%s)\n", out8(store.describe()).constData());
    return 0;
}

} // namespace

// Registers the records command with its name, usage text, summary and handler.
VESKA_CLI_COMMAND(records, "records",
                  "records [--serial N] [--since DATE] [--until DATE] [--verdict V] [--station S] "
                  "[--json|--csv|--junit FILE] | records show RUN-ID",
                  "the production records: find a tracker's runs, export them", cmdRecords);
