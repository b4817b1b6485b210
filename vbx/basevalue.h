#pragma once
// TBaseValue: a row holding a value, with its snapshot, validator, editor,
// link to an application variable and component rows.
#include "vbx/baseitem.h"
#include "vbx/svalue.h"

#include <QList>
#include <QPointer>

class TItem;
class TItemList;
class TValueValidator;
class TButtonEditor;
class TComboEditor;
class TDropList;

class VBX_EXPORT TBaseValue : public TBaseItem
{
public:
    TBaseValue(TValueBrowser *browser, const QString &name, int page = -1);
    ~TBaseValue() override;

    // ---- TBaseItem ----
    QString ItemID() const override { return QStringLiteral("SValue"); }
    bool editable() const override;
    bool hasValue() const override { return true; }
    QIcon itemIcon() const override;
    void storeSet(bool emitChanges = false) override;
    void restoreSet() override;
    void updateFromLinked() override;
    void updateLinked() override;
    void writeDataSet(QSettings &settings) override;
    void readDataSet(QSettings &settings) override;
    void onEnterItem() override;
    void onLeaveItem() override;
    void setup() override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    int iconSpace() const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;

    // ---- value operations ----
    // Validates a copy of v; false (and no change) when rejected.
    virtual bool setValue(const QVariant &v);
    // Shows the special of that code from the browser's list; 0 or an
    // unknown code makes the value ordinary again.
    virtual void setSpecial(unsigned int code);
    // Points a row showing a special at the entry of its code in the
    // browser's current list; without such an entry the row is cleared.
    void reResolveSpecial();
    virtual SValue &value();
    virtual QString valueText();
    // The current value (for a special, its code).
    virtual QVariant variant();
    virtual int number() const;
    virtual double numberF() const;
    virtual QString string();
    virtual void writeValue(QString &out);
    virtual void writeValue(double &out);
    virtual void writeValue(int &out);
    virtual void writeValue(QVariant &out);
    // Whether a current value differs from a stored one.
    virtual bool valueChanged(const QVariant &current, const QVariant &stored);
    // The row's choices, or null.
    virtual TItemList *list() const;
    // Points the open editor at the entry of the current value.
    virtual void setCurrentItem();
    virtual void fillEditor();
    virtual QIcon autoIcon() const;
    virtual bool autoIconActive() const;
    // Refreshes the row after a change (changed flag, texts, editor, components).
    virtual void setupValue();
    // A value chosen in the editor; false when it was refused.
    virtual bool valuePicked(TItemList *list, TItem *item, const QVariant &v);
    // 0 rejected, 1 accepted, 2 accepted with v corrected.
    virtual int validate(QVariant &v);
    virtual void updateFromChild(TBaseValue *child);
    virtual void doUpdateFromChild(TBaseValue *child);
    virtual void updateChildren();
    virtual void doCreateChildren();
    virtual void doUpdateChildren();
    virtual void doShowChildren(bool show);
    // Whether the editor takes typed text (else it only offers its entries).
    virtual bool acceptsTypedText() const;
    // The entry that opens a picker dialog, or null.
    virtual TComboEditor *comboEditor() const;
    // The form a value takes in a data set.
    virtual QVariant storageValue(const QVariant &v) const;
    // Whether the row's kind shows component rows by default.
    virtual bool defaultShowChildren() const;

    // ---- non-virtual ----
    void setLinked(void *linked, int linkType);
    void *linked() const { return m_linked; }
    int linkType() const { return m_linkType; }
    bool isLinked() const;
    void setPropertyName(const QString &name) { m_propertyName = name; }
    const QString &properyName() const { return m_propertyName; }
    const QString &propertyName() const { return m_propertyName; }
    void setValidator(TValueValidator *validator);
    TValueValidator *validator() const { return m_validator; }
    void setButtonEditor(TButtonEditor *editor);
    TButtonEditor *buttonEditor() const { return m_buttonEditor; }
    void allowSpecials(bool allow);
    bool isSpecialsAllowed() const { return m_specialsAllowed; }
    bool valueChanged() const { return m_changed; }
    void showChildren(bool show);
    bool isSpecial() const { return m_value.type == SValue::Special; }
    const SValue &storedValue() const { return m_stored; }
    TItem *specialItem() const { return m_specialItem; }
    bool isChildMode() const { return m_childMode; }
    void setChildMode(bool on) { m_childMode = on; }
    const QList<TBaseValue *> &childValues() const { return m_children; }
    TDropList *editorWidget() const;
    // Text shown in the value column.
    QString shownText();

protected:
    // Appends a component row (child mode, no property name).
    template <class T> T *addChildValue(T *child)
    {
        child->setChildMode(true);
        addChild(child);
        m_children.append(child);
        child->setup();
        return child;
    }
    // Sets the current value without validation (a pick from the row's own list).
    void assignValue(const QVariant &v);
    // Applies an SValue (special or ordinary) as restoring does.
    void applySValue(const SValue &v);

    SValue m_value;
    SValue m_stored;
    bool m_childMode = false;
    mutable QPointer<TDropList> m_editor;
    TValueValidator *m_validator = nullptr;
    TButtonEditor *m_buttonEditor = nullptr;
    bool m_changed = false;
    bool m_specialsAllowed = true;
    TItem *m_specialItem = nullptr;
    void *m_linked = nullptr;
    int m_linkType = 16;
    QString m_propertyName;
    QList<TBaseValue *> m_children;
    bool m_updatingChildren = false;
};
