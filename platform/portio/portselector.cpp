/*
 * A device chooser widget: a combo box filled from the shared cPortScaner's list plus hand-given
 * ports, cut down to the type prefixes in m_filters, trackers first, with buttons to add a port
 * through a dialog or forget a hand-given one. A pick made by the user is stored in the settings
 * and pushed to every other selector of the program through g_selectors. A page calls stopScan
 * while it holds its device, which freezes the list and the combo, and startScan when it lets go.
 * When the chosen device disappears it stays listed, greyed, as absent; chosenDeviceLost and
 * chosenDeviceReturned are emitted once per change, and hasContent is emitted whenever connecting
 * becomes possible or impossible.
 */
#include "portio/portselector.h"
#include "vkbase/paths.h"

#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLineEdit>
#include <QMessageBox>
#include <QSettings>
#include <QStyle>
#include <QToolButton>
#include <algorithm>

namespace {
// The selectors of this program (GUI thread only) and the shared choice.
QList<cPortSelector *> g_selectors;
// Settings key of the id the user last picked; each new selector starts from it.
const char kChoiceKey[] = "Ports/current";
} // namespace

QString cPortSelector::sharedChoice()
{
    return QSettings().value(QLatin1String(kChoiceKey)).toString();
}

// m_chosen is read before the first refill so that refill selects the stored choice rather than
// the first entry.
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
    m_removeButton = new QToolButton(this);
    m_removeButton->setObjectName(QStringLiteral("removePort"));
    m_removeButton->setText(tr("Remove port"));
    m_removeButton->setToolTip(tr("Forget the selected port that was added by hand"));
    m_removeButton->setIcon(style()->standardIcon(QStyle::SP_DialogDiscardButton));
    l->addWidget(m_removeButton);
    connect(m_removeButton, &QToolButton::clicked, this, &cPortSelector::removeCurrentPort);
    connect(m_combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &cPortSelector::updateRemoveButton);
    // activated fires only for picks made by the user, so index changes made by refill never count
    // as a choice.
    connect(m_combo, QOverload<int>::of(&QComboBox::activated), this, &cPortSelector::userChose);
    m_chosen = sharedChoice();
    g_selectors << this;
    // Queued because scanNow also runs on the scanner's own thread; refill then runs in this
    // widget's thread.
    connect(cSingletonT<cPortScaner>::instance(), &cPortScaner::devicesChanged, this, &cPortSelector::refill,
            Qt::QueuedConnection);
    // With no list published yet, one synchronous scan makes the first fill show devices instead
    // of an empty combo.
    if (cSingletonT<cPortScaner>::instance()->devices().isEmpty())
        cSingletonT<cPortScaner>::instance()->scanNow();
    refill();
    startScan();
    // Pages connect to hasContent after constructing the selector: tell them the state once more.
    QMetaObject::invokeMethod(this, [this] { emit hasContent(m_lastContent); }, Qt::QueuedConnection);
}

cPortSelector::~cPortSelector()
{
    g_selectors.removeAll(this);
    // exists() keeps a selector destroyed after the scanner's release from creating a new scanner.
    if (cSingletonT<cPortScaner>::exists())
        cSingletonT<cPortScaner>::instance()->removeClient(this);
}

void cPortSelector::setMode(int mode) { m_mode = mode; }

void cPortSelector::setIconSize(const QSize &size) { m_combo->setIconSize(size); }

port::sIODevice cPortSelector::currentDevice() const
{
    const int i = m_combo->currentIndex();
    // While absent, index 0 is the unplugged device, so an empty device is returned rather than a
    // path that cannot be opened.
    return !m_absent && i >= 0 && i < m_devices.size() ? m_devices[i] : port::sIODevice();
}

void cPortSelector::userChose(int index)
{
    if (index < 0 || index >= m_devices.size())
        return;
    m_chosen = m_devices[index].id;
    m_chosenDevice = m_devices[index];
    QSettings().setValue(QLatin1String(kChoiceKey), m_chosen);
    if (m_absent) {
        // Another device picked while the chosen one is away.
        m_absent = false;
        refill();
    }
    // Selectors with other filters may not list this id; follow still records it as their choice.
    for (cPortSelector *other : qAsConst(g_selectors))
        if (other != this)
            other->follow(m_chosen);
    updateContent();
}

void cPortSelector::follow(const QString &id)
{
    // A page that holds its device keeps it; it follows when it lets go.
    m_chosen = id;
    for (const auto &d : qAsConst(m_devices))
        if (d.id == id)
            m_chosenDevice = d;
    if (m_scanning)
        refill();
}

void cPortSelector::startScan()
{
    m_scanning = true;
    m_combo->setEnabled(true);
    updateRemoveButton();
    cSingletonT<cPortScaner>::instance()->addClient(this);
}

void cPortSelector::stopScan()
{
    m_scanning = false;
    // The device in use must not change under the page that holds it.
    m_combo->setEnabled(false);
    m_removeButton->setEnabled(false);
    // No more devicesChanged-driven refills for this selector: refill returns early while not
    // scanning and the list is non-empty.
    cSingletonT<cPortScaner>::instance()->removeClient(this);
}

bool cPortSelector::selectDevice(const QString &idOrPath)
{
    for (int i = 0; i < m_devices.size(); ++i) {
        if (m_devices[i].id == idOrPath || m_devices[i].path() == idOrPath) {
            // While the chosen device is away, only that device itself can be selected here; other
            // matches are skipped and false comes back.
            if (m_absent && m_devices[i].id != m_chosen)
                continue;
            m_combo->setCurrentIndex(i);
            m_chosen = m_devices[i].id;
            m_chosenDevice = m_devices[i];
            m_absent = false;
            updateContent();
            return true;
        }
    }
    return false;
}

void cPortSelector::refill()
{
    // A frozen selector only fills once, when its list is still empty.
    if (!m_scanning && !m_devices.isEmpty())
        return;
    // The user's choice wins over whatever happened to be selected.
    const QString current = m_chosen.isEmpty() ? currentDevice().id : m_chosen;
    const bool wasAbsent = m_absent;
    QList<port::sIODevice> all = cSingletonT<cPortScaner>::instance()->devices();
    // A hand-given path missing from the scanner's list is added only while portPathProblem
    // accepts it, so a tty that has vanished drops out.
    for (const QString &path : port::manualPorts()) {
        bool known = false;
        for (const auto &d : all)
            known = known || d.path() == path;
        if (!known && port::portPathProblem(path).isEmpty())
            all << port::deviceForPath(path);
    }
    // The scanner's list may predate a mark the user has just set.
    for (auto &d : all)
        if (!d.type.startsWith(QLatin1String("ST GNSS")) && port::isMarkedTracker(d.path()))
            d.type = port::markedTrackerType();
    // Each device is kept when its type starts with any filter; an empty filter list keeps all.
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
    // The chosen device, unplugged, stays in the list (and selected) as
    // absent: the page says so instead of quietly moving to another one.
    bool found = current.isEmpty();
    for (const auto &d : all)
        found = found || d.id == current;
    // Example: chosen "CP210x..." is unplugged; found stays false and m_chosenDevice.id equals
    // current, so it is prepended at index 0, greyed, labelled "(not connected)", selected, and
    // chosenDeviceLost is emitted once because wasAbsent was false. An id this selector never held
    // a device for is not shown as absent.
    m_absent = !found && !m_chosenDevice.id.isEmpty() && m_chosenDevice.id == current;
    if (m_absent)
        all.prepend(m_chosenDevice);
    m_devices = all;
    // Signals are blocked so clear and setCurrentIndex emit nothing; updateRemoveButton is called
    // explicitly at the end instead.
    m_combo->blockSignals(true);
    m_combo->clear();
    const QIcon tracker(vk::resourcePath(QStringLiteral("tracker.png")));
    const QIcon serial(vk::resourcePath(QStringLiteral("serial.png")));
    int select = 0;
    for (int i = 0; i < m_devices.size(); ++i) {
        const auto &d = m_devices[i];
        const bool away = m_absent && i == 0;
        // A hand-given tty is named by its path: once is enough.
        const QString label = d.name == d.path() || d.name.isEmpty() ? d.path()
                                                                      : QStringLiteral("%1  [%2]").arg(d.name, d.path());
        m_combo->addItem(d.type.startsWith(QLatin1String("ST GNSS")) ? tracker : serial,
                         away ? tr("%1 (not connected)").arg(label) : label);
        if (away)
            m_combo->setItemData(i, QColor(Qt::gray), Qt::ForegroundRole);
        m_combo->setItemData(i, QStringLiteral("%1\n%2\n%3").arg(d.id, d.type, d.path()), Qt::ToolTipRole);
        // When current is not listed, select stays 0 and the first device is shown.
        if (d.id == current)
            select = i;
    }
    if (!m_devices.isEmpty())
        m_combo->setCurrentIndex(select);
    m_combo->blockSignals(false);
    // Until the user picks one, the device shown is the one to keep.
    if (m_chosen.isEmpty() && !m_devices.isEmpty())
        m_chosen = m_devices.value(select).id;
    // m_chosenDevice is refreshed from the live entry, keeping its name and path current for a
    // later absence.
    if (!m_absent && select < m_devices.size() && m_devices.value(select).id == m_chosen)
        m_chosenDevice = m_devices.value(select);
    const QString shown = m_chosenDevice.name.isEmpty() ? m_chosenDevice.id : m_chosenDevice.name;
    if (m_absent && !wasAbsent)
        emit chosenDeviceLost(shown);
    else if (!m_absent && wasAbsent)
        emit chosenDeviceReturned(shown);
    updateContent();
    updateRemoveButton();
}

void cPortSelector::updateContent()
{
    // Nothing to connect to while the chosen device is away.
    const bool content = !m_devices.isEmpty() && !m_absent;
    // Emitted only on change; the constructor's queued emit covers the first state.
    if (content != m_lastContent) {
        m_lastContent = content;
        emit hasContent(content);
    }
}

void cPortSelector::updateRemoveButton()
{
    const int i = m_combo->currentIndex();
    // Only hand-given ports can be forgotten, and only while the list is not frozen.
    m_removeButton->setEnabled(m_scanning && i >= 0 && i < m_devices.size()
                               && port::manualPorts().contains(m_devices[i].path()));
}

void cPortSelector::removeCurrentPort()
{
    const int i = m_combo->currentIndex();
    if (i < 0 || i >= m_devices.size() || !m_scanning)
        return;
    const QString path = m_devices[i].path();
    if (!port::manualPorts().contains(path))
        return;
    port::forgetPort(path);
    // The scanner's last list may still hold it.
    cSingletonT<cPortScaner>::instance()->scanNow();
    // Forgetting the chosen port clears the choice so refill neither marks it absent nor prepends
    // it.
    if (m_chosen == m_devices[i].id) {
        m_chosen.clear();
        m_chosenDevice = port::sIODevice();
        m_absent = false;
    }
    refill();
}

bool cPortSelector::addPort(const QString &path, bool tracker, QString *error)
{
    // rememberPort checks the path and stores it; on refusal *error holds the user's text and the
    // list is left unchanged.
    if (!port::rememberPort(path, tracker, error))
        return false;
    refill();
    // Matched by path, as the hand-given device's id is not known here; true is returned even when
    // the filters keep the new port out of this list.
    selectDevice(path);
    return true;
}

void cPortSelector::addPortByHand()
{
    QDialog dlg(this);
    dlg.setObjectName(QStringLiteral("addPortDialog"));
    dlg.setWindowTitle(tr("Add port"));
    auto *form = new QFormLayout(&dlg);
    auto *path = new QLineEdit(QStringLiteral("/dev/ttyUSB0"), &dlg);
    path->setObjectName(QStringLiteral("portPath"));
    form->addRow(tr("Serial port path:"), path);
    auto *tracker = new QCheckBox(tr("This is a tracker"), &dlg);
    tracker->setObjectName(QStringLiteral("isTracker"));
    tracker->setToolTip(tr("The port carries a VESKA tracker (for example on a USB serial adapter the program "
                           "does not know): the device pages and the plug-in will work with it"));
    form->addRow(tracker);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    // A failing path reopens the dialog with the text kept; Cancel or an empty path ends the loop.
    for (;;) {
        if (dlg.exec() != QDialog::Accepted)
            return;
        const QString text = path->text().trimmed();
        if (text.isEmpty())
            return;
        QString error;
        if (addPort(text, tracker->isChecked(), &error))
            return;
        // Asked again with the text kept, so a typo is one edit away.
        QMessageBox::warning(this, tr("Add port"), error);
    }
}
