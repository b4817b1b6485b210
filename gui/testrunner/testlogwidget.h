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
    QTabWidget *tabs() const { return m_tabs; }
    // Writes the current tab's text; false with a message on failure.
    bool saveTo(const QString &path, QString *error) const;

public slots:
    void saveCurrentLog();

private:
    QTabWidget *m_tabs;
    QPlainTextEdit *m_short, *m_long, *m_stat;
};
