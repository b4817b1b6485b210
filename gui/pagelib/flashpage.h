#pragma once
// The Firmwares page: a thin view on the device plug-in's firmware
// programming. The user picks a device and a firmware package, sets the two
// plug-in settings and starts; a cFlashJob runs interface 6 on its own thread
// and the page shows its progress, the plug-in's lines of this run and the
// verdict.
#include "pagelib/ipage.h"

#include <QWidget>

class cFirmwarePackage;
class cFlashJob;
class cPortSelector;
class QCheckBox;
class QComboBox;
class QDragEnterEvent;
class QDropEvent;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

class cFlashPage : public QWidget, public iPage
{
    Q_OBJECT
public:
    explicit cFlashPage(QWidget *parent = nullptr);
    ~cFlashPage() override;

    QWidget *pageSelector() override { return nullptr; }
    QWidget *widget() override { return this; }
    void setActive(bool active) override;
    bool isActivePage() const { return m_active; }

    // A package folder or .zip, checked whole at once (typed, dropped or
    // chosen): false with the reason shown, and Start stays off.
    bool loadPackage(const QString &path);
    bool selectDevice(const QString &idOrPath);
    bool isRunning() const;

public slots:
    void start();
    void cancel();

signals:
    // The run ended: 0 programmed, 2 failed, 3 cancelled.
    void finished(int status);

protected:
    void changeEvent(QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private slots:
    void browseFolder();
    void browseZip();
    void onProgress(int percent);
    void onLogLine(const QString &text);
    void onFinished(int status);
    void storeSettings();

private:
    // The plug-in's settings are the one value: the Plugin settings dialog
    // may have changed them since the page last looked.
    void loadSettings();
    bool m_active = false;
    void updateButtons();

    cPortSelector *m_ports = nullptr;
    QLineEdit *m_packagePath = nullptr;
    QListWidget *m_contents = nullptr;
    QCheckBox *m_norErase = nullptr;
    QCheckBox *m_eonTest = nullptr;
    QComboBox *m_baud = nullptr;
    QPushButton *m_start = nullptr;
    QPushButton *m_cancel = nullptr;
    QProgressBar *m_progress = nullptr;
    QLabel *m_step = nullptr;
    QLabel *m_verdict = nullptr;
    QPlainTextEdit *m_log = nullptr;
    cFirmwarePackage *m_package = nullptr;
    cFlashJob *m_job = nullptr;
    bool m_packageOk = false;
    QString m_loadedPath;
};
