#pragma once
// The Files page: hosts the file manager window as its whole content.
#include "pagelib/ipage.h"
#include "vkgui_global.h"

#include <QWidget>

class cFilesMainWindow;

class VKGUI_EXPORT cFilesContainer : public QWidget, public iPage
{
    Q_OBJECT
public:
    explicit cFilesContainer(QWidget *parent = nullptr);
    ~cFilesContainer() override;

    QWidget *pageSelector() override { return nullptr; }
    QWidget *widget() override { return this; }
    void setActive(bool) override {}

    cFilesMainWindow *filesWindow() const { return m_window; }

private:
    cFilesMainWindow *m_window;
};
