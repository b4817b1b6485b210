/*
 * Runs the endurance cycle. runTest walks the sets in name order and has a cParamLoader write each
 * set's parameter package to the device. It then restarts the device, sends the set's commands and
 * compares each trimmed answer with the expected text, counting sends and mismatches per "set
 * command" key. The loader answers through operationFinished, which stores its result and releases
 * m_waitLock; runTest drains that semaphore before each write and then waits on it. stop() and a
 * failing loader result both clear m_running, which each step of the cycle checks. parseSets reads
 * the sets file that fills the maps given to the tester.
 */
#include "settester.h"

#include "paramloader.h"
#include "testabledevice.h"
#include "logeng/logengine.h"
#include "vkbase/timescale.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QThread>

using DeviceTesting::TestableDevice;

namespace {
// Longest wait for the loader's answer to one package write: seven minutes.
constexpr long long kPackageWaitMs = 420000;
// The whole budget given to RestartDevice: ten minutes.
constexpr unsigned long kRebootWaitMs = 600000;
// The package wait polls the semaphore in slices of this length, after vk::scaledMs, and checks
// its deadline between slices.
constexpr long long kPollMs = 100;
// With no set to work on the cycle has nothing to wait for; it rests instead.
constexpr long long kIdleMs = 1000;
} // namespace

// The maps and the device are used through these pointers and never deleted here, so they must
// outlive the tester; runTest writes the statistics map.
SetTester::SetTester(QMap<QString, QList<QPair<QString, QString>>> *sets,
                     QHash<QString, QPair<int, int>> *statistics, QHash<QString, _vk_res_data_t *> *packages,
                     TestableDevice *device, QString logFileName)
    : m_sets(sets), m_statistics(statistics), m_packages(packages), m_device(device)
{
    // With an empty name there is no set log, and writeLog does nothing.
    if (!logFileName.isEmpty()) {
        m_file.reset(new QFile(logFileName));
        if (m_file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
            m_log.reset(new QTextStream(m_file.get()));
            m_log->setCodec("UTF-8");
        } else {
            logs::local(tr("Can't open the set test log %1: %2").arg(logFileName, m_file->errorString()),
                        iLogEngine::ERROR);
            // Dropping the file leaves m_log null, so logFileOpen() reports false and writeLog
            // stays silent.
            m_file.reset();
        }
    }
}

SetTester::~SetTester() = default;

void SetTester::writeLog(const QString &text)
{
    if (!m_log)
        return;
    *m_log << QDateTime::currentDateTime().toString() << text;
    // Flushed at once, so the file holds every line written so far.
    m_log->flush();
}

void SetTester::start()
{
    // Any exception out of the cycle is reported as a port failure and marks the run failed;
    // finished is emitted in both cases.
    try {
        runTest();
    } catch (...) {
        PostLog();
    }
    emit finished();
}

// Only clears the flag: a package wait, restart or command already under way runs to its end, and
// the loops stop at their next check.
void SetTester::stop() { m_running = false; }

QString SetTester::failureReason() const
{
    QMutexLocker l(&m_reasonLock);
    return m_reason;
}

void SetTester::failWith(const QString &reason)
{
    {
        QMutexLocker l(&m_reasonLock);
        // The first reason wins: a later error is logged but does not replace the reason the cycle
        // ended.
        if (m_reason.isEmpty())
            m_reason = reason;
    }
    logs::local(reason, iLogEngine::ERROR);
}

// Connected with Qt::DirectConnection, so it runs on the thread that emits ready. The result is
// stored before the release, so runTest reads the new value once it acquires.
void SetTester::operationFinished(int result)
{
    m_loaderResult = result;
    // A result of 3 is treated as the loader's failure: the cycle stops and counts as failed.
    if (result == 3) {
        m_running = false;
        m_failed = true;
    }
    m_waitLock.release();
}

void SetTester::runTest()
{
    // Parented to this tester and deleted at the end of runTest; one loader serves every write.
    auto *loader = new cParamLoader(QStringLiteral("gnssboot"), QStringLiteral("paramovr"), this);
    connect(loader, &cParamLoader::ready, this, &SetTester::operationFinished, Qt::DirectConnection);
    writeLog(QStringLiteral(" - Testing started\n"));
    bool aborted = false;
    while (m_running && !aborted) {
        if (m_sets->isEmpty()) {
            vk::sleepMs(kIdleMs);
            continue;
        }
        // QMap iterates in key order, so sets run sorted by name, for example "alpha" before
        // "beta".
        for (auto it = m_sets->cbegin(); it != m_sets->cend() && m_running; ++it) {
            const QString &setName = it.key();
            writeLog(QStringLiteral(" Flashing and testing ") + setName + QStringLiteral("\n"));
            if (m_running) {
                // Empties the semaphore of any release left over from an earlier write, so the
                // wait below can end only on this write's answer.
                while (m_waitLock.tryAcquire())
                    ;
                m_loaderResult = 0;
                // A set with no entry in m_packages, or with no packages map at all, is written
                // with a null package.
                loader->writePackage(m_device->getIODevice(), m_packages ? m_packages->value(setName) : nullptr,
                                     true, true);
                bool answered = false;
                for (vk::Deadline dl(kPackageWaitMs); !answered;) {
                    answered = m_waitLock.tryAcquire(1, int(vk::scaledMs(kPollMs)));
                    if (!answered && dl.expired())
                        break;
                }
                // operationFinished has already cleared m_running here. After the restart below,
                // no checks are sent and both loops end.
                if (answered && m_loaderResult == 3) {
                    // The loader said no; say which set and why, not just "an error".
                    const bool empty = !m_packages || !m_packages->value(setName);
                    failWith(empty ? tr("set '%1' has no parameter package to write (add 'package: FILE' to it)")
                                         .arg(setName)
                                   : tr("the parameter package of set '%1' was not written to %2 (the program log "
                                        "has the transfer's messages)")
                                         .arg(setName, m_device->getIODevice().path()));
                    writeLog(QStringLiteral(" - CRITICAL ERROR : ") + failureReason() + QStringLiteral("\n"));
                }
                // No answer in time ends the whole cycle at once, with no restart, no checks and
                // no setFinished for this set.
                if (!answered) {
                    failWith(tr("set '%1': the device did not confirm the parameter write in time").arg(setName));
                    m_running = false;
                    m_failed = true;
                    writeLog(QStringLiteral(" - CRITICAL ERROR : params flashing timeout expired. Aborting\n"));
                    aborted = true;
                    break;
                }
                if (!m_device->RestartDevice(kRebootWaitMs)) {
                    failWith(tr("set '%1': the device did not come back after its restart").arg(setName));
                    m_running = false;
                    m_failed = true;
                    writeLog(QStringLiteral(" - CRITICAL ERROR : device rebooting timeout expired. Aborting\n"));
                    aborted = true;
                    break;
                }
                int sent = 0, mismatched = 0;
                if (m_running) {
                    for (const auto &check : it.value()) {
                        if (!m_running)
                            break;
                        QString answer;
                        // The return value is ignored. A failed command leaves answer empty, which
                        // counts as a mismatch unless the expected text is empty.
                        m_device->ExecuteCmd(check.first, answer);
                        // Set "A" with command "get x" counts under "A get x" across all cycles;
                        // first is sends, second is mismatches.
                        const QString key = setName + QLatin1Char(' ') + check.first;
                        QPair<int, int> &stat = (*m_statistics)[key];
                        ++stat.first;
                        ++sent;
                        const QString returned = answer.trimmed();
                        if (returned != check.second) {
                            ++stat.second;
                            ++mismatched;
                            writeLog(QStringLiteral(" - ERROR: Expexted value doesn't equal returned value\n\tExpected : ")
                                     + check.second + QStringLiteral("\n\tReturned : ") + returned + QStringLiteral("\n"));
                        }
                        emit UpdateView();
                    }
                }
                // The cycle number is 1-based for the pass under way: during the first pass
                // m_cycles is 0, so 1 is sent.
                emit setFinished(setName, m_cycles + 1, sent, mismatched);
            }
        }
        // A pass cut short by stop or an abort is not counted.
        if (!aborted && m_running) {
            const int done = ++m_cycles;
            emit cycleFinished(done);
            // With m_maxCycles at 2, the second completed pass gives done 2 and ends the loop; 0
            // never ends it here.
            if (m_maxCycles > 0 && done >= m_maxCycles)
                m_running = false;
        }
    }
    writeLog(QStringLiteral(" - Testing stopped\n"));
    // The loader belongs to this cycle; a stopped one leaves no thread behind.
    delete loader;
}

void SetTester::PostLog()
{
    m_failed = true;
    const QString text = tr("Can't write to port ") + m_device->getName();
    logs::local(text, iLogEngine::ERROR);
    writeLog(QStringLiteral(" - CRITICAL ERROR: ") + text + QStringLiteral("\n"));
}

namespace DeviceTesting {

// Entries read before an error stay in *sets; *error then reads "path:line: why".
bool parseSets(const QString &path, sSets *sets, QString *error)
{
    // Not in text mode: Qt drops a lone CR there in some lines and keeps it
    // in others, by how much it has buffered. trimmed() takes the CR of a
    // CR LF line end.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, f.errorString());
        return false;
    }
    // Package names are resolved against the sets file's folder: "p.xml" next to "/x/sets.txt"
    // becomes "/x/p.xml".
    const QDir base = QFileInfo(path).absoluteDir();
    QString current;
    int lineNo = 0;
    while (!f.atEnd()) {
        ++lineNo;
        // Decoded by its length: QString::fromUtf8(QByteArray) stops at a
        // NUL, which would drop the rest of the line unseen.
        const QByteArray raw = f.readLine();
        const QString line = QString::fromUtf8(raw.constData(), raw.size()).trimmed();
        auto bad = [&](const QString &why) {
            *error = QStringLiteral("%1:%2: %3").arg(path).arg(lineNo).arg(why);
            return false;
        };
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            // "[]" fails the length test; "[ ]" passes it and is refused below once its name is
            // trimmed.
            if (!line.endsWith(QLatin1Char(']')) || line.size() < 3)
                return bad(QStringLiteral("a set starts with [name]"));
            current = line.mid(1, line.size() - 2).trimmed();
            // A blank name would be accepted and then every line of its set
            // refused as outside any set; a set alone would go nameless.
            if (current.isEmpty())
                return bad(QStringLiteral("a set needs a name: [name]"));
            // A repeated set name is an error, not a merge.
            if (sets->checks.contains(current))
                return bad(QStringLiteral("set '%1' is named twice").arg(current));
            sets->checks.insert(current, {});
            continue;
        }
        if (current.isEmpty())
            return bad(QStringLiteral("a line outside any [set]"));
        if (line.startsWith(QLatin1String("package:"))) {
            // 8 is the length of "package:". A second package line in the same set replaces the
            // first.
            const QString file = line.mid(8).trimmed();
            if (file.isEmpty())
                return bad(QStringLiteral("package: wants a file name"));
            sets->packageFiles.insert(current, base.absoluteFilePath(file));
            continue;
        }
        const int arrow = line.indexOf(QLatin1String("=>"));
        // The line is already trimmed, so an arrow at 0 means no command and -1 means no arrow.
        // Only the first "=>" splits the line: "GET x => a=>b" expects "a=>b".
        if (arrow <= 0)
            return bad(QStringLiteral("expected 'COMMAND => EXPECTED', 'package: FILE' or '[name]'"));
        const QString command = line.left(arrow).trimmed();
        if (command.isEmpty())
            return bad(QStringLiteral("empty command"));
        // A control character would let one line send the device several commands.
        for (const QChar c : line)
            if (c.unicode() < 0x20 && c != QLatin1Char('\t'))
                return bad(QStringLiteral("a control character in the line"));
        // The expected text is stored trimmed because runTest compares it with the trimmed answer;
        // it may be empty.
        sets->checks[current].append(qMakePair(command, line.mid(arrow + 2).trimmed()));
    }
    if (sets->checks.isEmpty()) {
        *error = QStringLiteral("%1: no set").arg(path);
        return false;
    }
    return true;
}

} // namespace DeviceTesting
