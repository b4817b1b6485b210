/*
 * Maps device paths onto a host folder and carries out the simulated device's file operations
 * there. prepare creates the folder, records its canonical path and seeds a first set of files
 * only when the folder is empty. Until prepare has run, resolve refuses every path because the
 * canonical root is empty. Each operation first passes its path through resolve. resolve drops "."
 * parts, refuses "..", and checks that the nearest existing ancestor, once links are followed,
 * lies inside the canonical root. The operations then report through eResult which check failed.
 */
#include "devicefs.h"
#include "paramstore.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace {

bool writeText(const QString &path, const QByteArray &text)
{
    // Missing parent folders are created first. The result is true only if the whole text was
    // written.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
}

QString unquote(QString p)
{
    // Only a matching pair of the same quote is removed: "/a b" gives /a b, while "/x' is left as
    // it is.
    p = p.trimmed();
    if (p.size() >= 2 && ((p.startsWith(QLatin1Char('"')) && p.endsWith(QLatin1Char('"')))
                          || (p.startsWith(QLatin1Char('\'')) && p.endsWith(QLatin1Char('\'')))))
        p = p.mid(1, p.size() - 2);
    return p;
}

} // namespace

cDeviceFs::cDeviceFs(const QString &root)
    : m_root(QDir(root).absolutePath())
{
}

bool cDeviceFs::prepare(const QString &serial, const QString &factory, QString *error)
{
    QDir dir(m_root);
    if (!dir.exists() && !QDir().mkpath(m_root)) {
        *error = QStringLiteral("cannot create the file-system folder %1").arg(m_root);
        return false;
    }
    // This is taken before the emptiness check, so a folder kept from an earlier run can still
    // resolve paths.
    m_canonicalRoot = QFileInfo(m_root).canonicalFilePath();
    if (!dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System).isEmpty())
        return true;    // keep what a test or an earlier run put there

    // The && chain stops at the first write that fails and reports the seeding as failed.
    const QByteArray values = cParamStore::seedValues(serial, factory);
    const QByteArray shared = "shared_items =\n{\n}\n";
    const bool ok =
        writeText(m_root + QStringLiteral("/yaffs/serial_param/current/param/values.lua"), values)
        && writeText(m_root + QStringLiteral("/yaffs/serial_param/current/param/shared.lua"), shared)
        && writeText(m_root + QStringLiteral("/statfs/config.txt"),
                     "# tracker configuration\r\nserver=gw.veska.example:7001\r\nprotocol=vk2\r\n")
        && writeText(m_root + QStringLiteral("/statfs/boot.log"),
                     "boot 1: power on\r\nboot 2: watchdog\r\nboot 3: power on\r\n")
        && writeText(m_root + QStringLiteral("/statfs/fw/version.txt"), "RA14Z application 2.4.17\r\n")
        && writeText(m_root + QStringLiteral("/yaffs/logs/track_0001.log"),
                     QByteArray("2024-05-01 10:00:00 start of track\r\n").repeated(20))
        && QDir().mkpath(m_root + QStringLiteral("/yaffs/tmp"));
    if (!ok)
        *error = QStringLiteral("cannot seed the file-system folder %1").arg(m_root);
    return ok;
}

bool cDeviceFs::inside(const QString &canonical) const
{
    // The trailing slash keeps a sibling such as root2 from passing as inside root.
    return canonical == m_canonicalRoot || canonical.startsWith(m_canonicalRoot + QLatin1Char('/'));
}

bool cDeviceFs::resolve(const QString &devicePath, QString *hostPath, QString *normalized) const
{
    const QString p = unquote(devicePath);
    // A path with a NUL character is refused outright.
    if (p.contains(QChar(0)) || m_canonicalRoot.isEmpty())
        return false;
    QStringList parts;
    // Empty parts from doubled or leading slashes are skipped. So "/yaffs//./logs" gives the parts
    // yaffs and logs, host root/yaffs/logs and normalized /yaffs/logs. An empty path maps to the
    // root itself and normalizes to /.
    for (const QString &part : p.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String(".."))
            return false;
        parts << part;
    }
    const QString host = parts.isEmpty() ? m_root : m_root + QLatin1Char('/') + parts.join(QLatin1Char('/'));

    // Follow links: the nearest existing ancestor (or the path itself) must
    // stay inside the folder once resolved.
    QFileInfo fi(host);
    if (fi.isSymLink() && !fi.exists())
        return false;                               // dangling link: nowhere safe to write
    QString probe = host;
    // Walks up to the nearest existing ancestor, so a path that is about to be created can still
    // be checked. The walk stops at the root's length.
    while (!QFileInfo::exists(probe) && probe.size() > m_root.size())
        probe = QFileInfo(probe).absolutePath();
    // canonicalFilePath follows every link and is empty for a path that does not exist. This also
    // refuses everything when the root itself is missing.
    const QString canonical = QFileInfo(probe).canonicalFilePath();
    if (canonical.isEmpty() || !inside(canonical))
        return false;
    *hostPath = host;
    if (normalized)
        *normalized = QLatin1Char('/') + parts.join(QLatin1Char('/'));
    return true;
}

bool cDeviceFs::isDir(const QString &devicePath) const
{
    QString host;
    return resolve(devicePath, &host) && QFileInfo(host).isDir();
}

cDeviceFs::eResult cDeviceFs::list(const QString &devicePath, QList<sEntry> *entries) const
{
    QString host;
    if (!resolve(devicePath, &host))
        return eResult::BadPath;
    const QFileInfo fi(host);
    if (!fi.exists())
        return eResult::Missing;
    if (!fi.isDir())
        return eResult::WrongKind;
    const QDir dir(host);
    if (!dir.isReadable())
        return eResult::Failed;
    // Entries are appended to *entries, directories first, then by name. Hidden and system entries
    // are included, and directories report a size of 0.
    const QFileInfoList infos = dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                                  QDir::Name | QDir::DirsFirst);
    for (const QFileInfo &i : infos) {
        sEntry e;
        e.name = i.fileName();
        e.isDir = i.isDir();
        e.readable = i.isReadable();
        e.writable = i.isWritable();
        e.mtime = i.lastModified().toSecsSinceEpoch();
        e.size = e.isDir ? 0 : i.size();
        entries->append(e);
    }
    return eResult::Ok;
}

cDeviceFs::eResult cDeviceFs::removeFile(const QString &devicePath)
{
    QString host;
    if (!resolve(devicePath, &host))
        return eResult::BadPath;
    const QFileInfo fi(host);
    // A link is removed as itself, even when it points to a directory, because QFile::remove acts
    // on the link.
    if (!fi.exists() && !fi.isSymLink())
        return eResult::Missing;
    if (fi.isDir() && !fi.isSymLink())
        return eResult::WrongKind;
    return QFile::remove(host) ? eResult::Ok : eResult::Failed;
}

cDeviceFs::eResult cDeviceFs::removeDir(const QString &devicePath)
{
    QString host;
    if (!resolve(devicePath, &host))
        return eResult::BadPath;
    // Comparing cleaned paths catches every spelling of the root, such as "/" or "".
    if (QDir::cleanPath(host) == QDir::cleanPath(m_root))
        return eResult::Failed;                      // the root stays
    const QFileInfo fi(host);
    if (!fi.exists())
        return eResult::Missing;
    // A link to a directory counts as WrongKind, so rmdir never acts through a link.
    if (!fi.isDir() || fi.isSymLink())
        return eResult::WrongKind;
    if (!QDir(host).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System).isEmpty())
        return eResult::NotEmpty;
    return QDir().rmdir(host) ? eResult::Ok : eResult::Failed;
}

cDeviceFs::eResult cDeviceFs::makeDir(const QString &devicePath)
{
    QString host;
    if (!resolve(devicePath, &host))
        return eResult::BadPath;
    const QFileInfo fi(host);
    // An existing link counts as Exists, even though it is not a directory.
    if (fi.exists() || fi.isSymLink())
        return eResult::Exists;
    // The parent must already be a directory.
    if (!QFileInfo(fi.absolutePath()).isDir())
        return eResult::Missing;                     // like mkdir: no parents
    return QDir().mkdir(host) ? eResult::Ok : eResult::Failed;
}

cDeviceFs::eResult cDeviceFs::readFile(const QString &devicePath, QByteArray *data) const
{
    QString host;
    if (!resolve(devicePath, &host))
        return eResult::BadPath;
    const QFileInfo fi(host);
    if (!fi.exists())
        return eResult::Missing;
    if (!fi.isFile())
        return eResult::WrongKind;
    QFile f(host);
    if (!f.open(QIODevice::ReadOnly))
        return eResult::Failed;
    *data = f.readAll();
    return eResult::Ok;
}

bool cDeviceFs::recreateDir(const QString &devicePath)
{
    QString host;
    // The root is refused, because recreating it would wipe the whole file system.
    if (!resolve(devicePath, &host) || QDir::cleanPath(host) == QDir::cleanPath(m_root))
        return false;
    // A link is removed rather than followed, so removeRecursively only ever runs on a real
    // folder.
    if (QFileInfo(host).isSymLink())
        QFile::remove(host);
    else if (QFileInfo(host).isDir())
        QDir(host).removeRecursively();
    return QDir().mkpath(host);
}

bool cDeviceFs::commit(const QString &fromDevice, const QString &toDevice)
{
    QString from, to;
    if (!resolve(fromDevice, &from) || !resolve(toDevice, &to) || !QFileInfo(from).isDir())
        return false;
    bool ok = QDir().mkpath(to);
    // Only regular files are moved, from all subfolders; links are skipped. Each target is checked
    // again with resolve, so a link under toDevice cannot carry a file out of the folder. A failed
    // file clears ok, but the loop goes on.
    QDirIterator it(from, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString src = it.next();
        const QString rel = QDir(from).relativeFilePath(src);
        const QString dst = to + QLatin1Char('/') + rel;
        QString checked;
        if (!resolve(toDevice + QLatin1Char('/') + rel, &checked)) {
            ok = false;
            continue;
        }
        QDir().mkpath(QFileInfo(dst).absolutePath());
        // QFile::rename does not overwrite, so an existing target is removed first.
        QFile::remove(dst);
        ok = QFile::rename(src, dst) && ok;
    }
    // The source tree is removed in every case, including any files that were not moved.
    QDir(from).removeRecursively();
    return ok;
}

quint16 cDeviceFs::crc16(const QByteArray &data)
{
    quint16 crc = 0xFFFF;
    for (const char ch : data) {
        // Each byte enters the top eight bits and is shifted out most significant bit first;
        // 0x1021 is applied whenever a one leaves bit 15.
        crc ^= static_cast<quint16>(static_cast<quint8>(ch)) << 8;
        for (int i = 0; i < 8; ++i)
            crc = (crc & 0x8000) ? static_cast<quint16>((crc << 1) ^ 0x1021) : static_cast<quint16>(crc << 1);
    }
    return crc;
}
