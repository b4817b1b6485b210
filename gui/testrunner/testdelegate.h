#pragma once
// Paints the status cell: the status word in its colour, a light background
// for finished tests and a progress bar while a test reports progress.
#include "vkgui_global.h"

#include <QStyledItemDelegate>

class VKGUI_EXPORT cTestDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit cTestDelegate(QObject *parent = nullptr) : QStyledItemDelegate(parent) {}
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
