// Firmware programming end to end: veska_cli flash, the plug-in's interface 6
// and simulated trackers in their boot modes (boot0 loader, RAM programs,
// second-stage boot loader), with scaled time.
#include "simharness.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/types.h>
#include <unistd.h>
// termios2: the port library sets rates that <termios.h> cannot name.
#include <asm/termbits.h>

#include <gtest/gtest.h>

#include <memory>
#include <random>

#ifdef FLASH_E2E_HAVE_ZIP
#include <zip.h>
#endif

#include "e2esupport.h"

using namespace e2e;

namespace {

// A package folder: boot loader of `bootVersion`, both image pairs, manifest.
void makePackage(const QString &dir, quint32 bootVersion, const QByteArray &version)
{
    QByteArray boot = randomData(0x20000 + 4096, 1);
    // Writes bootVersion little-endian into bytes 516 to 519 of the boot image, so a version of 9
    // becomes 09 00 00 00. The tests below show that this word decides which image pair the CLI
    // needs: 4 takes the first pair, and 9 needs app5 and map5.
    for (int i = 0; i < 4; ++i)
        boot[516 + i] = char(bootVersion >> (8 * i));
    QByteArray app = randomData(120000, 2);
    // The tag overwrites bytes 100 onward of the application. The checks below read it back as
    // fw=<version> in the simulator's FLASH reply and as the VESKA-NEW board name. The same app
    // bytes go into app_old.bin and app.bin, which is why a packed archive holds the tag twice.
    const QByteArray tag = "VESKA-FW board=VESKA-NEW version=" + version;
    app.replace(100, tag.size(), tag);
    ASSERT_TRUE(writeAll(dir + QStringLiteral("/boot.bin"), boot));
    ASSERT_TRUE(writeAll(dir + QStringLiteral("/app_old.bin"), app));
    ASSERT_TRUE(writeAll(dir + QStringLiteral("/map_old.bin"), randomData(9000, 3)));
    ASSERT_TRUE(writeAll(dir + QStringLiteral("/app.bin"), app));
    ASSERT_TRUE(writeAll(dir + QStringLiteral("/map.bin"), randomData(11000, 4)));
    // ASSERT_TRUE in a void helper returns only from this function on failure; the calling test
    // goes on, so a failed write shows up later as a failed flash. app and map name the first
    // image pair, and app5 and map5 name the second.
    ASSERT_TRUE(writeAll(dir + QStringLiteral("/manifest.json"),
                         "{\"boot\": \"boot.bin\", \"app\": \"app_old.bin\", \"map\": \"map_old.bin\",\n"
                         " \"app5\": \"app.bin\", \"map5\": \"map.bin\", \"start_addr\": \"0x100000\", \"version\": \"0x210\"}\n"));
}

#ifdef FLASH_E2E_HAVE_ZIP
// Packs the package folder's files into `zipPath`, stored (not compressed) so
// a test can find a member's bytes in the archive and damage them.
bool packZip(const QString &dir, const QString &zipPath, const std::vector<const char *> &names)
{
    int err = 0;
    // ZIP_TRUNCATE replaces any archive already at zipPath, so a test can repack under the same
    // name.
    zip_t *z = zip_open(QFile::encodeName(zipPath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z)
        return false;
    // keep holds each file's bytes until zip_close: zip_source_buffer with a freep of 0 neither
    // copies nor frees the buffer, and libzip reads it only when the archive is written.
    std::vector<QByteArray> keep;
    keep.reserve(names.size());
    for (const char *name : names) {
        QFile f(dir + QLatin1Char('/') + QLatin1String(name));
        if (!f.open(QIODevice::ReadOnly))
            return false;
        keep.push_back(f.readAll());
        zip_source_t *src = zip_source_buffer(z, keep.back().constData(), zip_uint64_t(keep.back().size()), 0);
        const zip_int64_t at = zip_file_add(z, name, src, ZIP_FL_OVERWRITE);
        // ZIP_CM_STORE leaves the member uncompressed, so the tag's bytes appear verbatim in the
        // archive file where a test can find and alter them.
        if (at < 0 || zip_set_file_compression(z, zip_uint64_t(at), ZIP_CM_STORE, 0) != 0)
            return false;
    }
    // libzip writes the archive only at zip_close, so a write error shows up here and not at
    // zip_file_add.
    return zip_close(z) == 0;
}
#endif

// The line rate a tty was left at: what the next program to open it finds.
long long ttyRate(const QString &tty)
{
    // O_NOCTTY keeps the tty from becoming this process's controlling terminal, and O_NONBLOCK
    // keeps open from waiting on modem lines. Opening the tty only to query it does not change its
    // settings.
    const int fd = ::open(QFile::encodeName(tty).constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct termios2 tio;
    // TCGETS2 reports c_ospeed as a plain number such as 460800, not a Bxxx constant. Any failure
    // gives -1, which no expected rate equals.
    const long long rate = ::ioctl(fd, TCGETS2, &tio) == 0 ? (long long)tio.c_ospeed : -1;
    ::close(fd);
    return rate;
}

// The simulator's count of bytes it received from the host.
qint64 received(cSimHarness &sim)
{
    // The STATS reply carries " rx=<count>"; at + 4 skips those four characters and the number
    // runs to the next space, so a reply holding " rx=1536 " yields 1536. A reply without the
    // field gives -1.
    const QByteArray stats = sim.request("STATS");
    const int at = stats.indexOf(" rx=");
    return at < 0 ? -1 : stats.mid(at + 4).split(' ').first().toLongLong();
}

// A shared registry directory that every simulator in a test is told about, an empty package
// folder that makePackage fills, and the simulators the test owns.
class FlashE2E : public ::testing::Test
{
protected:
    // Either temporary directory can fail to be created; without them no simulator or package can
    // exist.
    void SetUp() override { ASSERT_TRUE(registry.isValid() && pkgDir.isValid()); }

    // n simulated trackers sharing one registry.
    void startDevices(int n, const QStringList &extra = {})
    {
        // Each simulator gets the registry path before start, with a zero start-up delay and then
        // the caller's extra arguments. A failed ASSERT returns only from startDevices, and the
        // test body then runs against fewer simulators.
        for (int i = 0; i < n; ++i) {
            sims.emplace_back(new cSimHarness);
            sims.back()->setSimDir(registry.path());
            QString err;
            ASSERT_TRUE(sims.back()->start(QStringList{QStringLiteral("--startup-ms"), QStringLiteral("0")} + extra, &err))
                << err.toStdString();
        }
    }
    void TearDown() override
    {
        // Each simulator's stderr is printed only when the test failed, to show the device side of
        // the failure.
        if (HasFailure())
            for (auto &s : sims)
                std::fprintf(stderr, "simulator %s stderr:\n%s\n", s->id().toLocal8Bit().constData(), s->stdErr().constData());
    }

    QTemporaryDir registry, pkgDir;
    // The test cases call sims.clear() to destroy the previous case's harnesses before they start
    // fresh ones.
    std::vector<std::unique_ptr<cSimHarness>> sims;
};

} // namespace

TEST_F(FlashE2E, ThreeTrackersAtOnceTakeThePackageAndReportTheNewVersion)
{
    // Boot loader version 9 makes the CLI use the app5/map5 pair.
    makePackage(pkgDir.path(), 9, "2.1.0");
    startDevices(3);
    QStringList args{QStringLiteral("flash")};
    // All three ids go into one flash run, after the verb and before --package.
    for (auto &s : sims)
        args << s->id();
    args << QStringLiteral("--package") << pkgDir.path();
    const sRun r = runCli(args);
    EXPECT_EQ(r.code, 0) << r.err.constData() << r.out.constData();
    for (auto &s : sims) {
        // veska_cli prints "<id>: programmed" for each device it finished.
        EXPECT_TRUE(r.out.contains(s->id().toUtf8() + ": programmed")) << r.out.constData();
        const QByteArray flash = s->request("FLASH");
        EXPECT_TRUE(flash.contains("fw=2.1.0")) << flash.constData();
    }
    // The new application answers on its command line.
    const sRun board = runCli({QStringLiteral("cli"), sims[0]->id(), QStringLiteral("BOARD_TYPE")});
    EXPECT_EQ(board.code, 0) << board.err.constData();
    EXPECT_TRUE(board.out.contains("VESKA-NEW")) << board.out.constData();
}

TEST_F(FlashE2E, FailuresEndWithTheirTextAndANonZeroExit)
{
    makePackage(pkgDir.path(), 9, "2.2.0");
    // Each simulator fault is paired with the text the CLI must print after ": failed: ".
    const struct { const char *fault; const char *says; } cases[] = {
        {"exit-bad", "Exit code:(2) Start backup application"},
        {"wrong-start-addr", "Start addr FW not compatible!"},
        {"boot-nack", "Flash erase fail!"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fault);
        // Each fault needs its own simulator started with that --fault, so the previous one is
        // dropped first.
        sims.clear();
        startDevices(1, {QStringLiteral("--fault"), QLatin1String(c.fault)});
        const sRun r = runCli({QStringLiteral("flash"), sims[0]->id(), QStringLiteral("--package"), pkgDir.path()});
        // A failed flash exits 1; usage errors in UsageAndPackageErrors exit 2.
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(r.out.contains(QByteArray(": failed: ") + c.says)) << r.out.constData() << r.err.constData();
    }
}

TEST_F(FlashE2E, AZipPackageProgramsLikeAFolder)
{
#ifndef FLASH_E2E_HAVE_ZIP
    FAIL() << "libzip is missing (install the Debian package libzip-dev; tools/setup.sh does)";
#else
    makePackage(pkgDir.path(), 4, "1.9.0");   // an old boot loader: the first image pair
    const QString zipPath = pkgDir.filePath(QStringLiteral("package.zip"));
    {
        int err = 0;
        // Unlike packZip, this archive keeps libzip's default compression, so the CLI must read
        // compressed members as well.
        zip_t *z = zip_open(QFile::encodeName(zipPath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
        ASSERT_NE(z, nullptr);
        std::vector<QByteArray> keep;
        for (const char *name : {"manifest.json", "boot.bin", "app_old.bin", "map_old.bin", "app.bin", "map.bin"}) {
            QFile f(pkgDir.filePath(QLatin1String(name)));
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            keep.push_back(f.readAll());
            zip_source_t *src = zip_source_buffer(z, keep.back().constData(), zip_uint64_t(keep.back().size()), 0);
            ASSERT_GE(zip_file_add(z, name, src, ZIP_FL_OVERWRITE), 0);
        }
        ASSERT_EQ(zip_close(z), 0);
    }
    startDevices(1);
    const sRun r = runCli({QStringLiteral("flash"), sims[0]->id(), QStringLiteral("--package"), zipPath});
    EXPECT_EQ(r.code, 0) << r.err.constData() << r.out.constData();
    EXPECT_TRUE(sims[0]->request("FLASH").contains("fw=1.9.0"));
    // A file that is no zip archive is a clear error.
    const sRun bad = runCli({QStringLiteral("flash"), sims[0]->id(), QStringLiteral("--package"),
                               pkgDir.filePath(QStringLiteral("boot.bin"))});
    EXPECT_EQ(bad.code, 1);
    EXPECT_TRUE(bad.err.contains("as a zip archive")) << bad.err.constData();
#endif
}

TEST_F(FlashE2E, ACorruptOrUnfinishablePackageIsRefusedBeforeTheDeviceIsTouched)
{
#ifndef FLASH_E2E_HAVE_ZIP
    FAIL() << "libzip is missing (install the Debian package libzip-dev; tools/setup.sh does)";
#else
    makePackage(pkgDir.path(), 9, "3.3.0");
    startDevices(1);
    // The FLASH reply before any attempt; each refused package must leave it exactly as it was.
    const QByteArray flashBefore = sims[0]->request("FLASH");
    const std::vector<const char *> all{"manifest.json", "boot.bin", "app_old.bin", "map_old.bin", "app.bin", "map.bin"};

    // A zip whose app.bin has one byte flipped in the archive: its CRC fails.
    const QString badZip = pkgDir.filePath(QStringLiteral("bad.zip"));
    ASSERT_TRUE(packZip(pkgDir.path(), badZip, all));
    {
        QByteArray z = readAll(badZip);
        const QByteArray tag = "VESKA-FW board=VESKA-NEW version=3.3.0";
        // The stored archive keeps members in the order they were added, so the first hit lies in
        // app_old.bin and the second in app.bin.
        const int first = z.indexOf(tag), second = z.indexOf(tag, first + 1);
        ASSERT_GT(second, 0) << "app_old.bin and app.bin both carry the tag";
        // XOR 0x20 flips one bit of the tag's fourth character ('K' to 'k'). The member's stored
        // CRC then fails, while the rest of the archive stays readable.
        z[second + 3] = char(z[second + 3] ^ 0x20);
        ASSERT_TRUE(writeAll(badZip, z));
    }
    // A folder whose manifest carries SHA-256 sums, one of them wrong.
    QTemporaryDir sumDir;
    makePackage(sumDir.path(), 9, "3.3.0");
    {
        QByteArray m = readAll(sumDir.filePath(QStringLiteral("manifest.json")));
        const QByteArray bootSum = QCryptographicHash::hash(readAll(sumDir.filePath(QStringLiteral("boot.bin"))),
                                                            QCryptographicHash::Sha256).toHex();
        // boot.bin gets its true sum. map.bin gets 64 '0' characters, the length of a hex SHA-256,
        // which does not match its bytes, so exactly one checksum fails.
        m.replace("\"version\": \"0x210\"}", "\"version\": \"0x210\", \"sha256\": {\"boot.bin\": \"" + bootSum
                      + "\", \"map.bin\": \"" + QByteArray(64, '0') + "\"}}");
        ASSERT_TRUE(writeAll(sumDir.filePath(QStringLiteral("manifest.json")), m));
    }
    // A folder whose app.bin is a link to a file outside the package.
    QTemporaryDir linkDir, outside;
    makePackage(linkDir.path(), 9, "3.3.0");
    ASSERT_TRUE(writeAll(outside.filePath(QStringLiteral("other.bin")), randomData(120000, 7)));
    QFile::remove(linkDir.filePath(QStringLiteral("app.bin")));
    // app.bin becomes a symbolic link to a file in another temporary directory; the CLI must
    // notice where the link leads.
    ASSERT_TRUE(QFile::link(outside.filePath(QStringLiteral("other.bin")), linkDir.filePath(QStringLiteral("app.bin"))));
    // A new boot loader without the image pair it needs.
    QTemporaryDir noPairDir;
    makePackage(noPairDir.path(), 9, "3.3.0");
    // The manifest keeps only the first pair, while the boot image still carries version 9, which
    // needs app5 and map5.
    ASSERT_TRUE(writeAll(noPairDir.filePath(QStringLiteral("manifest.json")),
                         "{\"boot\": \"boot.bin\", \"app\": \"app_old.bin\", \"map\": \"map_old.bin\", "
                         "\"start_addr\": \"0x100000\"}"));
    // A boot image whose version word is no version.
    QTemporaryDir notBootDir;
    // The version word is set to a value the CLI must reject as no boot loader version.
    makePackage(notBootDir.path(), 1408467947, "3.3.0");

    const struct { QString package; QByteArray says; } cases[] = {
        {badZip, "app.bin in " + QFile::encodeName(badZip) + " is corrupt"},
        {sumDir.path(), "map.bin does not match its SHA-256 in the manifest: the package is corrupt"},
        {linkDir.path(), "leads outside the package folder"},
        {noPairDir.path(), "boot loader version 9 needs app5 and map5 in the package"},
        {notBootDir.path(), "boot.bin is not a boot loader image: its version word reads 1408467947"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.package.toStdString());
        const sRun r = runCli({QStringLiteral("flash"), sims[0]->id(), QStringLiteral("--package"), c.package});
        EXPECT_EQ(r.code, 1) << r.out.constData() << r.err.constData();
        EXPECT_TRUE(r.err.contains(c.says)) << r.err.constData();
        // An rx count of 0 shows that the refusal came before the CLI sent anything to the
        // tracker.
        EXPECT_EQ(received(*sims[0]), 0) << "not one byte reached the device";
        // BOOT=0 and an unchanged FLASH reply show that the boot pin was never raised and nothing
        // was erased.
        EXPECT_TRUE(sims[0]->request("STATE").endsWith("BOOT=0")) << sims[0]->request("STATE").constData();
        EXPECT_EQ(sims[0]->request("FLASH"), flashBefore);
    }
#endif
}

TEST_F(FlashE2E, TheTtyIsLeftAtTheApplicationRateAfterEveryRun)
{
    makePackage(pkgDir.path(), 9, "2.3.0");
    // The empty fault runs a successful flash; exit-bad runs a failing one. Both must leave the
    // tty at 460800 for the next program.
    for (const char *fault : {"", "exit-bad"}) {
        SCOPED_TRACE(fault);
        sims.clear();
        // *fault is false for the empty string, so that case starts the simulator without --fault.
        startDevices(1, *fault ? QStringList{QStringLiteral("--fault"), QLatin1String(fault)} : QStringList{});
        const sRun r = runCli({QStringLiteral("flash"), sims[0]->id(), QStringLiteral("--package"), pkgDir.path()});
        EXPECT_EQ(r.code, *fault ? 1 : 0) << r.out.constData() << r.err.constData();
        EXPECT_EQ(ttyRate(sims[0]->tty()), 460800);
    }
}

TEST_F(FlashE2E, ACancelledRunReleasesBootResetsTheDeviceAndSaysWhatItHolds)
{
    makePackage(pkgDir.path(), 9, "2.4.0");
    startDevices(1);
    QProcess p;
    p.start(stage() + QStringLiteral("/bin/veska_cli"),
            {QStringLiteral("flash"), sims[0]->id(), QStringLiteral("--package"), pkgDir.path()});
    ASSERT_TRUE(p.waitForStarted());
    // Past the erase, in the ROM loader with BOOT high: the flash is empty now.
    QElapsedTimer t;
    t.start();
    // Polls every 20 ms, for at most 30 s, for " app=none", the sign that the erase has happened
    // and the CLI is mid-programming.
    while (!sims[0]->request("FLASH").contains(" app=none") && t.elapsed() < 30000)
        QThread::msleep(20);
    ASSERT_TRUE(sims[0]->request("FLASH").contains(" app=none")) << sims[0]->request("FLASH").constData();
    EXPECT_TRUE(sims[0]->request("STATE").endsWith("BOOT=1")) << sims[0]->request("STATE").constData();
    ::kill(pid_t(p.processId()), SIGINT);
    ASSERT_TRUE(p.waitForFinished(30000));
    const QByteArray out = p.readAllStandardOutput();
    // 130 is 128 plus SIGINT's number 2, the usual exit status for a run ended by that signal.
    EXPECT_EQ(p.exitCode(), 130) << out.constData() << p.readAllStandardError().constData();
    EXPECT_TRUE(out.contains(sims[0]->id().toUtf8() + ": cancelled")) << out.constData();
    // The CLI must say that the device was left without an application.
    EXPECT_TRUE(out.contains("the device has no application now: program it again")) << out.constData();
    // After the cancel the boot pin must be released and the tty back at the application rate.
    EXPECT_TRUE(sims[0]->request("STATE").endsWith("BOOT=0")) << sims[0]->request("STATE").constData();
    EXPECT_EQ(ttyRate(sims[0]->tty()), 460800);
}

TEST_F(FlashE2E, UsageAndPackageErrors)
{
    startDevices(1);
    const QString d = sims[0]->id();
    // Usage errors exit 2 and package errors exit 1. pkgDir is left empty here, so --package with
    // it has no manifest.json.
    const struct { QStringList args; int code; const char *says; } cases[] = {
        {{QStringLiteral("flash")}, 2, "no device given"},
        {{QStringLiteral("flash"), d}, 2, "give --package or the image files"},
        {{QStringLiteral("flash"), d, QStringLiteral("--bogus"), QStringLiteral("1")}, 2, "unknown option --bogus"},
        {{QStringLiteral("flash"), d, QStringLiteral("--boot"), QStringLiteral("b"), QStringLiteral("--start-addr"),
          QStringLiteral("zz")}, 2, "--start-addr takes a number"},
        {{QStringLiteral("flash"), d, QStringLiteral("--boot"), QStringLiteral("b"), QStringLiteral("--app"),
          QStringLiteral("a"), QStringLiteral("--map"), QStringLiteral("m")},
         2, "loose image files need --start-addr"},
        {{QStringLiteral("flash"), d, QStringLiteral("--package"), pkgDir.path()}, 1,
         "has no manifest.json: a package folder lists its images there"},
        {{QStringLiteral("flash"), d, QStringLiteral("--package"), pkgDir.path(), QStringLiteral("--baud"),
          QStringLiteral("fast")}, 2, "--baud takes a line rate"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        const sRun r = runCli(c.args);
        EXPECT_EQ(r.code, c.code) << r.err.constData();
        EXPECT_TRUE(r.err.contains(c.says)) << r.err.constData();
    }
}

int main(int argc, char **argv)
{
    QTemporaryDir root;
    // Both checks run before any test, so a missing staged build ends the run with exit 1 instead
    // of failing each test.
    if (stage().isEmpty() || !QFileInfo(stage() + QStringLiteral("/plugins/libgnssboot.so")).exists()) {
        std::fprintf(stderr, "flash_e2e: %s/plugins/libgnssboot.so is missing (VESKA_STAGE unset or not built)\n",
                     stage().toLocal8Bit().constData());
        return 1;
    }
    if (!QFileInfo(stage() + QStringLiteral("/res/ramprogs/boot_programmer.bin")).exists()) {
        std::fprintf(stderr, "flash_e2e: the RAM programs are missing from %s/res/ramprogs\n", stage().toLocal8Bit().constData());
        return 1;
    }
    // A private root: the staged plug-ins and RAM programs, throw-away logs and settings.
    QFile::link(stage() + QStringLiteral("/plugins"), root.filePath(QStringLiteral("plugins")));
    QFile::link(stage() + QStringLiteral("/res"), root.filePath(QStringLiteral("res")));
    QDir().mkpath(root.filePath(QStringLiteral("log")));
    // The environment is set before QCoreApplication and before any child is started; child
    // processes inherit it.
    qputenv("VESKA_ROOT", QFile::encodeName(root.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.filePath(QStringLiteral("config"))));
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
