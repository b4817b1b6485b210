/*
 * Finds the install tree's root and the res, plugins, etc, bin and log folders under it, falling
 * back to a per-user data folder where the tree cannot be written. The root comes from VESKA_ROOT
 * or from the folder above the executable's; writable checks create the folder they test.
 */
#include "vkbase/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <unistd.h>

namespace vk {

QString rootDir()
{
    // A non-empty VESKA_ROOT overrides the executable's location and is made absolute.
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
    // The root is the parent of the executable's folder: /opt/x/bin/app gives /opt/x.
    d.cdUp();
    return d.absolutePath();
}

QString resourceDir() { return rootDir() + QStringLiteral("/res"); }

QString resourcePath(const QString &name)
{
    if (name.isEmpty())
        return QString();
    QDir d(rootDir());
    // Unlike resourceDir, this returns an empty string when the res folder does not exist.
    if (!d.cd(QStringLiteral("res")))
        return QString();
    return d.absoluteFilePath(name);
}

QString pluginsDir() { return rootDir() + QStringLiteral("/plugins"); }
QString etcDir() { return rootDir() + QStringLiteral("/etc"); }
QString binDir() { return rootDir() + QStringLiteral("/bin"); }
QString userDataDir()
{
    QString base = QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME"));
    // A relative XDG_DATA_HOME is ignored, as for an unset one.
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/veska-tools");
}

namespace {

// True when files can be created in dir (made first if missing). Asks the
// kernel rather than reading permission bits: a read-only mount or a path
// through a plain file refuses even the superuser.
bool canWriteIn(const QString &dir)
{
    if (!QDir().mkpath(dir))
        return false;
    return ::access(QFile::encodeName(dir).constData(), W_OK | X_OK) == 0;
}

QString writableOr(const QString &inTree, const QString &inUserData)
{
    // canWriteIn creates the tree folder as a side effect, even when the user folder is returned.
    return canWriteIn(inTree) ? inTree : userDataDir() + inUserData;
}

} // namespace

QString logDir() { return writableOr(rootDir() + QStringLiteral("/log"), QStringLiteral("/log")); }
QString deviceLogDir() { return writableOr(rootDir() + QStringLiteral("/bin/log"), QStringLiteral("/device-logs")); }

QString etcFileForWriting(const QString &name)
{
    const QString tree = etcDir();
    // Once a user copy exists, writes keep going to it, so reads and writes of that name never
    // split between two files.
    if (canWriteIn(tree) && !QFile::exists(userDataDir() + QStringLiteral("/etc/") + name))
        return tree + QLatin1Char('/') + name;
    QDir().mkpath(userDataDir() + QStringLiteral("/etc"));
    return userDataDir() + QStringLiteral("/etc/") + name;
}

QString etcFileForReading(const QString &name)
{
    const QString user = userDataDir() + QStringLiteral("/etc/") + name;
    // A user copy shadows the tree's file of the same name.
    return QFile::exists(user) ? user : etcDir() + QLatin1Char('/') + name;
}

} // namespace vk
