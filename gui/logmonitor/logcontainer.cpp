#include "logmonitor/logcontainer.h"

#include <QLabel>
#include <QVBoxLayout>

cLogContainer::cLogContainer(QWidget *parent) : QWidget(parent)
{
    auto *l = new QVBoxLayout(this);
    auto *label = new QLabel(tr("The device log monitor will show the live log of a connected tracker here."), this);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    l->addWidget(label);
}
