#pragma once
// TBaseItem: one row of the value browser. Each row is its own item
// delegate, so it paints and edits itself.
#include "vbx/vbx_global.h"

#include <QIcon>
#include <QItemDelegate>
#include <QTreeWidgetItem>

class QSettings;
class TValueBrowser;

class VBX_EXPORT TBaseItem : public QTreeWidgetItem, public virtual QItemDelegate
{
public:
    // page >= 0 puts the item on that page and makes it the default page;
    // a negative page takes the current default.
    explicit TBaseItem(TValueBrowser *browser, int page = -1);
    ~TBaseItem() override;

    virtual void setEnabled(bool enabled);
    virtual void setVisible(bool visible);
    virtual void setHint(const QString &hint);
    virtual QIcon itemIcon() const;
    virtual QString ItemID() const = 0;
    virtual bool editable() const = 0;
    virtual bool visible() const;
    virtual bool hasValue() const = 0;
    virtual void storeSet(bool emitChanges = false);
    virtual void restoreSet();
    virtual void updateFromLinked();
    virtual void updateLinked();
    virtual void writeDataSet(QSettings &settings);
    virtual void readDataSet(QSettings &settings);
    virtual void onEnterItem();
    virtual void onLeaveItem();
    virtual void onClickItem(int column);
    virtual void onChangeItem(int column);
    // Called once the item sits in the tree.
    virtual void setup();
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    virtual int iconSpace() const;

    TValueBrowser *browser() const { return m_browser; }
    const QString &hint() const { return m_hint; }
    int page() const { return m_page; }
    void setItemIcon(const QIcon &icon);
    void setCheckable(bool on);
    bool isCheckable() const;
    void setChecked(Qt::CheckState state);
    Qt::CheckState checked() const { return m_checkState; }
    Qt::CheckState storedChecked() const { return m_storedCheckState; }
    void setCheckPropertyName(const QString &name) { m_checkPropertyName = name; }
    const QString &checkProperyName() const { return m_checkPropertyName; }
    const QString &checkPropertyName() const { return m_checkPropertyName; }
    void setCheckLinked(void *linked, int linkType);
    void addCheckProperty(const QString &name, void *linked = nullptr, int linkType = 8);
    void setItemLevel(int level);
    bool isCheckLinked() const;
    // The row's parent row, if any (QTreeWidgetItem::parent, named apart from QObject::parent).
    TBaseItem *parentItem() const;

protected:
    void drawDisplay(QPainter *painter, const QStyleOptionViewItem &option, const QRect &rect,
                     const QString &text) const override;
    // Grid lines along the right and bottom edges of a cell.
    void drawGrid(QPainter *painter, const QStyleOptionViewItem &option) const;
    // The check link: reads into / writes from the check state.
    void readCheckLink();
    void writeCheckLink();
    // The user toggled the check box in column 0.
    void takeCheckStateFromRow();
    // Writes and reads the check state of a data set under the policy.
    void writeCheckDataSet(QSettings &settings);
    void readCheckDataSet(QSettings &settings);

    TValueBrowser *m_browser;
    int m_page;
    QString m_hint;
    bool m_visible = true;
    Qt::CheckState m_checkState = Qt::Unchecked;
    Qt::CheckState m_storedCheckState = Qt::Unchecked;
    QString m_checkPropertyName;
    void *m_checkLinked = nullptr;
    int m_checkLinkType = 8;
    QIcon m_icon;

    friend class TValueBrowser;
};
Q_DECLARE_METATYPE(TBaseItem *)
