#pragma once
// The page of the testrunner.
#include "pagelib/ipage.h"
#include "vkgui_global.h"

#include <QWidget>

class VKGUI_EXPORT cTestContainer : public QWidget, public iPage
{
    Q_OBJECT
public:
    explicit cTestContainer(QWidget *parent = nullptr);
    QWidget *pageSelector() override { return nullptr; }
    QWidget *widget() override { return this; }
    void setActive(bool) override {}
};
