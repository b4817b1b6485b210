#include "devicefs/localtarget.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <sys/stat.h>

namespace devicefs {

QString localTarget(const QString &localDir, const QString &devicePath, QString *error)
{
    const QString name = devicePath.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty);
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:"));
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")
        || name.contains(QLatin1Char('\\')) || name.contains(drive) || name.contains(QChar(0))) {
        if (error)
            *error = QStringLiteral("'%1' does not name a file that can be written into %2").arg(devicePath, localDir);
        return QString();
    }
    return localDir.endsWith(QLatin1Char('/')) ? localDir + name : localDir + QLatin1Char('/') + name;
}

bool writeLocalFile(const QString &path, const QByteArray &data, QString *error)
{
    struct stat st {};
    const QByteArray native = QFile::encodeName(path);
    if (::stat(native.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            if (error)
                *error = QStringLiteral("%1 is a directory").arg(path);
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            // A FIFO, a terminal or a device node: renaming over it would
            // replace the node itself, so the bytes go into it as they are.
            QFile out(path);
            if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
                if (error)
                    *error = out.errorString();
                return false;
            }
            if (out.write(data) != data.size()) {
                if (error)
                    *error = out.errorString();
                return false;
            }
            return true;
        }
    }
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(data) != data.size() || !out.commit()) {
        if (error)
            *error = out.errorString();
        return false;
    }
    return true;
}

} // namespace devicefs
