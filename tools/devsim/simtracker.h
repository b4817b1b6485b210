#pragma once
// One simulated tracker: a pseudo-terminal whose far end the program opens
// like a serial port, a registry descriptor, a control socket for the GPIO
// lines, the I2C bus and faults, and the device behaviour behind it: boot,
// log stream, CLI with echo and prompt, file system and ZMODEM transfers.
#include "bootframes.h"
#include "devicefs.h"
#include "flashstore.h"
#include "i2cbus.h"
#include "options.h"
#include "paramstore.h"
#include "telemetry.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QTemporaryDir>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>

class cControlServer;
class cEventLoop;
class cTransfer;
namespace zm { class cReceiver; }

class cSimTracker
{
public:
    // Loader is the chip's boot0 loader, RamProg a program it loaded (eraser,
    // NOR test, boot programmer), BootLoader the second-stage boot loader,
    // Halted a chip with nothing to run.
    enum class eState { Reset, Boot, Loader, Log, Cli, Transfer, RamProg, BootLoader, Halted };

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
    void stopActivity();
    void startApplication(bool powerOn);
    void enterLog();
    void enterCli(bool fromLog);
    void setState(eState s);
    void vanish();
    void releaseStaleExclusive();

    // pty I/O
    void masterEvent(short ev);
    void readMaster();
    void flushOut();
    void updateMasterEvents();
    bool rxFull() const;
    void send(const QByteArray &bytes, bool answer = true, int logLines = 0);   // answers and log lines: faults apply
    void sendRaw(const QByteArray &bytes);                    // transfer bytes: as they are
    qint64 queued() const;
    QByteArray noise();
    long long hostBaud() const;
    struct sPace { double credit = 0; Clock::time_point last; };
    qint64 paceAllow(sPace &p);                               // bytes the line allows now (--pace)
    long long paceWaitMs() const;
    long long deviceBaud() const;                             // the rate the running code listens at; 0 = any
    bool baudMatches() const;
    QByteArray garble(const QByteArray &bytes);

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
    QByteArray verify(const QStringList &argv, const QString &baseDir, bool withPath);
    void startSend(const QString &path);
    void startReceive(const QString &deviceDir, const QByteArray &initial, bool dropRzInit = false);
    void startAutoReceive(const QByteArray &initial);
    void endAutoSession(bool sessionEnded);
    void transferFinished(bool ok);
    void storeReceived();
    void dropTxStage();
    bool holdAfterSend(const QByteArray &bytes);     // simhold.cpp
    void releaseHeld();
    void watchTransfer();
    QString uploadDir() const;

    // boot modes (simtracker_boot.cpp)
    void enterBoot0();
    void handleBoot0Input(QByteArray bytes);
    void boot0Frame(const QByteArray &image);
    void boot0Answer(bool ack);
    void runNorTest();
    void enterBootLoader();
    quint32 bootLoaderCommand(const QByteArray &command);
    void bootLoaderSessionEnd();
    QByteArray flashState() const;

    bool fault(const char *name) const { return m_faults.contains(QLatin1String(name)); }
    bool appReady() const;

    cEventLoop &m_loop;
    sOptions m_opt;
    int m_number;
    int m_reboots = 0;               // power-ons and resets, for BOOTS
    QString m_registryDir;
    QString m_id, m_name, m_tty, m_descriptorPath, m_socketPath;
    cDeviceFs m_fs;
    cParamStore m_params;
    cTelemetry m_telemetry;
    cI2cBus m_i2c;
    std::unique_ptr<cControlServer> m_control;
    std::unique_ptr<cTransfer> m_transfer;
    std::unique_ptr<cTransfer> m_finishedTransfer;   // deleted by the loop after it ended
    std::unique_ptr<cFlashStore> m_flash;
    cFlashStore::sAppInfo m_app;     // the application running (or last run)
    boot0::cFrameReader m_frames;
    std::unique_ptr<zm::cReceiver> m_zrx;
    int m_frameTimer = 0;            // a half frame is dropped after silence
    int m_ramTimer = 0;              // a RAM program at work
    int m_exclusiveTimer = 0;        // looks for a dead owner's exclusive mark on the tty
    bool m_testPending = false;      // the NOR test waits in RAM for the next reset
    QByteArray m_newApp, m_newMap;
    bool m_haveNewApp = false, m_haveNewMap = false;

    int m_master = -1;
    int m_slaveKeeper = -1;        // keeps the pty usable while the program has it closed
    eState m_state = eState::Boot;
    QSet<QString> m_faults;
    eAppState m_appState;
    bool m_gpioBoot = false, m_gpioReset = false, m_in1 = true, m_in2 = false;
    bool m_bootLatched = false;

    struct sChunk { QByteArray data; Clock::time_point due; int lines = 0; qint64 logBytes = 0; };
    std::deque<sChunk> m_out;
    int m_outTimer = 0;
    int m_bootTimer = 0;
    int m_logTimer = 0;
    int m_watchdogTimer = 0;
    Clock::time_point m_readyAt;
    Clock::time_point m_logOrigin;   // the log's schedule: line k is due k/rate after this
    long long m_logCount = 0;
    char m_lastQueued = '\n';       // last byte handed to the output, for line-start noise
    sPace m_paceOut, m_paceIn;
    bool m_outPaced = false, m_inPaced = false;
    // What left the device (STATS)
    long long m_statLines = 0, m_statLogBytes = 0, m_statTotal = 0, m_statRx = 0;
    Clock::time_point m_drainUntil;
    int m_drainOs = 0;               // "O"s of a closing "OO" still to drop
    QByteArray m_sendTail;           // last bytes the host sent to sz (looks for "OO")
    QByteArray m_held;               // command-line input that came while sz was ending
    bool m_holding = false;

    QByteArray m_line;               // the line being typed (log or CLI mode)
    bool m_sessionOpen = false;
    QString m_putDir;                // set by "putfile"/"FS__FILE_PUT"
    std::unique_ptr<QTemporaryDir> m_rxStage;   // rz writes here; names are mapped on the way in
    std::unique_ptr<QTemporaryDir> m_txStage;   // a link under the name's Windows-1251 bytes for sz
    QByteArray m_txLink;
    QString m_rxTarget;              // device folder the received files go to
    std::unique_ptr<zm::cReceiver> m_appZ;   // a sender that started without "rz": command or file?
    QByteArray m_autoBytes;          // everything it sent, for rz when it turns out to be a file
    Clock::time_point m_autoLast;
    QByteArray m_rzHead;             // rz's first output while its ZRINIT answers are dropped
    bool m_dropRzInit = false;
    quint32 m_rand = 12345;
};
