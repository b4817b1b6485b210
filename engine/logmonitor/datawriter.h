#pragma once
// cDataWriter: records every line of one log-monitor connection into
// <log folder>/<yyyy-MM-dd>/device_log_<hh_mm_ss>.txt. The parser feeds it;
// the file is written on this thread in batches so disk I/O never slows the
// parser down.
#include "logmonitor/vklogmonitor_global.h"

#include <QByteArray>
#include <QFile>
#include <QMutex>
#include <QRecursiveMutex>
#include <QString>
#include <QThread>
#include <QWaitCondition>

class VKLOGMONITOR_EXPORT cDataWriter : public QThread
{
    Q_OBJECT
public:
    explicit cDataWriter(QObject *parent = nullptr);
    ~cDataWriter() override;

    // Full path of the current connection's file (empty while none is open).
    QString fileName();
    // Full path of the last file opened (kept after it was closed).
    QString lastFileName();
    // Before a new connection (the parser is stopped): lets a stopping thread
    // close its file and drops a stop request that no thread took up, as after
    // a connection that delivered no line at all.
    void prepare();
    // Bytes waiting for the next batch write.
    int pendingBytes();
    // Bytes of the current (or last finished) connection that never reached
    // its file: dropped above the memory bound, or still unwritten when the
    // file was closed. Zero means the recording is complete.
    qint64 lostBytes();

    // Pending bytes kept while the file cannot be opened.
    static constexpr int kPendingLimit = 4 * 1024 * 1024;

public slots:
    void appendData(QString str);
    // The device's bytes as they came, written unchanged.
    void appendBytes(const QByteArray &bytes);
    void stopIt();

protected:
    void run() override;

private:
    bool stopRequested();
    void openFile();
    void limitPending();
    void writePending();
    void log(const QString &text, int level);

    QByteArray m_pending;
    QMutex m_dataMutex;                // m_pending, m_file, m_active, m_overflowReported

    bool m_stop = false;
    QRecursiveMutex m_stopMutex;

    QFile m_file;

    bool m_failReported = false;
    QRecursiveMutex m_failMutex;

    // True from the start of a connection's thread until it has closed the
    // file; appendData starts a new thread when it is false.
    bool m_active = false;
    bool m_overflowReported = false;
    // Set after a failed write has been logged; cleared (with a log line)
    // when a later write succeeds, so every failure spell is reported once.
    bool m_writeFailing = false;
    QString m_lastName;
    qint64 m_lost = 0;

    // Lets stopIt cut the 2 s pause short, so a quick reconnect finds the
    // previous file already closed.
    QMutex m_wakeMutex;
    QWaitCondition m_wakeCond;
    bool m_wake = false;
};
