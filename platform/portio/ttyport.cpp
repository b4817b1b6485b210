/*
 * Puts a tty path behind the port interface: cTtyPort opens it exclusively and in raw mode, reads
 * through readTty with a time-out, writes with an overall deadline and drives RTS and DTR as its
 * only GPIO lines. cSimPort keeps that tty traffic but sends GPIO and I2C as one-line text
 * requests to the simulator's control socket through sim::controlRequest, and counts an answer as
 * success when it starts with "OK". open() must succeed before the other calls do anything; m_fd
 * is the one state they share with close(), which may run on another thread.
 */
#include "ttyport_p.h"
#include "portio/simdevice.h"
#include "portio/ttyfd.h"

#include <QFile>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace port {
namespace internal {

cTtyPort::cTtyPort(const QString &path) : m_path(path) {}

cTtyPort::~cTtyPort() { close(); }

bool cTtyPort::open()
{
    // A second open() on an open port is a no-op and keeps the existing descriptor and locks.
    if (m_fd >= 0)
        return true;
    m_error.clear();
    // O_NOCTTY keeps the tty from becoming the process's controlling terminal, and O_NONBLOCK
    // keeps open() from waiting for a carrier; readTty and write() expect that non-blocking mode.
    const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        m_error = openErrorText(m_path, errno);
        return false;
    }
    // Only a terminal is a port: anything else opened read-write here (a text
    // file, /dev/null) would take the device's commands over its own bytes or
    // swallow them. Nothing has been written yet when it is refused.
    struct stat st{};
    termios t{};
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || tcgetattr(fd, &t) != 0) {
        ::close(fd);
        m_error = notAPortText(m_path);
        return false;
    }
    // A program that takes no lock note (a terminal program, another copy
    // without the note folder) still keeps its flock on the tty; TIOCEXCL
    // keeps out the ones that take none.
    int r;
    // flock is retried only when a signal interrupted it; with LOCK_NB a lock held elsewhere fails
    // at once and is reported to the user as EBUSY.
    do {
        r = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
        ::close(fd);
        m_error = openErrorText(m_path, EBUSY);
        return false;
    }
    ::ioctl(fd, TIOCEXCL);
    // Raw 8N1: the device speaks binary (ZMODEM) as well as text.
    makeRawTty(fd, &t);
    // m_fd is set only after every check and the set-up, so isOpen() stays false for a path that
    // was refused part-way.
    m_fd = fd;
    return true;
}

void cTtyPort::close()
{
    // Taken before it is closed: a reader on another thread never sees a
    // number the kernel may already have given to another file.
    const int fd = m_fd.exchange(-1);
    if (fd >= 0) {
        // The exclusive mark belongs to the tty, not to this descriptor: a
        // pseudo-terminal whose other side stays open would keep it.
        ::ioctl(fd, TIOCNXCL);
        ::flock(fd, LOCK_UN);
        ::close(fd);
    }
}

bool cTtyPort::isOpen() const { return m_fd >= 0; }

// Discards the bytes still waiting in both directions, input and output alike.
bool cTtyPort::flush() { return m_fd >= 0 && tcflush(m_fd, TCIOFLUSH) == 0; }

// Returns B0 for any rate without its own termios constant, e.g. 250000, and setBaudRate then
// takes the arbitrary-rate path.
static speed_t standardSpeed(unsigned baud)
{
    switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 500000: return B500000;
    case 576000: return B576000;
    case 921600: return B921600;
    case 1000000: return B1000000;
    case 1500000: return B1500000;
    case 2000000: return B2000000;
    case 3000000: return B3000000;
    default: return B0;
    }
}

bool cTtyPort::setBaudRate(unsigned baud)
{
    // 0 is refused before the lookup because B0 also marks "no constant" in standardSpeed, and as
    // a termios speed it means hang up.
    if (m_fd < 0 || baud == 0)
        return false;
    const speed_t s = standardSpeed(baud);
    if (s == B0)
        return setArbitraryBaud(m_fd, baud);
    termios t{};
    if (tcgetattr(m_fd, &t) != 0)
        return false;
    cfsetispeed(&t, s);
    cfsetospeed(&t, s);
    return tcsetattr(m_fd, TCSANOW, &t) == 0;
}

// A time-out is still a success, with *got = 0; false means the port is closed, the buffer is null
// or readTty saw a failure or hang-up.
bool cTtyPort::read(void *buffer, unsigned capacity, unsigned *got, unsigned timeoutMs)
{
    if (got)
        *got = 0;
    // The descriptor is read once, so a close() on another thread cannot change it in the middle
    // of the call.
    const int fd = m_fd;
    if (fd < 0 || !buffer)
        return false;
    const long n = readTty(fd, buffer, capacity, timeoutMs);
    if (n < 0)
        return false;
    if (got)
        *got = unsigned(n);
    return true;
}

bool cTtyPort::write(const void *data, unsigned length, unsigned *written)
{
    if (written)
        *written = 0;
    if (m_fd < 0 || (!data && length))
        return false;
    const char *p = static_cast<const char *>(data);
    unsigned done = 0;
    // Five seconds cover the whole write, not each chunk: partial writes advance done, and EAGAIN,
    // EINTR or a zero-byte write wait at most 100 ms for POLLOUT before the next try.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (done < length) {
        // Re-read on every round, so a close() from another thread ends the loop at the next pass.
        const int fd = m_fd;
        if (fd < 0)
            break;
        const ssize_t n = ::write(fd, p + done, length - done);
        if (n > 0) {
            done += unsigned(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            break;
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        pollfd pf{fd, POLLOUT, 0};
        ::poll(&pf, 1, 100);
        if (pf.revents & (POLLHUP | POLLERR))
            break;
    }
    if (written)
        *written = done;
    // Even a false result reports in *written how many bytes were already sent.
    return done == length;
}

// Only RTS and DTR map to modem bits; any other name gives 0, so on a plain tty "BOOT" fails in
// gpioSet and gpioGet.
static int modemBit(const QByteArray &line)
{
    if (line == "RTS")
        return TIOCM_RTS;
    if (line == "DTR")
        return TIOCM_DTR;
    return 0;
}

bool cTtyPort::gpioSet(const QByteArray &line, bool state)
{
    const int bit = modemBit(line);
    if (m_fd < 0 || !bit)
        return false;
    return ioctl(m_fd, state ? TIOCMBIS : TIOCMBIC, &bit) == 0;
}

bool cTtyPort::gpioGet(const QByteArray &line, bool *state)
{
    const int bit = modemBit(line);
    int bits = 0;
    if (m_fd < 0 || !bit || ioctl(m_fd, TIOCMGET, &bits) != 0)
        return false;
    if (state)
        *state = (bits & bit) != 0;
    return true;
}

// Allows 1 to 32 letters, digits, '_' or '-'. A space or newline can never end up in a request, so
// "BAD LINE\nGPIO SET BOOT" is refused at its space and nothing is sent.
static bool validLineName(const QByteArray &line)
{
    if (line.isEmpty() || line.size() > 32)
        return false;
    for (char c : line)
        if (!(isalnum(uchar(c)) || c == '_' || c == '-'))
            return false;
    return true;
}

bool cSimPort::gpioSet(const QByteArray &line, bool state)
{
    if (!validLineName(line))
        return false;
    // For example, line "BOOT" with state true sends "GPIO SET BOOT 1"; any answer that does not
    // begin with "OK", such as "ERR unknown", is a failure.
    return sim::controlRequest(m_control, "GPIO SET " + line + (state ? " 1" : " 0")).startsWith("OK");
}

bool cSimPort::gpioGet(const QByteArray &line, bool *state)
{
    if (!validLineName(line))
        return false;
    const QByteArray a = sim::controlRequest(m_control, "GPIO GET " + line);
    if (!a.startsWith("OK "))
        return false;
    // "OK 1" gives true; any other text after "OK " gives false, yet the call still succeeds.
    if (state)
        *state = a.mid(3).trimmed() == "1";
    return true;
}

bool cSimPort::i2cRead(quint8 address, void *buffer, unsigned length, unsigned *got)
{
    if (got)
        *got = 0;
    if (!buffer && length)
        return false;
    // The address goes out in decimal: 0x50 with length 3 becomes "I2C READ 80 3".
    const QByteArray a = sim::controlRequest(m_control, "I2C READ " + QByteArray::number(address) + ' ' + QByteArray::number(length));
    if (!a.startsWith("OK"))
        return false;
    // "OK 0a0b0c" leaves "0a0b0c" after the cut and trim, which decodes to three bytes; the copy
    // is capped at length, so a longer answer cannot run past the buffer.
    const QByteArray bytes = QByteArray::fromHex(a.mid(2).trimmed());
    const unsigned n = qMin(unsigned(bytes.size()), length);
    memcpy(buffer, bytes.constData(), n);
    if (got)
        *got = n;
    return true;
}

bool cSimPort::i2cWrite(quint8 address, const void *data, unsigned length, unsigned *written)
{
    if (written)
        *written = 0;
    if (!data && length)
        return false;
    // The data goes out as hex: bytes 01 02 with address 0x50 send "I2C WRITE 80 0102". The count
    // comes from the answer, so "OK 2" reports 2, and text that is not a number reports 0.
    const QByteArray hex = QByteArray(static_cast<const char *>(data), int(length)).toHex();
    const QByteArray a = sim::controlRequest(m_control, "I2C WRITE " + QByteArray::number(address) + ' ' + hex);
    if (!a.startsWith("OK"))
        return false;
    if (written)
        *written = a.mid(2).trimmed().toUInt();
    return true;
}

} // namespace internal
} // namespace port
