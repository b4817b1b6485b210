#include "portio/portselector.h"
#include "vkbase/paths.h"

#include <QComboBox>
#include <algorithm>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QInputDialog>
#include <QToolButton>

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

cPortSelector::cPortSelector(QWidget *parent, const QStringList &filters)
    : QWidget(parent), m_filters(filters)
{
    auto *l = new QHBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    m_combo = new QComboBox(this);
    m_combo->setObjectName(QStringLiteral("portCombo"));
    m_combo->setMinimumContentsLength(24);
    m_combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_combo->setToolTip(tr("Device to work with"));
    l->addWidget(m_combo, 1);
    m_addButton = new QToolButton(this);
    m_addButton->setText(tr("Add port..."));
    m_addButton->setToolTip(tr("Add a serial port by its path, e.g. /dev/ttyUSB0"));
    m_addButton->setIcon(QIcon(vk::resourcePath(QStringLiteral("add_port.png"))));
    l->addWidget(m_addButton);
    connect(m_addButton, &QToolButton::clicked, this, &cPortSelector::addPortByHand);
    connect(cSingletonT<cPortScaner>::instance(), &cPortScaner::devicesChanged, this, &cPortSelector::refill,
            Qt::QueuedConnection);
    if (cSingletonT<cPortScaner>::instance()->devices().isEmpty())
        cSingletonT<cPortScaner>::instance()->scanNow();
    refill();
    startScan();
    // Pages connect to hasContent after constructing the selector: tell them the state once more.
    QMetaObject::invokeMethod(this, [this] { emit hasContent(m_lastContent); }, Qt::QueuedConnection);
}

cPortSelector::~cPortSelector()
{
    if (cSingletonT<cPortScaner>::exists())
        cSingletonT<cPortScaner>::instance()->removeClient(this);
}

void cPortSelector::setMode(int mode) { m_mode = mode; }

void cPortSelector::setIconSize(const QSize &size) { m_combo->setIconSize(size); }

port::sIODevice cPortSelector::currentDevice() const
{
    const int i = m_combo->currentIndex();
    return i >= 0 && i < m_devices.size() ? m_devices[i] : port::sIODevice();
}

void cPortSelector::startScan()
{
    m_scanning = true;
    m_combo->setEnabled(true);
    cSingletonT<cPortScaner>::instance()->addClient(this);
}

void cPortSelector::stopScan()
{
    m_scanning = false;
    // The device in use must not change under the page that holds it.
    m_combo->setEnabled(false);
    cSingletonT<cPortScaner>::instance()->removeClient(this);
}

bool cPortSelector::selectDevice(const QString &idOrPath)
{
    for (int i = 0; i < m_devices.size(); ++i) {
        if (m_devices[i].id == idOrPath || m_devices[i].path() == idOrPath) {
            m_combo->setCurrentIndex(i);
            return true;
        }
    }
    return false;
}

void cPortSelector::refill()
{
    if (!m_scanning && !m_devices.isEmpty())
        return;
    const QString current = currentDevice().id;
    QList<port::sIODevice> all = cSingletonT<cPortScaner>::instance()->devices();
    for (const QString &path : port::manualPorts()) {
        bool known = false;
        for (const auto &d : all)
            known = known || d.path() == path;
        if (!known && QFileInfo::exists(path))
            all << port::deviceForPath(path);
    }
    if (!m_filters.isEmpty()) {
        QList<port::sIODevice> kept;
        for (const auto &d : all)
            for (const QString &f : m_filters)
                if (d.type.startsWith(f)) {
                    kept << d;
                    break;
                }
        all = kept;
    }
    // Trackers first: they are what a page most likely wants.
    std::stable_sort(all.begin(), all.end(), [](const port::sIODevice &a, const port::sIODevice &b) {
        return a.type.startsWith(QLatin1String("ST GNSS")) && !b.type.startsWith(QLatin1String("ST GNSS"));
    });
    m_devices = all;
    m_combo->blockSignals(true);
    m_combo->clear();
    const QIcon tracker(vk::resourcePath(QStringLiteral("tracker.png")));
    const QIcon serial(vk::resourcePath(QStringLiteral("serial.png")));
    int select = 0;
    for (int i = 0; i < m_devices.size(); ++i) {
        const auto &d = m_devices[i];
        m_combo->addItem(d.type.startsWith(QLatin1String("ST GNSS")) ? tracker : serial,
                         QStringLiteral("%1  [%2]").arg(d.name, d.path()));
        m_combo->setItemData(i, QStringLiteral("%1\n%2\n%3").arg(d.id, d.type, d.path()), Qt::ToolTipRole);
        if (d.id == current)
            select = i;
    }
    if (!m_devices.isEmpty())
        m_combo->setCurrentIndex(select);
    m_combo->blockSignals(false);
    const bool content = !m_devices.isEmpty();
    if (content != m_lastContent) {
        m_lastContent = content;
        emit hasContent(content);
    }
}

void cPortSelector::addPortByHand()
{
    bool ok = false;
    const QString path = QInputDialog::getText(this, tr("Add port"), tr("Serial port path:"), QLineEdit::Normal,
                                               QStringLiteral("/dev/ttyUSB0"), &ok).trimmed();
    if (!ok || path.isEmpty())
        return;
    port::addManualPort(path);
    refill();
    selectDevice(path);
}
