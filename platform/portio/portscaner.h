#pragma once
// The background device scanner and the singleton holder the program keeps it in.
// Qt Core only: the command line uses it too.
#include "portio/portio.h"

#include <QMutex>
#include <QObject>
#include <condition_variable>
#include <thread>

// A process-wide singleton holder; the program owns m_this and releases it
// at shutdown.
template <class T>
class cSingletonT
{
public:
    static T *instance()
    {
        if (!m_this)
            m_this = new T();
        return m_this;
    }
    static bool exists() { return m_this != nullptr; }
    static void release()
    {
        delete m_this;
        m_this = nullptr;
    }
    cSingletonT() = default;
    cSingletonT(const cSingletonT &) {}
    cSingletonT &operator=(const cSingletonT &) { return *this; }
    virtual ~cSingletonT() = default;

private:
    static T *m_this;
};
template <class T> T *cSingletonT<T>::m_this = nullptr;

// Scans for devices about once a second on its own thread, but only while at
// least one selector asks for it; emits devicesChanged when the list changes.
class cPortScaner : public QObject
{
    Q_OBJECT
public:
    cPortScaner();
    ~cPortScaner() override;

    QList<port::sIODevice> devices() const;
    void addClient(QObject *client);      // a selector that scans
    void removeClient(QObject *client);
    bool isScanning() const;
    void scanNow();                        // synchronous scan (tests, refresh button)

signals:
    void devicesChanged();

private:
    void loop();
    bool publish(const QList<port::sIODevice> &found);
    mutable QMutex m_mutex;
    QList<port::sIODevice> m_devices;
    QList<QObject *> m_clients;
    bool m_scanned = false;
    bool m_quit = false;
    std::condition_variable_any m_wake;
    std::thread m_thread;
};
