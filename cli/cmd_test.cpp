// `test`: the Tests page without a window. The same runner and test table
// connect to the device, list its tests and run them; results go to standard
// output as text or JSON lines and, on request, to a JUnit XML file.
#include "command.h"
#include "cmdrecords_p.h"

#include "logeng/logengine.h"
#include "testrunner/testmodel.h"
#include "testrunner/testrunner.h"
#include "testrunner/teststatus.h"
#include "vkbase/paths.h"
#include "vkbase/text1251.h"
#include "vkbase/version.h"
#include "vkbase/xmltext.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QFile>
#include <QSysInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QSaveFile>
#include <QTimer>
#include <QXmlStreamWriter>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <unistd.h>

using namespace testrunner;

namespace {

// The usage text shared by every usage error of `test` and by its registration.
const char kUsage[] = "test PORT [--list] [--run NAME]... [--all] [--repeat N] [--json] [--junit FILE] "
                      "[--answer NAME=VALUE]... [--memory-limit MIB] [--records URL] [--operator NAME]";

// Exit statuses of `test`.
constexpr int kExitDevice = 3;          // the device, the connection or the scripts' init failed
// 128 + SIGINT, the usual status for a program ended by Ctrl-C.
constexpr int kExitInterrupted = 130;

// Set by the signal handler and read by the 50 ms poll timer in the event loop. On the first
// signal, setting this flag is all the handler does.
std::atomic<bool> g_interrupted{false};

// exchange returns the previous value, so only a second signal takes the branch. That branch uses
// write and _exit rather than stdio or exit.
void onInterrupt(int)
{
    // The second request ends the program at once; closing its descriptors
    // releases the port.
    if (g_interrupted.exchange(true)) {
        static const char msg[] = "veska_cli: test: interrupted again, ending now\n";
        // sizeof minus one leaves the string's terminating NUL out of the message.
        ssize_t ignored = write(STDERR_FILENO, msg, sizeof(msg) - 1);
        (void)ignored;
        _exit(kExitInterrupted);
    }
}

// memoryLimit is in bytes and stays 0 unless --memory-limit is given; repeat stays between 1 and
// 10000; answers maps question names to the values given with --answer.
struct sOptions
{
    QString port;
    bool list = false, all = false, json = false;
    QStringList run;
    int repeat = 1;
    QString junit;
    QMap<QString, QString> answers;
    qint64 memoryLimit = 0;
    vkcli::sRecordOptions records;
};

// run counts from 1 how many results have arrived for the same test name; seconds is the test's
// duration.
struct sResult
{
    QString name;
    int status;
    QString info;
    int run;
    double seconds;
};

// Returns 0 when the options are usable, otherwise the code of usageError. Record options are
// removed first, so --records and --operator may stand anywhere.
int parse(const QStringList &argsIn, sOptions *o)
{
    QStringList args = argsIn;
    {
        QString error;
        if (!vkcli::takeRecordOptions(&args, &o->records, &error))
            return vkcli::usageError(QStringLiteral("%1 (usage: %2)").arg(error, QLatin1String(kUsage)));
    }
    // Takes the next argument as the value and advances i past it; it fails only when nothing
    // follows.
    auto value = [&](int &i, const QString &opt, QString *out) {
        if (i + 1 >= args.size())
            return false;
        *out = args.at(++i);
        Q_UNUSED(opt)
        return true;
    };
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        QString v;
        if (a == QLatin1String("--list")) {
            o->list = true;
        } else if (a == QLatin1String("--all")) {
            o->all = true;
        } else if (a == QLatin1String("--json")) {
            o->json = true;
        } else if (a == QLatin1String("--run")) {
            if (!value(i, a, &v) || v.isEmpty())
                return vkcli::usageError(QStringLiteral("--run needs a test name (usage: %1)").arg(QLatin1String(kUsage)));
            o->run << v;
        } else if (a == QLatin1String("--repeat")) {
            bool ok = false;
            // If the value is missing, ok stays false and the range check below reports the error.
            if (value(i, a, &v))
                o->repeat = v.toInt(&ok);
            if (!ok || o->repeat < 1 || o->repeat > 10000)
                return vkcli::usageError(QStringLiteral("--repeat needs a number from 1 to 10000 (usage: %1)").arg(QLatin1String(kUsage)));
        } else if (a == QLatin1String("--junit")) {
            if (!value(i, a, &v) || v.isEmpty())
                return vkcli::usageError(QStringLiteral("--junit needs a file name (usage: %1)").arg(QLatin1String(kUsage)));
            o->junit = v;
        } else if (a == QLatin1String("--answer")) {
            // eq <= 0 rejects both a missing '=' and an empty name such as "=x". "NAME=" is
            // accepted with an empty value, and a repeated name keeps its last value.
            const int eq = value(i, a, &v) ? v.indexOf(QLatin1Char('=')) : -1;
            if (eq <= 0)
                return vkcli::usageError(QStringLiteral("--answer needs NAME=VALUE (usage: %1)").arg(QLatin1String(kUsage)));
            o->answers.insert(v.left(eq), v.mid(eq + 1));
        } else if (a == QLatin1String("--memory-limit")) {
            bool ok = false;
            qint64 mib = 0;
            if (value(i, a, &v))
                mib = v.toLongLong(&ok);
            if (!ok || mib < 1 || mib > 65536)
                return vkcli::usageError(QStringLiteral("--memory-limit needs a number of MiB from 1 to 65536 (usage: %1)").arg(QLatin1String(kUsage)));
            // Converts MiB to bytes: 64 << 20 = 67108864.
            o->memoryLimit = mib << 20;
        } else if (a.startsWith(QLatin1String("-"))) {
            return vkcli::usageError(QStringLiteral("unknown option '%1' (usage: %2)").arg(a, QLatin1String(kUsage)));
        } else if (o->port.isEmpty()) {
            o->port = a;
        } else {
            return vkcli::usageError(QStringLiteral("unexpected argument '%1' (usage: %2)").arg(a, QLatin1String(kUsage)));
        }
    }
    if (o->port.isEmpty())
        return vkcli::usageError(QStringLiteral("usage: %1").arg(QLatin1String(kUsage)));
    // --list on its own is a valid request; it connects, lists the tests and runs none.
    if (!o->list && !o->all && o->run.isEmpty())
        return vkcli::usageError(QStringLiteral("nothing to do: give --list, --run NAME or --all (usage: %1)").arg(QLatin1String(kUsage)));
    return 0;
}

// problem: a failure of the whole run that no test result carries (no tests at all).
// The suite's properties: which device, board, scripts, when, which program.
void writeProperties(QXmlStreamWriter &x, const sConnectionInfo &info)
{
    // Property names are fixed, while every value is passed through xmlSafeText. The program value
    // is the application name followed by its four version numbers joined by dots.
    x.writeStartElement(QStringLiteral("properties"));
    const QList<QPair<QString, QString>> props = {
        {QStringLiteral("device.id"), info.id},
        {QStringLiteral("device.name"), info.name},
        {QStringLiteral("device.board"), info.board},
        {QStringLiteral("device.serial"), info.serial},
        {QStringLiteral("scripts"), info.scripts},
        {QStringLiteral("connected"), info.connectedAt.toString(Qt::ISODate)},
        {QStringLiteral("program"), QStringLiteral("%1 %2.%3.%4.%5").arg(QString::fromLatin1(vk::kApplication))
                                        .arg(vk::kVersionMajor).arg(vk::kVersionMinor).arg(vk::kVersionPatch).arg(vk::kVersionBuild)},
    };
    for (const auto &p : props) {
        x.writeStartElement(QStringLiteral("property"));
        x.writeAttribute(QStringLiteral("name"), p.first);
        x.writeAttribute(QStringLiteral("value"), vk::xmlSafeText(p.second));
        x.writeEndElement();
    }
    x.writeEndElement();
}

// Writes one testsuite per run number, so --repeat 3 gives suites "run 1", "run 2" and "run 3". A
// non-empty problem adds a failing suite of one case before them, which is the only suite when
// results is empty.
bool writeJUnit(const QString &path, const sConnectionInfo &info, const QList<sResult> &results, QString *error,
                const QString &problem = QString())
{
    const QString device = info.id;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    // A QMap keyed by run number, so the suites come out in ascending run order, and the cases
    // within each suite in the order they arrived.
    QMap<int, QList<sResult>> runs;
    for (const sResult &r : results)
        runs[r.run] << r;
    QXmlStreamWriter x(&file);
    x.setAutoFormatting(true);
    x.writeStartDocument();
    x.writeStartElement(QStringLiteral("testsuites"));
    x.writeAttribute(QStringLiteral("name"), vk::xmlSafeText(QStringLiteral("veska_cli test %1").arg(device)));
    const QString host = QSysInfo::machineHostName();
    const QString stamp = QDateTime::currentDateTime().toString(Qt::ISODate);
    if (!problem.isEmpty()) {
        x.writeStartElement(QStringLiteral("testsuite"));
        x.writeAttribute(QStringLiteral("name"), vk::xmlSafeText(QStringLiteral("%1 run 1").arg(device)));
        x.writeAttribute(QStringLiteral("tests"), QStringLiteral("1"));
        x.writeAttribute(QStringLiteral("failures"), QStringLiteral("1"));
        x.writeAttribute(QStringLiteral("errors"), QStringLiteral("0"));
        x.writeAttribute(QStringLiteral("skipped"), QStringLiteral("0"));
        x.writeAttribute(QStringLiteral("time"), QStringLiteral("0.000"));
        x.writeAttribute(QStringLiteral("timestamp"), stamp);
        x.writeAttribute(QStringLiteral("hostname"), host);
        writeProperties(x, info);
        x.writeStartElement(QStringLiteral("testcase"));
        x.writeAttribute(QStringLiteral("name"), QStringLiteral("tests of the device"));
        x.writeAttribute(QStringLiteral("classname"), vk::xmlSafeText(device));
        x.writeAttribute(QStringLiteral("time"), QStringLiteral("0.000"));
        x.writeStartElement(QStringLiteral("failure"));
        x.writeAttribute(QStringLiteral("message"), vk::xmlSafeText(problem));
        x.writeAttribute(QStringLiteral("type"), QStringLiteral("ERROR"));
        x.writeCharacters(vk::xmlSafeText(problem));
        x.writeEndElement();
        x.writeEndElement();
        x.writeEndElement();
    }
    for (auto it = runs.constBegin(); it != runs.constEnd(); ++it) {
        int failures = 0, skipped = 0;
        double time = 0;
        for (const sResult &r : it.value()) {
            // Warnings count as failures and canceled tests as skipped. The errors attribute is
            // always 0.
            failures += r.status == StatusError || r.status == StatusWarning ? 1 : 0;
            skipped += r.status == StatusCanceled ? 1 : 0;
            time += r.seconds;
        }
        x.writeStartElement(QStringLiteral("testsuite"));
        x.writeAttribute(QStringLiteral("name"), vk::xmlSafeText(QStringLiteral("%1 run %2").arg(device).arg(it.key())));
        x.writeAttribute(QStringLiteral("tests"), QString::number(it.value().size()));
        x.writeAttribute(QStringLiteral("failures"), QString::number(failures));
        x.writeAttribute(QStringLiteral("errors"), QStringLiteral("0"));
        x.writeAttribute(QStringLiteral("skipped"), QString::number(skipped));
        x.writeAttribute(QStringLiteral("time"), QString::number(time, 'f', 3));
        x.writeAttribute(QStringLiteral("timestamp"), stamp);
        x.writeAttribute(QStringLiteral("hostname"), host);
        writeProperties(x, info);
        for (const sResult &r : it.value()) {
            x.writeStartElement(QStringLiteral("testcase"));
            x.writeAttribute(QStringLiteral("name"), vk::xmlSafeText(r.name));
            x.writeAttribute(QStringLiteral("classname"), vk::xmlSafeText(device));
            x.writeAttribute(QStringLiteral("time"), QString::number(r.seconds, 'f', 3));
            if (r.status == StatusError || r.status == StatusWarning) {
                // A warning is not OK: it fails here as it fails the exit status.
                const QString word = statusLogWord(r.status);
                x.writeStartElement(QStringLiteral("failure"));
                x.writeAttribute(QStringLiteral("message"), r.info.isEmpty() ? word : vk::xmlSafeText(r.info));
                x.writeAttribute(QStringLiteral("type"), word);
                x.writeCharacters(vk::xmlSafeText(r.info));
                x.writeEndElement();
            } else if (r.status == StatusCanceled) {
                x.writeStartElement(QStringLiteral("skipped"));
                x.writeAttribute(QStringLiteral("message"), QStringLiteral("CANCELED"));
                x.writeEndElement();
            }
            // For OK and canceled tests, any info goes to system-out, prefixed with the status
            // word. For errors and warnings it already sits in the failure element.
            if (!r.info.isEmpty() && r.status != StatusError && r.status != StatusWarning)
                x.writeTextElement(QStringLiteral("system-out"), statusLogWord(r.status) + QStringLiteral(": ") + vk::xmlSafeText(r.info));
            x.writeEndElement();
        }
        x.writeEndElement();
    }
    x.writeEndElement();
    x.writeEndDocument();
    // hasError catches write errors during streaming. Without a commit, QSaveFile discards the
    // temporary file, so an existing report stays untouched.
    if (x.hasError() || !file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

// Flushes after every line, so a reader on a pipe sees each result as soon as it arrives.
void printLine(const QByteArray &line)
{
    fwrite(line.constData(), 1, size_t(line.size()), stdout);
    fputc('\n', stdout);
    fflush(stdout);
}

int cmdTest(const QStringList &args)
{
    sOptions o;
    if (const int code = parse(args, &o))
        return code;
    port::sIODevice device;
    if (!vkcli::resolvePort(o.port, &device))
        return vkcli::kExitUsage;
    // Every run is recorded; one that could not be is not started.
    records::cRecordStore store;
    // The store is opened only when tests will run, so --list alone works even without a reachable
    // record store.
    const bool runs = o.all || !o.run.isEmpty();
    if (runs && !vkcli::openRecords(o.records, &store))
        return vkcli::kExitFailed;

    // The reason an init failed is the runner's last error message.
    QString lastError;
    // Connected before init so that init's error messages are captured. Only non-blank ERROR-level
    // text replaces lastError.
    QObject::connect(logs::get(), &iLogEngine::messageAdded, logs::get(),
                     [&lastError](const QString &text, int level, const QString &) {
                         if (level == iLogEngine::ERROR && !text.trimmed().isEmpty())
                             lastError = text.trimmed();
                     });

    cTestRunner runner(nullptr, true);
    if (o.memoryLimit > 0)
        runner.setMemoryLimit(o.memoryLimit);
    if (runs)
        runner.setRecords(&store, vkcli::recordBase(QStringLiteral("test"), o.records));
    qint64 recordId = 0;
    QString recordVerdict;
    // An id of 0 keeps any earlier id, while the verdict is always updated.
    QObject::connect(&runner, &cTestRunner::runRecorded, &runner,
                     [&](qint64 id, const QString &verdict, const QString &) {
                         if (id)
                             recordId = id;
                         recordVerdict = verdict;
                     });
    cTestModel model(&runner);
    QEventLoop loop;
    int initCode = -1;
    // The init phase runs inside this loop. Code 0 means ready, and 3 is handled below as a
    // cancelled connection.
    QObject::connect(&runner, &cTestRunner::initFinished, &loop, [&](int code) {
        initCode = code;
        loop.quit();
    });

    // SIGINT and SIGTERM go to onInterrupt. The previous handlers are saved and restored on each
    // path out, either by deinit or by the init-failure branch. The flag is reset so an earlier
    // signal does not carry over.
    struct sigaction sa {}, oldInt {}, oldTerm {};
    sa.sa_handler = onInterrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, &oldInt);
    sigaction(SIGTERM, &sa, &oldTerm);
    g_interrupted = false;
    QTimer interruptPoll;
    interruptPoll.setInterval(50);
    bool interrupted = false;

    // Waits in a nested loop until deinitFinished, then clears the model and restores the signal
    // handlers. Every return after a successful init goes through it.
    auto deinit = [&]() {
        QEventLoop wait;
        QObject::connect(&runner, &cTestRunner::deinitFinished, &wait, &QEventLoop::quit);
        runner.deinit();
        wait.exec();
        model.liteClear();
        sigaction(SIGINT, &oldInt, nullptr);
        sigaction(SIGTERM, &oldTerm, nullptr);
    };

    // Ctrl-C during the connection cancels it the way the page's stop button does.
    QObject::connect(&interruptPoll, &QTimer::timeout, &loop, [&]() {
        // The interrupted guard ensures the stop is requested only once, however many polls see
        // the flag.
        if (g_interrupted && !interrupted) {
            interrupted = true;
            runner.stopInitOrDeinitProcess();
        }
    });
    interruptPoll.start();
    runner.init(device, o.repeat);
    loop.exec();
    // Logs are synced before the failure message that uses lastError is printed.
    logs::get()->sync();
    if (initCode != 0) {
        sigaction(SIGINT, &oldInt, nullptr);
        sigaction(SIGTERM, &oldTerm, nullptr);
        // Code 3 is reported as a cancelled connection and ends with 130 rather than the device
        // status.
        if (initCode == 3) {
            vkcli::fail(QStringLiteral("test: connecting to %1 was cancelled").arg(device.id));
            return kExitInterrupted;
        }
        vkcli::fail(QStringLiteral("test: cannot prepare the tests on %1%2")
                        .arg(device.id, lastError.isEmpty() ? QString() : QStringLiteral(": ") + lastError));
        return kExitDevice;
    }

    model.init(device.name, true);
    if (o.list) {
        // Prints one test name per line in model order, whether or not tests are also run.
        for (int r = 0; r < model.rowCount(); ++r)
            printLine(vk::toLocal8(model.data(model.index(r, ColName), NameRole).toString()));
    }

    // --all takes every row in model order. Otherwise the rows follow the --run names in the order
    // given, duplicates included.
    QList<int> rows;
    if (o.all) {
        for (int r = 0; r < model.rowCount(); ++r)
            rows << r;
    } else {
        for (const QString &name : o.run) {
            const int r = model.rowOfTest(name);
            // An unknown name disconnects through deinit before the usage error, so the device is
            // not left initialised.
            if (r < 0) {
                deinit();
                return vkcli::usageError(QStringLiteral("test: no test named '%1' on %2 (see --list)").arg(name, device.id));
            }
            rows << r;
        }
    }
    // rows is empty either for --list alone, which exits 0, or for --all on a device with no
    // tests, which fails and, with --junit, writes the problem suite.
    if (rows.isEmpty()) {
        int code = 0;
        if (o.all) {
            // Asked to run everything and there is nothing: that is no pass.
            const QString problem = QStringLiteral("the scripts on %1 register no test").arg(device.id);
            code = vkcli::fail(QStringLiteral("test: %1").arg(problem));
            if (!o.junit.isEmpty()) {
                QString err;
                if (!writeJUnit(o.junit, runner.connectionInfo(), {}, &err, problem))
                    vkcli::fail(QStringLiteral("test: cannot write %1: %2").arg(o.junit, err));
            }
        }
        deinit();
        return code;
    }

    // Questions are answered from --answer; any name without one refuses the
    // question, and so does a value that is not one of the question's answers.
    auto answer = [&](const QString &title, const QString &text, const QStringList &names,
                      const QStringList &choices) {
        QVariantList reply;
        QStringList missing, wrong;
        for (const QString &n : names) {
            if (!o.answers.contains(n))
                missing << n;
            else if (!choices.isEmpty() && !choices.contains(o.answers.value(n)))
                wrong << QStringLiteral("%1=%2").arg(n, o.answers.value(n));
            else
                reply << o.answers.value(n);
        }
        if (names.isEmpty() || !missing.isEmpty()) {
            fprintf(stderr, "veska_cli: test: question '%s' (%s) not answered: no --answer for '%s'%s\n",
                    title.toLocal8Bit().constData(), text.toLocal8Bit().constData(),
                    missing.join(QStringLiteral("', '")).toLocal8Bit().constData(),
                    choices.isEmpty() ? ""
                                      : QStringLiteral(" (one of: %1)").arg(choices.join(QStringLiteral(", ")))
                                            .toLocal8Bit().constData());
            reply.clear();
        } else if (!wrong.isEmpty()) {
            fprintf(stderr, "veska_cli: test: question '%s' not answered: --answer %s is not one of: %s\n",
                    title.toLocal8Bit().constData(), wrong.join(QStringLiteral(", --answer ")).toLocal8Bit().constData(),
                    choices.join(QStringLiteral(", ")).toLocal8Bit().constData());
            reply.clear();
        }
        // Every question gets exactly one reply, possibly empty, so the runner does not stay
        // waiting.
        runner.userReply(reply);
    };
    QObject::connect(&runner, &cTestRunner::askUser, &loop,
                     [&](const QString &title, const QString &text, const QStringList &names) {
                         answer(title, text, names, QStringList());
                     });
    QObject::connect(&runner, &cTestRunner::askChoice, &loop,
                     [&](const QString &title, const QString &text, const QStringList &names,
                         const QStringList &choices) { answer(title, text, names, choices); });

    QList<sResult> results;
    QMap<QString, int> runsOf;
    const QString board = runner.connectionInfo().board;
    const QString serial = runner.connectionInfo().serial;
    // The number of results that ends the run. For example, 3 rows with --repeat 4 give 12; with
    // --repeat 1 it is simply the number of rows.
    const int expected = rows.size() * (o.repeat < 2 ? 1 : o.repeat);
    bool failed = false;
    QObject::connect(&runner, &cTestRunner::testResult, &loop,
                     [&](const QString &name, int status, const QString &info, double seconds) {
                         // The count is per name, so "--run X --run X" also numbers the results
                         // run 1 and run 2.
                         const int run = ++runsOf[name];
                         results << sResult{name, status, info, run, seconds};
                         // Any status other than OK marks the run as failed, including warnings
                         // and cancellations.
                         if (status != StatusOk)
                             failed = true;
                         if (o.json) {
                             // Seconds are rounded to milliseconds, so 1.23456 becomes 1.235.
                             const QJsonObject obj{{"test", name}, {"status", statusLogWord(status)}, {"info", info},
                                                   {"run", run}, {"seconds", double(qRound(seconds * 1000)) / 1000},
                                                   {"device", device.id}, {"board", board},
                                                   {"serial", serial}};
                             printLine(QJsonDocument(obj).toJson(QJsonDocument::Compact));
                         } else {
                             printLine(vk::toLocal8(QStringLiteral("%1: %2%3 (run %4, %5 s)")
                                                        .arg(name, statusLogWord(status),
                                                             info.isEmpty() ? QString() : QStringLiteral(" - ") + info)
                                                        .arg(run)
                                                        .arg(seconds, 0, 'f', 2)));
                         }
                         if (results.size() >= expected)
                             loop.quit();
                     });
    // A cancellation ends the loop only when it follows our own interrupt; any other cancellation
    // keeps waiting for results.
    QObject::connect(&runner, &cTestRunner::testsCanceled, &loop, [&]() {
        if (interrupted)
            loop.quit();
    });
    // Removes the init-phase handler; during the tests an interrupt cancels the tests instead of
    // stopping init.
    QObject::disconnect(&interruptPoll, nullptr, &loop, nullptr);
    QObject::connect(&interruptPoll, &QTimer::timeout, &loop, [&]() {
        if (g_interrupted && !interrupted) {
            interrupted = true;
            fprintf(stderr, "veska_cli: test: interrupted, cancelling the running test\n");
            runner.cancelAllTests();
        }
    });

    // A single pass clears earlier results and queues each row with runTest. With repeats, all
    // rows are passed to runTests together with the count.
    if (o.repeat < 2) {
        runner.clearResults();
        for (int r : rows)
            runner.runTest(model.cells(r));
    } else {
        QList<cTestHandle> handles;
        for (int r : rows)
            handles << cTestHandle(model.cells(r));
        runner.runTests(handles, o.repeat);
    }
    loop.exec();
    interruptPoll.stop();
    // After an interrupt, waits up to 5 s, checking every 10 ms, for the current and pending tests
    // to clear. processEvents then delivers any queued testResult, so it is counted in the totals.
    if (interrupted) {
        // A test that ended just as the cancel came is still on its way:
        // its result belongs before the totals.
        QElapsedTimer settle;
        settle.start();
        while ((cTestRunner::currentTest().isValid() || runner.hasPendingTests()) && settle.elapsed() < 5000)
            QThread::msleep(10);
        QCoreApplication::processEvents();
    }

    // The statistics, then one line of totals.
    int passed = 0, errors = 0, warnings = 0, cancelled = 0;
    double seconds = 0;
    for (const sResult &r : results) {
        passed += r.status == StatusOk;
        errors += r.status == StatusError;
        warnings += r.status == StatusWarning;
        cancelled += r.status == StatusCanceled;
        seconds += r.seconds;
    }
    const QString stats = runner.statistics()
                          + QStringLiteral("%1 tests, %2 passed, %3 failed, %4 warnings, %5 cancelled in %6 s\n")
                                .arg(results.size()).arg(passed).arg(errors).arg(warnings).arg(cancelled)
                                .arg(seconds, 0, 'f', 1);
    // In JSON mode the totals go to stderr, so stdout holds only JSON lines.
    FILE *statsOut = o.json ? stderr : stdout;
    fputs(vk::toLocal8(stats).constData(), statsOut);
    fflush(statsOut);

    // An interrupt takes precedence over a failure, and a failure over success.
    int code = interrupted ? kExitInterrupted : failed ? vkcli::kExitFailed : 0;
    if (!o.junit.isEmpty()) {
        QString err;
        if (!writeJUnit(o.junit, runner.connectionInfo(), results, &err)) {
            vkcli::fail(QStringLiteral("test: cannot write %1: %2").arg(o.junit, err));
            // A failed JUnit write raises the exit code only if it would otherwise have been 0.
            if (code == 0)
                code = vkcli::kExitFailed;
        }
    }
    // The record id and verdict are printed after deinit has returned, so they include any
    // runRecorded emitted up to that point.
    deinit();
    // The record of this run: its id, or why it is not whole.
    if (recordId)
        fprintf(statsOut, "record %lld: %s\n", static_cast<long long>(recordId), recordVerdict.toLatin1().constData());
    // An incomplete record makes an otherwise successful run exit with failure.
    if (!runner.recordError().isEmpty()) {
        vkcli::fail(QStringLiteral("test: the record of this run was not written in full: %1").arg(runner.recordError()));
        if (code == 0)
            code = vkcli::kExitFailed;
    }
    return code;
}

// Registers the test command with its usage text, summary and handler.
VESKA_CLI_COMMAND(test, "test", kUsage, "list and run the Lua tests of a device (JSON lines, JUnit XML)", cmdTest);

} // namespace
