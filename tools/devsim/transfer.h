#pragma once
// One ZMODEM transfer on the device side: lrzsz's sz or rz runs as a child
// whose stdin/stdout is a socket pair that we relay to and from the pty, so
// the bytes can be hurt on purpose (one dropped or flipped byte).
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>

#include <sys/types.h>

class cEventLoop;

class cTransfer
{
public:
    enum class eFault { None, Drop, Flip };

    cTransfer(cEventLoop &loop, const QString &program, const QStringList &args, const QString &workDir);
    ~cTransfer();
    cTransfer(const cTransfer &) = delete;
    cTransfer &operator=(const cTransfer &) = delete;

    // Hurts byte `offset` of the stream in one direction (toChild: host->child).
    void setFault(eFault fault, long long offset, bool toChild);
    bool start(QString *error);
    void toChild(const QByteArray &bytes);
    // Bytes taken from the host that the child has not been handed yet.
    int pendingToChild() const { return m_toChild.size(); }
    // Back-pressure: stop reading the child while the pty is full.
    void pauseOutput(bool pause);
    void abort();                  // kills the child; onFinished still follows
    bool running() const { return m_pid > 0; }
    // Real milliseconds since a byte last moved either way.
    long long idleMs() const;

    std::function<void(const QByteArray &)> onOutput;
    std::function<void(bool ok)> onFinished;
    // The child took some of the pending bytes (the host may send more).
    std::function<void()> onDrained;

private:
    void readable();
    void writable();
    void updateEvents();
    void childGone();
    void reap(int attempt);
    QByteArray hurt(QByteArray bytes, bool toChild);

    cEventLoop &m_loop;
    QString m_program;
    QStringList m_args;
    QString m_workDir;
    int m_fd = -1;
    pid_t m_pid = -1;
    QByteArray m_toChild;
    bool m_paused = false;
    bool m_eof = false;
    int m_reapTimer = 0;
    eFault m_fault = eFault::None;
    long long m_faultOffset = 0;
    bool m_faultToChild = false;
    long long m_countToChild = 0, m_countFromChild = 0;
    bool m_faultDone = false;
    std::chrono::steady_clock::time_point m_lastActivity = std::chrono::steady_clock::now();
};
