// Which paths may become ports, and the user's words when one cannot.
#include "portio/portio.h"
#include "ttyport_p.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace port {

namespace internal {

namespace {
thread_local QString t_lastError;

QString tr(const char *text) { return QCoreApplication::translate("port", text); }
} // namespace

void setLastError(const QString &text) { t_lastError = text; }

QString openErrorText(const QString &path, int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
        return tr("permission denied on %1: add yourself to the dialout group and log in again").arg(path);
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return tr("%1 does not exist (is the device plugged in?)").arg(path);
    case EBUSY:
        return tr("%1 is busy: another program holds it").arg(path);
    default:
        return tr("cannot open %1: %2").arg(path, QString::fromLocal8Bit(strerror(error)));
    }
}

QString notAPortText(const QString &path)
{
    return tr("%1 is not a serial port").arg(path);
}

} // namespace internal

QString lastError() { return internal::t_lastError; }

QString portPathProblem(const QString &path)
{
    if (path.isEmpty())
        return internal::tr("no port path given");
    if (internal::isVirtualPort(path))
        return QString();
    struct stat st{};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return internal::tr("%1 does not exist (is the device plugged in?)").arg(path);
        return internal::tr("cannot look at %1: %2").arg(path, QString::fromLocal8Bit(strerror(errno)));
    }
    if (S_ISDIR(st.st_mode))
        return internal::tr("%1 is a folder, not a serial port").arg(path);
    if (S_ISREG(st.st_mode))
        return internal::tr("%1 is an ordinary file, not a serial port").arg(path);
    if (!S_ISCHR(st.st_mode))
        return internal::notAPortText(path);
    // Pseudo-terminal slaves (majors 136-143) have no entry in sysfs.
    const unsigned maj = major(st.st_rdev), min = minor(st.st_rdev);
    if (maj >= 136 && maj <= 143)
        return QString();
    // Every other terminal belongs to the "tty" class; a device of another
    // class (/dev/null, /dev/zero, a disk) is no port. Where sysfs cannot say,
    // opening the port checks it again.
    const QString sys = QStringLiteral("/sys/dev/char/%1:%2").arg(maj).arg(min);
    if (!QFileInfo::exists(sys))
        return QString();
    const QString subsystem = QFileInfo(sys + QStringLiteral("/subsystem")).symLinkTarget();
    if (!subsystem.isEmpty() && QFileInfo(subsystem).fileName() != QLatin1String("tty"))
        return internal::tr("%1 is a device but not a serial port").arg(path);
    return QString();
}

} // namespace port
