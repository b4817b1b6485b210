#pragma once
// TValueBrowser: a two-column property grid ("Property", "Value") of typed
// value rows with in-place editors, validation, snapshots of the values,
// links to application variables, pages and QSettings data sets.
#include "vbx/itemlist.h"
#include "vbx/svalue.h"

#include <QIcon>
#include <QList>
#include <QModelIndex>
#include <QTreeWidget>

class QSettings;
class TBaseItem;
class TBaseGroup;
class TBaseValue;
class TIntegerValue;
class TDoubleValue;
class TBoolValue;
class TTextValue;
class TPathValue;
class TColorValue;
class TListValue;
class TFontValue;
class TPointValue;
class TSizeValue;
class TRectValue;
class TRangeValue;
class TColorList;
class TFontList;
class TValueValidator;
class TIntValidator;
class TDoubleValidator;
class TPointValidator;
class TSizeValidator;
class TRectValidator;
class TRangeValidator;
class TDropList;

// Link type codes: what a linked pointer points to. Codes >= 16 (or a null
// pointer) mean "not linked".
enum ELinkType {
    LT_Int = 0, LT_UInt = 1, LT_Long = 2, LT_ULong = 3, LT_Int64 = 4, LT_UInt64 = 5,
    LT_Float = 6, LT_Double = 7, LT_Bool = 8, LT_String = 9, LT_Color = 10, LT_Font = 11,
    LT_Size = 12, LT_Point = 13, LT_Rect = 14, LT_Variant = 15, LT_None = 16
};

class VBX_EXPORT TValueBrowser : public QTreeWidget
{
    Q_OBJECT
public:
    // What a data set holds: 0 the current values, 1 the stored snapshot,
    // 2 only the linked variables (rows untouched).
    enum EStoringPolicy { SP_Current = 0, SP_Stored = 1, SP_Linked = 2 };

    explicit TValueBrowser(QWidget *parent = nullptr, unsigned int itemDefHeight = 20);
    ~TValueBrowser() override;

    // ---- building ----
    // A top-level section row. It clears the level stack and does not enter
    // it, so the values that follow (level 0) are top-level rows after it.
    TBaseGroup *addGroup(const QString &name, const QString &sectionName = QString(), bool light = false);
    TBaseValue *addValue(int level, const QString &name, const QString &hint = QString(),
                         const QString &propertyName = QString(), void *linked = nullptr, int linkType = LT_None,
                         TValueValidator *validator = nullptr);
    TIntegerValue *addInt(int level, const QString &name, const QString &hint = QString(),
                          const QString &propertyName = QString(), void *linked = nullptr, int linkType = LT_Int,
                          TIntValidator *validator = nullptr);
    TDoubleValue *addReal(int level, const QString &name, const QString &hint = QString(),
                          const QString &propertyName = QString(), void *linked = nullptr, int linkType = LT_Double,
                          TDoubleValidator *validator = nullptr);
    TBoolValue *addBool(int level, const QString &name, const QString &hint = QString(),
                        const QString &propertyName = QString(), void *linked = nullptr);
    TTextValue *addText(int level, const QString &name, const QString &hint = QString(),
                        const QString &propertyName = QString(), void *linked = nullptr);
    TPathValue *addPath(int level, const QString &name, const QString &hint = QString(),
                        const QString &propertyName = QString(), void *linked = nullptr);
    TColorValue *addColor(int level, const QString &name, const QString &hint = QString(),
                          const QString &propertyName = QString(), void *linked = nullptr, TColorList *list = nullptr);
    // ownValues: typed values outside the list are accepted; listAppending:
    // accepted values are appended to the list.
    TListValue *addList(int level, const QString &name, const QString &hint, const QString &propertyName,
                        void *linked, int linkType, TItemList *list, bool ownValues, bool listAppending);
    TFontValue *addFont(int level, const QString &name, const QString &hint = QString(),
                        const QString &propertyName = QString(), void *linked = nullptr, TFontList *list = nullptr);
    TPointValue *addPoint(int level, const QString &name, const QString &hint = QString(),
                          const QString &propertyName = QString(), void *linked = nullptr,
                          TPointValidator *validator = nullptr);
    TSizeValue *addSize(int level, const QString &name, const QString &hint = QString(),
                        const QString &propertyName = QString(), void *linked = nullptr,
                        TSizeValidator *validator = nullptr);
    TRectValue *addRect(int level, const QString &name, const QString &hint = QString(),
                        const QString &propertyName = QString(), void *linked = nullptr,
                        TRectValidator *validator = nullptr);
    // A range links to a QPoint variable (code 13): linked ranges are whole numbers.
    TRangeValue *addRange(int level, const QString &name, const QString &hint = QString(),
                          const QString &propertyName = QString(), void *linked = nullptr,
                          TRangeValidator *validator = nullptr);
    // Items added afterwards land on a new page; returns its number.
    int addPage();
    // Makes item the level stack's entry at level, so values added at
    // level + 1 become its children.
    void setItemLevel(TBaseItem *item, int level);
    // The item at position index in tree order (pre-order), or null.
    TBaseItem *getItem(int index) const;
    // Every item in tree order.
    QList<TBaseItem *> allItems() const;

    // ---- data sets ----
    void writeDataSet(QSettings &settings);
    void readDataSet(QSettings &settings);
    void setStoringPolicy(EStoringPolicy policy) { m_policy = policy; }
    EStoringPolicy storingPolicy() const { return m_policy; }

    // ---- settings of the browser ----
    // A null list falls back to the standard s_specialList.
    void setSpecialList(SpecialValueList *list, bool deleteOld = false);
    SpecialValueList *specialList() const;
    void setChangeInfo(bool on);
    bool changeInfo() const { return m_changeInfo; }
    bool checkEditor() const { return m_checkEditor; }
    void setRevertIcon(const QIcon &icon) { m_revertIcon = icon; }
    QIcon revertIcon() const { return m_revertIcon; }
    void setWidthScale(unsigned int percent);
    unsigned int widthScale() const { return m_widthScale; }
    unsigned int itemDefHeight() const { return m_itemDefHeight; }
    int page() const { return m_page; }

    // The item of a model index (null for an index of another view).
    TBaseItem *baseItemFromIndex(const QModelIndex &index) const;
    QModelIndex indexOfItem(const TBaseItem *item, int column) const;
    // Emits ItemChanged for a change the user made.
    void onItemChanged(TBaseItem *item);
    // Applies a value chosen in an editor (list entry, typed text or a
    // dialog's result) to a row, as if picked by the user.
    // Returns false when the row refused the value.
    bool pickValue(TBaseValue *value, TItemList *list, TItem *item, const QVariant &v);
    // Repaints one row (the changed mark is not part of the model data).
    void repaintItem(TBaseItem *item);

    // Section handling of a data-set pass: a group row calls it with its
    // section name; only groups the browser itself began are ended.
    void beginSection(QSettings &settings, const QString &section);

    static SpecialValueList s_specialList;
    // The page new items land on, shared by every browser: only addPage and
    // items created with an explicit page move it. A new or cleared browser
    // shows that page first.
    static int s_defaultPage;
    static QIcon defaultRevertIcon();
    static void setDefaultRevertIcon(const QIcon &icon);

signals:
    void ItemChanged(TBaseItem *item);
    void HintChanged(QString hint, TBaseItem *item, QString itemName);
    void HintChanged(QString hint, TBaseItem *item);
    void HintChanged(QString hint);
    void ItemHint(QString hint);
    void ValuePicked(TBaseItem *item, SValue value);

public slots:
    void clear();
    void switchPage(int page);
    void switchPage(QModelIndex index);
    void storeSet(bool emitChanges);
    void storeSet();
    void restoreSet();
    void updateFromLinked();
    void updateLinked();

protected slots:
    void selectionChanged(QTreeWidgetItem *item, QTreeWidgetItem *prevItem);
    void onItemChanged(QTreeWidgetItem *item, int column);
    void valuePicked(TItemList *list, TItem *item, QVariant value);
    void restoreSetCurrent();
    void onItemClicked(QTreeWidgetItem *item, int column);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // Inserts a new item by the level rule; deletes it and returns false when refused.
    bool insertItem(int level, TBaseItem *item);
    template <class T> T *addTyped(int level, T *value, const QString &hint, const QString &propertyName,
                                   void *linked, int linkType, TValueValidator *validator);
    void endSection(QSettings &settings);

    unsigned int m_itemDefHeight;
    unsigned int m_widthScale = 66;
    int m_page = 0;
    SpecialValueList *m_specialList = nullptr;
    bool m_checkEditor = true;
    bool m_changeInfo = true;
    QList<TBaseItem *> m_levels;
    EStoringPolicy m_policy = SP_Current;
    QIcon m_revertIcon;
    bool m_sectionOpen = false;

    friend class TBaseItem;
};
