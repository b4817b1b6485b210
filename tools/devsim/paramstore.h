#pragma once
// The tracker's parameters as the SMS interpreter sees them, kept in the
// parameter package on its file system (param/values.lua of the current set),
// so what an SMS sets survives a restart and a package write sees it.
#include <QString>

class cDeviceFs;

class cParamStore
{
public:
    static const char *kValuesPath;

    explicit cParamStore(cDeviceFs &fs) : m_fs(fs) {}
    // SMS parameter name -> entry name of values.lua.
    static QString entryName(const QString &smsName);
    bool get(const QString &smsName, QString *value, QString *error) const;
    bool set(const QString &smsName, const QString &value, QString *error);

    // The values.lua of a fresh tracker: a few dozen entries in several groups
    // (device, server, GSM, periods, GPS, CAN, fuel, inputs, power).
    static QByteArray seedValues(const QString &serial, const QString &factory);
    // Makes the files uploaded in a session the current set, all or nothing:
    // the new set is assembled beside the current one and swapped in by
    // renaming, so a failure at any step leaves the current set as it was.
    static bool commitSession(cDeviceFs &fs, const QString &sessionDir, const QString &currentDir);

private:
    cDeviceFs &m_fs;
};
