/*
 * Builds font-family item lists and the point sizes offered for font rows. A full list holds one
 * item per installed family, with the family name as both text and value and an icon from
 * familyIcon. fullFontList shares one such list, built on first use. familyIcon draws at most two
 * 16x16 letter icons, one per kind, and reuses the cached one afterwards.
 */
#include "vbx/fontlist.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>

TFontList::TFontList(bool full) : TItemList(false)
{
    // A list that is not full starts empty, for callers to fill with addFamily.
    if (!full)
        return;
    const QStringList families = QFontDatabase().families();
    for (const QString &f : families)
        addFamily(f);
}

TItem *TFontList::addFamily(const QString &family)
{
    return addItem(family, family, familyIcon(family));
}

TFontList *TFontList::fullFontList()
{
    static TFontList list(true);
    return &list;
}

QList<int> TFontList::defaultFontSizeList()
{
    static const QList<int> sizes = {6, 7, 8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72};
    return sizes;
}

QIcon TFontList::familyIcon(const QString &family)
{
    // Painting a pixmap needs a QGuiApplication, so a core-only application gets a null icon.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return QIcon();
    static QIcon scalable, bitmap;
    // A family counts as bitmap only when it scales as bitmap and not smoothly.
    const bool isBitmap = QFontDatabase().isBitmapScalable(family) && !QFontDatabase().isSmoothlyScalable(family);
    QIcon &icon = isBitmap ? bitmap : scalable;
    if (icon.isNull()) {
        QPixmap pm(16, 16);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        QFont f(QStringLiteral("Sans"));
        f.setPixelSize(12);
        f.setBold(true);
        p.setFont(f);
        p.setPen(isBitmap ? QColor(128, 0, 0) : QColor(0, 0, 128));
        p.drawText(pm.rect(), Qt::AlignCenter, isBitmap ? QStringLiteral("B") : QStringLiteral("T"));
        p.end();
        icon = QIcon(pm);
    }
    return icon;
}
