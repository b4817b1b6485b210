#pragma once
// The Logs page: hosts the device log monitor window as its whole content.
#include "pagelib/ipage.h"
#include "vkgui_global.h"

#include <QWidget>

class cLogMainWindow;

class VKGUI_EXPORT cLogContainer : public QWidget, public iPage
{
    Q_OBJECT
public:
    explicit cLogContainer(QWidget *parent = nullptr);
    ~cLogContainer() override;

    QWidget *pageSelector() override { return nullptr; }
    QWidget *widget() override { return this; }
    void setActive(bool) override {}

    cLogMainWindow *logWindow() const { return m_window; }

private:
    cLogMainWindow *m_window;
};
