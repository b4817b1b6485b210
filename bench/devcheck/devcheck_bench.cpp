// Throughput of production runs: the sample plan of the simulated tracker on
// one device, then on eight at once, each device on its own thread. The goal
// is at least 0.8 x 8 x the single-device throughput. Each run has two timed
// phases: the probe (open the port, identify the tracker) and the plan; the
// goal is judged on the plan, and the probe and the whole run are reported
// beside it, since an operator waits for both.
//
//   devcheck_bench [repetitions]      (default 3; prints medians)
// VESKA_TIME_SCALE (default here 0.05) scales the protocol waits of the
// library and the simulators alike.
#include "simharness.h"

#include "devcheck/devicerun.h"
#include "portio/portio.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace DeviceTesting;

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct sTimes
{
    double probe = -1;   // seconds for every device's probe, at once
    double plan = -1;    // seconds for every device's plan, at once
    double total() const { return probe + plan; }
};

// One run of the plan on every device at once; plan -1 when a device failed.
sTimes runAll(const std::vector<port::sIODevice> &devices)
{
    sTimes times;
    std::vector<std::unique_ptr<DeviceRun>> runs;
    for (const port::sIODevice &d : devices)
        runs.emplace_back(new DeviceRun(d));
    QElapsedTimer t;
    t.start();
    for (auto &r : runs)
        r->probe();
    for (auto &r : runs)
        r->wait();
    times.probe = t.nsecsElapsed() / 1e9;
    t.restart();
    for (auto &r : runs)
        r->start();
    for (auto &r : runs)
        r->wait();
    const double seconds = t.nsecsElapsed() / 1e9;
    for (auto &r : runs)
        if (!r->report().passed()) {
            std::fprintf(stderr, "devcheck_bench: %s did not pass: %s\n", qPrintable(r->portPath()),
                         qPrintable(r->report().error));
            return times;
        }
    times.plan = seconds;
    return times;
}

} // namespace

int main(int argc, char **argv)
{
    if (qgetenv("VESKA_TIME_SCALE").isEmpty())
        qputenv("VESKA_TIME_SCALE", "0.05");
    if (qgetenv("VESKA_ROOT").isEmpty())
        qputenv("VESKA_ROOT", VESKA_STAGE_DIR);
    QCoreApplication app(argc, argv);
    const int reps = argc > 1 ? std::max(1, atoi(argv[1])) : 3;

    QTemporaryDir reg;
    std::vector<std::unique_ptr<cSimHarness>> sims;
    std::vector<port::sIODevice> devices;
    for (int i = 0; i < 8; ++i) {
        sims.emplace_back(new cSimHarness);
        sims.back()->setSimDir(reg.path());
        QString err;
        if (!sims.back()->start({QStringLiteral("--log-rate"), QStringLiteral("0")}, &err)) {
            std::fprintf(stderr, "devcheck_bench: cannot start veska_devsim: %s\n", qPrintable(err));
            return 1;
        }
        port::sIODevice d;
        if (!port::findDevice(sims.back()->id(), &d)) {
            std::fprintf(stderr, "devcheck_bench: %s is not listed\n", qPrintable(sims.back()->id()));
            return 1;
        }
        devices.push_back(d);
    }

    std::vector<double> one, eight, oneProbe, eightProbe, oneTotal, eightTotal;
    for (int i = 0; i < reps; ++i) {
        const sTimes a = runAll({devices.front()});
        const sTimes b = runAll(devices);
        if (a.plan < 0 || b.plan < 0)
            return 1;
        one.push_back(a.plan);
        eight.push_back(b.plan);
        oneProbe.push_back(a.probe);
        eightProbe.push_back(b.probe);
        oneTotal.push_back(a.total());
        eightTotal.push_back(b.total());
        std::printf("run %d: 1 device probe %.2f s + plan %.2f s, 8 devices probe %.2f s + plan %.2f s\n", i + 1,
                    a.probe, a.plan, b.probe, b.plan);
    }
    const double t1 = median(one), t8 = median(eight);
    const double thr1 = 1.0 / t1, thr8 = 8.0 / t8;
    const double ratio = thr8 / (8.0 * thr1);
    // Throughput of eight against eight times one's, the probe counted too.
    const double whole = (8.0 / median(eightTotal)) / (8.0 * (1.0 / median(oneTotal)));
    std::printf("time scale %s (medians of %d runs)\n", qgetenv("VESKA_TIME_SCALE").constData(), reps);
    std::printf("1 device : probe %.2f s, plan %.2f s (%.2f devices/s), whole %.2f s\n", median(oneProbe), t1, thr1,
                median(oneTotal));
    std::printf("8 devices: probe %.2f s, plan %.2f s (%.2f devices/s), whole %.2f s\n", median(eightProbe), t8, thr8,
                median(eightTotal));
    std::printf("plan only,  8 at once / (8 x one): %.2f (goal >= 0.80) %s\n", ratio, ratio >= 0.8 ? "met" : "NOT met");
    std::printf("probe+plan, 8 at once / (8 x one): %.2f\n", whole);
    return ratio >= 0.8 ? 0 : 2;
}
