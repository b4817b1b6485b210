/*
 * The Parameters page's widget builds its tool bars, a value browser with a comparison tree
 * beneath it, a hint box and a status line, and drives a cParamModel holding the device's set and
 * the edited set, plus a cParamDevice that reads and writes in the background. A transfer starts
 * in readDevice or writeDevice, which stop the port scan and mark the page busy; the device's
 * readDone and writeDone signals come back to onReadDone and onWriteDone. Those take the returned
 * values as the new device set, rebuild the rows with fill and emit deviceDone. Browser edits
 * reach the model through onItemChanged, while m_filling keeps the page's own value setting from
 * being taken as edits. m_readFrom ties the shown set to the tracker it came from, and writes to
 * any other tracker are refused.
 */
#include "pagelib/paramcontainer.h"

#include "paramrowvalidator_p.h"
#include "params/paramdevice.h"
#include "params/parammodel.h"
#include "portio/portselector.h"
#include "vbx/basegroup.h"
#include "vbx/itemlist.h"
#include "vbx/listvalues.h"
#include "vbx/numbervalues.h"
#include "vbx/textvalues.h"
#include "vbx/valuebrowser.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QSettings>
#include <QSplitter>
#include <QStyle>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace vkparams;

namespace {
// The QSettings group that holds ReadOnShow and LastDir.
const char *const kSettingsGroup = "ParamWindow";
// Whether this name is marked changed decides, in writeDevice, whether the loader keeps the
// device's own value.
const char *const kLocked = "factory_number";   // with number_device: see isIdentity

// Titles, groups, hints and choice labels of a parameter description are
// data: they are looked up in the "ParamDescription" catalogue when shown,
// while names, values and the files written keep the description's text.
QString dataText(const QString &text)
{
    // Empty text comes back unchanged, with no catalogue lookup.
    if (text.isEmpty())
        return text;
    // translate wants a char key, hence the UTF-8 bytes; text with no catalogue entry comes back
    // as it is.
    return QCoreApplication::translate("ParamDescription", text.toUtf8().constData());
}
}

cParamContainer::cParamContainer(QWidget *parent) : QWidget(parent)
{
    // Model and device are children of the page, so Qt deletes them with it.
    m_model = new cParamModel(this);
    m_device = new cParamDevice(this);
    // Connected before fill so no signal of the device can come before its slot exists.
    connect(m_device, &cParamDevice::readDone, this, &cParamContainer::onReadDone);
    connect(m_device, &cParamDevice::writeDone, this, &cParamContainer::onWriteDone);
    connect(m_device, &cParamDevice::progress, this, &cParamContainer::onProgress);
    buildUi();
    // Builds the rows from whatever the model holds at once, which also sets every action's state.
    fill();
}

cParamContainer::~cParamContainer()
{
    // A running transfer is cancelled before the widgets it reports to go away.
    if (m_device->isBusy())
        m_device->cancel();
    // The rows are cleared before the choice lists used by list rows are deleted, since the page,
    // not the browser, deletes those lists.
    m_browser->clear();
    qDeleteAll(m_lists);
}

void cParamContainer::buildUi()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);

    m_toolBar = new QToolBar(this);
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_toolBar->setIconSize(QSize(16, 16));
    m_selector = new cPortSelector(m_toolBar, QStringList());
    m_selector->setMinimumWidth(220);
    // A read on show can wait until the selector lists a tracker; each time it reports content,
    // maybeReadOnShow checks again.
    connect(m_selector, &cPortSelector::hasContent, this, [this](bool has) {
        if (has)
            maybeReadOnShow();
    });
    m_toolBar->addWidget(m_selector);
    QStyle *st = style();
    m_readAct = m_toolBar->addAction(st->standardIcon(QStyle::SP_BrowserReload), tr("Read"), this, &cParamContainer::onRead);
    m_readAct->setToolTip(tr("Read the parameters of the selected tracker"));
    m_writeAct = m_toolBar->addAction(st->standardIcon(QStyle::SP_ArrowUp), tr("Write to device"), this,
                                      &cParamContainer::onWrite);
    m_writeAct->setToolTip(tr("Write the edited parameters to the tracker and read them back"));
    m_cancelAct = m_toolBar->addAction(st->standardIcon(QStyle::SP_BrowserStop), tr("Cancel"), this, [this] {
        m_device->cancel();
    });
    m_toolBar->addSeparator();
    m_revertAct = m_toolBar->addAction(st->standardIcon(QStyle::SP_ArrowBack), tr("Revert"), this,
                                       &cParamContainer::revertCurrent);
    m_revertAct->setToolTip(tr("Undo the edit of the selected parameter"));
    m_revertAllAct = m_toolBar->addAction(tr("Revert all"), this, &cParamContainer::revertAll);
    m_revertAllAct->setToolTip(tr("Undo every edit"));
    m_unlock = new QCheckBox(tr("Unlock numbers"), m_toolBar);
    m_unlock->setToolTip(tr("Allow editing factory_number and number_device, the device's own numbers"));
    // Both user clicks and setChecked calls from setNumbersUnlocked come through toggled.
    connect(m_unlock, &QCheckBox::toggled, this, &cParamContainer::setNumbersUnlocked);
    m_toolBar->addWidget(m_unlock);
    layout->addWidget(m_toolBar);

    // Files: a second row, beside the line that says what is shown.
    auto *fileBar = new QToolBar(this);
    fileBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    fileBar->setIconSize(QSize(16, 16));
    m_loadAct = fileBar->addAction(st->standardIcon(QStyle::SP_DialogOpenButton), tr("Load..."), this,
                                     &cParamContainer::onLoad);
    m_loadAct->setToolTip(tr("Take the values of a parameter file (values.lua or parameter XML)"));
    m_saveAct = fileBar->addAction(st->standardIcon(QStyle::SP_DialogSaveButton), tr("Save..."), this,
                                     &cParamContainer::onSave);
    m_saveAct->setToolTip(tr("Save the parameters shown to a values.lua file"));
    m_compareAct = fileBar->addAction(st->standardIcon(QStyle::SP_FileDialogContentsView), tr("Compare..."), this,
                                        &cParamContainer::onCompare);
    m_compareAct->setToolTip(tr("Compare the device's parameters with a file"));
    m_descAct = fileBar->addAction(st->standardIcon(QStyle::SP_FileDialogInfoView), tr("Description..."), this,
                                     &cParamContainer::onDescription);
    m_descAct->setToolTip(tr("Choose the parameter XML file that describes the parameters"));

    auto *second = new QHBoxLayout;
    m_source = new QLabel(this);
    m_source->setTextInteractionFlags(Qt::TextSelectableByMouse);
    second->addWidget(m_source, 1);
    second->addWidget(fileBar);
    layout->addLayout(second);

    m_splitter = new QSplitter(Qt::Vertical, this);
    m_browser = new TValueBrowser(m_splitter, 22);
    m_browser->setWidthScale(45);
    m_browser->setAlternatingRowColors(true);
    // Every value the browser changes goes to onItemChanged, which skips it while m_filling is
    // set.
    connect(m_browser, &TValueBrowser::ItemChanged, this, &cParamContainer::onItemChanged);
    // A new selection changes what Revert may act on and which hint the box shows.
    connect(m_browser, &TValueBrowser::currentItemChanged, this, [this] {
        updateActions();
        updateHint();
    });
    // The comparison tree stays hidden until compareFile fills it; takeDeviceSet hides it again.
    m_diff = new QTreeWidget(m_splitter);
    m_diff->setHeaderLabels({tr("Parameter"), tr("Device"), tr("File")});
    m_diff->setRootIsDecorated(false);
    m_diff->header()->setSectionResizeMode(QHeaderView::Stretch);
    m_diff->hide();
    // With factors 3 and 1, the browser gets three quarters of the splitter's spare height.
    m_splitter->setStretchFactor(0, 3);
    m_splitter->setStretchFactor(1, 1);
    layout->addWidget(m_splitter, 1);

    m_hint = new QLabel(this);
    m_hint->setObjectName(QStringLiteral("ParamHint"));
    m_hint->setWordWrap(true);
    m_hint->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Two lines high at least, so a short hint does not make the rows jump.
    m_hint->setMinimumHeight(m_hint->fontMetrics().height() * 2);
    m_hint->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_hint->setFrameShape(QFrame::StyledPanel);
    layout->addWidget(m_hint);

    auto *bottom = new QHBoxLayout;
    m_status = new QLabel(this);
    m_status->setWordWrap(true);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_progress = new QProgressBar(this);
    m_progress->setRange(0, 100);
    m_progress->setMaximumWidth(220);
    m_progress->hide();
    bottom->addWidget(m_status, 1);
    bottom->addWidget(m_progress);
    layout->addLayout(bottom);

    setStatus(tr("Select a tracker and press Read."), 0);
    // Hides the progress bar, enables the selector and sets the first action states.
    setBusy(false);
}

void cParamContainer::setActive(bool active)
{
    m_active = active;
    // The port scan runs only while the page is shown and no transfer runs.
    if (active && !m_device->isBusy())
        m_selector->startScan();
    else
        m_selector->stopScan();
    // Called on hiding too; it returns at once when the page is not active.
    maybeReadOnShow();
}

void cParamContainer::maybeReadOnShow()
{
    // A user may ask for the set to be read as soon as the page shows (the
    // setting ParamWindow/ReadOnShow); the first tracker listed is read.
    if (!m_active || m_readOnce || !m_model->isEmpty() || m_device->isBusy())
        return;
    // Read on each call, defaulting to false, so a changed setting applies the next time the page
    // shows.
    QSettings s;
    if (!s.value(QStringLiteral("%1/ReadOnShow").arg(QLatin1String(kSettingsGroup)), false).toBool())
        return;
    const port::sIODevice dev = m_selector->currentDevice();
    // Only a valid device whose type starts with "ST GNSS" is read; once any read has started,
    // m_readOnce stops further automatic reads.
    if (dev.isValid() && dev.type.startsWith(QLatin1String("ST GNSS")))
        readDevice(dev);
}

bool cParamContainer::isBusy() const { return m_device->isBusy(); }

QString cParamContainer::statusText() const { return m_status->text(); }

void cParamContainer::setStatus(const QString &text, int tone)
{
    // Index 0 is an empty style sheet, which puts back the default colour.
    static const char *const colours[] = {"", "color: #1a7f37;", "color: #c62828; font-weight: bold;"};
    // The tone is clamped into 0 to 2, so -1 shows plain and 5 shows bold red.
    m_status->setStyleSheet(QLatin1String(colours[qBound(0, tone, 2)]));
    m_status->setText(text);
}

void cParamContainer::setBusy(bool busy)
{
    m_progress->setVisible(busy);
    // Each transfer starts its bar from zero.
    if (busy)
        m_progress->setValue(0);
    m_selector->setEnabled(!busy);
    // updateActions takes busy from m_device, not from the argument, so action states follow the
    // device's own state.
    updateActions();
}

void cParamContainer::updateActions()
{
    const bool busy = m_device->isBusy();
    const bool have = !m_model->isEmpty();
    const bool changed = !m_model->changedNames().isEmpty();
    // Group rows and an empty selection have no entry in m_names, giving an empty name, so Revert
    // stays off.
    const QString current = m_names.value(dynamic_cast<TBaseItem *>(m_browser->currentItem()));
    m_readAct->setEnabled(!busy);
    // Write needs a set and at least one change; Save needs only a set, even during a transfer.
    m_writeAct->setEnabled(!busy && have && changed);
    m_cancelAct->setEnabled(busy);
    m_revertAct->setEnabled(!busy && !current.isEmpty() && m_model->isChanged(current));
    m_revertAllAct->setEnabled(!busy && changed);
    m_loadAct->setEnabled(!busy);
    m_saveAct->setEnabled(have);
    m_compareAct->setEnabled(have && !busy);
    m_unlock->setEnabled(!busy);
    m_browser->setEnabled(!busy);
}

// ---- the browser ------------------------------------------------------------

void cParamContainer::fill()
{
    // While set, setValue calls made by the rebuild are not taken as edits.
    m_filling = true;
    m_browser->clear();
    m_rows.clear();
    m_names.clear();
    m_hints.clear();
    // The lists go after the browser is cleared, as the old rows still point to them.
    qDeleteAll(m_lists);
    m_lists.clear();
    // Deleting the old owner deletes every old validator at once.
    delete m_rowOwner;
    m_rowOwner = new QObject(this);
    const cParamDescription &desc = m_model->description();
    const ParamList &params = m_model->current();

    // Groups in the description's order, then those named by prefixes.
    QStringList groups;
    QHash<QString, QStringList> members;
    // Groups of the description come first, in its order, but only those with at least one
    // parameter present in the set.
    for (const QString &id : desc.ids()) {
        const sParamDesc *d = desc.find(id);
        if (findParam(params, id) && !groups.contains(d->group))
            groups << d->group;
    }
    // A parameter goes under its description's group; without one, under "Device" for identity
    // names, else under the group its name gives. New groups are appended in order of first
    // appearance.
    for (const sParam &p : params) {
        const sParamDesc *d = desc.find(p.name);
        const QString g = d && !d->group.isEmpty() ? d->group : (isIdentity(p.name) ? tr("Device") : groupOfName(p.name));
        if (!groups.contains(g))
            groups << g;
        members[g] << p.name;
    }
    for (const QString &g : groups) {
        // A group can be empty: an empty group in the description is listed by the first loop,
        // while its parameters land under "Device" or a name group.
        if (members.value(g).isEmpty())
            continue;
        m_browser->addGroup(dataText(g));
        for (const QString &name : members.value(g)) {
            const sParam *p = findParam(params, name);
            const sParamDesc *d = desc.find(name);
            // Without a described title, the row shows the parameter's own name.
            const QString title = d && !d->title.isEmpty() ? dataText(d->title) : name;
            // Example: hint "Baud rate" for baud gives "Baud rate (baud)"; no hint but title
            // "Speed" gives "Speed (baud)"; with neither, only "baud".
            QString hint = d && !d->hint.isEmpty() ? QStringLiteral("%1 (%2)").arg(dataText(d->hint), name)
                           : title != name       ? QStringLiteral("%1 (%2)").arg(title, name)
                                                 : name;
            // A missing bound shows as "-": only a minimum of 0 adds "; from 0 to -". Format 'g'
            // with 15 digits keeps the bound's decimals.
            if (d && (d->hasMin || d->hasMax))
                hint += tr("; from %1 to %2").arg(d->hasMin ? QString::number(d->min, 'g', 15) : QStringLiteral("-"),
                                                  d->hasMax ? QString::number(d->max, 'g', 15) : QStringLiteral("-"));
            if (isIdentity(name))
                hint += tr("; the device's own number, kept on a write unless unlocked and changed");
            TBaseValue *row = nullptr;
            // Described choices make a list row whatever the parameter's kind; each choice's first
            // part is the value, its second the label.
            if (d && !d->choices.isEmpty()) {
                auto *list = new TItemList(false);
                for (const auto &c : d->choices)
                    list->addItem(c.first, c.first == c.second ? c.second
                                                               : QStringLiteral("%1 (%2)").arg(dataText(c.second), c.first));
                // Keep the device's value visible even when no choice matches it.
                if (!list->findByValue(displayText(*p)))
                    list->addItem(displayText(*p));
                // Kept so the next fill or the destructor deletes it.
                m_lists << list;
                row = m_browser->addList(0, title, hint, name, nullptr, LT_None, list, false, false);
            } else if (p->kind == eKind::Bool) {
                row = m_browser->addBool(0, title, hint, name);
            } else if (p->kind == eKind::Integer && qAbs(p->value.toLongLong()) < 2000000000LL) {
                row = m_browser->addInt(0, title, hint, name, nullptr, LT_None);
            } else if (p->kind == eKind::Real) {
                row = m_browser->addReal(0, title, hint, name, nullptr, LT_None);
            } else {
                row = m_browser->addText(0, title, hint, name);
            }
            // A row the browser did not create gets no map entries, so it never takes part in
            // edits, hints or reverts.
            if (!row)
                continue;
            row->allowSpecials(false);
            // One validator per row, owned by m_rowOwner, so the next fill deletes it; a refusal
            // shows in red on the status line.
            auto *v = new cParamRowValidator(m_model, name, p->kind, m_rowOwner);
            connect(v, &cParamRowValidator::refused, this, [this](const QString &n, const QString &why) {
                setStatus(tr("%1 not accepted: %2").arg(n, why), 2);
            });
            // Bool rows take a bool, others the text displayText gives.
            row->setValue(p->kind == eKind::Bool ? QVariant(p->value.toBool()) : QVariant(displayText(*p)));
            row->setValidator(v);
            m_rows.insert(name, row);
            // The reverse map turns the browser's items back into names in onItemChanged,
            // updateHint and revertCurrent.
            m_names.insert(row, name);
            m_hints.insert(name, hint);
        }
    }
    // The snapshot is the device's set: rows differing from it show as changed.
    const ParamList &device = m_model->deviceSet();
    // Each row is first set to the device's value and stored as its reference with storeSet, then
    // set to the current value where that differs. A row with no device entry stores its current
    // value.
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it) {
        const sParam *held = findParam(device, it.key());
        const sParam *now = findParam(params, it.key());
        if (held)
            it.value()->setValue(held->kind == eKind::Bool ? QVariant(held->value.toBool()) : QVariant(displayText(*held)));
        it.value()->storeSet();
        if (now && (!held || *held != *now))
            it.value()->setValue(now->kind == eKind::Bool ? QVariant(now->value.toBool()) : QVariant(displayText(*now)));
        // Rows the model calls read-only cannot be edited.
        it.value()->setEnabled(!m_model->isReadOnly(it.key()));
    }
    m_browser->expandAll();
    m_filling = false;
    // Example: "120 parameters of a board; described by params.xml"; an empty model leaves the
    // label empty.
    m_source->setText(m_model->isEmpty() ? QString()
                      : tr("%1 parameters%2%3")
                            .arg(params.size())
                            .arg(m_board.isEmpty() ? QString() : tr(" of a %1").arg(m_board))
                            .arg(desc.isEmpty() ? tr("; no description (groups by name)")
                                                : tr("; described by %1").arg(QFileInfo(desc.source()).fileName())));
    updateActions();
}

QString cParamContainer::hintText() const
{
    return m_hint->text();
}

void cParamContainer::updateHint()
{
    // The selected row's description; nothing for a group row or no row.
    m_hint->setText(m_hints.value(m_names.value(dynamic_cast<TBaseItem *>(m_browser->currentItem()))));
}

void cParamContainer::refreshRow(const QString &name)
{
    // An unknown name or a parameter the current set lacks leaves everything unchanged.
    TBaseValue *row = m_rows.value(name);
    const sParam *p = findParam(m_model->current(), name);
    if (!row || !p)
        return;
    // Puts back the model's value without that change counting as an edit; used after a refused
    // edit, a revert and an unlock.
    m_filling = true;
    row->setValue(p->kind == eKind::Bool ? QVariant(p->value.toBool()) : QVariant(displayText(*p)));
    m_filling = false;
}

void cParamContainer::onItemChanged(TBaseItem *item)
{
    if (m_filling)
        return;
    const QString name = m_names.value(item);
    auto *row = dynamic_cast<TBaseValue *>(item);
    if (name.isEmpty() || !row)
        return;
    QVariant v = row->variant();
    // The model takes text, so a bool row sends "true" or "false" and any other row its value's
    // text.
    const QString text = v.type() == QVariant::Bool ? (v.toBool() ? QStringLiteral("true") : QStringLiteral("false"))
                                                    : v.toString();
    QString why;
    // When the model refuses, the row goes back to the model's value and the reason shows in red.
    if (!m_model->setText(name, text, &why)) {
        setStatus(tr("%1 not accepted: %2").arg(name, why), 2);
        refreshRow(name);
    } else {
        const int n = m_model->changedNames().size();
        // %n picks the plural form of the translation from n.
        setStatus(n ? tr("%n parameter(s) changed; Write to device sends them.", nullptr, n) : tr("No changes."), 0);
    }
    updateActions();
}

void cParamContainer::revertCurrent()
{
    const QString name = m_names.value(dynamic_cast<TBaseItem *>(m_browser->currentItem()));
    // Nothing happens for a group row, no selection or an unchanged parameter.
    if (name.isEmpty() || !m_model->isChanged(name))
        return;
    m_model->revert(name);
    // After its revert, a parameter that only a loaded file added is gone from the current set, so
    // its row must go and the browser is rebuilt; otherwise one row is refreshed.
    if (!findParam(m_model->current(), name))
        fill();     // an entry a file added is gone again
    else
        refreshRow(name);
    setStatus(tr("%1 reverted.").arg(name), 0);
    updateActions();
}

void cParamContainer::revertAll()
{
    m_model->revertAll();
    // fill also updates the actions, so no call of its own is needed here.
    fill();
    setStatus(tr("All edits reverted."), 0);
}

void cParamContainer::setNumbersUnlocked(bool on)
{
    // When called with a state the box does not show, setChecked emits toggled, whose call runs
    // this whole body; the outer call then runs it again with the same value.
    if (m_unlock->isChecked() != on)
        m_unlock->setChecked(on);      // comes back here through toggled
    // The model is told first, so refreshRow shows the values it now holds.
    m_model->setIdentityUnlocked(on);
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it)
        if (isIdentity(it.key())) {
            refreshRow(it.key());
            // Identity rows are editable only while unlocked.
            it.value()->setEnabled(on);
        }
    updateActions();
}

// ---- device -----------------------------------------------------------------

void cParamContainer::onRead() { readDevice(m_selector->currentDevice()); }
// Both buttons act on the tracker the selector shows at the moment of the click.
void cParamContainer::onWrite() { writeDevice(m_selector->currentDevice()); }

void cParamContainer::readDevice(const port::sIODevice &device)
{
    // A second request during a transfer is ignored without a message.
    if (m_device->isBusy())
        return;
    if (!device.isValid()) {
        setStatus(tr("Select a tracker first."), 2);
        return;
    }
    // The question comes only with unwritten edits and a visible page; a hidden page reads without
    // asking.
    if (!m_model->changedNames().isEmpty() && isVisible()
        && QMessageBox::question(this, tr("Parameters"), tr("Reading drops the edits not yet written. Read anyway?"))
               != QMessageBox::Yes)
        return;
    // Marked before the read starts, so maybeReadOnShow cannot start another.
    m_readOnce = true;
    // Only a successful read turns this id into m_readFrom.
    m_lastDevice = device.id;
    // The scan stays off during the transfer; onReadDone restarts it if the page is still active.
    m_selector->stopScan();
    m_device->read(device);
    setStatus(tr("Reading the parameters of %1...").arg(device.name), 0);
    setBusy(true);
}

void cParamContainer::writeDevice(const port::sIODevice &device)
{
    if (m_device->isBusy() || m_model->isEmpty())
        return;
    if (!device.isValid()) {
        setStatus(tr("Select a tracker first."), 2);
        return;
    }
    // The set shown belongs to the tracker it was read from; writing it to
    // another one would overwrite that one's settings with a stranger's.
    if (!m_readFrom.isEmpty() && device.id != m_readFrom) {
        setStatus(tr("The parameters shown were read from %1; read %2 first.").arg(m_readFrom, device.id), 2);
        return;
    }
    // Names the device's set does not hold are never written into it.
    if (!m_readFrom.isEmpty()) {
        // Current names the device set lacks are collected; any one of them blocks the whole
        // write.
        QStringList unknown;
        for (const sParam &p : m_model->current())
            if (!findParam(m_model->deviceSet(), p.name))
                unknown << p.name;
        if (!unknown.isEmpty()) {
            setStatus(tr("Not written: the device has no parameter %1").arg(unknown.join(QStringLiteral(", "))), 2);
            return;
        }
    }
    // The text to send is parsed back first, so a set the parser refuses never leaves the page.
    const QByteArray values = m_model->packageText();
    QString why;
    ParamList check;
    if (!parseValues(values, &check, &why)) {
        setStatus(tr("The edited set cannot be written: %1").arg(why), 2);
        return;
    }
    m_selector->stopScan();
    // The device's own numbers are put back by the loader unless the user
    // unlocked and changed them.
    m_device->write(device, values, m_shared, !m_model->isChanged(QLatin1String(kLocked)),
                    !m_model->isChanged(QStringLiteral("number_device")), m_model->deviceText());
    // The count is of changed names, not of every parameter sent.
    setStatus(tr("Writing %n parameter(s) to %1...", nullptr, m_model->changedNames().size()).arg(device.name), 0);
    setBusy(true);
}

void cParamContainer::onProgress(int percent, const QString &stage)
{
    m_progress->setValue(percent);
    // %p is QProgressBar's percentage placeholder, so a stage "Writing" at 42 shows "Writing 42%".
    m_progress->setFormat(QStringLiteral("%1 %p%").arg(stage));
}

bool cParamContainer::takeDeviceSet(const QByteArray &values, QString *error)
{
    ParamList params;
    // Parsing comes first, so bad values leave the model untouched.
    if (!parseValues(values, &params, error))
        return false;
    m_model->setDeviceSet(values, params);
    // A comparison shown was against the old set, so it is hidden.
    m_diff->hide();
    return true;
}

void cParamContainer::onReadDone(bool ok, const QString &error)
{
    // Busy ends before any result handling, whether the read succeeded or not.
    setBusy(false);
    if (m_active)
        m_selector->startScan();
    // A failed read keeps the shown set, m_readFrom and the description as they were.
    if (!ok) {
        setStatus(tr("Reading failed: %1").arg(error), 2);
        emit deviceDone(false);
        return;
    }
    const sPackage pkg = m_device->package();
    QString why;
    if (!takeDeviceSet(pkg.values, &why)) {
        setStatus(tr("The device's parameter file cannot be shown: %1").arg(why), 2);
        emit deviceDone(false);
        return;
    }
    m_shared = pkg.shared;
    m_board = pkg.board;
    // From now on writes are accepted only for this tracker.
    m_readFrom = m_lastDevice;
    // A description the user chose stays; otherwise the board's is loaded, and with no board or a
    // failed load an empty one makes the rows group by name.
    if (!m_userDescription) {
        cParamDescription d;
        QString derr;
        if (!m_board.isEmpty() && d.loadForBoard(m_board, &derr))
            m_model->setDescription(d);
        else
            m_model->setDescription(cParamDescription());
    }
    fill();
    // Tone 1 shows green.
    setStatus(tr("Read %1 parameters from the device.").arg(m_model->current().size()), 1);
    emit deviceDone(true);
}

void cParamContainer::onWriteDone(bool ok, const QString &message)
{
    setBusy(false);
    if (m_active)
        m_selector->startScan();
    // The package is read again here, as the device reports what it holds after the write.
    const sPackage pkg = m_device->package();
    QString why;
    // Nothing is taken when no values came back; after a failed write, values equal to the model's
    // device text are not taken either, since the device kept its old set.
    if (!pkg.values.isEmpty() && (ok || pkg.values != m_model->deviceText())) {
        // Show what the device holds now; edits that did not reach it stay
        // edits when the device kept its old set.
        const ParamList edits = m_model->current();
        if (takeDeviceSet(pkg.values, &why) && !ok)
            m_model->takeValues(edits);
        m_shared = pkg.shared;
        fill();
    }
    // The device's message is shown green on success and red on failure.
    setStatus(message, ok ? 1 : 2);
    emit deviceDone(ok);
}

// ---- files ------------------------------------------------------------------

static QString lastDir()
{
    QSettings s;
    // A directory is stored only after a successful load, save, compare or description.
    return s.value(QStringLiteral("%1/LastDir").arg(QLatin1String(kSettingsGroup))).toString();
}

static void rememberDir(const QString &file)
{
    QSettings s;
    s.setValue(QStringLiteral("%1/LastDir").arg(QLatin1String(kSettingsGroup)), QFileInfo(file).absolutePath());
}

void cParamContainer::onLoad()
{
    const QString path = QFileDialog::getOpenFileName(this, tr("Load parameters"), lastDir(),
                                                      tr("Parameter files (*.lua *.xml);;All files (*)"));
    // A cancelled dialog gives an empty path, and nothing happens.
    if (!path.isEmpty() && loadFile(path))
        rememberDir(path);
}

void cParamContainer::onSave()
{
    // The default name is values.lua in the last directory.
    const QString path = QFileDialog::getSaveFileName(this, tr("Save parameters"), lastDir() + QStringLiteral("/values.lua"),
                                                      tr("Lua parameter files (*.lua);;All files (*)"));
    if (!path.isEmpty() && saveFile(path))
        rememberDir(path);
}

void cParamContainer::onCompare()
{
    const QString path = QFileDialog::getOpenFileName(this, tr("Compare with a file"), lastDir(),
                                                      tr("Parameter files (*.lua *.xml);;All files (*)"));
    if (!path.isEmpty() && compareFile(path))
        rememberDir(path);
}

void cParamContainer::onDescription()
{
    const QString path = QFileDialog::getOpenFileName(this, tr("Parameter description"), lastDir(),
                                                      tr("Parameter XML files (*.xml);;All files (*)"));
    if (!path.isEmpty() && loadDescription(path))
        rememberDir(path);
}

bool cParamContainer::loadFile(const QString &path)
{
    QByteArray values;
    QString why;
    ParamList params;
    // why comes from whichever step failed, reading the file or parsing it.
    if (!loadParamFile(path, &values, &why) || !parseValues(values, &params, &why)) {
        setStatus(tr("Loading failed: %1").arg(why), 2);
        return false;
    }
    if (m_model->isEmpty()) {
        // Nothing read yet: the file is the set to edit and write.
        m_model->setDeviceSet(values, params);
        // A set from a file belongs to no tracker, so any tracker may take it, and no shared data
        // is kept.
        m_readFrom.clear();
        m_shared.clear();
        fill();
        setStatus(tr("Loaded %1 parameters from %2; Write to device sends the whole file.")
                      .arg(params.size()).arg(QFileInfo(path).fileName()), 0);
        // Enables Write though nothing differs from the set, which updateActions alone would not
        // do.
        m_writeAct->setEnabled(!m_device->isBusy());
        return true;
    }
    // With a set present, the file's values become edits on top of it; the refused ones are
    // listed.
    const QStringList refused = m_model->takeValues(params);
    fill();
    if (!refused.isEmpty()) {
        setStatus(tr("Loaded %1 with %2 value(s) refused: %3")
                      .arg(QFileInfo(path).fileName()).arg(refused.size()).arg(refused.join(QStringLiteral("; "))), 2);
        // Returning false keeps the file's directory from being remembered.
        return false;
    }
    setStatus(tr("Loaded %1: %n parameter(s) differ from the device.", nullptr, m_model->changedNames().size())
                  .arg(QFileInfo(path).fileName()), 0);
    return true;
}

bool cParamContainer::saveFile(const QString &path)
{
    QString why;
    // Saves the current set with its edits; the reason from saveParamFile shows as it is.
    if (!saveParamFile(path, m_model->packageText(), &why)) {
        setStatus(why, 2);
        return false;
    }
    setStatus(tr("Saved %1 parameters to %2.").arg(m_model->current().size()).arg(path), 1);
    return true;
}

bool cParamContainer::compareFile(const QString &path)
{
    QByteArray values;
    QString why;
    ParamList params;
    if (!loadParamFile(path, &values, &why) || !parseValues(values, &params, &why)) {
        setStatus(tr("Compare failed: %1").arg(why), 2);
        return false;
    }
    // The file is compared with the device set, not with the edits.
    const QList<sDiff> diffs = diffParams(m_model->deviceSet(), params);
    m_diff->clear();
    m_diff->setHeaderLabels({tr("Parameter"), tr("Device"), QFileInfo(path).fileName()});
    for (const sDiff &d : diffs) {
        auto *item = new QTreeWidgetItem(m_diff, {d.name, d.inLeft ? d.left : tr("(none)"), d.inRight ? d.right : tr("(none)")});
        // A parameter found on one side only shows "(none)" on the other, with its name in dark
        // yellow.
        if (!d.inLeft || !d.inRight)
            item->setForeground(0, QBrush(Qt::darkYellow));
    }
    m_diff->setVisible(true);
    if (diffs.isEmpty())
        new QTreeWidgetItem(m_diff, {tr("No differences"), QString(), QString()});
    setStatus(tr("%n difference(s) between the device and %1.", nullptr, diffs.size()).arg(QFileInfo(path).fileName()),
              diffs.isEmpty() ? 1 : 0);
    return true;
}

bool cParamContainer::loadDescription(const QString &path)
{
    cParamDescription d;
    QString why;
    // On a failed load the model and the rows stay as they were.
    if (!d.load(path, &why)) {
        setStatus(why, 2);
        return false;
    }
    // Later reads keep this description instead of loading the board's.
    m_userDescription = true;
    m_model->setDescription(d);
    fill();
    setStatus(tr("Parameters described by %1.").arg(QFileInfo(path).fileName()), 0);
    return true;
}
