#include "portio/portselector.h"
#include "vkbase/paths.h"

#include <QComboBox>
#include <algorithm>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QInputDialog>
#include <QToolButton>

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
