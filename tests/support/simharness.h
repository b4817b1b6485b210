#pragma once
// cSimHarness: starts one veska_devsim for an end-to-end test and tears it
// down again. Header-only; needs Qt5::Core.
//
//   cSimHarness sim;                         // own temp registry + fs folder
//   QString err;
//   ASSERT_TRUE(sim.start({"--dialect", "second", "--startup-ms", "0"}, &err)) << err.toStdString();
//   sim.tty();        // "/dev/pts/N", open it like a serial port
//   sim.id();         // "RA14Z-SIM-1" (or "<KIND>-SIM-N" with --kind)
//   sim.request("GPIO SET RESET 1");   // control socket line -> "OK" / "ERR ..."
//   sim.stop();       // SIGTERM, wait, SIGKILL if needed; the destructor does it too
//
// API
//   setSimDir(dir)   use this registry folder instead of a private temp one
//                    (before start; lets several harnesses share one registry,
//                    e.g. to check that ids differ). The harness also exports
//                    VESKA_SIM_DIR=simDir() into its own process environment
//                    on start, so the port library of the test finds the device.
//   setFsDir(dir)    use this file-system folder (before start; it is created
//                    and seeded by the simulator when missing or empty).
//   start(args, &e)  runs $VESKA_STAGE/bin/veska_devsim (or $VESKA_DEVSIM, or
//                    the compile definition VESKA_STAGE_DIR) with
//                    --fs <fsDir> plus args; VESKA_TIME_SCALE is inherited.
//                    Waits up to 5 s real time for the descriptor of this
//                    process (matched by its pid) and parses it. False + *e on
//                    failure (missing binary, early exit with its stderr, ...).
//   tty() control() id() name() type() pid() gpio() descriptorPath()
//   fsDir() simDir() isRunning()
//   request(line)    one control-socket request; the answer line without "\n",
//                    empty when the socket does not answer within 2 s.
//   stop()           SIGTERM; waits 3 s; kills if still alive. Idempotent.
//   stdErr()         what the simulator wrote to stderr so far (diagnostics).
//   waitForExit(ms)  waits for the process to end by itself (FAULT vanish);
//   exitCode()       its exit code once ended, else -1.
//   static program(), static controlRequest(socketPath, line).
// Works with or without a QCoreApplication.
//
// Note: the simulator dies with the thread that started it (PR_SET_PDEATHSIG),
// so start it from the test's main thread, not a short-lived worker.
//
// veska_devsim options a test may pass (`veska_devsim --help` has them all):
//   --startup-ms N       silent boot time after power-on/reset (default 3000,
//                        scaled by VESKA_TIME_SCALE); 0 = log mode at once
//   --ready-ms N         from end of boot until GET_APP_RUN_STATE says "DONE"
//                        (default 1000, scaled); before that it says "INIT"
//   --app-state done|unknown|never   GET_APP_RUN_STATE answer: "DONE" once
//                        ready (default), "Unknown command: ...", never "DONE"
//   --cli                come up in CLI mode instead of log mode
//   --log-rate N         log lines per second in log mode (default 10, the
//                        interval is scaled); 0 = no stream
//   --replay FILE        stream the lines of FILE (looping) instead of the
//                        generated telemetry
//   --dialect first|second|both   file-system commands it knows (default both):
//                        first  = dir, del, rm, mk, fs__file_get, FS__FILE_PUT
//                        second = FS__DIR_LIST, FS__FILE_REMOVE, FS__DIR_REMOVE,
//                                 FS__DIR_CREATE, getfile, putfile ("fs" = second)
//                        the other spelling answers "Unknown command: ..."
//   --no-verify          file_verify/FS__FILE_VERIFY/VERIFY answer "Unknown command"
//   --no-path-get        "session path_get" answers "Unknown command"
//   --kind KIND          five-character kind of the id (default RA14Z);
//                        --kind SIMXX publishes "SIMXX-SIM-N": a device the host
//                        must not reset. Its type still reads "ST GNSS ...".
//   --index N            id number N (default: lowest free in the registry;
//                        a taken N makes start() fail)
//   --name TEXT  --board TEXT (BOARD_TYPE answer, default "VESKA-RA14Z")
//   --serial DIGITS      number_device of the seeded fs (default 790012345NN)
//   --factory DIGITS     factory_number of the seeded fs (default 31000NN)
//   --fault NAME         start with a fault on (repeatable): silent, slow,
//                        garbage, zdrop, zflip, verify-fail, never-ready
//   --slow-ms N          answer delay of the slow fault (default 2000, scaled)
//   --zfault-offset N    byte of each transfer that zdrop/zflip hit (default 1000)
// Control-socket requests beyond PING / GPIO SET|GET / I2C READ|WRITE:
//   FAULT <name> <0|1>   switch a fault; "FAULT vanish 1" answers OK, then
//                        removes descriptor, socket and tty and the process
//                        ends (a pulled cable; see waitForExit)
//   FAULTS               -> "OK" or "OK <faults, comma separated>"
//   STATE                -> "OK <reset|boot|loader|log|cli|transfer> BOOT=<0|1>"
//   RESET                -> OK (reboot as after a RESET pulse with BOOT low)
//   BOOTS                -> "OK <n>": how often the device started (power-on and resets)
//   APPSTATE done|unknown|never -> OK
//   EMIT <text>          -> OK; the device sends "<text>\r\n" (log mode only)
// GPIO: BOOT, RESET, IN1, IN2. RESET 1 holds the device in reset (silent),
// its falling edge reboots it; BOOT high at that edge gives the (silent) boot
// loader. I2C: 0x50 EEPROM (256 bytes, first written byte = address; reads
// start with the id), 0x48 LM75-style sensor (register 0 = temperature).
// I2C READ answers "OK <hex>" with no blanks ("OK" for 0 bytes).
//
// Device facts tests rely on: the fs is seeded with /statfs/{config.txt,
// boot.log,fw/version.txt}, /yaffs/logs/track_0001.log, an empty /yaffs/tmp,
// and /yaffs/serial_param/current/param/{values.lua,shared.lua}; CLI answers
// are "<echo>\r\n<text>\r\nCLI>"; "cli\r\n" gives "cli\r\n\r\nCLI>\n"; "exit"
// returns to the log without a prompt; "sms BB+GP=device.user_number" gives
// "\r\nOK. Answer: OK device.user_number: <digits>\n" before the prompt.
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

class cSimHarness
{
public:
    cSimHarness() = default;
    ~cSimHarness() { stop(); }
    cSimHarness(const cSimHarness &) = delete;
    cSimHarness &operator=(const cSimHarness &) = delete;

    void setSimDir(const QString &dir) { m_simDir = dir; }
    void setFsDir(const QString &dir) { m_fsDir = dir; }

    static QString program()
    {
        const QByteArray explicitPath = qgetenv("VESKA_DEVSIM");
        if (!explicitPath.isEmpty())
            return QString::fromLocal8Bit(explicitPath);
        QString stage = QString::fromLocal8Bit(qgetenv("VESKA_STAGE"));
#ifdef VESKA_STAGE_DIR
        if (stage.isEmpty())
            stage = QStringLiteral(VESKA_STAGE_DIR);
#endif
        return stage.isEmpty() ? QString() : stage + QStringLiteral("/bin/veska_devsim");
    }

    bool start(const QStringList &extraArgs = QStringList(), QString *error = nullptr)
    {
        auto fail = [&](const QString &text) {
            if (error)
                *error = text;
            stop();
            return false;
        };
        stop();
        const QString prog = program();
        if (prog.isEmpty() || !QFileInfo(prog).isExecutable())
            return fail(QStringLiteral("veska_devsim not found (VESKA_STAGE unset or not built): '%1'").arg(prog));
        if (!m_tmp) {
            m_tmp.reset(new QTemporaryDir(QDir::tempPath() + QStringLiteral("/veska-simh-XXXXXX")));
            if (!m_tmp->isValid())
                return fail(QStringLiteral("cannot create a temporary folder"));
        }
        if (m_simDir.isEmpty())
            m_simDir = m_tmp->path() + QStringLiteral("/registry");
        if (m_fsDir.isEmpty())
            m_fsDir = m_tmp->path() + QStringLiteral("/fs");
        QDir().mkpath(m_simDir);
        qputenv("VESKA_SIM_DIR", QFile::encodeName(m_simDir));

        m_proc.reset(new QProcess);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VESKA_SIM_DIR"), m_simDir);
        m_proc->setProcessEnvironment(env);
        m_proc->setProcessChannelMode(QProcess::SeparateChannels);
        m_proc->setStandardOutputFile(QProcess::nullDevice());
        QStringList args;
        args << QStringLiteral("--fs") << m_fsDir << extraArgs;
        m_proc->start(prog, args);
        if (!m_proc->waitForStarted(5000))
            return fail(QStringLiteral("cannot start %1: %2").arg(prog, m_proc->errorString()));
        m_pid = m_proc->processId();

        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 5000) {
            if (m_proc->state() != QProcess::Running) {
                m_proc->waitForFinished(100);
                m_err += m_proc->readAllStandardError();
                return fail(QStringLiteral("veska_devsim exited early (code %1): %2")
                                .arg(m_proc->exitCode()).arg(QString::fromLocal8Bit(m_err).trimmed()));
            }
            if (findDescriptor())
                return true;
            m_proc->waitForFinished(20);   // sleeps 20 ms unless the process ends
        }
        m_err += m_proc->readAllStandardError();
        return fail(QStringLiteral("no descriptor from veska_devsim within 5 s in %1; stderr: %2")
                        .arg(m_simDir, QString::fromLocal8Bit(m_err).trimmed()));
    }

    void stop()
    {
        if (!m_proc)
            return;
        if (m_proc->state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(m_proc->processId()), SIGTERM);
            if (!m_proc->waitForFinished(3000)) {
                m_proc->kill();
                m_proc->waitForFinished(1000);
            }
        }
        m_err += m_proc->readAllStandardError();
        m_proc.reset();
    }

    bool isRunning() const { return m_proc && m_proc->state() == QProcess::Running; }
    // Exit code once the process has ended (-1 while running or never started).
    int exitCode() const { return (m_proc && m_proc->state() == QProcess::NotRunning) ? m_proc->exitCode() : -1; }
    // Waits (real ms) for the process to end by itself, e.g. after FAULT vanish.
    bool waitForExit(int ms) { return !m_proc || m_proc->waitForFinished(ms); }

    QString tty() const { return m_tty; }
    QString control() const { return m_control; }
    QString id() const { return m_id; }
    QString name() const { return m_name; }
    QString type() const { return m_type; }
    qint64 pid() const { return m_pid; }
    QStringList gpio() const { return m_gpio; }
    QString descriptorPath() const { return m_descriptor; }
    QString fsDir() const { return m_fsDir; }
    QString simDir() const { return m_simDir; }
    QByteArray stdErr()
    {
        if (m_proc)
            m_err += m_proc->readAllStandardError();
        return m_err;
    }

    QByteArray request(const QByteArray &line, int timeoutMs = 2000) const
    {
        return controlRequest(m_control, line, timeoutMs);
    }

    // One line to a control socket; the answer without "\n", empty on failure.
    static QByteArray controlRequest(const QString &socketPath, const QByteArray &line, int timeoutMs = 2000)
    {
        const QByteArray path = QFile::encodeName(socketPath);
        sockaddr_un addr{};
        if (path.isEmpty() || path.size() >= static_cast<int>(sizeof(addr.sun_path)))
            return QByteArray();
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return QByteArray();
        addr.sun_family = AF_UNIX;
        memcpy(addr.sun_path, path.constData(), static_cast<size_t>(path.size()));
        QByteArray answer;
        if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) == 0) {
            QByteArray out = line;
            if (!out.endsWith('\n'))
                out += '\n';
            const ssize_t w = ::send(fd, out.constData(), static_cast<size_t>(out.size()), MSG_NOSIGNAL);
            QElapsedTimer t;
            t.start();
            while (w == out.size() && t.elapsed() < timeoutMs) {
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, static_cast<int>(timeoutMs - t.elapsed())) <= 0)
                    break;
                char buf[512];
                const ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
                if (n <= 0)
                    break;
                answer.append(buf, static_cast<int>(n));
                const int nl = answer.indexOf('\n');
                if (nl >= 0) {
                    answer.truncate(nl);
                    ::close(fd);
                    return answer;
                }
            }
            answer.clear();
        }
        ::close(fd);
        return answer;
    }

private:
    bool findDescriptor()
    {
        const QDir dir(m_simDir);
        const QStringList files = dir.entryList({QStringLiteral("*.json")}, QDir::Files);
        for (const QString &f : files) {
            QFile file(dir.filePath(f));
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
            const QJsonObject o = doc.object();
            if (o.value(QStringLiteral("pid")).toVariant().toLongLong() != m_pid)
                continue;
            m_descriptor = file.fileName();
            m_tty = o.value(QStringLiteral("tty")).toString();
            m_control = o.value(QStringLiteral("control")).toString();
            m_id = o.value(QStringLiteral("id")).toString();
            m_name = o.value(QStringLiteral("name")).toString();
            m_type = o.value(QStringLiteral("type")).toString();
            m_gpio.clear();
            const QJsonArray items = o.value(QStringLiteral("items")).toArray();
            if (!items.isEmpty())
                for (const QJsonValue &g : items.first().toObject().value(QStringLiteral("gpio")).toArray())
                    m_gpio << g.toString();
            return !m_tty.isEmpty() && !m_control.isEmpty() && !m_id.isEmpty();
        }
        return false;
    }

    std::unique_ptr<QTemporaryDir> m_tmp;
    std::unique_ptr<QProcess> m_proc;
    QString m_simDir, m_fsDir;
    QString m_tty, m_control, m_id, m_name, m_type, m_descriptor;
    QStringList m_gpio;
    qint64 m_pid = 0;
    QByteArray m_err;
};
