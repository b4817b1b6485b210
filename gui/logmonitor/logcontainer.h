#pragma once
// The Logs page: the device log monitor.
#include "pagelib/ipage.h"
#include "vkgui_global.h"

#include <QWidget>

class VKGUI_EXPORT cLogContainer : public QWidget, public iPage
{
    Q_OBJECT
public:
    explicit cLogContainer(QWidget *parent = nullptr);
    QWidget *pageSelector() override { return nullptr; }
    QWidget *widget() override { return this; }
    void setActive(bool) override {}
};
