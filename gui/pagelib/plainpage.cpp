/*
 * Builds a centred placeholder page: an HTML-escaped heading over word-wrapped body text. The
 * stretches of 1 above and 2 below place the block above the vertical middle.
 */
#include "pagelib/plainpage.h"

#include <QLabel>
#include <QVBoxLayout>

cPlainPage::cPlainPage(const QString &title, const QString &text, QWidget *parent) : QWidget(parent)
{
    auto *l = new QVBoxLayout(this);
    auto *t = new QLabel(QStringLiteral("<h2>%1</h2>").arg(title.toHtmlEscaped()), this);
    t->setAlignment(Qt::AlignCenter);
    auto *body = new QLabel(text, this);
    body->setAlignment(Qt::AlignCenter);
    body->setWordWrap(true);
    l->addStretch(1);
    l->addWidget(t);
    l->addWidget(body);
    l->addStretch(2);
}
