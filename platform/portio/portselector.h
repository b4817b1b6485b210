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
    // What "Add port..." does once the user confirmed: remembers the path
    // (with its tracker mark) across starts, lists and selects it. A path that
    // cannot be a port is refused with the reason in *error.
    bool addPort(const QString &path, bool tracker, QString *error = nullptr);

signals:
    void hasContent(bool);

private slots:
    void refill();
    void addPortByHand();

private:
    QComboBox *m_combo = nullptr;
    QToolButton *m_addButton = nullptr;
    QToolButton *m_refreshButton = nullptr;
    QList<port::sIODevice> m_devices;
    QStringList m_filters;
    int m_mode = 1;
    bool m_scanning = false;
    bool m_lastContent = false;
};
