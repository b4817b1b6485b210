/*
 * Wraps one cFilesMainWindow as a margin-free child that fills this plain widget, so the file
 * manager can stand as a page.
 */
#include "filemanager/filescontainer.h"

#include "filemanager/filesmainwindow.h"

#include <QVBoxLayout>

cFilesContainer::cFilesContainer(QWidget *parent) : QWidget(parent), m_window(new cFilesMainWindow(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_window);
}

cFilesContainer::~cFilesContainer() = default;
