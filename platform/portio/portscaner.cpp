#include "portio/portscaner.h"

#include <algorithm>

Q_DECLARE_METATYPE(QList<port::sIODevice>)

cPortScaner::cPortScaner()
{
    m_thread = std::thread([this] { loop(); });
}

cPortScaner::~cPortScaner()
{
    {
        QMutexLocker l(&m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

QList<port::sIODevice> cPortScaner::devices() const
{
    QMutexLocker l(&m_mutex);
    return m_devices;
}

void cPortScaner::addClient(QObject *client)
{
    {
        QMutexLocker l(&m_mutex);
        if (!m_clients.contains(client))
            m_clients << client;
    }
    m_wake.notify_all();
}

void cPortScaner::removeClient(QObject *client)
{
    QMutexLocker l(&m_mutex);
    m_clients.removeAll(client);
}

bool cPortScaner::isScanning() const
{
    QMutexLocker l(&m_mutex);
    return !m_clients.isEmpty();
}

bool cPortScaner::publish(const QList<port::sIODevice> &found)
{
    QMutexLocker l(&m_mutex);
    bool same = m_scanned && found.size() == m_devices.size();
    for (int i = 0; same && i < found.size(); ++i)
        same = found[i] == m_devices[i] && found[i].name == m_devices[i].name;
    m_scanned = true;
    if (same)
        return false;
    m_devices = found;
    return true;
}

void cPortScaner::scanNow()
{
    if (publish(port::enumerate()))
        emit devicesChanged();
}

void cPortScaner::loop()
{
    QMutexLocker l(&m_mutex);
    while (!m_quit) {
        if (m_clients.isEmpty()) {
            m_wake.wait(m_mutex);
            continue;
        }
        l.unlock();
        scanNow();
        l.relock();
        // About once a second; a new client or shutdown wakes the loop early.
        m_wake.wait_for(m_mutex, std::chrono::milliseconds(1000));
    }
}

