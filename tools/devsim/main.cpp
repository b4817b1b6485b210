// veska_devsim: simulated VESKA trackers on pseudo-terminals.
//
// Each device publishes the registry descriptor and serves the control-socket
// line protocol of platform/portio/simdevice.h (PING, GPIO SET/GET, I2C
// READ/WRITE). Requests the simulator adds for tests, also listed by --help:
//   FAULT <name> <0|1>             (names: --help; "vanish" ends the device)
//   FAULTS                         -> OK <active faults, comma separated>
//   STATE                          -> OK <reset|boot|loader|ramprog|bootloader|halted|log|cli|transfer> BOOT=<0|1>
//   RESET                          -> OK, reboot with BOOT low
//   APPSTATE <done|unknown|never>  -> OK, what GET_APP_RUN_STATE answers
//   EMIT <text>                    -> OK, "<text>\r\n" into the log stream
//   STATS                          -> OK lines=N bytes=N total=N rx=N (what left / reached the device)
//   FLASH                          -> OK boot=... bootver=N app=... map=... fw=... board=...
//   BOOTLOADER                     -> OK, the boot loader starts as after a reset at 921600
// I2C READ answers "OK <hex>" without blanks ("OK" for no bytes); I2C WRITE
// takes hex with or without blanks and answers "OK <count written>".
#include "eventloop.h"
#include "options.h"
#include "registry.h"
#include "simtracker.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
int g_signalPipe[2] = {-1, -1};

void onSignal(int sig)
{
    const int saved = errno;
    const unsigned char b = static_cast<unsigned char>(sig);
    (void)!::write(g_signalPipe[1], &b, 1);
    errno = saved;
}

void watchParent(cEventLoop &loop, pid_t parent)
{
    // PR_SET_PDEATHSIG covers the usual case; this catches a parent that was
    // already gone before we asked, or a re-parenting we did not hear about.
    loop.addTimer(1000, [&loop, parent] {
        if (::getppid() != parent)
            loop.quit(0);
        else
            watchParent(loop, parent);
    });
}
} // namespace

int main(int argc, char **argv)
{
    const pid_t parent = ::getppid();
    QCoreApplication app(argc, argv);   // Qt's file and codec helpers want one; its loop is not used
    sOptions opt;
    QString error;
    bool exitNow = false;
    if (!parseOptions(app.arguments(), &opt, &error, &exitNow)) {
        std::fprintf(exitNow ? stdout : stderr, "%s%s\n", exitNow ? "" : "veska_devsim: ", qPrintable(error));
        return exitNow ? 0 : 2;
    }
    if (!opt.stay) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            return 0;
    }

    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("veska_devsim: pipe");
        return 1;
    }
    struct sigaction sa{};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(s, &sa, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    const QString regDir = registry::folder();
    if (!QDir().mkpath(regDir)) {
        std::fprintf(stderr, "veska_devsim: cannot create the registry folder %s\n", qPrintable(regDir));
        return 1;
    }
    // Programs trust what the registry says (which tty, which socket): a
    // folder that is someone else's, or that others may write in, is not used.
    {
        struct stat st{};
        const QByteArray dir = QFile::encodeName(regDir);
        if (::lstat(dir.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
            std::fprintf(stderr, "veska_devsim: the registry folder %s is not a folder of this user\n", dir.constData());
            return 1;
        }
        if ((st.st_mode & (S_IWGRP | S_IWOTH)) && ::chmod(dir.constData(), 0700) != 0) {
            std::fprintf(stderr, "veska_devsim: others may write in the registry folder %s\n", dir.constData());
            return 1;
        }
    }

    cEventLoop loop;
    std::vector<std::unique_ptr<cSimTracker>> devices;
    {
        registry::cLock lock(regDir);
        if (!lock.isLocked()) {
            std::fprintf(stderr, "veska_devsim: cannot lock the registry folder %s\n", qPrintable(regDir));
            return 1;
        }
        QList<int> used = registry::usedNumbers(regDir);
        int next = opt.index > 0 ? opt.index : 1;
        for (int i = 0; i < opt.count; ++i) {
            if (opt.index > 0 && used.contains(next)) {
                std::fprintf(stderr, "veska_devsim: id number %d is taken by a running simulator in %s\n", next,
                             qPrintable(regDir));
                return 1;
            }
            while (used.contains(next))
                ++next;
            used << next;
            const QString id = QStringLiteral("%1-SIM-%2").arg(opt.kind).arg(next);
            QString fs = opt.fsDir.isEmpty() ? regDir + QLatin1Char('/') + id + QStringLiteral(".fs")
                                             : (opt.count > 1 ? opt.fsDir + QLatin1Char('/') + id : opt.fsDir);
            auto dev = std::make_unique<cSimTracker>(loop, opt, next, regDir, fs);
            if (!dev->start(&error)) {
                std::fprintf(stderr, "veska_devsim: %s: %s\n", qPrintable(id), qPrintable(error));
                return 1;       // the destructors take back what was published
            }
            devices.push_back(std::move(dev));
            ++next;
        }
    }

    for (const auto &d : devices) {
        d->onGone = [&loop, &devices] {
            for (const auto &x : devices)
                if (x->alive())
                    return;
            loop.quit(0);
        };
        if (!opt.quiet)
            std::printf("%s tty=%s descriptor=%s fs=%s\n", qPrintable(d->id()), qPrintable(d->tty()),
                        qPrintable(d->descriptorPath()), qPrintable(d->fsDir()));
    }
    std::fflush(stdout);

    loop.watch(g_signalPipe[0], POLLIN, [&loop](short) {
        unsigned char b;
        while (::read(g_signalPipe[0], &b, 1) == 1) {}
        loop.quit(0);
    });
    if (!opt.stay)
        watchParent(loop, parent);
    loop.run();
    devices.clear();        // removes descriptors, sockets and ptys
    return loop.exitCode();
}
