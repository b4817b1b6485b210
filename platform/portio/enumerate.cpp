#include "portio/portio.h"
#include "portio/simdevice.h"
#include "logeng/logengine.h"
#include "vkbase/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSerialPortInfo>
#include <QSet>
#include <QSettings>
#include <csignal>
#include <cerrno>

namespace port {

namespace {

QMutex g_mutex;
QStringList g_manual;
QSet<QString> g_reported;   // descriptors already reported as skipped

bool processAlive(qint64 pid)
{
    if (pid <= 0)
        return false;
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

// USB vendor:product pairs of etc/ports.ini group [Trackers] that carry a tracker.
QSet<QString> trackerUsbIds()
{
    QSet<QString> ids;
    const QString ini = vk::etcDir() + QStringLiteral("/ports.ini");
    if (!QFileInfo::exists(ini))
        return ids;
    QSettings s(ini, QSettings::IniFormat);
    s.beginGroup(QStringLiteral("Trackers"));
    for (const QString &k : s.childKeys())
        ids.insert(s.value(k).toString().trimmed().toLower());
    return ids;
}

void reportOnce(const QString &file, const QString &why)
{
    {
        QMutexLocker l(&g_mutex);
        if (g_reported.contains(file))
            return;
        g_reported.insert(file);
    }
    logs::local(QStringLiteral("Simulated device %1 skipped: %2").arg(file, why), iLogEngine::WARNING);
}

QList<sIODevice> registryDevices()
{
    QList<sIODevice> out;
    QDir dir(sim::registryDir());
    if (!dir.exists())
        return out;
    const QStringList files = dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    for (const QString &name : files) {
        QFile f(dir.absoluteFilePath(name));
        if (!f.open(QIODevice::ReadOnly)) {
            reportOnce(name, QStringLiteral("cannot be read"));
            continue;
        }
        sim::sDescriptor d;
        QString err;
        if (!sim::fromJson(f.read(64 * 1024), &d, &err)) {
            reportOnce(name, QStringLiteral("malformed descriptor: %1").arg(err));
            continue;
        }
        if (!processAlive(d.pid)) {
            reportOnce(name, QStringLiteral("its process %1 is gone").arg(d.pid));
            continue;
        }
        if (!QFileInfo::exists(d.tty)) {
            reportOnce(name, QStringLiteral("its tty %1 is missing").arg(d.tty));
            continue;
        }
        sIODevice dev;
        dev.id = d.id;
        dev.name = d.name;
        dev.type = d.type.isEmpty() ? QStringLiteral("ST GNSS simulated tracker") : d.type;
        dev.flag = 1;
        dev.control = d.control;
        sIODeviceItem item;
        item.name = QStringLiteral("UART");
        item.type = QStringLiteral("serial");
        item.id = d.tty;
        item.gpio = d.gpio;
        dev.devices << item;
        out << dev;
    }
    return out;
}

} // namespace

sIODevice deviceForPath(const QString &ttyPath)
{
    sIODevice dev;
    dev.id = QStringLiteral("TTY-") + QFileInfo(ttyPath).fileName();
    dev.name = ttyPath;
    dev.type = QStringLiteral("Serial port");
    dev.flag = 2;
    sIODeviceItem item;
    item.name = QStringLiteral("UART");
    item.type = QStringLiteral("serial");
    item.id = ttyPath;
    item.gpio = QStringList{QStringLiteral("RTS"), QStringLiteral("DTR")};
    dev.devices << item;
    return dev;
}

void addManualPort(const QString &ttyPath)
{
    QMutexLocker l(&g_mutex);
    if (!ttyPath.isEmpty() && !g_manual.contains(ttyPath))
        g_manual << ttyPath;
}

QStringList manualPorts()
{
    QMutexLocker l(&g_mutex);
    return g_manual;
}

QList<sIODevice> enumerate()
{
    QList<sIODevice> out;
    const QSet<QString> trackers = trackerUsbIds();
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        sIODevice dev;
        const QString usb = info.hasVendorIdentifier()
                                ? QStringLiteral("%1:%2").arg(info.vendorIdentifier(), 4, 16, QLatin1Char('0'))
                                      .arg(info.productIdentifier(), 4, 16, QLatin1Char('0'))
                                : QString();
        const bool cp210 = info.hasVendorIdentifier() && info.vendorIdentifier() == 0x10C4;
        const QString serial = info.serialNumber().isEmpty() ? info.portName() : info.serialNumber();
        dev.id = (cp210 ? QStringLiteral("CP210-") : QStringLiteral("PORT-")) + serial;
        dev.name = info.description().isEmpty() ? info.portName()
                                                : QStringLiteral("%1 (%2)").arg(info.description(), info.portName());
        if (cp210)
            dev.type = QStringLiteral("ST GNSS (CP210x bridge)");
        else if (!usb.isEmpty() && trackers.contains(usb))
            dev.type = QStringLiteral("ST GNSS (USB %1)").arg(usb);
        else
            dev.type = QStringLiteral("Serial port");
        sIODeviceItem item;
        item.name = QStringLiteral("UART");
        item.type = QStringLiteral("serial");
        item.id = info.systemLocation();
        item.gpio = QStringList{QStringLiteral("RTS"), QStringLiteral("DTR")};
        dev.devices << item;
        out << dev;
    }
    out << registryDevices();
    for (const QString &path : manualPorts()) {
        bool known = false;
        for (const sIODevice &d : qAsConst(out))
            known = known || d.path() == path;
        if (!known && QFileInfo::exists(path))
            out << deviceForPath(path);
    }
    return out;
}

bool findDevice(const QString &what, sIODevice *out)
{
    if (what.isEmpty())
        return false;
    const QList<sIODevice> all = enumerate();
    for (const sIODevice &d : all) {
        if (d.id == what || d.path() == what || d.name == what) {
            if (out)
                *out = d;
            return true;
        }
    }
    // A tty given by hand: accepted when it exists and is a character device.
    const QFileInfo fi(what);
    if (fi.exists() && !fi.isDir() && !fi.isFile()) {
        if (out)
            *out = deviceForPath(fi.absoluteFilePath());
        return true;
    }
    return false;
}

} // namespace port
