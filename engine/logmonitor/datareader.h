#pragma once
// cDataReader: owns the port while the log page is connected. Reads the
// device's byte stream into a receive buffer that the parser drains line by
// line, and writes queued CLI commands between reads.
#include "portio/portio.h"
#include "logmonitor/vklogmonitor_global.h"

#include <QByteArray>
#include <QMutex>
#include <QRecursiveMutex>
#include <QStringList>
#include <QThread>

class VKLOGMONITOR_EXPORT cDataReader : public QThread
{
    Q_OBJECT
public:
    // A run without "\n" this long is handed out as a line of its own.
    static constexpr int kMaxLine = 64 * 1024;
    // The device's command line keeps this many characters.
    static constexpr int kDeviceLineMax = 1024;
    // Whether a typed command reaches the device as it is.
    static bool commandFits(const QString &command);
    // The line rate of the device's application (log and CLI).
    static constexpr unsigned kLogBaud = 460800;

    // Only mode 0 hands out lines; the monitor always uses 0.
    explicit cDataReader(int mode = 0, QObject *parent = nullptr);
    ~cDataReader() override;

    // GUI thread. Ignored while the thread runs.
    void startReading(const port::sIODevice &device);
    // Who holds the port, as another program is told ("Logs page", "log").
    void setUse(const QString &use) { m_use = use; }
    void stopReading();
    // Parser thread: the next complete line without its "\n" ("\r" kept),
    // or an empty string when there is none. *raw gets the device's bytes
    // it was cut from, its "\n" included when it had one: the recording
    // keeps those, while an over-long run is only split for the view.
    QString takeLine(QByteArray *raw = nullptr);
    // Parser thread: whether takeLine has a complete line to hand out.
    bool hasCompleteLine();
    // GUI thread: sent by the reader thread with "\r\n", one per pass.
    void queueCommand(const QString &command);
    // Whether the last reading ended because the port stopped answering
    // reads (a pulled cable, a simulator that went away).
    bool deviceLost();

protected:
    void run() override;

private:
    bool stopRequested();
    void log(const QString &text, int level);

    const int m_mode;
    port::sIODevice m_device;
    QString m_use;

    // Bytes before m_bufferPos were already handed out; compacting lazily
    // keeps takeLine from moving the whole buffer for every line.
    QByteArray m_buffer;
    int m_bufferPos = 0;
    QRecursiveMutex m_bufferMutex;

    bool m_stop = false;
    QRecursiveMutex m_stopMutex;

    bool m_lost = false;
    QMutex m_lostMutex;

    QStringList m_commands;
    QMutex m_commandMutex;
};
