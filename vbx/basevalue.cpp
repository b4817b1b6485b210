/*
 * Implements a row that holds a value in column 1 besides its check state. m_value is the live
 * SValue, ordinary or a special code resolved against the browser's special list, and m_stored is
 * its snapshot. setupValue recomputes the changed flag, text, tooltip and icon, refreshes any open
 * editor, updates component rows and tells the owning row. Values come in through setValue
 * (validated), setSpecial, assignValue (unvalidated) or applySValue, and go out to linked
 * variables or QSettings under the storing policy. Composite rows keep components in m_children,
 * and m_updatingChildren stops parent and child from feeding each other in a loop.
 */
#include "vbx/basevalue.h"

#include "linkio_p.h"
#include "vbx/buttoneditors.h"
#include "vbx/droplist.h"
#include "vbx/itemlist.h"
#include "vbx/validators.h"
#include "vbx/valuebrowser.h"

#include <QPainter>
#include <QSettings>
#include <QToolTip>

using namespace vbx::detail;

TBaseValue::TBaseValue(TValueBrowser *browser, const QString &name, int page) : TBaseItem(browser, page)
{
    setText(0, name);
}

TBaseValue::~TBaseValue()
{
    if (m_editor) {
        m_editor->detach();
        m_editor->deleteLater();
    }
}

// ---- TBaseItem ---------------------------------------------------------------

bool TBaseValue::editable() const
{
    // A value row counts as editable exactly while it is enabled.
    return flags() & Qt::ItemIsEnabled;
}

QIcon TBaseValue::itemIcon() const
{
    return autoIconActive() ? autoIcon() : TBaseItem::itemIcon();
}

void TBaseValue::storeSet(bool emitChanges)
{
    // The changed test is taken before the snapshots move, and the base runs with false, so at
    // most one onItemChanged comes from this row whether the value or the check state changed.
    const bool wasChanged = m_changed || m_storedCheckState != m_checkState;
    TBaseItem::storeSet(false);
    m_stored = m_value;
    // setupValue compares against the new snapshot, so m_changed becomes false.
    setupValue();
    if (emitChanges && wasChanged && m_browser)
        m_browser->onItemChanged(this);
}

void TBaseValue::restoreSet()
{
    // Only a row with a box goes through setChecked; others just take the field, since
    // applySValue's setupValue repaints anyway.
    if (isCheckable())
        setChecked(m_storedCheckState);
    else
        m_checkState = m_storedCheckState;
    // Restoring runs validation or the special lookup again; if the validator now rejects the
    // snapshot, the live value stays as it was.
    applySValue(m_stored);
}

void TBaseValue::updateFromLinked()
{
    if (isLinked())
        setValue(readLinked(m_linked, m_linkType));
    TBaseItem::updateFromLinked();
}

void TBaseValue::updateLinked()
{
    if (isLinked())
        writeLinked(m_linked, m_linkType, m_value.value);
    TBaseItem::updateLinked();
}

void TBaseValue::writeDataSet(QSettings &settings)
{
    TBaseItem::writeDataSet(settings);
    // The base writes the check state first, so a row with no value property name still stores its
    // check.
    if (m_propertyName.isEmpty() || !m_browser)
        return;
    // The companion key "<name>.Type" tells a special code from an ordinary number when reading
    // back.
    const QString typeKey = m_propertyName + QLatin1String(".Type");
    switch (m_browser->storingPolicy()) {
    case TValueBrowser::SP_Current:
        // A special goes out as its raw code; an ordinary value passes through storageValue, which
        // subclasses may override to convert it.
        settings.setValue(m_propertyName, m_value.isSpecial() ? m_value.value : storageValue(m_value.value));
        settings.setValue(typeKey, m_value.type);
        break;
    case TValueBrowser::SP_Stored:
        settings.setValue(m_propertyName, m_stored.isSpecial() ? m_stored.value : storageValue(m_stored.value));
        settings.setValue(typeKey, m_stored.type);
        break;
    case TValueBrowser::SP_Linked:
        if (isLinked())
            settings.setValue(m_propertyName, storageValue(readLinked(m_linked, m_linkType)));
        break;
    }
}

void TBaseValue::readDataSet(QSettings &settings)
{
    TBaseItem::readDataSet(settings);
    if (m_propertyName.isEmpty() || !m_browser)
        return;
    const QString typeKey = m_propertyName + QLatin1String(".Type");
    switch (m_browser->storingPolicy()) {
    case TValueBrowser::SP_Current: {
        // The live type and value are the fallbacks, so a missing entry applies the current value
        // again, a special one included.
        const int type = settings.value(typeKey, m_value.type).toInt();
        const QVariant v = settings.value(m_propertyName, m_value.value);
        if (type == SValue::Special)
            setSpecial(v.toUInt());
        else
            setValue(v);
        break;
    }
    case TValueBrowser::SP_Stored: {
        SValue s;
        s.type = settings.value(typeKey, m_stored.type).toInt();
        s.value = settings.value(m_propertyName, m_stored.value);
        if (s.type == SValue::Special) {
            // A stored special code is kept as a number and not looked up; it only serves as the
            // snapshot setupValue compares with.
            s.value = s.value.toUInt();
        } else {
            // Bring text read back from the store into the row's own form.
            s.type = SValue::Ordinary;
            QVariant c = s.value;
            // A corrected form replaces what was read; a rejected value is kept as read rather
            // than dropped.
            if (validate(c) != TValueValidator::Rejected)
                s.value = c;
        }
        m_stored = s;
        setupValue();
        break;
    }
    case TValueBrowser::SP_Linked:
        if (isLinked()) {
            const QVariant def = readLinked(m_linked, m_linkType);
            // The setting goes to the linked variable only; the row shows it after
            // updateFromLinked.
            writeLinked(m_linked, m_linkType, settings.value(m_propertyName, def));
        }
        break;
    }
}

void TBaseValue::onEnterItem()
{
    if (!m_browser || !editable())
        return;
    m_browser->openPersistentEditor(this, 1);
    // fillEditor does nothing unless opening the persistent editor set m_editor.
    fillEditor();
}

void TBaseValue::onLeaveItem()
{
    QToolTip::hideText();
    // The editor is detached before the browser closes it and the pointer is cleared, so later
    // setupValue calls no longer refill it.
    if (m_editor)
        m_editor->detach();
    if (m_browser)
        m_browser->closePersistentEditor(this, 1);
    m_editor = nullptr;
}

void TBaseValue::setup()
{
    TBaseItem::setup();
    // Components are built at setup only for rows whose defaultShowChildren says so.
    if (defaultShowChildren())
        showChildren(true);
    setupValue();
}

void TBaseValue::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt(option);
    // Column 1 of a changed row is drawn heavier only when the browser asks for change info;
    // child-mode rows are drawn italic, with their text at half brightness through darker(200).
    if (index.column() == 1 && m_changed && m_browser && m_browser->changeInfo())
        opt.font.setWeight(75);
    if (m_childMode) {
        opt.font.setItalic(true);
        const QColor text = opt.palette.color(QPalette::Text).darker(200);
        opt.palette.setColor(QPalette::Text, text);
        opt.palette.setColor(QPalette::WindowText, text);
    }
    QItemDelegate::paint(painter, opt, index);
    drawGrid(painter, opt);
}

int TBaseValue::iconSpace() const
{
    // Unlike the base, this counts an automatic icon, as itemIcon may return autoIcon.
    return itemIcon().isNull() ? 0 : 20;
}

QWidget *TBaseValue::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const
{
    if (index.column() != 1 || !m_browser)
        return nullptr;
    // createEditor is const as a delegate method, so the row drops its constness to hand itself to
    // the list and remember the editor.
    auto *self = const_cast<TBaseValue *>(this);
    auto *list = new TDropList(parent, self);
    // String connections: the browser's slots are protected.
    QObject::connect(list, SIGNAL(picked(TItemList*,TItem*,QVariant)), m_browser,
                     SLOT(valuePicked(TItemList*,TItem*,QVariant)));
    QObject::connect(list, SIGNAL(restoreValueInvoked()), m_browser, SLOT(restoreSetCurrent()));
    // A button editor, if set, adds its buttons to the new list.
    if (m_buttonEditor)
        m_buttonEditor->createButtons(list);
    m_editor = list;
    return list;
}

void TBaseValue::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // The editor is one pixel smaller to the right and bottom, leaving room for the grid lines
    // drawGrid draws on those edges.
    editor->setGeometry(option.rect.adjusted(0, 0, -1, -1));
}

// ---- value operations ----------------------------------------------------------

bool TBaseValue::setValue(const QVariant &v)
{
    QVariant copy = v;
    // Validation works on a copy: Rejected leaves the value untouched and returns false, Corrected
    // stores the corrected copy, and otherwise the value is stored as given.
    const int r = validate(copy);
    if (r == TValueValidator::Rejected)
        return false;
    m_value.type = SValue::Ordinary;
    m_value.value = (r == TValueValidator::Corrected) ? copy : v;
    m_specialItem = nullptr;
    setupValue();
    return true;
}

void TBaseValue::setSpecial(unsigned int code)
{
    // Starting from Ordinary means code 0, a missing special list or an unknown code leaves an
    // ordinary row that keeps its previous value.
    m_value.type = SValue::Ordinary;
    m_specialItem = nullptr;
    SpecialValueList *specials = m_browser ? m_browser->specialList() : nullptr;
    if (code && specials) {
        if (TItem *item = specials->findCode(code)) {
            m_value.type = SValue::Special;
            m_value.value = code;
            m_specialItem = item;
        }
    }
    setupValue();
}

void TBaseValue::reResolveSpecial()
{
    if (!isSpecial())
        return;
    SpecialValueList *specials = m_browser ? m_browser->specialList() : nullptr;
    const unsigned int code = m_value.value.toUInt();
    // Called when the special list may have changed: a known code is resolved again to the new
    // list's item.
    if (TItem *item = specials ? specials->findCode(code) : nullptr) {
        m_specialItem = item;
    } else {
        // The new list has no such special: the row starts over as a new row does.
        m_value = SValue(SValue::Ordinary, QString());
        m_specialItem = nullptr;
    }
    setupValue();
}

SValue &TBaseValue::value()
{
    return m_value;
}

QString TBaseValue::valueText()
{
    return m_value.value.toString();
}

QVariant TBaseValue::variant()
{
    return m_value.value;
}

int TBaseValue::number() const
{
    bool ok = false;
    // Whole numbers convert directly; otherwise the value is read as a double, clamped to the int
    // range and rounded, so "2.5" gives 3, "1e12" gives INT_MAX and "abc" gives 0.
    const int n = m_value.value.toInt(&ok);
    if (ok)
        return n;
    const double d = m_value.value.toDouble(&ok);
    if (!ok)
        return 0;
    if (d >= double(INT_MAX))
        return INT_MAX;
    if (d <= double(INT_MIN))
        return INT_MIN;
    return qRound(d);
}

double TBaseValue::numberF() const
{
    return m_value.value.toDouble();
}

QString TBaseValue::string()
{
    return m_value.value.toString();
}

void TBaseValue::writeValue(QString &out) { out = string(); }
void TBaseValue::writeValue(double &out) { out = numberF(); }
void TBaseValue::writeValue(int &out) { out = number(); }
void TBaseValue::writeValue(QVariant &out) { out = variant(); }

namespace {
bool isScalar(const QVariant &v)
{
    switch (v.userType()) {
    case QMetaType::QString: case QMetaType::QByteArray: case QMetaType::Bool: case QMetaType::Int:
    case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong: case QMetaType::Double:
    case QMetaType::Float: case QMetaType::Long: case QMetaType::ULong: case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}
} // namespace

bool TBaseValue::valueChanged(const QVariant &current, const QVariant &stored)
{
    // Same types compare directly; mixed scalar types compare as text, so "5" and 5 count as
    // unchanged, while say a string against a list always counts as changed.
    if (current.userType() == stored.userType())
        return current != stored;
    // Texts and numbers compare by their text ("5" and 5 are the same value);
    // other kinds of different types differ (no guessing conversions).
    if (isScalar(current) && isScalar(stored))
        return current.toString() != stored.toString();
    return true;
}

TItemList *TBaseValue::list() const
{
    return nullptr;
}

void TBaseValue::setCurrentItem()
{
    if (!m_editor)
        return;
    if (m_specialItem && m_browser)
        m_editor->setCurrentEntry(m_browser->specialList(), m_specialItem);
    else
        m_editor->setCurrentEntry(nullptr, nullptr);
}

void TBaseValue::fillEditor()
{
    if (m_editor)
        m_editor->fill();
}

QIcon TBaseValue::autoIcon() const
{
    return QIcon();
}

bool TBaseValue::autoIconActive() const
{
    return false;
}

void TBaseValue::setupValue()
{
    // A type difference, special against ordinary, counts as changed without comparing the values.
    m_changed = (m_value.type == m_stored.type) ? valueChanged(m_value.value, m_stored.value) : true;
    const QString text = shownText();
    setText(1, text);
    setToolTip(1, text);
    if (m_specialItem)
        setIcon(1, m_specialItem->icon());
    else
        setIcon(1, itemIcon());
    // An open editor is refilled and the row kept selected, so the editor follows the new value.
    if (m_editor) {
        fillEditor();
        setSelected(true);
    }
    updateChildren();
    // A component tells its owner only when the owner is neither in child mode nor showing a
    // special; updateFromChild also ignores it while the owner refills its components.
    if (auto *owner = dynamic_cast<TBaseValue *>(parentItem()))
        if (!owner->isChildMode() && !owner->isSpecial())
            owner->updateFromChild(this);
    if (m_browser)
        m_browser->repaintItem(this);
}

bool TBaseValue::valuePicked(TItemList *list, TItem *item, const QVariant &v)
{
    // A pick from the browser's special list sets that item's code; any other pick goes through
    // validation and returns false if rejected.
    if (item && m_browser && list == m_browser->specialList()) {
        setSpecial(item->value().toUInt());
        return true;
    }
    return setValue(v);
}

int TBaseValue::validate(QVariant &v)
{
    return m_validator ? m_validator->checkValue(v) : TValueValidator::Accepted;
}

void TBaseValue::updateFromChild(TBaseValue *child)
{
    // Components changed while we refill them, and components showing a
    // special value, say nothing about us.
    if (m_updatingChildren || !child || !m_children.contains(child) || child->isSpecial())
        return;
    doUpdateFromChild(child);
}

void TBaseValue::doUpdateFromChild(TBaseValue *) {}

void TBaseValue::updateChildren()
{
    if (m_children.isEmpty() || isSpecial() || m_updatingChildren)
        return;
    // The flag blocks the components' setupValue calls from feeding back through updateFromChild
    // while they are refilled.
    m_updatingChildren = true;
    doUpdateChildren();
    m_updatingChildren = false;
}

void TBaseValue::doCreateChildren() {}
void TBaseValue::doUpdateChildren() {}

void TBaseValue::doShowChildren(bool show)
{
    // A child shows only when asked and when it sits on the browser's current page; without a
    // browser the page is not checked.
    for (TBaseValue *child : m_children)
        child->setVisible(show && (!m_browser || child->page() == m_browser->page()));
}

bool TBaseValue::acceptsTypedText() const
{
    return true;
}

TComboEditor *TBaseValue::comboEditor() const
{
    return nullptr;
}

QVariant TBaseValue::storageValue(const QVariant &v) const
{
    return v;
}

bool TBaseValue::defaultShowChildren() const
{
    return true;
}

// ---- non-virtual ------------------------------------------------------------------

void TBaseValue::setLinked(void *linked, int linkType)
{
    m_linked = linked;
    m_linkType = linkType;
}

bool TBaseValue::isLinked() const
{
    return isLinkType(m_linked, m_linkType);
}

void TBaseValue::setValidator(TValueValidator *validator)
{
    m_validator = validator;
    // A special is not validated; an ordinary value the new validator rejects becomes the BadValue
    // special, and one it corrects is replaced and shown.
    if (!validator || m_value.isSpecial())
        return;
    QVariant c = m_value.value;
    const int r = validate(c);
    if (r == TValueValidator::Rejected) {
        setSpecial(SpecialValueList::BadValue);
    } else if (r == TValueValidator::Corrected) {
        m_value.value = c;
        setupValue();
    }
}

void TBaseValue::setButtonEditor(TButtonEditor *editor)
{
    m_buttonEditor = editor;
}

void TBaseValue::allowSpecials(bool allow)
{
    m_specialsAllowed = allow;
    fillEditor();
}

void TBaseValue::showChildren(bool show)
{
    // Components are built once, under the flag so that building them does not call back into this
    // row.
    if (show && m_children.isEmpty()) {
        m_updatingChildren = true;
        doCreateChildren();
        m_updatingChildren = false;
        // The components' snapshot follows ours, so they are not marked changed.
        const SValue current = m_value;
        // The components are filled from the snapshot and each stores it; the live value is then
        // put back and the next updateChildren fills them with it, so a component differs from its
        // snapshot only where the live value does.
        m_value = m_stored;
        updateChildren();
        for (TBaseValue *child : m_children)
            child->storeSet(false);
        m_value = current;
    }
    updateChildren();
    doShowChildren(show);
}

TDropList *TBaseValue::editorWidget() const
{
    return m_editor.data();
}

QString TBaseValue::shownText()
{
    return m_specialItem ? m_specialItem->text() : valueText();
}

void TBaseValue::assignValue(const QVariant &v)
{
    // Unlike setValue there is no validation: the value is taken as given and any special is
    // dropped.
    m_value.type = SValue::Ordinary;
    m_value.value = v;
    m_specialItem = nullptr;
    setupValue();
}

void TBaseValue::applySValue(const SValue &v)
{
    // A special snapshot goes through the special lookup, an ordinary one through validation, so
    // either may leave the live value unchanged.
    if (v.isSpecial())
        setSpecial(v.value.toUInt());
    else
        setValue(v.value);
}
