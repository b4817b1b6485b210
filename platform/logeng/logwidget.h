#pragma once
// Shows log models as tabs (the log dock of the main window).
#include <QWidget>

class QAbstractItemModel;
class QComboBox;
class QTabWidget;

class cLogWidget : public QWidget
{
    Q_OBJECT
public:
    explicit cLogWidget(QWidget *parent = nullptr);
    // Adds a page showing the model; returns its index.
    int addPage(const QString &title, QAbstractItemModel *model);
    int pageCount() const;
    QString pageTitle(int index) const;
    QTabWidget *tabs() const { return m_tabs; }

    // The least level shown on every page: Errors, Warnings, Information
    // (the default: debug and trace chatter hidden) or Everything. Kept in
    // the setting Log/consoleLevel.
    enum eShown { ShowErrors, ShowWarnings, ShowInformation, ShowEverything };
    eShown shown() const;
    void setShown(eShown shown);
    // Whether a message of this engine level passes the given choice.
    static bool passes(int level, eShown shown);

signals:
    void shownChanged();

private:
    QTabWidget *m_tabs;
    QComboBox *m_level;
};
