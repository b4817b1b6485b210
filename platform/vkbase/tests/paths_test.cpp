// Where the program writes: the tree when it is writable, else the user's data folder.
#include "vkbase/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Each test gets a fresh temporary tree and points VESKA_ROOT and XDG_DATA_HOME at it, so the
// paths functions see only this tree and data folder. The variables stay set after the tree goes,
// and the next test's tree sets them again.
struct sTree
{
    QTemporaryDir dir;
    QString root() const { return dir.path() + QStringLiteral("/root"); }
    QString data() const { return dir.path() + QStringLiteral("/data"); }
    sTree()
    {
        // Only etc is made. bin and log are left for the code under test to create or find
        // blocked.
        QDir().mkpath(root() + QStringLiteral("/etc"));
        qputenv("VESKA_ROOT", QFile::encodeName(root()));
        qputenv("XDG_DATA_HOME", QFile::encodeName(data()));
    }
    // Gives the root its write permission back so that QTemporaryDir can remove the tree.
    ~sTree() { chmod(QFile::encodeName(root()).constData(), 0755); }
};

// Creates or truncates the file. A failed ASSERT here ends only this helper, not the calling test.
void touch(const QString &path, const QByteArray &text = "x")
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

} // namespace

TEST(Paths, aWritableTreeKeepsTheLogsAndEditsInIt)
{
    sTree t;
    EXPECT_EQ(vk::deviceLogDir(), t.root() + QStringLiteral("/bin/log"));
    EXPECT_EQ(vk::logDir(), t.root() + QStringLiteral("/log"));
    EXPECT_EQ(vk::etcFileForWriting(QStringLiteral("keywords.xml")), t.root() + QStringLiteral("/etc/keywords.xml"));
    EXPECT_EQ(vk::etcFileForReading(QStringLiteral("keywords.xml")), t.root() + QStringLiteral("/etc/keywords.xml"));
}

TEST(Paths, aTreeThatCannotBeWrittenSendsLogsToTheUsersDataFolder)
{
    sTree t;
    // A folder that cannot be made refuses everyone, the superuser included:
    // bin and log are plain files here.
    touch(t.root() + QStringLiteral("/bin"));
    touch(t.root() + QStringLiteral("/log"));
    // With plain files named bin and log, neither folder can exist in the tree, so both fall back
    // under XDG_DATA_HOME/veska-tools, and device logs go under the name device-logs.
    EXPECT_EQ(vk::deviceLogDir(), t.data() + QStringLiteral("/veska-tools/device-logs"));
    EXPECT_EQ(vk::logDir(), t.data() + QStringLiteral("/veska-tools/log"));
    EXPECT_TRUE(QDir(vk::deviceLogDir()).exists() || QDir().mkpath(vk::deviceLogDir()));
}

TEST(Paths, aReadOnlyRootSendsEditsToTheUsersCopyAndReadsItBack)
{
    sTree t;
    touch(t.root() + QStringLiteral("/etc/keywords.xml"), "installed");
    // chmod does not stop the superuser, so the read-only etc case is checked only for other
    // users.
    if (geteuid() != 0) {
        chmod(QFile::encodeName(t.root() + QStringLiteral("/etc")).constData(), 0555);
        EXPECT_EQ(vk::etcFileForWriting(QStringLiteral("keywords.xml")),
                  t.data() + QStringLiteral("/veska-tools/etc/keywords.xml"));
        // Made writable again before the next part, so that the user's copy wins even over a
        // writable tree.
        chmod(QFile::encodeName(t.root() + QStringLiteral("/etc")).constData(), 0755);
    }
    // Once the user has a copy, it is what is read and written, wherever the tree is.
    QDir().mkpath(t.data() + QStringLiteral("/veska-tools/etc"));
    touch(t.data() + QStringLiteral("/veska-tools/etc/keywords.xml"), "mine");
    EXPECT_EQ(vk::etcFileForReading(QStringLiteral("keywords.xml")), t.data() + QStringLiteral("/veska-tools/etc/keywords.xml"));
    EXPECT_EQ(vk::etcFileForWriting(QStringLiteral("keywords.xml")), t.data() + QStringLiteral("/veska-tools/etc/keywords.xml"));
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
