#pragma once
// A tool bar of page actions, shown vertically at the left of the main window.
#include <QToolBar>

class QToolButton;

// Page buttons that do not fit go behind an overflow button drawn as large
// as a small button, with a tool tip, so the user sees there is more.
class cPageSelector : public QToolBar
{
    Q_OBJECT
public:
    explicit cPageSelector(QWidget *parent = nullptr);
    QToolButton *overflowButton() const;
    bool hasOverflow() const;   // some page buttons are behind the overflow button
};
