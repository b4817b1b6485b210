/*
 * Builds the list of devices the program offers: serial ports reported by QSerialPortInfo,
 * simulated trackers described by JSON files in the registry folder, and tty paths added by hand.
 * Hand-added paths last either for this process only or are remembered in the settings store.
 * Shared state behind g_mutex holds both path lists and the set of paths marked as trackers. The
 * store is read lazily on first use and rewritten in full whenever a port is remembered or
 * forgotten. enumerate decides a port's type through a fixed order of checks. findDevice searches
 * enumerate's result by id, path or name before accepting any other string that looks like a port
 * path.
 */
#include "portio/portio.h"
#include "portio/simdevice.h"
#include "logeng/logengine.h"
#include "vkbase/paths.h"
#include "vkbase/version.h"
#include "ttyport_p.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSerialPortInfo>
#include <QSet>
#include <QSettings>
#include <csignal>
#include <memory>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace port {

namespace {

QMutex g_mutex;
QStringList g_manual;       // given in this process (command line, tests)
QStringList g_remembered;   // added in the window, kept in the settings store
QSet<QString> g_trackers;   // paths the user marked as a tracker
// This is set once the store has been read. forgetRememberedPorts clears it so the next use reads
// the store again.
bool g_loaded = false;
// The set lives for the whole process, so a descriptor that stays bad is warned about once even
// though enumerate runs many times.
QSet<QString> g_reported;   // descriptors already reported as skipped

// The ports the user added in the window, shared with veska_cli.
const char kPortsGroup[] = "Ports";
// Both keys live in the Ports group. Added keeps the order ports were added in, while Trackers is
// always written sorted.
const char kAddedKey[] = "Added";
const char kTrackersKey[] = "Trackers";

// The caller owns the returned object; every caller here holds it in a unique_ptr.
QSettings *openStore()
{
    return new QSettings(QString::fromLatin1(vk::kOrganization), QString::fromLatin1(vk::kApplication));
}

// Called with g_mutex held.
void loadRemembered()
{
    // The store is read once. Later changes are made in memory and written back by the functions
    // that make them, so there is no need to reread it.
    if (g_loaded)
        return;
    g_loaded = true;
    std::unique_ptr<QSettings> s(openStore());
    s->beginGroup(QLatin1String(kPortsGroup));
    g_remembered = s->value(QLatin1String(kAddedKey)).toStringList();
    const QStringList marked = s->value(QLatin1String(kTrackersKey)).toStringList();
    g_trackers = QSet<QString>(marked.begin(), marked.end());
}

// Called with g_mutex held.
bool markedLocked(const QString &path)
{
    loadRemembered();
    if (g_trackers.contains(path))
        return true;
    // A mark set on a link (/dev/serial/by-id/...) holds for the tty it names.
    const QString real = QFileInfo(path).canonicalFilePath();
    if (real.isEmpty())
        return false;
    // Every mark is resolved on each call. A mark whose link no longer resolves gives an empty
    // path, which cannot equal the non-empty real path.
    for (const QString &m : qAsConst(g_trackers))
        if (QFileInfo(m).canonicalFilePath() == real)
            return true;
    return false;
}

bool processAlive(qint64 pid)
{
    if (pid <= 0)
        return false;
    // Signal 0 only probes the process. Success or EPERM (the process exists but belongs to
    // someone else) counts as alive; any other error counts as gone.
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

// USB vendor:product pairs of etc/ports.ini group [Trackers] that carry a tracker.
QSet<QString> trackerUsbIds()
{
    // When the file is missing the set is empty, so only the CP210x rule and the user's marks can
    // make a tracker.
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

// Entries are keyed by file name, or by the folder path when the folder itself is the problem.
// Once a name has been reported it is never reported again, even if the reason changes.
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
    // A descriptor names a tty and a control socket that the program then
    // talks to: only the user's own, in a folder nobody else may write in.
    const QString why = sim::registryFolderProblem(dir.absolutePath());
    if (!why.isEmpty()) {
        reportOnce(dir.absolutePath(), why);
        return out;
    }
    // Only *.json files are listed, sorted by name so the device order stays the same between
    // calls.
    const QStringList files = dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    for (const QString &name : files) {
        struct stat st{};
        const QByteArray path = QFile::encodeName(dir.absoluteFilePath(name));
        // lstat does not follow links, so a symlink named *.json is refused as not a plain file.
        if (::lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode)) {
            reportOnce(name, QStringLiteral("not a plain file"));
            continue;
        }
        if (st.st_uid != ::getuid()) {
            reportOnce(name, QStringLiteral("it belongs to another user (uid %1)").arg(st.st_uid));
            continue;
        }
        QFile f(dir.absoluteFilePath(name));
        if (!f.open(QIODevice::ReadOnly)) {
            reportOnce(name, QStringLiteral("cannot be read"));
            continue;
        }
        sim::sDescriptor d;
        QString err;
        // Only the first 64 KiB of the file is passed to fromJson.
        if (!sim::fromJson(f.read(64 * 1024), &d, &err)) {
            reportOnce(name, QStringLiteral("malformed descriptor: %1").arg(err));
            continue;
        }
        // A descriptor left behind by a simulator that has exited is skipped, and reported once.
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
        // flag is 1 here, 2 in deviceForPath, and left at its default for QSerialPortInfo ports. A
        // non-empty control makes open_port create a cSimPort instead of a plain tty port.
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

QString markedTrackerType() { return QStringLiteral("ST GNSS (marked as tracker)"); }

bool isMarkedTracker(const QString &ttyPath)
{
    QMutexLocker l(&g_mutex);
    return markedLocked(ttyPath);
}

sIODevice deviceForPath(const QString &ttyPath)
{
    sIODevice dev;
    // The id is "TTY-" plus the file name, so /dev/pts/77 gives TTY-77. The mark is looked up on
    // the path as given and on its link target.
    dev.id = QStringLiteral("TTY-") + QFileInfo(ttyPath).fileName();
    dev.name = ttyPath;
    dev.type = isMarkedTracker(ttyPath) ? markedTrackerType() : QStringLiteral("Serial port");
    dev.flag = 2;
    sIODeviceItem item;
    item.name = QStringLiteral("UART");
    item.type = QStringLiteral("serial");
    item.id = ttyPath;
    item.gpio = QStringList{QStringLiteral("RTS"), QStringLiteral("DTR")};
    dev.devices << item;
    return dev;
}

bool addManualPort(const QString &ttyPath, QString *error)
{
    // Same path check as rememberPort. The message goes to lastError and also to *error when that
    // is given.
    const QString problem = portPathProblem(ttyPath);
    if (!problem.isEmpty()) {
        internal::setLastError(problem);
        if (error)
            *error = problem;
        return false;
    }
    QMutexLocker l(&g_mutex);
    // A repeated path is ignored. This list is never written to the store.
    if (!g_manual.contains(ttyPath))
        g_manual << ttyPath;
    return true;
}

bool rememberPort(const QString &ttyPath, bool tracker, QString *error)
{
    const QString problem = portPathProblem(ttyPath);
    if (!problem.isEmpty()) {
        internal::setLastError(problem);
        if (error)
            *error = problem;
        return false;
    }
    QMutexLocker l(&g_mutex);
    // The store is loaded before the change so it is rewritten with everything it already held
    // plus this port, not with this port alone.
    loadRemembered();
    if (!g_remembered.contains(ttyPath))
        g_remembered << ttyPath;
    // Adding a port again is how the user changes its mark.
    if (tracker)
        g_trackers.insert(ttyPath);
    else
        g_trackers.remove(ttyPath);
    std::unique_ptr<QSettings> s(openStore());
    s->beginGroup(QLatin1String(kPortsGroup));
    s->setValue(QLatin1String(kAddedKey), g_remembered);
    // A QSet has no order, so sorting writes the same list for the same marks.
    QStringList marked(g_trackers.begin(), g_trackers.end());
    marked.sort();
    s->setValue(QLatin1String(kTrackersKey), marked);
    s->endGroup();
    s->sync();
    // The in-memory lists already hold the port at this point, so it stays listed in this process
    // even when the store could not be written.
    if (s->status() != QSettings::NoError) {
        const QString text = QCoreApplication::translate("port", "the port %1 could not be remembered: the settings file cannot be written")
                                 .arg(ttyPath);
        internal::setLastError(text);
        if (error)
            *error = text;
        return false;
    }
    return true;
}

void forgetPort(const QString &ttyPath)
{
    QMutexLocker l(&g_mutex);
    loadRemembered();
    // The path is removed from the process-only list as well, so a port given on the command line
    // is forgotten too.
    g_manual.removeAll(ttyPath);
    g_remembered.removeAll(ttyPath);
    g_trackers.remove(ttyPath);
    std::unique_ptr<QSettings> s(openStore());
    s->beginGroup(QLatin1String(kPortsGroup));
    s->setValue(QLatin1String(kAddedKey), g_remembered);
    QStringList marked(g_trackers.begin(), g_trackers.end());
    marked.sort();
    s->setValue(QLatin1String(kTrackersKey), marked);
    s->endGroup();
    s->sync();
}

void forgetRememberedPorts()
{
    QMutexLocker l(&g_mutex);
    std::unique_ptr<QSettings> s(openStore());
    // The whole Ports group is removed and g_loaded is reset, so the next use reads the now empty
    // store. Ports added for this process only are kept.
    s->remove(QLatin1String(kPortsGroup));
    s->sync();
    g_remembered.clear();
    g_trackers.clear();
    g_loaded = false;
}

QStringList manualPorts()
{
    QMutexLocker l(&g_mutex);
    loadRemembered();
    // Remembered ports come first, in stored order, followed by process-only ports not already in
    // the list.
    QStringList all = g_remembered;
    for (const QString &p : qAsConst(g_manual))
        if (!all.contains(p))
            all << p;
    return all;
}

QList<sIODevice> enumerate()
{
    QList<sIODevice> out;
    // ports.ini is read on every enumerate call, so edits to it show on the next call.
    const QSet<QString> trackers = trackerUsbIds();
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        sIODevice dev;
        // The pair is written as four lower-case hex digits each, so vendor 0x1A2B with product
        // 0x0003 gives "1a2b:0003". It is empty when the port reports no vendor.
        const QString usb = info.hasVendorIdentifier()
                                ? QStringLiteral("%1:%2").arg(info.vendorIdentifier(), 4, 16, QLatin1Char('0'))
                                      .arg(info.productIdentifier(), 4, 16, QLatin1Char('0'))
                                : QString();
        const bool cp210 = info.hasVendorIdentifier() && info.vendorIdentifier() == 0x10C4;
        // A port without a serial number uses its port name instead, so a non-CP210x port named
        // ttyUSB0 gets the id PORT-ttyUSB0.
        const QString serial = info.serialNumber().isEmpty() ? info.portName() : info.serialNumber();
        dev.id = (cp210 ? QStringLiteral("CP210-") : QStringLiteral("PORT-")) + serial;
        dev.name = info.description().isEmpty() ? info.portName()
                                                : QStringLiteral("%1 (%2)").arg(info.description(), info.portName());
        // The checks run in this order: the CP210x vendor first, then the ports.ini list, then the
        // user's mark. A port that passes none of them is a plain "Serial port".
        if (cp210)
            dev.type = QStringLiteral("ST GNSS (CP210x bridge)");
        else if (!usb.isEmpty() && trackers.contains(usb))
            dev.type = QStringLiteral("ST GNSS (USB %1)").arg(usb);
        else if (isMarkedTracker(info.systemLocation()))
            dev.type = markedTrackerType();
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
    // Registry devices are added before hand-given ports, so a tty already listed as a simulated
    // tracker is not listed a second time as a plain port.
    out << registryDevices();
    // portPathProblem is non-empty for a path that no longer exists, so such a port stays
    // remembered but is hidden.
    for (const QString &path : manualPorts()) {
        bool known = false;
        for (const sIODevice &d : qAsConst(out))
            known = known || d.path() == path;
        // A remembered port that is unplugged now is simply not listed.
        if (!known && portPathProblem(path).isEmpty())
            out << deviceForPath(path);
    }
    return out;
}

bool findDevice(const QString &what, sIODevice *out)
{
    if (what.isEmpty()) {
        internal::setLastError(QCoreApplication::translate("port", "no port given"));
        return false;
    }
    const QList<sIODevice> all = enumerate();
    for (const sIODevice &d : all) {
        // The first match wins, in enumerate's order; a device's id, its tty path or its display
        // name each select it.
        if (d.id == what || d.path() == what || d.name == what) {
            if (out)
                *out = d;
            return true;
        }
    }
    // Anything else must at least look like a path to a serial port.
    if (!what.contains(QLatin1Char('/')) && !internal::isVirtualPort(what)) {
        internal::setLastError(QCoreApplication::translate("port", "no device '%1'").arg(what));
        return false;
    }
    // A registered virtual port name is kept exactly as given. Any other path is made absolute
    // against the current folder, so "./ttyUSB0" becomes a full path before it is checked.
    const QString path = internal::isVirtualPort(what) ? what : QFileInfo(what).absoluteFilePath();
    const QString problem = portPathProblem(path);
    if (!problem.isEmpty()) {
        internal::setLastError(problem);
        return false;
    }
    if (out)
        *out = deviceForPath(path);
    return true;
}

} // namespace port
