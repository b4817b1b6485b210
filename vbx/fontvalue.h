#pragma once
// Font rows: "Family [size]", with the components "Size", "Bold", "Italic",
// "Underline" and "Striked Out". Stored in data sets as QFont::toString().
#include "vbx/listvalues.h"

#include <QFont>

class TFontList;

class VBX_EXPORT TFontValue : public TBaseListValue
{
public:
    TFontValue(TValueBrowser *browser, const QString &name, TFontList *list = nullptr, int page = -1);

    QString ItemID() const override { return QStringLiteral("TFontValue"); }
    QFont font() const;
    int validate(QVariant &v) override;
    QString valueText() override;
    using TBaseValue::valueChanged;
    // Family, point size and the four style flags decide.
    bool valueChanged(const QVariant &current, const QVariant &stored) override;
    bool valuePicked(TItemList *list, TItem *item, const QVariant &v) override;
    bool acceptsTypedText() const override { return true; }
    TComboEditor *comboEditor() const override;
    QVariant storageValue(const QVariant &v) const override;
    TItem *currentEntry() const override;
    void doCreateChildren() override;
    void doUpdateChildren() override;
    void doUpdateFromChild(TBaseValue *child) override;
    bool defaultShowChildren() const override { return s_showExpandables; }

    // Reads a font from a QFont, "Family [12]", QFont::toString() text or a
    // family name (which keeps the base font's other attributes).
    static bool parseFont(const QVariant &v, const QFont &base, QFont *out);

    static void setDefaultFont(const QFont &font);
    static QFont defaultFont();
    static void setDefaultFontList(TFontList *list) { s_defaultList = list; }
    static TFontList *defaultFontList();
    static void setDefaultSizeList(const QList<int> &sizes);
    static TItemList *defaultSizeList();
    static void setDefaultExpandableItems(bool on) { s_showExpandables = on; }
    static bool defaultExpandableItems() { return s_showExpandables; }

private:
    static TFontList *s_defaultList;
    static bool s_showExpandables;
};
