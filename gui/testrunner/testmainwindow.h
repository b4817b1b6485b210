#pragma once
// The Tests page's window: the port selector, connect and disconnect, the
// test table, the repeat counter, reboot into the voice-test or firmware
// mode, and the message console. It owns the runner.
#include "vkgui_global.h"

#include "portio/portio.h"

#include <QMainWindow>

#include <memory>

class QAction;
class QDockWidget;
class QLabel;
class QSpinBox;
class QTimer;
class cPortSelector;
class cProgressIndicator;
class cTestRunner;
class cTestModel;
class cTestProxy;
class cTestDelegate;
class cTestView;
class cLogWidget;
namespace records {
class cRecordStore;
}

class VKGUI_EXPORT cTestMainWindow : public QMainWindow
{
    Q_OBJECT
public:
    // standalone: a window of its own that keeps its geometry and state.
    explicit cTestMainWindow(QWidget *parent = nullptr, bool standalone = false);
    ~cTestMainWindow() override;

    cTestRunner *runner() const { return m_runner; }
    cTestModel *model() const { return m_model; }
    cTestView *view() const { return m_view; }
    cPortSelector *portSelector() const { return m_selector; }
    QSpinBox *counter() const { return m_counter; }
    QLabel *popup() const { return m_popup; }
    QAction *connectAction() const { return m_connect; }
    QAction *disconnectAction() const { return m_disconnect; }
    cProgressIndicator *progress() const { return m_progress; }
    bool isConnected() const { return m_connected; }
    // The records every run of the page goes to; false with *error (also
    // shown on the page) when they cannot be opened: runs are refused then.
    // Empty target: the setting, else the default SQLite file.
    bool openRecords(const QString &target, QString *error = nullptr);
    QLabel *reasonLabel() const { return m_reason; }

public slots:
    void initSlot();
    void deinitSlot();
    void voiceSlot();
    void rebootSlot();
    void initFinished(int code);
    void deinitFinished(int code);
    void startProcess();
    void stopProcess();
    void selectorHasContent(bool flag);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showPopup(const QString &text, bool success);
    void showPopup(const QString &text, const QString &colour);
    void placePopup();
    void rebootInto(bool voice);
    void updateDeviceActions();

    bool m_standalone;
    cTestRunner *m_runner;
    cTestModel *m_model;
    cTestProxy *m_proxy;
    cTestView *m_view;
    cPortSelector *m_selector;
    cProgressIndicator *m_progress;
    QAction *m_progressAction = nullptr;
    QLabel *m_popup;
    QLabel *m_reason = nullptr;   // why the last connect failed
    QTimer *m_popupTimer = nullptr;
    QSpinBox *m_counter;
    cLogWidget *m_logWidget;
    QDockWidget *m_dock;
    QAction *m_connect, *m_disconnect, *m_voice, *m_reboot, *m_exit, *m_selectAll, *m_messages;
    port::sIODevice m_device;
    std::unique_ptr<records::cRecordStore> m_store;
    bool m_hasDevices = false;
    bool m_connected = false;
    bool m_busy = false;
};
