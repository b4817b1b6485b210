#pragma once
// What the test window and the test model ask of the runner; the runner
// answers through the signals of object().
#include "portio/portio.h"
#include "testhandle.h"

#include <QList>
#include <QStringList>
#include <QVariantList>

class QObject;

class iTestRunner
{
public:
    virtual ~iTestRunner() = default;
    virtual QObject *object() = 0;
    virtual void init(const port::sIODevice &device, int repeatCounter) = 0;
    virtual void deinit() = 0;
    virtual void closePort(bool reboot) = 0;
    virtual void restartThread() = 0;
    virtual QStringList enumerateTests() = 0;
    // False with *error filled when the script cannot answer.
    virtual bool isRestartAllowed(const QString &text, QString *error = nullptr) = 0;
    virtual void runTests(const QList<cTestHandle> &tests, int repeatCount) = 0;
    virtual void runTest(const sTestCells &cells) = 0;
    virtual void cancelTest(const sTestCells &cells) = 0;
    virtual void cancelCurrentTest() = 0;
    virtual void cancelAllTests() = 0;
    virtual bool hasPendingTests() = 0;
    virtual void userReply(const QVariantList &reply) = 0;
    virtual QString statistics() = 0;
    virtual QString shortLog() = 0;
    virtual QString detailedLog() = 0;
    virtual void clearResults() = 0;
    virtual bool hasErrors() = 0;
    virtual void stopInitOrDeinitProcess() = 0;
    // Lines naming the device, its scripts and the program, for saved results.
    virtual QString resultsHeader() const { return QString(); }
    // A file name for saved results: the device's serial number (else its
    // id) and the time, e.g. "7900123_2026-12-13_17-05-09.txt".
    virtual QString resultsFileName() const { return QString(); }
    // True when the last run left results to show.
    virtual bool hasResults() { return !shortLog().isEmpty(); }
    // The file a test was defined in, when the scripts say (vk_test_origin).
    virtual QString testOrigin(const QString &) { return QString(); }
};
