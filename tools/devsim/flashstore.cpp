/*
 * Keeps the simulated flash as files in one folder and works out what is programmed from which
 * files exist. A missing folder stands for factory firmware. The first write creates the folder
 * together with empty factory marker files, so from then on a part is present if its marker or its
 * data file exists. writeBoot and installApp replace a marker with real data, and erase removes
 * markers and data alike. The readers fall back to the factory identity given to the constructor
 * only while a marker, or no folder, remains.
 */
#include "flashstore.h"

#include "bootframes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

namespace {
const char *kBoot = "boot.bin";
const char *kApp = "app.bin";
const char *kMap = "map.bin";
const char *kFactoryBoot = "boot.factory";
const char *kFactoryApp = "app.factory";
// Byte offset of the boot loader's version word inside boot.bin; the area must hold at least 520
// bytes for the word to be read.
constexpr int kBootVersionAt = 516;
// Only the first 64 KiB of an application image are searched for its tag.
constexpr int kTagWindow = 64 * 1024;

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

cFlashStore::cFlashStore(const QString &dir, const sAppInfo &factoryApp, quint32 factoryBootVersion)
    : m_dir(dir), m_factoryApp(factoryApp), m_factoryBootVersion(factoryBootVersion)
{
    // The number is always derived from the version text, so whatever number the caller filled in
    // is replaced: "1.2.3" gives 0x01020300.
    m_factoryApp.number = versionNumber(factoryApp.version);
}

QString cFlashStore::path(const char *name) const
{
    return m_dir + QLatin1Char('/') + QLatin1String(name);
}

bool cFlashStore::bootPresent() const
{
    // With no folder yet the device still carries its factory parts, so both presence checks
    // answer true then.
    return !QFileInfo::exists(m_dir) || QFileInfo::exists(path(kFactoryBoot)) || QFileInfo::exists(path(kBoot));
}

bool cFlashStore::appPresent() const
{
    return !QFileInfo::exists(m_dir) || QFileInfo::exists(path(kFactoryApp)) || QFileInfo::exists(path(kApp));
}

QByteArray cFlashStore::bootArea() const
{
    return readFile(path(kBoot));
}

quint32 cFlashStore::bootVersion() const
{
    if (QFileInfo::exists(path(kBoot))) {
        const QByteArray b = bootArea();
        // A boot area too short to hold the word reads as erased flash, 0xFFFFFFFF.
        return b.size() >= kBootVersionAt + 4 ? boot0::word(b, kBootVersionAt) : 0xFFFFFFFFu;
    }
    // Without boot.bin the answer is the factory version while the marker (or no folder) says the
    // factory boot is there, and 0 after an erase.
    return bootPresent() ? m_factoryBootVersion : 0;
}

cFlashStore::sAppInfo cFlashStore::app() const
{
    if (QFileInfo::exists(path(kApp))) {
        sAppInfo info;
        if (parseAppTag(readFile(path(kApp)), &info))
            return info;
        // An image without our tag still runs; it names itself by its CRC.
        const QByteArray image = readFile(path(kApp));
        info.board = m_factoryApp.board;
        info.number = boot0::crc32(image);
        // A CRC of 0x1a2b3c4d gives "crc-1a2b3c4d"; the board stays the factory one.
        info.version = QStringLiteral("crc-%1").arg(info.number, 8, 16, QLatin1Char('0'));
        return info;
    }
    return m_factoryApp;
}

bool cFlashStore::parseAppTag(const QByteArray &image, sAppInfo *out)
{
    // Only the first occurrence of the tag start is checked; if the text after it does not fit the
    // pattern, the image counts as untagged.
    const int at = image.left(kTagWindow).indexOf("VESKA-FW board=");
    if (at < 0)
        return false;
    static const QRegularExpression re(QStringLiteral("^VESKA-FW board=([\\x21-\\x7E]{1,64}) version=(\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}(?:\\.\\d{1,3})?)"));
    // 160 bytes from the tag start cover the prefix, a 64-character board and the longest version
    // text.
    const auto m = re.match(QString::fromLatin1(image.mid(at, 160)));
    if (!m.hasMatch())
        return false;
    out->board = m.captured(1);
    out->version = m.captured(2);
    out->number = versionNumber(out->version);
    return true;
}

quint32 cFlashStore::versionNumber(const QString &version)
{
    const QStringList parts = version.split(QLatin1Char('.'));
    quint32 n = 0;
    for (int i = 0; i < 4; ++i)
        n = n << 8 | (static_cast<quint32>(parts.value(i).toUInt()) & 0xFF);
    return n;
}

bool cFlashStore::ensureDir(QString *error)
{
    if (QFileInfo::exists(m_dir))
        return true;
    if (!QDir().mkpath(m_dir)) {
        *error = QStringLiteral("cannot create %1").arg(m_dir);
        return false;
    }
    // From now on the folder says what is there; remember the factory parts.
    return writeFile(kFactoryBoot, QByteArray(), error) && writeFile(kFactoryApp, QByteArray(), error);
}

bool cFlashStore::writeFile(const QString &name, const QByteArray &data, QString *error)
{
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves the old contents in place.
    QSaveFile f(m_dir + QLatin1Char('/') + name);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size() || !f.commit()) {
        *error = QStringLiteral("cannot write %1/%2: %3").arg(m_dir, name, f.errorString());
        return false;
    }
    return true;
}

bool cFlashStore::erase(QString *error)
{
    if (!ensureDir(error))
        return false;
    // Markers are removed too, so after an erase both parts read as absent and bootVersion answers
    // 0.
    for (const char *n : {kBoot, kApp, kMap, kFactoryBoot, kFactoryApp}) {
        if (QFileInfo::exists(path(n)) && !QFile::remove(path(n))) {
            *error = QStringLiteral("cannot remove %1").arg(path(n));
            return false;
        }
    }
    return true;
}

bool cFlashStore::writeBoot(quint32 offset, const QByteArray &data, QString *error)
{
    // Offset and size are each capped at 16 MiB before they are added as ints below.
    if (offset > 16u * 1024 * 1024 || data.size() > 16 * 1024 * 1024) {
        *error = QStringLiteral("boot write beyond the boot area");
        return false;
    }
    if (!ensureDir(error))
        return false;
    QByteArray area = bootArea();
    const int end = static_cast<int>(offset) + data.size();
    if (area.size() < end)
        area.append(QByteArray(end - area.size(), static_cast<char>(0xFF)));
    area.replace(static_cast<int>(offset), data.size(), data);
    if (!writeFile(QLatin1String(kBoot), area, error))
        return false;
    // The written area now stands for the boot part, so the factory marker goes; the result of the
    // removal is not checked.
    QFile::remove(path(kFactoryBoot));
    return true;
}

bool cFlashStore::installApp(const QByteArray &app, const QByteArray &map, QString *error)
{
    // App and map each replace their whole file; the factory app marker is dropped only after both
    // writes succeed.
    if (!ensureDir(error) || !writeFile(QLatin1String(kApp), app, error) || !writeFile(QLatin1String(kMap), map, error))
        return false;
    QFile::remove(path(kFactoryApp));
    return true;
}
