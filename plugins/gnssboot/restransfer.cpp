#include "restransfer.h"

#include "dialect.h"
#include "host.h"
#include "hosttransport.h"
#include "textwait.h"
#include "vkbase/timescale.h"
#include "zmodem.h"

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace gb {

uint16_t verifyCrc(const uint8_t *data, size_t size)
{
    return zmodem::crc16(data, size, 0xFFFF);
}

namespace {

const char kCliAnswer[] = "cli\r\n\r\nCLI>\n";

// No real folder lists anywhere near this; past it the answer is refused.
constexpr size_t kMaxListing = 4u << 20;

// One operation's handle and context, and the failure convention: log the
// text, status 2, result false; a cancel is status 3 and result true.
struct cOp
{
    vk_handle_t h;
    vk_ctx_t ctx;
    bool quiet = false;   // log failures but leave the status to the caller

    int fail(const char *format, ...) __attribute__((format(printf, 2, 3)))
    {
        va_list ap;
        va_start(ap, format);
        logv(VK_LOG_DEBUG, format, ap);
        va_end(ap);
        if (!quiet)
            setStatus(VK_STATUS_FAILED, ctx);
        return 0;
    }
    int cancel()
    {
        logf("Cancelled by user");
        setStatus(VK_STATUS_CANCELLED, ctx);
        return 1;
    }
};

const char *idText(const char *id)
{
    return id ? id : "";
}

char *copyText(const std::string &s)
{
    char *p = static_cast<char *>(std::malloc(s.size() + 1));
    if (p) {
        std::memcpy(p, s.data(), s.size());
        p[s.size()] = 0;
    }
    return p;
}

// Progress of a transfer, reported only when the percentage changes.
struct cProgress
{
    vk_ctx_t ctx;
    uint64_t share;
    int last = -1;
    void operator()(uint64_t done, uint64_t total)
    {
        const int p = total ? int(done * share / total) : int(share);
        if (p != last) {
            last = p;
            progress(p, ctx);
        }
    }
};

// After a transfer, finished or cancelled: wait (bounded) for the device's
// prompt, so that the next command meets its command line rather than the
// exiting sender, and a flush of the next operation cannot discard a cancel
// or our closing frames before the device has read them.
void settleAtPrompt(vk_handle_t h, vk_ctx_t ctx)
{
    cTextWait w(h, ctx);
    w.setIgnoreCancel(true);
    w.wait({{"CLI>"}}, 2000, 50);
}

// The reset sequence of begin transfer. False after a failure (status set) or a cancel.
enum class ePins { Ok, Failed, Cancelled };
ePins resetDevice(cOp &op, const sDeviceKind &kind)
{
    if (!gpioSet(op.h, kind.bootPin, 0))
        return op.fail("Can't set boot_pin"), ePins::Failed;
    if (!sleepUnlessCancelled(300, op.ctx))
        return ePins::Cancelled;
    if (!gpioSet(op.h, kind.resetPin, 1))
        return op.fail("Can't set reset_pin"), ePins::Failed;
    if (!sleepUnlessCancelled(300, op.ctx))
        return ePins::Cancelled;
    if (!gpioSet(op.h, kind.resetPin, 0))
        return op.fail("Can't set reset_pin"), ePins::Failed;
    if (!sleepUnlessCancelled(5000, op.ctx))
        return ePins::Cancelled;
    if (!gpioSet(op.h, kind.bootPin, 1))
        return op.fail("Can't set boot_pin"), ePins::Failed;
    if (!sleepUnlessCancelled(2000, op.ctx))
        return ePins::Cancelled;
    return ePins::Ok;
}

// Writes "cli\r\n" and waits for the device's CLI answer.
int cliProbe(cOp &op, long long waitMs)
{
    if (!serialWrite(op.h, "cli\r\n", 5))
        return -10;
    cTextWait w(op.h, op.ctx);
    return w.wait({{kCliAnswer}}, waitMs, 100);
}

// A device that says nothing usable for this long is given up on, whatever
// passes and restarts remain: silence or noise must not hold a caller for minutes.
constexpr long long kNoAnswerBudgetMs = 30000;

int beginTransfer(vk_handle_t h, const char *id, vk_ctx_t ctx)
{
    cOp op{h, ctx};
    const sDialect fresh;
    if (!fresh.store(ctx))
        return op.fail("Can't set context data");
    logf("res_transfer_init called for device '%s'", idText(id));
    if (!serialSetBaud(h, 460800))
        return op.fail("Can't set speed");
    if (!serialFlush(h))
        return op.fail("Can't flush device");

    const sDeviceKind kind = sDeviceKind::of(id);
    // Counted in protocol time spent waiting for the device (probe waits and
    // the reset's pauses), so the bound is the same at any time scale.
    long long budget = kNoAnswerBudgetMs;
    int probes = 0, resets = 0;
    // A wait of at most `ms`, charged to the budget.
    auto within = [&budget](long long ms) {
        const long long w = std::max<long long>(1, std::min(ms, budget));
        budget -= w;
        return w;
    };
    const long long kResetMs = 300 + 300 + 5000 + 2000;
    auto giveUp = [&]() {
        gpioSet(h, kind.bootPin, 0);
        op.fail("Can't enter to CLI mode");
        logl(VK_LOG_DEBUG, "No CLI answer for %lld s: \"cli\" sent %d times at 460800 baud, %d reset(s)%s%s",
             kNoAnswerBudgetMs / 1000, probes, resets, kind.resettable ? " through " : " (this device cannot be reset)",
             kind.resettable ? (std::string(kind.bootPin) + "/" + kind.resetPin).c_str() : "");
        return 0;
    };

    for (int i = 0; i < 3; ++i) {
        if (budget <= 0)
            return giveUp();
        ++probes;
        const int r = cliProbe(op, within(5000));
        if (r == 0) {
            logf("Target in CLI mode");
            return 1;
        }
        if (r == -10)
            return op.fail("Can't enter cli mode, write failed");
        if (r == cTextWait::ReadError)
            return op.fail("Can't read device");
        if (r == cTextWait::Cancelled)
            return op.cancel();
    }

    if (kind.resettable) {
        logf("Reseting device...");
        ++resets;
        budget -= kResetMs;
        const ePins p = resetDevice(op, kind);
        if (p == ePins::Failed)
            return 0;
        if (p == ePins::Cancelled)
            return op.cancel();
    }
    for (int restarts = 0;;) {
        const vk::Deadline startup(20000);
        bool appInited = false;
        logf("Wait enter cli mode...");
        int matches = 0;
        for (int pass = 1; pass <= 50; ++pass) {
            if (budget <= 0)
                return giveUp();
            if (!appInited && startup.expired()) {
                logf("APP inited!");
                gpioSet(h, kind.bootPin, 0);
                appInited = true;
            }
            ++probes;
            const int r = cliProbe(op, within(3000));
            if (r == -10)
                return op.fail("Can't enter cli mode, write failed");
            if (r == cTextWait::ReadError)
                return op.fail("Can't read device");
            if (r == cTextWait::Cancelled)
                return op.cancel();
            if (r != 0)
                continue;
            budget = kNoAnswerBudgetMs;   // it answers: give it time to settle
            // The application answers a few times while it still starts up.
            if (++matches == 7) {
                logf("CLI started. (Pass = %d)", pass);
                gpioSet(h, kind.bootPin, 0);
                return 1;
            }
            logf("Received answer! (Pass = %d)", matches);
            serialFlush(h);
        }
        if (!kind.resettable)
            break;
        ++restarts;
        logf("Restart device. Pass %d", restarts);
        ++resets;
        budget -= kResetMs;
        const ePins p = resetDevice(op, kind);
        if (p == ePins::Failed)
            return 0;
        if (p == ePins::Cancelled)
            return op.cancel();
        serialFlush(h);
        if (restarts == 3)
            break;
    }
    return giveUp();
}

int endTransfer(vk_handle_t h, const char *id, vk_ctx_t ctx)
{
    cOp op{h, ctx};
    if (g_host.ctxdata && g_host.ctxdata->clear)
        g_host.ctxdata->clear(ctx);
    logf("res_transfer_deinit called for device '%s'", idText(id));
    const sDeviceKind kind = sDeviceKind::of(id);
    if (!kind.resettable)
        return 1;
    if (!gpioSet(h, kind.bootPin, 0)) {
        op.fail("Can't set boot_pin");
        return 1;
    }
    sleepMs(10);
    if (!gpioSet(h, kind.resetPin, 1)) {
        op.fail("Can't set reset_pin");
        return 1;
    }
    sleepMs(1000);
    if (!gpioSet(h, kind.resetPin, 0)) {
        op.fail("Can't set reset_pin");
        return 1;
    }
    sleepMs(1500);
    return 1;
}

// List directory, delete file, delete directory, make directory. With
// `cleanup` the command runs after the user cancelled (to remove what a
// cancelled upload left) and sets no status of its own.
int simpleCommand(eFamily f, vk_handle_t h, const char *path, char **answer, vk_ctx_t ctx, bool cleanup = false)
{
    cOp op{h, ctx};
    op.quiet = cleanup;
    const bool cancelled = !cleanup;
    if (answer)
        *answer = nullptr;
    sDialect d;
    if (!d.load(ctx))
        return op.fail("Can't get context data");
    logf(f == ListDir ? "res_dir path: %s" : "entry: %s", idText(path));
    if (!safeDeviceText(path))
        return op.fail("Bad device path");
    if (f == ListDir && !answer)
        return op.fail("No place for the answer");

    const char *okText = f == DeleteFile ? "file is deleted"
                       : f == DeleteDir  ? "directory is deleted"
                       : f == MakeDir    ? "directory created"
                                         : nullptr;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!serialFlush(h))
            return op.fail("Can't flush device");
        logf("Try send %s command ...", sDialect::formName(f, d.firstForm(f, attempt)));
        const std::string cmd = d.command(f, attempt, path);
        const std::string bad = deviceLineProblem(cmd);
        if (!bad.empty())
            return op.fail("%s: not sent", bad.c_str());
        if (!serialWrite(h, cmd))
            return op.fail("Can't send command, write failed");
        cTextWait w(h, ctx);
        w.setIgnoreCancel(cleanup);
        // The answer starts after the echo; names in a listing never count as "Unknown".
        w.setEcho(cmd, true);
        if (f == ListDir) {
            // A big folder lists for longer than any fixed time: read while
            // the listing flows, up to a bound no real folder reaches.
            w.setLimit(kMaxListing + 4);
            w.setRestartOnData(true);
        }
        const int r = w.wait({{"CLI>"}, {"Unknown", true}}, 10000, 50);
        if (r == cTextWait::ReadError)
            return op.fail("Can't read device");
        if (r == cTextWait::Cancelled)
            return cancelled ? op.cancel() : 0;
        if (r == cTextWait::Full)
            return op.fail("Directory listing is larger than %u bytes: not read", unsigned(kMaxListing));
        if (r == 1)
            logf("Command not supported !");
        else if (r == cTextWait::Timeout)
            logf("Timeout!");
        const bool prompt = r == 0;
        if (prompt)
            d.succeeded(f, attempt);
        if (!d.store(ctx))
            return op.fail("Can't set context data");
        if (!prompt)
            continue;
        const size_t from = w.answerStart();
        const std::string body = w.text().substr(from, w.foundAt() - from);
        if (f == ListDir) {
            *answer = copyText(body);
            return *answer ? 1 : op.fail("Out of memory");
        }
        if (body.find(okText) != std::string::npos)
            return 1;
        return op.fail(f == DeleteFile ? "File not deleted !"
                     : f == DeleteDir  ? "Directory not deleted !"
                                       : "Directory not created !");
    }
    return op.fail("The device knows neither form of the command");
}

int listDir(vk_handle_t h, const char *path, char **answer, vk_ctx_t ctx)
{
    return simpleCommand(ListDir, h, path, answer, ctx);
}

int deleteFile(vk_handle_t h, const char *path, vk_ctx_t ctx)
{
    return simpleCommand(DeleteFile, h, path, nullptr, ctx);
}

int deleteDir(vk_handle_t h, const char *path, vk_ctx_t ctx)
{
    return simpleCommand(DeleteDir, h, path, nullptr, ctx);
}

int makeDir(vk_handle_t h, const char *path, vk_ctx_t ctx)
{
    return simpleCommand(MakeDir, h, path, nullptr, ctx);
}

// A malloc'd buffer that grows as a file arrives; the caller of get file
// frees what release() hands out.
class cMallocBuffer
{
public:
    cMallocBuffer() = default;
    cMallocBuffer(const cMallocBuffer &) = delete;
    cMallocBuffer &operator=(const cMallocBuffer &) = delete;
    ~cMallocBuffer() { std::free(m_p); }

    // Empties the buffer, with room for `expected` bytes (a file starts
    // again); false when that much cannot be had.
    bool restart(size_t expected)
    {
        m_size = 0;
        return reserve(std::max<size_t>(expected, 1));
    }
    bool append(const uint8_t *p, size_t n)
    {
        if (n > m_cap - m_size && !reserve(std::max(m_size + n, m_cap * 2)))
            return false;
        std::memcpy(m_p + m_size, p, n);
        m_size += n;
        return true;
    }
    size_t size() const { return m_size; }
    unsigned char *release()
    {
        unsigned char *p = m_p;
        m_p = nullptr;
        m_size = m_cap = 0;
        return p;
    }

private:
    bool reserve(size_t cap)
    {
        if (cap <= m_cap)
            return true;
        auto *p = static_cast<unsigned char *>(std::realloc(m_p, cap));
        if (!p)
            return false;
        m_p = p;
        m_cap = cap;
        return true;
    }
    unsigned char *m_p = nullptr;
    size_t m_size = 0, m_cap = 0;
};

zmodem::sOptions zmOptions(long long idleMs)
{
    zmodem::sOptions o;
    o.idleMs = idleMs;
    o.readTimeoutMs = 10;
    o.log = [](const std::string &s) { logf("ZMODEM: %s", s.c_str()); };
    return o;
}

// The device's transport while a file is asked for: until the device's
// ZMODEM sender shows up, a command-line answer that says there will be no
// file ends the wait at once.
class cGetTransport : public cHostTransport
{
public:
    enum { None = -1, NoFile = 0, UnknownCommand = 1 };
    cGetTransport(vk_handle_t h, vk_ctx_t ctx, std::string echo) : cHostTransport(h, ctx), m_echo(std::move(echo))
    {
        while (!m_echo.empty() && (m_echo.back() == '\r' || m_echo.back() == '\n'))
            m_echo.pop_back();
    }

    bool read(uint8_t *buffer, size_t capacity, size_t *got, unsigned timeoutMs) override
    {
        const bool ok = cHostTransport::read(buffer, capacity, got, timeoutMs);
        if (ok && *got && !m_session) {
            m_text.append(reinterpret_cast<const char *>(buffer), *got);
            // A frame start: from here on the bytes are file data, not text.
            // The echoed command may hold any text: look after it.
            const size_t echo = m_echo.empty() ? std::string::npos : m_text.find(m_echo);
            const size_t from = echo == std::string::npos ? 0 : echo + m_echo.size();
            if (m_text.find("*\x18", from) != std::string::npos) {
                m_session = true;
            } else if (m_text.find("Can't open file", from) != std::string::npos) {
                m_answer = NoFile;
            } else if (m_text.find("Unknown command", from) != std::string::npos) {
                m_answer = UnknownCommand;
            } else if (m_text.size() > 4096) {
                m_text.erase(0, m_text.size() - 1024);
            }
        }
        return ok;
    }
    bool peerGaveUp() override { return m_answer != None; }
    int answer() const { return m_answer; }

private:
    std::string m_echo;
    std::string m_text;
    bool m_session = false;
    int m_answer = None;
};

// Where a received file goes: `start` when the device begins it (with its
// announced size), `sink` for each piece in order; false from either stops
// the transfer. `done` runs once the whole file is in; false fails the get.
struct sFileSink
{
    std::function<bool(uint64_t announced)> start;
    std::function<bool(const uint8_t *p, size_t n)> sink;
    std::function<bool(cOp &op)> done;
};

// Reads one device file by ZMODEM into `out`.
int receiveFile(cOp &op, const char *id, const char *path, const sFileSink &out)
{
    vk_handle_t h = op.h;
    vk_ctx_t ctx = op.ctx;
    sDialect d;
    if (!d.load(ctx))
        return op.fail("Can't get context data");
    logf("Using device of type: %s", idText(id));
    logf("res_get_file: %s ", idText(path));
    if (!path)
        return op.fail("Bad device path");
    if (!safeDeviceText(path))
        return op.fail("Bad device path");
    for (int attempt = 0; attempt < 2; ++attempt) {
        const std::string bad = deviceLineProblem(d.command(GetFile, attempt, path));
        if (!bad.empty())
            return op.fail("%s: not sent", bad.c_str());
    }
    if (!serialWrite(h, "\n", 1))
        return op.fail("Can't send cr_cmd");

    for (int attempt = 0; attempt < 2; ++attempt) {
        logf(d.firstForm(GetFile, attempt) ? "Try send fs__file_get command..." : "Try send getfile command...");
        const std::string cmd = d.command(GetFile, attempt, path);
        if (!serialWrite(h, cmd))
            return op.fail("Can't send getfile command");
        cGetTransport t(h, ctx, cmd);
        zmodem::sReceiveOptions o;
        static_cast<zmodem::sOptions &>(o) = zmOptions(10000);
        o.maxSize = kMaxDeviceFile;
        cProgress prog{ctx, 100};
        o.progress = [&prog](uint64_t done, uint64_t total) { prog(done, total); };
        o.start = [&out](const std::string &, uint64_t announced) { return out.start(announced); };
        o.sink = out.sink;
        zmodem::sReceived rx;
        const zmodem::eResult r = zmodem::receive(t, &rx, o);
        if (r == zmodem::eResult::Ok) {
            logf("Transmition complete.");
            // The device is back at its command line only once its prompt is
            // out; a command sent before would reach the exiting sender.
            settleAtPrompt(h, ctx);
            progress(100, ctx);
            d.succeeded(GetFile, attempt);
            if (!d.store(ctx))
                return op.fail("Can't set context data");
            return out.done(op) ? 1 : 0;
        }
        if (r == zmodem::eResult::Cancelled) {
            settleAtPrompt(h, ctx);
            return op.cancel();
        }
        if (r == zmodem::eResult::PeerText) {
            // The device's prompt follows its answer; take it before the next command.
            settleAtPrompt(h, ctx);
            if (t.answer() == cGetTransport::NoFile) {
                logf("The device can't open the file");
                break;
            }
            logf("Command not supported");
            continue;
        }
        logf("ZMODEM: %s", zmodem::resultText(r));
        if (r == zmodem::eResult::StoreFailed)
            logf("The file could not be stored");
        if (r != zmodem::eResult::NoFile)
            settleAtPrompt(h, ctx);   // the device's sender got our cancel sequence
        if (r == zmodem::eResult::PortError || r == zmodem::eResult::Refused || r == zmodem::eResult::Incomplete
            || r == zmodem::eResult::StoreFailed)
            break;
    }
    return op.fail("File not received");
}

int getFile(vk_handle_t h, const char *id, const char *path, unsigned char **data, uint32_t *size, vk_ctx_t ctx)
{
    cOp op{h, ctx};
    if (data)
        *data = nullptr;
    if (size)
        *size = 0;
    if (!data || !size) {
        logf("res_get_file: %s ", idText(path));
        return op.fail("No place for the file");
    }
    // The file goes straight into the buffer handed to the caller: held
    // once, not copied at the end.
    cMallocBuffer file;
    sFileSink out;
    out.start = [&file](uint64_t announced) { return file.restart(size_t(announced)); };
    out.sink = [&file](const uint8_t *p, size_t n) { return file.append(p, n); };
    out.done = [&file, data, size](cOp &o) {
        const size_t got = file.size();
        unsigned char *buf = file.release();
        if (!buf)
            buf = static_cast<unsigned char *>(std::malloc(1));   // an empty file still gets a buffer
        if (!buf) {
            o.fail("Out of memory");
            return false;
        }
        *data = buf;
        *size = uint32_t(got);
        return true;
    };
    return receiveFile(op, id, path, out);
}

int getFileStream(vk_handle_t h, const char *id, const char *path,
                  int (*write)(void *cookie, uint64_t offset, const unsigned char *data, uint32_t count), void *cookie,
                  vk_ctx_t ctx)
{
    cOp op{h, ctx};
    if (!write) {
        logf("res_get_file: %s ", idText(path));
        return op.fail("No place for the file");
    }
    uint64_t written = 0;
    bool refused = false;
    sFileSink out;
    // A second file start (a command form retried after data came) would
    // rewrite bytes the caller has: refuse it.
    out.start = [&written](uint64_t) { return written == 0; };
    out.sink = [&](const uint8_t *p, size_t n) {
        while (n) {
            const uint32_t piece = uint32_t(std::min<size_t>(n, 1u << 30));
            if (write(cookie, written, p, piece) != 1) {
                refused = true;
                return false;
            }
            written += piece;
            p += piece;
            n -= piece;
        }
        return true;
    };
    out.done = [](cOp &) { return true; };
    const int r = receiveFile(op, id, path, out);
    if (refused)
        logf("The caller stopped the file at %llu bytes", static_cast<unsigned long long>(written));
    return r;
}

enum class eStep { Ok, Failed, Cancelled };

// Brings the device back from the ZMODEM receiver to its prompt.
eStep returnToCmd(cOp &op)
{
    for (int i = 0; i < 10; ++i) {
        if (!serialWrite(op.h, "\n\r", 2))
            break;
        cTextWait w(op.h, op.ctx);
        w.setPause(50);
        const int r = w.wait({{"CLI>"}}, 5000, 300);
        if (r == 0) {
            logf("Return to cmd mode");
            return eStep::Ok;
        }
        if (r == cTextWait::Cancelled)
            return eStep::Cancelled;
        if (r == cTextWait::ReadError)
            break;
    }
    logf("Can't return to cmd mode");
    return eStep::Failed;
}

// Sends a verify command and reads the verdict. Failures are logged, not
// given a status: the session retries them.
eStep verify(cOp &op, const std::string &cmd, bool *writeFailed)
{
    *writeFailed = false;
    if (!serialWrite(op.h, cmd)) {
        *writeFailed = true;
        return eStep::Failed;
    }
    logf("Wait verify answer...");
    cTextWait w(op.h, op.ctx);
    w.setEcho(cmd, false);
    const int r = w.wait({{"Unknown command"}, {"ERROR"}, {"VERIFY:FAIL"}, {"VERIFY:OK"}}, 20000, 100);
    switch (r) {
    case 0:
        logf("Old firmware (unknown verify cmd)");
        return eStep::Ok;
    case 1:
        logf("Verify cmd error");
        logf("Verify error!");
        return eStep::Failed;
    case 2:
        logf(" Verify fail");
        logf("Verify error!");
        return eStep::Failed;
    case 3:
        logf("Verify ok");
        return eStep::Ok;
    case cTextWait::Cancelled:
        return eStep::Cancelled;
    case cTextWait::ReadError:
        logf("Can't read device");
        return eStep::Failed;
    default:
        logf("Timeout");
        return eStep::Failed;
    }
}

// Bytes to upload, read piece by piece (again for a resend).
using cSource = zmodem::DataSource;

// Sends one file by ZMODEM from a source and logs how it ended.
zmodem::eResult sendSource(cOp &op, const std::string &name, const cSource &src, uint64_t size, uint64_t share,
                           zmodem::sSendInfo *info)
{
    cHostTransport t(op.h, op.ctx);
    zmodem::sOptions o = zmOptions(20000);
    cProgress prog{op.ctx, share};
    o.progress = [&prog](uint64_t done, uint64_t total) { prog(done, total); };
    const zmodem::eResult r = zmodem::sendFile(t, name, src, size, o, info);
    switch (r) {
    case zmodem::eResult::Ok:
        break;
    case zmodem::eResult::Cancelled:
        settleAtPrompt(op.h, op.ctx);
        break;
    case zmodem::eResult::Skipped:
        logf("SKIP file transmition");
        break;
    case zmodem::eResult::Aborted:
        logf("Receive ZMABORT");
        break;
    case zmodem::eResult::Timeout:
        logf("Timeout");
        break;
    default:
        logf("Error");
        break;
    }
    // Given up on our side: the receiver heard the cancel sequence; let it
    // get back to its prompt before anything else is said to it.
    if (r == zmodem::eResult::Timeout || r == zmodem::eResult::ProtocolError || r == zmodem::eResult::PortError)
        settleAtPrompt(op.h, op.ctx);
    return r;
}

// After a failed or cancelled upload the device may hold part of the file
// (or a wrong one): remove it so nobody takes it for the real thing.
void removeLeftover(cOp &op, const std::string &path)
{
    logf("Removing the incomplete file %s", path.c_str());
    if (simpleCommand(DeleteFile, op.h, path.c_str(), nullptr, op.ctx, true))
        logf("Incomplete file removed");
    else
        logf("Can't remove the incomplete file %s", path.c_str());
}

// Everything of put file after the checks: the data comes from `src`.
int putSource(cOp &op, const char *id, const char *path, const cSource &src, uint64_t size)
{
    vk_handle_t h = op.h;
    vk_ctx_t ctx = op.ctx;
    sDialect d;
    if (!d.load(ctx))
        return op.fail("Can't get context data");
    logf("res_set_file: %s ", idText(path));
    logf("Using device of type: %s", idText(id));
    logf("uploading...");
    if (!*path)
        return op.fail("Bad device path");
    if (!safeDeviceText(path))
        return op.fail("Bad device path");
    if (size > kMaxDeviceFile)
        return op.fail("File of %llu bytes is larger than a device holds (%llu bytes at most): not sent",
                       static_cast<unsigned long long>(size), static_cast<unsigned long long>(kMaxDeviceFile));
    // Read it all once before the device is touched: a file that cannot be
    // read fails here, and the verify checksum is ready.
    uint16_t crc = 0xFFFF;
    {
        std::unique_ptr<uint8_t[]> buf(new uint8_t[64 * 1024]);
        for (uint64_t off = 0; off < size;) {
            const size_t n = size_t(std::min<uint64_t>(64 * 1024, size - off));
            if (!src(off, buf.get(), n))
                return op.fail("Can't read the file to upload at offset %llu: nothing sent",
                               static_cast<unsigned long long>(off));
            crc = zmodem::crc16(buf.get(), n, crc);
            off += n;
        }
    }

    logf("Send putfile command");
    if (!serialFlush(h))
        return op.fail("Can't flush uart");
    const std::string full = path;
    const size_t slash = full.rfind('/');
    std::string dir = slash == std::string::npos ? std::string() : full.substr(0, slash);
    if (dir.empty())
        dir = "/";   // no directory, or the root itself
    const std::string name = slash == std::string::npos ? full : full.substr(slash + 1);
    if (name.empty())
        return op.fail("Bad device path");
    const std::string stored = dir == "/" ? "/" + name : dir + "/" + name;
    // Every command of the upload is checked before the first is sent.
    {
        std::string bad = deviceLineProblem("file_verify " + quoteArgument(full) + " 65535\r");
        for (int attempt = 0; attempt < 2 && bad.empty(); ++attempt)
            bad = deviceLineProblem(d.command(PutFile, attempt, dir.c_str()));
        if (!bad.empty())
            return op.fail("%s: not sent", bad.c_str());
    }

    bool open = false;
    for (int attempt = 0; attempt < 2 && !open; ++attempt) {
        logf(d.firstForm(PutFile, attempt) ? "Try send command fs__file_put ... " : "Try send command putfile ... ");
        const std::string cmd = d.command(PutFile, attempt, dir.c_str());
        if (!serialWrite(h, cmd))
            return op.fail("Can't send session start command");
        logf("Wait session open...");
        cTextWait w(h, ctx);
        w.setEcho(cmd, false);
        // Any other answer ends with the prompt: the device refused the directory.
        const int r = w.wait({{"Upload directory set"}, {"Unknown"}, {"CLI>"}}, 60000, 3000);
        if (r == 0) {
            logf("Session open");
            d.succeeded(PutFile, attempt);
            open = true;
        } else if (r == 1) {
            logf("Command not supported");
            // Its prompt follows; take it so the next form's wait does not see it.
            w.setSearchFrom(w.foundAt());
            if (w.wait({{"CLI>"}}, 1000, 100) == cTextWait::Cancelled)
                return op.cancel();
        } else if (r == 2) {
            const size_t from = w.answerStart();
            std::string answer = w.text().substr(from, w.foundAt() - from);
            while (!answer.empty() && std::strchr("\r\n ", answer.front()))
                answer.erase(0, 1);
            while (!answer.empty() && std::strchr("\r\n ", answer.back()))
                answer.pop_back();
            d.store(ctx);
            return op.fail("Upload directory refused by the device: %s",
                           answer.empty() ? "(no answer)" : answer.c_str());
        } else if (r == cTextWait::ReadError) {
            return op.fail("Read error");
        } else if (r == cTextWait::Cancelled) {
            return op.cancel();
        } else {
            logf("Timeout");
        }
    }
    if (!d.store(ctx))
        return op.fail("Can't set context data");
    if (!open)
        return op.fail("Upload session not opened");
    if (!sleepUnlessCancelled(1000, ctx)) {
        // The device's receiver waits for us: tell it, then take its prompt.
        cHostTransport t(h, ctx);
        zmodem::sendCancel(t);
        settleAtPrompt(h, ctx);
        return op.cancel();
    }

    logf("Upload file: %s ", name.c_str());
    zmodem::sSendInfo info;
    const zmodem::eResult r = sendSource(op, name, src, size, 100, &info);
    if (r == zmodem::eResult::Cancelled) {
        if (info.accepted)
            removeLeftover(op, stored);
        return op.cancel();
    }
    if (r != zmodem::eResult::Ok) {
        if (info.accepted && r != zmodem::eResult::Skipped)
            removeLeftover(op, stored);
        setStatus(VK_STATUS_FAILED, ctx);
        return 0;
    }
    logf("Return cmd mode");
    const eStep back = returnToCmd(op);
    if (back == eStep::Cancelled)
        return op.cancel();
    if (back != eStep::Ok) {
        setStatus(VK_STATUS_FAILED, ctx);
        return 0;
    }

    logf("Verify file");
    serialFlush(h);
    logf("Use new verify command");
    const std::string cmd = "file_verify " + quoteArgument(full) + " " + std::to_string(crc) + "\r";
    bool writeFailed = false;
    const eStep v = verify(op, cmd, &writeFailed);
    if (v == eStep::Cancelled)
        return op.cancel();
    if (writeFailed)
        return op.fail("Can't send verify command");
    if (v != eStep::Ok) {
        removeLeftover(op, stored);
        setStatus(VK_STATUS_FAILED, ctx);
        return 0;
    }
    progress(100, ctx);
    setStatus(VK_STATUS_OK, ctx);
    return 1;
}

int putFile(vk_handle_t h, const char *id, const char *path, const unsigned char *data, uint32_t size, vk_ctx_t ctx)
{
    cOp op{h, ctx};
    if (!data) {
        logf("res_set_file: %s ", idText(path));
        return op.fail("No data to upload");
    }
    const cSource mem = [data](uint64_t off, uint8_t *buf, size_t n) {
        std::memcpy(buf, data + off, n);
        return true;
    };
    return putSource(op, id, path, mem, size);
}

uint64_t maxFileSize()
{
    return kMaxDeviceFile;
}

int putFileStream(vk_handle_t h, const char *id, const char *path, uint64_t size,
                  int (*read)(void *cookie, uint64_t offset, unsigned char *buffer, uint32_t count), void *cookie,
                  vk_ctx_t ctx)
{
    cOp op{h, ctx};
    if (!read) {
        logf("res_set_file: %s ", idText(path));
        return op.fail("No data to upload");
    }
    const cSource src = [read, cookie](uint64_t off, uint8_t *buf, size_t n) {
        return read(cookie, off, buf, uint32_t(n)) == 1;
    };
    return putSource(op, id, path, src, size);
}

// Sends a session command and waits for its answer text.
int sessionCommand(cOp &op, const char *cmd, const char *answer, long long waitMs, uint32_t readMs)
{
    if (!serialWrite(op.h, cmd, uint32_t(std::strlen(cmd))))
        return -10;
    cTextWait w(op.h, op.ctx);
    w.setEcho(cmd, false);
    return w.wait({{answer}}, waitMs, readMs);
}

int putResList(vk_handle_t h, const char *id, const char *targetDir, const _vk_res_data_t *list, vk_ctx_t ctx)
{
    (void)targetDir;   // the session decides where files go
    cOp op{h, ctx};
    logf("Using device of type: %s", idText(id));
    logf("uploading...");
    if (!list)
        return op.fail("Empty resource list");
    for (const _vk_res_data_t *r = list; r; r = r->next)
        if (!r->name || !*r->name || !safeDeviceText(r->name) || (!r->data && r->size)
            || !deviceLineProblem(std::string("VERIFY ") + r->name + " 65535\r").empty())
            return op.fail("Bad resource record '%s'", r->name && safeDeviceText(r->name) ? r->name : "");

    logf("Session start");
    serialFlush(h);
    int r = sessionCommand(op, "session start\r", "Session open\r\n", 60000, 3000);
    if (r == -10)
        return op.fail("Can't send session start command");
    if (r == cTextWait::Cancelled)
        return op.cancel();
    if (r != 0)
        return op.fail("Session not opened");
    logf("Session open");

    logf("Get session path...");
    serialFlush(h);
    std::string sessionPath;
    {
        const char *cmd = "session path_get\r";
        if (!serialWrite(h, cmd, uint32_t(std::strlen(cmd))))
            return op.fail("Can't send session path command");
        cTextWait w(h, ctx);
        w.setEcho(cmd, false);
        const vk::Deadline dl(5000);
        r = w.wait({{"Path:"}}, 5000, 100);
        if (r == cTextWait::Cancelled)
            return op.cancel();
        if (r == 0) {
            const size_t from = w.foundAt() + 5;
            w.setSearchFrom(from);
            const int e = w.wait({{"\r"}, {"\n"}}, std::max<long long>(1, dl.remainingMs()), 100);
            if (e == cTextWait::Cancelled)
                return op.cancel();
            const size_t end = e >= 0 ? w.foundAt() : w.text().size();
            sessionPath = w.text().substr(from, end - from);
            const size_t a = sessionPath.find_first_not_of(" \t");
            sessionPath = a == std::string::npos ? std::string() : sessionPath.substr(a);
            while (!sessionPath.empty() && (sessionPath.back() == ' ' || sessionPath.back() == '\t'))
                sessionPath.pop_back();
        }
    }
    const bool newVerify = !sessionPath.empty() && safeDeviceText(sessionPath.c_str());
    if (newVerify) {
        logf("Session path received");
        logf("Session path ready");
    } else {
        logf("Use old verify command");
    }
    if (!sleepUnlessCancelled(1000, ctx))
        return op.cancel();

    for (const _vk_res_data_t *rec = list; rec; rec = rec->next) {
        const uint16_t crc = verifyCrc(rec->data, rec->size);
        const std::string cmd = newVerify
            ? "FS__FILE_VERIFY " + sessionPath + "/" + rec->name + " " + std::to_string(crc) + "\r"
            : std::string("VERIFY ") + rec->name + " " + std::to_string(crc) + "\r";
        const std::string bad = deviceLineProblem(cmd);
        if (!bad.empty())
            return op.fail("%s: not sent", bad.c_str());
        static const unsigned char kNoData = 0;
        bool sent = false;
        for (int attempt = 0; attempt < 3 && !sent; ++attempt) {
            logf("Upload file: %s ", rec->name);
            const unsigned char *bytes = rec->data ? rec->data : &kNoData;
            const cSource mem = [bytes](uint64_t off, uint8_t *buf, size_t n) {
                std::memcpy(buf, bytes + off, n);
                return true;
            };
            const zmodem::eResult z = sendSource(op, rec->name, mem, rec->size, 90, nullptr);
            if (z == zmodem::eResult::Cancelled)
                return op.cancel();
            const eStep back = returnToCmd(op);
            if (back == eStep::Cancelled)
                return op.cancel();
            if (z != zmodem::eResult::Ok || back != eStep::Ok)
                continue;
            logf("Verify file");
            bool writeFailed = false;
            const eStep v = verify(op, cmd, &writeFailed);
            if (v == eStep::Cancelled)
                return op.cancel();
            if (writeFailed)
                return op.fail("Can't send verify command");
            sent = v == eStep::Ok;
        }
        if (!sent)
            return op.fail("Max send retry execed");
    }

    logf("End params list");
    const eStep back = returnToCmd(op);
    if (back == eStep::Cancelled)
        return op.cancel();
    logf("Session stop");
    r = sessionCommand(op, "session stop\r", "Session close", 10000, 300);
    if (r == -10)
        return op.fail("Can't send session stop command");
    if (r == cTextWait::Cancelled)
        return op.cancel();
    if (r != 0)
        return op.fail("Can't stop session");
    progress(100, ctx);
    setStatus(VK_STATUS_OK, ctx);
    return 1;
}

_vk_res_data_t *makeRecord(const char *name, const char *text)
{
    _vk_res_data_t *r = static_cast<_vk_res_data_t *>(std::calloc(1, sizeof(_vk_res_data_t)));
    if (!r)
        return nullptr;
    const size_t n = std::strlen(text);
    r->name = copyText(name);
    r->data = static_cast<unsigned char *>(std::malloc(n));
    if (!r->name || !r->data) {
        std::free(r->name);
        std::free(r->data);
        std::free(r);
        return nullptr;
    }
    std::memcpy(r->data, text, n);
    r->size = uint32_t(n);
    return r;
}

int getResList(vk_handle_t h, const char *id, const char *path, _vk_res_data_t **out, vk_ctx_t ctx)
{
    (void)h;
    (void)path;
    logf("Using device of type: %s", idText(id));
    logf("downloading...");
    if (!out)
        return 0;
    _vk_res_data_t *first = makeRecord("values.lua", "print(1)");
    _vk_res_data_t *second = makeRecord("shared.lua", "print(2)");
    if (!first || !second) {
        for (_vk_res_data_t *r : {first, second})
            if (r) {
                std::free(r->name);
                std::free(r->data);
                std::free(r);
            }
        *out = nullptr;
        return 0;
    }
    first->next = second;
    *out = first;
    for (int p = 1; p <= 100; ++p) {
        if (cancelled(ctx)) {
            setStatus(VK_STATUS_CANCELLED, ctx);
            break;
        }
        progress(p, ctx);
        sleepMs(20);
    }
    return 1;
}

} // namespace

const _iRes kResTable = {getResList, putResList, getFile,     putFile,     beginTransfer, endTransfer,
                         listDir,    deleteFile, deleteDir,   makeDir,     maxFileSize,   putFileStream,
                         getFileStream};
const uint32_t kResEntries = sizeof(_iRes) / sizeof(void (*)(void));

} // namespace gb
