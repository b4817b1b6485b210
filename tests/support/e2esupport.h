#pragma once
// Helpers every suite that drives the staged programs shares: where the stage
// is, running veska_cli to its end, whole-file reads and writes, and finding a
// system tool (lrzsz and the like). The simulator itself is cSimHarness
// (simharness.h). Header-only; needs Qt5::Core.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>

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
