#pragma once
// Service -> Plugin settings: every plug-in's declared settings in one grid.
#include "vkgui_global.h"

#include <QDialog>

class VKGUI_EXPORT cPluginSettingsDialog : public QDialog
{
    Q_OBJECT
public:
    explicit cPluginSettingsDialog(QWidget *parent = nullptr);
    ~cPluginSettingsDialog() override;

public slots:
    int exec() override;
    void accept() override;
    void buildSettingsLayout();
    void clear();
};
