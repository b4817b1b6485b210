// veska_cli flash: programs the firmware of one or several devices at once,
// each in its own thread, through the device plug-in's firmware programming.
#include "command.h"
#include "cmdrecords_p.h"

#include "flash/flashjob.h"
#include "flash/fwpackage.h"
#include "logeng/logengine.h"
#include "portio/portio.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const char kUsage[] = "flash PORT... (--package DIR|ZIP | --boot FILE --app FILE --map FILE [--app5 FILE --map5 FILE] "
                      "--start-addr N [--version N]) [--baud N] [--records URL] [--operator NAME]";

// The versions the plug-in reports while it programs: "Boot version:9",
// "HW version:3", "Firmware version:105" (hexadecimal).
struct sVersions
{
    std::mutex lock;
    QString boot, hw, fw;
    void take(const QString &line)
    {
        // The pattern is compiled once and anchored at both ends, and the line is trimmed first,
        // so "Firmware version:105" stores "0x105" in fw and any other line is ignored.
        static const QRegularExpression rx(QStringLiteral("^(Boot|HW|Firmware) version:([0-9a-fA-F]+)$"));
        const auto m = rx.match(line.trimmed());
        if (!m.hasMatch())
            return;
        // take runs on a job's thread through a direct connection, while the main thread reads the
        // fields after wait(), so both sides go through this lock.
        std::lock_guard<std::mutex> l(lock);
        const QString v = QStringLiteral("0x") + m.captured(2);
        if (m.captured(1) == QLatin1String("Boot"))
            boot = v;
        else if (m.captured(1) == QLatin1String("HW"))
            hw = v;
        else
            fw = v;
    }
};

// Set only by onInterrupt for SIGINT and SIGTERM. The handler does nothing but this atomic store;
// the polling loop reads it every 100 ms and cancels the jobs.
std::atomic<bool> g_interrupted{false};

void onInterrupt(int)
{
    g_interrupted = true;
}

int usage(const QString &why)
{
    return vkcli::usageError(QStringLiteral("flash: %1 (usage: veska_cli %2)").arg(why, QLatin1String(kUsage)));
}

int cmdFlash(const QStringList &argsIn)
{
    // A copy, because takeRecordOptions removes the record options from the list before the loop
    // below parses what remains.
    QStringList args = argsIn;
    vkcli::sRecordOptions recordOpts;
    {
        QString error;
        if (!vkcli::takeRecordOptions(&args, &recordOpts, &error))
            return usage(error);
    }
    QStringList ports;
    QString package;
    QString files[cFirmwarePackage::RoleCount];
    QString startText, versionText, baudText;
    // Any argument not starting with "--" is a port. Every option consumes the next argument as
    // its value, so an option given last is a usage error.
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        if (!a.startsWith(QLatin1String("--"))) {
            ports << a;
            continue;
        }
        if (i + 1 >= args.size())
            return usage(QStringLiteral("%1 needs a value").arg(a));
        const QString v = args.at(++i);
        bool known = false;
        // The image options are "--" followed by each role's key, so adding a role to
        // cFirmwarePackage adds its option here.
        for (int r = 0; r < cFirmwarePackage::RoleCount; ++r)
            if (a == QLatin1String("--") + QLatin1String(cFirmwarePackage::roleKey(cFirmwarePackage::eRole(r)))) {
                files[r] = v;
                known = true;
            }
        if (known)
            continue;
        if (a == QLatin1String("--package"))
            package = v;
        else if (a == QLatin1String("--start-addr"))
            startText = v;
        else if (a == QLatin1String("--version"))
            versionText = v;
        else if (a == QLatin1String("--baud"))
            baudText = v;
        else
            return usage(QStringLiteral("unknown option %1").arg(a));
    }
    if (ports.isEmpty())
        return usage(QStringLiteral("no device given"));
    // The boot loader's rate, when a board's bridge cannot take 921600.
    quint32 baud = 0;
    // Without --baud, baud stays 0 and is passed to the jobs as it is.
    if (!baudText.isEmpty()) {
        bool ok = false;
        baud = baudText.toUInt(&ok);
        if (!ok || baud < 1200 || baud > 4000000)
            return usage(QStringLiteral("--baud takes a line rate in bits per second (1200 to 4000000)"));
    }
    // Loose mode means at least one of --start-addr, --version or an image file was given.
    bool loose = startText.size() || versionText.size();
    for (const QString &f : files)
        loose = loose || !f.isEmpty();
    // This rejects both "neither" and "both". With no package and nothing loose, the first message
    // is shown; with a package plus, say, --version, the second.
    if (package.isEmpty() == !loose)
        return usage(package.isEmpty() ? QStringLiteral("give --package or the image files")
                                       : QStringLiteral("--package and loose image files exclude each other"));
    cFirmwarePackage pkg;
    QString error;
    if (package.isEmpty()) {
        quint32 start = 0, version = 0;
        // A package's manifest names it; loose images cannot.
        if (startText.isEmpty())
            return usage(QStringLiteral("loose image files need --start-addr (the application's start address, "
                                        "e.g. 0x100000); a --package names it in its manifest"));
        if (!parseNumber(startText, &start))
            return usage(QStringLiteral("--start-addr takes a number (0x100000 or 1048576)"));
        // --version is optional; when absent, version stays 0.
        if (!versionText.isEmpty() && !parseNumber(versionText, &version))
            return usage(QStringLiteral("--version takes a number"));
        if (!pkg.loadFiles(files, start, version, &error))
            return vkcli::fail(QStringLiteral("flash: %1").arg(error));
    } else if (!pkg.load(package, &error)) {
        return vkcli::fail(QStringLiteral("flash: %1").arg(error));
    }

    std::vector<port::sIODevice> devices;
    for (const QString &p : ports) {
        port::sIODevice d;
        if (!vkcli::resolvePort(p, &d))
            return vkcli::kExitFailed;
        // Duplicates are compared by device id, not by the text given, so two names that resolve
        // to one device are rejected.
        for (const port::sIODevice &seen : devices)
            if (seen.id == d.id)
                return usage(QStringLiteral("device %1 given twice").arg(d.id));
        devices.push_back(d);
    }

    // Every programming run is recorded; one that could not be is not made.
    records::cRecordStore store;
    if (!vkcli::openRecords(recordOpts, &store))
        return vkcli::kExitFailed;
    // Hexadecimal with a 0x prefix, so a package version of 105 is recorded as "0x69".
    const QString packageVersion = QStringLiteral("0x%1").arg(pkg.version(), 0, 16);
    std::vector<qint64> recordIds(devices.size(), 0);
    std::vector<QDateTime> startedAt(devices.size());
    // Every run record is begun before any job starts, so a store failure here returns before any
    // device is touched.
    for (size_t i = 0; i < devices.size(); ++i) {
        records::sRunRecord r = vkcli::recordBase(QStringLiteral("flash"), recordOpts);
        r.port = devices[i].path();
        r.deviceId = devices[i].id;
        r.fwAfter = packageVersion;
        r.planName = package.isEmpty() ? QString() : QFileInfo(package).fileName();
        r.started = startedAt[i] = QDateTime::currentDateTimeUtc();
        recordIds[i] = store.beginRun(r, &error);
        if (!recordIds[i])
            return vkcli::fail(QStringLiteral("flash: %1").arg(error));
    }
    // Held by unique_ptr so that each sVersions keeps its address; the logLine lambda captures a
    // raw pointer to it.
    std::vector<std::unique_ptr<sVersions>> versions;
    for (size_t i = 0; i < devices.size(); ++i)
        versions.emplace_back(new sVersions);

    // The handlers are installed only for the programming phase and the previous ones are restored
    // once every job has stopped.
    struct sigaction sa {}, oldInt {}, oldTerm {};
    sa.sa_handler = onInterrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, &oldInt);
    sigaction(SIGTERM, &sa, &oldTerm);

    std::vector<std::unique_ptr<cFlashJob>> jobs;
    // Sized at construction because atomics cannot be moved. The direct connections below run
    // their lambdas on each job's own thread, hence the atomic and the mutex.
    std::vector<std::atomic<int>> percent(devices.size());
    // Each device's step in plain words, for the progress line.
    std::mutex stepLock;
    std::vector<QString> steps(devices.size());
    for (size_t i = 0; i < devices.size(); ++i) {
        percent[i] = 0;
        jobs.emplace_back(new cFlashJob);
        QObject::connect(jobs.back().get(), &cFlashJob::progress, jobs.back().get(),
                         [&percent, i](int p) { percent[i] = p; }, Qt::DirectConnection);
        QObject::connect(jobs.back().get(), &cFlashJob::step, jobs.back().get(),
                         [&stepLock, &steps, i](const QString &text) {
                             std::lock_guard<std::mutex> l(stepLock);
                             steps[i] = text;
                         },
                         Qt::DirectConnection);
        sVersions *v = versions[i].get();
        QObject::connect(jobs.back().get(), &cFlashJob::logLine, jobs.back().get(),
                         [v](const QString &line) { v->take(line); }, Qt::DirectConnection);
        // The jobs keep a pointer to pkg, which lives in this function's scope until every job has
        // been waited for.
        jobs.back()->start(devices[i], &pkg, baud);
    }
    // One progress line for all devices, redrawn in place on a terminal.
    const bool terminal = isatty(fileno(stderr));
    // running is sampled before the redraw, and the loop breaks only after drawing, so the last
    // line shows the final percentages. While interrupted, cancel is repeated on every tick.
    for (;;) {
        bool running = false;
        for (auto &j : jobs)
            running = running || j->running();
        if (g_interrupted)
            for (auto &j : jobs)
                j->cancel();
        if (terminal) {
            QString line;
            {
                std::lock_guard<std::mutex> l(stepLock);
                for (size_t i = 0; i < jobs.size(); ++i) {
                    // The percentage is padded to width 3, so two devices show as "[A 100%] [B
                    // 7%]".
                    line += QStringLiteral("%1[%2 %3%]").arg(i ? QStringLiteral(" ") : QString(), devices[i].id)
                                .arg(percent[i].load(), 3);
                    // One device: its step fits on the line.
                    if (jobs.size() == 1 && !steps[i].isEmpty())
                        line += QLatin1Char(' ') + steps[i];
                }
            }
            // Clear what a longer line before left behind.
            std::fprintf(stderr, "\r%s\x1b[K", line.toLocal8Bit().constData());
            std::fflush(stderr);
        }
        if (!running)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Ends the in-place progress line so the results start on a line of their own.
    if (terminal)
        std::fputc('\n', stderr);
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGTERM, &oldTerm, nullptr);

    int failed = 0, cancelled = 0;
    for (size_t i = 0; i < jobs.size(); ++i) {
        // Each job is joined before its status, failure and device state are read.
        jobs[i]->wait();
        const int st = jobs[i]->status();
        QString line;
        if (st == cFlashJob::Ok)
            line = QStringLiteral("%1: programmed").arg(devices[i].id);
        else if (st == cFlashJob::Cancelled)
            line = QStringLiteral("%1: cancelled").arg(devices[i].id), ++cancelled;
        else
            line = QStringLiteral("%1: failed: %2").arg(devices[i].id, jobs[i]->failure()), ++failed;
        std::printf("%s\n", line.toLocal8Bit().constData());
        // What a failed or cancelled run left on the device.
        if (st != cFlashJob::Ok && !jobs[i]->deviceState().isEmpty())
            std::printf("%s: %s\n", devices[i].id.toLocal8Bit().constData(),
                        jobs[i]->deviceState().toLocal8Bit().constData());
        records::sRunRecord end;
        {
            std::lock_guard<std::mutex> l(versions[i]->lock);
            end.bootVer = versions[i]->boot;
            end.hwVer = versions[i]->hw;
            end.fwVer = versions[i]->fw;
        }
        // Ok maps to pass, Cancelled to stopped and anything else to fail. The test row repeats
        // this as PASS, NOT RUN or FAIL.
        end.verdict = st == cFlashJob::Ok ? QLatin1String(records::kPass)
                      : st == cFlashJob::Cancelled ? QLatin1String(records::kStopped)
                                                   : QLatin1String(records::kFail);
        // Only Failed carries an error text; a cancelled run records none.
        end.error = st == cFlashJob::Failed ? jobs[i]->failure() : QString();
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // If addTest fails, finishRun is skipped by the ||. Either failure counts the device as
        // failed, so the exit status is kExitFailed even when the device was programmed.
        if (!store.addTest(recordIds[i],
                           records::sTestRow{QStringLiteral("program firmware"), QStringLiteral("flash"),
                                             end.verdict == QLatin1String(records::kPass) ? QStringLiteral("PASS")
                                             : end.verdict == QLatin1String(records::kStopped) ? QStringLiteral("NOT RUN")
                                                                                            : QStringLiteral("FAIL"),
                                             end.error, startedAt[i], startedAt[i].msecsTo(now)},
                           &error)
            || !store.finishRun(recordIds[i], end, &error)) {
            vkcli::fail(QStringLiteral("flash: the record of %1 was not written: %2").arg(devices[i].id, error));
            ++failed;
        }
    }
    std::fflush(stdout);
    if (failed)
        return vkcli::kExitFailed;
    // Failures take precedence; 130 is returned only when some run was cancelled and none failed.
    return cancelled ? 130 : 0;
}

} // namespace

// Registers cmdFlash under "flash" with kUsage and its one-line description.
VESKA_CLI_COMMAND(flash, "flash", kUsage, "program the firmware of one or several devices at once", cmdFlash);
