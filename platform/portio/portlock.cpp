#include "portlock_p.h"

#include <QCoreApplication>
#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

extern char *program_invocation_short_name;

namespace port {
namespace internal {

namespace {

QString tr(const char *text) { return QCoreApplication::translate("port", text); }

// A folder of ours that nobody else may write into: a note there is only
// trusted as far as the user's own processes are.
bool safeFolder(const QByteArray &dir, bool create)
{
    struct stat st{};
    if (::lstat(dir.constData(), &st) != 0) {
        if (!create || errno != ENOENT || ::mkdir(dir.constData(), 0700) != 0)
            return false;
        if (::lstat(dir.constData(), &st) != 0)
            return false;
    }
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// One lock per device node, so that two names of one tty (a by-id link and
// /dev/ttyUSB0) share it.
QString lockName(const QString &path)
{
    struct stat st{};
    if (::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISCHR(st.st_mode))
        return QStringLiteral("tty-%1-%2.lock").arg(major(st.st_rdev)).arg(minor(st.st_rdev));
    return QStringLiteral("path-%1.lock").arg(QString::fromLatin1(QFile::encodeName(path).toHex()));
}

QByteArray noteText(const QStringList &uses)
{
    QByteArray t = "program=" + programName().toUtf8() + "\npid=" + QByteArray::number(qint64(::getpid())) + '\n';
    if (!uses.isEmpty())
        t += "use=" + uses.join(QStringLiteral(", ")).toUtf8() + '\n';
    return t;
}

// What another process wrote may hold anything: keep it to one short printable line.
QString printable(const QByteArray &value)
{
    QString s = QString::fromUtf8(value.left(120));
    for (QChar &c : s)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            c = QLatin1Char('?');
    return s.trimmed();
}

} // namespace

QString programName()
{
    // The command a user would recognise in a process list (veska_tools,
    // veska_cli), not the settings name both share.
    QString name;
    if (program_invocation_short_name)
        name = QString::fromLocal8Bit(program_invocation_short_name);
    if (name.isEmpty())
        name = QCoreApplication::applicationName();
    return name.isEmpty() ? QStringLiteral("veska_tools") : name;
}

QString lockFolder()
{
    QByteArray base = qgetenv("XDG_RUNTIME_DIR");
    QByteArray dir;
    if (!base.isEmpty() && safeFolder(base, false))
        dir = base + "/veska-tools";
    else
        dir = "/tmp/veska-tools-" + QByteArray::number(::getuid());
    return safeFolder(dir, true) ? QFile::decodeName(dir) : QString();
}

QString inUseText(const QString &path, const QByteArray &note)
{
    QString program, pid, use;
    for (const QByteArray &line : note.split('\n')) {
        const int eq = line.indexOf('=');
        if (eq <= 0)
            continue;
        const QByteArray key = line.left(eq), value = line.mid(eq + 1);
        if (key == "program")
            program = printable(value);
        else if (key == "pid")
            pid = QString::number(value.trimmed().toLongLong());
        else if (key == "use")
            use = printable(value);
    }
    if (program.isEmpty())
        return tr("%1 is in use by another program").arg(path);
    if (pid.isEmpty() || pid == QLatin1String("0"))
        return tr("%1 is in use by %2").arg(path, program);
    if (use.isEmpty())
        return tr("%1 is in use by %2 (pid %3)").arg(path, program, pid);
    return tr("%1 is in use by %2 (pid %3, %4)").arg(path, program, pid, use);
}

bool cPortLock::acquire(const QString &path, const QStringList &uses, QString *error)
{
    release();
    const QString folder = lockFolder();
    if (folder.isEmpty())
        return true;
    const QByteArray file = QFile::encodeName(folder + QLatin1Char('/') + lockName(path));
    const int fd = ::open(file.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return true;
    int r;
    do {
        r = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
        // The owner writes its note right after taking the lock: give it a moment.
        QByteArray note;
        for (int i = 0; i < 20 && note.isEmpty(); ++i) {
            char buf[512];
            const ssize_t n = ::pread(fd, buf, sizeof buf, 0);
            if (n > 0)
                note = QByteArray(buf, int(n));
            else
                ::usleep(5000);
        }
        ::close(fd);
        if (error)
            *error = inUseText(path, note);
        return false;
    }
    m_fd = fd;
    setUses(uses);
    return true;
}

void cPortLock::setUses(const QStringList &uses)
{
    if (m_fd < 0)
        return;
    const QByteArray t = noteText(uses);
    if (::ftruncate(m_fd, 0) == 0 && ::pwrite(m_fd, t.constData(), size_t(t.size()), 0) != t.size())
        ::ftruncate(m_fd, 0);
}

void cPortLock::release()
{
    if (m_fd < 0)
        return;
    // Emptied before it is unlocked: a stale note never names a past owner.
    (void)::ftruncate(m_fd, 0);
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
    m_fd = -1;
}

} // namespace internal
} // namespace port
