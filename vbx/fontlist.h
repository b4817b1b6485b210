#pragma once
// Font families with icons telling scalable from bitmap fonts.
#include "vbx/itemlist.h"

class VBX_EXPORT TFontList : public TItemList
{
public:
    // full: fill with the installed families.
    explicit TFontList(bool full = false);

    TItem *addFamily(const QString &family);

    static TFontList *fullFontList();
    // Point sizes offered for font rows.
    static QList<int> defaultFontSizeList();
    // Icon of a family: "T" for scalable (TrueType-like) fonts, "B" for bitmap fonts.
    static QIcon familyIcon(const QString &family);
};
