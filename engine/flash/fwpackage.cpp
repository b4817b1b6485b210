/*
 * Loads a firmware package from a folder, a zip archive or loose files into image buffers, one per
 * role, and checks it before any device is touched. Folder and zip loading both hand loadManifest
 * a Reader that fetches one named member under a size cap, plus a containment check for folders.
 * loadManifest reads manifest.json for the image names, optional SHA-256 sums, start address and
 * version. Each load that gets that far ends in finish, which checks which images are present and
 * the boot loader's version, then builds a linked _vk_fw_file_t list. The list points into the
 * object's own buffers, so it is valid only while they stay unchanged.
 */
#include "flash/fwpackage.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

#ifdef VKFLASH_HAVE_ZIP
#include <zip.h>
#endif

namespace {
// No image of a tracker comes near this: a bigger file is not a firmware image.
constexpr qint64 kMaxImage = 64ll << 20;
// Boot loader versions are small numbers; a word beyond this is no version.
constexpr quint32 kMaxBootVersion = 255;
}

const char *cFirmwarePackage::roleKey(eRole r)
{
    // The manifest key of each role, indexed by eRole; r must be a role below RoleCount.
    static const char *keys[RoleCount] = {"boot", "app", "map", "app5", "map5"};
    return keys[r];
}

QString cFirmwarePackage::roleText(eRole r)
{
    switch (r) {
    case Boot: return QCoreApplication::translate("cFirmwarePackage", "Boot loader");
    case App: return QCoreApplication::translate("cFirmwarePackage", "Application (boot loader below 5)");
    case Map: return QCoreApplication::translate("cFirmwarePackage", "Map (boot loader below 5)");
    case App5: return QCoreApplication::translate("cFirmwarePackage", "Application (boot loader 5 and above)");
    case Map5: return QCoreApplication::translate("cFirmwarePackage", "Map (boot loader 5 and above)");
    default: return QString();
    }
}

bool parseNumber(const QString &text, quint32 *out)
{
    bool ok = false;
    const QString t = text.trimmed();
    // A "0x" or "0X" prefix selects hex, anything else decimal, after surrounding whitespace is
    // trimmed: "0x08004000" gives 134234112.
    const qulonglong v = t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? t.mid(2).toULongLong(&ok, 16)
                                                                                : t.toULongLong(&ok, 10);
    // Rejects values wider than 32 bits, such as "0x100000000".
    if (!ok || v > 0xFFFFFFFFull)
        return false;
    *out = quint32(v);
    return true;
}

bool cFirmwarePackage::load(const QString &path, QString *error)
{
    // Anything that is not a directory is tried as a zip archive.
    if (QFileInfo(path).isDir())
        return loadFolder(path, error);
    return loadZip(path, error);
}

bool cFirmwarePackage::loadFolder(const QString &dir, QString *error)
{
    m_nodes.clear();
    // The canonical root resolves links, so the reader's prefix check compares real paths with
    // real paths.
    const QString root = QFileInfo(dir).canonicalFilePath();
    if (root.isEmpty() || !QFileInfo(root).isDir()) {
        *error = QCoreApplication::translate("cFirmwarePackage", "%1 is not a folder").arg(dir);
        return false;
    }
    // Only existence is checked here; the manifest itself is read later through the reader and its
    // checks.
    if (!QFileInfo::exists(QDir(dir).filePath(QStringLiteral("manifest.json")))) {
        *error = QCoreApplication::translate("cFirmwarePackage",
                                             "%1 has no manifest.json: a package folder lists its images there")
                     .arg(dir);
        return false;
    }
    const Reader read = [dir, root](const QString &name, QByteArray *data, QString *err) {
        const QString path = QDir(dir).filePath(name);
        // A link may point anywhere: what is read must be a regular file
        // inside the package folder (never a device or a FIFO that blocks).
        const QString real = QFileInfo(path).canonicalFilePath();
        // The appended '/' keeps a sibling such as "/pkg2" from passing as inside "/pkg"; an empty
        // canonical path means the file does not exist, which is handled below.
        if (!real.isEmpty() && !real.startsWith(root + QLatin1Char('/'))) {
            *err = QCoreApplication::translate("cFirmwarePackage", "%1 leads outside the package folder (to %2)")
                       .arg(path, real);
            return false;
        }
        const QFileInfo fi(real);
        if (real.isEmpty() || !fi.isFile()) {
            *err = real.isEmpty() ? QCoreApplication::translate("cFirmwarePackage", "%1 is missing").arg(path)
                                  : QCoreApplication::translate("cFirmwarePackage", "%1 is not a regular file").arg(path);
            return false;
        }
        // Checked before reading, so an oversized file is never loaded into memory.
        if (fi.size() > kMaxImage) {
            *err = QCoreApplication::translate("cFirmwarePackage", "%1 has %2 bytes: not a firmware image")
                       .arg(path).arg(fi.size());
            return false;
        }
        QFile f(real);
        if (!f.open(QIODevice::ReadOnly)) {
            *err = QCoreApplication::translate("cFirmwarePackage", "Cannot read %1: %2").arg(path, f.errorString());
            return false;
        }
        *data = f.read(kMaxImage + 1);
        if (data->size() != fi.size()) {
            *err = QCoreApplication::translate("cFirmwarePackage", "Cannot read %1 whole").arg(path);
            return false;
        }
        return true;
    };
    return loadManifest(dir, read, error);
}

bool cFirmwarePackage::loadZip(const QString &zipFile, QString *error)
{
    m_nodes.clear();
#ifdef VKFLASH_HAVE_ZIP
    int zerr = 0;
    // zip_close as the deleter closes the archive on every return; the reader holds the raw
    // pointer, used only inside loadManifest while z still lives.
    std::unique_ptr<zip_t, int (*)(zip_t *)> z(zip_open(QFile::encodeName(zipFile).constData(), ZIP_RDONLY, &zerr),
                                               zip_close);
    if (!z) {
        zip_error_t e;
        // zip_open gives only an error code; wrapping it in a zip_error_t provides its message.
        zip_error_init_with_code(&e, zerr);
        *error = QCoreApplication::translate("cFirmwarePackage", "Cannot open %1 as a zip archive: %2")
                     .arg(zipFile, QString::fromLocal8Bit(zip_error_strerror(&e)));
        zip_error_fini(&e);
        return false;
    }
    zip_t *zp = z.get();
    const Reader read = [zp, zipFile](const QString &name, QByteArray *data, QString *err) {
        const QByteArray n = name.toUtf8();
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat(zp, n.constData(), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) {
            *err = QCoreApplication::translate("cFirmwarePackage", "%1 holds no %2").arg(zipFile, name);
            return false;
        }
        // The stated size is checked against the cap before the buffer is allocated.
        if (st.size > quint64(kMaxImage)) {
            *err = QCoreApplication::translate("cFirmwarePackage", "%1 has %2 bytes: not a firmware image")
                       .arg(name).arg(st.size);
            return false;
        }
        zip_file_t *f = zip_fopen(zp, n.constData(), 0);
        if (!f) {
            *err = QCoreApplication::translate("cFirmwarePackage", "%1 in %2 cannot be read: %3")
                       .arg(name, zipFile, QString::fromLocal8Bit(zip_strerror(zp)));
            return false;
        }
        // Read to the end: libzip checks the member's CRC only there, and
        // one byte more than the stated size shows a member that lies.
        data->resize(int(st.size) + 1);
        qint64 have = 0;
        zip_int64_t got = 0;
        // Reads until the buffer is full, the member ends (0) or an error comes (negative): a
        // member stated as 1000 bytes that yields 1001 fills the 1001-byte buffer and fails the
        // size check below.
        while (have < data->size() && (got = zip_fread(f, data->data() + have, zip_uint64_t(data->size() - have))) > 0)
            have += got;
        const QString why = got < 0 ? QString::fromLocal8Bit(zip_file_strerror(f)) : QString();
        const int closed = zip_fclose(f);
        // A read error, a failed close or a byte count unlike the stated size all fail the member;
        // with none of the first two, the message falls back to the count or a CRC error.
        if (got < 0 || closed != 0 || have != qint64(st.size)) {
            *err = QCoreApplication::translate("cFirmwarePackage", "%1 in %2 is corrupt: %3")
                       .arg(name, zipFile,
                            !why.isEmpty() ? why
                            : have != qint64(st.size)
                                ? QCoreApplication::translate("cFirmwarePackage", "%1 bytes where the archive says %2")
                                      .arg(have).arg(st.size)
                                : QCoreApplication::translate("cFirmwarePackage", "CRC error"));
            return false;
        }
        // Drops the spare byte once the read matched the stated size.
        data->resize(int(st.size));
        return true;
    };
    return loadManifest(zipFile, read, error);
#else
    *error = QCoreApplication::translate("cFirmwarePackage", "%1: this build reads package folders only (no libzip)")
                 .arg(zipFile);
    return false;
#endif
}

bool cFirmwarePackage::loadManifest(const QString &where, const Reader &read, QString *error)
{
    m_nodes.clear();
    // Used only to name the manifest in error messages.
    const QString manifest = where + QStringLiteral("/manifest.json");
    QByteArray text;
    if (!read(QStringLiteral("manifest.json"), &text, error))
        return false;
    QJsonParseError pe{};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &pe);
    if (pe.error != QJsonParseError::NoError || !doc.isObject()) {
        *error = QCoreApplication::translate("cFirmwarePackage", "%1 is not a JSON object: %2").arg(manifest, pe.errorString());
        return false;
    }
    const QJsonObject o = doc.object();
    quint32 start = 0, version = 0;
    const auto number = [&o](const char *key, quint32 *v) {
        const QJsonValue j = o.value(QLatin1String(key));
        // JSON numbers must lie within 0 and 2^32 - 1, and a fraction is cut off (1.9 becomes 1);
        // strings go through parseNumber, so "0x1000" is accepted too.
        if (j.isDouble() && j.toDouble() >= 0 && j.toDouble() <= 4294967295.0) {
            *v = quint32(j.toDouble());
            return true;
        }
        return j.isString() && parseNumber(j.toString(), v);
    };
    // Every role is cleared first, so images from an earlier load do not linger in roles this
    // manifest leaves out.
    for (int r = 0; r < RoleCount; ++r) {
        m_path[r].clear();
        m_data[r].clear();
        m_names[r].clear();
    }
    // Optional checksums: {"sha256": {"boot.bin": "<64 hex digits>", ...}}.
    const QJsonValue sumsValue = o.value(QLatin1String("sha256"));
    // A missing "sha256" is accepted; any value other than an object is rejected.
    if (!sumsValue.isUndefined() && !sumsValue.isObject()) {
        *error = QCoreApplication::translate("cFirmwarePackage", "%1: \"sha256\" maps file names to their SHA-256")
                     .arg(manifest);
        return false;
    }
    const QJsonObject sums = sumsValue.toObject();
    for (int r = 0; r < RoleCount; ++r) {
        // A missing key or a value that is not a string gives an empty name and leaves the role
        // absent.
        const QString name = o.value(QLatin1String(roleKey(eRole(r)))).toString();
        if (name.isEmpty())
            continue;
        // Names stay inside the package.
        if (QDir::isAbsolutePath(name) || name.split(QLatin1Char('/')).contains(QStringLiteral(".."))
            || name.contains(QLatin1Char('\\'))) {
            *error = QCoreApplication::translate("cFirmwarePackage", "%1: file name '%2' leaves the package folder")
                         .arg(manifest, name);
            return false;
        }
        if (!read(name, &m_data[r], error))
            return false;
        // Sums are looked up by the name exactly as the manifest writes it; images without an
        // entry go unchecked.
        if (sums.contains(name)) {
            // Compared in lower case, so upper-case hex digits in the manifest match as well.
            const QByteArray want = sums.value(name).toString().trimmed().toLower().toLatin1();
            const QByteArray have = QCryptographicHash::hash(m_data[r], QCryptographicHash::Sha256).toHex();
            if (want != have) {
                *error = QCoreApplication::translate("cFirmwarePackage",
                                                     "%1 does not match its SHA-256 in the manifest: the package is corrupt")
                             .arg(name);
                return false;
            }
        }
        // An empty image fails here even when its checksum matched.
        if (m_data[r].isEmpty()) {
            *error = QCoreApplication::translate("cFirmwarePackage", "%1 has %2 bytes: not a firmware image").arg(name).arg(0);
            return false;
        }
        m_path[r] = where + QLatin1Char('/') + name;
        // Only the base name, encoded for the file system, is handed to the plug-in as the file
        // name.
        m_names[r] = QFile::encodeName(QFileInfo(name).fileName());
    }
    if (!number("start_addr", &start)) {
        *error = QCoreApplication::translate("cFirmwarePackage", "%1: no valid \"start_addr\"").arg(manifest);
        return false;
    }
    // "version" is optional and stays 0 when the key is absent.
    if (o.contains(QLatin1String("version")) && !number("version", &version)) {
        *error = QCoreApplication::translate("cFirmwarePackage", "%1: \"version\" is not a number").arg(manifest);
        return false;
    }
    // Start address and version are stored only once the whole manifest has been accepted.
    m_startAddr = start;
    m_version = version;
    return finish(error);
}

bool cFirmwarePackage::loadFiles(const QString files[RoleCount], quint32 startAddr, quint32 version, QString *error)
{
    m_nodes.clear();
    for (int r = 0; r < RoleCount; ++r) {
        // A role with an empty path is left absent.
        m_path[r] = files[r];
        m_data[r].clear();
        m_names[r].clear();
        if (files[r].isEmpty())
            continue;
        QFile f(files[r]);
        const QFileInfo fi(files[r]);
        if (!fi.isFile() || !f.open(QIODevice::ReadOnly)) {
            *error = QCoreApplication::translate("cFirmwarePackage", "Cannot read %1 (%2)").arg(files[r], roleText(eRole(r)));
            return false;
        }
        // A zero-byte image is rejected along with one over the cap.
        if (fi.size() > kMaxImage || fi.size() == 0) {
            *error = QCoreApplication::translate("cFirmwarePackage", "%1 has %2 bytes: not a firmware image")
                         .arg(files[r]).arg(fi.size());
            return false;
        }
        m_data[r] = f.readAll();
        if (m_data[r].size() != fi.size()) {
            *error = QCoreApplication::translate("cFirmwarePackage", "Cannot read %1 whole").arg(files[r]);
            return false;
        }
        m_names[r] = QFile::encodeName(fi.fileName());
    }
    m_startAddr = startAddr;
    m_version = version;
    return finish(error);
}

bool cFirmwarePackage::finish(QString *error)
{
    // Boot, App and Map are required in every package.
    if (!has(Boot) || !has(App) || !has(Map)) {
        *error = QCoreApplication::translate("cFirmwarePackage",
                                             "A package needs a boot loader, an application and a map image");
        return false;
    }
    if (has(App5) != has(Map5)) {
        *error = QCoreApplication::translate("cFirmwarePackage",
                                             "The images for boot loaders 5 and above come as a pair (app5 and map5)");
        return false;
    }
    // The boot image tells which pair its boot loader takes: checked here,
    // before a device is erased for a package that cannot finish.
    const QByteArray &boot = m_data[Boot];
    const QString bootName = QFileInfo(m_path[Boot]).fileName();
    // The version word sits in bytes 516 to 519, so the image needs at least 520 bytes.
    if (boot.size() < 520) {
        *error = QCoreApplication::translate("cFirmwarePackage",
                                             "%1 is not a boot loader image: %2 bytes are too few to hold its version")
                     .arg(bootName).arg(boot.size());
        return false;
    }
    const auto byte = [&boot](int i) { return quint32(quint8(boot.at(i))); };
    // Little-endian: bytes 05 00 00 00 give version 5.
    m_bootVersion = byte(516) | byte(517) << 8 | byte(518) << 16 | byte(519) << 24;
    if (m_bootVersion > kMaxBootVersion) {
        *error = QCoreApplication::translate("cFirmwarePackage",
                                             "%1 is not a boot loader image: its version word reads %2")
                     .arg(bootName).arg(m_bootVersion);
        return false;
    }
    // 0x20000 is 131072 bytes, and a boot image of version 5 or above must be longer than that.
    if (m_bootVersion >= 5 && boot.size() <= 0x20000) {
        *error = QCoreApplication::translate("cFirmwarePackage",
                                             "%1 is not a whole boot loader image: version %2 needs more than 131072 bytes, it has %3")
                     .arg(bootName).arg(m_bootVersion).arg(boot.size());
        return false;
    }
    if (m_bootVersion >= 5 && !has(App5)) {
        *error = QCoreApplication::translate("cFirmwarePackage", "boot loader version %1 needs app5 and map5 in the package")
                     .arg(m_bootVersion);
        return false;
    }
    // Version 769 gives "0x301", the param the application nodes carry.
    m_param = QByteArray("0x") + QByteArray::number(m_version, 16);
    buildList();
    return true;
}

// One line per image present, then the boot loader version in decimal and the start address and
// firmware version in hex.
QStringList cFirmwarePackage::describe() const
{
    QStringList out;
    for (int r = 0; r < RoleCount; ++r)
        if (has(eRole(r)))
            out << QCoreApplication::translate("cFirmwarePackage", "%1: %2 (%3 bytes)").arg(roleText(eRole(r)), QFileInfo(m_path[r]).fileName())
                       .arg(m_data[r].size());
    out << QCoreApplication::translate("cFirmwarePackage", "Boot loader version: %1").arg(m_bootVersion)
        << QCoreApplication::translate("cFirmwarePackage", "Start address: 0x%1").arg(m_startAddr, 0, 16)
        << QCoreApplication::translate("cFirmwarePackage", "Firmware version: 0x%1").arg(m_version, 0, 16);
    return out;
}

void cFirmwarePackage::buildList()
{
    m_nodes.clear();
    // Stops at the first absent role; since finish demands Boot, App and Map and the 5-and-above
    // pair comes whole, the list holds three nodes or five.
    for (int r = 0; r < RoleCount && has(eRole(r)); ++r) {
        _vk_fw_file_t f{};
        // The node points into m_names, m_data and m_param, so any later change to those buffers
        // leaves the list pointing at stale memory.
        f.filename = m_names[r].constData();
        f.data = reinterpret_cast<const unsigned char *>(m_data[r].constData());
        f.length = uint32_t(m_data[r].size());
        // Only application images go to the start address; the others get offset 0.
        f.offset = (r == App || r == App5) ? m_startAddr : 0;
        f.size = f.length;
        // Non-application nodes get an empty string; cFlashJob::start replaces the first node's
        // param with its boot baud when it has one.
        f.param = (r == App || r == App5) ? m_param.constData() : "";
        m_nodes.push_back(f);
    }
    for (size_t i = 0; i < m_nodes.size(); ++i) {
        // Linked only after every push_back, so vector reallocation cannot move nodes that are
        // already linked.
        m_nodes[i].prev = i ? &m_nodes[i - 1] : nullptr;
        m_nodes[i].next = i + 1 < m_nodes.size() ? &m_nodes[i + 1] : nullptr;
    }
}

const _vk_fw_file_t *cFirmwarePackage::fileList() const
{
    // Null after a failed load, since every load method clears the nodes first and only finish
    // builds them again.
    return m_nodes.empty() ? nullptr : m_nodes.data();
}
