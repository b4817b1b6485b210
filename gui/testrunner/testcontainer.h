/*
 * Hosts one cTestMainWindow as a main-window page: the window is created without a parent, handed
 * out through widget(), and the QPointer lets the destructor delete it only if it was never
 * reparented.
 */
#pragma once
// The Tests page of the main window: hosts one cTestMainWindow.
#include "pagelib/ipage.h"
#include "vkgui_global.h"

#include <QPointer>
#include <QWidget>

class cTestMainWindow;

class VKGUI_EXPORT cTestContainer : public QWidget, public iPage
{
    Q_OBJECT
public:
    explicit cTestContainer(QWidget *parent = nullptr);
    ~cTestContainer() override;
    QWidget *pageSelector() override { return nullptr; }
    QWidget *widget() override;
    void setActive(bool) override {}
    cTestMainWindow *window() const;

private:
    QPointer<cTestMainWindow> m_window;
};
