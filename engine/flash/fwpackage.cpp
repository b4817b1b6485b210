#include "flash/fwpackage.h"

#include <QCoreApplication>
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
}

const char *cFirmwarePackage::roleKey(eRole r)
{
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
    const qulonglong v = t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? t.mid(2).toULongLong(&ok, 16)
                                                                                : t.toULongLong(&ok, 10);
    if (!ok || v > 0xFFFFFFFFull)
        return false;
    *out = quint32(v);
    return true;
}

bool cFirmwarePackage::load(const QString &path, QString *error)
{
    if (QFileInfo(path).isDir())
        return loadFolder(path, error);
    return loadZip(path, error);
}

bool cFirmwarePackage::loadFolder(const QString &dir, QString *error)
{
    const Reader read = [dir](const QString &name, QByteArray *data, QString *err) {
        const QString path = QDir(dir).filePath(name);
        QFile f(path);
        const QFileInfo fi(path);
        if (!fi.isFile() || !f.open(QIODevice::ReadOnly)) {
            *err = QCoreApplication::translate("cFirmwarePackage", "Cannot read %1: %2").arg(path, f.errorString());
            return false;
        }
        if (fi.size() > kMaxImage) {
            *err = QCoreApplication::translate("cFirmwarePackage", "%1 has %2 bytes: not a firmware image")
                       .arg(path).arg(fi.size());
            return false;
        }
        *data = f.readAll();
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
    std::unique_ptr<zip_t, int (*)(zip_t *)> z(zip_open(QFile::encodeName(zipFile).constData(), ZIP_RDONLY, &zerr),
                                               zip_close);
    if (!z) {
        zip_error_t e;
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
        if (st.size > quint64(kMaxImage)) {
            *err = QCoreApplication::translate("cFirmwarePackage", "%1 has %2 bytes: not a firmware image")
                       .arg(name).arg(st.size);
            return false;
        }
        std::unique_ptr<zip_file_t, int (*)(zip_file_t *)> f(zip_fopen(zp, n.constData(), 0), zip_fclose);
        data->resize(int(st.size));
        if (!f || zip_fread(f.get(), data->data(), st.size) != zip_int64_t(st.size)) {
            *err = QCoreApplication::translate("cFirmwarePackage", "Cannot read %1 whole").arg(name);
            return false;
        }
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
        if (j.isDouble() && j.toDouble() >= 0 && j.toDouble() <= 4294967295.0) {
            *v = quint32(j.toDouble());
            return true;
        }
        return j.isString() && parseNumber(j.toString(), v);
    };
    for (int r = 0; r < RoleCount; ++r) {
        m_path[r].clear();
        m_data[r].clear();
        m_names[r].clear();
    }
    for (int r = 0; r < RoleCount; ++r) {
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
        if (m_data[r].isEmpty()) {
            *error = QCoreApplication::translate("cFirmwarePackage", "%1 has %2 bytes: not a firmware image").arg(name).arg(0);
            return false;
        }
        m_path[r] = where + QLatin1Char('/') + name;
        m_names[r] = QFile::encodeName(QFileInfo(name).fileName());
    }
    if (!number("start_addr", &start)) {
        *error = QCoreApplication::translate("cFirmwarePackage", "%1: no valid \"start_addr\"").arg(manifest);
        return false;
    }
    if (o.contains(QLatin1String("version")) && !number("version", &version)) {
        *error = QCoreApplication::translate("cFirmwarePackage", "%1: \"version\" is not a number").arg(manifest);
        return false;
    }
    m_startAddr = start;
    m_version = version;
    return finish(error);
}

bool cFirmwarePackage::loadFiles(const QString files[RoleCount], quint32 startAddr, quint32 version, QString *error)
{
    m_nodes.clear();
    for (int r = 0; r < RoleCount; ++r) {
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
    m_param = QByteArray("0x") + QByteArray::number(m_version, 16);
    buildList();
    return true;
}

QStringList cFirmwarePackage::describe() const
{
    QStringList out;
    for (int r = 0; r < RoleCount; ++r)
        if (has(eRole(r)))
            out << QStringLiteral("%1: %2 (%3 bytes)").arg(roleText(eRole(r)), QFileInfo(m_path[r]).fileName())
                       .arg(m_data[r].size());
    out << QCoreApplication::translate("cFirmwarePackage", "Start address: 0x%1").arg(m_startAddr, 0, 16)
        << QCoreApplication::translate("cFirmwarePackage", "Firmware version: 0x%1").arg(m_version, 0, 16);
    return out;
}

void cFirmwarePackage::buildList()
{
    m_nodes.clear();
    for (int r = 0; r < RoleCount && has(eRole(r)); ++r) {
        _vk_fw_file_t f{};
        f.filename = m_names[r].constData();
        f.data = reinterpret_cast<const unsigned char *>(m_data[r].constData());
        f.length = uint32_t(m_data[r].size());
        f.offset = (r == App || r == App5) ? m_startAddr : 0;
        f.size = f.length;
        f.param = (r == App || r == App5) ? m_param.constData() : "";
        m_nodes.push_back(f);
    }
    for (size_t i = 0; i < m_nodes.size(); ++i) {
        m_nodes[i].prev = i ? &m_nodes[i - 1] : nullptr;
        m_nodes[i].next = i + 1 < m_nodes.size() ? &m_nodes[i + 1] : nullptr;
    }
}

const _vk_fw_file_t *cFirmwarePackage::fileList() const
{
    return m_nodes.empty() ? nullptr : m_nodes.data();
}
