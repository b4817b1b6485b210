// A device file read into a local one through a plug-in table: piece by
// piece when the plug-in streams, whole through get_file when it cannot, and
// nothing left behind when the read fails.
#include "devicefs/localtarget.h"
#include "plughost/plugin_api.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// What the fake plug-in sends, and how it ends.
struct sFake
{
    // The whole file the fake device holds; SetUp fills it with 10500 bytes of pattern.
    QByteArray file;
    // Bytes per streamed piece: 10500 bytes at 1000 make eleven pieces, numbered 0 to 10, the last
    // of 500 bytes.
    uint32_t piece = 1000;
    int stopAfter = -1;      // pieces sent before the device fails (-1: never)
    int getFileCalls = 0;
    int streamCalls = 0;
    int refusedAt = -1;      // piece the caller refused
};
// Shared by both fake callbacks, which get no cookie that could carry it; SetUp resets it before
// every test.
sFake g;

// Stands in for the whole-file read: hands back a malloc'd buffer of size + 1 bytes holding the
// file, with its size, and reports success as 1.
int fakeGetFile(vk_handle_t, const char *, const char *, unsigned char **data, uint32_t *size, vk_ctx_t)
{
    ++g.getFileCalls;
    *data = static_cast<unsigned char *>(std::malloc(size_t(g.file.size()) + 1));
    std::memcpy(*data, g.file.constData(), size_t(g.file.size()));
    *size = uint32_t(g.file.size());
    return 1;
}

int fakeGetFileStream(vk_handle_t, const char *, const char *,
                      int (*write)(void *, uint64_t, const unsigned char *, uint32_t), void *cookie, vk_ctx_t)
{
    ++g.streamCalls;
    int n = 0;
    // Walks the file piece by piece, counting the pieces already sent in n.
    for (uint32_t off = 0; off < uint32_t(g.file.size()); off += g.piece, ++n) {
        // The device fails before piece n is sent: stopAfter 0 fails before any write, and
        // stopAfter 4 fails after 4000 bytes.
        if (n == g.stopAfter)
            return 0;
        const uint32_t count = std::min<uint32_t>(g.piece, uint32_t(g.file.size()) - off);
        // Any answer but 1 from the caller's write refuses the piece; its index is kept so the
        // tests can check where a cap stopped the stream.
        if (write(cookie, off, reinterpret_cast<const unsigned char *>(g.file.constData()) + off, count) != 1) {
            g.refusedAt = n;
            return 0;
        }
    }
    // After the loop n is the piece count (11 here), so stopAfter 11 fails the device after every
    // byte has already been written.
    return g.stopAfter == n ? 0 : 1;
}

QByteArray pattern(int size)
{
    QByteArray d(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        d[i] = char((i * 131 + 7) >> 3);
    return d;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened reads as a marker that never equals any expected content.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

class LocalGet : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g = sFake();
        g.file = pattern(10500);
        res.get_file = fakeGetFile;
    }
    devicefs::eLocalGet get(qint64 cap = 1 << 20)
    {
        // The result check counts only a plug-in result of 1 as success, the value both fakes
        // return on success.
        return devicefs::getLocalFile(&res, nullptr, "id", "\"/f.bin\"", nullptr, target(), cap,
                                      [](int r) { return r == 1; }, &error);
    }
    QString target() const { return dir.filePath(QStringLiteral("f.bin")); }
    // Hidden and system entries are listed as well, so a temporary file with a dot name cannot
    // slip past the checks.
    QStringList left() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System); }

    // Value-initialised, so get_file_stream starts null; SetUp sets only get_file, and tests that
    // want streaming set it themselves.
    _iRes res{};
    QTemporaryDir dir;
    QString error;
};

} // namespace

TEST_F(LocalGet, APlugInWithoutStreamingHandsTheFileWhole)
{
    ASSERT_EQ(res.get_file_stream, nullptr);
    EXPECT_EQ(get(), devicefs::eLocalGet::Ok);
    EXPECT_EQ(g.getFileCalls, 1);
    EXPECT_EQ(readAll(target()), g.file);
    // A cap one byte below the 10500-byte file refuses it even without streaming.
    EXPECT_EQ(get(10499), devicefs::eLocalGet::TooLarge);
}

TEST_F(LocalGet, AStreamingPlugInIsUsedAndItsPiecesMakeTheFile)
{
    res.get_file_stream = fakeGetFileStream;
    qint64 size = 0;
    EXPECT_EQ(devicefs::getLocalFile(&res, nullptr, "id", "\"/f.bin\"", nullptr, target(), 1 << 20,
                                     [](int r) { return r == 1; }, &error, &size),
              devicefs::eLocalGet::Ok);
    EXPECT_EQ(g.getFileCalls, 0);
    EXPECT_EQ(g.streamCalls, 1);
    EXPECT_EQ(size, g.file.size());
    EXPECT_EQ(readAll(target()), g.file);
    EXPECT_EQ(left(), QStringList{QStringLiteral("f.bin")});
}

// Whatever ends the read early, the file under the final name keeps what it
// had and no temporary file stays.
TEST_F(LocalGet, AFailedOrOversizedStreamLeavesTheOldFileAndNoTemporary)
{
    res.get_file_stream = fakeGetFileStream;
    struct sCase
    {
        const char *what;
        int stopAfter;
        qint64 cap;
        devicefs::eLocalGet result;
        int refusedAt;
    };
    const sCase cases[] = {
        {"device fails mid-file", 4, 1 << 20, devicefs::eLocalGet::DeviceFailed, -1},
        {"device fails before the first piece", 0, 1 << 20, devicefs::eLocalGet::DeviceFailed, -1},
        {"device fails after the last piece", 11, 1 << 20, devicefs::eLocalGet::DeviceFailed, -1},
        {"one byte over the cap", -1, 10499, devicefs::eLocalGet::TooLarge, 10},
        {"far over the cap", -1, 2500, devicefs::eLocalGet::TooLarge, 2},
    };
    for (const sCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with no file at the final name, whether or not the case before left
        // one.
        ASSERT_TRUE(QFile::remove(target()) || !QFile::exists(target()));
        QFile old(target());
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old content");
        old.close();
        g.stopAfter = c.stopAfter;
        g.refusedAt = -1;
        EXPECT_EQ(get(c.cap), c.result);
        EXPECT_EQ(g.refusedAt, c.refusedAt);
        EXPECT_EQ(readAll(target()), QByteArray("old content"));
        EXPECT_EQ(left(), QStringList{QStringLiteral("f.bin")});
    }
    // And with no file before, none after.
    ASSERT_TRUE(QFile::remove(target()));
    // Fails after three pieces, with no file under the final name beforehand.
    g.stopAfter = 3;
    EXPECT_EQ(get(), devicefs::eLocalGet::DeviceFailed);
    EXPECT_TRUE(left().isEmpty()) << left().join(QLatin1Char(',')).toStdString();
}

TEST_F(LocalGet, AFolderInTheWayFailsBeforeTheDeviceIsAsked)
{
    res.get_file_stream = fakeGetFileStream;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("f.bin")));
    EXPECT_EQ(get(), devicefs::eLocalGet::LocalFailed);
    EXPECT_TRUE(error.contains(QStringLiteral("directory"))) << error.toStdString();
    // The folder in the way must be found before the plug-in is asked to stream anything.
    EXPECT_EQ(g.streamCalls, 0);
}

int main(int argc, char **argv)
{
    // The application object exists before any test runs and lasts until all of them have
    // finished.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
