/*
 * Locates the simulator registry folder, checks whether it may be used, converts a device
 * descriptor to and from JSON, and exchanges one request line over a device's control socket.
 * registryDir only computes a path; registryFolderProblem is the separate check a caller runs on
 * it before reading descriptors. fromJson is the strict counterpart of toJson: it rejects what
 * toJson would never write, such as a missing id or an out-of-range pid. controlRequest opens a
 * new connection on every call, waits at most timeoutMs for the answer and closes the socket
 * before it returns.
 */
#include "portio/simdevice.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace port {
namespace sim {

// The environment override wins, then the per-user runtime folder, then a /tmp folder made unique
// by the uid. For example, with only XDG_RUNTIME_DIR=/run/user/1000 set, the result is
// /run/user/1000/veska-sim. Nothing is checked or created here.
QString registryDir()
{
    const QByteArray env = qgetenv("VESKA_SIM_DIR");
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env);
    const QByteArray xdg = qgetenv("XDG_RUNTIME_DIR");
    if (!xdg.isEmpty())
        return QString::fromLocal8Bit(xdg) + QStringLiteral("/veska-sim");
    return QStringLiteral("/tmp/veska-sim-%1").arg(getuid());
}

// lstat rather than stat, so a symlink placed at dir is reported as "not a folder" instead of
// being followed. The checks run in order and the first failing one gives the reason; an empty
// string means the folder may be used.
QString registryFolderProblem(const QString &dir)
{
    struct stat st{};
    if (::lstat(QFile::encodeName(dir).constData(), &st) != 0)
        return QStringLiteral("the folder cannot be read: %1").arg(QString::fromLocal8Bit(strerror(errno)));
    if (!S_ISDIR(st.st_mode))
        return QStringLiteral("the registry %1 is not a folder").arg(dir);
    if (st.st_uid != ::getuid())
        return QStringLiteral("the registry folder %1 belongs to another user (uid %2)").arg(dir).arg(st.st_uid);
    // Group or other write permission would let another user put descriptors in the folder: mode
    // 0777 is refused here and 0700 passes.
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return QStringLiteral("others may write in the registry folder %1").arg(dir);
    return QString();
}

// The gpio list is nested under a single item named "UART", matching the registry layout. The pid
// is stored as a JSON number, which is a double; every int pid fits exactly.
QByteArray toJson(const sDescriptor &d)
{
    QJsonObject item{{"name", "UART"}, {"gpio", QJsonArray::fromStringList(d.gpio)}};
    QJsonObject o{{"tty", d.tty},   {"control", d.control}, {"id", d.id}, {"name", d.name},
                  {"type", d.type}, {"pid", double(d.pid)}, {"items", QJsonArray{item}}};
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

// The descriptor is built in a local and copied to *out only once every check has passed, so *out
// is untouched on any rejection. Both out and error may be null.
bool fromJson(const QByteArray &json, sDescriptor *out, QString *error)
{
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &pe);
    auto bad = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    // Both a syntax error and a valid document whose top level is not an object, such as "[]", end
    // here.
    if (pe.error != QJsonParseError::NoError || !doc.isObject())
        return bad(QStringLiteral("not a JSON object (%1)").arg(pe.errorString()));
    const QJsonObject o = doc.object();
    sDescriptor d;
    d.tty = o.value("tty").toString();
    d.control = o.value("control").toString();
    d.id = o.value("id").toString();
    d.name = o.value("name").toString();
    d.type = o.value("type").toString();
    // Only tty and id are required; a missing name or type reads as an empty string.
    if (d.tty.isEmpty() || d.id.isEmpty())
        return bad(QStringLiteral("\"tty\" or \"id\" missing"));
    // A pid_t is an int: a bigger number names no process (and, cut to an
    // int, would name someone else's), and converting it is undefined.
    const double pid = o.value("pid").toDouble();
    if (pid < 1)
        return bad(QStringLiteral("\"pid\" missing"));
    // 4294967297 or 1e300 stops here, before the cast below, where converting a double that does
    // not fit would be undefined.
    if (!(pid <= double(std::numeric_limits<int>::max())))
        return bad(QStringLiteral("\"pid\" %1 is no process id").arg(pid));
    d.pid = qint64(pid);
    // GPIO names are gathered from every item in order, not only from the one named "UART"; an
    // entry that is not a string becomes an empty name.
    const QJsonArray items = o.value("items").toArray();
    for (const QJsonValue &it : items)
        for (const QJsonValue &g : it.toObject().value("gpio").toArray())
            d.gpio << g.toString();
    if (d.name.isEmpty())
        d.name = d.id;
    if (out)
        *out = d;
    return true;
}

// The path plus its terminating zero must fit in sun_path. addr is zero-initialised, so the byte
// after the copied path is already 0. An empty result covers every failure: a bad path, no socket,
// no connection, a short send or no full line before the deadline.
QByteArray controlRequest(const QString &socketPath, const QByteArray &line, int timeoutMs)
{
    const QByteArray path = QFile::encodeName(socketPath);
    sockaddr_un addr{};
    if (path.isEmpty() || size_t(path.size()) >= sizeof(addr.sun_path))
        return QByteArray();
    // SOCK_CLOEXEC keeps this descriptor out of any child process started while the request runs.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return QByteArray();
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    QByteArray answer;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) == 0) {
        const QByteArray req = line + '\n';
        // MSG_NOSIGNAL makes a peer that has already closed produce an error return instead of a
        // SIGPIPE that would end the process. A partial send counts as a failure.
        if (::send(fd, req.constData(), size_t(req.size()), MSG_NOSIGNAL) == req.size()) {
            // The deadline is fixed once, so the total wait across several partial receives stays
            // within timeoutMs. With 2000 ms and a first chunk after 1500 ms, only 500 ms remain
            // for the rest.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
            // The loop ends on the first newline, on time-out, on a poll error, or when the peer
            // closes (recv returns 0).
            while (!answer.contains('\n')) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                      deadline - std::chrono::steady_clock::now()).count();
                if (left <= 0)
                    break;
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, int(left)) <= 0)
                    break;
                char buf[512];
                const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                answer.append(buf, int(n));
            }
        }
    }
    ::close(fd);
    // Only the first line counts. "OK 1\r\nOK 0\n" yields "OK 1", because trimmed also strips the
    // "\r". A reply cut off before any newline yields an empty result.
    const int nl = answer.indexOf('\n');
    return nl < 0 ? QByteArray() : answer.left(nl).trimmed();
}

} // namespace sim
} // namespace port
