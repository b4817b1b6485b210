/*
 * Serves line requests over a non-blocking Unix stream socket driven by cEventLoop. listen binds
 * the socket and registers accept with the loop. accept registers each new client with
 * clientEvent. clientEvent buffers input per client, splits it into lines, passes each line to the
 * handler, queues the answers and then flushes them. drop and close unregister a descriptor from
 * the loop before closing it, so the loop calls no handler for a closed descriptor.
 */
#include "controlserver.h"

#include "eventloop.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

cControlServer::cControlServer(cEventLoop &loop, Handler handler)
    : m_loop(loop), m_handler(std::move(handler))
{
}

cControlServer::~cControlServer()
{
    close();
}

bool cControlServer::listen(const QString &path, QString *error)
{
    const QByteArray p = QFile::encodeName(path);
    sockaddr_un addr{};
    // The path must leave room for the terminating NUL. addr is zeroed, so the copied path stays
    // terminated.
    if (p.size() >= static_cast<int>(sizeof(addr.sun_path))) {
        *error = QStringLiteral("socket path too long: %1").arg(path);
        return false;
    }
    m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_fd < 0) {
        *error = QStringLiteral("socket: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, p.constData(), static_cast<size_t>(p.size()));
    ::unlink(p.constData());    // a stale socket of a dead simulator with our id
    // With umask 0077, the socket file is created accessible only to its owner. The old mask is
    // restored right after bind.
    const mode_t old = ::umask(0077);
    const int rc = ::bind(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr));
    ::umask(old);
    if (rc != 0 || ::listen(m_fd, 8) != 0) {
        *error = QStringLiteral("cannot listen on %1: %2").arg(path, QString::fromLocal8Bit(strerror(errno)));
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    m_path = path;
    m_loop.watch(m_fd, POLLIN, [this](short) { accept(); });
    return true;
}

void cControlServer::close()
{
    // drop erases the entry, so the loop keeps taking the first remaining client until none are
    // left.
    while (!m_clients.empty())
        drop(m_clients.begin()->first);
    if (m_fd >= 0) {
        m_loop.unwatch(m_fd);
        ::close(m_fd);
        m_fd = -1;
        ::unlink(QFile::encodeName(m_path).constData());
    }
}

void cControlServer::accept()
{
    // The non-blocking accept is repeated until it fails, normally with EAGAIN, so every pending
    // connection is taken in one wakeup.
    for (;;) {
        const int c = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (c < 0)
            return;
        // A reused descriptor number starts with empty buffers, and watch replaces its old
        // registration.
        m_clients[c] = sClient();
        m_loop.watch(c, POLLIN, [this, c](short ev) { clientEvent(c, ev); });
    }
}

void cControlServer::drop(int fd)
{
    m_loop.unwatch(fd);
    ::close(fd);
    m_clients.erase(fd);
}

void cControlServer::clientEvent(int fd, short ev)
{
    auto it = m_clients.find(fd);
    if (it == m_clients.end())
        return;
    if (ev & POLLIN) {
        char buf[4096];
        const ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
        // Zero means the peer closed. EAGAIN or EINTR only leave nothing new to parse, and queued
        // output is still flushed below.
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            drop(fd);
            return;
        }
        if (n > 0)
            it->second.in.append(buf, static_cast<int>(n));
        if (it->second.in.size() > 65536) {     // not a line protocol client
            drop(fd);
            return;
        }
        int nl;
        while ((nl = it->second.in.indexOf('\n')) >= 0) {
            QByteArray line = it->second.in.left(nl);
            it->second.in.remove(0, nl + 1);
            if (line.endsWith('\r'))
                line.chop(1);
            const QByteArray answer = m_handler(line);
            // The handler may have closed us (vanish).
            it = m_clients.find(fd);
            if (it == m_clients.end())
                return;
            it->second.out += answer + '\n';
        }
    } else if (ev & (POLLHUP | POLLERR)) {
        drop(fd);
        return;
    }
    // Sends as much as the socket takes. MSG_NOSIGNAL stops a closed peer from raising SIGPIPE,
    // and EAGAIN leaves the rest for a later POLLOUT.
    while (!it->second.out.isEmpty()) {
        const ssize_t w = ::send(fd, it->second.out.constData(), static_cast<size_t>(it->second.out.size()), MSG_NOSIGNAL);
        if (w > 0) {
            it->second.out.remove(0, static_cast<int>(w));
            continue;
        }
        if (w < 0 && errno == EAGAIN)
            break;
        drop(fd);
        return;
    }
    // POLLOUT is requested only while output is waiting; otherwise poll would report a writable
    // socket every round.
    m_loop.setEvents(fd, it->second.out.isEmpty() ? POLLIN : (POLLIN | POLLOUT));
}
