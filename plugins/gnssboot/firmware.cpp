/*
 * Flashes a device over its serial line and two GPIO lines. firmwareStart gives one cFlash to run,
 * which first checks the package and every RAM program needed. On a resettable kind, run then uses
 * the ROM loader's xloader frames to erase the flash and run the EON test when the settings ask
 * for them, program the boot loader and wait for it to start. On every kind it then queries the
 * boot loader over ZMODEM, sends the application and map images and waits for the exit code.
 * cFlash holds the shared state: the progress slices planned before the run, which the steps enter
 * in order, and flags recording how far the device was changed. A step that fails or is cancelled
 * sets the status and returns at once, and leaveDevice then resets the chip where it can and logs
 * what the device now holds.
 */
#include "firmware.h"

#include "host.h"
#include "hosttransport.h"
#include "zmodem.h"

#include "vkbase/timescale.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <memory>

namespace gb {

const _iFirmware kFirmwareTable = {firmwareStart};

// ---- pieces -------------------------------------------------------------------

namespace {

// Little-endian: 0x12345678 written at `at` gives the bytes 78 56 34 12.
void putWord(std::vector<uint8_t> &v, size_t at, uint32_t w)
{
    v[at] = uint8_t(w);
    v[at + 1] = uint8_t(w >> 8);
    v[at + 2] = uint8_t(w >> 16);
    v[at + 3] = uint8_t(w >> 24);
}

// The inverse of putWord; p must have four readable bytes.
uint32_t wordAt(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// ramProgramInfo indexes these rows by the eRamProgram value, so their order must follow that
// enum. The size is the exact length loadRamProgram demands.
const sRamProgramInfo kPrograms[] = {
    {"flash_eraser_user.bin", 19044, "the flash eraser for user mode"},
    {"flash_eraser_expert.bin", 18760, "the flash eraser for expert mode"},
    {"eon_test.bin", 30944, "the NOR/EON test program"},
    {"boot_programmer.bin", 19072, "the boot programmer"},
};

} // namespace

std::vector<uint8_t> xloaderFrame(const uint8_t *image, size_t size)
{
    // A 28-byte header, then the image. Bytes 12..15 and 24..27 stay zero, and the size goes at
    // 20. A 100-byte image gives a 128-byte frame.
    std::vector<uint8_t> f(28 + size, 0);
    putWord(f, 0, 0xBCD501F4u);
    putWord(f, 4, 0x83984073u);
    f[8] = 0x01;
    f[9] = 0x01;
    f[10] = 0xFF;
    f[11] = 0x00;
    putWord(f, 20, uint32_t(size));
    if (size)
        std::memcpy(f.data() + 28, image, size);
    // Computed last, over everything from offset 20 on: the size word, the zero word at 24 and the
    // image, which is 108 bytes for a 100-byte image.
    putWord(f, 16, zmodem::crc32(f.data() + 20, f.size() - 20));
    return f;
}

std::vector<uint8_t> bootProgrammingImage(const std::vector<uint8_t> &programmer, uint32_t offset,
                                          const uint8_t *data, size_t size)
{
    // Appends a 13-byte record to a copy of the programmer: the offset, the size, the byte 1, the
    // CRC32 of the data alone, then the data itself. A 1024-byte stage adds 1037 bytes.
    std::vector<uint8_t> v(programmer);
    const size_t at = v.size();
    v.resize(at + 13 + size);
    putWord(v, at, offset);
    putWord(v, at + 4, uint32_t(size));
    v[at + 8] = 1;
    putWord(v, at + 9, zmodem::crc32(data, size));
    if (size)
        std::memcpy(v.data() + at + 13, data, size);
    return v;
}

const sRamProgramInfo &ramProgramInfo(eRamProgram p)
{
    return kPrograms[int(p)];
}

std::string ramProgramDir()
{
    const char *root = std::getenv("VESKA_ROOT");
    if (root && *root)
        return std::string(root) + "/res/ramprogs";
    // The plug-in lives in <root>/plugins.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&ramProgramDir), &info) && info.dli_fname) {
        std::string path = info.dli_fname;
        for (int up = 0; up < 2; ++up) {
            const size_t slash = path.rfind('/');
            path = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
        }
        return path + "/res/ramprogs";
    }
    // Without VESKA_ROOT and without dladdr, the folder is relative to the working directory.
    return "res/ramprogs";
}

bool loadRamProgram(eRamProgram p, std::vector<uint8_t> *out, std::string *error)
{
    const sRamProgramInfo &info = ramProgramInfo(p);
    const std::string path = ramProgramDir() + "/" + info.file;
    std::unique_ptr<FILE, int (*)(FILE *)> f(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!f) {
        *error = "RAM program missing: " + path + " (" + info.what + ", " + std::to_string(info.size) + " bytes)";
        return false;
    }
    // Asks for one byte more than expected so that a longer file is told apart from an exact one.
    // A read of size+1 bytes reports "more than".
    out->assign(info.size + 1, 0);
    const size_t n = std::fread(out->data(), 1, out->size(), f.get());
    if (n != info.size) {
        *error = "RAM program " + path + " has " + (n > info.size ? "more than " : "") + std::to_string(n)
            + " bytes; " + info.what + " must have exactly " + std::to_string(info.size);
        return false;
    }
    out->resize(info.size);
    return true;
}

std::vector<sBootUpload> bootUploads(const std::vector<uint8_t> &image, uint32_t *version, std::string *error)
{
    // The boot version word is at offset 516, so anything under 520 bytes is refused.
    if (image.size() < 520) {
        *error = "Boot image of " + std::to_string(image.size()) + " bytes holds no boot version";
        return {};
    }
    *version = wordAt(image.data() + 516);
    // Before version 5 the whole image goes in one upload at offset 0, with 20 wait steps.
    if (*version < 5)
        return {{0, uint32_t(image.size()), 0, 20}};
    if (image.size() <= 0x20000) {
        *error = "Boot image of version " + std::to_string(*version) + " has " + std::to_string(image.size())
            + " bytes: nothing from offset 131072 on";
        return {};
    }
    // From version 5 the first 1024 bytes go with 20 wait steps, then everything from 0x20000 on,
    // to that same offset, with 40. Bytes 1024..0x1FFFF are not sent. A 300000-byte image gives a
    // second upload of 168928 bytes.
    return {{0, 1024, 0, 20}, {0x20000, uint32_t(image.size() - 0x20000), 0x20000, 40}};
}

// ---- the operation ---------------------------------------------------------------

namespace {

// Ends of a step: go on, failed (status 2 set), cancelled (status 3 set).
enum class eEnd { Go, Failed, Cancelled };

// What the boot loader is assumed to speak unless the boot record's baud= overrides it.
constexpr uint32_t kBootLoaderBaud = 921600;

// One run's state. Every member is public because the step functions below read and change it
// directly.
class cFlash
{
public:
    cFlash(vk_handle_t h, vk_ctx_t ctx) : m_h(h), m_ctx(ctx) {}

    // Failures go to the log as errors: they are what the user must read.
    eEnd fail(const char *format, ...) __attribute__((format(printf, 2, 3)))
    {
        va_list ap;
        va_start(ap, format);
        logv(VK_LOG_ERROR, format, ap);
        va_end(ap);
        // The error goes to the log before the status is set. Callers return the eEnd as it is.
        setStatus(VK_STATUS_FAILED, m_ctx);
        return eEnd::Failed;
    }
    eEnd cancel()
    {
        logl(VK_LOG_NOTIFY, "Cancelled by user");
        setStatus(VK_STATUS_CANCELLED, m_ctx);
        return eEnd::Cancelled;
    }

    // ---- progress over the whole run ----
    // Every step gets a slice of 0..100 planned before the run starts, so the
    // bar only goes forward; 100 is said only when the tracker runs the new
    // application.
    void report(double p)
    {
        // Clamped to 0..99 and sent only when it grows, so repeated or backward values are dropped
        // and only reportDone can say 100.
        const int v = std::max(0, std::min(99, int(p)));
        if (v > m_lastProgress) {
            m_lastProgress = v;
            progress(v, m_ctx);
        }
    }
    void reportDone()
    {
        m_lastProgress = 100;
        progress(100, m_ctx);
    }
    // Slices of the steps, in run order; a step left out gives its share to the others.
    void plan(bool erase, bool eon, bool boot)
    {
        // Weights in eStep order. With every step the sum is 100. With none of the first four (a
        // kind that cannot be reset) it is 43, and the images get 35*100/43, about 81.4 of the
        // bar.
        const double w[] = {erase ? 25.0 : 0, eon ? 12.0 : 0, boot ? 15.0 : 0, boot ? 5.0 : 0, 3, 35, 5};
        double sum = 0;
        for (double x : w)
            sum += x;
        double at = 0;
        // Slices touch: each starts where the one before ends. A step of weight 0 gets an empty
        // slice at that point.
        for (int i = 0; i < kSteps; ++i) {
            m_stepFrom[i] = at;
            at += w[i] * 100.0 / sum;
            m_stepTo[i] = at;
        }
    }
    // kSteps is the count of steps and sizes both slice arrays.
    enum eStep { Erase, Eon, Boot, BootStart, Query, Images, WaitStart, kSteps };
    // Enters a step: the cursor goes to its start.
    void enter(eStep s)
    {
        m_step = s;
        // The cursor never moves back, so entering a step whose slice starts below it leaves the
        // bar where it is.
        m_cursor = std::max(m_cursor, m_stepFrom[s]);
        report(m_cursor);
    }
    double stepEnd() const { return m_stepTo[m_step]; }
    // A retried piece of a step takes a part of what is left of it, so a
    // second pass still moves the bar forward.
    double piece(double part) const { return m_cursor + (stepEnd() - m_cursor) * part; }
    void advanceTo(double p)
    {
        m_cursor = std::max(m_cursor, std::min(p, 100.0));
        report(m_cursor);
    }
    // A protocol wait that moves the bar from..to while it passes.
    bool waitMoving(uint32_t ms, double from, double to)
    {
        // ms of 0 skips the loop, and total only guards the division. Waiting in slices of at most
        // 100 protocol ms means a cancel is seen within one slice. 1000 ms from 10 to 20 reports
        // 11, 12, ... 20.
        const uint32_t total = ms ? ms : 1;
        uint32_t done = 0;
        while (done < ms) {
            if (cancelled(m_ctx))
                return false;
            const uint32_t slice = std::min<uint32_t>(100, ms - done);
            sleepMs(slice);
            done += slice;
            report(from + (to - from) * done / total);
        }
        return !cancelled(m_ctx);
    }

    // One RAM program through the boot0 loader; the bar goes from..to over
    // it. 0 acknowledged, 1 cancelled, negative: -1 flush, -2 write, -3 read,
    // -4 refused, -5 no answer, -6 pin.
    int xloader(const std::vector<uint8_t> &image, double from, double to, int waitSteps, bool resetFirst)
    {
        logf("XLOADER: start session");
        // Set before the first pin changes, so leaveDevice resets the chip even when that first
        // gpioSet fails.
        m_touched = true;
        m_frameSent = false;
        struct sStep { const char *text; bool boot; int level; int settleMs; };
        // A reset with BOOT low first (when asked), then one with BOOT high into the loader.
        static const sStep kResetFirst[] = {{"XLOADER: unset BOOT_PIN", true, 0, 500},
                                            {"XLOADER: set RESET_PIN", false, 1, 500},
                                            {"XLOADER: unset RESET_PIN", false, 0, 6000}};
        static const sStep kIntoLoader[] = {{"XLOADER: set BOOT_PIN", true, 1, 500},
                                            {"XLOADER: set RESET_PIN", false, 1, 500},
                                            {"XLOADER: unset RESET_PIN", false, 0, 3000}};
        std::vector<sStep> steps;
        if (resetFirst)
            steps.insert(steps.end(), std::begin(kResetFirst), std::end(kResetFirst));
        steps.insert(steps.end(), std::begin(kIntoLoader), std::end(kIntoLoader));
        // The resets are seconds of waiting: they move the first part of the bar.
        int settleTotal = 0;
        for (const sStep &st : steps)
            settleTotal += st.settleMs;
        // The resets take half of the range when there are two of them (10 s of settling),
        // otherwise 30% (4 s). From 0 to 10 that is 0..5 or 0..3.
        const double resetTo = from + (to - from) * (resetFirst ? 0.5 : 0.3);
        int settled = 0;
        for (const sStep &st : steps) {
            logf("%s", st.text);
            if (!gpioSet(m_h, st.boot ? m_kind.bootPin : m_kind.resetPin, uint8_t(st.level)))
                return -6;
            // Each step moves the bar by its share of the settle time. The first 500 ms of 4000
            // take from..from+0.375 of a 3-point share.
            const double a = from + (resetTo - from) * settled / settleTotal;
            settled += st.settleMs;
            const double b = from + (resetTo - from) * settled / settleTotal;
            if (!waitMoving(uint32_t(st.settleMs), a, b))
                return terminated();
        }

        const std::vector<uint8_t> frame = xloaderFrame(image.data(), image.size());
        // Whatever the loader printed during the resets is dropped, so a leftover byte cannot be
        // read as half of an answer.
        const bool flushed = serialFlush(m_h);
        logf("XLOADER: flush result = %d", flushed ? 1 : 0);
        if (!flushed)
            return -1;
        logf("XLOADER: write image");
        const bool written = serialWrite(m_h, frame.data(), uint32_t(frame.size()));
        logf("XLOADER: write result = %d written = %d", written ? 1 : 0, written ? int(frame.size()) : 0);
        m_frameSent = true;   // even a failed write may have reached the chip in part
        if (!written)
            return -2;

        logf("XLOADER: wait acknowlege ...");
        // Every read waits up to 500 ms: 20 wait steps give 41 reads, about 20.5 s at most.
        const int reads = 2 * waitSteps + 1;
        int prev = -1;
        for (int i = 0; i < reads; ++i) {
            if (cancelled(m_ctx))
                return terminated();
            uint8_t b = 0;
            uint32_t got = 0;
            if (!serialRead(m_h, &b, 1, &got, 500))
                return -3;
            // Empty reads move the bar as well, so a silent chip still walks it from resetTo
            // towards to.
            report(resetTo + (to - resetTo) * (i + 1) / reads);
            if (!got)
                continue;
            logf("XLOADER: read = %x", b);
            // The answer is a byte pair: 55 then AA acknowledges, AA then 55 refuses. prev
            // survives empty reads, so the pair may be split by a timeout.
            if (prev == 0x55 && b == 0xAA) {
                logf("XLOADER: received ACK");
                advanceTo(to);
                return 0;
            }
            if (prev == 0xAA && b == 0x55) {
                logf("XLOADER: received NACK");
                advanceTo(to);
                return -4;
            }
            prev = b;
        }
        logf("XLOADER: timeout");
        advanceTo(to);
        return -5;
    }

    // 1 is xloader's code for a cancel.
    int terminated()
    {
        logf("XLOADER:terminated");
        return 1;
    }

    // Only the first exchange of the run does the extra reset with BOOT low. Every later call
    // returns false.
    bool takeFirstReset()
    {
        const bool first = m_firstExchange;
        m_firstExchange = false;
        return first;
    }

    vk_handle_t m_h;
    vk_ctx_t m_ctx;
    // Filled from the device id in run. resettable decides whether the ROM-loader steps and the
    // final reset happen.
    sDeviceKind m_kind;
    // Replaced in run by the boot record's baud= value before any step uses it.
    uint32_t m_bootBaud = kBootLoaderBaud;
    // How far the run changed the device, for what a failed run leaves behind.
    bool m_touched = false;       // a line changed or a byte was sent
    bool m_frameSent = false;     // the last exchange's frame went out
    bool m_erased = false;        // an eraser reached the chip
    bool m_bootTouched = false;   // a boot-programming frame reached the chip
    bool m_bootWritten = false;   // the boot loader was programmed
    bool m_imagesSent = false;    // the boot loader was given images
    // -1 so that a first report of 0 is still sent.
    int m_lastProgress = -1;
    bool m_firstExchange = true;
    double m_stepFrom[kSteps] = {};
    double m_stepTo[kSteps] = {};
    eStep m_step = Erase;
    double m_cursor = 0;
};

bool readBoolSetting(const char *key, bool *value)
{
    const _vk_settings_t *s = g_host.settings;
    if (!s || !s->get_setting)
        return false;
    uint8_t v = 0;
    // A zero low byte in the answer means no setting: value is left as it was and the caller fails
    // the run.
    if ((s->get_setting(key, &v, 1, 0, 3, g_host.logCtx) & 0xFF) == 0)
        return false;
    *value = v != 0;
    return true;
}

// The numbered records of the list (index 0 = position 1).
std::vector<const _vk_fw_file_t *> positions(const _vk_fw_file_t *files)
{
    std::vector<const _vk_fw_file_t *> v;
    // At most 64 records are taken. A null list gives none.
    for (const _vk_fw_file_t *f = files; f && v.size() < 64; f = f->next)
        v.push_back(f);
    return v;
}

// The package's firmware version: the application record's parameter text
// ("0x105", "261", "version=0x105").
uint32_t packageVersion(const _vk_fw_file_t *app)
{
    if (!app || !app->param)
        return 0;
    // Uses the text after the first '='. Base 0 reads "0x105" as hex and "261" as decimal, both
    // 261. Text with no number gives 0.
    const char *p = std::strchr(app->param, '=');
    p = p ? p + 1 : app->param;
    return uint32_t(std::strtoul(p, nullptr, 0));
}

// The boot loader's line rate: the boot record's parameter text may carry
// "baud=N" (the user's override); else the boot loader's own 921600.
uint32_t bootBaud(const _vk_fw_file_t *boot)
{
    if (!boot || !boot->param)
        return kBootLoaderBaud;
    // baud= may stand anywhere in the text. No digits, or a value outside 1200..4000000, gives
    // 921600: "baud=115200" gives 115200, "baud=x" gives 921600.
    const char *p = std::strstr(boot->param, "baud=");
    if (!p)
        return kBootLoaderBaud;
    char *end = nullptr;
    const unsigned long v = std::strtoul(p + 5, &end, 10);
    return end != p + 5 && v >= 1200 && v <= 4000000 ? uint32_t(v) : kBootLoaderBaud;
}

eEnd eraseFlash(cFlash &f, const std::vector<uint8_t> &eraser, bool expert)
{
    logf(expert ? "Erase flash in advanced mode..." : "Erase flash in user mode...");
    f.enter(cFlash::Erase);
    for (int pass = 1; pass <= 5; ++pass) {
        logf("Erase flash pass %d", pass);
        // Up to five passes. Each of the first four takes 60% of what is left of the step, and the
        // fifth runs to its end. The expert eraser gets 100 wait steps (about 100 s) and the user
        // eraser 200.
        const int r = f.xloader(eraser, f.m_cursor, pass < 5 ? f.piece(0.6) : f.stepEnd(), expert ? 100 : 200,
                                f.takeFirstReset());
        // Sticks once any frame went out, even from a pass that failed.
        f.m_erased = f.m_erased || f.m_frameSent;
        if (r == 1)
            return f.cancel();
        if (r == 0) {
            logf("Flash erase: flash success erased! ");
            f.advanceTo(f.stepEnd());
            return eEnd::Go;
        }
        // Any negative result, a pin failure included, leads to another pass.
        logf("Flash erase: fatal error ");
    }
    return f.fail("Flash erase fail!");
}

eEnd eonTest(cFlash &f, const std::vector<uint8_t> &program)
{
    logf("Test EON ...");
    f.enter(cFlash::Eon);
    // One upload with no retry: any error ends the run.
    const int r = f.xloader(program, f.m_cursor, f.piece(0.6), 20, f.takeFirstReset());
    if (r == 1)
        return f.cancel();
    if (r < 0)
        return f.fail("Test EON: fatal error ");
    logf("Start EON test ...");
    // BOOT low, then a RESET pulse, so the chip restarts with BOOT released.
    if (!gpioSet(f.m_h, f.m_kind.bootPin, 0))
        return f.fail("Can't set BOOT pin");
    if (!sleepUnlessCancelled(10, f.m_ctx))
        return f.cancel();
    if (!gpioSet(f.m_h, f.m_kind.resetPin, 1))
        return f.fail("Can't set RESET pin [1]");
    if (!gpioSet(f.m_h, f.m_kind.resetPin, 0))
        return f.fail("Can't set RESET pin [2]");
    logf("Test started ");
    // The program prints its findings line by line; lines end at CR. Its
    // verdict is bounded by the same 20 wait steps of 500 ms as its upload.
    std::string line;
    int idle = 0;
    const double from = f.m_cursor;
    // The wait ends after 41 empty reads in total. Bytes that arrive do not reset the count.
    while (idle < 41) {
        f.report(from + (f.stepEnd() - from) * idle / 41);
        if (cancelled(f.m_ctx))
            return f.cancel();
        uint8_t b = 0;
        uint32_t got = 0;
        if (!serialRead(f.m_h, &b, 1, &got, 500))
            return f.fail("Serial read error");
        if (!got) {
            ++idle;
            continue;
        }
        if (b != '\r') {
            // A line keeps at most 4096 bytes. Further bytes up to its CR are dropped.
            if (line.size() < 4096)
                line.push_back(char(b));
            continue;
        }
        logf("TEST:%s", line.c_str());
        // The line holds the "\n" of the one before it: compare the text only.
        std::string text = line;
        line.clear();
        // Leading LFs are cut: "\nTest NOR OK" becomes "Test NOR OK".
        text.erase(0, text.find_first_not_of("\n"));
        if (text == "Test NOR OK\n" || text == "Test NOR OK") {
            logf("Test passed!");
            f.advanceTo(f.stepEnd());
            return eEnd::Go;
        }
        if (text == "Test NOR Fail\n" || text == "Test NOR Fail")
            return f.fail("Test FAIL!");
    }
    return f.fail("Test EON: no verdict from the test program");
}

eEnd programBoot(cFlash &f, const std::vector<uint8_t> &programmer, const _vk_fw_file_t *bootFile)
{
    logf("Programm Boot1");
    f.enter(cFlash::Boot);
    // A copy, so that the boot id can be written at offset 528 without changing the package.
    std::vector<uint8_t> image(bootFile->data, bootFile->data + bootFile->length);
    uint32_t version = 0;
    std::string error;
    const std::vector<sBootUpload> uploads = bootUploads(image, &version, &error);
    if (uploads.empty())
        return f.fail("%s", error.c_str());
    for (int pass = 1; pass <= 5; ++pass) {
        logf("pass %d", pass);
        logf("Program BOOT: boot version %d", int(version));
        if (version >= 9) {
            // From version 9 the current time is stamped at 528 as the boot id before every pass.
            const uint32_t id = uint32_t(std::time(nullptr));
            putWord(image, 528, id);
            logf("Program BOOT: boot id set to %x", id);
        }
        logf("Program BOOT: stage 1");
        bool ok = true;
        // A pass's slice; with two stages the first (1024 bytes) takes a third of it.
        const double passFrom = f.m_cursor, passTo = pass < 5 ? f.piece(0.6) : f.stepEnd();
        for (size_t i = 0; i < uploads.size() && ok; ++i) {
            const sBootUpload &u = uploads[i];
            if (i == 1)
                logf("Program BOOT: stage 2");
            const std::vector<uint8_t> frame = bootProgrammingImage(programmer, u.offset, image.data() + u.from, u.size);
            // With two uploads stage 1 ends a third of the way into the pass's slice: a pass over
            // 30..60 gives 30..40 and 40..60.
            const double to = uploads.size() == 1 || i == 1 ? passTo : passFrom + (passTo - passFrom) / 3;
            // Stage 2 follows its stage 1 without a reset.
            const int r = f.xloader(frame, f.m_cursor, to, u.waitSteps, i == 0 && f.takeFirstReset());
            // A partial frame counts as touched, for the message leaveDevice gives.
            f.m_bootTouched = f.m_bootTouched || f.m_frameSent;
            if (r == 1)
                return f.cancel();
            // The loop condition then skips stage 2, and the next pass starts again at stage 1.
            if (r != 0) {
                logf(i == 0 ? "Program BOOT: stage 1 fatal error " : "Program BOOT: stage 2 fatal error ");
                ok = false;
            }
        }
        if (ok) {
            logf("Program BOOT: boot programmed succesfuly ");
            f.m_bootWritten = true;
            f.advanceTo(f.stepEnd());
            return eEnd::Go;
        }
    }
    return f.fail("MAXIMUM retry reached, boot not programmed");
}

eEnd startBootLoader(cFlash &f)
{
    logf("Programm Firmware");
    f.enter(cFlash::BootStart);
    // The rate changes before the reset, so the boot loader's first output is read at its own
    // rate.
    if (!serialSetBaud(f.m_h, f.m_bootBaud))
        return f.fail("Can't set speed %u", unsigned(f.m_bootBaud));
    if (!gpioSet(f.m_h, f.m_kind.bootPin, 0))
        return f.fail("Can't set BOOT pin");
    if (!sleepUnlessCancelled(10, f.m_ctx))
        return f.cancel();
    if (!gpioSet(f.m_h, f.m_kind.resetPin, 1))
        return f.fail("Can't set RESET pin [1]");
    if (!sleepUnlessCancelled(10, f.m_ctx))
        return f.cancel();
    if (!gpioSet(f.m_h, f.m_kind.resetPin, 0))
        return f.fail("Can't set RESET pin [2]");
    // "SDRAM" anywhere in the stream means the boot loader runs. After a mismatch the match
    // restarts at 1 when the byte is 'S', so "SSDRAM" matches. 120 reads of 300 ms allow about 36
    // s.
    static const char kSdram[] = "SDRAM";
    size_t matched = 0;
    const double from = f.m_cursor;
    for (int i = 0; i < 120; ++i) {
        if (cancelled(f.m_ctx))
            return f.cancel();
        f.report(from + (f.stepEnd() - from) * i / 120);
        uint8_t b = 0;
        uint32_t got = 0;
        if (!serialRead(f.m_h, &b, 1, &got, 300))
            return f.fail("Can't read uart");
        if (!got)
            continue;
        matched = b == uint8_t(kSdram[matched]) ? matched + 1 : (b == 'S' ? 1 : 0);
        if (matched == 5) {
            f.advanceTo(f.stepEnd());
            return eEnd::Go;
        }
    }
    return f.fail("Boot not started: timeout");
}

// One boot-loader query; the numeric answer or -1 (cancel: -2).
long long query(cFlash &f, const char *command)
{
    // Longer commands are refused before anything is sent and count as no answer.
    if (std::strlen(command) > 254)
        return -1;
    logf("Send %s", command);
    cHostTransport t(f.m_h, f.m_ctx);
    zmodem::sOptions o;
    o.idleMs = 10000;
    o.log = [](const std::string &s) { logf("ZMODEM: %s", s.c_str()); };
    int32_t status = 0;
    const zmodem::eResult r = zmodem::sendCommand(t, command, &status, o);
    if (r == zmodem::eResult::Cancelled)
        return -2;
    if (r != zmodem::eResult::Ok) {
        logf("Answer not received!");
        return -1;
    }
    // The status is taken as unsigned 32-bit, so every answer is 0 or more and the negatives stay
    // free for errors (-1) and a cancel (-2).
    return (long long)uint32_t(status);
}

eEnd sendImage(cFlash &f, const char *name, const _vk_fw_file_t *file, double to)
{
    // Set before the transfer, so a transfer that fails still counts as images given.
    f.m_imagesSent = true;
    cHostTransport t(f.m_h, f.m_ctx);
    zmodem::sOptions o;
    o.idleMs = 20000;
    o.log = [](const std::string &s) { logf("ZMODEM: %s", s.c_str()); };
    const double from = f.m_cursor;
    uint64_t last = 0;
    int said = -1;
    // "Sending tst.bin: 43 %": how far this image is, for the step shown to the user.
    const auto sayPercent = [&](int percent) {
        if (percent > said) {
            said = percent;
            logf("Sending %s: %d %%", name, percent);
        }
    };
    sayPercent(0);
    o.progress = [&](uint64_t done, uint64_t total) {
        last = done;
        // A total of 0 counts as complete, and a done beyond the total is capped at it.
        const double part = total ? double(std::min(done, total)) / double(total) : 1.0;
        f.report(from + (to - from) * part);
        sayPercent(int(part * 100));
    };
    const zmodem::eResult r = zmodem::sendFile(t, name, file->data, file->length, o);
    // On success the bar reaches to even when the progress callback never did.
    if (r == zmodem::eResult::Ok) {
        sayPercent(100);
        f.advanceTo(to);
    }
    if (r == zmodem::eResult::Cancelled)
        return f.cancel();
    // Logged on every end except a cancel, which has already returned.
    logf("Transmition ended.");
    logf("Last file offset = %d", int(last));
    logf("File len = %d", int(file->length));
    if (r == zmodem::eResult::Timeout)
        return f.fail("Timeout");
    if (r != zmodem::eResult::Ok)
        return f.fail("%s not received by the boot loader: %s", name, zmodem::resultText(r));
    return eEnd::Go;
}

eEnd waitExitCode(cFlash &f)
{
    logf("Wait start application...");
    f.enter(cFlash::WaitStart);
    static const char kExit[] = "Exit code:";
    constexpr size_t kExitLen = sizeof(kExit) - 1;
    size_t matched = 0;
    // The boot loader may print progress while it writes the flash: the wait
    // is bounded by time, not by what arrives, and its text goes to the log.
    std::string line;
    const auto flushLine = [&line] {
        if (!line.empty())
            logf("BOOT: %s", line.c_str());
        line.clear();
    };
    const vk::Deadline deadline(240000);
    // The scaled length of the wait, on the same clock as the Deadline.
    const double from = f.m_cursor, total = double(std::max<long long>(1, vk::scaledMs(240000)));
    while (!deadline.expired()) {
        if (cancelled(f.m_ctx))
            return f.cancel();
        // The start takes seconds to minutes: the bar slows down as the wait goes on.
        const double gone = 1.0 - double(deadline.remainingMs()) / total;
        // The bar slows down as the wait goes on. After 10% of the time it shows 1-0.9^8, about
        // 57% of the slice; after half, about 99.6%.
        f.report(from + (f.stepEnd() - from) * (1.0 - std::pow(1.0 - std::min(1.0, gone), 8)));
        uint8_t b = 0;
        uint32_t got = 0;
        if (!serialRead(f.m_h, &b, 1, &got, 200))
            return f.fail("Can't read uart");
        if (!got)
            continue;
        if (matched < kExitLen) {
            // The same matching as for SDRAM. Once the marker is complete, the next byte, whatever
            // it is, is the exit code and is not logged as text.
            matched = b == uint8_t(kExit[matched]) ? matched + 1 : (b == 'E' ? 1 : 0);
            if (b == '\r' || b == '\n') {
                flushLine();
            } else if (line.size() < 512) {
                // Bytes outside printable ASCII are shown as '.'. A full line of 512 is logged and
                // emptied.
                line.push_back(b >= 0x20 && b < 0x7F ? char(b) : '.');
            } else {
                flushLine();
            }
            if (matched == kExitLen) {
                // The text before the marker on its line, without the marker.
                if (line.size() >= kExitLen && line.compare(line.size() - kExitLen, kExitLen, kExit) == 0)
                    line.resize(line.size() - kExitLen);
                flushLine();
            }
            continue;
        }
        const int code = b;
        // 1 and 3 count as an application started. 0, 2, 4 and any other value fail, each with its
        // own text.
        if (code == 1 || code == 3) {
            logf("Exit code:(%d)", code);
            // The only way to 100 and to VK_STATUS_OK.
            f.reportDone();
            setStatus(VK_STATUS_OK, f.m_ctx);
            return eEnd::Go;
        }
        if (code == 0)
            return f.fail("Exit code:(%d) Start application fail!", code);
        if (code == 2)
            return f.fail("Exit code:(%d) Start backup application", code);
        if (code == 4)
            return f.fail("Exit code:(%d) Quick start application", code);
        return f.fail("Exit code:(%d) Unknown error case", code);
    }
    flushLine();
    return f.fail("Exit code not received: timeout");
}

eEnd run(cFlash &f, const char *id, const _vk_fw_file_t *files)
{
    const std::vector<const _vk_fw_file_t *> pos = positions(files);
    // Position 1 is the boot record, 2 and 3 the application and map, 4 and 5 the pair for boot
    // version 5 and up. A list of exactly four has the fourth record without its map.
    if (pos.size() < 2)
        return f.fail("Not found firmware file in package");
    if (pos.size() == 4)
        return f.fail("Not found map file in package");
    logf("Using device of type: %s", id ? id : "");
    f.m_kind = sDeviceKind::of(id);
    f.m_bootBaud = bootBaud(pos[0]);

    // The default plan, used when the kind cannot be reset: only the query, the images and the
    // wait.
    f.plan(false, false, false);
    if (f.m_kind.resettable) {
        bool erase = true, eon = true;
        if (!readBoolSetting("Nor erase", &erase))
            return f.fail("Can't get NOR_ERASE_FLAG");
        if (!readBoolSetting("EON test", &eon))
            return f.fail("Can't get EON_TEST_FLAG");
        // Every RAM program this run needs is checked before anything is sent.
        const bool expert = g_host.expert;
        std::vector<uint8_t> eraser, eonProgram, programmer;
        std::string error;
        if (erase && !loadRamProgram(expert ? eRamProgram::EraserExpert : eRamProgram::EraserUser, &eraser, &error))
            return f.fail("%s", error.c_str());
        if (eon && !loadRamProgram(eRamProgram::EonTest, &eonProgram, &error))
            return f.fail("%s", error.c_str());
        if (!loadRamProgram(eRamProgram::BootProgrammer, &programmer, &error))
            return f.fail("%s", error.c_str());
        uint32_t version = 0;
        // Only the boot version is kept from this parse, so a bad boot image fails before the chip
        // is touched.
        if (bootUploads(std::vector<uint8_t>(pos[0]->data, pos[0]->data + pos[0]->length), &version, &error).empty())
            return f.fail("%s", error.c_str());
        // The boot loader about to be programmed takes the second image pair:
        // without it the chip would be erased for nothing.
        if (version >= 5 && pos.size() < 5)
            return f.fail("boot loader version %u needs app5 and map5 in the package", unsigned(version));

        f.plan(erase, eon, true);
        // The ROM loader's exchanges run at 115200. startBootLoader switches to the boot loader's
        // rate later.
        if (!serialSetBaud(f.m_h, 115200))
            return f.fail("Can't set speed 115200");
        eEnd e = eEnd::Go;
        if (erase && (e = eraseFlash(f, eraser, expert)) != eEnd::Go)
            return e;
        if (eon && (e = eonTest(f, eonProgram)) != eEnd::Go)
            return e;
        if ((e = programBoot(f, programmer, pos[0])) != eEnd::Go)
            return e;
        if ((e = startBootLoader(f)) != eEnd::Go)
            return e;
    }

    f.enter(cFlash::Query);
    // A one-second pause that takes 30% of the query slice.
    if (!f.waitMoving(1000, f.m_cursor, f.piece(0.3)))
        return f.cancel();
    // Whatever rate the tty was left at, the boot loader talks at its own.
    if (!serialSetBaud(f.m_h, f.m_bootBaud))
        return f.fail("Can't set speed %u", unsigned(f.m_bootBaud));
    f.m_touched = true;
    long long a = query(f, "WHO_IS_THERE");
    if (a == -2)
        return f.cancel();
    // 0 ends the run. A missing answer (-1) goes on and only logs "Mode unknown!".
    if (a == 0)
        return f.fail("Application mode need RESTART!");
    logf(a > 0 ? "BOOT mode: ok" : "Mode unknown!");

    f.advanceTo(f.piece(0.25));
    a = query(f, "BOOT_VER");
    if (a == -2)
        return f.cancel();
    if (a < 0)
        return f.fail("Boot version unknown: no firmware pair can be chosen");
    logf("Boot version:%x", unsigned(a));
    // From boot version 5 the pair comes from positions 4 and 5, otherwise from 2 and 3. A missing
    // record fails only after the HW and FW queries have been logged.
    const bool newPair = a >= 5;
    const _vk_fw_file_t *app = newPair ? (pos.size() > 3 ? pos[3] : nullptr) : pos[1];
    const _vk_fw_file_t *map = newPair ? (pos.size() > 4 ? pos[4] : nullptr) : (pos.size() > 2 ? pos[2] : nullptr);

    f.advanceTo(f.piece(0.25));
    a = query(f, "HW_VER");
    if (a == -2)
        return f.cancel();
    if (a < 0)
        logf("HW verison unknown!");
    else
        logf("HW version:%x", unsigned(a));

    f.advanceTo(f.piece(0.25));
    a = query(f, "FW_VER");
    if (a == -2)
        return f.cancel();
    if (a < 0) {
        logf("Firmware version unknown!");
    } else {
        logf("Firmware version:%x", unsigned(a));
        logf("New firmware version:%x", packageVersion(app));
    }

    if (!app)
        return f.fail("Firmware not found");
    if (!map)
        return f.fail("Map not found");
    f.advanceTo(f.piece(0.25));
    a = query(f, "START_ADDR");
    if (a == -2)
        return f.cancel();
    if (a >= 0)
        logf("Start addr:%d", int(a));
    // The boot loader's start address must equal the application record's offset. No answer fails
    // as well.
    if (a < 0 || uint32_t(a) != app->offset)
        return f.fail("Start addr FW not compatible!");

    // The images share their slice by their sizes.
    f.enter(cFlash::Images);
    const uint64_t total = uint64_t(app->length) + map->length;
    // The images share the slice by size: 300 KB of application and 100 KB of map over 40..90 give
    // the application 40..77.5.
    const double appTo = f.m_cursor + (f.stepEnd() - f.m_cursor) * (total ? double(app->length) / double(total) : 0.5);
    logf("Send application image");
    eEnd e = sendImage(f, "tst.bin", app, appTo);
    if (e != eEnd::Go)
        return e;
    logf("Send map image");
    e = sendImage(f, "map.bin", map, f.stepEnd());
    if (e != eEnd::Go)
        return e;
    return waitExitCode(f);
}

// After a failed or cancelled run: BOOT released and the chip reset into
// whatever it holds (a ROM loader left waiting costs the next user a long
// recovery), and one line saying what the device holds now.
void leaveDevice(cFlash &f)
{
    // No line was changed and no byte was sent, so there is no reset and no message.
    if (!f.m_touched)
        return;
    bool reset = false;
    if (f.m_kind.resettable) {
        // Not cancellable: this is the way out of a cancel.
        reset = gpioSet(f.m_h, f.m_kind.bootPin, 0);
        sleepMs(10);
        reset = reset && gpioSet(f.m_h, f.m_kind.resetPin, 1);
        sleepMs(100);
        reset = gpioSet(f.m_h, f.m_kind.resetPin, 0) && reset;
        logl(VK_LOG_WARNING, reset ? "BOOT released and the device reset" : "the device could not be reset: restart it by hand");
    }
    // Only one line is given, the first that applies in this order: images, erase, partial boot,
    // new boot, nothing changed.
    if (f.m_imagesSent)
        logl(VK_LOG_WARNING, "the device's application may be incomplete: program it again");
    else if (f.m_erased)
        logl(VK_LOG_WARNING, "the device has no application now: program it again");
    else if (f.m_bootTouched && !f.m_bootWritten)
        logl(VK_LOG_WARNING, "the device's boot loader may be incomplete: program it again");
    else if (f.m_bootWritten)
        logl(VK_LOG_WARNING, "the device has a new boot loader and its old application");
    else
        logl(VK_LOG_WARNING, "the device keeps the firmware it had");
    if (!f.m_kind.resettable)
        logl(VK_LOG_WARNING, "the device cannot be reset from here: it stays in its boot loader until it is restarted");
}

} // namespace

int firmwareStart(vk_handle_t h, const char *id, const _vk_fw_file_t *files, vk_ctx_t ctx)
{
    cFlash f(h, ctx);
    // Always returns 1. The outcome travels in the status the steps set, and leaveDevice runs only
    // after a failure or a cancel.
    if (run(f, id, files) != eEnd::Go)
        leaveDevice(f);
    logf("finished");
    return 1;
}

} // namespace gb
