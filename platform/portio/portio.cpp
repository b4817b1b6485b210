#include "portio/portio.h"
#include "ttyport_p.h"
#include "portlock_p.h"
#include "logeng/logengine.h"

#include <QCoreApplication>
#include <QMap>
#include <QMutex>
#include <QSet>

namespace port {

namespace {

struct sOpenPort
{
    std::shared_ptr<cIoPort> port;
    int refs = 0;
    std::shared_ptr<internal::cPortLock> lock;   // null for virtual ports
    QStringList uses;                            // one entry per open_port, "" when none was named
};

QStringList namedUses(const QStringList &uses)
{
    QStringList out;
    for (const QString &u : uses)
        if (!u.isEmpty() && !out.contains(u))
            out << u;
    return out;
}

// Open ports by path, and the handles given out for them. A handle is the
// cIoPort pointer; every call checks it is still live so a stale handle
// fails instead of crashing.
QMutex g_mutex;
QMap<QString, sOpenPort> g_open;
QMap<QString, std::shared_ptr<cIoPort>> g_virtual;
QMap<QString, QString> g_openErrors;   // path -> why its last open failed

std::shared_ptr<cIoPort> live(io_handle_t h)
{
    if (!h)
        return nullptr;
    QMutexLocker l(&g_mutex);
    for (const sOpenPort &p : qAsConst(g_open))
        if (p.port.get() == h)
            return p.port;
    return nullptr;
}

} // namespace

namespace internal {
bool isVirtualPort(const QString &path)
{
    QMutexLocker l(&g_mutex);
    return g_virtual.contains(path);
}
} // namespace internal

void registerVirtualPort(const QString &path, std::shared_ptr<cIoPort> port)
{
    QMutexLocker l(&g_mutex);
    if (port)
        g_virtual.insert(path, port);
    else
        g_virtual.remove(path);
}

bool open_port(sIODevice &device, const QString &use)
{
    const QString path = device.path();
    if (path.isEmpty()) {
        internal::setLastError(QCoreApplication::translate("port", "no port path given"));
        return false;
    }
    QString error;
    {
        QMutexLocker l(&g_mutex);
        auto it = g_open.find(path);
        if (it != g_open.end()) {
            if (it->port->isOpen() || it->port->open()) {
                ++it->refs;
                it->uses << use;
                if (it->lock)
                    it->lock->setUses(namedUses(it->uses));
                g_openErrors.remove(path);
                return true;
            }
            error = it->port->errorString();
        } else {
            std::shared_ptr<cIoPort> port = g_virtual.value(path);
            std::shared_ptr<internal::cPortLock> lock;
            if (!port) {
                // Another program's port is refused before the tty is opened.
                lock = std::make_shared<internal::cPortLock>();
                if (!lock->acquire(path, namedUses({use}), &error))
                    port.reset();
                else if (!device.control.isEmpty())
                    port = std::make_shared<internal::cSimPort>(path, device.control);
                else
                    port = std::make_shared<internal::cTtyPort>(path);
            }
            if (port && port->open()) {
                g_open.insert(path, sOpenPort{port, 1, lock, QStringList{use}});
                g_openErrors.remove(path);
                return true;
            }
            if (port)
                error = port->errorString();
        }
    }
    if (error.isEmpty())
        error = QCoreApplication::translate("port", "cannot open %1").arg(path);
    internal::setLastError(error);
    {
        QMutexLocker l(&g_mutex);
        g_openErrors.insert(path, error);
    }
    // Said here once for every caller: the window's console and the command line both show it.
    logs::local(error, iLogEngine::ERROR);
    return false;
}

QString openError(const QString &path)
{
    QMutexLocker l(&g_mutex);
    return g_openErrors.value(path);
}

bool close_port(sIODevice &device, int waitMs, const QString &use)
{
    Q_UNUSED(waitMs)
    std::shared_ptr<cIoPort> toClose;
    std::shared_ptr<internal::cPortLock> lock;
    {
        QMutexLocker l(&g_mutex);
        auto it = g_open.find(device.path());
        if (it == g_open.end())
            return false;
        // Only a user that opened the port closes it: a page that never
        // opened it must not take it away from the one that did.
        const int at = it->uses.lastIndexOf(use);
        if (at < 0)
            return false;
        it->uses.removeAt(at);
        if (--it->refs > 0) {
            if (it->lock)
                it->lock->setUses(namedUses(it->uses));
            return true;
        }
        toClose = it->port;
        lock = it->lock;
        g_open.erase(it);
    }
    toClose->close();
    // Released only once the tty is closed, so the next owner finds it free.
    if (lock)
        lock->release();
    return true;
}

io_handle_t calc_io_handle(const sIODevice &device)
{
    QMutexLocker l(&g_mutex);
    auto it = g_open.constFind(device.path());
    return it == g_open.constEnd() ? nullptr : it->port.get();
}

quint8 open(io_handle_t h)
{
    auto p = live(h);
    return p && p->open() ? 1 : 0;
}

quint8 close(io_handle_t h)
{
    auto p = live(h);
    if (!p)
        return 0;
    p->close();
    return 1;
}

quint8 is_open(io_handle_t h)
{
    auto p = live(h);
    return p && p->isOpen() ? 1 : 0;
}

quint8 flush(io_handle_t h)
{
    auto p = live(h);
    return p && p->flush() ? 1 : 0;
}

quint8 set_baud_rate(io_handle_t h, unsigned baud)
{
    auto p = live(h);
    return p && p->setBaudRate(baud) ? 1 : 0;
}

quint8 read(io_handle_t h, void *buffer, unsigned capacity, unsigned *got, unsigned timeoutMs)
{
    if (got)
        *got = 0;
    auto p = live(h);
    return p && p->read(buffer, capacity, got, timeoutMs) ? 1 : 0;
}

quint8 write(io_handle_t h, const void *data, unsigned length, unsigned *written)
{
    if (written)
        *written = 0;
    auto p = live(h);
    return p && p->write(data, length, written) ? 1 : 0;
}

quint8 i2c_read(io_handle_t h, quint8 address, void *buffer, unsigned length, unsigned *got)
{
    if (got)
        *got = 0;
    auto p = live(h);
    return p && p->i2cRead(address, buffer, length, got) ? 1 : 0;
}

quint8 i2c_write(io_handle_t h, quint8 address, const void *data, unsigned length, unsigned *written)
{
    if (written)
        *written = 0;
    auto p = live(h);
    return p && p->i2cWrite(address, data, length, written) ? 1 : 0;
}

quint8 gpio_set_state(io_handle_t h, const char *line, quint8 state)
{
    auto p = live(h);
    return p && line && p->gpioSet(QByteArray(line), state != 0) ? 1 : 0;
}

quint8 gpio_get_state(io_handle_t h, const char *line, quint8 *state)
{
    auto p = live(h);
    bool s = false;
    if (!p || !line || !p->gpioGet(QByteArray(line), &s))
        return 0;
    if (state)
        *state = s ? 1 : 0;
    return 1;
}

} // namespace port
