#pragma once
// cPgServer: a throw-away PostgreSQL server for a test, in a temporary folder,
// listening only on a Unix socket there. Header-only; needs Qt5::Core.
//
//   cPgServer pg;
//   QString err;
//   ASSERT_TRUE(pg.start(&err)) << err.toStdString();
//   pg.url();      // "postgresql:///records?host=/tmp/veska-pg-...&port=5432&user=veska"
//   pg.stop();     // the destructor does it too
//
// It uses Debian's server programs (/usr/lib/postgresql/<version>/bin). The
// server refuses to run as root, so under root (CI) it runs as `nobody`
// through setpriv, with the folder owned by that user. What is missing is
// named in the error: a test that cannot run fails, it does not pass.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>
#include <pwd.h>
#include <unistd.h>

class cPgServer
{
public:
    ~cPgServer() { stop(); }

    // The folder of initdb, pg_ctl and createdb; empty when not installed.
    static QString binDir()
    {
        QDir base(QStringLiteral("/usr/lib/postgresql"));
        QStringList versions = base.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        // The newest first.
        std::sort(versions.begin(), versions.end(),
                  [](const QString &a, const QString &b) { return a.toDouble() > b.toDouble(); });
        for (const QString &v : versions) {
            const QString bin = base.filePath(v + QStringLiteral("/bin"));
            if (QFileInfo(bin + QStringLiteral("/initdb")).isExecutable()
                && QFileInfo(bin + QStringLiteral("/pg_ctl")).isExecutable()
                && QFileInfo(bin + QStringLiteral("/createdb")).isExecutable())
                return bin;
        }
        return QString();
    }

    bool start(QString *error)
    {
        m_bin = binDir();
        if (m_bin.isEmpty()) {
            *error = QStringLiteral("PostgreSQL's server programs are missing: no initdb, pg_ctl and createdb under "
                                    "/usr/lib/postgresql/*/bin (apt-get install postgresql)");
            return false;
        }
        // Short path: the socket's full name must stay under 108 bytes.
        m_dir.reset(new QTemporaryDir(QStringLiteral("/tmp/veska-pg-XXXXXX")));
        if (!m_dir->isValid()) {
            *error = QStringLiteral("cannot make a temporary folder for PostgreSQL");
            return false;
        }
        if (geteuid() == 0) {
            const passwd *pw = getpwnam("nobody");
            if (!pw) {
                *error = QStringLiteral("running as root and there is no user 'nobody' to run PostgreSQL as");
                return false;
            }
            m_uid = pw->pw_uid;
            m_gid = pw->pw_gid;
            if (QFileInfo(QStringLiteral("/usr/bin/setpriv")).isExecutable())
                m_runAs = QStringLiteral("/usr/bin/setpriv");
            else if (QFileInfo(QStringLiteral("/bin/setpriv")).isExecutable())
                m_runAs = QStringLiteral("/bin/setpriv");
            else {
                *error = QStringLiteral("running as root and setpriv (util-linux) is missing to run PostgreSQL as nobody");
                return false;
            }
            if (chown(QFile::encodeName(m_dir->path()).constData(), m_uid, m_gid) != 0) {
                *error = QStringLiteral("cannot give %1 to nobody").arg(m_dir->path());
                return false;
            }
        }
        const QString data = m_dir->path() + QStringLiteral("/data");
        QString out;
        if (!run(QStringLiteral("initdb"),
                 {QStringLiteral("-D"), data, QStringLiteral("-U"), QStringLiteral("veska"), QStringLiteral("--auth=trust"),
                  QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--no-locale"), QStringLiteral("--no-sync")},
                 60000, &out)) {
            *error = QStringLiteral("initdb failed: %1").arg(out);
            return false;
        }
        if (!run(QStringLiteral("pg_ctl"),
                 {QStringLiteral("-D"), data, QStringLiteral("-l"), m_dir->path() + QStringLiteral("/server.log"),
                  QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("60"), QStringLiteral("-o"),
                  QStringLiteral("-k %1 -c listen_addresses= -p %2 -c fsync=off -c max_connections=60")
                      .arg(m_dir->path())
                      .arg(kPort),
                  QStringLiteral("start")},
                 70000, &out)) {
            QFile log(m_dir->path() + QStringLiteral("/server.log"));
            log.open(QIODevice::ReadOnly);
            *error = QStringLiteral("pg_ctl start failed: %1 %2").arg(out, QString::fromLocal8Bit(log.readAll()));
            return false;
        }
        m_running = true;
        if (!run(QStringLiteral("createdb"),
                 {QStringLiteral("-h"), m_dir->path(), QStringLiteral("-p"), QString::number(kPort), QStringLiteral("-U"),
                  QStringLiteral("veska"), QStringLiteral("records")},
                 30000, &out)) {
            *error = QStringLiteral("createdb failed: %1").arg(out);
            return false;
        }
        return true;
    }

    void stop()
    {
        if (!m_running)
            return;
        m_running = false;
        QString out;
        run(QStringLiteral("pg_ctl"),
            {QStringLiteral("-D"), m_dir->path() + QStringLiteral("/data"), QStringLiteral("-m"), QStringLiteral("immediate"),
             QStringLiteral("-w"), QStringLiteral("stop")},
            30000, &out);
    }

    QString socketDir() const { return m_dir ? m_dir->path() : QString(); }
    // The URL the records store takes, the socket folder as its host item.
    QString url() const
    {
        return QStringLiteral("postgresql:///records?host=%1&port=%2&user=veska").arg(socketDir()).arg(kPort);
    }

private:
    static constexpr int kPort = 5432;

    bool run(const QString &tool, const QStringList &args, int timeoutMs, QString *out)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.setWorkingDirectory(m_dir->path());
        const QString program = m_bin + QLatin1Char('/') + tool;
        // createdb is a client: it runs as whoever the test is.
        if (!m_runAs.isEmpty() && tool != QLatin1String("createdb"))
            p.start(m_runAs, QStringList{QStringLiteral("--reuid=%1").arg(m_uid), QStringLiteral("--regid=%1").arg(m_gid),
                                         QStringLiteral("--clear-groups"), program}
                                 + args);
        else
            p.start(program, args);
        if (!p.waitForStarted(10000)) {
            *out = QStringLiteral("cannot start %1").arg(program);
            return false;
        }
        const bool finished = p.waitForFinished(timeoutMs);
        *out = QString::fromLocal8Bit(p.readAll()).trimmed();
        if (!finished) {
            p.kill();
            p.waitForFinished();
            *out += QStringLiteral(" (timed out)");
            return false;
        }
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    QString m_bin;
    QString m_runAs;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
    std::unique_ptr<QTemporaryDir> m_dir;
    bool m_running = false;
};
