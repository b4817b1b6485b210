#pragma once
// The page of the filemanager.
#include "pagelib/ipage.h"
#include "vkgui_global.h"

#include <QWidget>

class VKGUI_EXPORT cFilesContainer : public QWidget, public iPage
{
    Q_OBJECT
public:
    explicit cFilesContainer(QWidget *parent = nullptr);
    QWidget *pageSelector() override { return nullptr; }
    QWidget *widget() override { return this; }
    void setActive(bool) override {}
};
