/*
 * Fills the page with one log monitor window, created as its child and laid out edge to edge with
 * no margins.
 */
#include "logmonitor/logcontainer.h"

#include "logmonitor/logmainwindow.h"

#include <QVBoxLayout>

cLogContainer::cLogContainer(QWidget *parent) : QWidget(parent), m_window(new cLogMainWindow(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_window);
}

cLogContainer::~cLogContainer() = default;
