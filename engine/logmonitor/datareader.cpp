#include "logmonitor/datareader.h"

#include "logeng/logengine.h"
#include "vkbase/loggroups.h"
#include "vkbase/text1251.h"
#include "vkbase/timescale.h"

#include <QDateTime>

namespace {
constexpr unsigned kReadChunk = 16384;
constexpr unsigned kReadTimeoutMs = 100;
constexpr int kPassPauseMs = 50;
constexpr int kAfterExitPauseMs = 300;
// A read this large means the device is talking faster than one read per
// pass takes in: the line discipline hands out at most 4 KiB at a time on
// Linux, so pausing 50 ms after each would overrun a 921600-baud port.
constexpr unsigned kBusyRead = 2048;
// Handed-out bytes are dropped from the front once there are this many.
constexpr int kCompactAt = 64 * 1024;
} // namespace

bool cDataReader::commandFits(const QString &command)
{
    // The device's line editor drops control characters or takes them as
    // editing, and cuts a longer line: the device would run another command.
    const QByteArray bytes = vk::toLocal8(command);
    if (bytes.size() > kDeviceLineMax)
        return false;
    for (char c : bytes)
        if (uchar(c) < 0x20 || uchar(c) == 0x7F)
            return false;
    return true;
}

cDataReader::cDataReader(int mode, QObject *parent) : QThread(parent), m_mode(mode)
{
}

cDataReader::~cDataReader()
{
    stopReading();
    if (isRunning() && !wait(5000)) {
        terminate();
        wait();
    }
}

void cDataReader::startReading(const port::sIODevice &device)
{
    if (isRunning())
        return;
    m_device = device;
    {
        QMutexLocker l(&m_stopMutex);
        m_stop = false;
    }
    {
        QMutexLocker l(&m_lostMutex);
        m_lost = false;
    }
    {
        QMutexLocker l(&m_bufferMutex);
        m_buffer.clear();
        m_bufferPos = 0;
    }
    start(QThread::HighPriority);
}

void cDataReader::stopReading()
{
    QMutexLocker l(&m_stopMutex);
    m_stop = true;
}

bool cDataReader::deviceLost()
{
    QMutexLocker l(&m_lostMutex);
    return m_lost;
}

bool cDataReader::stopRequested()
{
    QMutexLocker l(&m_stopMutex);
    return m_stop;
}

QString cDataReader::takeLine(QByteArray *raw)
{
    if (raw)
        raw->clear();
    // Lines stay available after the thread ended, until the next connection.
    if (m_mode != 0)
        return QString();
    QMutexLocker l(&m_bufferMutex);
    if (m_bufferPos >= m_buffer.size())
        return QString();
    int nl = m_buffer.indexOf('\n', m_bufferPos);
    int next = nl + 1;
    if (nl < 0 || nl - m_bufferPos > kMaxLine) {
        // A device that never ends its line must not grow the buffer without
        // limit: an overlong run is handed out as a line of its own.
        if (nl < 0 && m_buffer.size() - m_bufferPos < kMaxLine)
            return QString();
        nl = m_bufferPos + kMaxLine;
        next = nl;
    }
    const QString line = nl > m_bufferPos
        ? vk::fromLocal8(m_buffer.constData() + m_bufferPos, nl - m_bufferPos)
        : QString();
    if (raw)
        *raw = QByteArray(m_buffer.constData() + m_bufferPos, next - m_bufferPos);
    m_bufferPos = next;
    if (m_bufferPos >= m_buffer.size()) {
        m_buffer.resize(0);   // keeps the capacity for the next read
        m_bufferPos = 0;
    } else if (m_bufferPos >= kCompactAt) {
        m_buffer.remove(0, m_bufferPos);
        m_bufferPos = 0;
    }
    return line;
}

bool cDataReader::hasCompleteLine()
{
    if (m_mode != 0)
        return false;
    QMutexLocker l(&m_bufferMutex);
    return m_buffer.indexOf('\n', m_bufferPos) >= 0 || m_buffer.size() - m_bufferPos >= kMaxLine;
}

void cDataReader::queueCommand(const QString &command)
{
    if (!isRunning() || command.isEmpty())
        return;
    QMutexLocker l(&m_commandMutex);
    m_commands.append(command);
}

void cDataReader::log(const QString &text, int level)
{
    logs::get()->addMessage(text, level, QDateTime::currentDateTime(),
                            QString::fromLatin1(vk::LOG_LOCAL), QString::fromLatin1(vk::LOG_LOCAL));
}

void cDataReader::run()
{
    bool opened = false;
    try {
        if (!port::open_port(m_device, m_use)) {
            // The port library says why (another program holds it, ...);
            // without this line a failed Connect would only flash the buttons.
            log(tr("Device '%1' open failed").arg(m_device.name), iLogEngine::ERROR);
            return;
        }
        opened = true;
        port::io_handle_t h = port::calc_io_handle(m_device);
        if (!h) {
            opened = false;
            port::close_port(m_device, 300, m_use);
            return;
        }
        // The tty keeps whatever rate its last user left (a boot loader's
        // 921600): at any other rate the log would be silence or noise.
        if (port::set_baud_rate(h, kLogBaud) != 1)
            log(tr("Device '%1': cannot set %2 baud").arg(m_device.name).arg(kLogBaud), iLogEngine::ERROR);

        // A device left in CLI mode goes back to streaming its log.
        static const char kExit[] = "exit\r\n";
        unsigned written = 0;
        if (port::write(h, kExit, 6, &written) != 1)
            log(tr("Device '%1' write failed").arg(m_device.name), iLogEngine::ERROR);
        else
            vk::sleepMs(kAfterExitPauseMs);

        char chunk[kReadChunk];
        const unsigned timeout = static_cast<unsigned>(vk::scaledMs(kReadTimeoutMs));
        for (;;) {
            if (stopRequested())
                break;

            unsigned got = 0;
            bool busy = false;
            if (port::read(h, chunk, kReadChunk, &got, timeout) != 1) {
                // A port that fails a read is gone (its cable pulled): retrying
                // would only repeat the message many times a second. Reading
                // ends, so the page can connect again once it is back.
                log(tr("Device '%1' read failed").arg(m_device.name), iLogEngine::ERROR);
                QMutexLocker l(&m_lostMutex);
                m_lost = true;
                break;
            } else if (got > 0) {
                QMutexLocker l(&m_bufferMutex);
                m_buffer.append(chunk, static_cast<int>(qMin(got, kReadChunk)));
                busy = got >= kBusyRead;
            }

            {
                QMutexLocker l(&m_commandMutex);
                if (!m_commands.isEmpty() && !commandFits(m_commands.first())) {
                    log(tr("Command not sent: it holds a control character or is longer than the device's "
                           "command line (%1 characters)").arg(kDeviceLineMax),
                        iLogEngine::ERROR);
                    m_commands.removeFirst();
                } else if (!m_commands.isEmpty()) {
                    const QString cmd = m_commands.takeFirst() + QStringLiteral("\r\n");
                    log(QStringLiteral("Executing cli command: %1").arg(cmd), iLogEngine::DEBUG);
                    const QByteArray bytes = vk::toLocal8(cmd);
                    unsigned n = 0;
                    if (port::write(h, bytes.constData(), static_cast<unsigned>(bytes.size()), &n) == 1)
                        log(QStringLiteral("OK"), iLogEngine::DEBUG);
                    else
                        log(QStringLiteral("FAIL"), iLogEngine::ERROR);
                }
            }

            if (!busy)
                vk::sleepMs(kPassPauseMs);
        }
        port::close_port(m_device, 300, m_use);
    } catch (...) {
        log(tr("Device '%1' reader stopped on an internal error").arg(m_device.name), iLogEngine::ERROR);
        if (opened)
            port::close_port(m_device, 300, m_use);
    }
}
