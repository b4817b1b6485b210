/*
 * Represents one bench device. The constructor opens the port, sets the application baud rate and
 * probes "ST GNSS" ports for a command line. It then reads and cleans the board type, closes the
 * port and loads that type's tests from TestAssetsStorage. Each later command goes through
 * ExecuteCmd, which opens the port, enters CLI mode, sends one command and closes it again;
 * exchange is the only call into the shared CLI plug-in. RestartDevice waits on m_rebootLock,
 * which UnlockDeviceAfterReboot and Abort release. A counter that drops twice per test drives
 * getStatus.
 */
#include "testabledevice.h"

#include "logeng/logengine.h"
#include "plughost/plughost.h"
#include "vkbase/text1251.h"
#include "vkbase/timescale.h"

#include <QMutex>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace DeviceTesting {

const _iCli *TestableDevice::m_cliPlugin = nullptr;
// Next factory number to hand out. Numbers run from 3000000 up to, but not including, 3000015:
// fifteen in all.
int TestableDevice::m_devSerial = 3000000;
// Numbers given back through ReleaseSerial are reused before new ones, the last returned first.
QStack<QString> TestableDevice::m_availableDevNumbers;

namespace {
constexpr int kFirstSerial = 3000000;
constexpr int kSerialEnd = 3000015;
// The benches create devices on their own threads; the shared plug-in
// pointer and the factory numbers are handed out under this lock.
QMutex g_staticsLock;

void warn(const QString &text) { logs::local(text, iLogEngine::WARNING); }

// The probe's and the restart's long pauses, in short slices: a stopped run
// or a closing program ends them within moments. False when stopped.
template <typename Stopped>
bool pauseUnless(long long ms, Stopped stopped)
{
    // Sleeps in slices of 1 to 50 ms and checks stopped between them. A deadline that passes with
    // no stop returns true.
    const vk::Deadline d(ms);
    while (!d.expired() && !stopped())
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long long>(50, std::max<long long>(1, d.remainingMs()))));
    return !stopped();
}
} // namespace

TestableDevice::TestableDevice(port::sIODevice *device, const std::atomic<bool> *stop)
{
    if (device)
        m_ioDevice = *device;

    const _iCli *cli = nullptr;
    {
        QMutexLocker l(&g_staticsLock);
        // The first device built looks the plug-in up; every device shares it, and setCliPlugin
        // can replace it.
        if (!m_cliPlugin) {
            if (iPlughost *pm = pm::get(false))
                m_cliPlugin = pm->cliPluginByName(QStringLiteral("gnssboot"));
        }
        cli = m_cliPlugin;
    }

    // A null stop pointer means the probe is never stopped.
    const auto stopped = [stop] { return stop && stop->load(); };
    const auto pause = [&stopped](long long ms) { return pauseUnless(ms, stopped); };
    bool outcome = false;
    const bool opened = port::open_port(m_ioDevice);
    void *h = opened ? port::calc_io_handle(m_ioDevice) : nullptr;
    // Called with a null handle when the port did not open; setApplicationRate then does nothing.
    setApplicationRate(h);
    if (!cli || !h) {
        warn(tr("Can't get CLI plugin or open port :("));
    } else {
        // Only ports of this type are probed. On any other, outcome stays false and the device is
        // treated as having no CLI.
        if (m_ioDevice.type.startsWith(QLatin1String("ST GNSS"))) {
            outcome = pause(5000) && exchange(h, "cli", nullptr, 3000);
            if (!outcome && !stopped()) {
                warn(tr("Making second attempt to get CLI on device ") + m_ioDevice.name);
                outcome = pause(2000) && exchange(h, "cli", nullptr, 3000);
            }
            if (outcome) {
                // Wait for the application: the last exchange made decides.
                for (int attempt = 0; attempt < 30 && !stopped(); ++attempt) {
                    outcome = exchange(h, "cli", nullptr, 3000);
                    if (outcome) {
                        QString state;
                        outcome = exchange(h, "GET_APP_RUN_STATE", &state, 5000);
                        if (!outcome || state.trimmed() == QLatin1String("DONE"))
                            break;
                    }
                    if (!pause(2000))
                        break;
                }
            }
        }
        if (outcome && !stopped()) {
            m_hasCli = true;
            QString board;
            bool answered = false;
            // Line noise is no board type: only a clean single-line answer
            // counts, asked again a few times before giving up.
            for (int attempt = 0; attempt < 3 && m_boardType.isEmpty() && !stopped(); ++attempt) {
                if (!exchange(h, "BOARD_TYPE", &board, 6000))
                    break;
                answered = true;
                warn(board);
                m_boardAnswer = board;
                m_boardType = cleanBoardType(board);
            }
            // A device that answered "cli" but never BOARD_TYPE is left without CLI.
            if (answered)
                exchange(h, "exit", nullptr, 3000);
            else
                m_hasCli = false;
        } else {
            warn(tr("Device ") + m_ioDevice.name + tr(" doesn't have CLI."));
        }
    }
    // Closed here so that ExecuteCmd, called from GetDeviceNumber, can open the port on its own.
    if (opened)
        port::close_port(m_ioDevice, 3000);

    // A stopped probe asks nothing more: its owner is going.
    if (!stopped())
        GetDeviceNumber();
    // GetAsset returns a new list of fresh copies. The list is deleted here, and the tests become
    // children of this device. An empty or unknown board type gives no tests.
    QList<IDeviceTest *> *tests = m_storage.GetAsset(m_boardType);
    m_tests = *tests;
    delete tests;
    for (IDeviceTest *t : m_tests)
        t->setParent(this);
    m_numberOfTests = m_tests.size();
    // Each test takes two steps (started, finished), so 2 × tests reads as not run.
    m_counter = 2 * m_tests.size();
}

TestableDevice::~TestableDevice() = default;   // the tests are children

bool TestableDevice::exchange(void *handle, const QByteArray &command, QString *answer, unsigned timeoutMs)
{
    char *text = nullptr;
    uint32_t length = 0;
    const int r = m_cliPlugin->cli(handle, command.constData(), uint32_t(command.size()), &text, &length, this,
                                   timeoutMs);
    if (answer)
        *answer = text ? vk::fromLocal8(text) : QString();
    // No text at all is no answer: nothing echoed the command (a port with
    // nothing on it), whatever the plug-in's result says.
    const bool answered = r == 1 && text;
    // The buffer is freed whether or not it counts as an answer.
    std::free(text);
    m_asked = true;
    // Once anything has answered, answered() stays true for this device.
    m_answered = m_answered || answered;
    return answered;
}

void TestableDevice::setApplicationRate(void *handle)
{
    // The tty keeps whatever rate its last user left (a boot loader's
    // 921600); the application's command line speaks 460800.
    if (handle && port::set_baud_rate(handle, kApplicationBaud) != 1)
        warn(tr("Device %1: cannot set %2 baud").arg(m_ioDevice.name).arg(kApplicationBaud));
}

TEST_STATUS TestableDevice::getStatus() const
{
    // With three tests the counter starts at 6 (not run), is 5 down to 1 while they run, and
    // reaches 0 once all have finished; m_failed then picks passed or failed.
    const int counter = m_counter;
    const bool failed = m_failed;
    if (counter == 2 * m_numberOfTests)
        return TEST_NOT_RUN;
    if (counter <= 0)
        return failed ? TEST_FAILED : TEST_PASSED;
    return failed ? TEST_RUNNING_FAILED : TEST_RUNNING;
}

bool TestableDevice::ExecuteCmd(QString command, QString &answer)
{
    answer.clear();
    // Refused without CLI, without a plug-in or after Abort; answer stays empty.
    if (!m_hasCli || !m_cliPlugin || m_aborted)
        return false;
    if (!port::open_port(m_ioDevice))
        return false;
    void *h = port::calc_io_handle(m_ioDevice);
    setApplicationRate(h);
    // The port is closed on every road out, CLI mode reached or not.
    if (!h || !exchange(h, "cli", nullptr, 3000)) {
        port::close_port(m_ioDevice, 300);
        return false;
    }
    // The command gets up to ten seconds; "exit" is sent whatever the result, before the port
    // closes.
    const bool ok = exchange(h, vk::toLocal8(command), &answer, 10000);
    exchange(h, "exit", nullptr, 3000);
    port::close_port(m_ioDevice, 300);
    return ok;
}

bool TestableDevice::SetDeviceNumber(QString number)
{
    if (!m_hasCli)
        return false;
    QString answer;
    // A device that refused the number does not carry it.
    if (!ExecuteCmd(QStringLiteral("sms BB+CP=device.user_number,") + number, answer)
        || !answer.trimmed().startsWith(QLatin1String("OK. Answer: OK")))
        return false;
    // Cached only after the device confirms, so GetDeviceNumber returns it without asking again.
    m_deviceNumber = number;
    return true;
}

QString TestableDevice::GetDeviceNumber()
{
    // Asks only while no number is cached. Without CLI, or when the answer is refused, it returns
    // whatever is cached, which may be empty.
    if (m_hasCli && m_deviceNumber.isEmpty()) {
        QString answer;
        if (ExecuteCmd(QStringLiteral("sms BB+GP=device.user_number"), answer)
            && answer.trimmed().startsWith(QLatin1String("OK. Answer: OK"))) {
            const int colon = answer.lastIndexOf(QLatin1Char(':'));
            if (colon >= 0)
                m_deviceNumber = answer.mid(colon + 2, answer.size() - colon - 3).trimmed();
        }
    }
    return m_deviceNumber;
}

QString TestableDevice::cleanBoardType(const QString &answer)
{
    // The answer may start and end with line ends; inside, one printable line.
    const QString board = answer.trimmed();
    if (board.isEmpty() || board.size() > 64 || board.contains(QLatin1String("Unknown")))
        return QString();
    for (const QChar c : board)
        if (!c.isPrint() || c == QChar::ReplacementCharacter)
            return QString();
    return board;
}

bool TestableDevice::ReadIdentity(QString *numberDevice, QString *factoryNumber)
{
    // "OK. Answer: OK device.user_number: 444": the value follows the name.
    auto read = [this](const QString &name, QString *value) {
        QString answer;
        if (!ExecuteCmd(QStringLiteral("sms BB+GP=") + name, answer))
            return false;
        const QString text = answer.trimmed();
        const QString head = QStringLiteral("OK. Answer: OK ") + name + QStringLiteral(":");
        if (!text.startsWith(head))
            return false;
        *value = text.mid(head.size()).trimmed();
        return true;
    };
    QString number, factory;
    // The second value is asked for only if the first was read. On any failure, both outputs keep
    // their old values.
    if (!read(QStringLiteral("device.user_number"), &number) || !read(QStringLiteral("device.factory_number"), &factory))
        return false;
    *numberDevice = number;
    *factoryNumber = factory;
    return true;
}

QString TestableDevice::GetAvailableSerial()
{
    QMutexLocker l(&g_staticsLock);
    if (!m_availableDevNumbers.isEmpty())
        return m_availableDevNumbers.pop();
    // Once fifteen numbers are out and none were returned, an empty string means no number is
    // left.
    if (m_devSerial >= kSerialEnd)
        return QString();
    return QString::number(m_devSerial++);
}

void TestableDevice::ReleaseSerial(QString number)
{
    QMutexLocker l(&g_staticsLock);
    m_availableDevNumbers.push(number);
}

QString TestableDevice::SetTestDeviceNumber()
{
    const QString number = GetAvailableSerial();
    if (number.isEmpty())
        return QString();
    return SetDeviceNumber(number) ? number : QString();
}

void TestableDevice::setCliPlugin(const _iCli *cli)
{
    QMutexLocker l(&g_staticsLock);
    m_cliPlugin = cli;
}

void TestableDevice::resetSerials()
{
    QMutexLocker l(&g_staticsLock);
    m_devSerial = kFirstSerial;
    m_availableDevNumbers.clear();
}

bool TestableDevice::RestartDevice(unsigned long timeoutMs)
{
    // Drains releases left from an earlier restart, so only this restart's unlock or an Abort ends
    // the wait below.
    while (m_rebootLock.tryAcquire())
        ;
    QString answer;
    // The answer is not checked, since a restarting device may not answer.
    ExecuteCmd(QStringLiteral("restart noboot"), answer);
    emit RestartCommandSent();
    // The owner lets the wait go on once the device is on its way back; one
    // that never does only delays the polling below, it cannot hang the run.
    m_rebootLock.tryAcquire(1, int(vk::scaledMs(timeoutMs)));

    const auto pause = [this](long long ms) { return pauseUnless(ms, [this] { return bool(m_aborted); }); };
    // The device gets 50 s before the first poll; Abort cuts the pause short and returns false.
    if (!pause(50000))
        return false;
    // The rest of the budget is polled every two seconds: of 600000 ms, 550000 remain, which
    // allows 275 polls. The wait for the unlock above does not count against it.
    long long remaining = static_cast<long long>(timeoutMs) - 50000;
    while (remaining > 0 && !m_aborted) {
        if (port::open_port(m_ioDevice)) {
            void *h = port::calc_io_handle(m_ioDevice);
            QString state;
            if (h && exchange(h, "cli", nullptr, 3000))
                exchange(h, "GET_APP_RUN_STATE", &state, 5000);
            port::close_port(m_ioDevice, 300);
            // Only "DONE" counts. A port that will not open, or a silent device, is polled again.
            if (state.trimmed() == QLatin1String("DONE")) {
                m_restarted = true;
                return true;
            }
        }
        if (!pause(2000))
            return false;
        remaining -= 2000;
    }
    return false;
}

void TestableDevice::Abort()
{
    m_aborted = true;
    // Also ends a RestartDevice that is still waiting for the owner's unlock.
    m_rebootLock.release();
}

void TestableDevice::UnlockDeviceAfterReboot()
{
    m_rebootLock.release();
}

void TestableDevice::SetNumberOfTests(int n)
{
    // An even counter means every started test has finished, so the count is reset to n and the
    // failure mark is cleared. An odd counter means a test is under way; it becomes 1, so that
    // test's finish brings it to 0.
    if (m_counter % 2 == 0) {
        m_counter = 2 * n;
        m_failed = false;
        m_numberOfTests = n;
    } else {
        m_counter = 1;
        m_numberOfTests = 1;
    }
}

void TestableDevice::TestStarted() { --m_counter; }

void TestableDevice::TestFinished(bool passed)
{
    --m_counter;
    if (!passed)
        m_failed = true;
}

void TestableDevice::MarkDeviceAsInTest()
{
    m_numberOfTests = m_tests.size();
    // One below the not-run value, so getStatus reports running before any test has started.
    m_counter = 2 * m_tests.size() - 1;
}

void TestableDevice::MarkDeviceAsFree()
{
    m_numberOfTests = m_tests.size();
    // Back to 2 × tests, which reads as not run; m_failed is left unchanged.
    m_counter = 2 * m_tests.size();
}

void TestableDevice::replaceDevice(port::sIODevice &device)
{
    // Only the port description changes; the board type, CLI state and tests stay as the
    // constructor found them.
    m_ioDevice = device;
}

} // namespace DeviceTesting
