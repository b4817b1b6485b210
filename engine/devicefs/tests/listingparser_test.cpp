// The device's directory listing as a table of answers, and where a copied
// device file may land on this computer.
#include "devicefs/listingparser.h"
#include "devicefs/localtarget.h"
#include "vkbase/text1251.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using devicefs::parseListing;

namespace {

// One row of the listing table: the raw device answer, the expected ok flag, every entry as
// describe renders it, and how many lines must be skipped.
struct sRow
{
    const char *name;
    QByteArray answer;
    bool ok;
    QStringList names;   // "name:d|f:r|-:w|-:mtime:size"
    int skipped;
};

// A readable, writable directory "logs" dated 1500000000 with size 12 renders as
// "logs:d:r:w:1500000000:12".
QString describe(const sFSEntry &e)
{
    return QStringLiteral("%1:%2:%3:%4:%5:%6")
        .arg(e.name, e.isDir ? "d" : "f", e.readable ? "r" : "-", e.writable ? "w" : "-")
        .arg(e.date.toSecsSinceEpoch())
        .arg(e.size);
}

} // namespace

TEST(ListingParser, TableOfAnswers)
{
    // The name is encoded into Windows-1251 bytes, so its row checks that parseListing decodes it
    // back.
    const QByteArray cyr = vk::toLocal8(QStringLiteral("Отчёт за май.txt"));
    // In the attribute row "Drw" shows the letters are case-sensitive: 'D' does not mark a
    // directory, yet r and w still apply. The last row's time lies past kLastSecond, so its date
    // falls back to zero seconds.
    const sRow rows[] = {
        {"empty directory", "\r\nDir empty\r\n", true, {}, 0},
        {"device does not know the command", "Unknown command: dir\r\n", false, {}, 0},
        {"cannot list", "Can't get dir list\r\n", false, {}, 0},
        {"no such directory", "Can't open dir\r\n", false, {}, 0},
        {"directory with everything set", "|logs*drw*1500000000*12|\n\r", true, {"logs:d:r:w:1500000000:12"}, 0},
        {"file without size", "|boot.log*-r-*1600000000|\n\r", true, {"boot.log:f:r:-:1600000000:0"}, 0},
        {"two and five fields are skipped, the rest stays",
         "|a*-rw*1*2|\n\r|b*-rw|\n\r|c*-rw*1*2*9|\n\r|d*drw*5|\n\r", true,
         {"a:f:r:w:1:2", "d:d:r:w:5:0"}, 2},
        {"CRLF line ends", "|a*-rw*1*2|\r\n|b*drw*3*0|\r\n", true, {"a:f:r:w:1:2", "b:d:r:w:3:0"}, 0},
        {"bare LF line ends", "|a*-rw*1*2|\n|b*-rw*3*4|\n", true, {"a:f:r:w:1:2", "b:f:r:w:3:4"}, 0},
        {"the echo and blank parts are ignored", "dir /yaffs f\n\r\n\r|a*-rw*1*2|\n\r\n\r", true, {"a:f:r:w:1:2"}, 0},
        {"odd attribute texts set nothing", "|x*dr*1*2|\n\r|y*drwx*1*2|\n\r|z*---*1*2|\n\r|w*Drw*1*2|\n\r", true,
         {"x:f:-:-:1:2", "y:f:-:-:1:2", "z:f:-:-:1:2", "w:f:r:w:1:2"}, 0},
        {"names with blanks", "|my file.txt*-rw*7*3|\n\r", true, {"my file.txt:f:r:w:7:3"}, 0},
        {"Cyrillic in Windows-1251", "|" + cyr + "*-rw*7*3|\n\r", true,
         {QStringLiteral("Отчёт за май.txt:f:r:w:7:3")}, 0},
        {"nothing but noise", "garbage\n\rmore\n\r", true, {}, 0},
        {"sizes and times past 32 bits", "|big.bin*-rw*4294967396*5000000000|\n\r", true,
         {"big.bin:f:r:w:4294967396:5000000000"}, 0},
        {"a time past the year 9999 reads as 1970", "|far*-rw*99999999999999*1|\n\r", true, {"far:f:r:w:0:1"}, 0},
    };
    for (const sRow &row : rows) {
        SCOPED_TRACE(row.name);
        // Every row lists "/yaffs"; the directory only shapes entry paths, which describe does not
        // include.
        const devicefs::sListing l = parseListing(row.answer, QStringLiteral("/yaffs"));
        EXPECT_EQ(l.ok, row.ok);
        QStringList got;
        for (const sFSEntry &e : l.entries)
            got << describe(e);
        EXPECT_EQ(got, row.names);
        EXPECT_EQ(l.skipped.size(), row.skipped);
    }
}

TEST(ListingParser, RefusalsAreCheckedInOrderAndLogged)
{
    // "Unknown command:" wins over anything else in the same answer.
    devicefs::sListing l = parseListing("Unknown command: dir\r\nDir empty\r\n", QStringLiteral("/"));
    EXPECT_FALSE(l.ok);
    // Only the first refusal found is reported, so one message is expected even though "Dir empty"
    // is also present.
    ASSERT_EQ(l.messages.size(), 1);
    EXPECT_EQ(l.messages.first().first, QStringLiteral("System error: failed to get dir list"));
    // The levels compared as numbers: 3 here for the ERROR refusal, 2 below for the WARNING one.
    EXPECT_EQ(l.messages.first().second, 3);

    l = parseListing("Dir empty\r\n", QStringLiteral("/"));
    ASSERT_EQ(l.messages.size(), 1);
    EXPECT_EQ(l.messages.first().first, QStringLiteral("Directory is empty"));
    EXPECT_EQ(l.messages.first().second, 2);

    // Two fields make an unparsable entry, whose message quotes the line as it arrived.
    l = parseListing("|a*b|\n\r", QStringLiteral("/"));
    ASSERT_EQ(l.messages.size(), 1);
    EXPECT_EQ(l.messages.first().first, QStringLiteral("failed to parse entry: |a*b|"));
}

TEST(ListingParser, EntryPathsHaveOneSeparator)
{
    const struct
    {
        QString dir, path;
    } rows[] = {
        {QStringLiteral("/"), QStringLiteral("/a")},
        {QStringLiteral("/yaffs"), QStringLiteral("/yaffs/a")},
        {QStringLiteral("/yaffs/"), QStringLiteral("/yaffs/a")},
        {QString(), QStringLiteral("./a")},
    };
    for (const auto &row : rows) {
        const devicefs::sListing l = parseListing("|a*-rw*1*1|\n\r", row.dir);
        ASSERT_EQ(l.entries.size(), 1);
        EXPECT_EQ(l.entries.first().path, row.path) << row.dir.toStdString();
    }
}

// Each device path is copied into "/out": an accepted one must give its path and no error, a
// refused one an empty path and a non-empty error.
TEST(LocalTarget, StaysInTheChosenFolder)
{
    const struct
    {
        const char *devicePath;
        const char *local;   // null: refused
    } rows[] = {
        {"/yaffs/a.lua", "/out/a.lua"},
        {"/yaffs/logs/", "/out/logs"},
        {"/yaffs/..", nullptr},
        {"..", nullptr},
        {"/yaffs/.", nullptr},
        {"/yaffs/..\\..\\etc\\passwd", nullptr},
        {"/yaffs/C:evil", nullptr},
        {"/", nullptr},
        {"", nullptr},
    };
    for (const auto &row : rows) {
        QString error;
        const QString got = devicefs::localTarget(QStringLiteral("/out"), QString::fromUtf8(row.devicePath), &error);
        EXPECT_EQ(got, row.local ? QString::fromUtf8(row.local) : QString()) << row.devicePath;
        EXPECT_EQ(error.isEmpty(), row.local != nullptr) << row.devicePath;
    }
    // A trailing slash on the folder gives the same file.
    EXPECT_EQ(devicefs::localTarget(QStringLiteral("/out/"), QStringLiteral("/a"), nullptr), QStringLiteral("/out/a"));
}

TEST(LocalTarget, RegularFilesAreReplacedWholeSpecialFilesWrittenInPlace)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString error;

    const QString regular = dir.filePath(QStringLiteral("a.txt"));
    // The first text is longer than the second, so reading back exactly "second" shows the file
    // was replaced whole, not overwritten in place.
    ASSERT_TRUE(devicefs::writeLocalFile(regular, "first version, longer", &error)) << error.toStdString();
    ASSERT_TRUE(devicefs::writeLocalFile(regular, "second", &error));
    QFile f(regular);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("second"));

    // Writing to the temporary directory itself must fail and say why.
    EXPECT_FALSE(devicefs::writeLocalFile(dir.path(), "x", &error));
    EXPECT_FALSE(error.isEmpty());

    // A FIFO stays a FIFO and its reader gets the bytes.
    const QString fifo = dir.filePath(QStringLiteral("pipe"));
    // The FIFO exists before the write, so writeLocalFile finds a non-regular node and writes into
    // it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QByteArray readBack;
    // Opening a FIFO blocks until its other end opens, so the child writes while this process
    // reads; the child's exit status carries writeLocalFile's result.
    const pid_t child = ::fork();
    if (child == 0) {
        QFile out(fifo);
        _exit(devicefs::writeLocalFile(fifo, "through the pipe", nullptr) ? 0 : 1);
    }
    {
        QFile in(fifo);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        readBack = in.readAll();
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(readBack, QByteArray("through the pipe"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(fifo).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    // No temporary file is left beside the regular one.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::System | QDir::Hidden).size(), 2);
}

int main(int argc, char **argv)
{
    // No translator is installed, so the messages compared above keep their untranslated text.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
