#pragma once
// The one top-level window: page selector, page stack, log dock, menus and
// the BDM indicator of the status bar.
#include "vkgui_global.h"

#include <QMainWindow>
#include <QMap>
#include <QPixmap>

class QAction;
class QActionGroup;
class QDockWidget;
class QLabel;
class QStackedWidget;
class cAboutDialog;
class cLogWidget;
class cMainLayout;
class cPageSelector;
class cPluginSettingsDialog;
class iPage;

class VKGUI_EXPORT cMainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit cMainWindow(QWidget *parent = nullptr);
    // The same with the command line given (tests); the first one reads the process's.
    cMainWindow(QWidget *parent, const QStringList &arguments);
    ~cMainWindow() override;

    void showLangWarn();

    // For tests and tools: what the window shows.
    bool engineeringMode() const { return m_engineering; }
    QAction *pageAction(const QString &key) const;
    QString currentPageKey() const;
    iPage *page(int index) const { return index >= 0 && index < 7 ? m_pages[index] : nullptr; }
    QStackedWidget *pageStack() const { return m_stack; }
    cLogWidget *logWidget() const { return m_logWidget; }
    cPageSelector *pageSelector() const { return m_selector; }
    cMainLayout *mainLayout() const { return m_layout; }
    QLabel *bdmLabel() const { return m_status; }
    // First start (no stored geometry): a size within the available screen
    // area, and a log dock that leaves the page buttons their room once shown.
    void applyFirstStartSize(const QRect &available);

public slots:
    void showSettings();
    void aboutVK();
    void triggered(QAction *a);
    void langTriggered(QAction *a);
    void newLog(QString group, QString filter);
    void newGroup(QString group);
    void bdmStart(bool state);
    void bdmStop();
    void showPluginSettings();
    void calibrate();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void restoreSettings();
    void fitPageButtons();
    void saveSettings();
    int indexOfKey(const QString &key) const;

    QPixmap m_connected, m_disconnected, m_disconnectedErr;
    // Warnings and errors that arrived while the console was closed: a badge
    // in the status bar that opens the console.
    void noteMessage(int level);
    void clearAlerts();

    QLabel *m_status = nullptr;
    class QToolButton *m_alerts = nullptr;
    int m_newWarnings = 0, m_newErrors = 0;
    QDockWidget *m_logDock = nullptr;
    cLogWidget *m_logWidget = nullptr;
    QStackedWidget *m_stack = nullptr;
    QMainWindow *m_inner = nullptr;
    cMainLayout *m_layout = nullptr;
    cPageSelector *m_selector = nullptr;
    QActionGroup *m_pageGroup = nullptr;
    iPage *m_pages[7] = {};
    QWidget *m_pageWidgets[7] = {};
    QMap<QAction *, QString> m_langMap;
    cAboutDialog *m_about = nullptr;
    cPluginSettingsDialog *m_pluginSettings = nullptr;
    bool m_engineering = false;
    bool m_firstStart = false;   // no stored geometry: fit the page buttons when first shown
};
