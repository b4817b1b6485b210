/*
 * Implements the behaviour shared by every row of the value browser: a check state that can be
 * mirrored to a linked variable, snapshotted, and written to or read from QSettings under the
 * browser's storing policy. The live state sits in m_checkState and the snapshot in
 * m_storedCheckState. setChecked keeps the visible box in step and asks the browser to repaint,
 * while storeSet and takeCheckStateFromRow report real changes through the browser's
 * onItemChanged. Painting is QItemDelegate's, plus grid lines on each cell's right and bottom
 * edges, and most virtuals here are defaults that value rows override.
 */
#include "vbx/baseitem.h"

#include "linkio_p.h"
#include "vbx/basevalue.h"
#include "vbx/valuebrowser.h"

#include <QPainter>
#include <QSettings>

using namespace vbx::detail;

namespace {

// Check links hold numbers, booleans, texts or variants; the other codes cannot.
bool isCheckLinkType(const void *p, int type)
{
    // A null pointer never counts as linked, whatever its code; otherwise only codes 0 through 9
    // and 15 pass, so the header's default code 8 is accepted.
    return p && ((type >= 0 && type <= 9) || type == 15);
}

// Maps a stored number back to a check state: 0 is Unchecked, 1 PartiallyChecked, and any other
// number, say 2 or a stray 7, becomes Checked.
Qt::CheckState stateOf(uint n)
{
    return n == 0 ? Qt::Unchecked : (n == 1 ? Qt::PartiallyChecked : Qt::Checked);
}

} // namespace

TBaseItem::TBaseItem(TValueBrowser *browser, int page) : QTreeWidgetItem(QTreeWidgetItem::UserType), m_browser(browser)
{
    // The page is sticky: an item built with page 3 makes 3 the browser-wide default, so every
    // later item built with page -1 lands on page 3 until another explicit page is given.
    if (page >= 0) {
        m_page = page;
        TValueBrowser::s_defaultPage = page;
    } else {
        m_page = TValueBrowser::s_defaultPage;
    }
    setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    // Both states start from column 0's state, so they agree and a fresh row is not reported as
    // changed by storeSet.
    m_checkState = m_storedCheckState = checkState(0);
}

TBaseItem::~TBaseItem()
{
    // The browser's level list holds raw pointers to rows, so a deleted row must leave it.
    if (m_browser)
        m_browser->m_levels.removeAll(this);
}

void TBaseItem::setEnabled(bool enabled)
{
    setDisabled(!enabled);
    // A current row that gets disabled leaves first, so a value row closes its editor instead of
    // keeping it open on a disabled row.
    if (!enabled && m_browser && m_browser->currentItem() == this)
        onLeaveItem();
}

void TBaseItem::setVisible(bool visible)
{
    // The flag is kept besides the hidden state because setup applies it again once the row sits
    // in the tree.
    m_visible = visible;
    setHidden(!visible);
}

void TBaseItem::setHint(const QString &hint)
{
    m_hint = hint;
    setToolTip(0, hint);
}

QIcon TBaseItem::itemIcon() const
{
    return m_icon;
}

bool TBaseItem::visible() const
{
    return m_visible;
}

void TBaseItem::storeSet(bool emitChanges)
{
    // The difference is taken before the snapshot is overwritten; a change is reported only when
    // asked for and only when the check state moved since the last snapshot.
    const bool differed = m_storedCheckState != m_checkState;
    m_storedCheckState = m_checkState;
    if (emitChanges && differed && m_browser)
        m_browser->onItemChanged(this);
}

void TBaseItem::restoreSet()
{
    // Restoring goes through setChecked, so the box and the repaint follow the snapshot.
    setChecked(m_storedCheckState);
}

void TBaseItem::updateFromLinked()
{
    readCheckLink();
}

void TBaseItem::updateLinked()
{
    writeCheckLink();
}

void TBaseItem::writeDataSet(QSettings &settings)
{
    writeCheckDataSet(settings);
}

void TBaseItem::readDataSet(QSettings &settings)
{
    readCheckDataSet(settings);
}

void TBaseItem::onEnterItem() {}
void TBaseItem::onLeaveItem() {}
void TBaseItem::onClickItem(int) {}
void TBaseItem::onChangeItem(int) {}

void TBaseItem::setup()
{
    // Only a positive default height fixes the row height; the width of 0 leaves the width to the
    // view.
    if (m_browser && m_browser->itemDefHeight() > 0)
        setSizeHint(0, QSize(0, int(m_browser->itemDefHeight())));
    setHidden(!m_visible);
    setExpanded(true);
}

void TBaseItem::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QItemDelegate::paint(painter, option, index);
    drawGrid(painter, option);
}

int TBaseItem::iconSpace() const
{
    // Reserves 20 for a set icon and nothing otherwise; value rows override this to count their
    // automatic icon too.
    return m_icon.isNull() ? 0 : 20;
}

void TBaseItem::setItemIcon(const QIcon &icon)
{
    m_icon = icon;
    // Value rows show their icon in column 1 through setupValue, which may pick a special's icon
    // instead, so only other rows put it in column 0.
    if (auto *value = dynamic_cast<TBaseValue *>(this))
        value->setupValue();
    else
        setIcon(0, icon);
}

void TBaseItem::setCheckable(bool on)
{
    if (on) {
        setFlags(flags() | Qt::ItemIsUserCheckable);
        setCheckState(0, m_checkState);
    } else {
        setFlags(flags() & ~Qt::ItemIsUserCheckable);
        // Clearing the role removes the box; m_checkState is kept, so making the row checkable
        // again shows the same state.
        setData(0, Qt::CheckStateRole, QVariant());
    }
}

bool TBaseItem::isCheckable() const
{
    return flags() & Qt::ItemIsUserCheckable;
}

void TBaseItem::setChecked(Qt::CheckState state)
{
    m_checkState = state;
    // The model is written only for a row with a box and only when its state differs; m_checkState
    // is updated either way, so a row made checkable later shows it.
    if (isCheckable() && checkState(0) != state)
        setCheckState(0, state);
    if (m_browser)
        m_browser->repaintItem(this);
}

void TBaseItem::setCheckLinked(void *linked, int linkType)
{
    m_checkLinked = linked;
    m_checkLinkType = linkType;
}

void TBaseItem::addCheckProperty(const QString &name, void *linked, int linkType)
{
    // The row is made checkable first, so later setChecked calls reach the box.
    setCheckable(true);
    setCheckPropertyName(name);
    setCheckLinked(linked, linkType);
}

void TBaseItem::setItemLevel(int level)
{
    if (m_browser)
        m_browser->setItemLevel(this, level);
}

bool TBaseItem::isCheckLinked() const
{
    return isCheckLinkType(m_checkLinked, m_checkLinkType);
}

TBaseItem *TBaseItem::parentItem() const
{
    return dynamic_cast<TBaseItem *>(QTreeWidgetItem::parent());
}

void TBaseItem::drawDisplay(QPainter *painter, const QStyleOptionViewItem &option, const QRect &rect,
                            const QString &text) const
{
    QItemDelegate::drawDisplay(painter, option, rect, text);
}

void TBaseItem::drawGrid(QPainter *painter, const QStyleOptionViewItem &option) const
{
    painter->save();
    painter->setPen(option.palette.color(QPalette::Midlight));
    const QRect r = option.rect;
    painter->drawLine(r.topRight(), r.bottomRight());
    painter->drawLine(r.bottomLeft(), r.bottomRight());
    painter->restore();
}

void TBaseItem::readCheckLink()
{
    if (isCheckLinked())
        setChecked(readCheckLinked(m_checkLinked, m_checkLinkType));
}

void TBaseItem::writeCheckLink()
{
    if (isCheckLinked())
        writeCheckLinked(m_checkLinked, m_checkLinkType, m_checkState);
}

void TBaseItem::takeCheckStateFromRow()
{
    // Handles a click on the box: rows without a box are ignored, and onItemChanged fires only
    // when the model's state differs from m_checkState.
    if (!isCheckable())
        return;
    const Qt::CheckState s = checkState(0);
    if (s == m_checkState)
        return;
    m_checkState = s;
    if (m_browser)
        m_browser->onItemChanged(this);
}

void TBaseItem::writeCheckDataSet(QSettings &settings)
{
    // A row without a property name, or without a browser to give the policy, stores and reads
    // nothing.
    if (m_checkPropertyName.isEmpty() || !m_browser)
        return;
    // SP_Current writes the live state, SP_Stored the snapshot, SP_Linked the linked variable;
    // each goes out as an unsigned number that stateOf reads back.
    switch (m_browser->storingPolicy()) {
    case TValueBrowser::SP_Current:
        settings.setValue(m_checkPropertyName, uint(m_checkState));
        break;
    case TValueBrowser::SP_Stored:
        settings.setValue(m_checkPropertyName, uint(m_storedCheckState));
        break;
    case TValueBrowser::SP_Linked:
        if (isCheckLinked())
            settings.setValue(m_checkPropertyName, uint(readCheckLinked(m_checkLinked, m_checkLinkType)));
        break;
    }
}

void TBaseItem::readCheckDataSet(QSettings &settings)
{
    if (m_checkPropertyName.isEmpty() || !m_browser)
        return;
    switch (m_browser->storingPolicy()) {
    case TValueBrowser::SP_Current:
        // The live state is the fallback, so a missing key leaves it as it is.
        setChecked(stateOf(settings.value(m_checkPropertyName, uint(m_checkState)).toUInt()));
        break;
    case TValueBrowser::SP_Stored:
        // Only the snapshot is replaced and the live state stays, so the row is repainted to
        // reflect the new snapshot.
        m_storedCheckState = stateOf(settings.value(m_checkPropertyName, uint(m_storedCheckState)).toUInt());
        m_browser->repaintItem(this);
        break;
    case TValueBrowser::SP_Linked:
        if (isCheckLinked()) {
            // The linked variable's own state is the fallback, so a missing key writes it back
            // unchanged; the row itself only follows after updateFromLinked.
            const uint def = uint(readCheckLinked(m_checkLinked, m_checkLinkType));
            writeCheckLinked(m_checkLinked, m_checkLinkType, stateOf(settings.value(m_checkPropertyName, def).toUInt()));
        }
        break;
    }
}
