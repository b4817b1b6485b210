#pragma once
// One device on the production bench: its port, its command line, its board
// type and test plan, its user number and the progress of its current run.
#include "devcheck_global.h"
#include "idevicetest.h"
#include "testassets.h"
#include "portio/portio.h"

#include <QList>
#include <QObject>
#include <QSemaphore>
#include <QStack>
#include <QString>
#include <atomic>

namespace DeviceTesting {

class DEVCHECK_EXPORT TestableDevice : public QObject
{
    Q_OBJECT
public:
    // Opens and probes the device (blocks for several seconds). A set `stop`
    // ends the probe at its next step (the program is closing).
    explicit TestableDevice(port::sIODevice *device, const std::atomic<bool> *stop = nullptr);
    ~TestableDevice() override;

    const QList<IDeviceTest *> &getTests() const { return m_tests; }
    const QString &getName() const { return m_ioDevice.name; }
    const port::sIODevice &getIODevice() const { return m_ioDevice; }
    TEST_STATUS getStatus() const;
    // The board type the device reported (trimmed), empty without CLI.
    QString getBoardType() const { return m_boardType; }
    bool hasCli() const { return m_hasCli; }
    // Whether the probe asked the device anything, and whether anything at
    // all answered (a port with nothing on it: asked, no answer).
    bool asked() const { return m_asked; }
    static constexpr unsigned kApplicationBaud = 460800;
    bool answered() const { return m_answered; }
    // What the device last answered to BOARD_TYPE, as it came.
    QString boardAnswer() const { return m_boardAnswer; }
    // The board type in a BOARD_TYPE answer: one printable line between
    // optional line ends; empty for anything else (noise, several lines, errors).
    static QString cleanBoardType(const QString &answer);

    bool ExecuteCmd(QString command, QString &answer);
    bool SetDeviceNumber(QString number);
    QString GetDeviceNumber();
    QString SetTestDeviceNumber();

    // Reads the device's number_device and factory_number now (never the
    // cached number): false when the device does not answer both.
    bool ReadIdentity(QString *numberDevice, QString *factoryNumber);
    // True once after each restart that brought the device back.
    bool TakeRestarted() { return m_restarted.exchange(false); }

    bool RestartDevice(unsigned long timeoutMs);
    // Ends the waits of a restart at once and refuses further commands: the
    // run is being stopped (from any thread).
    void Abort();
    bool aborted() const { return m_aborted; }
    void ClearAbort() { m_aborted = false; }
    // Lets a RestartDevice that sent its command go on waiting for the device.
    void UnlockDeviceAfterReboot();

    void SetNumberOfTests(int n);
    void MarkDeviceAsInTest();
    void MarkDeviceAsFree();
    void replaceDevice(port::sIODevice &device);

    // The CLI plug-in every device uses; tests put a fake one here.
    static void setCliPlugin(const _iCli *cli);
    // Factory test numbers handed out so far start again at the first one.
    static void resetSerials();

public slots:
    void TestStarted();
    void TestFinished(bool passed);

signals:
    void TestStatusChanged();
    // The restart command went out; the owner answers with UnlockDeviceAfterReboot.
    void RestartCommandSent();

private:
    QString GetAvailableSerial();
    void ReleaseSerial(QString number);
    void setApplicationRate(void *handle);
    bool exchange(void *handle, const QByteArray &command, QString *answer, unsigned timeoutMs);

    std::atomic<int> m_numberOfTests{0};
    std::atomic<int> m_counter{0};
    std::atomic<bool> m_failed{false};
    std::atomic<bool> m_restarted{false};
    std::atomic<bool> m_aborted{false};
    bool m_hasCli = false;
    bool m_asked = false;
    bool m_answered = false;
    QString m_deviceNumber;
    port::sIODevice m_ioDevice;
    QList<IDeviceTest *> m_tests;
    QSemaphore m_rebootLock;
    TestAssetsStorage m_storage;
    QString m_boardType;
    QString m_boardAnswer;

    static const _iCli *m_cliPlugin;
    static int m_devSerial;
    static QStack<QString> m_availableDevNumbers;

    friend class TestableDeviceTestAccess;
};

} // namespace DeviceTesting
