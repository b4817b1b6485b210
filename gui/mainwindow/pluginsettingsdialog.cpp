#include "mainwindow/pluginsettingsdialog.h"

cPluginSettingsDialog::cPluginSettingsDialog(QWidget *parent) : QDialog(parent) {}
cPluginSettingsDialog::~cPluginSettingsDialog() = default;
int cPluginSettingsDialog::exec() { return QDialog::exec(); }
void cPluginSettingsDialog::accept() { QDialog::accept(); }
void cPluginSettingsDialog::buildSettingsLayout() {}
void cPluginSettingsDialog::clear() {}
