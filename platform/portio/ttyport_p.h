#pragma once
// A tty (serial port or pseudo-terminal) behind the port functions.
#include "portio/portio.h"

#include <atomic>
#include <mutex>

namespace port {
namespace internal {

class cTtyPort : public cIoPort
{
public:
    explicit cTtyPort(const QString &path);
    ~cTtyPort() override;
    bool open() override;
    void close() override;
    bool isOpen() const override;
    bool flush() override;
    bool setBaudRate(unsigned baud) override;
    bool read(void *buffer, unsigned capacity, unsigned *got, unsigned timeoutMs) override;
    bool write(const void *data, unsigned length, unsigned *written) override;
    bool gpioSet(const QByteArray &line, bool state) override;
    bool gpioGet(const QByteArray &line, bool *state) override;
    QString path() const { return m_path; }
    QString errorString() const override { return m_error; }

protected:
    QString m_path;
    QString m_error;
    // Atomic: a closing program may close the port under a worker blocked in
    // a read, which then finds it closed on its next call.
    std::atomic<int> m_fd{-1};
};

// A simulated tracker: its tty plus GPIO and I2C over the control socket.
class cSimPort : public cTtyPort
{
public:
    cSimPort(const QString &tty, const QString &control) : cTtyPort(tty), m_control(control) {}
    bool gpioSet(const QByteArray &line, bool state) override;
    bool gpioGet(const QByteArray &line, bool *state) override;
    bool i2cRead(quint8 address, void *buffer, unsigned length, unsigned *got) override;
    bool i2cWrite(quint8 address, const void *data, unsigned length, unsigned *written) override;

private:
    QString m_control;
};

// The user's texts for a path that cannot be opened (errno of open()) and
// for one that is not a terminal.
QString openErrorText(const QString &path, int error);
QString notAPortText(const QString &path);
// Whether a virtual port stands behind the path (registerVirtualPort).
bool isVirtualPort(const QString &path);
// Sets what port::lastError() returns on this thread.
void setLastError(const QString &text);

// Sets any baud rate the driver accepts (termios2 on Linux); false otherwise.
bool setArbitraryBaud(int fd, unsigned baud);

} // namespace internal
} // namespace port
