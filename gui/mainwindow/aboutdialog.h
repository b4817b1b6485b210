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
    // Fills the version line: "Version: 1.8.12.0 from Jan 22 2018".
    void setVersion(const sVersion &version);
    // The text after "Description:".
    void setDescription(const QString &text);

    // The texts the labels show (for tests and the log).
    QString versionText() const;
    QString descriptionText() const;
    QString architectureText() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    // Grows the dialog to what its texts need: folder paths do not wrap, so
    // each label keeps its own lines and none runs over the next.
    void fitContents();

    Ui::cAboutDialog *ui;
};
