// veska_cli sub-commands on the device file system: list, copy both ways,
// delete, make folders. Each opens the port, enters transfer mode, does its
// work and leaves again.
#include "command.h"

#include "ctxstore/context.h"
#include "logeng/logengine.h"
#include "paramlib/paramlib.h"
#include "plughost/plughost.h"
#include "portio/portio.h"
#include "vkbase/text1251.h"
#include "vkbase/paths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "devsession.h"

namespace {

using namespace vkcli;

int usageError(const char *usage)
{
    return vkcli::usageError(QStringLiteral("usage: veska_cli %1").arg(QLatin1String(usage)));
}

// ---- directory listings (the device's "|name*attrs*mtime*size|" lines) ---------

struct sEntry
{
    QString name;
    QString attrs;
    quint32 mtime = 0;
    quint32 size = 0;
    bool isDir = false;
};

// Parses a listing answer; false with *error when the device refused it.
bool parseListing(const QByteArray &answer, QList<sEntry> *entries, QString *error)
{
    const QString text = vk::fromLocal8(answer);
    if (text.contains(QLatin1String("Unknown command:")))
        return *error = QStringLiteral("the device does not know the listing command"), false;
    if (text.contains(QLatin1String("Dir empty")))
        return true;
    if (text.contains(QLatin1String("Can't get dir list")))
        return *error = QStringLiteral("the device can't list the directory"), false;
    if (text.contains(QLatin1String("Can't open dir")))
        return *error = QStringLiteral("no such directory"), false;
    for (const QString &part : text.trimmed().split(QStringLiteral("\n\r"), Qt::SkipEmptyParts)) {
        if (!part.startsWith(QLatin1Char('|')))
            continue;
        QString line = part.trimmed();
        line.remove(QLatin1Char('|'));
        const QStringList f = line.split(QLatin1Char('*'), Qt::SkipEmptyParts);
        if (f.size() != 3 && f.size() != 4) {
            std::fprintf(stderr, "veska_cli: skipped a listing line: %s\n", part.toLocal8Bit().constData());
            continue;
        }
        sEntry e;
        e.name = f[0];
        e.attrs = f[1];
        e.mtime = f[2].toUInt();
        e.size = f.size() == 4 ? f[3].toUInt() : 0;
        e.isDir = e.attrs.size() == 3 && e.attrs.at(0) == QLatin1Char('d');
        entries->append(e);
    }
    return true;
}

QString joinPath(const QString &dir, const QString &name)
{
    return dir.endsWith(QLatin1Char('/')) ? dir + name : dir + QLatin1Char('/') + name;
}

bool listDir(cDeviceSession &s, const QString &path, QList<sEntry> *entries, QByteArray *raw = nullptr)
{
    char *answer = nullptr;
    const int r = s.res()->list_dir(s.handle(), vk::toLocal8(path).constData(), &answer, s.ctx());
    const QByteArray text = answer ? QByteArray(answer) : QByteArray();
    const bool gotAnswer = answer != nullptr;
    std::free(answer);
    if (!s.check(r, QStringLiteral("listing %1").arg(path)))
        return false;
    if (!gotAnswer)
        return s.report(QStringLiteral("listing %1: no answer").arg(path));
    if (raw)
        *raw = text;
    QString error;
    if (!parseListing(text, entries, &error))
        return s.report(QStringLiteral("listing %1: %2").arg(path, error));
    return true;
}

// ---- commands ----------------------------------------------------------------

int cmdLs(const QStringList &argsIn)
{
    QStringList args = argsIn;
    const bool raw = args.removeAll(QStringLiteral("--raw")) > 0;
    if (args.isEmpty() || args.size() > 2)
        return usageError("ls PORT [PATH] [--raw]");
    const QString path = args.value(1, QStringLiteral("/"));
    cDeviceSession s("ls");
    if (!s.start(args.at(0)))
        return s.exitCode(false);
    QList<sEntry> entries;
    QByteArray text;
    const bool ok = listDir(s, path, &entries, &text);
    if (ok && raw) {
        std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    } else if (ok) {
        // Directories first, as the file manager shows them.
        for (bool dirs : {true, false})
            for (const sEntry &e : entries) {
                if (e.isDir != dirs)
                    continue;
                const QString date = QDateTime::fromSecsSinceEpoch(e.mtime).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
                std::printf("%-3s %10u %s %s%s\n", e.attrs.toLocal8Bit().constData(), e.size,
                            date.toLocal8Bit().constData(), e.name.toLocal8Bit().constData(), e.isDir ? "/" : "");
            }
    }
    std::fflush(stdout);
    return s.exitCode(ok);
}

int cmdGet(const QStringList &args)
{
    if (args.size() < 2 || args.size() > 3)
        return usageError("get PORT DEVICE_PATH [LOCAL]");
    const QString devicePath = args.at(1);
    QString name = devicePath.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty);
    if (name.isEmpty())
        return vkcli::fail(QStringLiteral("get: '%1' names no file").arg(devicePath));
    QString local = args.value(2, name);
    if (QFileInfo(local).isDir())
        local = QDir(local).filePath(name);
    cDeviceSession s("get");
    if (!s.start(args.at(0)))
        return s.exitCode(false);
    unsigned char *data = nullptr;
    uint32_t size = 0;
    // Quoted like the file manager does, so names with spaces reach the device whole.
    const QByteArray quoted = '"' + vk::toLocal8(devicePath) + '"';
    const int r = s.res()->get_file(s.handle(), s.id(), quoted.constData(), &data, &size, s.ctx());
    bool ok = s.check(r, QStringLiteral("getting %1").arg(devicePath));
    if (ok && !data)
        ok = s.report(QStringLiteral("getting %1: no data").arg(devicePath));
    if (ok) {
        // Written whole or not at all.
        QSaveFile out(local);
        if (!out.open(QIODevice::WriteOnly) || out.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size)
            || !out.commit())
            ok = s.report(QStringLiteral("cannot write %1: %2").arg(local, out.errorString()));
        else
            std::fprintf(stderr, "%s -> %s (%u bytes)\n", devicePath.toLocal8Bit().constData(),
                         local.toLocal8Bit().constData(), size);
    }
    std::free(data);
    return s.exitCode(ok);
}

int cmdPut(const QStringList &args)
{
    if (args.size() != 3)
        return usageError("put PORT LOCAL DEVICE_PATH");
    const QString local = args.at(1);
    QString devicePath = args.at(2);
    if (devicePath.endsWith(QLatin1Char('/')))
        devicePath += QFileInfo(local).fileName();
    QFile in(local);
    if (!in.open(QIODevice::ReadOnly))
        return vkcli::fail(QStringLiteral("put: cannot read %1: %2").arg(local, in.errorString()));
    const QByteArray data = in.readAll();
    in.close();
    cDeviceSession s("put");
    if (!s.start(args.at(0)))
        return s.exitCode(false);
    const int r = s.res()->put_file(s.handle(), s.id(), vk::toLocal8(devicePath).constData(),
                                    reinterpret_cast<const unsigned char *>(data.constData()), uint32_t(data.size()),
                                    s.ctx());
    const bool ok = s.check(r, QStringLiteral("putting %1").arg(devicePath));
    if (ok)
        std::fprintf(stderr, "%s -> %s (%d bytes, verified)\n", local.toLocal8Bit().constData(),
                     devicePath.toLocal8Bit().constData(), int(data.size()));
    return s.exitCode(ok);
}

int cmdRm(const QStringList &args)
{
    if (args.size() < 2)
        return usageError("rm PORT DEVICE_PATH...");
    cDeviceSession s("rm");
    if (!s.start(args.at(0)))
        return s.exitCode(false);
    bool ok = true;
    for (const QString &p : args.mid(1))
        ok = s.check(s.res()->delete_file(s.handle(), vk::toLocal8(p).constData(), s.ctx()),
                     QStringLiteral("deleting %1").arg(p)) && ok;
    return s.exitCode(ok);
}

int cmdMkdir(const QStringList &args)
{
    if (args.size() < 2)
        return usageError("mkdir PORT DEVICE_PATH...");
    cDeviceSession s("mkdir");
    if (!s.start(args.at(0)))
        return s.exitCode(false);
    bool ok = true;
    for (const QString &p : args.mid(1))
        ok = s.check(s.res()->make_dir(s.handle(), vk::toLocal8(p).constData(), s.ctx()),
                     QStringLiteral("making %1").arg(p)) && ok;
    return s.exitCode(ok);
}

int cmdRmdir(const QStringList &argsIn)
{
    QStringList args = argsIn;
    const bool tree = args.removeAll(QStringLiteral("-r")) > 0;
    if (args.size() < 2)
        return usageError("rmdir PORT [-r] DEVICE_PATH...");
    cDeviceSession s("rmdir");
    if (!s.start(args.at(0)))
        return s.exitCode(false);
    QStringList files, dirs;
    if (tree) {
        // Everything below first: files, then directories deepest first.
        QStringList work = args.mid(1);
        dirs = args.mid(1);
        while (!work.isEmpty()) {
            const QString d = work.takeFirst();
            QList<sEntry> entries;
            if (!listDir(s, d, &entries))
                return s.exitCode(false);
            for (const sEntry &e : entries) {
                const QString p = joinPath(d, e.name);
                if (e.isDir) {
                    work.prepend(p);
                    dirs.prepend(p);
                } else {
                    files.prepend(p);
                }
            }
        }
    } else {
        dirs = args.mid(1);
    }
    bool ok = true;
    for (const QString &f : files)
        if (!(ok = s.check(s.res()->delete_file(s.handle(), vk::toLocal8(f).constData(), s.ctx()),
                           QStringLiteral("deleting %1").arg(f))))
            return s.exitCode(false);
    for (const QString &d : dirs)
        if (!(ok = s.check(s.res()->delete_dir(s.handle(), vk::toLocal8(d).constData(), s.ctx()),
                           QStringLiteral("deleting %1").arg(d))))
            return s.exitCode(false);
    return s.exitCode(ok);
}

} // namespace

VESKA_CLI_COMMAND(ls, "ls", "ls PORT [PATH] [--raw]", "list a device directory", cmdLs);
VESKA_CLI_COMMAND(get, "get", "get PORT DEVICE_PATH [LOCAL]", "copy a device file here", cmdGet);
VESKA_CLI_COMMAND(put, "put", "put PORT LOCAL DEVICE_PATH", "copy a file to the device and verify it", cmdPut);
VESKA_CLI_COMMAND(rm, "rm", "rm PORT DEVICE_PATH...", "delete device files", cmdRm);
VESKA_CLI_COMMAND(rmdir, "rmdir", "rmdir PORT [-r] DEVICE_PATH...", "delete device directories (-r: with content)",
                  cmdRmdir);
VESKA_CLI_COMMAND(mkdir, "mkdir", "mkdir PORT DEVICE_PATH...", "make device directories", cmdMkdir);
