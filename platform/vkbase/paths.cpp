#include "vkbase/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace vk {

QString rootDir()
{
    const QByteArray env = qgetenv("VESKA_ROOT");
    if (!env.isEmpty())
        return QDir(QString::fromLocal8Bit(env)).absolutePath();
    QString appDir;
    if (QCoreApplication::instance()) {
        appDir = QCoreApplication::applicationDirPath();
    } else {
        // No application object yet (early start-up, plain tools): ask the kernel.
        appDir = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
    }
    QDir d(appDir);
    d.cdUp();
    return d.absolutePath();
}

QString resourceDir() { return rootDir() + QStringLiteral("/res"); }

QString resourcePath(const QString &name)
{
    if (name.isEmpty())
        return QString();
    QDir d(rootDir());
    if (!d.cd(QStringLiteral("res")))
        return QString();
    return d.absoluteFilePath(name);
}

QString pluginsDir() { return rootDir() + QStringLiteral("/plugins"); }
QString etcDir() { return rootDir() + QStringLiteral("/etc"); }
QString binDir() { return rootDir() + QStringLiteral("/bin"); }
QString logDir() { return rootDir() + QStringLiteral("/log"); }
QString deviceLogDir() { return rootDir() + QStringLiteral("/bin/log"); }

} // namespace vk
