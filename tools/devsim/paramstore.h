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

private:
    cDeviceFs &m_fs;
};
