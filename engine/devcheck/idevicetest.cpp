/*
 * Holds a test's name, status, comment and start time behind m_stateLock, so the owner's view can
 * read them on one thread while the launcher's thread writes them on another. Each setter lets go
 * of the lock before it emits TestStatusChanged, so a directly connected slot can call the getters
 * without blocking on the same mutex.
 */
#include "idevicetest.h"

#include <QTime>

namespace DeviceTesting {

IDeviceTest::IDeviceTest(QString &name) : m_name(name) {}

IDeviceTest::IDeviceTest() : m_name(QStringLiteral("Undefined")) {}

IDeviceTest::~IDeviceTest() = default;

QString IDeviceTest::getName() const { return m_name; }

TEST_STATUS IDeviceTest::getStatus() const
{
    QMutexLocker l(&m_stateLock);
    return m_status;
}

QString IDeviceTest::GetComment() const
{
    QMutexLocker l(&m_stateLock);
    return m_comment;
}

QString IDeviceTest::GetExecutionTime() const
{
    QMutexLocker l(&m_stateLock);
    return m_executionTime;
}

int IDeviceTest::GetTestType() const { return m_testType; }

bool IDeviceTest::IsCritical() const { return m_critical; }

// Emits nothing, unlike the setters below, so a view learns of the reset only on its next read.
void IDeviceTest::resetStatus()
{
    QMutexLocker l(&m_stateLock);
    m_status = TEST_NOT_RUN;
    m_comment.clear();
    m_executionTime.clear();
}

void IDeviceTest::beginRun()
{
    {
        QMutexLocker l(&m_stateLock);
        m_status = TEST_RUNNING;
        // Wall-clock time of day, not time since the run began; the comment from an earlier run
        // stays until setOutcome or resetStatus.
        m_executionTime = QTime::currentTime().toString(QStringLiteral("hh:mm:ss"));
    }
    emit TestStatusChanged();
}

void IDeviceTest::setOutcome(TEST_STATUS status, const QString &comment)
{
    {
        QMutexLocker l(&m_stateLock);
        m_status = status;
        m_comment = comment;
    }
    emit TestStatusChanged();
}

// Leaves comment and execution time as they are.
void IDeviceTest::setStatusOnly(TEST_STATUS status)
{
    {
        QMutexLocker l(&m_stateLock);
        m_status = status;
    }
    emit TestStatusChanged();
}

} // namespace DeviceTesting
