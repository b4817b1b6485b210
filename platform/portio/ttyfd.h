#pragma once
// A tty descriptor as the port functions use it: raw set-up and reads with a
// time-out. Plain POSIX without Qt, so that a program of its own (the ZMODEM
// benchmark's peer) reads a tty exactly as the port library does.
#include <cerrno>
#include <cstddef>
#include <fcntl.h>
#include <poll.h>
#include <sys/types.h>
#include <termios.h>
#include <unistd.h>

namespace port {

// Raw 8N1 without flow control, and reads that never block (O_NONBLOCK,
// VMIN = VTIME = 0): every wait is readTty's poll with its time-out.
inline bool makeRawTty(int fd, termios *t)
{
    cfmakeraw(t);
    t->c_cflag |= CLOCAL | CREAD;
    t->c_cflag &= ~(CRTSCTS | CSTOPB | PARENB);
    t->c_iflag &= ~(IXON | IXOFF | IXANY);
    t->c_cc[VMIN] = 0;
    t->c_cc[VTIME] = 0;
    if (cfgetospeed(t) == B0)
        cfsetspeed(t, B115200);
    const int fl = fcntl(fd, F_GETFL);
    return fl >= 0 && fcntl(fd, F_SETFL, fl | O_NONBLOCK) == 0 && tcsetattr(fd, TCSANOW, t) == 0;
}

// Reads what is there, waiting at most timeoutMs for the first byte.
// Returns the count, 0 after the time-out, -1 when the descriptor failed or
// the line hung up with nothing left to read.
inline long readTty(int fd, void *buffer, size_t capacity, unsigned timeoutMs)
{
    if (capacity == 0)
        return 0;
    ssize_t n;
    if (timeoutMs > 0) {
        // While a transfer streams, bytes are nearly always waiting: take them
        // without a poll first. That halves the system calls per chunk, and a
        // tty's read, like its poll, first pushes the bytes the driver holds.
        do {
            n = ::read(fd, buffer, capacity);
        } while (n < 0 && errno == EINTR);
        if (n > 0)
            return long(n);
        if (n < 0 && errno != EAGAIN)
            return -1;
        // Nothing (or a hang-up, which only poll tells apart): wait.
    }
    pollfd p{fd, POLLIN, 0};
    int r;
    do {
        r = ::poll(&p, 1, int(timeoutMs));
    } while (r < 0 && errno == EINTR);
    if (r < 0)
        return -1;
    if (r == 0)
        return 0;
    if (!(p.revents & POLLIN))
        return -1;   // hang-up or error with nothing to read: the device is gone
    do {
        n = ::read(fd, buffer, capacity);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return errno == EAGAIN ? 0 : -1;
    if (n == 0 && (p.revents & (POLLHUP | POLLERR)))
        return -1;
    return long(n);
}

} // namespace port
