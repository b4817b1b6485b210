// veska_cli sub-commands that work through the device plug-in: one CLI
// command, the device file system, file transfers and the upload session.
// Each opens the port, enters transfer mode, does its work and leaves again.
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

#include <algorithm>
#include <atomic>
#include <limits>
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

int cmdCli(const QStringList &argsIn)
{
    static const char usage[] = "cli PORT COMMAND [--timeout MS] [--raw]";
    QStringList args = argsIn;
    const bool raw = args.removeAll(QStringLiteral("--raw")) > 0;
    unsigned timeout = 3000;
    const int t = args.indexOf(QStringLiteral("--timeout"));
    if (t >= 0) {
        bool ok = false;
        timeout = args.value(t + 1).toUInt(&ok);
        if (!ok || timeout == 0)
            return vkcli::usageError(QStringLiteral("cli: --timeout takes a number of milliseconds above 0"));
        args.erase(args.begin() + t, args.begin() + t + 2);
    }
    if (args.size() < 2)
        return usageError(usage);
    cDeviceSession s("cli");
    if (!s.start(args.takeFirst(), true))
        return s.exitCode(false);
    const QByteArray cmd = vk::toLocal8(args.join(QLatin1Char(' ')));
    char *answer = nullptr;
    uint32_t len = 0;
    const int r = s.cli()->cli(s.handle(), cmd.constData(), uint32_t(cmd.size()), &answer, &len, s.ctx(), timeout);
    const QByteArray text = answer ? QByteArray(answer, len ? int(len - 1) : 0) : QByteArray();
    const bool gotAnswer = answer != nullptr;
    std::free(answer);
    bool ok = s.check(r, QStringLiteral("command"));
    if (ok && !gotAnswer)
        ok = s.report(QStringLiteral("no answer from the device"));
    if (ok && raw) {
        std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    } else if (ok) {
        // The answer starts with the echo of the line end, and devices end
        // lines with "\r\n", "\n\r" or a lone "\r": every line of ours ends
        // with "\n" and none starts with a carriage return (grep, cut).
        QByteArray out = text;
        out.replace("\r\n", "\n");
        out.replace("\n\r", "\n");
        out.replace('\r', '\n');
        while (out.startsWith('\n'))
            out.remove(0, 1);
        while (out.endsWith("\n\n"))
            out.chop(1);
        if (!out.isEmpty() && !out.endsWith('\n'))
            out += '\n';
        std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        ok = s.report(QStringLiteral("cannot write the answer to standard output"));
    return s.exitCode(ok);
}

// One file to upload: where it is and the name the device gets.
struct sUpload
{
    QString local;
    QString name;
};

// Reads a whole file in pieces, checking every read and the final size
// against what the file system said: a short or failed read is an error,
// never a silently shorter upload.
bool readChecked(const QString &path, qint64 size, QByteArray *out, QString *error)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) {
        *error = in.errorString();
        return false;
    }
    out->resize(int(size));
    qint64 done = 0;
    while (done < size) {
        const qint64 n = in.read(out->data() + done, std::min<qint64>(size - done, 1 << 20));
        if (n <= 0) {
            *error = n < 0 ? in.errorString() : QStringLiteral("the file became shorter while it was read");
            return false;
        }
        done += n;
    }
    char extra;
    if (in.read(&extra, 1) != 0) {
        *error = QStringLiteral("the file grew while it was read");
        return false;
    }
    return true;
}

int cmdUpload(const QStringList &args)
{
    static const char usage[] = "upload PORT FILE[=DEVICE_NAME]...";
    if (args.size() < 2)
        return usageError(usage);
    QList<sUpload> files;
    for (const QString &a : args.mid(1)) {
        if (a.startsWith(QLatin1String("--")))
            return vkcli::usageError(QStringLiteral("upload: unknown option %1 (usage: veska_cli %2)")
                                         .arg(a, QLatin1String(usage)));
        const int eq = a.indexOf(QLatin1Char('='));
        const QString local = eq < 0 ? a : a.left(eq);
        const QString name = eq < 0 ? QFileInfo(local).fileName() : a.mid(eq + 1);
        if (local.isEmpty() || name.isEmpty())
            return vkcli::usageError(QStringLiteral("upload: '%1' names no file (usage: veska_cli %2)")
                                         .arg(a, QLatin1String(usage)));
        files.append({local, name});
    }

    _vk_res_data_t *head = nullptr;
    // Every file is checked and read before the device is touched: a file
    // that cannot be read, or that no device could hold, stops everything.
    auto load = [&files, &head](const _iRes *res) {
        const quint64 limit = res->max_file_size ? res->max_file_size() : 0xFFFFFFFFull;
        _vk_res_data_t **tail = &head;
        for (const sUpload &f : files) {
            const QFileInfo fi(f.local);
            if (!fi.exists() || !fi.isFile()) {
                vkcli::fail(QStringLiteral("upload: %1 is not a readable file").arg(f.local));
                return false;
            }
            const quint64 size = quint64(fi.size());
            if (size > limit || size > quint64(std::numeric_limits<int>::max())) {
                vkcli::fail(QStringLiteral("upload: %1 has %2 bytes, more than a device holds (%3 bytes at most); "
                                           "nothing was sent")
                                .arg(f.local).arg(size).arg(limit));
                return false;
            }
            QByteArray data;
            QString error;
            if (!readChecked(f.local, qint64(size), &data, &error)) {
                vkcli::fail(QStringLiteral("upload: cannot read %1: %2; nothing was sent").arg(f.local, error));
                return false;
            }
            _vk_res_data_t *r = make_res_data(vk::toLocal8(f.name).constData(), data.constData(), uint32_t(data.size()));
            if (!r) {
                vkcli::fail(QStringLiteral("upload: out of memory"));
                return false;
            }
            *tail = r;
            tail = &r->next;
        }
        return true;
    };
    cDeviceSession s("upload");
    if (!s.start(args.at(0), false, load)) {
        free_res_data(&head);
        return s.exitCode(false);
    }
    const int r = s.res()->put_res_list(s.handle(), s.id(), nullptr, head, s.ctx());
    free_res_data(&head);
    const bool ok = s.check(r, QStringLiteral("upload session"));
    if (ok) {
        // Say only what happened: a device without the verify command took
        // the files unchecked.
        if (s.unverified() > 0)
            std::fprintf(stderr, "%d file(s) uploaded; %d verified by the device, %d not verified "
                                 "(its firmware has no verify command)\n",
                         int(files.size()), s.verified(), s.unverified());
        else
            std::fprintf(stderr, "%d file(s) uploaded and verified\n", int(files.size()));
    }
    return s.exitCode(ok);
}

} // namespace

VESKA_CLI_COMMAND(cli, "cli", "cli PORT COMMAND [--timeout MS] [--raw]", "send one CLI command and print the answer", cmdCli);
VESKA_CLI_COMMAND(upload, "upload", "upload PORT FILE[=DEVICE_NAME]...", "upload files in one device session",
                  cmdUpload);
