#include "portio/portscaner.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdlib>

Q_DECLARE_METATYPE(QList<port::sIODevice>)

namespace {
void releaseScanner() { cSingletonT<cPortScaner>::release(); }
} // namespace

cPortScaner::cPortScaner()
{
    // The scanning thread reads the port module's globals, so it must end
    // before they are destroyed, even in a program that never releases the
    // scanner: with the application object when there is one, else at exit
    // (registered after those globals exist, so it runs before they go).
    static const bool atExit = std::atexit(releaseScanner) == 0;
    Q_UNUSED(atExit)
    if (QCoreApplication::instance())
        qAddPostRoutine(releaseScanner);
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

