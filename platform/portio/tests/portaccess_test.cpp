// A serial port the user may not open says why and what to do. The test
// makes a pty unreadable for the user who opens it (as root it drops to an
// unprivileged user in a child process, since root may open anything).
#include "portio/portio.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <pty.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(PortAccess, aPortTheUserMayNotOpenNamesTheDialoutGroup)
{
    int master = -1, slave = -1;
    char name[128] = {};
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    const QString path = QString::fromLocal8Bit(name);
    ASSERT_EQ(chmod(name, geteuid() == 0 ? 0600 : 0000), 0);

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(fds[0]);
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
                               setresuid(65534, 65534, 65534) != 0))
            _exit(3);
        port::sIODevice dev = port::deviceForPath(path);
        const bool opened = port::open_port(dev);
        const QByteArray said = (port::lastError() + QLatin1Char('|') + port::openError(path)).toUtf8();
        if (write(fds[1], said.constData(), size_t(said.size())) < 0)
            _exit(4);
        _exit(opened ? 1 : 0);
    }
    ::close(fds[1]);
    QByteArray said;
    char buf[512];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        said.append(buf, int(n));
    ::close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 3) << "could not drop to an unprivileged user";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the port opened although the user may not";
    const QString expected =
        QStringLiteral("permission denied on %1: add yourself to the dialout group and log in again").arg(path);
    EXPECT_EQ(QString::fromUtf8(said), expected + QLatin1Char('|') + expected);
    ::close(master);
    ::close(slave);
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir root;
    qputenv("VESKA_ROOT", root.path().toLocal8Bit());
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
