#pragma once
// A tool bar of page actions, shown vertically at the left of the main window.
#include <QToolBar>

class cPageSelector : public QToolBar
{
    Q_OBJECT
public:
    explicit cPageSelector(QWidget *parent = nullptr);
};
