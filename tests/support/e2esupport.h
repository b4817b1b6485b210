#pragma once
// Helpers every suite that drives the staged programs shares: where the stage
// is, running veska_cli to its end, whole-file reads and writes, test data and
// firmware packages, and finding a system tool (lrzsz and the like). The simulator itself is cSimHarness
// (simharness.h). Header-only; needs Qt5::Core.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <random>

namespace e2e {

// The staged run-time tree of this build (VESKA_STAGE, set by CTest).
inline QString stage()
{
    return QString::fromLocal8Bit(qgetenv("VESKA_STAGE"));
}

// The full path of a system program, or empty when it is not installed.
inline QString tool(const char *name)
{
    for (const char *dir : {"/usr/bin", "/usr/local/bin", "/bin"}) {
        const QString p = QString::fromLatin1(dir) + QLatin1Char('/') + QLatin1String(name);
        if (QFileInfo(p).isExecutable())
            return p;
    }
    return QString();
}

inline QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Creates the folder when missing and replaces what the file held.
inline bool writeAll(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// n bytes of a fixed pseudo-random sequence: the same for the same seed.
inline QByteArray randomData(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    QByteArray b(n, 0);
    for (auto &c : b)
        c = char(rng());
    return b;
}

// A firmware package folder the simulator programs: a boot loader image of
// boot loader version 9, the application tagged with `board` and `version`,
// its map, one image pair for both boot loader kinds, firmware 0x210.
inline bool writeFirmwarePackage(const QString &dir, const QByteArray &board, const QByteArray &version)
{
    QByteArray boot = randomData(0x20000 + 4096, 1);
    boot[516] = 9;   // the version word, little-endian
    boot[517] = boot[518] = boot[519] = 0;
    QByteArray app = randomData(120000, 2);
    const QByteArray tag = "VESKA-FW board=" + board + " version=" + version;
    app.replace(100, tag.size(), tag);
    return writeAll(dir + QStringLiteral("/boot.bin"), boot) && writeAll(dir + QStringLiteral("/app.bin"), app)
           && writeAll(dir + QStringLiteral("/map.bin"), randomData(11000, 4))
           && writeAll(dir + QStringLiteral("/manifest.json"),
                       "{\"boot\": \"boot.bin\", \"app\": \"app.bin\", \"map\": \"map.bin\",\n"
                       " \"app5\": \"app.bin\", \"map5\": \"map.bin\", \"start_addr\": \"0x100000\", \"version\": \"0x210\"}\n");
}

struct sRun
{
    int code = -1;   // -1: crashed, or killed after the time-out
    QByteArray out, err;
};

// Runs the staged veska_cli to its end; after timeoutMs it is killed.
inline sRun runCli(const QStringList &args, int timeoutMs = 120000)
{
    sRun r;
    QProcess p;
    p.start(stage() + QStringLiteral("/bin/veska_cli"), args);
    const bool finished = p.waitForFinished(timeoutMs);
    if (!finished) {
        p.kill();
        p.waitForFinished();
    }
    if (finished && p.exitStatus() == QProcess::NormalExit)
        r.code = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

} // namespace e2e
