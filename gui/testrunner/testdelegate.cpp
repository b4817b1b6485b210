/*
 * Draws the status column of the test table. For status cells it lets the style paint selection
 * and focus with no text, then draws a coloured status word, adding a progress bar while a running
 * test reports progress. Any other cell gets the default painting. sizeHint widens the start-time
 * and status columns so that their texts fit.
 */
#include "testrunner/testdelegate.h"

#include "testrunner/teststatus.h"

#include <QApplication>
#include <QPainter>

using namespace testrunner;

void cTestDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Only cells whose TypeRole is ItemStatus get the custom drawing.
    if (index.data(TypeRole).toInt() != ItemStatus) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const int status = index.data(StatusRole).toInt();
    QColor background, text = opt.palette.color(QPalette::Text);
    bool bold = false;
    switch (status) {
    case StatusOk: background = QColor(240, 255, 240); text = QColor(90, 200, 90); break;
    case StatusError: background = QColor(255, 240, 240); text = QColor(255, 90, 90); break;
    case StatusWarning: background = QColor(240, 240, 255); text = QColor(90, 90, 255); break;
    case StatusCanceled: background = QColor(255, 240, 230); text = QColor(255, 130, 30); break;
    case StatusEnqueued: text = QColor(180, 180, 180); break;
    case StatusRunning: text = QColor(100, 100, 100); bold = true; break;
    case StatusCanceling: text = QColor(255, 130, 30); break;
    default: break;
    }
    // Selection and focus as the style draws them, without the text.
    opt.text.clear();
    // The tint is skipped on selected rows so the style's highlight stays visible; an invalid
    // QColor (enqueued, running, canceling, unknown and any other status) means no tint.
    if (background.isValid() && !(opt.state & QStyle::State_Selected))
        painter->fillRect(opt.rect, background);
    QStyle *style = opt.widget ? opt.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);

    // A test whose status is unknown and that has no start time has never run, so its cell stays
    // blank.
    const QString word = status == StatusUnknown && index.data(StartTimeRole).isNull() ? QString()
                                                                                        : statusDisplayWord(status);
    QRect r = opt.rect.adjusted(6, 0, -4, 0);
    painter->save();
    QFont f = opt.font;
    // Tinted statuses (ok, error, warning, canceled) and running tests are drawn bold.
    f.setBold(bold || background.isValid());
    painter->setFont(f);
    painter->setPen((opt.state & QStyle::State_Selected) ? opt.palette.color(QPalette::HighlightedText) : text);
    const int progress = index.data(ProgressRole).isValid() ? index.data(ProgressRole).toInt() : -1;
    if (status == StatusRunning && progress >= 0) {
        const int wordWidth = QFontMetrics(f).horizontalAdvance(word) + 8;
        painter->drawText(r, Qt::AlignVCenter | Qt::AlignLeft, word);
        QStyleOptionProgressBar bar;
        // The bar starts 8 px after the word and is at least 20 px wide: with a 200 px inner rect
        // and a 52 px word, it starts 60 px in and is 140 px wide.
        bar.rect = QRect(r.left() + wordWidth, r.top() + 3, qMax(20, r.width() - wordWidth), r.height() - 6);
        bar.minimum = 0;
        bar.maximum = 100;
        bar.progress = qBound(0, progress, 100);
        bar.textVisible = true;
        bar.text = QStringLiteral("%1%").arg(bar.progress);
        bar.state = QStyle::State_Enabled;
        style->drawControl(QStyle::CE_ProgressBar, &bar, painter, opt.widget);
    } else {
        painter->drawText(r, Qt::AlignVCenter | Qt::AlignLeft, word);
    }
    painter->restore();
}

QSize cTestDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    const int type = index.data(TypeRole).toInt();
    const QFontMetrics fm(option.font);
    if (type == ItemStarted)
        s.setWidth(qMax(s.width(), fm.horizontalAdvance(QStringLiteral("00:00:00 - 00:00:00")) + 16));
    else if (type == ItemStatus)
        s.setWidth(qMax(s.width(), fm.horizontalAdvance(statusDisplayWord(StatusCanceling)) + 90));
    s.setHeight(qMax(s.height(), fm.height() + 10));
    return s;
}
