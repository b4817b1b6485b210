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

int cmdCli(const QStringList &argsIn)
{
    QStringList args = argsIn;
    const bool raw = args.removeAll(QStringLiteral("--raw")) > 0;
    unsigned timeout = 3000;
    const int t = args.indexOf(QStringLiteral("--timeout"));
    if (t >= 0) {
        bool ok = false;
        timeout = args.value(t + 1).toUInt(&ok);
        if (!ok || timeout == 0)
            return vkcli::fail(QStringLiteral("cli: --timeout takes milliseconds"));
        args.erase(args.begin() + t, args.begin() + t + 2);
    }
    if (args.size() < 2)
        return usageError("cli PORT COMMAND [--timeout MS] [--raw]");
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
        // The answer starts with the echo of the line end and uses "\r\n".
        QByteArray out = text;
        out.replace("\r\n", "\n");
        while (out.startsWith('\n') || out.startsWith('\r'))
            out.remove(0, 1);
        if (!out.isEmpty() && !out.endsWith('\n'))
            out += '\n';
        std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    }
    std::fflush(stdout);
    return s.exitCode(ok);
}

int cmdUpload(const QStringList &args)
{
    if (args.size() < 2)
        return usageError("upload PORT FILE[=DEVICE_NAME]...");
    _vk_res_data_t *head = nullptr;
    _vk_res_data_t **tail = &head;
    for (const QString &a : args.mid(1)) {
        const int eq = a.indexOf(QLatin1Char('='));
        const QString local = eq < 0 ? a : a.left(eq);
        const QString name = eq < 0 ? QFileInfo(local).fileName() : a.mid(eq + 1);
        QFile in(local);
        if (!in.open(QIODevice::ReadOnly)) {
            free_res_data(&head);
            return vkcli::fail(QStringLiteral("upload: cannot read %1: %2").arg(local, in.errorString()));
        }
        const QByteArray data = in.readAll();
        _vk_res_data_t *r = make_res_data(vk::toLocal8(name).constData(), data.constData(), uint32_t(data.size()));
        if (!r) {
            free_res_data(&head);
            return vkcli::fail(QStringLiteral("upload: out of memory"));
        }
        *tail = r;
        tail = &r->next;
    }
    cDeviceSession s("upload");
    if (!s.start(args.at(0))) {
        free_res_data(&head);
        return s.exitCode(false);
    }
    const int r = s.res()->put_res_list(s.handle(), s.id(), nullptr, head, s.ctx());
    free_res_data(&head);
    const bool ok = s.check(r, QStringLiteral("upload session"));
    if (ok)
        std::fprintf(stderr, "%d file(s) uploaded and verified\n", int(args.size() - 1));
    return s.exitCode(ok);
}

} // namespace

VESKA_CLI_COMMAND(cli, "cli", "cli PORT COMMAND [--timeout MS] [--raw]", "send one CLI command and print the answer", cmdCli);
VESKA_CLI_COMMAND(upload, "upload", "upload PORT FILE[=DEVICE_NAME]...", "upload files in one device session",
                  cmdUpload);
