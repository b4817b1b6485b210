#pragma once
// One programming run of one device on its own thread: opens the port, runs
// the plug-in's firmware programming (interface 6) with the package, reports
// progress, the step in plain words, the plug-in's log lines of this run and
// the final status with its verdict. Several jobs may run at once, one per
// device.
#include "flash/fwpackage.h"
#include "flash/vkflash_global.h"
#include "portio/portio.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <mutex>
#include <memory>
#include <thread>
#include <vector>

class VKFLASH_EXPORT cFlashJob : public QObject
{
    Q_OBJECT
public:
    // Status codes of the run: the plug-in's (0 programmed, 2 failed, 3
    // cancelled), or 2 when the run could not start (no plug-in, port busy).
    enum { Ok = 0, Failed = 2, Cancelled = 3 };

    explicit cFlashJob(QObject *parent = nullptr);
    ~cFlashJob() override;   // cancels and waits for a running job

    // The rate the boot loader is spoken to at unless the caller says otherwise.
    static constexpr quint32 kBootLoaderBaud = 921600;
    // The application's rate: the tty is left at it after every run, so the
    // log, CLI and prober that open it next find the device talking.
    static constexpr quint32 kApplicationBaud = 460800;

    // Starts the run; the package must outlive it. False when one is running.
    // bootBaud 0 keeps the boot loader's own rate.
    bool start(const port::sIODevice &device, cFirmwarePackage *package, quint32 bootBaud = 0);
    void cancel() { m_cancel = true; }
    bool running() const { return m_running; }
    // Waits for the end of the run (for callers without an event loop).
    void wait();

    int status() const { return m_status; }
    QString deviceId() const { return m_device.id; }
    // The plug-in's last line before it finished: on failure, why.
    QString lastLine() const;
    // Why the run failed: the last error the plug-in (or the job) logged, else
    // the last line. Empty after a run that did not fail.
    QString failure() const;
    // The end of the run in words: "Programmed: firmware 0x301 on tracker
    // RA14Z-SIM-1", "Programming failed: <reason>", "Cancelled: ...".
    QString verdict() const;

    // The step a plug-in log line starts, in the user's words (translated);
    // empty for the lines that start none. Protocol lines stay in the log.
    static QString plainStep(const QString &pluginLine);
    // After a failed or cancelled run: what the device holds now ("the
    // device has no application now: program it again"), else empty.
    QString deviceState() const;

signals:
    // Emitted on the job's thread; connect queued to touch widgets.
    // Only forward; 100 only when the tracker runs the new firmware.
    void progress(int percent);
    // The step now under way ("Erasing flash (pass 1 of 5)", "Sending application 43 %").
    void step(const QString &text);
    void logLine(const QString &text);
    void finished(int status);

private:
    void run();

    port::sIODevice m_device;
    cFirmwarePackage *m_package = nullptr;
    std::thread m_thread;
    std::atomic<bool> m_cancel{false};
    std::atomic<bool> m_running{false};
    std::atomic<int> m_status{Failed};
    mutable std::mutex *m_mutex;
    QString m_lastLine;
    QString m_failure;
    QString m_deviceState;
    QByteArray m_bootParam;
    std::vector<_vk_fw_file_t> m_nodes;   // the package's list with this run's boot parameter
};
