#pragma once
// Colour rows: named from a colour list, with a swatch and the components
// "Red", "Green", "Blue". Stored in data sets as the colour's text.
#include "vbx/listvalues.h"

#include <QColor>

class TColorList;

class VBX_EXPORT TColorValue : public TBaseListValue
{
public:
    TColorValue(TValueBrowser *browser, const QString &name, TColorList *list = nullptr, int page = -1);

    QString ItemID() const override { return QStringLiteral("TColorValue"); }
    QColor color() const;
    int validate(QVariant &v) override;
    // The list's name, else a registered name, else (with own values) "#rrggbb".
    QString valueText() override;
    QIcon autoIcon() const override;
    bool autoIconActive() const override { return true; }
    bool acceptsTypedText() const override { return true; }
    TComboEditor *comboEditor() const override;
    QVariant storageValue(const QVariant &v) const override;
    void doCreateChildren() override;
    void doUpdateChildren() override;
    void doUpdateFromChild(TBaseValue *child) override;
    bool defaultShowChildren() const override { return s_showExpandables; }
    TItem *currentEntry() const override;

    TColorList *colorList() const;
    void setAllowListAppending(bool on) { m_allowListAppending = on; }
    bool allowListAppending() const { return m_allowListAppending; }
    void setUseOwnValues(bool on) { m_useOwnValues = on; }
    bool useOwnValues() const { return m_useOwnValues; }

    // Class-wide defaults: a null list means TColorList::baseColorList().
    static void setDefaultColorList(TColorList *list) { s_defaultList = list; }
    static TColorList *defaultColorList();
    static void setDefaultAllowListAppending(bool on) { s_allowListAppending = on; }
    static void setDefaultUseOwnValues(bool on) { s_useOwnValues = on; }
    static void setDefaultExpandableItems(bool on) { s_showExpandables = on; }
    static bool defaultExpandableItems() { return s_showExpandables; }

private:
    bool m_allowListAppending;
    bool m_useOwnValues;
    static TColorList *s_defaultList;
    static bool s_allowListAppending;
    static bool s_useOwnValues;
    static bool s_showExpandables;
};
