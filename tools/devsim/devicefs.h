#pragma once
// The simulated tracker's flash file system: a real folder on the host.
// Every device path goes through resolve(), which keeps it inside the folder:
// ".." is refused, absolute paths start at the folder, and links that lead
// outside are refused.
#include <QByteArray>
#include <QList>
#include <QString>

class cDeviceFs
{
public:
    struct sEntry
    {
        QString name;
        bool isDir = false;
        bool readable = false;
        bool writable = false;
        qint64 mtime = 0;
        qint64 size = 0;
    };
    enum class eResult { Ok, Missing, NotEmpty, Exists, WrongKind, BadPath, Failed };

    explicit cDeviceFs(const QString &root);
    QString root() const { return m_root; }

    // Creates the folder and seeds it when it is missing or empty.
    bool prepare(const QString &serial, const QString &factory, QString *error);

    // Device path (may be quoted) -> host path inside the folder.
    bool resolve(const QString &devicePath, QString *hostPath, QString *normalized = nullptr) const;

    eResult list(const QString &devicePath, QList<sEntry> *entries) const;
    eResult removeFile(const QString &devicePath);
    eResult removeDir(const QString &devicePath);
    eResult makeDir(const QString &devicePath);
    eResult readFile(const QString &devicePath, QByteArray *data) const;
    bool isDir(const QString &devicePath) const;

    // Moves everything under `fromDevice` into `toDevice` (overwriting files)
    // and removes `fromDevice`.
    bool commit(const QString &fromDevice, const QString &toDevice);
    bool recreateDir(const QString &devicePath);

    // CRC-16, polynomial 0x1021, initial value 0xFFFF, no final XOR.
    static quint16 crc16(const QByteArray &data);

private:
    bool inside(const QString &canonical) const;
    QString m_root;
    QString m_canonicalRoot;
};
