/*
 * Locates the simulator registry folder and serialises simulators through a file lock in it. It
 * also finds which SIM numbers belong to live processes and writes descriptor JSON files so that
 * no reader sees half of one.
 */
#include "registry.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

namespace registry {

QString folder()
{
    // The first non-empty variable wins; the /tmp fallback carries the user id, so users do not
    // share a folder.
    const QByteArray env = qgetenv("VESKA_SIM_DIR");
    if (!env.isEmpty())
        return QFile::decodeName(env);
    const QByteArray xdg = qgetenv("XDG_RUNTIME_DIR");
    if (!xdg.isEmpty())
        return QFile::decodeName(xdg) + QStringLiteral("/veska-sim");
    return QStringLiteral("/tmp/veska-sim-%1").arg(::getuid());
}

cLock::cLock(const QString &folder)
{
    const QByteArray path = QFile::encodeName(folder + QStringLiteral("/.devsim.lock"));
    m_fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd < 0)
        return;
    // flock blocks until no other holder remains. A wait cut short by a signal is retried; any
    // other error leaves m_fd at -1, so isLocked reports false.
    while (::flock(m_fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ::close(m_fd);
            m_fd = -1;
            return;
        }
    }
}

cLock::~cLock()
{
    if (m_fd >= 0) {
        ::flock(m_fd, LOCK_UN);
        ::close(m_fd);
    }
}

bool processAlive(qint64 pid)
{
    if (pid <= 0)
        return false;
    // Signal 0 only checks the target: success, or EPERM for a process owned by another user, both
    // mean the pid is in use. A pid of zero or below counts as dead.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

QList<int> usedNumbers(const QString &folder)
{
    QList<int> used;
    static const QRegularExpression rx(QStringLiteral("-SIM-(\\d+)$"));
    const QDir dir(folder);
    for (const QString &f : dir.entryList({QStringLiteral("*.json")}, QDir::Files)) {
        QFile file(dir.filePath(f));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QJsonObject o = QJsonDocument::fromJson(file.readAll()).object();
        // Descriptors of dead processes and unreadable files are ignored, so their numbers become
        // free again. The pid goes through a variant because JSON holds numbers as doubles.
        if (!processAlive(o.value(QStringLiteral("pid")).toVariant().toLongLong()))
            continue;
        // For example, id "RA14Z-SIM-3" adds 3; an id without the -SIM-<n> ending adds nothing.
        const auto m = rx.match(o.value(QStringLiteral("id")).toString());
        if (m.hasMatch())
            used << m.captured(1).toInt();
    }
    return used;
}

bool writeDescriptor(const QString &path, const sDescriptor &d, QString *error)
{
    QJsonObject item;
    item.insert(QStringLiteral("name"), QStringLiteral("UART"));
    item.insert(QStringLiteral("gpio"), QJsonArray::fromStringList(d.gpio));
    QJsonObject o;
    o.insert(QStringLiteral("tty"), d.tty);
    o.insert(QStringLiteral("control"), d.control);
    o.insert(QStringLiteral("id"), d.id);
    o.insert(QStringLiteral("name"), d.name);
    o.insert(QStringLiteral("type"), d.type);
    o.insert(QStringLiteral("pid"), d.pid);
    o.insert(QStringLiteral("items"), QJsonArray{item});
    // On any failure the temporary file is removed and the file at path is left as it was, so a
    // reader sees either the old descriptor or the complete new one.
    const QString tmp = path + QStringLiteral(".tmp");
    QFile f(tmp);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = QStringLiteral("cannot write %1: %2").arg(tmp, f.errorString());
        return false;
    }
    const QByteArray json = QJsonDocument(o).toJson(QJsonDocument::Indented);
    if (f.write(json) != json.size() || !f.flush()) {
        *error = QStringLiteral("cannot write %1: %2").arg(tmp, f.errorString());
        f.close();
        QFile::remove(tmp);
        return false;
    }
    f.close();
    if (::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(path).constData()) != 0) {
        *error = QStringLiteral("cannot rename %1: %2").arg(tmp, QString::fromLocal8Bit(strerror(errno)));
        QFile::remove(tmp);
        return false;
    }
    return true;
}

} // namespace registry
