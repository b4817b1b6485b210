#pragma once
// The endurance cycle: writes each named parameter set to a device, restarts
// it, checks the set's commands and counts mismatches, over and over.
#include "devcheck_global.h"
#include "plughost/plugin_api.h"

#include <QFile>
#include <QHash>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QSemaphore>
#include <QTextStream>
#include <atomic>
#include <memory>

namespace DeviceTesting {
class TestableDevice;

// A sets file of the endurance cycle, read by `veska_cli settest`.
struct DEVCHECK_EXPORT sSets
{
    QMap<QString, QList<QPair<QString, QString>>> checks;    // set -> (command, expected answer)
    QMap<QString, QString> packageFiles;                     // set -> its parameter XML file
};

// The sets file: "[name]" starts a set, "package: FILE" names its parameter
// XML file (relative to the sets file), "COMMAND => EXPECTED" adds a check;
// "#" starts a comment line. False with *error naming the file and line.
DEVCHECK_EXPORT bool parseSets(const QString &path, sSets *sets, QString *error);
} // namespace DeviceTesting

class DEVCHECK_EXPORT SetTester : public QObject
{
    Q_OBJECT
public:
    SetTester(QMap<QString, QList<QPair<QString, QString>>> *sets, QHash<QString, QPair<int, int>> *statistics,
              QHash<QString, _vk_res_data_t *> *packages, DeviceTesting::TestableDevice *device,
              QString logFileName);
    ~SetTester() override;

    // Ends the cycle by itself after this many rounds over all sets (0: never).
    void setMaxCycles(int cycles) { m_maxCycles = cycles; }
    int cyclesDone() const { return m_cycles; }
    bool logFileOpen() const { return m_log != nullptr; }
    // True once the cycle ended on a loader failure, a time-out or an error.
    bool failed() const { return m_failed; }
    // Why the cycle ended on an error, in words (empty when it did not).
    QString failureReason() const;

public slots:
    void start();
    void stop();
    void operationFinished(int result);

signals:
    void finished();
    void UpdateView();
    void cycleFinished(int cycle);
    // One set written, the device restarted and its checks sent (from the
    // cycle's thread): `mismatched` of `sent` answers differed.
    void setFinished(const QString &set, int cycle, int sent, int mismatched);

private:
    void runTest();
    void PostLog();
    void writeLog(const QString &text);
    void failWith(const QString &reason);

    QMap<QString, QList<QPair<QString, QString>>> *m_sets;
    QHash<QString, QPair<int, int>> *m_statistics;
    QHash<QString, _vk_res_data_t *> *m_packages;
    std::atomic<bool> m_running{true};
    QSemaphore m_waitLock;
    DeviceTesting::TestableDevice *m_device;
    std::unique_ptr<QFile> m_file;
    std::unique_ptr<QTextStream> m_log;
    int m_maxCycles = 0;
    std::atomic<int> m_cycles{0};
    std::atomic<bool> m_failed{false};
    std::atomic<int> m_loaderResult{0};
    mutable QMutex m_reasonLock;
    QString m_reason;
};
