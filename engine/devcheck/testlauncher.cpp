/*
 * Runs tests against one device in order, in whatever thread calls RunTests. Start and finish of
 * each test reach the device at once through direct connections, and every test's status change is
 * passed on as the launcher's own TestStatusChanged. StopTests only raises a flag and zeroes the
 * device's count, so a test already running is not cut short.
 */
#include "testlauncher.h"

#include "idevicetest.h"
#include "testabledevice.h"

namespace DeviceTesting {

TestLauncher::TestLauncher(TestableDevice *device, QList<IDeviceTest *> *tests)
    : m_tests(tests ? *tests : device->getTests()), m_device(device)
{
    // Direct: the device's counter moves in the launcher's thread, at once.
    connect(this, &TestLauncher::TestStarted, device, &TestableDevice::TestStarted, Qt::DirectConnection);
    connect(this, &TestLauncher::TestFinished, device, &TestableDevice::TestFinished, Qt::DirectConnection);
}

void TestLauncher::RunTests()
{
    // Every test the device owns is reset and hooked, even when m_tests is a list passed in;
    // UniqueConnection keeps a second run from connecting twice.
    for (IDeviceTest *t : m_device->getTests()) {
        t->resetStatus();
        connect(t, &IDeviceTest::TestStatusChanged, this, &TestLauncher::StatusChanged, Qt::UniqueConnection);
    }
    m_device->SetNumberOfTests(m_tests.size());
    emit TestStatusChanged();
    for (IDeviceTest *t : m_tests) {
        if (m_stop)
            break;
        emit TestStarted();
        const bool passed = t->LaunchTest(m_device, nullptr);
        emit TestFinished(passed);
        if (!passed && t->IsCritical())
            break;
    }
    emit TestStatusChanged();
    emit finished();
}

void TestLauncher::StopTests()
{
    m_stop = true;
    m_device->SetNumberOfTests(0);
}

void TestLauncher::StatusChanged() { emit TestStatusChanged(); }

} // namespace DeviceTesting
