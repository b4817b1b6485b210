#pragma once
// Device-information service. It keeps what is known about devices by id
// (board type, serial numbers) for the pages that program or test them.
#include <QMap>
#include <QString>
#include <QVariant>

class iDevInfo
{
public:
    virtual ~iDevInfo() = default;
    virtual void setValue(const QString &deviceId, const QString &key, const QVariant &value) = 0;
    virtual QVariant value(const QString &deviceId, const QString &key) const = 0;
    virtual QMap<QString, QVariant> values(const QString &deviceId) const = 0;
};

namespace devinfo {
iDevInfo *get();
void release();
}
