/*
 * Builds cPlainPage as a centred heading over a word-wrapped text. It also defines the four pages'
 * constructors, each of which only passes a translated title and text.
 */
#include "pagelib/pages.h"

#include <QLabel>
#include <QVBoxLayout>

cPlainPage::cPlainPage(const QString &title, const QString &text, QWidget *parent) : QWidget(parent)
{
    auto *l = new QVBoxLayout(this);
    // The title is HTML-escaped before it goes inside h2, so characters such as < show literally.
    // The body text is passed unescaped.
    auto *t = new QLabel(QStringLiteral("<h2>%1</h2>").arg(title.toHtmlEscaped()), this);
    t->setAlignment(Qt::AlignCenter);
    auto *body = new QLabel(text, this);
    body->setAlignment(Qt::AlignCenter);
    body->setWordWrap(true);
    // Stretch 1 above and 2 below places the heading and text about a third of the way down the
    // free space.
    l->addStretch(1);
    l->addWidget(t);
    l->addWidget(body);
    l->addStretch(2);
}

cFlashPage::cFlashPage(QWidget *parent)
    : cPlainPage(tr("Firmwares"), tr("Firmware and boot loader programming of a connected tracker will be done here."), parent) {}

cParamContainer::cParamContainer(QWidget *parent)
    : cPlainPage(tr("Parameters"), tr("The parameters of a connected tracker will be read, edited and written here."), parent) {}

cDeviceContainerTest::cDeviceContainerTest(QWidget *parent)
    : cPlainPage(tr("Tests"), tr("Production test plans will be run here."), parent) {}

cDeviceTestPage::cDeviceTestPage(QWidget *parent)
    : cPlainPage(tr("Tests-D"), tr("Engineering device tests will be run here."), parent) {}
