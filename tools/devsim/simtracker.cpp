#include "simtracker.h"

#include "controlserver.h"
#include "eventloop.h"
#include "registry.h"
#include "transfer.h"
#include "ttyspeed.h"
#include "zmodemrx.h"
#include "vkbase/timescale.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {
constexpr qint64 kLogBacklog = 32 * 1024;     // lines beyond this are lost while the reader lags
constexpr qint64 kTransferHigh = 256 * 1024;  // stop reading sz above this
constexpr qint64 kTransferLow = 64 * 1024;
constexpr int kRxBuffer = 4096;               // the device's receive buffer during a transfer
const QStringList kGpio = {QStringLiteral("BOOT"), QStringLiteral("RESET"), QStringLiteral("IN1"), QStringLiteral("IN2")};

bool parseNumber(const QByteArray &text, int *out)
{
    bool ok = false;
    const int v = text.startsWith("0x") || text.startsWith("0X") ? text.mid(2).toInt(&ok, 16) : text.toInt(&ok, 10);
    if (ok)
        *out = v;
    return ok;
}
} // namespace

cSimTracker::cSimTracker(cEventLoop &loop, const sOptions &options, int number, const QString &registryDir,
                         const QString &fsDir)
    : m_loop(loop),
      m_opt(options),
      m_number(number),
      m_registryDir(registryDir),
      m_id(QStringLiteral("%1-SIM-%2").arg(options.kind).arg(number)),
      m_fs(fsDir),
      m_params(m_fs),
      m_telemetry(number * 7919 + static_cast<int>(::getpid())),
      m_i2c(QStringLiteral("%1-SIM-%2").arg(options.kind).arg(number).toLatin1()),
      m_appState(options.appState)
{
    cFlashStore::sAppInfo factory;
    factory.board = m_opt.board;
    factory.version = QStringLiteral("2.4.17");
    QString flashDir = QDir::cleanPath(fsDir) + QStringLiteral(".flash");
    if (!m_opt.flashDir.isEmpty())
        flashDir = m_opt.count > 1 ? m_opt.flashDir + QLatin1Char('/') + m_id : m_opt.flashDir;
    m_flash.reset(new cFlashStore(flashDir, factory, m_opt.bootVer));
    m_app = m_flash->app();
    if (m_opt.name.isEmpty())
        m_name = QStringLiteral("Simulated tracker %1").arg(number);
    else
        m_name = m_opt.count > 1 ? QStringLiteral("%1 %2").arg(m_opt.name).arg(number) : m_opt.name;
    m_descriptorPath = m_registryDir + QLatin1Char('/') + m_id + QStringLiteral(".json");
    m_socketPath = m_registryDir + QLatin1Char('/') + m_id + QStringLiteral(".sock");
    if (QFile::encodeName(m_socketPath).size() > 100)   // sun_path is short
        m_socketPath = QStringLiteral("/tmp/veska-sim-%1-%2-%3.sock").arg(::getuid()).arg(::getpid()).arg(number);
    for (const QString &f : m_opt.faults)
        m_faults.insert(f);
    m_rand = static_cast<quint32>(number * 2654435761u) ^ static_cast<quint32>(::getpid());
}

cSimTracker::~cSimTracker()
{
    shutdown();
}

bool cSimTracker::start(QString *error)
{
    const QString serial = m_opt.serial.isEmpty() ? QString::number(79001234500LL + m_number) : m_opt.serial;
    const QString factory = m_opt.factory.isEmpty() ? QString::number(3100000 + m_number) : m_opt.factory;
    if (!m_fs.prepare(serial, factory, error))
        return false;
    if (!m_opt.replay.isEmpty() && !m_telemetry.loadReplay(m_opt.replay, error))
        return false;

    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) {
        *error = QStringLiteral("cannot open a pseudo-terminal: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    char name[128];
    if (::ptsname_r(m_master, name, sizeof(name)) != 0) {
        *error = QStringLiteral("ptsname: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    m_tty = QString::fromLocal8Bit(name);
    m_slaveKeeper = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (m_slaveKeeper < 0) {
        *error = QStringLiteral("cannot open %1: %2").arg(m_tty, QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    // Raw both ways: ZMODEM is binary and the program expects every byte as sent.
    termios t{};
    if (::tcgetattr(m_slaveKeeper, &t) == 0) {
        ::cfmakeraw(&t);
        // The rate the running code speaks, so a host that opens the tty
        // without setting one talks to it.
        const speed_t s = m_opt.startInBootLoader ? B921600 : B460800;
        ::cfsetispeed(&t, s);
        ::cfsetospeed(&t, s);
        ::tcsetattr(m_slaveKeeper, TCSANOW, &t);
    }
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);

    m_control.reset(new cControlServer(m_loop, [this](const QByteArray &line) { return control(line); }));
    if (!m_control->listen(m_socketPath, error))
        return false;

    registry::sDescriptor d;
    d.tty = m_tty;
    d.control = m_socketPath;
    d.id = m_id;
    d.name = m_name;
    d.type = m_opt.type;
    d.pid = ::getpid();
    d.gpio = kGpio;
    if (!registry::writeDescriptor(m_descriptorPath, d, error))
        return false;

    m_loop.watch(m_master, POLLIN, [this](short ev) { masterEvent(ev); });
    reboot(true);
    releaseStaleExclusive();
    return true;
}

void cSimTracker::releaseStaleExclusive()
{
    // A program holds the tty with a flock and marks it exclusive while it
    // has it open. The mark belongs to the tty, which our keeper holds open:
    // a program that died without clearing it would lock everyone else out
    // until the simulator ends. Marked but unlocked means its owner is gone.
    m_exclusiveTimer = 0;
    if (m_slaveKeeper < 0)
        return;
    int exclusive = 0;
    if (::ioctl(m_slaveKeeper, TIOCGEXCL, &exclusive) == 0 && exclusive
        && ::flock(m_slaveKeeper, LOCK_EX | LOCK_NB) == 0) {
        ::ioctl(m_slaveKeeper, TIOCNXCL);
        ::flock(m_slaveKeeper, LOCK_UN);
    }
    m_exclusiveTimer = m_loop.addTimer(500, [this] { releaseStaleExclusive(); });
}

void cSimTracker::shutdown()
{
    m_loop.cancelTimer(m_bootTimer);
    m_loop.cancelTimer(m_logTimer);
    m_loop.cancelTimer(m_outTimer);
    m_loop.cancelTimer(m_watchdogTimer);
    m_loop.cancelTimer(m_frameTimer);
    m_loop.cancelTimer(m_ramTimer);
    m_loop.cancelTimer(m_exclusiveTimer);
    m_transfer.reset();
    m_finishedTransfer.reset();
    storeReceived();            // no staging folder outlives the device
    dropTxStage();
    m_zrx.reset();
    if (!m_descriptorPath.isEmpty())
        QFile::remove(m_descriptorPath);
    if (m_control)
        m_control->close();
    if (m_master >= 0) {
        m_loop.unwatch(m_master);
        ::close(m_master);
        m_master = -1;
    }
    if (m_slaveKeeper >= 0) {
        ::close(m_slaveKeeper);
        m_slaveKeeper = -1;
    }
}

void cSimTracker::vanish()
{
    shutdown();
    if (onGone)
        onGone();
}

// ---------------------------------------------------------------- power and modes

void cSimTracker::setState(eState s)
{
    m_state = s;
    if (s != eState::Log)
        m_loop.cancelTimer(m_logTimer);
    updateMasterEvents();       // a full receive buffer belongs to the mode that ended
}

void cSimTracker::stopActivity()
{
    m_loop.cancelTimer(m_bootTimer);
    m_loop.cancelTimer(m_frameTimer);
    m_loop.cancelTimer(m_ramTimer);
    if (m_transfer) {
        m_transfer->onFinished = nullptr;
        m_transfer.reset();
        storeReceived();        // what arrived before the reset stays, as in flash
    }
    m_zrx.reset();
    m_appZ.reset();
    dropTxStage();
    m_frames.reset();
    m_line.clear();
    m_sessionOpen = false;
    m_putDir.clear();
}

void cSimTracker::reboot(bool powerOn)
{
    ++m_reboots;
    // What runs after a reset: the ROM loader when BOOT was high, a NOR test
    // left in RAM, else the boot loader, which serves a host at its rate (or
    // waits when there is no application) and otherwise starts the application.
    stopActivity();
    if (m_gpioReset) {
        setState(eState::Reset);
        return;             // boots on the falling edge of RESET
    }
    if (m_bootLatched) {
        enterBoot0();
        return;
    }
    if (m_testPending) {
        runNorTest();
        return;
    }
    if (!m_flash->bootPresent()) {
        setState(eState::Halted);
        return;
    }
    const bool hostWaits = powerOn ? m_opt.startInBootLoader : hostBaud() == 921600;
    if (hostWaits || !m_flash->appPresent()) {
        enterBootLoader();
        return;
    }
    startApplication(powerOn);
}

void cSimTracker::startApplication(bool powerOn)
{
    stopActivity();
    setState(eState::Boot);
    m_app = m_flash->app();
    m_bootTimer = m_loop.addTimer(vk::scaledMs(m_opt.startupMs), [this, powerOn] {
        m_bootTimer = 0;
        m_readyAt = Clock::now() + std::chrono::milliseconds(vk::scaledMs(m_opt.readyMs));
        send("\r\nVESKA " + m_app.board.toLatin1() + " application " + m_app.version.toLatin1() + " (" + m_id.toLatin1() + ")\r\n", false);
        if (powerOn && m_opt.startCli)
            enterCli(false);
        else
            enterLog();
    });
}

void cSimTracker::enterLog()
{
    setState(eState::Log);
    m_line.clear();
    m_logOrigin = Clock::now();
    m_logCount = 0;
    scheduleLog();
}

void cSimTracker::enterCli(bool fromLog)
{
    setState(eState::Cli);
    if (fromLog)
        send(m_line.trimmed() + "\r\n\r\nCLI>");
    else
        send("\r\nCLI>");
    m_line.clear();
}

bool cSimTracker::appReady() const
{
    return m_appState == eAppState::Done && !fault("never-ready") && Clock::now() >= m_readyAt;
}

// ---------------------------------------------------------------- pty I/O

void cSimTracker::masterEvent(short ev)
{
    if (ev & POLLIN)
        readMaster();
    if (m_master >= 0 && (ev & POLLOUT))
        flushOut();
}

bool cSimTracker::rxFull() const
{
    return m_state == eState::Transfer && m_transfer && m_transfer->pendingToChild() >= kRxBuffer;
}

void cSimTracker::readMaster()
{
    char buf[16384];
    size_t want = sizeof(buf);
    if (m_state == eState::Transfer && m_transfer) {
        // Take no more than the receive buffer holds; the rest waits in the
        // tty and the host's writes block, as on a UART.
        const int room = kRxBuffer - m_transfer->pendingToChild();
        if (room <= 0) {
            updateMasterEvents();
            return;
        }
        want = static_cast<size_t>(room);
    }
    if (m_opt.pace) {
        // No faster than the line: the rest waits in the tty.
        const qint64 allow = paceAllow(m_paceIn);
        if (allow <= 0) {
            m_inPaced = true;
            updateMasterEvents();
            m_loop.addTimer(paceWaitMs(), [this] { m_inPaced = false; updateMasterEvents(); });
            return;
        }
        want = std::min<size_t>(want, static_cast<size_t>(allow));
    }
    const ssize_t n = ::read(m_master, buf, want);
    if (n <= 0)
        return;
    const QByteArray bytes(buf, static_cast<int>(n));
    m_statRx += n;
    m_paceIn.credit -= static_cast<double>(n);
    if (fault("silent") || !baudMatches())
        return;             // a UART at another rate takes only framing errors
    switch (m_state) {
    case eState::Loader:
        handleBoot0Input(bytes);
        break;
    case eState::BootLoader:
        if (m_zrx && !fault("boot-silent"))
            m_zrx->feed(bytes);
        break;
    case eState::Reset:
    case eState::Boot:
    case eState::RamProg:
    case eState::Halted:
        break;              // nobody listens on the UART
    case eState::Log:
        handleLogInput(bytes);
        break;
    case eState::Cli:
        handleCliInput(bytes);
        break;
    case eState::Transfer:
        if (m_transfer) {
            if (!holdAfterSend(bytes))
                m_transfer->toChild(bytes);
        } else if (m_appZ) {
            m_autoBytes += bytes;
            m_autoLast = Clock::now();
            m_appZ->feed(bytes);
        }
        break;
    }
}

qint64 cSimTracker::queued() const
{
    qint64 n = 0;
    for (const sChunk &c : m_out)
        n += c.data.size();
    return n;
}

QByteArray cSimTracker::noise()
{
    // Line noise never carries a line end or anything of the prompt, so it
    // can only ever make a line of its own.
    QByteArray junk;
    m_rand = m_rand * 1103515245u + 12345u;
    const int n = 8 + static_cast<int>((m_rand >> 16) % 24);
    while (junk.size() < n) {
        m_rand = m_rand * 1103515245u + 12345u;
        const char c = static_cast<char>((m_rand >> 16) & 0xFF);
        if (c == '\r' || c == '\n' || c == 0 || c == 0x18 || c == '*' || QByteArray("CLIcli>").contains(c))
            continue;
        junk.append(c);
    }
    return junk;
}

void cSimTracker::send(const QByteArray &bytes, bool answer, int logLines)
{
    if (m_master < 0 || fault("silent") || bytes.isEmpty())
        return;
    QByteArray data = bytes;
    // Noise goes between lines: only where the output stands at a line start,
    // and so never inside "cli\r\n\r\nCLI>\n" (whose echoed "\n" follows "CLI>").
    if (fault("garbage") && m_lastQueued == '\n')
        data.prepend(noise() + "\r\n");
    m_lastQueued = data.at(data.size() - 1);
    auto due = Clock::now();
    if (answer && fault("slow"))
        due += std::chrono::milliseconds(vk::scaledMs(m_opt.slowMs));
    if (!m_out.empty() && m_out.back().due > due)
        due = m_out.back().due;         // keep the order of everything sent
    m_out.push_back(sChunk{data, due, logLines, logLines ? bytes.size() : 0});
    flushOut();
}

void cSimTracker::sendRaw(const QByteArray &bytes)
{
    if (m_master < 0 || bytes.isEmpty())
        return;
    auto due = Clock::now();
    if (!m_out.empty() && m_out.back().due > due)
        due = m_out.back().due;
    m_lastQueued = bytes.at(bytes.size() - 1);
    m_out.push_back(sChunk{bytes, due});
    flushOut();
    if (m_transfer && queued() > kTransferHigh)
        m_transfer->pauseOutput(true);
}

void cSimTracker::flushOut()
{
    m_loop.cancelTimer(m_outTimer);
    while (m_master >= 0 && !m_out.empty()) {
        sChunk &c = m_out.front();
        const auto now = Clock::now();
        if (c.due > now) {
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(c.due - now).count() + 1;
            m_outTimer = m_loop.addTimer(ms, [this] { m_outTimer = 0; flushOut(); });
            break;
        }
        // At a rate other than the device's the host reads garbage, as from a UART.
        QByteArray wire = baudMatches() ? c.data : garble(c.data);
        if (m_opt.pace) {
            const qint64 allow = paceAllow(m_paceOut);
            if (allow <= 0) {
                m_outPaced = true;
                m_outTimer = m_loop.addTimer(paceWaitMs(), [this] { m_outTimer = 0; m_outPaced = false; flushOut(); });
                break;
            }
            wire.truncate(static_cast<int>(std::min<qint64>(allow, wire.size())));
        }
        const ssize_t w = ::write(m_master, wire.constData(), static_cast<size_t>(wire.size()));
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            break;          // EAGAIN: the program is not reading; POLLOUT wakes us
        m_statTotal += w;
        m_paceOut.credit -= static_cast<double>(w);
        c.data.remove(0, static_cast<int>(w));
        if (c.data.isEmpty()) {
            m_statLines += c.lines;
            m_statLogBytes += c.logBytes;
            m_out.pop_front();
        }
    }
    if (m_transfer && queued() < kTransferLow)
        m_transfer->pauseOutput(false);
    updateMasterEvents();
}

void cSimTracker::updateMasterEvents()
{
    if (m_master < 0)
        return;
    const bool wantOut = !m_out.empty() && m_out.front().due <= Clock::now() && !m_outPaced;
    const short in = rxFull() || m_inPaced ? 0 : POLLIN;
    m_loop.setEvents(m_master, wantOut ? (in | POLLOUT) : in);
}

qint64 cSimTracker::paceAllow(sPace &p)
{
    // Ten bits a byte at the rate the host set; a short burst is allowed so
    // that millisecond timers keep up with fast rates.
    const double rate = static_cast<double>(hostBaud()) / 10.0;
    const auto now = Clock::now();
    if (rate <= 0)
        return 1 << 20;
    if (p.last == Clock::time_point())
        p.last = now;
    const double burst = std::max(64.0, rate * 0.02);
    p.credit = std::min(burst, p.credit + std::chrono::duration<double>(now - p.last).count() * rate);
    p.last = now;
    return static_cast<qint64>(p.credit);
}

long long cSimTracker::paceWaitMs() const
{
    const double rate = static_cast<double>(hostBaud()) / 10.0;
    return rate <= 0 ? 1 : std::max<long long>(1, static_cast<long long>(std::ceil(64.0 * 1000.0 / rate / 4)));
}

long long cSimTracker::hostBaud() const
{
    return ttySpeed(m_slaveKeeper);
}

long long cSimTracker::deviceBaud() const
{
    if (m_opt.baud == 0)
        return 0;
    switch (m_state) {
    case eState::Loader:
    case eState::RamProg:
        return 115200;      // the ROM loader and the programs it runs
    case eState::BootLoader:
        return 921600;
    default:
        return m_opt.baud;
    }
}

bool cSimTracker::baudMatches() const
{
    const long long want = deviceBaud();
    return want == 0 || hostBaud() == want;
}

QByteArray cSimTracker::garble(const QByteArray &bytes)
{
    // Bytes framed at the wrong rate: the host gets noise of the same length,
    // high-bit bytes that never spell a prompt, a line end or a loader answer.
    QByteArray out(bytes.size(), '\0');
    for (int i = 0; i < out.size(); ++i) {
        m_rand = m_rand * 1103515245u + 12345u;
        quint8 b = static_cast<quint8>(0x80 | ((m_rand >> 16) & 0x7F));
        if (b == 0xAA || b == 0x8A)
            b = 0xF0;
        out[i] = static_cast<char>(b);
    }
    return out;
}

// ---------------------------------------------------------------- log mode

void cSimTracker::scheduleLog()
{
    // Lines follow a schedule (line k at k/rate after the origin) rather than
    // a rounded interval, so any rate comes out right on average; a late
    // timer sends the lines that fell due in one go.
    m_loop.cancelTimer(m_logTimer);
    if (m_state != eState::Log || m_opt.logRate <= 0)
        return;
    const double perMs = m_opt.logRate / (1000.0 * vk::timeScale());
    const double dueMs = static_cast<double>(m_logCount + 1) / perMs;
    const double sinceMs = std::chrono::duration<double, std::milli>(Clock::now() - m_logOrigin).count();
    const double waitMs = std::min(std::max(dueMs - sinceMs, 1.0), 3600000.0);
    m_logTimer = m_loop.addTimer(static_cast<long long>(std::ceil(waitMs)), [this, perMs] {
        m_logTimer = 0;
        if (m_state != eState::Log)
            return;
        m_telemetry.setInputs(m_in1, m_in2);
        const double sinceMs = std::chrono::duration<double, std::milli>(Clock::now() - m_logOrigin).count();
        long long owed = static_cast<long long>(sinceMs * perMs) - m_logCount;
        for (int made = 0; owed > 0; --owed, ++made) {
            if (queued() >= kLogBacklog || made == 1000) {
                // The reader lags and the device's buffer is full: what could
                // not be written is gone, the schedule starts again from here.
                m_logOrigin = Clock::now();
                m_logCount = 0;
                break;
            }
            const QByteArray line = m_telemetry.nextLine() + "\r\n";
            send(line, false, 1);
            ++m_logCount;
        }
        scheduleLog();
    });
}

void cSimTracker::handleLogInput(const QByteArray &bytes)
{
    for (int i = 0; i < bytes.size(); ++i) {
        const char ch = bytes.at(i);
        if (ch == '\r' || ch == '\n') {
            if (m_line.trimmed().toLower() == "cli") {
                enterCli(true);
                handleCliInput(bytes.mid(i + 1));
                return;
            }
            m_line.clear();             // log mode understands nothing else
        } else if (m_line.size() < 256) {
            m_line.append(ch);
        }
    }
}

// ---------------------------------------------------------------- control socket

QByteArray cSimTracker::control(const QByteArray &raw)
{
    const QByteArray line = raw.trimmed();
    const QList<QByteArray> t = line.simplified().split(' ');
    const QByteArray cmd = t.value(0).toUpper();
    if (cmd == "PING")
        return "OK " + m_id.toLatin1();
    if (cmd == "GPIO" && t.size() >= 3) {
        const QByteArray op = t.at(1).toUpper();
        const QByteArray name = t.at(2).toUpper();
        if (!kGpio.contains(QString::fromLatin1(name)))
            return "ERR unknown line " + t.at(2);
        if (op == "GET" && t.size() == 3) {
            const bool v = name == "BOOT" ? m_gpioBoot : name == "RESET" ? m_gpioReset : name == "IN1" ? m_in1 : m_in2;
            return v ? "OK 1" : "OK 0";
        }
        if (op == "SET" && t.size() == 4 && (t.at(3) == "0" || t.at(3) == "1")) {
            const bool v = t.at(3) == "1";
            if (name == "BOOT") {
                m_gpioBoot = v;
            } else if (name == "RESET") {
                const bool old = m_gpioReset;
                m_gpioReset = v;
                if (!old && v) {
                    // Held in reset: everything stops, what sat in the UART too,
                    // both ways: bytes the host sent before are never heard.
                    stopActivity();
                    m_out.clear();
                    m_loop.cancelTimer(m_outTimer);
                    char junk[4096];
                    while (m_master >= 0 && ::read(m_master, junk, sizeof(junk)) > 0) {}
                    setState(eState::Reset);
                } else if (old && !v) {
                    m_bootLatched = m_gpioBoot;
                    reboot(false);
                }
            } else if (name == "IN1") {
                m_in1 = v;
            } else {
                m_in2 = v;
            }
            return "OK";
        }
        return "ERR bad GPIO request";
    }
    if (cmd == "I2C" && t.size() >= 3) {
        const QByteArray op = t.at(1).toUpper();
        int addr = 0;
        if (!parseNumber(t.at(2), &addr) || addr < 0 || addr > 127)
            return "ERR bad address";
        QString err;
        if (op == "READ" && t.size() == 4) {
            int count = 0;
            QByteArray data;
            if (!parseNumber(t.at(3), &count) || !m_i2c.read(addr, count, &data, &err))
                return "ERR " + (err.isEmpty() ? QByteArray("bad count") : err.toLatin1());
            return data.isEmpty() ? QByteArray("OK") : "OK " + data.toHex();
        }
        if (op == "WRITE" && t.size() >= 4) {
            QByteArray hex;
            for (int i = 3; i < t.size(); ++i)
                hex += t.at(i);
            if (hex.size() % 2 || !QRegularExpression(QStringLiteral("^[0-9A-Fa-f]*$")).match(QString::fromLatin1(hex)).hasMatch())
                return "ERR bad hex bytes";
            int written = 0;
            if (!m_i2c.write(addr, QByteArray::fromHex(hex), &written, &err))
                return "ERR " + err.toLatin1();
            return "OK " + QByteArray::number(written);
        }
        return "ERR bad I2C request";
    }
    if (cmd == "FAULT" && t.size() == 3) {
        const QString name = QString::fromLatin1(t.at(1).toLower());
        const QByteArray v = t.at(2).toLower();
        if (!knownFaults().contains(name))
            return "ERR unknown fault " + t.at(1);
        const bool on = v == "1" || v == "on";
        if (!on && v != "0" && v != "off")
            return "ERR bad value";
        if (name == QLatin1String("vanish")) {
            if (on)     // after this answer has gone out
                m_loop.addTimer(20, [this] { vanish(); });
            return "OK";
        }
        if (on)
            m_faults.insert(name);
        else
            m_faults.remove(name);
        return "OK";
    }
    if (cmd == "STATS" && t.size() == 1) {
        return "OK lines=" + QByteArray::number(m_statLines) + " bytes=" + QByteArray::number(m_statLogBytes) +
               " total=" + QByteArray::number(m_statTotal) + " rx=" + QByteArray::number(m_statRx);
    }
    if (cmd == "FAULTS" && t.size() == 1) {
        QStringList names = m_faults.values();
        names.sort();
        return names.isEmpty() ? QByteArray("OK") : "OK " + names.join(QLatin1Char(',')).toLatin1();
    }
    if (cmd == "STATE" && t.size() == 1) {
        static const char *names[] = {"reset", "boot", "loader", "log", "cli", "transfer", "ramprog", "bootloader", "halted"};
        return QByteArray("OK ") + names[static_cast<int>(m_state)] + " BOOT=" + (m_bootLatched ? "1" : "0");
    }
    if (cmd == "BOOTS" && t.size() == 1)
        return "OK " + QByteArray::number(m_reboots);
    if (cmd == "RESET" && t.size() == 1) {
        m_bootLatched = false;
        m_gpioReset = false;
        reboot(false);
        return "OK";
    }
    if (cmd == "FLASH" && t.size() == 1)
        return flashState();
    if (cmd == "BOOTLOADER" && t.size() == 1) {
        if (!m_flash->bootPresent())
            return "ERR no boot loader";
        m_bootLatched = false;
        m_gpioReset = false;
        enterBootLoader();
        return "OK";
    }
    if (cmd == "APPSTATE" && t.size() == 2) {
        const QByteArray v = t.at(1).toLower();
        if (v == "done") m_appState = eAppState::Done;
        else if (v == "unknown") m_appState = eAppState::Unknown;
        else if (v == "never") m_appState = eAppState::Never;
        else return "ERR bad state";
        return "OK";
    }
    if (cmd == "EMIT" && t.size() >= 2) {
        if (m_state != eState::Log)
            return "ERR not in log mode";
        send(line.mid(line.indexOf(' ') + 1) + "\r\n", false);
        return "OK";
    }
    return "ERR unknown request";
}
