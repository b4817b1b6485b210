#pragma once
// Help -> About: the program's identity, version and library versions.
#include "vkgui_global.h"

#include <QDialog>

struct sVersion
{
    quint8 major = 0, minor = 0, patch = 0, build = 0;
};

namespace Ui { class cAboutDialog; }

class VKGUI_EXPORT cAboutDialog : public QDialog
{
    Q_OBJECT
public:
    explicit cAboutDialog(QWidget *parent = nullptr);
    ~cAboutDialog() override;
    void setVersion(const sVersion &version);
    void setDescription(const QString &text);

private:
    Ui::cAboutDialog *ui;
};
