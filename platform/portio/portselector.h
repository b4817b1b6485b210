#pragma once
// The port selector widget (a combo of devices with refresh and "Add port...").
#include "portio/portscaner.h"

#include <QSize>
#include <QWidget>

class QComboBox;
class QToolButton;

class cPortSelector : public QWidget
{
    Q_OBJECT
public:
    explicit cPortSelector(QWidget *parent = nullptr, const QStringList &filters = QStringList());
    ~cPortSelector() override;

    void setMode(int mode);
    void setIconSize(const QSize &size);
    port::sIODevice currentDevice() const;
    void startScan();
    void stopScan();
    bool isScanning() const { return m_scanning; }
    // Selects a device by id or path (tests, command line).
    bool selectDevice(const QString &idOrPath);
    // The device the user chose is unplugged: it stays selected, shown as
    // absent, and currentDevice() is invalid until it is back.
    bool currentIsAbsent() const { return m_absent; }

    // One current tracker for the whole window: what the user picks in any
    // selector is remembered (setting Ports/current) and picked by every
    // other selector that is free to change.
    static QString sharedChoice();
    // What "Add port..." does once the user confirmed: remembers the path
    // (with its tracker mark) across starts, lists and selects it. A path that
    // cannot be a port is refused with the reason in *error.
    bool addPort(const QString &path, bool tracker, QString *error = nullptr);
    // What "Remove port" does: forgets the selected hand-given tty.
    void removeCurrentPort();

signals:
    void hasContent(bool);
    // The chosen device went away, or came back (and is selected again).
    void chosenDeviceLost(const QString &name);
    void chosenDeviceReturned(const QString &name);

private slots:
    void refill();
    void addPortByHand();

private:
    void userChose(int index);
    void follow(const QString &id);
    void updateContent();
    void updateRemoveButton();

    QComboBox *m_combo = nullptr;
    QToolButton *m_addButton = nullptr;
    QToolButton *m_removeButton = nullptr;
    QToolButton *m_refreshButton = nullptr;
    QList<port::sIODevice> m_devices;
    QStringList m_filters;
    int m_mode = 1;
    bool m_scanning = false;
    bool m_lastContent = false;
    // What the user chose, and how it looked while it was there.
    QString m_chosen;
    port::sIODevice m_chosenDevice;
    bool m_absent = false;
};
