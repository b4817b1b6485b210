/*
 * A tree widget whose rows are TBaseItem objects: a delegate passes painting, editor creation and
 * editor geometry of each cell to the row itself. The add methods place typed value rows at a
 * caller-given level, using m_levels as a stack holding the last row inserted at each depth. Pages
 * come from a class-wide counter, and only rows of the shown page are visible. Bulk operations
 * (store and restore of sets, linked data, QSettings data sets) walk every row in tree order
 * through allItems. Drop-list picks arrive in valuePicked and pickValue, which let the row accept
 * the value and then emit change signals for it and its owning rows.
 */
#include "vbx/valuebrowser.h"

#include "vbx/basegroup.h"
#include "vbx/basevalue.h"
#include "vbx/colorvalue.h"
#include "vbx/droplist.h"
#include "vbx/fontvalue.h"
#include "vbx/geometryvalues.h"
#include "vbx/listvalues.h"
#include "vbx/numbervalues.h"
#include "vbx/textvalues.h"
#include "vbx/validators.h"

#include <QHeaderView>
#include <QItemDelegate>
#include <QResizeEvent>
#include <QSettings>
#include <QTreeWidgetItemIterator>

// Fallback list returned by specialList() while no browser-specific list is set.
SpecialValueList TValueBrowser::s_specialList;
// Page counter shared by all browsers, advanced only by addPage.
int TValueBrowser::s_defaultPage = 0;

namespace {

QIcon &revertIconStore()
{
    // A function-local static, so the icon is built on first use rather than at library load.
    static QIcon icon;
    return icon;
}

// Hands painting and editing of every cell to the row's own item.
class TBrowserDelegate : public QItemDelegate
{
public:
    // Parented to the browser, so the delegate is deleted with it.
    explicit TBrowserDelegate(TValueBrowser *browser) : QItemDelegate(browser), m_browser(browser) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // Rows that are not TBaseItem fall back to default painting.
        if (TBaseItem *item = m_browser->baseItemFromIndex(index))
            item->paint(painter, option, index);
        else
            QItemDelegate::paint(painter, option, index);
    }

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override
    {
        if (TBaseItem *item = m_browser->baseItemFromIndex(index))
            return item->createEditor(parent, option, index);
        return nullptr;
    }

    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override
    {
        if (TBaseItem *item = m_browser->baseItemFromIndex(index))
            item->updateEditorGeometry(editor, option, index);
        else
            QItemDelegate::updateEditorGeometry(editor, option, index);
    }

    // Editors apply their values through picks, never through the model.
    void setEditorData(QWidget *, const QModelIndex &) const override {}
    void setModelData(QWidget *, QAbstractItemModel *, const QModelIndex &) const override {}

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize s = QItemDelegate::sizeHint(option, index);
        // Row height never drops below the browser's default. With uniform row heights, the view
        // can take one row's hint for all rows.
        s.setHeight(qMax(s.height(), int(m_browser->itemDefHeight())));
        return s;
    }

private:
    TValueBrowser *m_browser;
};

} // namespace

TValueBrowser::TValueBrowser(QWidget *parent, unsigned int itemDefHeight)
    : QTreeWidget(parent), m_itemDefHeight(itemDefHeight), m_revertIcon(defaultRevertIcon())
{
    // Type registration runs before any row exists.
    vbx::registerTypes();
    // The default page is class-wide and other browsers may be filling pages
    // right now: leave it alone and show the page new rows land on.
    m_page = s_defaultPage;
    setRootIsDecorated(true);
    setIndentation(12);
    setUniformRowHeights(true);
    setColumnCount(2);
    setHeaderLabels({tr("Property"), tr("Value")});
    // The delegate sends each cell's painting and editing to its own row, through
    // baseItemFromIndex.
    setItemDelegate(new TBrowserDelegate(this));
    // Rows open their own persistent editors when entered.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setAllColumnsShowFocus(true);
    header()->setStretchLastSection(true);
    // Changing the current row is what makes rows open and close their editors (see
    // selectionChanged).
    connect(this, &QTreeWidget::currentItemChanged, this, &TValueBrowser::selectionChanged);
    // QOverload picks the (QTreeWidgetItem *, int) slot, because onItemChanged also has a
    // TBaseItem overload.
    connect(this, &QTreeWidget::itemChanged, this,
            QOverload<QTreeWidgetItem *, int>::of(&TValueBrowser::onItemChanged));
    connect(this, &QTreeWidget::itemClicked, this, &TValueBrowser::onItemClicked);
}

TValueBrowser::~TValueBrowser()
{
    // Delete the rows while our members live: rows unregister themselves
    // from the level stack, and their editors must not call back into us.
    blockSignals(true);
    if (auto *current = dynamic_cast<TBaseItem *>(currentItem()))
        current->onLeaveItem();
    // The level stack is emptied before the rows go, so it never holds deleted rows.
    m_levels.clear();
    QTreeWidget::clear();
}

QIcon TValueBrowser::defaultRevertIcon()
{
    QIcon &icon = revertIconStore();
    if (icon.isNull())
        icon = QIcon(QStringLiteral(":/vbx/images/revert.png"));
    return icon;
}

void TValueBrowser::setDefaultRevertIcon(const QIcon &icon)
{
    revertIconStore() = icon;
}

// ---- building -------------------------------------------------------------

bool TValueBrowser::insertItem(int level, TBaseItem *item)
{
    // The parent is the stack entry one level up, but never deeper than the stack: with the stack
    // [A], level 3 gives min(2, 0) = 0, so the row becomes A's child at depth 1. Level 0 gives -1,
    // so the row goes to the top level.
    int parentLevel = qMin(level - 1, m_levels.size() - 1);
    if (parentLevel < 0)
        addTopLevelItem(item);
    else
        m_levels.at(parentLevel)->addChild(item);
    const int own = parentLevel + 1;
    // The new row replaces the entry at its own depth. Deeper entries stay in the stack.
    if (own < m_levels.size())
        m_levels[own] = item;
    else
        m_levels.append(item);
    // setup runs only after the row has its place in the tree.
    item->setup();
    // An item of another page than the one shown stays hidden until its page is.
    if (item->page() != m_page)
        item->setVisible(false);
    // Always true. Callers learn nothing from the result.
    return true;
}

TBaseGroup *TValueBrowser::addGroup(const QString &name, const QString &sectionName, bool light)
{
    // An empty name creates no row and returns nullptr.
    if (name.isEmpty())
        return nullptr;
    // A section row starts a fresh level stack but is no parent itself: the
    // values after it are top-level rows (level 0) that data sets store under
    // its section. setItemLevel(group, 0) nests values under it instead.
    m_levels.clear();
    // Inserted at level 0 on an empty stack, so the group is a top-level row.
    auto *group = new TBaseGroup(this, name, sectionName, light);
    insertItem(0, group);
    m_levels.clear();
    return group;
}

// The row is in the tree before hint, property name, link and validator are set. A null validator
// leaves the row's validator untouched.
template <class T>
T *TValueBrowser::addTyped(int level, T *value, const QString &hint, const QString &propertyName, void *linked,
                           int linkType, TValueValidator *validator)
{
    insertItem(level, value);
    value->setHint(hint);
    value->setPropertyName(propertyName);
    value->setLinked(linked, linkType);
    if (validator)
        value->setValidator(validator);
    return value;
}

TBaseValue *TValueBrowser::addValue(int level, const QString &name, const QString &hint,
                                    const QString &propertyName, void *linked, int linkType,
                                    TValueValidator *validator)
{
    // Each add method refuses a negative level or an empty name with nullptr, before anything is
    // allocated.
    if (level < 0 || name.isEmpty())
        return nullptr;
    return addTyped(level, new TBaseValue(this, name), hint, propertyName, linked, linkType, validator);
}

TIntegerValue *TValueBrowser::addInt(int level, const QString &name, const QString &hint,
                                     const QString &propertyName, void *linked, int linkType,
                                     TIntValidator *validator)
{
    if (level < 0 || name.isEmpty())
        return nullptr;
    return addTyped(level, new TIntegerValue(this, name), hint, propertyName, linked, linkType, validator);
}

TDoubleValue *TValueBrowser::addReal(int level, const QString &name, const QString &hint,
                                     const QString &propertyName, void *linked, int linkType,
                                     TDoubleValidator *validator)
{
    if (level < 0 || name.isEmpty())
        return nullptr;
    return addTyped(level, new TDoubleValue(this, name), hint, propertyName, linked, linkType, validator);
}

TBoolValue *TValueBrowser::addBool(int level, const QString &name, const QString &hint,
                                   const QString &propertyName, void *linked)
{
    if (level < 0 || name.isEmpty())
        return nullptr;
    return addTyped(level, new TBoolValue(this, name), hint, propertyName, linked, LT_Bool, nullptr);
}

TTextValue *TValueBrowser::addText(int level, const QString &name, const QString &hint,
                                   const QString &propertyName, void *linked)
{
    if (level < 0 || name.isEmpty())
        return nullptr;
    return addTyped(level, new TTextValue(this, name), hint, propertyName, linked, LT_String, nullptr);
}

TPathValue *TValueBrowser::addPath(int level, const QString &name, const QString &hint,
                                   const QString &propertyName, void *linked)
{
    if (level < 0 || name.isEmpty())
        return nullptr;
    return addTyped(level, new TPathValue(this, name), hint, propertyName, linked, LT_String, nullptr);
}

TColorValue *TValueBrowser::addColor(int level, const QString &name, const QString &hint,
                                     const QString &propertyName, void *linked, TColorList *list)
{
    if (level < 0 || name.isEmpty())
        return nullptr;
    return addTyped(level, new TColorValue(this, name, list), hint, propertyName, linked, LT_Color, nullptr);
}

TListValue *TValueBrowser::addList(int level, const QString &name, const QString &hint,
                                   const QString &propertyName, void *linked, int linkType, TItemList *list,
                                   bool ownValues, bool listAppending)
{
    if (level < 0 || name.isEmpty())
        return nullptr;
    // Owning and appending modes are set before the row is inserted and linked.
    auto *value = new TListValue(this, name, list);
    value->setOwnValues(ownValues);
    value->setListAppending(listAppending);
    return addTyped(level, value, hint, propertyName, linked, linkType, nullptr);
}

TFontValue *TValueBrowser::addFont(int level, const QString &name, const QString &hint,
                                   const QString &propertyName, void *linked, TFontList *list)
{
    if (level < 0 || name.isEmpty())
        return nullptr;
    return addTyped(level, new TFontValue(this, name, list), hint, propertyName, linked, LT_Font, nullptr);
}

TPointValue *TValueBrowser::addPoint(int level, const QString &name, const QString &hint,
                                     const QString &propertyName, void *linked, TPointValidator *validator)
{
    if (level < 0 || name.isEmpty())
        return nullptr;
    return addTyped(level, new TPointValue(this, name), hint, propertyName, linked, LT_Point, validator);
}

TSizeValue *TValueBrowser::addSize(int level, const QString &name, const QString &hint,
                                   const QString &propertyName, void *linked, TSizeValidator *validator)
{
    if (level < 0 || name.isEmpty())
        return nullptr;
    return addTyped(level, new TSizeValue(this, name), hint, propertyName, linked, LT_Size, validator);
}

TRectValue *TValueBrowser::addRect(int level, const QString &name, const QString &hint,
                                   const QString &propertyName, void *linked, TRectValidator *validator)
{
    if (level < 0 || name.isEmpty())
        return nullptr;
    return addTyped(level, new TRectValue(this, name), hint, propertyName, linked, LT_Rect, validator);
}

TRangeValue *TValueBrowser::addRange(int level, const QString &name, const QString &hint,
                                     const QString &propertyName, void *linked, TRangeValidator *validator)
{
    if (level < 0 || name.isEmpty())
        return nullptr;
    // A range is linked as LT_Point, matching the QPointF its validator produces.
    return addTyped(level, new TRangeValue(this, name), hint, propertyName, linked, LT_Point, validator);
}

int TValueBrowser::addPage()
{
    // Page 0 is the start, so the first call returns 1. The shown page of this browser does not
    // change.
    return ++s_defaultPage;
}

// The row is put into the stack without moving it in the tree, so the next row at level + 1
// becomes its child. A level past the stack appends at the next free slot: on an empty stack,
// level 3 stores the row at slot 0.
void TValueBrowser::setItemLevel(TBaseItem *item, int level)
{
    if (!item || level < 0)
        return;
    if (level < m_levels.size())
        m_levels[level] = item;
    else
        m_levels.append(item);
}

QList<TBaseItem *> TValueBrowser::allItems() const
{
    QList<TBaseItem *> items;
    // Pre-order walk over all rows, hidden ones and other pages included. Rows that are not
    // TBaseItem are skipped. const_cast is needed because the iterator takes a non-const tree.
    for (QTreeWidgetItemIterator it(const_cast<TValueBrowser *>(this)); *it; ++it)
        if (auto *item = dynamic_cast<TBaseItem *>(*it))
            items.append(item);
    return items;
}

TBaseItem *TValueBrowser::getItem(int index) const
{
    if (index < 0)
        return nullptr;
    // The index counts every row in pre-order, including rows that are not TBaseItem; such a row
    // yields nullptr. The search is linear.
    int i = 0;
    for (QTreeWidgetItemIterator it(const_cast<TValueBrowser *>(this)); *it; ++it, ++i)
        if (i == index)
            return dynamic_cast<TBaseItem *>(*it);
    return nullptr;
}

TBaseItem *TValueBrowser::baseItemFromIndex(const QModelIndex &index) const
{
    // An index from another model yields nullptr instead of a wrong row.
    if (!index.isValid() || index.model() != model())
        return nullptr;
    return dynamic_cast<TBaseItem *>(itemFromIndex(index));
}

QModelIndex TValueBrowser::indexOfItem(const TBaseItem *item, int column) const
{
    return indexFromItem(const_cast<TBaseItem *>(item), column);
}

void TValueBrowser::repaintItem(TBaseItem *item)
{
    // Rows of other trees, and null, are ignored. Each column's cell rectangle is invalidated.
    if (!item || item->treeWidget() != this)
        return;
    for (int c = 0; c < columnCount(); ++c)
        viewport()->update(visualRect(indexFromItem(item, c)));
}

// ---- settings of the browser ------------------------------------------------

void TValueBrowser::setSpecialList(SpecialValueList *list, bool deleteOld)
{
    SpecialValueList *old = m_specialList;
    // A null list makes specialList() fall back to the class-wide list.
    m_specialList = list;
    // Rows showing a special and open editors point into the old list: move
    // them onto the new one before the old one may go.
    for (TBaseItem *item : allItems()) {
        auto *value = dynamic_cast<TBaseValue *>(item);
        if (!value)
            continue;
        if (value->isSpecial())
            value->reResolveSpecial();
        else if (value->editorWidget())
            value->fillEditor();
    }
    // The class-wide list is never deleted, and passing the current list again keeps it.
    if (deleteOld && old && old != list && old != &s_specialList)
        delete old;
}

SpecialValueList *TValueBrowser::specialList() const
{
    return m_specialList ? m_specialList : &s_specialList;
}

void TValueBrowser::setChangeInfo(bool on)
{
    m_changeInfo = on;
    // The whole viewport is repainted, so every visible row is redrawn with the new setting.
    viewport()->update();
}

void TValueBrowser::setWidthScale(unsigned int percent)
{
    // The percentage is capped at 100. At 40% of a 500-pixel viewport, the first column gets 200
    // pixels.
    m_widthScale = qMin(percent, 100u);
    setColumnWidth(0, int(m_widthScale * unsigned(viewport()->width()) / 100));
}

void TValueBrowser::resizeEvent(QResizeEvent *event)
{
    // Scroll areas hand the viewport's resize here: its width is the one to share.
    QTreeWidget::resizeEvent(event);
    // The scale is applied again on every resize. qMax keeps an invalid width of -1 from wrapping
    // when converted to unsigned.
    setColumnWidth(0, int(m_widthScale * unsigned(qMax(0, event->size().width())) / 100));
}

// ---- slots ---------------------------------------------------------------

void TValueBrowser::clear()
{
    // Leave the current row first so its editor closes cleanly.
    if (auto *current = dynamic_cast<TBaseItem *>(currentItem())) {
        // blockSignals returns the earlier state, which is put back afterwards, so nested blocking
        // is kept.
        const bool blocked = blockSignals(true);
        current->onLeaveItem();
        blockSignals(blocked);
    }
    m_levels.clear();
    QTreeWidget::clear();
    // The default page belongs to every browser; rows added next land on it.
    m_page = s_defaultPage;
}

void TValueBrowser::switchPage(int page)
{
    // Asking for the shown page does nothing.
    if (page == m_page)
        return;
    m_page = page;
    for (TBaseItem *item : allItems())
        item->setVisible(item->page() == page);
}

void TValueBrowser::switchPage(QModelIndex index)
{
    // The index's row number is taken as the page: row 2 of a page list shows page 2.
    if (index.isValid())
        switchPage(index.row());
}

void TValueBrowser::storeSet(bool emitChanges)
{
    for (TBaseItem *item : allItems())
        item->storeSet(emitChanges);
}

void TValueBrowser::storeSet()
{
    // The argument-free slot stores without emitting changes.
    storeSet(false);
}

void TValueBrowser::restoreSet()
{
    for (TBaseItem *item : allItems())
        item->restoreSet();
}

void TValueBrowser::updateFromLinked()
{
    for (TBaseItem *item : allItems())
        item->updateFromLinked();
}

void TValueBrowser::updateLinked()
{
    for (TBaseItem *item : allItems())
        item->updateLinked();
}

void TValueBrowser::selectionChanged(QTreeWidgetItem *item, QTreeWidgetItem *prevItem)
{
    auto *cur = dynamic_cast<TBaseItem *>(item);
    auto *prev = dynamic_cast<TBaseItem *>(prevItem);
    // The old row is left before the new one is entered. Signals stay blocked meanwhile, so editor
    // setup and teardown emit nothing from the tree.
    const bool blocked = blockSignals(true);
    if (prev)
        prev->onLeaveItem();
    if (cur)
        cur->onEnterItem();
    blockSignals(blocked);
    const QString hint = cur ? cur->hint() : QString();
    // A row that is not TBaseItem gives an empty hint, a null row and an empty name.
    emit HintChanged(hint, cur, cur ? cur->text(0) : QString());
    emit ItemHint(hint);
}

void TValueBrowser::onItemChanged(QTreeWidgetItem *item, int column)
{
    if (auto *base = dynamic_cast<TBaseItem *>(item)) {
        // Column 0 edits are check-box toggles, so the row takes its check state before handling
        // the change.
        if (column == 0)
            base->takeCheckStateFromRow();
        base->onChangeItem(column);
    }
}

void TValueBrowser::onItemChanged(TBaseItem *item)
{
    emit ItemChanged(item);
}

void TValueBrowser::valuePicked(TItemList *list, TItem *item, QVariant value)
{
    auto *editor = qobject_cast<TDropList *>(sender());
    // A drop-list editor names its own row. Without one, for example on a direct call, the current
    // row is used.
    TBaseValue *row = editor ? editor->value() : dynamic_cast<TBaseValue *>(currentItem());
    if (row)
        pickValue(row, list, item, value);
}

bool TValueBrowser::pickValue(TBaseValue *row, TItemList *list, TItem *item, const QVariant &v)
{
    // Rows of another browser are refused.
    if (!row || row->browser() != this)
        return false;
    const SValue before = row->value();
    const bool accepted = row->valuePicked(list, item, v);
    if (!accepted) {
        // A refused value leaves the previous one; show it again.
        row->fillEditor();
        return false;
    }
    // ItemChanged fires only when the value really changed, while ValuePicked fires for every
    // accepted pick.
    if (row->value() != before) {
        onItemChanged(row);
        // A component's change is a change of the value it belongs to.
        TBaseValue *part = row;
        // Each child-mode row also reports its owning value. The walk stops at the first parent
        // that is not a TBaseValue, such as a group.
        while (part->isChildMode()) {
            auto *owner = dynamic_cast<TBaseValue *>(part->parentItem());
            if (!owner)
                break;
            onItemChanged(owner);
            part = owner;
        }
    }
    emit ValuePicked(row, row->value());
    return true;
}

void TValueBrowser::restoreSetCurrent()
{
    auto *editor = qobject_cast<TDropList *>(sender());
    // The row comes from the sender or the current row, as in valuePicked.
    TBaseItem *item = editor ? editor->value() : dynamic_cast<TBaseItem *>(currentItem());
    if (!item)
        return;
    auto *value = dynamic_cast<TBaseValue *>(item);
    const SValue before = value ? value->value() : SValue();
    const Qt::CheckState check = item->checked();
    item->restoreSet();
    // A change is reported only if the value or the check state moved. A row that is not a value
    // is compared by check state alone.
    if ((value && value->value() != before) || item->checked() != check)
        onItemChanged(item);
}

void TValueBrowser::onItemClicked(QTreeWidgetItem *item, int column)
{
    if (auto *base = dynamic_cast<TBaseItem *>(item))
        base->onClickItem(column);
}

// ---- data sets -------------------------------------------------------------

void TValueBrowser::beginSection(QSettings &settings, const QString &section)
{
    // Any open group is closed first, so sections never nest, and at most one group opened here is
    // open at a time.
    endSection(settings);
    settings.beginGroup(section);
    m_sectionOpen = true;
}

void TValueBrowser::endSection(QSettings &settings)
{
    if (m_sectionOpen) {
        settings.endGroup();
        m_sectionOpen = false;
    }
}

void TValueBrowser::writeDataSet(QSettings &settings)
{
    // The flag starts false, so the final endSection closes only a group opened during this pass
    // and leaves the caller's own QSettings group open.
    m_sectionOpen = false;
    for (TBaseItem *item : allItems())
        item->writeDataSet(settings);
    endSection(settings);
}

void TValueBrowser::readDataSet(QSettings &settings)
{
    // Reading follows the same row order and section handling as writing, so values are read from
    // the sections they were written to.
    m_sectionOpen = false;
    for (TBaseItem *item : allItems())
        item->readDataSet(settings);
    endSection(settings);
}
