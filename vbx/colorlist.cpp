/*
 * Builds colour lists whose entries hold a QColor together with a name and a swatch icon, and
 * finds entries again by exact RGBA value. Two process-wide lists exist: the base list, filled
 * with Qt's global colours, and a registered list that starts empty. Lookups compare only the
 * colour, so when two entries share an RGBA value, the first one in the list is returned.
 */
#include "vbx/colorlist.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>

TColorList::TColorList(bool base) : TItemList(true)
{
    // A list built without base starts empty; this is how the registered list begins.
    if (!base)
        return;
    // QT_TRANSLATE_NOOP only marks the names for translation in the TItemList context; the stored
    // text stays the English name.
    static const struct { Qt::GlobalColor color; const char *name; } colors[] = {
        {Qt::black, QT_TRANSLATE_NOOP("TItemList", "Black")},
        {Qt::white, QT_TRANSLATE_NOOP("TItemList", "White")},
        {Qt::gray, QT_TRANSLATE_NOOP("TItemList", "Gray")},
        {Qt::lightGray, QT_TRANSLATE_NOOP("TItemList", "Light Gray")},
        {Qt::darkGray, QT_TRANSLATE_NOOP("TItemList", "Dark Gray")},
        {Qt::red, QT_TRANSLATE_NOOP("TItemList", "Red")},
        {Qt::green, QT_TRANSLATE_NOOP("TItemList", "Green")},
        {Qt::blue, QT_TRANSLATE_NOOP("TItemList", "Blue")},
        {Qt::cyan, QT_TRANSLATE_NOOP("TItemList", "Cyan")},
        {Qt::magenta, QT_TRANSLATE_NOOP("TItemList", "Magenta")},
        {Qt::yellow, QT_TRANSLATE_NOOP("TItemList", "Yellow")},
        {Qt::darkRed, QT_TRANSLATE_NOOP("TItemList", "Dark Red")},
        {Qt::darkGreen, QT_TRANSLATE_NOOP("TItemList", "Dark Green")},
        {Qt::darkBlue, QT_TRANSLATE_NOOP("TItemList", "Dark Blue")},
        {Qt::darkCyan, QT_TRANSLATE_NOOP("TItemList", "Dark Cyan")},
        {Qt::darkMagenta, QT_TRANSLATE_NOOP("TItemList", "Dark Magenta")},
        {Qt::darkYellow, QT_TRANSLATE_NOOP("TItemList", "Dark Yellow")},
    };
    for (const auto &c : colors)
        addColor(QColor(c.color), QString::fromLatin1(c.name));
}

TItem *TColorList::addColor(const QColor &color, const QString &name)
{
    return addItem(color, name, makeIcon(color));
}

TItem *TColorList::findColor(const QColor &color) const
{
    // An invalid colour matches nothing, and entries whose value is not a valid colour are
    // skipped, so two invalid colours never match each other.
    if (!color.isValid())
        return nullptr;
    for (TItem *item : items()) {
        const QColor c = item->value().value<QColor>();
        if (c.isValid() && c.rgba() == color.rgba())
            return item;
    }
    return nullptr;
}

TItem *TColorList::findByValue(const QVariant &v) const
{
    // Only a variant that actually holds a QColor is looked up; a colour name passed as a string
    // returns null here.
    if (v.userType() != QMetaType::QColor)
        return nullptr;
    return findColor(v.value<QColor>());
}

QIcon TColorList::makeIcon(const QColor &color, int width, int height)
{
    // Pixmaps need a GUI application; plain core tools get no swatches.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()) || width <= 0 || height <= 0)
        return QIcon();
    QPixmap pm(width, height);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(QColor(64, 64, 64));
    // An invalid colour gets a transparent fill, leaving only the frame. The rectangle is one
    // pixel smaller than the pixmap so the pen stays inside it.
    p.setBrush(color.isValid() ? color : QColor(Qt::transparent));
    p.drawRect(0, 0, width - 1, height - 1);
    return QIcon(pm);
}

TColorList *TColorList::baseColorList()
{
    // Both lists are function-local statics built on their first call.
    static TColorList list(true);
    return &list;
}

TColorList *TColorList::registeredColorList()
{
    static TColorList list(false);
    return &list;
}

QString TColorList::textOf(const QVariant &value) const
{
    return value.value<QColor>().name();
}
