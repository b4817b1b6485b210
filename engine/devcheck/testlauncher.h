#pragma once
// Runs a list of tests against one device in order; a failed critical test
// or a stop request ends the run.
#include "devcheck_global.h"

#include <QList>
#include <QObject>
#include <atomic>

namespace DeviceTesting {

class IDeviceTest;
class TestableDevice;

class DEVCHECK_EXPORT TestLauncher : public QObject
{
    Q_OBJECT
public:
    // A null list runs the device's own tests.
    TestLauncher(TestableDevice *device, QList<IDeviceTest *> *tests);

public slots:
    void RunTests();      // blocks for the whole run
    void StopTests();     // from any thread
    void StatusChanged();

signals:
    void TestStatusChanged();
    void TestStarted();
    void TestFinished(bool passed);
    void finished();

private:
    QList<IDeviceTest *> m_tests;
    TestableDevice *m_device;
    std::atomic<bool> m_stop{false};
};

} // namespace DeviceTesting
