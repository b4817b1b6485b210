#pragma once
// A firmware package: the boot loader image, the application and map images
// for boot loaders below version 5 and, optionally, for version 5 and above,
// the application's start address and the package's firmware version. Read
// from a folder holding a manifest.json, or put together from loose files.
#include "flash/vkflash_global.h"
#include "plughost/plugin_api.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class VKFLASH_EXPORT cFirmwarePackage
{
public:
    cFirmwarePackage() = default;
    // The file list points into the package itself.
    cFirmwarePackage(const cFirmwarePackage &) = delete;
    cFirmwarePackage &operator=(const cFirmwarePackage &) = delete;

    // The roles of the manifest, in the order of the plug-in's file list.
    enum eRole { Boot = 0, App = 1, Map = 2, App5 = 3, Map5 = 4, RoleCount = 5 };
    static const char *roleKey(eRole r);      // "boot", "app", "map", "app5", "map5"
    static QString roleText(eRole r);         // translated, for the page

    // manifest.json in `dir`: {"boot": "boot.bin", "app": ..., "map": ...,
    // "app5": ..., "map5": ..., "start_addr": "0x100000", "version": "0x105",
    // optionally "sha256": {"boot.bin": "<hex>", ...}}. Every file is a
    // regular file inside the folder (links are followed only that far).
    bool loadFolder(const QString &dir, QString *error);
    // The same folder packed as a .zip (manifest.json at its top); every
    // member is read to its end, so a bad CRC refuses the package.
    bool loadZip(const QString &zipFile, QString *error);
    // A folder or a .zip, by what the path is.
    bool load(const QString &path, QString *error);
    // Loose files; app5/map5 may be empty.
    bool loadFiles(const QString files[RoleCount], quint32 startAddr, quint32 version, QString *error);

    bool has(eRole r) const { return !m_path[r].isEmpty(); }
    QString path(eRole r) const { return m_path[r]; }
    const QByteArray &data(eRole r) const { return m_data[r]; }
    quint32 startAddr() const { return m_startAddr; }
    quint32 version() const { return m_version; }
    // The boot image's version word (offset 516), checked by every load.
    quint32 bootVersion() const { return m_bootVersion; }
    // One line per role present, for a listing.
    QStringList describe() const;

    // The plug-in's doubly linked list, built by a successful load (null
    // before one and after a failed one), so jobs flashing several devices
    // from one package only read it. Valid until the next load. Ends before
    // the first missing role.
    const _vk_fw_file_t *fileList() const;

private:
    // Reads one named member of the package; false with *error.
    using Reader = std::function<bool(const QString &name, QByteArray *data, QString *error)>;
    bool loadManifest(const QString &where, const Reader &read, QString *error);
    bool finish(QString *error);
    void buildList();

    QString m_path[RoleCount];
    QByteArray m_data[RoleCount];
    QByteArray m_names[RoleCount];
    QByteArray m_param;
    quint32 m_startAddr = 0;
    quint32 m_version = 0;
    quint32 m_bootVersion = 0;
    std::vector<_vk_fw_file_t> m_nodes;
};

// "0x100000" or "1048576"; false when it is neither.
VKFLASH_EXPORT bool parseNumber(const QString &text, quint32 *out);
