/*
 * Builds the in-place row editor. TComboBox turns Shift+Esc into a restore request, both on itself
 * and on its line edit when editable, and leaves typed-text commits to its owner. TDropList lays
 * out the combo, a restore button and any button editors side by side. fill() rebuilds the combo
 * together with m_entries, one Entry per combo index, where separators and the picker entry get
 * empty entries. Activations and committed text become picked signals, m_filling stops rebuilds
 * from counting as picks, and detach stops all further signals.
 */
#include "vbx/droplist.h"

#include "vbx/basevalue.h"
#include "vbx/comboeditors.h"
#include "vbx/itemlist.h"
#include "vbx/validators.h"
#include "vbx/valuebrowser.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>

// ---- TComboBox -------------------------------------------------------------

TComboBox::TComboBox(QWidget *parent) : QComboBox(parent)
{
    // Typed text never becomes a new entry; entries come only from fill().
    setInsertPolicy(QComboBox::NoInsert);
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(1);
    connect(this, QOverload<int>::of(&QComboBox::highlighted), this, &TComboBox::onHighlight);
}

void TComboBox::setTextEditable(bool editable)
{
    if (editable == isEditable())
        return;
    setEditable(editable);
    if (editable) {
        // No inline completion: typing "D" must not turn into "Default".
        setCompleter(nullptr);
        // While editable, key presses reach the line edit rather than the combo, so this filter is
        // what sees Shift+Esc there.
        lineEdit()->installEventFilter(this);
        // QComboBox turns typed text that equals an entry into an activation of
        // that entry; TDropList::commitText decides that itself, so that a
        // special's word typed into a text row stays text.
        disconnect(lineEdit(), SIGNAL(editingFinished()), this, SLOT(_q_editingFinished()));
        disconnect(lineEdit(), SIGNAL(returnPressed()), this, SLOT(_q_returnPressed()));
    }
}

void TComboBox::onHighlight(int index)
{
    setToolTip(index >= 0 ? itemText(index) : QString());
}

bool TComboBox::isRestoreKey(QKeyEvent *event) const
{
    // Plain Escape is left to the combo; only Shift+Esc counts.
    return event->key() == Qt::Key_Escape && (event->modifiers() & Qt::ShiftModifier);
}

void TComboBox::keyPressEvent(QKeyEvent *event)
{
    if (isRestoreKey(event)) {
        emit restoreInvoked();
        event->accept();
        return;
    }
    QComboBox::keyPressEvent(event);
}

bool TComboBox::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && isRestoreKey(static_cast<QKeyEvent *>(event))) {
        emit restoreInvoked();
        // Returning true swallows the key so the line edit does not act on it.
        return true;
    }
    return QComboBox::eventFilter(watched, event);
}

// ---- TDropList ---------------------------------------------------------------

TDropList::TDropList(QWidget *parent, TBaseValue *value) : QWidget(parent), m_value(value)
{
    setAutoFillBackground(true);
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_combo = new TComboBox(this);
    m_combo->setObjectName(QStringLiteral("valueCombo"));
    m_layout->addWidget(m_combo, 1);
    m_restore = new QToolButton(this);
    m_restore->setObjectName(QStringLiteral("restoreButton"));
    m_restore->setAutoRaise(true);
    m_restore->setFocusPolicy(Qt::NoFocus);
    m_restore->setToolTip(tr("Restore previous value (Shift+Esc)"));
    // Without a browser or a revert icon, the button falls back to a text arrow.
    const QIcon revert = value && value->browser() ? value->browser()->revertIcon() : QIcon();
    if (revert.isNull())
        m_restore->setText(QStringLiteral("<"));
    else
        m_restore->setIcon(revert);
    m_layout->addWidget(m_restore);
    // Focus given to the drop list goes on to the combo.
    setFocusProxy(m_combo);

    connect(m_combo, QOverload<int>::of(&QComboBox::activated), this, &TDropList::onPickItem);
    connect(m_combo, &TComboBox::restoreInvoked, this, &TDropList::restoreValueInvoked);
    connect(m_restore, &QToolButton::clicked, this, &TDropList::restoreValueInvoked);
}

TDropList::~TDropList() = default;

void TDropList::detach()
{
    m_value = nullptr;
    // Cuts every connection of these two signals, so holders of the widget get nothing after the
    // row has gone.
    disconnect(this, &TDropList::picked, nullptr, nullptr);
    disconnect(this, &TDropList::restoreValueInvoked, nullptr, nullptr);
}

void TDropList::addButton(QWidget *button)
{
    button->setParent(this);
    m_layout->addWidget(button);
}

int TDropList::entryIndex(TItemList *list, TItem *item) const
{
    // A null item never matches, so the separator and picker entries, whose item is null, are
    // never found.
    if (!item)
        return -1;
    for (int i = 0; i < m_entries.size(); ++i)
        if (m_entries.at(i).item == item && m_entries.at(i).list == list)
            return i;
    return -1;
}

void TDropList::setCurrentEntry(TItemList *list, TItem *item)
{
    // Blocked so that selecting from code emits no index-change signals that could look like a
    // user pick.
    const bool blocked = m_combo->blockSignals(true);
    m_combo->setCurrentIndex(entryIndex(list, item));
    // The edit text is put back to the row's shown text, whichever entry was selected.
    if (m_combo->isEditable())
        m_combo->setEditText(m_shownText);
    m_combo->blockSignals(blocked);
}

void TDropList::fill()
{
    if (!m_value)
        return;
    m_filling = true;
    const bool blocked = m_combo->blockSignals(true);
    m_combo->clear();
    m_entries.clear();
    m_pickIndex = -1;
    // Set on every fill because the row decides whether it takes typed text.
    m_combo->setTextEditable(m_value->acceptsTypedText());
    if (QLineEdit *edit = m_combo->lineEdit())
        connect(edit, &QLineEdit::editingFinished, this, &TDropList::commitText, Qt::UniqueConnection);

    // Adds a separator only between groups, never first; its empty Entry keeps m_entries indexes
    // equal to combo indexes.
    auto separate = [this] {
        if (m_combo->count() > 0) {
            m_combo->insertSeparator(m_combo->count());
            m_entries.append(Entry());
        }
    };
    if (TItemList *list = m_value->list()) {
        for (TItem *item : list->items()) {
            m_combo->addItem(item->icon(), item->text());
            m_entries.append({list, item});
        }
    }
    SpecialValueList *specials = m_value->browser() ? m_value->browser()->specialList() : nullptr;
    if (m_value->isSpecialsAllowed() && specials && !specials->isEmpty()) {
        separate();
        for (TItem *item : specials->items()) {
            m_combo->addItem(item->icon(), item->text());
            m_entries.append({specials, item});
        }
    }
    if (TComboEditor *editor = m_value->comboEditor()) {
        separate();
        // Taken before the add, so it equals the new entry's index: with three list items at 0-2
        // and a separator at 3, the picker entry is 4.
        m_pickIndex = m_combo->count();
        m_combo->addItem(editor->entryText());
        m_entries.append(Entry());
    }
    m_shownText = m_value->shownText();
    m_combo->setPlaceholderText(m_shownText);
    m_combo->setToolTip(m_shownText);
    // Only a changed value has something to restore; otherwise leave the room to the value.
    m_restore->setEnabled(m_value->valueChanged());
    m_restore->setVisible(m_value->valueChanged());
    m_combo->blockSignals(blocked);
    // Runs with signals unblocked, but m_filling still makes onPickItem ignore any activation this
    // causes.
    m_value->setCurrentItem();
    // The edit text is restored last, because selecting the current item can change it.
    if (m_combo->isEditable()) {
        const bool b = m_combo->blockSignals(true);
        m_combo->setEditText(m_shownText);
        m_combo->blockSignals(b);
    }
    m_filling = false;
}

void TDropList::onPickItem(int index)
{
    if (m_filling || !m_value)
        return;
    // The picker entry is recognised by index, since its Entry in m_entries is empty.
    if (index >= 0 && index == m_pickIndex) {
        TBaseValue *value = m_value;
        // Show the value again, not the picker entry, while the dialog is open.
        fill();
        // The row is taken from the local copy made before fill() rebuilt the combo.
        if (TComboEditor *editor = value->comboEditor())
            editor->invoke(value);
        return;
    }
    // QVector::value gives a default Entry for an out-of-range index such as -1, so separators,
    // the picker entry and bad indexes all stop here with a null item.
    const Entry e = m_entries.value(index);
    if (!e.item)
        return;
    emit picked(e.list, e.item, e.item->value());
}

void TDropList::doPicked(QVariant v)
{
    if (!m_value)
        return;
    // A null list and item mark a value that does not come from any entry, such as typed text.
    emit picked(nullptr, nullptr, v);
}

void TDropList::commitText()
{
    if (!m_value || m_filling || !m_combo->isEditable())
        return;
    const QString text = m_combo->currentText();
    // Unchanged text is no edit; focus loss without typing does not apply the value again.
    if (text == m_shownText)
        return;
    // Typing an entry's text is picking the entry. A special's word is only
    // taken as the special where the row could not hold it as a value: a text
    // row stores the word "Default" as its text.
    SpecialValueList *specials = m_value->browser() ? m_value->browser()->specialList() : nullptr;
    int specialIndex = -1;
    // With list entries "Red", "Blue" and a special "Default", typing "Blue" picks entry 1 at
    // once; typing "Default" only records its index and keeps looking for an ordinary entry with
    // the same text.
    for (int i = 0; i < m_entries.size(); ++i) {
        const Entry &e = m_entries.at(i);
        if (!e.item || e.item->text() != text)
            continue;
        if (specials && e.list == static_cast<TItemList *>(specials)) {
            if (specialIndex < 0)
                specialIndex = i;
            continue;
        }
        onPickItem(i);
        return;
    }
    if (specialIndex >= 0) {
        QVariant asValue = text;
        // validate may rewrite asValue; only the verdict is used, and only a rejection turns the
        // word into the special.
        if (m_value->validate(asValue) == TValueValidator::Rejected) {
            onPickItem(specialIndex);
            return;
        }
    }
    // Text matching no entry is sent as a raw value with no list or item.
    doPicked(text);
}
