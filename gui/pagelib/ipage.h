#pragma once
// The interface of every page the main window hosts.
class QWidget;

class iPage
{
public:
    virtual ~iPage() = default;
    // A widget for the page-selector frame, or null.
    virtual QWidget *pageSelector() = 0;
    // The widget that goes into the page stack.
    virtual QWidget *widget() = 0;
    // True for the page now shown, false for all others.
    virtual void setActive(bool active) = 0;
};
