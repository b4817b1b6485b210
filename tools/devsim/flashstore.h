#pragma once
// What is programmed into the simulated tracker's flash, kept in files so a
// test can compare it with what was sent: boot.bin (the boot area as the
// boot programmer wrote it, erased bytes 0xFF), app.bin and map.bin (the
// last application and map the boot loader installed). A missing folder is
// a device with its factory firmware; the factory parts are remembered as
// marker files once the folder exists, so a restart keeps what was erased.
#include <QByteArray>
#include <QString>

class cFlashStore
{
public:
    // The application's identity, from its "VESKA-FW board=... version=..." tag.
    struct sAppInfo
    {
        QString board;
        QString version;        // "a.b.c" or "a.b.c.d"
        quint32 number = 0;     // a<<24 | b<<16 | c<<8 | d, the FW_VER answer
    };

    cFlashStore(const QString &dir, const sAppInfo &factoryApp, quint32 factoryBootVersion);
    QString dir() const { return m_dir; }

    bool bootPresent() const;
    bool appPresent() const;
    quint32 bootVersion() const;            // word at 516 of the boot area
    sAppInfo app() const;
    QByteArray bootArea() const;

    bool erase(QString *error);
    bool writeBoot(quint32 offset, const QByteArray &data, QString *error);
    bool installApp(const QByteArray &app, const QByteArray &map, QString *error);

    static bool parseAppTag(const QByteArray &image, sAppInfo *out);
    static quint32 versionNumber(const QString &version);

private:
    bool ensureDir(QString *error);
    bool writeFile(const QString &name, const QByteArray &data, QString *error);
    QString path(const char *name) const;

    QString m_dir;
    sAppInfo m_factoryApp;
    quint32 m_factoryBootVersion;
};
