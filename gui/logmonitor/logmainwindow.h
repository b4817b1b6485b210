#pragma once
// cLogMainWindow: the device log monitor. A tool bar connects to the selected
// port; the "Logs" tab shows the filtered live log with a command line and a
// keyword dock, three more tabs show the telemetry panels.
#include "vkgui_global.h"

#include <QMainWindow>
#include <QStringList>

class QAction;
class QCompleter;
class QDockWidget;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QCheckBox;
class QLabel;
class cLogView;
class cTelemetryCharts;
class cTelemetryTap;
class cTrackView;
class QTabWidget;
class QToolButton;
class QWidget;
class cDataReader;
class cPortSelector;
class cStatWidget;
class cStatWidgetEx;
class cStatWidgetEx2;
class cTextLogParser;

class VKGUI_EXPORT cLogMainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit cLogMainWindow(QWidget *parent = nullptr);
    ~cLogMainWindow() override;

    // keywords.xml where edits are saved (<etc>, or the user's copy)
    static QString keywordsFile();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private slots:
    void initSlot();
    void deinitSlot();
    void readingStarted();
    void readingFinished();
    void wordListShowHideSlot();
    void wordListItemChanged(QListWidgetItem *item);
    void commandLineShowHideSlot();
    void newKeyWord();
    void itemDoubleClicked(QListWidgetItem *item);
    void clearLog();
    void saveLog();
    void selectorHasContent(bool flag);
    void makeCliCommand();
    void appendLine(const QString &line);
    void flushLines();
    void filterEdited(const QString &text);
    void showFindBar();
    void findChanged();
    void findNext();
    void findPrevious();

private:
    void buildUi();
    void retranslate();
    void connectParser();
    void rebuildCompleter();
    void showHistoryEntry();
    void loadKeywords();
    bool saveKeywords();
    void readSettings();
    void writeSettings();
    void log(const QString &text, int level);

    QAction *m_connectAction = nullptr;
    QAction *m_disconnectAction = nullptr;
    QAction *m_clearAction = nullptr;
    QAction *m_saveAction = nullptr;
    cPortSelector *m_selector = nullptr;
    cLogView *m_view = nullptr;
    cDataReader *m_reader = nullptr;
    cTextLogParser *m_parser = nullptr;
    QLineEdit *m_filterEdit = nullptr;
    QLineEdit *m_cliEdit = nullptr;
    QStringList m_history;
    int m_historyIndex = -1;
    QCompleter *m_completer = nullptr;
    QDockWidget *m_wordDock = nullptr;
    QListWidget *m_wordList = nullptr;
    QLineEdit *m_newWordEdit = nullptr;
    QTabWidget *m_tabs = nullptr;
    cStatWidget *m_stat = nullptr;
    cStatWidgetEx *m_statEx = nullptr;
    cStatWidgetEx2 *m_statEx2 = nullptr;

    QToolButton *m_keywordsBtn = nullptr;
    QToolButton *m_cliBtn = nullptr;
    QMainWindow *m_logParserWidget = nullptr;
    QWidget *m_popup = nullptr;
    class QLabel *m_popupTitle = nullptr;
    class QLabel *m_popupText = nullptr;
    class QPushButton *m_popupClose = nullptr;
    class QToolBar *m_toolBar = nullptr;
    bool m_loadingKeywords = false;
    // Disconnect was asked for: the reading ended as it should.
    bool m_stopAsked = false;
    // The reason a connection ended on its own, where the user is looking.
    void showNotice(const QString &title, const QString &text);
    // The keywords file exists but could not be read: it is copied aside
    // before the first save replaces it, so no hand-made entry is lost.
    bool m_keywordsUnreadable = false;
    QAction *m_pauseAction = nullptr;
    QLabel *m_filterError = nullptr;
    QWidget *m_findBar = nullptr;
    QLineEdit *m_findEdit = nullptr;
    QCheckBox *m_findRegex = nullptr;
    QCheckBox *m_findCase = nullptr;
    QLabel *m_findCount = nullptr;
    class QToolButton *m_findNextBtn = nullptr;
    class QToolButton *m_findPrevBtn = nullptr;
    class QToolButton *m_findCloseBtn = nullptr;
    cTelemetryTap *m_tap = nullptr;
    cTelemetryCharts *m_charts = nullptr;
    cTrackView *m_track = nullptr;
    // Shown lines wait here for one append per batch: laying the view out
    // once per line would stall the window at thousands of lines a second.
    QStringList m_pendingLines;
    class QTimer *m_flushTimer = nullptr;
    class QTimer *m_findTimer = nullptr;
};
