#include "logmonitor/datawriter.h"

#include "logeng/logengine.h"
#include "vkbase/loggroups.h"
#include "vkbase/paths.h"
#include "vkbase/text1251.h"
#include "vkbase/timescale.h"

#include <QDateTime>
#include <QDir>

#include <unistd.h>

namespace {
constexpr int kBatchMs = 2000;
}

cDataWriter::cDataWriter(QObject *parent) : QThread(parent)
{
    m_pending.reserve(kPendingLimit);
}

cDataWriter::~cDataWriter()
{
    stopIt();
    if (isRunning() && !wait(5000)) {
        terminate();
        wait();
    }
    QMutexLocker l(&m_dataMutex);
    if (m_file.isOpen()) {
        m_file.flush();
        m_file.close();
    }
}

QString cDataWriter::fileName()
{
    QMutexLocker l(&m_dataMutex);
    return m_file.isOpen() ? m_file.fileName() : QString();
}

QString cDataWriter::lastFileName()
{
    QMutexLocker l(&m_dataMutex);
    return m_lastName;
}

void cDataWriter::prepare()
{
    if (isRunning()) {
        stopIt();
        if (!wait(5000)) {
            terminate();
            wait();
            QMutexLocker l(&m_dataMutex);
            if (m_file.isOpen())
                m_file.close();
            m_pending.truncate(0);
            m_active = false;
        }
    }
    {
        QMutexLocker s(&m_stopMutex);
        m_stop = false;
    }
    QMutexLocker w(&m_wakeMutex);
    m_wake = false;
}

int cDataWriter::pendingBytes()
{
    QMutexLocker l(&m_dataMutex);
    return m_pending.size();
}

qint64 cDataWriter::lostBytes()
{
    QMutexLocker l(&m_dataMutex);
    return m_lost;
}

void cDataWriter::stopIt()
{
    {
        QMutexLocker l(&m_stopMutex);
        m_stop = true;
    }
    QMutexLocker l(&m_wakeMutex);
    m_wake = true;
    m_wakeCond.wakeAll();
}

bool cDataWriter::stopRequested()
{
    QMutexLocker l(&m_stopMutex);
    return m_stop;
}

void cDataWriter::log(const QString &text, int level)
{
    logs::get()->addMessage(text, level, QDateTime::currentDateTime(),
                            QString::fromLatin1(vk::LOG_LOCAL), QString::fromLatin1(vk::LOG_LOCAL));
}

void cDataWriter::appendData(QString str)
{
    appendBytes(vk::toLocal8(str));
}

void cDataWriter::appendBytes(const QByteArray &bytes)
{
    if (stopRequested())
        return;

    QMutexLocker l(&m_dataMutex);
    if (!m_active)
        m_lost = 0;   // a new connection
    m_pending.append(bytes);
    if (!m_file.isOpen()) {
        openFile();
        if (!m_file.isOpen())
            limitPending();
    } else if (m_writeFailing) {
        limitPending();
    }
    if (!m_active) {
        // The previous connection's thread may still be returning from run().
        if (isRunning())
            wait();
        m_active = true;
        start(QThread::InheritPriority);
    }
}

// Called with m_dataMutex held.
void cDataWriter::openFile()
{
    QDir dir(vk::rootDir());
    dir.cd(QStringLiteral("bin/log"));   // without it the date folder goes into the root
    // An installed tree this user may not write to (under /opt): the user's
    // data folder. A root that is no folder at all stays an error to report.
    if (dir.exists() && ::access(QFile::encodeName(dir.absolutePath()).constData(), W_OK | X_OK) != 0)
        dir.setPath(vk::deviceLogDir());
    const QString day = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    dir.mkpath(day);
    dir.cd(day);

    const QString stamp = QTime::currentTime().toString(QStringLiteral("hh_mm_ss"));
    QString name = dir.absoluteFilePath(QStringLiteral("device_log_%1.txt").arg(stamp));
    // Two connections within one second must not share a file.
    for (int n = 2; QFile::exists(name) && n < 1000; ++n)
        name = dir.absoluteFilePath(QStringLiteral("device_log_%1_%2.txt").arg(stamp).arg(n));

    m_file.setFileName(name);
    // Unbuffered: a write reports what really reached the file, so a full
    // disk is seen at once and the unwritten rest stays pending.
    if (m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        m_lastName = name;
        log(tr("Device log opened: %1").arg(name), iLogEngine::DEBUG);
        return;
    }
    bool report = false;
    {
        QMutexLocker f(&m_failMutex);
        report = !m_failReported;
        m_failReported = true;
    }
    if (report)
        log(tr("Failed to open device log: %1").arg(name), iLogEngine::ERROR);
}

// Called with m_dataMutex held while the file is not open or cannot be
// written: keeps the newest lines and drops the oldest whole lines above the limit.
void cDataWriter::limitPending()
{
    if (m_pending.size() <= kPendingLimit)
        return;
    int cut = m_pending.size() - kPendingLimit;
    const int nl = m_pending.indexOf('\n', cut - 1);
    cut = nl < 0 ? m_pending.size() : nl + 1;
    m_pending.remove(0, cut);
    m_lost += cut;
    if (!m_overflowReported) {
        m_overflowReported = true;
        log(m_file.isOpen()
                ? tr("Device log buffer is full: the oldest lines are dropped until the log file can be written")
                : tr("Device log buffer is full: the oldest lines are dropped until the log file can be opened"),
            iLogEngine::WARNING);
    }
}

// Called with m_dataMutex held and the file open. What could not be written
// stays pending for the next batch.
void cDataWriter::writePending()
{
    if (m_pending.isEmpty())
        return;
    const qint64 n = m_file.write(m_pending);
    if (n > 0)
        m_pending.remove(0, int(n));
    if (m_pending.isEmpty()) {
        if (m_writeFailing) {
            m_writeFailing = false;
            log(tr("Device log is written again: %1").arg(m_file.fileName()), iLogEngine::WARNING);
        }
        return;
    }
    if (!m_writeFailing) {
        m_writeFailing = true;
        log(tr("Failed to write device log %1: %2").arg(m_file.fileName(), m_file.errorString()),
            iLogEngine::ERROR);
    }
    m_file.unsetError();
    limitPending();
}

void cDataWriter::run()
{
    try {
        for (;;) {
            if (stopRequested())
                break;
            {
                QMutexLocker l(&m_dataMutex);
                if (m_file.isOpen())
                    writePending();
            }
            QMutexLocker w(&m_wakeMutex);
            if (!m_wake)
                m_wakeCond.wait(&m_wakeMutex, static_cast<unsigned long>(vk::scaledMs(kBatchMs)));
            m_wake = false;
        }
    } catch (...) {
        log(tr("Device log writer stopped on an internal error"), iLogEngine::ERROR);
    }

    {
        QMutexLocker l(&m_dataMutex);
        // What arrived before the stop belongs to this connection's file,
        // never to the next one.
        if (m_file.isOpen()) {
            writePending();
            m_file.close();
        }
        // Whatever is left never reached a file of this connection.
        m_lost += m_pending.size();
        m_pending.truncate(0);
        m_overflowReported = false;
        m_writeFailing = false;
        m_active = false;
    }
    {
        QMutexLocker f(&m_failMutex);
        m_failReported = false;
    }
    {
        QMutexLocker s(&m_stopMutex);
        m_stop = false;
    }
}
