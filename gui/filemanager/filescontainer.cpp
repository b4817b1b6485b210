#include "filemanager/filescontainer.h"

#include <QLabel>
#include <QVBoxLayout>

cFilesContainer::cFilesContainer(QWidget *parent) : QWidget(parent)
{
    auto *l = new QVBoxLayout(this);
    auto *label = new QLabel(tr("The file manager will copy files between this computer and a tracker here."), this);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    l->addWidget(label);
}
