// The whole Logs page at a high stream rate: lines per second reaching the
// view, how late the GUI event loop gets (a 10 ms timer's lateness), and
// whether the day's log file holds every line that was sent, in order.
//
//   logmonitor_page_bench [--source pty|sim] [--rate N] [--seconds S] [--no-charts]
//
// By default the Charts tab is in front with three series plotted (vin, ain1,
// cpu), the costliest view of the page; --no-charts keeps the Logs tab.
//
// pty (default): the bench feeds a pseudo-terminal itself at exactly N lines
// per second (the recorded mixed log, each line made unique by a " #seq"
// suffix). sim: veska_devsim streams the same lines (--replay) at --log-rate N.
#include "simharness.h"

#include "logeng/logengine.h"
#include "logmonitor/datawriter.h"
#include "logmonitor/logmainwindow.h"
#include "logmonitor/telemetrycharts.h"
#include "logmonitor/textlogparser.h"
#include "portio/portio.h"
#include "portio/portselector.h"

#include <QAction>
#include <QApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <cstdio>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace {

QList<QByteArray> baseLines()
{
    QFile f(QStringLiteral(LOGMON_BENCH_LOG));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", LOGMON_BENCH_LOG);
    QList<QByteArray> out;
    for (QByteArray l : f.readAll().split('\n')) {
        if (l.endsWith('\r'))
            l.chop(1);
        if (!l.isEmpty())
            out << l;
    }
    return out;
}

QByteArray uniqueLine(const QList<QByteArray> &base, qint64 seq)
{
    return base.at(int(seq % base.size())) + " #" + QByteArray::number(seq);
}

// Runs the event loop for ms milliseconds, as the program's own loop would.
void pump(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool waitFor(const std::function<bool()> &pred, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > ms)
            return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QString source = QStringLiteral("pty");
    int rate = 5000;
    int seconds = 10;
    bool charts = true;
    for (int i = 1; i < argc; ++i) {
        const QByteArray a = argv[i];
        if (a == "--source" && i + 1 < argc)
            source = QString::fromLatin1(argv[++i]);
        else if (a == "--rate" && i + 1 < argc)
            rate = atoi(argv[++i]);
        else if (a == "--seconds" && i + 1 < argc)
            seconds = atoi(argv[++i]);
        else if (a == "--no-charts")
            charts = false;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir tmp;
    qputenv("VESKA_ROOT", QFile::encodeName(tmp.path() + QStringLiteral("/root")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(tmp.path() + QStringLiteral("/config")));
    QDir().mkpath(tmp.path() + QStringLiteral("/root/bin/log"));
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Quorvane"));
    QCoreApplication::setApplicationName(QStringLiteral("VESKA Tools page bench"));

    const QList<QByteArray> base = baseLines();
    std::atomic<qint64> sent{0};
    std::atomic<bool> feeding{false}, stopFeeding{false};
    std::thread feeder;
    int master = -1;
    cSimHarness sim;
    QString devicePath, deviceId;

    if (source == QLatin1String("sim")) {
        // The replay file holds one pass of unique lines; the simulator loops it.
        QFile f(tmp.path() + QStringLiteral("/replay.log"));
        f.open(QIODevice::WriteOnly);
        for (qint64 i = 0; i < base.size(); ++i)
            f.write(uniqueLine(base, i) + "\r\n");
        f.close();
        QString err;
        if (!sim.start({QStringLiteral("--startup-ms"), QStringLiteral("0"), QStringLiteral("--log-rate"),
                        QString::number(rate), QStringLiteral("--replay"), f.fileName()},
                       &err)) {
            fprintf(stderr, "page bench: %s\n", qPrintable(err));
            return 1;
        }
        deviceId = sim.id();
    } else {
        int slave = -1;
        char name[128] = {};
        termios t{};
        cfmakeraw(&t);
        if (openpty(&master, &slave, name, &t, nullptr) != 0) {
            perror("openpty");
            return 1;
        }
        devicePath = QString::fromLocal8Bit(name);
        port::addManualPort(devicePath);
        deviceId = devicePath;
        feeder = std::thread([&, slave] {
            // Paced in 2 ms steps: as many lines as are due by now.
            while (!feeding.load() && !stopFeeding.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            QElapsedTimer clock;
            clock.start();
            QByteArray chunk;
            while (!stopFeeding.load()) {
                const qint64 due = clock.nsecsElapsed() * rate / 1000000000LL;
                chunk.clear();
                for (qint64 s = sent.load(); s < due; ++s)
                    chunk += uniqueLine(base, s) + "\r\n";
                const qint64 n = due - sent.load();
                const char *p = chunk.constData();
                qint64 left = chunk.size();
                while (left > 0) {
                    const ssize_t w = ::write(master, p, size_t(left));
                    if (w <= 0)
                        break;
                    p += w;
                    left -= w;
                }
                if (n > 0)
                    sent.fetch_add(n);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            ::close(slave);
        });
    }

    cLogMainWindow w;
    w.resize(1200, 800);
    w.show();
    auto *selector = w.findChild<cPortSelector *>();
    if (!waitFor([&] { return selector->selectDevice(deviceId); }, 5000)) {
        fprintf(stderr, "page bench: device %s not listed\n", qPrintable(deviceId));
        return 1;
    }
    auto *parser = w.findChild<cTextLogParser *>();
    qint64 displayed = 0;
    QObject::connect(parser, &cTextLogParser::lineFound, &w, [&](const QString &) { ++displayed; });

    // Event loop lateness: a 10 ms timer, each tick's delay beyond 10 ms.
    QVector<qint64> lateness;
    QElapsedTimer tick;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(10);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (tick.isValid())
            lateness << std::max<qint64>(0, tick.nsecsElapsed() / 1000 - 10000);
        tick.restart();
    });

    w.findChild<QLineEdit *>(QStringLiteral("filterStringEdit"))->setText(QStringLiteral("*"));
    w.findChild<QAction *>(QStringLiteral("actionConnect"))->trigger();
    if (!waitFor([&] { return w.findChild<QAction *>(QStringLiteral("actionDisconnect"))->isEnabled(); }, 5000)) {
        fprintf(stderr, "page bench: could not connect\n");
        return 1;
    }
    pump(200);   // let the reader send its "exit" and settle
    if (charts) {
        auto *chartsTab = w.findChild<cTelemetryCharts *>();
        w.findChild<QTabWidget *>(QStringLiteral("tabWidget"))->setCurrentWidget(chartsTab);
        for (const char *name : {"vin", "ain1", "cpu"})
            chartsTab->showSeries(QString::fromLatin1(name), true);
    }
    const qint64 displayedBefore = displayed;
    feeding = true;
    probe.start();
    // The GUI thread's own processor time: tells the page's cost apart from
    // waiting for a processor on a busy machine.
    auto threadCpu = [] {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return ts.tv_sec + ts.tv_nsec / 1e9;
    };
    const double cpuBefore = threadCpu();
    QElapsedTimer run;
    run.start();
    pump(seconds * 1000);
    const double runSeconds = run.nsecsElapsed() / 1e9;
    const double guiCpu = threadCpu() - cpuBefore;
    const qint64 displayedInRun = displayed - displayedBefore;
    probe.stop();
    const qint64 sentInRun = sent.load();
    stopFeeding = true;
    if (feeder.joinable())
        feeder.join();

    // Let the page catch up with what was sent, then disconnect.
    const qint64 totalSent = source == QLatin1String("sim") ? -1 : sent.load();
    if (totalSent >= 0)
        waitFor([&] { return displayed - displayedBefore >= totalSent; }, 20000);
    else
        pump(1000);
    w.findChild<QAction *>(QStringLiteral("actionDisconnect"))->trigger();
    waitFor([&] { return w.findChild<QAction *>(QStringLiteral("actionConnect"))->isEnabled(); }, 5000);
    waitFor([&] { return !parser->isRunning() && !parser->writer()->isRunning(); }, 10000);
    if (source == QLatin1String("sim"))
        sim.stop();

    // The log file against what was sent.
    QStringList files;
    QDirIterator it(tmp.path() + QStringLiteral("/root/bin/log"), {QStringLiteral("device_log_*.txt")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    qint64 inFile = 0, missing = 0, firstSeq = -1, lastSeq = -1;
    if (files.size() == 1) {
        QFile f(files.first());
        f.open(QIODevice::ReadOnly);
        qint64 expect = -1;
        for (QByteArray l : f.readAll().split('\n')) {
            if (l.endsWith('\r'))
                l.chop(1);
            const int hash = l.lastIndexOf(" #");
            if (hash < 0)
                continue;   // not one of the stream's lines
            bool ok = false;
            const qint64 seq = l.mid(hash + 2).toLongLong(&ok);
            if (!ok)
                continue;
            if (source == QLatin1String("sim"))
                ;   // the simulator loops its replay: seq restarts, compare modulo below
            if (expect >= 0 && seq != expect)
                missing += seq > expect ? seq - expect : 1;
            if (firstSeq < 0)
                firstSeq = seq;
            lastSeq = seq;
            expect = source == QLatin1String("sim") ? (seq + 1) % base.size() : seq + 1;
            ++inFile;
        }
    }
    if (totalSent >= 0 && firstSeq == 0)
        missing += totalSent - 1 - lastSeq;   // lines at the end that never arrived
    else if (totalSent >= 0 && firstSeq != 0)
        missing += firstSeq;                  // lines at the start

    std::sort(lateness.begin(), lateness.end());
    auto pct = [&](double p) {
        return lateness.isEmpty() ? 0.0 : lateness.at(std::min<int>(lateness.size() - 1, int(p * lateness.size()))) / 1000.0;
    };
    printf("source %s, requested %d lines/s, %.1f s, %s\n", qPrintable(source), rate, runSeconds,
           charts ? "Charts tab in front with vin, ain1, cpu" : "Logs tab in front");
    if (totalSent >= 0)
        printf("  sent                 %lld lines (%.0f lines/s)\n", sentInRun, sentInRun / runSeconds);
    printf("  displayed            %lld lines (%.0f lines/s)\n", displayedInRun, displayedInRun / runSeconds);
    printf("  event loop lateness  median %.2f ms, p99 %.2f ms, max %.2f ms (%d ticks of 10 ms)\n", pct(0.5),
           pct(0.99), lateness.isEmpty() ? 0.0 : lateness.last() / 1000.0, lateness.size());
    printf("  GUI thread busy      %.1f%% of one processor\n", 100.0 * guiCpu / runSeconds);
    printf("  log file             %d file(s), %lld stream lines, %lld missing or out of order\n", files.size(), inFile,
           missing);
    const double p99 = pct(0.99), worst = lateness.isEmpty() ? 0.0 : lateness.last() / 1000.0;
    const bool lost = files.size() != 1 || missing != 0 || (totalSent >= 0 && inFile != totalSent);
    double load[3] = {};
    getloadavg(load, 3);
    printf("  machine              %d processors, load average %.1f at the end (other work on the machine\n"
           "                       delays the GUI thread as much as the page does: compare the busy share)\n",
           QThread::idealThreadCount(), load[0]);
    printf("  goal                 p99 < 50 ms, max < 150 ms, 0 lines lost: %s\n",
           p99 < 50 && worst < 150 && !lost ? "met" : "NOT met");
    if (master >= 0)
        ::close(master);
    cSingletonT<cPortScaner>::release();
    logs::release();
    return (files.size() == 1 && missing == 0) ? 0 : 2;
}
