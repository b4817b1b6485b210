#pragma once
// The host side of a simulated tracker's pty for tests: raw termios, writes,
// reads until a text shows up (real-time limit), and running lrzsz on it.
#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

class cPtyClient
{
public:
    ~cPtyClient() { close(); }

    bool open(const QString &tty)
    {
        m_fd = ::open(QFile::encodeName(tty).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_fd < 0)
            return false;
        termios t{};
        ::tcgetattr(m_fd, &t);
        ::cfmakeraw(&t);
        ::cfsetspeed(&t, B460800);
        ::tcsetattr(m_fd, TCSANOW, &t);
        return true;
    }
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    int fd() const { return m_fd; }

    bool write(const QByteArray &b)
    {
        int done = 0;
        while (done < b.size()) {
            const ssize_t n = ::write(m_fd, b.constData() + done, static_cast<size_t>(b.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += static_cast<int>(n);
        }
        return true;
    }

    // Reads until `what` has arrived and returns everything up to and
    // including it (later bytes stay for the next read); after `ms` real
    // milliseconds returns what came, with *found false.
    QByteArray readUntil(const QByteArray &what, int ms, bool *found = nullptr)
    {
        QElapsedTimer t;
        t.start();
        for (;;) {
            const int p = m_pending.indexOf(what);
            if (p >= 0) {
                const QByteArray out = m_pending.left(p + what.size());
                m_pending.remove(0, p + what.size());
                if (found)
                    *found = true;
                return out;
            }
            if (t.elapsed() >= ms || !readSome(static_cast<int>(ms - t.elapsed())))
                break;
        }
        if (found)
            *found = false;
        QByteArray out;
        out.swap(m_pending);
        return out;
    }
    QByteArray readFor(int ms)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms)
            if (!readSome(static_cast<int>(ms - t.elapsed())))
                break;
        QByteArray out;
        out.swap(m_pending);
        return out;
    }
    // Discards what arrives until `quietMs` pass in silence.
    void drain(int quietMs = 50)
    {
        for (int i = 0; i < 1000; ++i) {
            m_pending.clear();
            readSome(quietMs);
            if (m_pending.isEmpty())
                break;
        }
        m_pending.clear();
    }
    // A CLI command as the plug-in sends it: skips the echo, returns the text
    // before the prompt (*found false when no prompt came).
    QByteArray command(const QByteArray &cmd, int ms = 3000, bool *found = nullptr)
    {
        write(cmd + "\r");
        bool echo = false;
        readUntil(cmd, ms, &echo);
        if (!echo) {
            if (found)
                *found = false;
            return QByteArray();
        }
        QByteArray got = readUntil("CLI>", ms, found);
        if (got.endsWith("CLI>"))
            got.chop(4);
        return got;
    }

    // Runs an lrzsz tool with this pty as its stdin/stdout; exit code, -1 on time-out.
    int runTool(const QString &program, const QStringList &args, const QString &cwd, int ms, QByteArray *err = nullptr)
    {
        int errPipe[2];
        if (::pipe2(errPipe, O_CLOEXEC) != 0)
            return -2;
        std::vector<QByteArray> store{QFile::encodeName(program)};
        for (const QString &a : args)
            store.push_back(QFile::encodeName(a));
        std::vector<char *> argv;
        for (QByteArray &a : store)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const QByteArray dir = QFile::encodeName(cwd);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(m_fd, 0);
            ::dup2(m_fd, 1);
            ::dup2(errPipe[1], 2);
            if (::chdir(dir.constData()) != 0)
                ::_exit(126);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(errPipe[1]);
        QByteArray errText;
        QElapsedTimer t;
        t.start();
        int status = 0;
        int rc = -1;
        for (;;) {
            pollfd p{errPipe[0], POLLIN, 0};
            if (::poll(&p, 1, 20) > 0) {
                char buf[4096];
                const ssize_t n = ::read(errPipe[0], buf, sizeof(buf));
                if (n > 0)
                    errText.append(buf, static_cast<int>(n));
            }
            const pid_t r = ::waitpid(pid, &status, WNOHANG);
            if (r == pid) {
                rc = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            if (t.elapsed() > ms) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                rc = -1;
                break;
            }
        }
        ::close(errPipe[0]);
        if (err)
            *err = errText;
        return rc;
    }

private:
    bool readSome(int ms)
    {
        pollfd p{m_fd, POLLIN, 0};
        const int r = ::poll(&p, 1, ms < 0 ? 0 : ms);
        if (r <= 0)
            return r == 0;
        if (p.revents & POLLIN) {
            char buf[65536];
            const ssize_t n = ::read(m_fd, buf, sizeof(buf));
            if (n > 0) {
                m_pending.append(buf, static_cast<int>(n));
                return true;
            }
        }
        return false;   // hang-up or error: the device is gone
    }
    int m_fd = -1;
    QByteArray m_pending;
};
