#pragma once
// Lists of choices offered by value rows: generic entries, the two booleans
// and the special values.
#include "vbx/vbx_global.h"

#include <QIcon>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>

class TItemList;

// One choice: a value, its text and an icon.
class VBX_EXPORT TItem
{
public:
    TItem(TItemList *list, const QVariant &value, const QString &text, const QIcon &icon);

    const QVariant &value() const { return m_value; }
    // Shown text; translated when the list translates its texts.
    QString text() const;
    // The text as it was added (the source text of a translated list).
    const QString &sourceText() const { return m_text; }
    const QIcon &icon() const { return m_icon; }
    void setIcon(const QIcon &icon) { m_icon = icon; }
    void setText(const QString &text) { m_text = text; }
    TItemList *list() const { return m_list; }

private:
    TItemList *m_list;
    QVariant m_value;
    QString m_text;
    QIcon m_icon;
};

// An ordered list of TItem entries, owned by the list.
// The constructor's flag says whether entry texts are source texts to be
// translated when shown (context "TItemList"): the shared lists are built
// before any translator is installed, so they translate late, on display.
class VBX_EXPORT TItemList
{
public:
    explicit TItemList(bool translateTexts = false);
    virtual ~TItemList();
    TItemList(const TItemList &) = delete;
    TItemList &operator=(const TItemList &) = delete;

    // An empty text takes the value's text form.
    TItem *addItem(const QVariant &value, const QString &text = QString(), const QIcon &icon = QIcon());
    bool removeItem(TItem *item);
    void clear();

    int count() const { return m_items.size(); }
    bool isEmpty() const { return m_items.isEmpty(); }
    TItem *at(int index) const { return (index >= 0 && index < m_items.size()) ? m_items.at(index) : nullptr; }
    int indexOf(const TItem *item) const;
    const QList<TItem *> &items() const { return m_items; }

    // First entry whose value equals v (QVariant equality), or null.
    virtual TItem *findByValue(const QVariant &v) const;
    // First entry whose shown or source text equals text, or null.
    TItem *findByText(const QString &text) const;

    bool translatesTexts() const { return m_translate; }

protected:
    // The text form of a value, for entries added without a text.
    virtual QString textOf(const QVariant &value) const;

private:
    QList<TItem *> m_items;
    bool m_translate;
};

// "True" (true) and "False" (false); shared by every boolean row.
class VBX_EXPORT BoolValueList : public TItemList
{
public:
    BoolValueList();
    static BoolValueList *instance();
    TItem *findByValue(const QVariant &v) const override;
};

// Special values a row may show instead of an ordinary value.
class VBX_EXPORT SpecialValueList : public TItemList
{
public:
    enum ESpecial { Empty = 1, NoValue = 2, Unused = 4, Default = 8, BadValue = 16 };
    // standard: fill with the standard specials (8, 2, 4, 1, 16 in this order).
    explicit SpecialValueList(bool standard = true);
    TItem *findCode(unsigned int code) const;
};

Q_DECLARE_METATYPE(TItem *)
Q_DECLARE_METATYPE(TItemList *)
