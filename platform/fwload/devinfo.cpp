/*
 * Implements the device-information service as a singleton created on first use. It holds a
 * two-level map from device id to key to value, and each access takes the instance's mutex. get
 * creates the instance under a global mutex; release deletes it, so pointers from earlier get
 * calls are dangling afterward.
 */
#include "fwload/devinfo.h"

#include <QMutex>

namespace {

class cDevInfo : public iDevInfo
{
public:
    void setValue(const QString &deviceId, const QString &key, const QVariant &value) override
    {
        QMutexLocker l(&m_mutex);
        m_values[deviceId][key] = value;
    }
    QVariant value(const QString &deviceId, const QString &key) const override
    {
        QMutexLocker l(&m_mutex);
        // An unknown device or key gives an invalid QVariant and inserts nothing.
        return m_values.value(deviceId).value(key);
    }
    QMap<QString, QVariant> values(const QString &deviceId) const override
    {
        QMutexLocker l(&m_mutex);
        return m_values.value(deviceId);
    }

private:
    mutable QMutex m_mutex;
    QMap<QString, QMap<QString, QVariant>> m_values;
};

QMutex g_mutex;
cDevInfo *g_info = nullptr;

} // namespace

namespace devinfo {
iDevInfo *get()
{
    QMutexLocker l(&g_mutex);
    if (!g_info)
        g_info = new cDevInfo();
    return g_info;
}
void release()
{
    QMutexLocker l(&g_mutex);
    delete g_info;
    g_info = nullptr;
}
} // namespace devinfo
