#pragma once
// Rows whose choices come from a TItemList: the generic list row and the
// boolean row.
#include "vbx/basevalue.h"

class VBX_EXPORT TBaseListValue : public TBaseValue
{
public:
    TBaseListValue(TValueBrowser *browser, const QString &name, TItemList *list, int page = -1);

    QString ItemID() const override { return QStringLiteral("TBaseList"); }
    TItemList *list() const override { return m_list; }
    void setList(TItemList *list);
    QString valueText() override;
    QIcon autoIcon() const override;
    bool autoIconActive() const override;
    bool valuePicked(TItemList *list, TItem *item, const QVariant &v) override;
    bool acceptsTypedText() const override { return false; }
    void setCurrentItem() override;
    // The entry showing the current value, or null.
    virtual TItem *currentEntry() const;

protected:
    TItemList *m_list;
};

// A list row. Values that are not picked from the list are accepted only
// with own values on (and then by the validator); with list appending on an
// accepted value is appended to the list. Picks from the list always pass.
class VBX_EXPORT TListValue : public TBaseListValue
{
public:
    TListValue(TValueBrowser *browser, const QString &name, TItemList *list, int page = -1);

    QString ItemID() const override { return QStringLiteral("TList"); }
    int validate(QVariant &v) override;
    bool acceptsTypedText() const override { return m_ownValues; }

    void setOwnValues(bool on) { m_ownValues = on; }
    bool isOwnValues() const { return m_ownValues; }
    void setListAppending(bool on) { m_listAppending = on; }
    bool isListAppending() const { return m_listAppending; }

    static void setDefaultUseOwnValues(bool on) { s_defaultOwnValues = on; }
    static bool defaultUseOwnValues() { return s_defaultOwnValues; }
    static void setDefaultAllowListAppending(bool on) { s_defaultListAppending = on; }
    static bool defaultAllowListAppending() { return s_defaultListAppending; }

private:
    bool m_ownValues;
    bool m_listAppending;
    static bool s_defaultOwnValues;
    static bool s_defaultListAppending;
};

// True or False, shown with the entries of the shared BoolValueList and a
// check-box icon; a click in the value column toggles it.
class VBX_EXPORT TBoolValue : public TBaseListValue
{
public:
    TBoolValue(TValueBrowser *browser, const QString &name, int page = -1);

    QString ItemID() const override { return QStringLiteral("TBoolValue"); }
    using TBaseValue::setValue;
    bool setValue(bool on);
    bool isOn() const;
    int validate(QVariant &v) override;
    void onClickItem(int column) override;
    QIcon autoIcon() const override;
    bool autoIconActive() const override { return !m_specialItem; }
};
