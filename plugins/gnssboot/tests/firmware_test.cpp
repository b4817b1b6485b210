// Firmware programming: the frames and the boot-version rules on their own,
// then the whole of interface 6 against the in-memory chip of bootdevice.h.
#include "bootdevice.h"
#include "fakehost.h"
#include "firmware.h"
#include "zmodem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>

namespace {

// Fills `n` bytes from a Mersenne Twister seeded with `seed`, so the same seed always gives the
// same bytes and a failing case can be reproduced.
std::vector<uint8_t> randomBytes(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto &b : v)
        b = uint8_t(rng());
    return v;
}

// Reads a little-endian 32-bit word starting at byte `at`; the caller must ensure `at + 4 <=
// v.size()`, because nothing here checks it.
uint32_t word(const std::vector<uint8_t> &v, size_t at)
{
    return uint32_t(v[at]) | uint32_t(v[at + 1]) << 8 | uint32_t(v[at + 2]) << 16 | uint32_t(v[at + 3]) << 24;
}

// A boot image of the given version (word at 516).
std::vector<uint8_t> bootImage(uint32_t version, size_t size)
{
    // The version doubles as the random seed, so two images of the same version and size are
    // identical. The size must be at least 520 for the version word to fit.
    std::vector<uint8_t> v = randomBytes(size, version);
    for (int i = 0; i < 4; ++i)
        v[516 + i] = uint8_t(version >> (8 * i));
    return v;
}

} // namespace

TEST(FirmwareFrames, Crc32MatchesTheStandardCheckValues)
{
    const char *check = "123456789";
    // The CRC of "123456789" is the well-known CRC-32 check value; the empty input and the single
    // 'a' cover the edge and the one-byte cases.
    EXPECT_EQ(zmodem::crc32(reinterpret_cast<const uint8_t *>(check), 9), 0xCBF43926u);
    EXPECT_EQ(zmodem::crc32(nullptr, 0), 0x00000000u);
    const uint8_t a = 'a';
    EXPECT_EQ(zmodem::crc32(&a, 1), 0xE8B7BE43u);
}

TEST(FirmwareFrames, XloaderFrameLayout)
{
    const std::vector<uint8_t> image = {1, 2, 3, 4, 5};
    const auto f = gb::xloaderFrame(image.data(), image.size());
    // The frame is a 28-byte header followed by the image unchanged, so 5 bytes of image give a
    // 33-byte frame.
    ASSERT_EQ(f.size(), image.size() + 28);
    const std::vector<uint8_t> head = {0xF4, 0x01, 0xD5, 0xBC, 0x73, 0x40, 0x98, 0x83, 0x01, 0x01, 0xFF, 0x00, 0, 0, 0, 0};
    EXPECT_TRUE(std::equal(head.begin(), head.end(), f.begin()));
    // Header words as the test reads them: the image length at 20, a zero word at 24, and at 16 a
    // CRC covering everything from byte 20 to the end.
    EXPECT_EQ(word(f, 20), 5u);
    EXPECT_EQ(word(f, 24), 0u);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), f.begin() + 28));
    EXPECT_EQ(word(f, 16), zmodem::crc32(f.data() + 20, f.size() - 20));
    // Known vector: the CRC over length 5, zero word, 01..05.
    const std::vector<uint8_t> tail = {5, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5};
    // Same CRC checked against a hand-built buffer (length 5, zero word, then 01..05), so a wrong
    // start offset in the CRC cannot pass by matching itself.
    EXPECT_EQ(word(f, 16), zmodem::crc32(tail.data(), tail.size()));
}

TEST(FirmwareFrames, BootProgrammingImageCarriesItsParameterBlock)
{
    const std::vector<uint8_t> programmer(19072, 0x11);
    const auto data = randomBytes(1024, 5);
    const auto img = gb::bootProgrammingImage(programmer, 0x20000, data.data(), data.size());
    // 19072 bytes of programmer plus a 13-byte block (address 4, length 4, flag 1, CRC 4) plus
    // 1024 bytes of data gives 20109.
    ASSERT_EQ(img.size(), 20109u);   // 19085 bytes longer than its data
    EXPECT_EQ(word(img, 19072), 0x20000u);
    EXPECT_EQ(word(img, 19076), 1024u);
    EXPECT_EQ(img[19080], 1);
    // The CRC in the parameter block covers only the data, not the programmer or the block itself.
    EXPECT_EQ(word(img, 19081), zmodem::crc32(data.data(), data.size()));
    EXPECT_TRUE(std::equal(data.begin(), data.end(), img.begin() + 19085));
    // The programming image is itself wrapped in an xloader frame, adding the same 28 bytes.
    EXPECT_EQ(gb::xloaderFrame(img.data(), img.size()).size(), 20109u + 28);
}

TEST(FirmwareFrames, BootVersionRules)
{
    const struct
    {
        uint32_t version;
        size_t size;
        std::vector<gb::sBootUpload> want;
        bool error;
    } cases[] = {
        {4, 70000, {{0, 70000, 0, 20}}, false},
        {5, 200000, {{0, 1024, 0, 20}, {0x20000, 200000 - 0x20000, 0x20000, 40}}, false},
        {9, 140000, {{0, 1024, 0, 20}, {0x20000, 140000 - 0x20000, 0x20000, 40}}, false},
        {9, 0x20000, {}, true},   // nothing for stage 2
        {3, 100, {}, true},       // too short to hold a version
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.version) + "/" + std::to_string(c.size));
        std::vector<uint8_t> img(c.size, 0);
        // Images shorter than 520 bytes stay all zero, because bootImage could not place the
        // version word in them.
        if (c.size >= 520)
            img = bootImage(c.version, c.size);
        uint32_t v = 0;
        std::string err;
        const auto got = gb::bootUploads(img, &v, &err);
        // An empty list is the only sign of an error; `err` is streamed only so a failure shows
        // the reason.
        EXPECT_EQ(got.empty(), c.error) << err;
        ASSERT_EQ(got.size(), c.want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].from, c.want[i].from);
            EXPECT_EQ(got[i].size, c.want[i].size);
            EXPECT_EQ(got[i].offset, c.want[i].offset);
            EXPECT_EQ(got[i].waitSteps, c.want[i].waitSteps);
        }
    }
}

namespace {

// A package: boot, application and map for old boot loaders, optionally for new ones.
struct sPackage
{
    // The five files in package order: boot, old application, old map, new application, new map.
    // The new pair is present only when `withNewPair` is set.
    std::vector<std::vector<uint8_t>> data;
    std::vector<_vk_fw_file_t> nodes;
    std::vector<std::string> names;

    sPackage(uint32_t bootVersion, bool withNewPair, uint32_t startAddr = 0x100000)
    {
        // Boot images for version 5 and up are 5000 bytes past 0x20000, so stage 2 sends exactly
        // 5000 bytes. Older versions get a 60000-byte image, which is sent whole.
        data.push_back(bootImage(bootVersion, bootVersion >= 5 ? 0x20000 + 5000 : 60000));
        data.push_back(randomBytes(150000, 2));
        data.push_back(randomBytes(20000, 3));
        if (withNewPair) {
            data.push_back(randomBytes(170000, 4));
            data.push_back(randomBytes(25000, 5));
        }
        // Names are listed for all five files even when only three exist; only the first
        // `data.size()` entries are used.
        names = {"boot.bin", "app_old.bin", "map_old.bin", "app.bin", "map.bin"};
        nodes.resize(data.size());
        for (size_t i = 0; i < data.size(); ++i) {
            _vk_fw_file_t &f = nodes[i];
            f.filename = names[i].c_str();
            f.data = data[i].data();
            f.length = uint32_t(data[i].size());
            // Only the two application files (indices 1 and 3) carry the start address and the
            // "0x105" parameter; the boot and map files get offset 0 and an empty parameter.
            f.offset = (i == 1 || i == 3) ? startAddr : 0;
            f.size = f.length;
            f.param = (i == 1 || i == 3) ? "0x105" : "";
            // The nodes form a doubly linked list of pointers into this object's own vectors and
            // strings. The package must therefore stay where it was built: a copy would still
            // point into the original.
            f.prev = i ? &nodes[i - 1] : nullptr;
            f.next = i + 1 < data.size() ? &nodes[i + 1] : nullptr;
        }
    }
    // The plug-in walks the list from this head; an empty package gives null.
    const _vk_fw_file_t *head() const { return nodes.empty() ? nullptr : &nodes[0]; }
};

class Firmware : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each test gets a fresh host, so settings and logs set in one test never reach another.
        ASSERT_TRUE(host.initPlugin());
        fw = fake::firmware();
        ASSERT_NE(fw, nullptr);
    }
    // Drops any GPIO callback a test installed, so it cannot fire after the test's locals are
    // gone.
    void TearDown() override { host.onGpio = nullptr; }

    // Runs interface 6; the status it set.
    int program(fake::cBootDevice &dev, const sPackage &pkg, const char *id = "RA14Z-SIM-1")
    {
        // Logs, statuses and progress are cleared on every call, so a test may run several
        // programs on one context and check each run alone.
        host.clearLogs();
        ctx.statuses.clear();
        ctx.progress.clear();
        // A return of 1 means start accepted the job. The "finished" log line marks the end of the
        // run, and only then is the last status read.
        EXPECT_EQ(fw->start(&dev.port, id, pkg.head(), &ctx), 1);
        EXPECT_TRUE(host.logged("finished"));
        return ctx.lastStatus();
    }
    bool loggedInOrder(const std::vector<std::string> &lines)
    {
        // Each search starts at the previous match's index rather than after it, so two equal
        // lines in a row can match the same log entry.
        int at = 0;
        for (const auto &l : lines) {
            at = host.logIndex(l, at);
            if (at < 0) {
                ADD_FAILURE() << "not logged in order: " << l;
                return false;
            }
        }
        return true;
    }

    fake::cHost host;
    fake::sContext ctx;
    // Set in SetUp from the plug-in's real firmware table.
    const _iFirmware *fw = nullptr;
};

} // namespace

TEST_F(Firmware, ANewBootLoaderAndTheNewPairProgramEndToEnd)
{
    fake::cBootDevice dev(host);
    const sPackage pkg(9, true);
    EXPECT_EQ(program(dev, pkg), VK_STATUS_OK);
    EXPECT_TRUE(loggedInOrder({"Using device of type: RA14Z-SIM-1", "Erase flash in user mode...", "Erase flash pass 1",
                               "XLOADER: unset BOOT_PIN", "Flash erase: flash success erased! ", "Test EON ...",
                               "Test passed!", "Programm Boot1", "Program BOOT: boot version 9", "Program BOOT: stage 1",
                               "Program BOOT: stage 2", "Program BOOT: boot programmed succesfuly ", "Programm Firmware",
                               "Send WHO_IS_THERE", "BOOT mode: ok", "Boot version:9", "HW version:103",
                               "Firmware version:104", "New firmware version:105", "Start addr:1048576",
                               "Send application image", "Transmition ended.", "Send map image", "Wait start application...",
                               "finished"}));
    const auto logs = host.logs();
    // Only the first exchange with the chip resets it with BOOT released, even though several RAM
    // programs are sent.
    EXPECT_EQ(std::count(logs.begin(), logs.end(), "XLOADER: unset BOOT_PIN"), 1) << "only the first exchange resets first";
    EXPECT_EQ(ctx.progress.back(), 100);
    // Progress may repeat values but must never go backwards.
    EXPECT_TRUE(std::is_sorted(ctx.progress.begin(), ctx.progress.end()));
    std::lock_guard<std::mutex> l(dev.mutex);
    // The first two frames are the user-mode flash eraser (19044 bytes) and a 30944-byte RAM
    // program. They are followed by the two boot stages, each framed as 19072 + 13 + its data:
    // 1024 bytes, then 5000 bytes.
    EXPECT_EQ(dev.frames, (std::vector<size_t>{19044, 30944, 19072 + 13 + 1024, 19072 + 13 + 5000}));
    EXPECT_TRUE(dev.app == std::string(pkg.data[3].begin(), pkg.data[3].end()));
    EXPECT_TRUE(dev.map == std::string(pkg.data[4].begin(), pkg.data[4].end()));
    // The boot id (word at 528) was set to the time of programming.
    ASSERT_GE(dev.bootArea.size(), 532u);
    // The word at 528 of the boot area must differ from the one in the package, showing that the
    // plug-in rewrote it before upload.
    EXPECT_NE(word(dev.bootArea, 528), word(pkg.data[0], 528));
    // These are the boot loader queries in the order the plug-in must send them.
    EXPECT_EQ(dev.commands, (std::vector<std::string>{"WHO_IS_THERE", "BOOT_VER", "HW_VER", "FW_VER", "START_ADDR"}));
}

TEST_F(Firmware, OldBootLoaderWithSettingsOffGoesStraightToTheBootAndTheOldPair)
{
    fake::cBootDevice dev(host);
    // Both settings are set to 0 explicitly, because a key that is absent counts as on.
    host.boolSettings["Nor erase"] = 0;
    host.boolSettings["EON test"] = 0;
    const sPackage pkg(4, false);   // three files: old boot loaders only
    EXPECT_EQ(program(dev, pkg), VK_STATUS_OK);
    EXPECT_FALSE(host.logged("Erase flash in user mode..."));
    EXPECT_FALSE(host.logged("Test EON ..."));
    EXPECT_TRUE(host.logged("XLOADER: unset BOOT_PIN")) << "the boot upload is now the first exchange";
    std::lock_guard<std::mutex> l(dev.mutex);
    // With erase and EON test skipped, the only frame left is the version-4 boot image, sent
    // whole: 19072 + 13 + 60000.
    EXPECT_EQ(dev.frames, (std::vector<size_t>{19072 + 13 + 60000}));
    EXPECT_TRUE(dev.app == std::string(pkg.data[1].begin(), pkg.data[1].end()));
    EXPECT_TRUE(dev.map == std::string(pkg.data[2].begin(), pkg.data[2].end()));
}

TEST_F(Firmware, ADeviceThatCannotBeResetStartsAtTheBootLoaderQueries)
{
    fake::cBootDevice dev(host);
    // The device already sits in its boot loader. With a tty path as the id, no GPIO lines are
    // driven, so the run must start straight at the queries.
    dev.enterBootLoader(bootImage(9, 0x20000 + 100));
    const sPackage pkg(9, true);
    EXPECT_EQ(program(dev, pkg, "/dev/ttyUSB0"), VK_STATUS_OK);
    EXPECT_TRUE(host.gpio().empty());
    EXPECT_FALSE(host.logged("Programm Boot1"));
    EXPECT_EQ(dev.port.baud, 921600u) << "the boot loader's rate, whatever the tty had";
    std::lock_guard<std::mutex> l(dev.mutex);
    EXPECT_TRUE(dev.frames.empty());
    EXPECT_EQ(dev.commands.front(), "WHO_IS_THERE");
}

TEST_F(Firmware, TheBootLoaderRateIsSetOnEveryDeviceUnlessTheBootRecordOverridesIt)
{
    // A "baud=" parameter on the boot file overrides the rate; text that is not a number falls
    // back to 921600.
    const struct { const char *id; const char *param; unsigned want; } cases[] = {
        {"/dev/ttyUSB0", "", 921600},
        {"/dev/ttyUSB0", "baud=460800", 460800},
        {"/dev/ttyUSB0", "baud=nonsense", 921600},
        {"RA14Z-SIM-1", "", 921600},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.id) + " " + c.param);
        fake::cBootDevice dev(host);
        // The port starts at 38400, so a result of 921600 proves the plug-in set the rate rather
        // than leaving it.
        dev.port.baud = 38400;   // where a previous user left the tty
        sPackage pkg(9, true);
        pkg.nodes[0].param = c.param;
        // Tty ids cannot be reset, so their device is put in the boot loader first and must
        // succeed. For the simulated id the status is not checked; only the rate and the first
        // command are.
        if (std::strncmp(c.id, "RA14Z", 5) != 0) {
            dev.enterBootLoader(bootImage(9, 0x20000 + 100));
            EXPECT_EQ(program(dev, pkg, c.id), VK_STATUS_OK);
        } else {
            program(dev, pkg, c.id);
        }
        EXPECT_EQ(dev.port.baud, c.want);
        std::lock_guard<std::mutex> l(dev.mutex);
        // In every case the first command must be WHO_IS_THERE, after the rate has been set.
        EXPECT_EQ(dev.commands.empty() ? std::string() : dev.commands.front(), "WHO_IS_THERE");
    }
}

TEST_F(Firmware, ABootLoaderThatPrintsWhileItWritesIsWaitedForByTimeAndItsTextLogged)
{
    fake::cBootDevice dev(host);
    // The loader prints 200 progress lines before its exit code; the run must wait by time and not
    // fail on the extra text.
    dev.progressLines = 200;   // about 6 KB before "Exit code:"
    const sPackage pkg(9, true);
    EXPECT_EQ(program(dev, pkg), VK_STATUS_OK);
    EXPECT_TRUE(host.logged("Exit code:(3)"));
    EXPECT_TRUE(host.logged("BOOT: Writing flash block 0 of 200"));
    EXPECT_TRUE(host.logged("BOOT: Writing flash block 199 of 200"));
}

TEST_F(Firmware, ANewBootLoaderWithoutTheNewPairIsRefusedBeforeTheChipIsTouched)
{
    fake::cBootDevice dev(host);
    const sPackage pkg(9, false);
    // The check against the package happens before any I/O: no GPIO, no baud setting (0 is the
    // port's initial value), no frame and no erase.
    EXPECT_EQ(program(dev, pkg), VK_STATUS_FAILED);
    EXPECT_TRUE(host.logged("boot loader version 9 needs app5 and map5 in the package"));
    EXPECT_TRUE(host.gpio().empty());
    EXPECT_EQ(dev.port.baud, 0u);
    std::lock_guard<std::mutex> l(dev.mutex);
    EXPECT_TRUE(dev.frames.empty());
    EXPECT_EQ(dev.erasures, 0);
}

TEST_F(Firmware, AFailedOrCancelledRunReleasesBootResetsTheDeviceAndSaysWhatItHolds)
{
    const struct
    {
        const char *name;
        int cancelAt;                                   // -1: no cancel
        std::function<void(fake::cBootDevice &)> arrange;
        int status;
        const char *state;
    } cases[] = {
        // The bar moves through the first reset's waits too: 10 % is past the
        // eraser's frame, while the erase is under way.
        {"cancel during the erase", 10, [](fake::cBootDevice &) {}, VK_STATUS_CANCELLED,
         "the device has no application now: program it again"},
        {"cancel during the application upload", 70, [](fake::cBootDevice &) {}, VK_STATUS_CANCELLED,
         "the device's application may be incomplete: program it again"},
        {"EON test fails after the erase", -1, [](fake::cBootDevice &d) { d.eonFails = true; }, VK_STATUS_FAILED,
         "the device has no application now: program it again"},
        {"every frame refused", -1, [](fake::cBootDevice &d) { d.nackFrames = -1; }, VK_STATUS_FAILED,
         "the device has no application now: program it again"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fake::cBootDevice dev(host);
        c.arrange(dev);
        const sPackage pkg(9, true);
        // The cancel flag is cleared before each case, because a case that cancelled would
        // otherwise start the next one already cancelled.
        ctx.cancel = false;
        ctx.cancelAtProgress = c.cancelAt;
        EXPECT_EQ(program(dev, pkg), c.status);
        ctx.cancelAtProgress = -1;
        ctx.cancel = false;
        // Each case expects the message about what the device holds, and that message must come
        // before "finished".
        EXPECT_TRUE(host.logged(c.state));
        EXPECT_TRUE(host.logged("BOOT released and the device reset"));
        // The last changes: BOOT low, then a full RESET pulse.
        const auto g = host.gpio();
        // Whatever the cause, the run ends by driving BOOT low and then pulsing RESET high and
        // then low; these must be the last three GPIO changes.
        ASSERT_GE(g.size(), 3u);
        EXPECT_EQ(g[g.size() - 3].line, "BOOT");
        EXPECT_EQ(g[g.size() - 3].state, 0);
        EXPECT_EQ(g[g.size() - 2].line, "RESET");
        EXPECT_EQ(g[g.size() - 2].state, 1);
        EXPECT_EQ(g[g.size() - 1].line, "RESET");
        EXPECT_EQ(g[g.size() - 1].state, 0);
        EXPECT_LT(host.logIndex(c.state), host.logIndex("finished"));
    }
}

TEST_F(Firmware, FailuresEndWithTheirTextAndStatus2)
{
    const struct
    {
        const char *name;
        std::function<void(fake::cBootDevice &, fake::cHost &)> arrange;
        const char *log;
    } cases[] = {
        {"every frame refused", [](fake::cBootDevice &d, fake::cHost &) { d.nackFrames = -1; }, "Flash erase fail!"},
        {"exit code 2", [](fake::cBootDevice &d, fake::cHost &) { d.exitCode = 2; },
         "Exit code:(2) Start backup application"},
        {"exit code 0", [](fake::cBootDevice &d, fake::cHost &) { d.exitCode = 0; },
         "Exit code:(0) Start application fail!"},
        {"exit code 7", [](fake::cBootDevice &d, fake::cHost &) { d.exitCode = 7; }, "Exit code:(7) Unknown error case"},
        {"start address", [](fake::cBootDevice &d, fake::cHost &) { d.startAddr = 0x200000; },
         "Start addr FW not compatible!"},
        {"application mode", [](fake::cBootDevice &d, fake::cHost &) { d.appMode = true; },
         "Application mode need RESTART!"},
        {"EON test fails", [](fake::cBootDevice &d, fake::cHost &) { d.eonFails = true; }, "Test FAIL!"},
        {"setting unreadable", [](fake::cBootDevice &, fake::cHost &h) { h.unreadableSettings.insert("EON test"); },
         "Can't get EON_TEST_FLAG"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared before each case so the unreadable setting of one case cannot leak into the
        // next.
        host.unreadableSettings.clear();
        fake::cBootDevice dev(host);
        c.arrange(dev, host);
        const sPackage pkg(9, true);
        EXPECT_EQ(program(dev, pkg), VK_STATUS_FAILED);
        EXPECT_TRUE(host.logged(c.log));
    }
    // Cleared again because the last case leaves a key unreadable.
    host.unreadableSettings.clear();
}

TEST_F(Firmware, ARefusedFrameIsRetriedOnTheNextPass)
{
    fake::cBootDevice dev(host);
    dev.nackFrames = 1;   // a byte flipped on the line: the loader's CRC check fails once
    const sPackage pkg(9, true);
    // On failure, all log lines joined by newlines are shown to explain why.
    EXPECT_EQ(program(dev, pkg), VK_STATUS_OK) << [&] {
        std::string all;
        for (const auto &l : host.logs())
            all += l + "\n";
        return all;
    }();
    EXPECT_TRUE(host.logged("XLOADER: received NACK"));
    // The single refused frame makes erase pass 1 end in a fatal error; pass 2 must then succeed.
    EXPECT_TRUE(host.logged("Flash erase: fatal error "));
    EXPECT_TRUE(host.logged("Erase flash pass 2"));
}

TEST_F(Firmware, TheFileListIsCheckedFirst)
{
    fake::cBootDevice dev(host);
    sPackage one(9, false);
    // `next` is cut before the shrink, and shrinking keeps the remaining nodes in place, so the
    // head stays valid. Only the boot file is left.
    one.nodes.resize(1);
    one.nodes[0].next = nullptr;
    EXPECT_EQ(program(dev, one), VK_STATUS_FAILED);
    EXPECT_TRUE(host.logged("Not found firmware file in package"));
    sPackage four(9, true);
    // Cut after app.bin, leaving four files with no new map.
    four.nodes[3].next = nullptr;
    four.nodes.resize(4);
    EXPECT_EQ(program(dev, four), VK_STATUS_FAILED);
    EXPECT_TRUE(host.logged("Not found map file in package"));
    // Neither list problem may reach the chip.
    EXPECT_TRUE(host.gpio().empty());
}

TEST_F(Firmware, AMissingOrWronglySizedRamProgramStopsBeforeAnythingIsSent)
{
    char tmpl[] = "/tmp/gnssboot-ramprogs-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string root = tmpl;
    // An empty res/ramprogs under a temporary root, with VESKA_ROOT pointing at it, so the RAM
    // programs cannot be found.
    ASSERT_EQ(std::system(("mkdir -p '" + root + "/res/ramprogs'").c_str()), 0);
    const char *old = std::getenv("VESKA_ROOT");
    const std::string saved = old ? old : "";
    setenv("VESKA_ROOT", root.c_str(), 1);
    fake::cBootDevice dev(host);
    const sPackage pkg(9, true);
    EXPECT_EQ(program(dev, pkg), VK_STATUS_FAILED);
    EXPECT_TRUE(host.logged("RAM program missing: " + root + "/res/ramprogs/flash_eraser_user.bin "
                            "(the flash eraser for user mode, 19044 bytes)"));
    {
        // One byte short of the required 19044 bytes.
        std::ofstream(root + "/res/ramprogs/flash_eraser_user.bin") << std::string(19043, 'x');
    }
    EXPECT_EQ(program(dev, pkg), VK_STATUS_FAILED);
    EXPECT_TRUE(host.logged("RAM program " + root + "/res/ramprogs/flash_eraser_user.bin has 19043 bytes; "
                            "the flash eraser for user mode must have exactly 19044"));
    EXPECT_TRUE(host.gpio().empty());
    EXPECT_EQ(dev.port.baud, 0u);
    // The environment is restored so later tests see the RAM programs again.
    if (old)
        setenv("VESKA_ROOT", saved.c_str(), 1);
    else
        unsetenv("VESKA_ROOT");
    std::system(("rm -rf '" + root + "'").c_str());
}

TEST_F(Firmware, CancelDuringTheApplicationUploadEndsWithStatus3)
{
    fake::cBootDevice dev(host);
    const sPackage pkg(9, true);
    // Cancelling at 70 % lands inside the application upload: the upload has started, but the wait
    // for the application start is never reached.
    ctx.cancelAtProgress = 70;   // the images take the bar's last part
    EXPECT_EQ(program(dev, pkg), VK_STATUS_CANCELLED);
    EXPECT_TRUE(host.logged("Send application image"));
    EXPECT_FALSE(host.logged("Wait start application..."));
    ctx.cancelAtProgress = -1;
    // Cleared so the flag cannot carry past this test's context.
    ctx.cancel = false;
}
