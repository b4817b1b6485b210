#include "testrunner/testcontainer.h"

#include "testrunner/testmainwindow.h"

cTestContainer::cTestContainer(QWidget *parent) : QWidget(parent)
{
    m_window = new cTestMainWindow(nullptr, false);
}

cTestContainer::~cTestContainer()
{
    // The main window's page stack owns the window once it took it.
    if (m_window && !m_window->parent())
        delete m_window;
}

QWidget *cTestContainer::widget()
{
    return m_window;
}

cTestMainWindow *cTestContainer::window() const
{
    return m_window;
}
