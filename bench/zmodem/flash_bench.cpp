// Firmware programming time against simulated trackers that move bytes at
// the line rate (veska_devsim --pace): one device against the lower bound
// (every byte on the wire at its rate plus the fixed waits of the protocol),
// then N devices at once against one. The simulated trackers start at once
// (--startup-ms 0) so that the bound compares the protocol alone; one more
// device with the simulator's default start time (3 s after each power-on
// or reset, scaled) shows what a tracker's own start adds, which no bound
// of ours can shorten.
//
//   flash_bench [devices]        (default 8)
#include "simharness.h"

#include "flash/flashjob.h"
#include "flash/fwpackage.h"
#include "logeng/logengine.h"
#include "plughost/plughost.h"
#include "portio/portio.h"
#include "vkbase/timescale.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "e2esupport.h"

using namespace e2e;

using Clock = std::chrono::steady_clock;

namespace {

// Seconds to flash `n` devices at once; -1 when one failed. startupMs is the
// simulated tracker's start time after power-on and reset.
double flashAll(const QString &registry, int n, cFirmwarePackage *pkg, int startupMs = 0)
{
    std::vector<std::unique_ptr<cSimHarness>> sims;
    std::vector<std::unique_ptr<cFlashJob>> jobs;
    for (int i = 0; i < n; ++i) {
        sims.emplace_back(new cSimHarness);
        sims.back()->setSimDir(registry);
        QString err;
        if (!sims.back()->start({QStringLiteral("--startup-ms"), QString::number(startupMs), QStringLiteral("--pace")},
                                &err)) {
            std::fprintf(stderr, "flash_bench: simulator: %s\n", err.toLocal8Bit().constData());
            return -1;
        }
    }
    const auto t0 = Clock::now();
    for (auto &s : sims) {
        port::sIODevice d;
        if (!port::findDevice(s->id(), &d))
            return -1;
        jobs.emplace_back(new cFlashJob);
        jobs.back()->start(d, pkg);
    }
    bool ok = true;
    for (auto &j : jobs) {
        j->wait();
        if (j->status() != cFlashJob::Ok) {
            std::fprintf(stderr, "flash_bench: %s: %s\n", j->deviceId().toLocal8Bit().constData(),
                         j->lastLine().toLocal8Bit().constData());
            ok = false;
        }
    }
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    return ok ? s : -1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int many = argc > 1 ? std::max(2, std::atoi(argv[1])) : 8;
    const QString stage = QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/..")).absolutePath();
    if (qgetenv("VESKA_STAGE").isEmpty())
        qputenv("VESKA_STAGE", QFile::encodeName(stage));
    QTemporaryDir root, registry, pkgDir;
    const QString st = QString::fromLocal8Bit(qgetenv("VESKA_STAGE"));
    QFile::link(st + QStringLiteral("/plugins"), root.filePath(QStringLiteral("plugins")));
    QFile::link(st + QStringLiteral("/res"), root.filePath(QStringLiteral("res")));
    QDir().mkpath(root.filePath(QStringLiteral("log")));
    qputenv("VESKA_ROOT", QFile::encodeName(root.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.filePath(QStringLiteral("config"))));

    // A package of realistic proportions: boot loader 9, application 512 KiB, map 64 KiB.
    QByteArray boot = randomData(0x20000 + 16384, 1);
    boot[516] = 9;
    boot[517] = boot[518] = boot[519] = 0;
    QByteArray appImage = randomData(512 * 1024, 2);
    const QByteArray tag = "VESKA-FW board=VESKA-BENCH version=1.0.0";
    appImage.replace(64, tag.size(), tag);
    const QByteArray map = randomData(64 * 1024, 3);
    writeAll(pkgDir.filePath(QStringLiteral("boot.bin")), boot);
    writeAll(pkgDir.filePath(QStringLiteral("app.bin")), appImage);
    writeAll(pkgDir.filePath(QStringLiteral("map.bin")), map);
    writeAll(pkgDir.filePath(QStringLiteral("manifest.json")),
             "{\"boot\": \"boot.bin\", \"app\": \"app.bin\", \"map\": \"map.bin\", \"app5\": \"app.bin\", "
             "\"map5\": \"map.bin\", \"start_addr\": \"0x100000\", \"version\": \"0x100\"}");
    cFirmwarePackage pkg;
    QString err;
    if (!pkg.loadFolder(pkgDir.path(), &err)) {
        std::fprintf(stderr, "flash_bench: %s\n", err.toLocal8Bit().constData());
        return 1;
    }

    // The lower bound: RAM programs at 115200 and images at 921600, 10 bits a
    // byte (ZMODEM's escapes and headers not counted), plus the plug-in's
    // fixed waits (pins and settling 11 s for the first exchange, 4 s for the
    // three others, 1 s before the queries) and the simulated chip's own work
    // (erase 1 s).
    const double ramBytes = (19044 + 28) + (30944 + 28) + (19072 + 13 + 1024 + 28)
        + (19072 + 13 + (boot.size() - 0x20000) + 28);
    const double imageBytes = appImage.size() + map.size();
    const double wire = ramBytes * 10 / 115200 + imageBytes * 10 / 921600;
    const double fixed = 11.0 + 3 * 4.0 + 1.0 + 1.0;
    const double bound = (wire + fixed) * vk::timeScale();

    const double one = flashAll(registry.path(), 1, &pkg);
    std::printf("Firmware programming with --pace (VESKA_TIME_SCALE=%g)\n", vk::timeScale());
    std::printf("  one device: %.2f s; lower bound %.2f s (wire %.2f s + fixed waits %.2f s): %.2fx\n", one, bound,
                wire * vk::timeScale(), fixed * vk::timeScale(), one / bound);
    const int defaultStartupMs = 3000;
    const double started = flashAll(registry.path(), 1, &pkg, defaultStartupMs);
    std::printf("  one device that takes the simulator's default start time (%d ms after each reset, scaled): %.2f s,\n"
                "  %+.2f s against one that starts at once; the bound has no term for the device's start\n",
                defaultStartupMs, started, started - one);
    const double all = flashAll(registry.path(), many, &pkg);
    std::printf("  %d devices at once: %.2f s; throughput %.2f devices/min against %.2f for one: %.2f of %dx\n", many,
                all, many * 60 / all, 60 / one, (many / all) / (1 / one), many);
    pm::release();
    logs::release();
    return one > 0 && started > 0 && all > 0 ? 0 : 1;
}
