#pragma once
// The base of every production test a device runs.
#include "devcheck_global.h"
#include "plughost/plugin_api.h"

#include <QMutex>
#include <QObject>
#include <QString>

namespace DeviceTesting {

// Status of a test, and of a device as TestableDevice::getStatus derives it.
enum TEST_STATUS {
    TEST_PASSED = 0,
    TEST_FAILED = 1,
    TEST_RUNNING = 2,
    TEST_NOT_RUN = 3,
    TEST_RUNNING_FAILED = 4,   // devices only: running, some test already failed
};

// Codes of GetTestType.
enum TEST_TYPE { TEST_TYPE_SMS = 0, TEST_TYPE_CONFIG = 1, TEST_TYPE_FLASH = 2 };

class TestableDevice;

class DEVCHECK_EXPORT IDeviceTest : public QObject
{
    Q_OBJECT
public:
    explicit IDeviceTest(QString &name);
    IDeviceTest();
    ~IDeviceTest() override;

    // Runs the test against the device; true = passed. `cli` is not used.
    virtual bool LaunchTest(TestableDevice *device, _iCli *cli) = 0;

    QString getName() const;
    TEST_STATUS getStatus() const;
    QString GetComment() const;
    QString GetExecutionTime() const;
    int GetTestType() const;
    bool IsCritical() const;
    void resetStatus();
    // Fails a test that ran, for what was found after it (a different
    // tracker on the port after its restart).
    void failAfterRun(const QString &comment) { setOutcome(TEST_FAILED, comment); }

signals:
    void TestStatusChanged();

protected:
    // Marks the run as started now: status running, execution time = now.
    void beginRun();
    void setOutcome(TEST_STATUS status, const QString &comment);
    void setStatusOnly(TEST_STATUS status);

    TEST_STATUS m_status = TEST_NOT_RUN;
    int m_testType = -1;
    QString m_comment;
    QString m_executionTime;
    bool m_critical = false;
    QString m_name;
    // The owner's view reads status and comment while the launcher's thread writes them.
    mutable QMutex m_stateLock;
};

} // namespace DeviceTesting
