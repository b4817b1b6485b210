#pragma once
// Shared set-up of the log monitor tests: a private root and settings folder,
// an application object, waiting with events, and a capture of log messages.
#include "logeng/logengine.h"

#if __has_include(<QApplication>)
#include <QApplication>
#define LMTEST_HAVE_WIDGETS 1
#endif
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMutex>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

// Readable values in failure messages.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QStringList &l, std::ostream *os)
{
    *os << '[';
    for (int i = 0; i < l.size(); ++i)
        *os << (i ? ", " : "") << '"' << l.at(i).toStdString() << '"';
    *os << ']';
}

namespace lmtest {

// Processes events until pred() holds or ms real milliseconds have passed.
inline bool waitFor(const std::function<bool()> &pred, int ms = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > ms)
            return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

// Collects what reaches the log engine from any thread.
class cLogCapture
{
public:
    cLogCapture()
    {
        m_conn = QObject::connect(logs::get(), &iLogEngine::messageAdded,
                                  [this](const QString &text, int level, const QString &) {
                                      QMutexLocker l(&m_mutex);
                                      m_messages << QStringLiteral("%1|%2").arg(level).arg(text);
                                  });
    }
    ~cLogCapture() { QObject::disconnect(m_conn); }
    // "level|text" entries, after pending messages have been delivered.
    QStringList messages()
    {
        logs::get()->sync();
        QCoreApplication::processEvents();
        QMutexLocker l(&m_mutex);
        return m_messages;
    }
    int count(const QString &levelAndText) { return messages().count(levelAndText); }
    bool contains(const QString &levelAndText) { return messages().contains(levelAndText); }

private:
    QMetaObject::Connection m_conn;
    QMutex m_mutex;
    QStringList m_messages;
};

// main() of every log monitor test: private VESKA_ROOT with bin/log and etc,
// private settings, an application object (widgets when gui is true).
inline int run(int argc, char **argv, bool gui, const QStringList &extraArgs = {},
               const std::function<void()> &atExit = {})
{
    static QTemporaryDir home(QDir::tempPath() + QStringLiteral("/veska-lmtest-XXXXXX"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/config")));
    qputenv("VESKA_ROOT", QFile::encodeName(home.path() + QStringLiteral("/root")));
    QDir().mkpath(home.path() + QStringLiteral("/root/bin/log"));
    QDir().mkpath(home.path() + QStringLiteral("/root/etc"));
    if (qgetenv("VESKA_TIME_SCALE").isEmpty())
        qputenv("VESKA_TIME_SCALE", "0.02");

    static std::vector<QByteArray> argStore;
    static std::vector<char *> args;
    for (int i = 0; i < argc; ++i)
        argStore.emplace_back(argv[i]);
    for (const QString &a : extraArgs)
        argStore.emplace_back(a.toLocal8Bit());
    for (auto &a : argStore)
        args.push_back(a.data());
    int n = static_cast<int>(args.size());
    args.push_back(nullptr);

    std::unique_ptr<QCoreApplication> app;
#ifdef LMTEST_HAVE_WIDGETS
    if (gui)
        app.reset(new QApplication(n, args.data()));
    else
#else
    // Engine tests link no widget library; they never ask for one.
    Q_ASSERT(!gui);
#endif
        app.reset(new QCoreApplication(n, args.data()));
    QCoreApplication::setOrganizationName(QStringLiteral("Quorvane"));
    QCoreApplication::setApplicationName(QStringLiteral("VESKA Tools logmonitor test"));
    ::testing::InitGoogleTest(&n, args.data());
    const int rc = RUN_ALL_TESTS();
    if (atExit)
        atExit();
    logs::release();
    return rc;
}

inline QString root() { return QString::fromLocal8Bit(qgetenv("VESKA_ROOT")); }

} // namespace lmtest
