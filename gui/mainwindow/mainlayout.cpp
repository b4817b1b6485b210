#include "mainwindow/mainlayout.h"
#include "ui_mainlayout.h"

#include <QLayoutItem>

namespace {
// Puts w into the layout in place of whatever was there (which is hidden, not deleted:
// page selectors belong to their pages).
void replaceIn(QLayout *layout, QWidget *w)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *old = item->widget())
            if (old != w)
                old->hide();
        delete item;
    }
    if (w) {
        layout->addWidget(w);
        w->show();
    }
}
} // namespace

cMainLayout::cMainLayout(QWidget *parent) : QWidget(parent), ui(new Ui::cMainLayout)
{
    ui->setupUi(this);
}

cMainLayout::~cMainLayout() { delete ui; }

void cMainLayout::setPageSelector(QWidget *w) { replaceIn(ui->pageSelectorLayout, w); }
void cMainLayout::setMainSelector(QWidget *w) { replaceIn(ui->mainSelectorLayout, w); }
void cMainLayout::setPage(QWidget *w) { replaceIn(ui->pageLayout, w); }

void cMainLayout::showPageSelectorBorder(bool show)
{
    ui->pageSelectorFrame->setFrameShape(show ? QFrame::StyledPanel : QFrame::NoFrame);
    ui->pageSelectorFrame->setFrameShadow(show ? QFrame::Sunken : QFrame::Plain);
}

bool cMainLayout::pageSelectorBorderShown() const { return ui->pageSelectorFrame->frameShape() != QFrame::NoFrame; }
