#pragma once
// Named colours with swatch icons.
#include "vbx/itemlist.h"

#include <QColor>

class VBX_EXPORT TColorList : public TItemList
{
public:
    // base: fill with the base colours; texts are translated on display.
    explicit TColorList(bool base = false);

    // An empty name takes the colour's name text ("#rrggbb").
    TItem *addColor(const QColor &color, const QString &name = QString());
    // Entry with the same RGBA value, or null.
    TItem *findColor(const QColor &color) const;
    TItem *findByValue(const QVariant &v) const override;

    // A swatch: the colour with a dark frame; null without a GUI application.
    static QIcon makeIcon(const QColor &color, int width = 16, int height = 16);

    // Black, White, Gray, ... Dark Yellow (the Qt global colours, in that order).
    static TColorList *baseColorList();
    // Further named colours an application registers; consulted for names.
    static TColorList *registeredColorList();

protected:
    QString textOf(const QVariant &value) const override;
};
