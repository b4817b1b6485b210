#include "testrunner/testcontainer.h"

#include <QLabel>
#include <QVBoxLayout>

cTestContainer::cTestContainer(QWidget *parent) : QWidget(parent)
{
    auto *l = new QVBoxLayout(this);
    auto *label = new QLabel(tr("The test runner will list and run the Lua tests of a connected tracker here."), this);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    l->addWidget(label);
}
