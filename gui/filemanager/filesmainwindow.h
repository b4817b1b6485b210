#pragma once
// cFilesMainWindow: the two-panel file manager of the Files page. The device
// file system on the left, this computer's on the right; copies in either
// direction with a progress dialog, device folders made and deleted, all
// through the file-system worker the device model owns.
#include "portio/portio.h"
#include "vkgui_global.h"

#include <QMainWindow>
#include <QStringList>

class QAction;
class QProgressDialog;
class QSplitter;
class QToolBar;
class cClosableProgress;
class cDeviceFSRunner;
class cDeviceFSView;
class cFilePanel;
class cLocalFSView;
class cPortSelector;
class cProgressIndicator;

class VKGUI_EXPORT cFilesMainWindow : public QMainWindow
{
    Q_OBJECT
public:
    enum eState { Idle = 0, Connecting, Disconnecting, Listing, MakingDir, Deleting, CopyingToPC, CopyingToDevice };

    explicit cFilesMainWindow(QWidget *parent = nullptr);
    ~cFilesMainWindow() override;

    int state() const { return m_state; }
    bool isConnected() const { return m_connected; }
    cDeviceFSRunner *runner() const;

public slots:
    void initSlot();
    void deinitSlot();
    void operationFinished(int code);
    void startProcess();
    void stopProcess();
    void deviceRootChanged(QString newRoot);
    void copyRequest();
    void mkdirRequest();
    void deleteRequest();
    void copyProgress(quint8 total, quint8 current);
    void cancelCopy();
    void currentFileCopyed(QString file);
    void selectorHasContent(bool flag);
    void deviceLost(const QString &text);

protected:
    // Questions to the user; tests answer them without a dialog.
    virtual bool confirm(const QString &title, const QString &text);
    virtual QString askDirName(bool *ok);
    void changeEvent(QEvent *event) override;

private:
    void buildUi();
    void retranslate();
    void startGet(const QStringList &devicePaths);
    void startPut(const QStringList &localPaths);
    void updateActions();
    void hideProgress();
    void showPopup(const QString &text);
    void setState(int state);
    void log(const QString &text, int level);
    void readSettings();
    void writeSettings();

    QToolBar *m_toolBar = nullptr;
    cPortSelector *m_selector = nullptr;
    QAction *m_connectAction = nullptr;
    QAction *m_disconnectAction = nullptr;
    cProgressIndicator *m_busy = nullptr;
    QSplitter *m_splitter = nullptr;
    cFilePanel *m_devicePanel = nullptr;
    cFilePanel *m_localPanel = nullptr;
    cDeviceFSView *m_deviceView = nullptr;
    cLocalFSView *m_localView = nullptr;
    QProgressDialog *m_progress = nullptr;
    cClosableProgress *m_popup = nullptr;

    int m_state = Idle;
    bool m_connected = false;
    bool m_lost = false;        // the running request's device went away
    bool m_selectorHasContent = false;
    port::sIODevice m_device;
    QString m_previousDir;
    int m_copyCount = 0;
};
