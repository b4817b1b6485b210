#pragma once
// One simulated tracker: a pseudo-terminal whose far end the program opens
// like a serial port, a registry descriptor, a control socket for the GPIO
// lines, the I2C bus and faults, and the device behaviour behind it: boot,
// log stream, CLI with echo and prompt, file system and ZMODEM transfers.
#include "devicefs.h"
#include "i2cbus.h"
#include "options.h"
#include "paramstore.h"
#include "telemetry.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>

class cControlServer;
class cEventLoop;
class cTransfer;

class cSimTracker
{
public:
    enum class eState { Reset, Boot, Loader, Log, Cli, Transfer };

    cSimTracker(cEventLoop &loop, const sOptions &options, int number, const QString &registryDir,
                const QString &fsDir);
    ~cSimTracker();

    bool start(QString *error);            // pty, fs, socket, descriptor; then power on
    void shutdown();                        // descriptor, socket and pty gone
    bool alive() const { return m_master >= 0; }

    QString id() const { return m_id; }
    QString tty() const { return m_tty; }
    QString descriptorPath() const { return m_descriptorPath; }
    QString fsDir() const { return m_fs.root(); }

    // One control-socket request line -> answer line (without "\n").
    QByteArray control(const QByteArray &line);

    // Called after the device vanished or shut down (e.g. to end the process).
    std::function<void()> onGone;

private:
    using Clock = std::chrono::steady_clock;

    // power and modes
    void reboot(bool powerOn);
    void bootDone();
    void enterLog();
    void enterCli(bool fromLog);
    void setState(eState s);
    void vanish();

    // pty I/O
    void masterEvent(short ev);
    void readMaster();
    void flushOut();
    void updateMasterEvents();
    void send(const QByteArray &bytes, bool answer = true);   // answers and log lines: faults apply
    void sendRaw(const QByteArray &bytes);                    // transfer bytes: as they are
    qint64 queued() const;

    // log mode
    void scheduleLog();
    void logTick();
    void handleLogInput(const QByteArray &bytes);

    // CLI mode (simtracker_cli.cpp)
    void handleCliInput(const QByteArray &bytes);
    void execute(const QByteArray &line);
    void finishCommand(const QByteArray &body);
    QByteArray sms(const QString &text);
    QByteArray listing(const QString &path, bool full);
    QByteArray verify(const QString &args, const QString &baseDir, bool withPath);
    void startSend(const QString &path);
    void startReceive(const QString &deviceDir, const QByteArray &initial);
    void transferFinished(bool ok);
    bool holdAfterSend(const QByteArray &bytes);     // simhold.cpp
    void releaseHeld();
    void watchTransfer();
    QString uploadDir() const;

    bool fault(const char *name) const { return m_faults.contains(QLatin1String(name)); }
    bool appReady() const;

    cEventLoop &m_loop;
    sOptions m_opt;
    int m_number;
    QString m_registryDir;
    QString m_id, m_name, m_tty, m_descriptorPath, m_socketPath;
    cDeviceFs m_fs;
    cParamStore m_params;
    cTelemetry m_telemetry;
    cI2cBus m_i2c;
    std::unique_ptr<cControlServer> m_control;
    std::unique_ptr<cTransfer> m_transfer;

    int m_master = -1;
    int m_slaveKeeper = -1;        // keeps the pty usable while the program has it closed
    eState m_state = eState::Boot;
    QSet<QString> m_faults;
    eAppState m_appState;
    bool m_gpioBoot = false, m_gpioReset = false, m_in1 = true, m_in2 = false;
    bool m_bootLatched = false;

    struct sChunk { QByteArray data; Clock::time_point due; };
    std::deque<sChunk> m_out;
    int m_outTimer = 0;
    int m_bootTimer = 0;
    int m_logTimer = 0;
    int m_watchdogTimer = 0;
    Clock::time_point m_readyAt;
    Clock::time_point m_drainUntil;
    QByteArray m_sendTail;           // last bytes the host sent to sz (looks for "OO")
    QByteArray m_held;               // command-line input that came while sz was ending
    bool m_holding = false;

    QByteArray m_line;               // the line being typed (log or CLI mode)
    bool m_sessionOpen = false;
    QString m_putDir;                // set by "putfile"/"FS__FILE_PUT"
    quint32 m_rand = 12345;
};
