#include "mainwindow/aboutdialog.h"

cAboutDialog::cAboutDialog(QWidget *parent) : QDialog(parent), ui(nullptr) {}
cAboutDialog::~cAboutDialog() = default;
void cAboutDialog::setVersion(const sVersion &) {}
void cAboutDialog::setDescription(const QString &) {}
