/*
 * Runs a helper program as a child process whose stdin and stdout are one end of a Unix socket
 * pair, and relays bytes through the event loop in both directions. The parent's end is
 * non-blocking and watched by the loop. Received bytes go to onOutput, and bytes queued by toChild
 * are written as the socket takes them, with onDrained after progress. Every byte in either
 * direction passes through hurt, which counts it and can damage one chosen byte once. At end of
 * stream the socket is closed and the child reaped on a timer, then onFinished reports whether it
 * exited with status 0.
 */
#include "transfer.h"

#include "eventloop.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

cTransfer::cTransfer(cEventLoop &loop, const QString &program, const QStringList &args, const QString &workDir)
    : m_loop(loop), m_program(program), m_args(args), m_workDir(workDir)
{
}

cTransfer::~cTransfer()
{
    // Unwatching comes before closing so the loop never polls a closed or reused descriptor. The
    // blocking waitpid after SIGKILL leaves no zombie behind.
    m_loop.cancelTimer(m_reapTimer);
    if (m_fd >= 0) {
        m_loop.unwatch(m_fd);
        ::close(m_fd);
    }
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
}

void cTransfer::setFault(eFault fault, long long offset, bool toChild)
{
    m_fault = fault;
    m_faultOffset = offset;
    m_faultToChild = toChild;
}

bool cTransfer::start(QString *error)
{
    int sv[2];
    // With SOCK_CLOEXEC the parent's end closes in the child on exec. The dup2 copies onto 0 and 1
    // do not carry the flag, so they survive.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
        *error = QStringLiteral("socketpair: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    // Everything the child needs is prepared before fork: only async-signal-safe calls after it.
    const QByteArray prog = QFile::encodeName(m_program);
    const QByteArray dir = QFile::encodeName(m_workDir);
    // argStore owns the strings and is complete before argv takes pointers into it, so no
    // reallocation can move them after fork.
    std::vector<QByteArray> argStore;
    argStore.push_back(prog);
    for (const QString &a : m_args)
        argStore.push_back(QFile::encodeName(a));
    std::vector<char *> argv;
    for (QByteArray &a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // Taken before fork so the child can tell whether the parent died before PR_SET_PDEATHSIG took
    // effect. getppid then differs and the child leaves.
    const pid_t parent = ::getpid();

    const pid_t pid = ::fork();
    if (pid < 0) {
        *error = QStringLiteral("fork: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        ::close(sv[0]);
        ::close(sv[1]);
        return false;
    }
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
        ::dup2(sv[1], 0);
        ::dup2(sv[1], 1);
        const int devnull = ::open("/dev/null", O_WRONLY);
        if (devnull >= 0)
            ::dup2(devnull, 2);
        // A blocked signal mask and ignored dispositions survive exec, so both are reset here to
        // give the program default signal handling.
        sigset_t all;
        sigemptyset(&all);
        ::sigprocmask(SIG_SETMASK, &all, nullptr);
        ::signal(SIGPIPE, SIG_DFL);
        // Exit status 126 marks a failed chdir and 127 a failed exec. Either one reaches
        // onFinished as not ok.
        if (::chdir(dir.constData()) != 0)
            ::_exit(126);
        ::execv(prog.constData(), argv.data());
        ::_exit(127);
    }
    ::close(sv[1]);
    // Closing sv[1] in the parent leaves the child holding the only copies, so EOF arrives once
    // the child closes or exits.
    m_fd = sv[0];
    // A small socket buffer: with the relay's own bound, what is "in flight"
    // stays near a UART's few KiB and the host's writes block beyond it.
    const int small = 4096;
    ::setsockopt(m_fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof(small));
    m_pid = pid;
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    // The initial POLLIN is replaced at once by updateEvents. readable may close the descriptor
    // through childGone, hence the m_fd check before writable.
    m_loop.watch(m_fd, POLLIN, [this](short ev) {
        if (ev & (POLLIN | POLLHUP | POLLERR))
            readable();
        if (m_fd >= 0 && (ev & POLLOUT))
            writable();
    });
    updateEvents();
    return true;
}

long long cTransfer::idleMs() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_lastActivity).count();
}

QByteArray cTransfer::hurt(QByteArray bytes, bool toChild)
{
    // Both directions count as activity for idleMs, whether or not a fault is set.
    m_lastActivity = std::chrono::steady_clock::now();
    long long &count = toChild ? m_countToChild : m_countFromChild;
    const long long before = count;
    count += bytes.size();
    if (m_fault == eFault::None || m_faultDone || toChild != m_faultToChild)
        return bytes;
    // The fault hits when its stream offset falls within this chunk. Example: 4096 bytes were
    // counted before, a 100-byte chunk arrives and the offset is 4150, so at is 54. Drop removes
    // that byte and Flip inverts its lowest bit. It happens only once.
    if (m_faultOffset >= before && m_faultOffset < count) {
        const int at = static_cast<int>(m_faultOffset - before);
        if (m_fault == eFault::Drop)
            bytes.remove(at, 1);
        else
            bytes[at] = static_cast<char>(bytes.at(at) ^ 0x01);
        m_faultDone = true;
    }
    return bytes;
}

void cTransfer::toChild(const QByteArray &bytes)
{
    if (m_fd < 0 || bytes.isEmpty())
        return;
    // The bytes are damaged as they are queued, then written straight away. Anything the socket
    // refuses waits for POLLOUT.
    m_toChild += hurt(bytes, true);
    writable();
}

void cTransfer::pauseOutput(bool pause)
{
    if (m_paused == pause)
        return;
    m_paused = pause;
    updateEvents();
}

void cTransfer::updateEvents()
{
    if (m_fd < 0)
        return;
    short ev = 0;
    // POLLIN is asked for only while not paused and before EOF, and POLLOUT only while bytes are
    // waiting. An idle transfer therefore never wakes the loop.
    if (!m_paused && !m_eof)
        ev |= POLLIN;
    if (!m_toChild.isEmpty())
        ev |= POLLOUT;
    m_loop.setEvents(m_fd, ev);
}

void cTransfer::readable()
{
    char buf[16384];
    for (;;) {
        // Reads until EAGAIN so one wake-up drains everything buffered. A zero-byte read or any
        // other error ends the transfer.
        const ssize_t n = ::recv(m_fd, buf, sizeof(buf), 0);
        if (n > 0) {
            const QByteArray out = hurt(QByteArray(buf, static_cast<int>(n)), false);
            if (onOutput)
                onOutput(out);
            if (m_fd < 0 || m_paused)
                return;     // the handler may have aborted or paused us
            continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            childGone();
            return;
        }
        if (errno == EAGAIN)
            break;
    }
    updateEvents();
}

void cTransfer::writable()
{
    const int before = m_toChild.size();
    while (m_fd >= 0 && !m_toChild.isEmpty()) {
        // MSG_NOSIGNAL keeps a closed child end from raising SIGPIPE in this process. The error
        // comes back as a return value instead.
        const ssize_t n = ::send(m_fd, m_toChild.constData(), static_cast<size_t>(m_toChild.size()), MSG_NOSIGNAL);
        if (n > 0) {
            m_toChild.remove(0, static_cast<int>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            m_toChild.clear();      // the child is gone; EOF on read follows
        break;
    }
    updateEvents();
    // onDrained fires only when this call sent something, not on every call.
    if (m_toChild.size() < before && onDrained)
        onDrained();
}

void cTransfer::childGone()
{
    if (m_fd >= 0) {
        m_loop.unwatch(m_fd);
        ::close(m_fd);
        m_fd = -1;
    }
    m_eof = true;
    // The socket is gone but the child may still be running, so reaping begins at attempt 0.
    reap(0);
}

void cTransfer::reap(int attempt)
{
    m_reapTimer = 0;
    if (m_pid <= 0)
        return;
    int status = 0;
    const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
    // Polls every 10 ms. At attempt 50, about half a second in, the child gets SIGKILL and polling
    // goes on until waitpid reports it.
    if (r == 0) {
        // Closed its stdio but still alive: give it a moment, then insist.
        if (attempt == 50)
            ::kill(m_pid, SIGKILL);
        m_reapTimer = m_loop.addTimer(10, [this, attempt] { reap(attempt + 1); });
        return;
    }
    m_pid = -1;
    // A waitpid error, a death by signal or a non-zero exit all count as failure.
    const bool ok = r > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (onFinished)
        onFinished(ok);     // may delete this object: nothing after it
}

void cTransfer::abort()
{
    if (m_pid > 0)
        ::kill(m_pid, SIGKILL);
    // When the socket is already closed, a reap is under way and onFinished follows from it.
    if (m_fd >= 0)
        childGone();
}
