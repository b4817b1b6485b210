/*
 * Helpers for tests that drive ZMODEM over real descriptors: a raw-mode pseudo-terminal pair,
 * lookup and spawning of the external sz and rz programs with time-bounded reaping, and a
 * zmodem::iTransport that works on a file descriptor. cFdTransport counts bytes each way. It can
 * flip bit 0x20 of one byte at a chosen read or write offset, record what it writes, and raise its
 * cancel flag once a write total is reached, so tests inject faults without touching the engine.
 * readFile and writeFile move whole files to and from byte vectors.
 */
#pragma once
// A pseudo-terminal pair in raw mode with lrzsz on the slave side, and a
// ZMODEM transport over a descriptor. Shared by the interop tests and the
// benchmark.
#include "zmodem.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace pty {

// Raw mode with blocking single-byte reads (VMIN 1, VTIME 0), so no line discipline alters ZMODEM
// bytes; false if getting or setting the attributes fails.
inline bool makeRaw(int fd)
{
    termios t{};
    if (tcgetattr(fd, &t) != 0)
        return false;
    cfmakeraw(&t);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return tcsetattr(fd, TCSANOW, &t) == 0;
}

// Owns both ends of one pseudo-terminal; the destructor closes whichever descriptor is
// non-negative, so a failed open needs no cleanup by hand.
struct cPair
{
    int master = -1;
    int slave = -1;
    bool open()
    {
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
            return false;
        // Close-on-exec keeps these descriptors out of spawned programs; the child still gets the
        // slave as stdin and stdout through dup2, which clears that flag on the copies.
        fcntl(master, F_SETFD, FD_CLOEXEC);
        fcntl(slave, F_SETFD, FD_CLOEXEC);
        // On a false return the descriptors stay open until the destructor runs.
        return makeRaw(master) && makeRaw(slave);
    }
    ~cPair()
    {
        if (master >= 0)
            ::close(master);
        if (slave >= 0)
            ::close(slave);
    }
};

// The lrzsz programs, or an empty text when they are not installed.
inline std::string tool(const char *name)
{
    // The first executable hit in this fixed order wins.
    for (const char *dir : {"/usr/bin/", "/bin/", "/usr/local/bin/"}) {
        const std::string p = std::string(dir) + name;
        if (::access(p.c_str(), X_OK) == 0)
            return p;
    }
    return std::string();
}

inline std::string missingTools()
{
    std::string m;
    for (const char *t : {"sz", "rz"})
        if (tool(t).empty())
            m += std::string(m.empty() ? "" : ", ") + t;
    // Empty when both programs are found; otherwise the missing names joined by ", ", e.g. with
    // only rz absent the text reads "(missing rz)".
    return m.empty() ? m : "lrzsz is not installed (missing " + m + "); install the Debian package lrzsz";
}

// Runs argv with the slave as stdin/stdout, stderr to errFile, in cwd.
inline pid_t spawn(const std::vector<std::string> &argv, int slave, const std::string &cwd, const std::string &errFile)
{
    // The parent gets the child's pid, or -1 if fork failed; the child never returns from here.
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    // A new session detaches the child from the test process's controlling terminal.
    setsid();
    dup2(slave, 0);
    dup2(slave, 1);
    // If the error file cannot be opened, the child keeps the inherited stderr.
    const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (err >= 0)
        dup2(err, 2);
    // Exit 126 (chdir failed) and 127 (execv failed) let a caller of reap tell setup failures from
    // the program's own status.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0)
        _exit(126);
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    // argv[0] must be a full path, such as tool() returns, because execv does no PATH search.
    execv(args[0], args.data());
    _exit(127);
}

// Waits for the child up to ms; kills it when it overstays. Exit code or -1.
inline int reap(pid_t pid, int ms)
{
    // Polls every 5 ms without blocking. waited counts nominal time, so the real wait can run past
    // ms. With ms 0 the child is checked once and then killed.
    for (int waited = 0;; waited += 5) {
        int st = 0;
        const pid_t r = waitpid(pid, &st, WNOHANG);
        if (r == pid)
            return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        if (r < 0)
            return -1;
        if (waited >= ms) {
            // The blocking wait after the kill reaps the child so no zombie remains.
            kill(pid, SIGKILL);
            waitpid(pid, &st, 0);
            return -1;
        }
        usleep(5000);
    }
}

// ZMODEM over a descriptor; may flip one byte going either way.
class cFdTransport : public zmodem::iTransport
{
public:
    explicit cFdTransport(int fd) : m_fd(fd) {}
    // Absolute byte offsets in the read or write stream; -1 disables. Each fires at most once and
    // then resets to -1.
    long long flipReadAt = -1, flipWriteAt = -1;
    std::atomic<bool> cancel{false};
    // When non-negative, cancel is set by the write that brings writeTotal to at least this many
    // bytes.
    long long cancelAfterWritten = -1;
    unsigned long long readTotal = 0, writeTotal = 0;
    unsigned long long reads = 0, emptyPolls = 0;   // reads that returned data, polls that timed out
    std::vector<uint8_t> *recordWrites = nullptr;   // every byte written, when set

    // Returns true with *got 0 on a timeout or an interrupted poll or read. Returns false on other
    // errors and on end of file, when the peer has closed.
    bool read(uint8_t *buffer, size_t capacity, size_t *got, unsigned timeoutMs) override
    {
        *got = 0;
        pollfd p{m_fd, POLLIN, 0};
        const int r = ::poll(&p, 1, int(timeoutMs));
        if (r < 0)
            return errno == EINTR;
        if (r == 0) {
            ++emptyPolls;
            return true;
        }
        const ssize_t n = ::read(m_fd, buffer, capacity);
        if (n < 0)
            return errno == EAGAIN || errno == EINTR;
        if (n == 0)
            return false;
        // Flips only when the target offset lies in this chunk: readTotal 1000, n 500 and
        // flipReadAt 1200 flip buffer[200].
        if (flipReadAt >= 0 && (long long)readTotal <= flipReadAt && flipReadAt < (long long)(readTotal + n)) {
            buffer[flipReadAt - (long long)readTotal] ^= 0x20;
            flipReadAt = -1;
        }
        readTotal += (unsigned long long)n;
        ++reads;
        *got = size_t(n);
        return true;
    }
    // Writes every byte, retrying on EINTR and waiting up to 100 ms for writability on EAGAIN. Any
    // other error returns false without advancing the totals, even if part was sent.
    bool write(const uint8_t *data, size_t size) override
    {
        // The caller's buffer is const, so the flipped byte goes into a private copy that then
        // replaces data.
        std::vector<uint8_t> copy;
        if (flipWriteAt >= 0 && (long long)writeTotal <= flipWriteAt && flipWriteAt < (long long)(writeTotal + size)) {
            copy.assign(data, data + size);
            copy[flipWriteAt - (long long)writeTotal] ^= 0x20;
            data = copy.data();
            flipWriteAt = -1;
        }
        size_t off = 0;
        while (off < size) {
            const ssize_t n = ::write(m_fd, data + off, size - off);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                if (errno == EAGAIN) {
                    pollfd p{m_fd, POLLOUT, 0};
                    ::poll(&p, 1, 100);
                    continue;
                }
                return false;
            }
            off += size_t(n);
        }
        // The totals and the record hold the bytes as they went out, flipped byte included.
        writeTotal += size;
        if (recordWrites)
            recordWrites->insert(recordWrites->end(), data, data + size);
        if (cancelAfterWritten >= 0 && (long long)writeTotal >= cancelAfterWritten)
            cancel = true;
        return true;
    }
    bool cancelled() override { return cancel; }

private:
    int m_fd;
};

// Returns an empty vector both for a missing file and for an empty one.
inline std::vector<uint8_t> readFile(const std::string &path)
{
    std::vector<uint8_t> v;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return v;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0)
        v.insert(v.end(), buf, buf + n);
    std::fclose(f);
    return v;
}

inline bool writeFile(const std::string &path, const std::vector<uint8_t> &data)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    // An empty vector skips fwrite, but the file is still created or truncated.
    const bool ok = data.empty() || std::fwrite(data.data(), 1, data.size(), f) == data.size();
    // fclose runs even after a short write, and its failure also makes the result false.
    return std::fclose(f) == 0 && ok;
}

} // namespace pty
