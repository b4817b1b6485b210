#pragma once
// The results of a run: short and detailed logs and the statistics.
#include "vkgui_global.h"

#include <QDialog>

class QPlainTextEdit;
class QTabWidget;

class VKGUI_EXPORT cTestLogWidget : public QDialog
{
    Q_OBJECT
public:
    explicit cTestLogWidget(QWidget *parent = nullptr);
    void setTexts(const QString &statistics, const QString &shortLog, const QString &detailedLog);
    // header: the lines naming device, scripts and program; shown on every
    // tab and written once at the top of a saved file.
    void setTexts(const QString &header, const QString &statistics, const QString &shortLog,
                  const QString &detailedLog);
    // The file name Save offers (no folder), e.g. "7900123_2026-12-13_17-05-09.txt".
    void setSuggestedName(const QString &fileName) { m_suggested = fileName; }
    QString suggestedName() const { return m_suggested; }
    QTabWidget *tabs() const { return m_tabs; }
    // Writes every tab into one file, each under its title; false with a
    // message on failure.
    bool saveTo(const QString &path, QString *error) const;
    // Where Save starts: the folder of the last save, else the home folder,
    // with the suggested name.
    QString proposedPath() const;

public slots:
    void saveCurrentLog();

private:
    QTabWidget *m_tabs;
    QPlainTextEdit *m_short, *m_long, *m_stat;
    QString m_header, m_shortText, m_longText, m_statText;
    QString m_suggested;
};
