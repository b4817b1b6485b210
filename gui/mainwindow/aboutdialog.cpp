/*
 * Fills the About dialog from its generated form: the program name, an optional picture, the Qt
 * and Lua versions, the start directory, the folders the program writes to, and the CPU
 * architecture. The version and description lines go through setters so the owner can fill them
 * in; the constructor first primes them with empty values. Path labels do not wrap. fitContents
 * sizes the dialog to them when it is shown, and again when the description changes while it is
 * visible.
 */
#include "mainwindow/aboutdialog.h"
#include "ui_aboutdialog.h"

#include "vkbase/paths.h"
#include "vkbase/version.h"

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QPixmap>
#include <QSysInfo>

extern "C" {
#include <lua.h>
}

cAboutDialog::cAboutDialog(QWidget *parent) : QDialog(parent), ui(new Ui::cAboutDialog)
{
    ui->setupUi(this);
    setWindowTitle(tr("About"));
    ui->programNameLabel->setText(QCoreApplication::applicationName());
    const QPixmap picture(vk::resourcePath(QStringLiteral("about.png")));
    // If the resource is missing, the icon the form already has is kept.
    if (!picture.isNull())
        ui->icon->setPixmap(picture);
    ui->qtVer->setText(tr("Qt version: %1").arg(QString::fromLatin1(qVersion())));
    ui->luaVer->setText(tr("Lua version: %1").arg(QStringLiteral(LUA_RELEASE)));
    ui->startedFrom->setText(tr("Started from: %1").arg(QDir::toNativeSeparators(QCoreApplication::applicationDirPath())));
    // An installed tree is not writable: say where logs and keyword edits go.
    ui->writesTo->setText(tr("Device logs: %1\nKeywords: %2\nYour own tests and scripts: %3")
                              .arg(QDir::toNativeSeparators(vk::deviceLogDir()),
                                   QDir::toNativeSeparators(vk::etcFileForWriting(QStringLiteral("keywords.xml"))),
                                   QDir::toNativeSeparators(vk::userDataDir() + QStringLiteral("/{tests,scripts}"))));
    // WordSize is the pointer width in bits, so a 64-bit build shows "64 bit".
    ui->archLabel->setText(tr("Architecture: current - %1, build - %2, lib - %3")
                               .arg(QSysInfo::currentCpuArchitecture(), QSysInfo::buildCpuArchitecture(),
                                    tr("%1 bit").arg(QSysInfo::WordSize)));
    // Paths break nowhere sensible: one line each, and the dialog as wide as
    // the longest (a selectable label, so a long one can still be copied).
    for (QLabel *l : {ui->startedFrom, ui->writesTo, ui->archLabel})
        l->setWordWrap(false);
    // SetMinimumSize keeps the dialog from shrinking below what the unwrapped labels need.
    layout()->setSizeConstraint(QLayout::SetMinimumSize);
    // Until the owner calls the setters, the dialog shows a bare "Description:" and version
    // 0.0.0.0.
    setDescription(QString());
    setVersion(sVersion{});
    connect(ui->okBtn, &QPushButton::clicked, this, &QDialog::accept);
}

void cAboutDialog::showEvent(QShowEvent *event)
{
    fitContents();
    QDialog::showEvent(event);
}

void cAboutDialog::fitContents()
{
    // The description wraps at the width the paths give the text column.
    ui->descLabel->setMinimumWidth(qMin(ui->writesTo->sizeHint().width(), 640));
    layout()->activate();
    // The height for the wrapped text can only be measured once the first activate has given the
    // label its width. The second activate then applies that minimum before adjustSize.
    ui->descLabel->setMinimumHeight(ui->descLabel->heightForWidth(ui->descLabel->width()));
    layout()->activate();
    adjustSize();
}

cAboutDialog::~cAboutDialog()
{
    delete ui;
}

void cAboutDialog::setVersion(const sVersion &version)
{
    // %6 is a suffix for special builds; this build has none.
    const QString number = QStringLiteral("%1.%2.%3.%4%6 from %5")
                               .arg(QString::number(version.major), QString::number(version.minor),
                                    QString::number(version.patch), QString::number(version.build),
                                    QString::fromLatin1(vk::kBuildDate), QString());
    ui->version->setText(tr("Version: %1").arg(number));
}

void cAboutDialog::setDescription(const QString &text)
{
    // An empty text leaves only the "Description:" caption, with no trailing space.
    ui->descLabel->setText(text.isEmpty() ? tr("Description:") : tr("Description:") + QLatin1Char(' ') + text);
    if (isVisible())
        fitContents();
}

QString cAboutDialog::versionText() const
{
    return ui->version->text();
}

QString cAboutDialog::descriptionText() const
{
    return ui->descLabel->text();
}

QString cAboutDialog::architectureText() const
{
    return ui->archLabel->text();
}
