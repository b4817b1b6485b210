// Throughput of our ZMODEM sender into lrzsz's rz and of sz into our
// receiver, beside sz into rz, over the same kind of pty pair; then the round
// trip of one CLI command through the plug-in against veska_devsim.
//
//   zmodem_bench [repetitions]        (default 5; prints medians)
#include "ptypair.h"
#include "simharness.h"
#include "zmodem.h"

#include "ctxstore/context.h"
#include "logeng/logengine.h"
#include "plughost/plughost.h"
#include "portio/portio.h"
#include "vkbase/text1251.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

using Clock = std::chrono::steady_clock;

namespace {

double ms(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Waits for a child, killing it after a minute so a stuck peer cannot hang
// the run. *ended is when it ended.
int waitChild(pid_t pid, Clock::time_point *ended = nullptr, double *cpuMs = nullptr)
{
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::thread guard([&] {
        std::unique_lock<std::mutex> l(m);
        if (!cv.wait_for(l, std::chrono::seconds(60), [&] { return done; }))
            kill(pid, SIGKILL);
    });
    int st = 0;
    struct rusage ru {};
    wait4(pid, &st, 0, &ru);
    if (cpuMs)
        *cpuMs = (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000.0 + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1000.0;
    if (ended)
        *ended = Clock::now();
    {
        std::lock_guard<std::mutex> l(m);
        done = true;
    }
    cv.notify_all();
    guard.join();
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

struct sRun
{
    double ms = 0;
    bool ok = false;
    double cpuMs = 0;   // processor time of the compared end: steadier than wall time on a busy machine
};

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

// One transfer of `data` over a fresh pty pair: the receiver on the slave
// side (where a program on a real tty sits) or on the master side, each end
// either our engine in this process or the lrzsz program.
sRun transferOnce(const std::string &dir, const std::vector<uint8_t> &data, bool ourSender, bool ourReceiver,
                  bool receiverOnSlave, bool comparedIsReceiver)
{
    pty::cPair p;
    p.open();
    const int rxFd = receiverOnSlave ? p.slave : p.master;
    const int txFd = receiverOnSlave ? p.master : p.slave;
    std::remove((dir + "/rx/out.bin").c_str());
    const auto t0 = Clock::now();
    pid_t rz = -1, sz = -1;
    if (!ourReceiver)
        rz = pty::spawn({pty::tool("rz"), "-q", "-b", "-y"}, rxFd, dir + "/rx", dir + "/rz.err");
    if (!ourSender)
        sz = pty::spawn({pty::tool("sz"), "-q", "-b", dir + "/out.bin"}, txFd, dir, dir + "/sz.err");
    bool ok = true;
    Clock::time_point t1;
    double cpu = 0, rzCpu = 0, szCpu = 0;
    const double c0 = threadCpuMs();
    if (ourSender) {
        pty::cFdTransport t(txFd);
        ok = zmodem::sendFile(t, "out.bin", data.data(), data.size()) == zmodem::eResult::Ok;
        t1 = Clock::now();
        cpu = threadCpuMs() - c0;
        ok = waitChild(rz) == 0 && ok;
        ok = ok && pty::readFile(dir + "/rx/out.bin") == data;
    } else if (ourReceiver) {
        pty::cFdTransport t(rxFd);
        zmodem::sReceived rx;
        ok = zmodem::receive(t, &rx, zmodem::sReceiveOptions()) == zmodem::eResult::Ok && rx.data == data;
        t1 = Clock::now();
        cpu = threadCpuMs() - c0;
        if (std::getenv("ZMODEM_BENCH_READS"))
            std::fprintf(stderr, "receiver on %s: %llu reads, %.0f bytes per read, %llu empty polls\n",
                         receiverOnSlave ? "slave" : "master", t.reads, double(t.readTotal) / double(t.reads ? t.reads : 1),
                         t.emptyPolls);
        ok = waitChild(sz) == 0 && ok;
    } else {
        // Timed to the end of sz: rz has stored the file by then. rz itself
        // would now wait 3 x 10 s for the closing "OO", which sz's tty flush
        // on exit discards on a pty, so it is stopped rather than timed.
        ok = waitChild(sz, &t1, &szCpu) == 0;
        kill(rz, SIGTERM);
        waitChild(rz, nullptr, &rzCpu);
        ok = ok && pty::readFile(dir + "/rx/out.bin") == data;
        cpu = comparedIsReceiver ? rzCpu : szCpu;
    }
    return {ms(t0, t1), ok, cpu};
}

void throughput(int reps)
{
    char tmpl[] = "/tmp/zmodem-bench-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    mkdir((dir + "/rx").c_str(), 0755);
    std::printf("ZMODEM over a pty pair, %d runs each (spawn of the lrzsz programs included).\n"
                "Each pair of rows compares ours with lrzsz in the same place: the side named is where\n"
                "the compared end (sender or receiver) sits; the slave side is where a program on a real tty sits.\n",
                reps);
    std::printf("%-8s %-9s %-13s %10s %12s %10s %12s %8s  %s\n", "size", "side", "transfer", "median ms", "median MiB/s",
                "best ms", "best MiB/s", "cpu ms", "byte-identical");
    struct sCase
    {
        const char *name;
        bool ourSender, ourReceiver;
        bool comparedIsReceiver;
    };
    const sCase cases[] = {
        {"sz -> ours", false, true, true},  {"sz -> rz", false, false, true},
        {"ours -> rz", true, false, false}, {"sz -> rz", false, false, false},
    };
    for (size_t mib : {1, 16}) {
        std::vector<uint8_t> data(mib << 20);
        std::mt19937 rng{unsigned(mib)};
        for (auto &b : data)
            b = uint8_t(rng());
        pty::writeFile(dir + "/out.bin", data);
        for (bool slave : {true, false})
            for (const sCase &c : cases) {
                // The compared end on `slave`: a receiver there directly, a sender there puts the receiver opposite.
                const bool receiverOnSlave = c.comparedIsReceiver ? slave : !slave;
                std::vector<double> times, cpus;
                bool ok = true;
                for (int i = 0; i < reps; ++i) {
                    const sRun r = transferOnce(dir, data, c.ourSender, c.ourReceiver, receiverOnSlave,
                                                c.comparedIsReceiver);
                    times.push_back(r.ms);
                    cpus.push_back(r.cpuMs);
                    ok = ok && r.ok;
                }
                const double m = median(times);
                const double best = *std::min_element(times.begin(), times.end());
                char side[16];
                std::snprintf(side, sizeof(side), "%s %s", slave ? "slave" : "master", c.comparedIsReceiver ? "rx" : "tx");
                std::printf("%4zu MiB %-9s %-13s %10.1f %12.1f %10.1f %12.1f %8.1f  %s\n", mib, side, c.name, m,
                            double(mib) * 1000.0 / m, best, double(mib) * 1000.0 / best, median(cpus), ok ? "yes" : "NO");
            }
    }
    std::system(("rm -rf '" + dir + "'").c_str());
}

void cliRoundTrip(int count)
{
    cSimHarness sim;
    QString err;
    if (!sim.start({QStringLiteral("--startup-ms"), QStringLiteral("0"), QStringLiteral("--log-rate"), QStringLiteral("10")}, &err)) {
        std::printf("CLI round trip: simulator did not start: %s\n", err.toLocal8Bit().constData());
        return;
    }
    port::sIODevice dev;
    if (!port::findDevice(sim.id(), &dev) || !port::open_port(dev)) {
        std::printf("CLI round trip: cannot open %s\n", sim.tty().toLocal8Bit().constData());
        return;
    }
    void *h = port::calc_io_handle(dev);
    iPlughost *pm = pm::get(false);
    const _iRes *res = pm->resPlugin(dev);
    const _iCli *cli = pm->cliPlugin(dev);
    if (!res || !cli) {
        std::printf("CLI round trip: the plug-in is not loaded\n");
        return;
    }
    cContext ctx;
    pm->registerContext(&ctx, nullptr, 0, nullptr);
    const QByteArray id = vk::toLocal8(dev.id);
    if (res->begin_transfer(h, id.constData(), &ctx) != 1) {
        std::printf("CLI round trip: no CLI mode\n");
        return;
    }
    std::vector<double> times;
    int bad = 0;
    for (int i = 0; i < count; ++i) {
        char *answer = nullptr;
        uint32_t len = 0;
        const auto t0 = Clock::now();
        const int r = cli->cli(h, "BOARD_TYPE", 10, &answer, &len, &ctx, 3000);
        times.push_back(ms(t0, Clock::now()));
        if (r != 1 || !answer || !std::strstr(answer, "VESKA"))
            ++bad;
        std::free(answer);
    }
    std::sort(times.begin(), times.end());
    std::printf("\nCLI round trip (\"BOARD_TYPE\" through the plug-in and port library, veska_devsim, %d calls)\n", count);
    std::printf("  median %.2f ms, p95 %.2f ms, min %.2f ms, max %.2f ms, failures %d\n", times[times.size() / 2],
                times[times.size() * 95 / 100], times.front(), times.back(), bad);
    res->end_transfer(h, id.constData(), &ctx);
    pm->unregisterContext(&ctx);
    port::close_port(dev, 300);
}

} // namespace

int main(int argc, char **argv)
{
    const int reps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    if (!pty::missingTools().empty()) {
        std::fprintf(stderr, "zmodem_bench: %s\n", pty::missingTools().c_str());
        return 1;
    }
    throughput(reps);

    // The plug-in and the simulator come from the stage tree this program lives in.
    QCoreApplication app(argc, argv);
    const QString stage = QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/..")).absolutePath();
    if (qgetenv("VESKA_STAGE").isEmpty())
        qputenv("VESKA_STAGE", QFile::encodeName(stage));
    QTemporaryDir root;
    QFile::link(QString::fromLocal8Bit(qgetenv("VESKA_STAGE")) + QStringLiteral("/plugins"), root.filePath(QStringLiteral("plugins")));
    qputenv("VESKA_ROOT", QFile::encodeName(root.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.filePath(QStringLiteral("config"))));
    cliRoundTrip(200);
    pm::release();
    logs::release();
    return 0;
}
