/*
 * A socket pair joins the plugin, which gets `port` with the host end, to a background thread that
 * reads the far end. Pin changes reported through the fake host reach `onPin`. A falling RESET
 * there picks the next state from the BOOT level, a pending test program and the stored boot area.
 * In Boot0 the thread cuts the byte stream into frames and answers each one. In BootLoader it runs
 * ZMODEM receives until both files are in. Tests change the atomic fault fields at any time and
 * read the record fields under `mutex`, which the thread also holds while it updates them.
 */
#pragma once
// A chip for firmware-programming tests, on the far end of a socket pair: the
// boot0 loader that a falling RESET with BOOT high starts (XLOADER frames
// checked and answered 0x55 0xAA or 0xAA 0x55, acting by the program's size),
// the EON test program's output on the next reset, and the second-stage boot
// loader (ZMODEM commands with numeric answers, tst.bin and map.bin, then
// "Exit code:" and the code). Each behaviour the tests vary is a field.
#include "fakehost.h"
#include "zmodem.h"
#include "vkbase/timescale.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fake {

class cBootDevice
{
public:
    // Faults and answers.
    std::atomic<int> nackFrames{0};        // refuse this many frames (negative: every frame)
    // Makes the test program's report end with the NOR failure line instead of the OK line.
    std::atomic<bool> eonFails{false};
    // Sent as one raw character after "Exit code:", so the number is the byte value and not
    // decimal text.
    std::atomic<int> exitCode{3};
    std::atomic<uint32_t> startAddr{0x100000};
    std::atomic<uint32_t> fwVer{0x104};
    std::atomic<bool> appMode{false};      // WHO_IS_THERE answers 0
    // Progress text the boot loader prints while it writes the flash, before "Exit code:".
    std::atomic<int> progressLines{0};

    // What happened.
    std::mutex mutex;
    std::vector<size_t> frames;            // image sizes of accepted frames
    // Counts frames refused for a bad header or CRC, for a forced refusal through nackFrames, or
    // for a bad payload block.
    int badFrames = 0;
    int erasures = 0;
    // Written by payload frames and grown with 0xFF. A non-empty area lets a plain reset at 921600
    // baud start the boot loader.
    std::vector<uint8_t> bootArea;
    // Every ZMODEM command received, in order, unknown ones included.
    std::vector<std::string> commands;
    // Contents of tst.bin and map.bin; a file with any other name lands in map.
    std::string app, map;

    // Passed to the plugin; its fd is the host end of the socket pair, and its baud changes only
    // through the fake serial interface.
    sPort port;

    // Takes over host.onGpio, so only the most recent device sees pin changes; the thread starts
    // at once.
    explicit cBootDevice(cHost &host, const char *bootPin = "BOOT", const char *resetPin = "RESET")
        : m_boot(bootPin), m_reset(resetPin)
    {
        int sv[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) == 0) {
            m_fd = sv[0];
            port.fd = sv[1];
        }
        host.onGpio = [this](const std::string &line, int state) { onPin(line, state); };
        m_thread = std::thread([this] { run(); });
    }
    ~cBootDevice()
    {
        // The loop polls in 5 ms steps and the transport reports cancellation once m_stop is set,
        // so the join returns.
        m_stop = true;
        m_thread.join();
        ::close(m_fd);
        ::close(port.fd);
    }

    // Already in its boot loader, with this boot image stored (a device the
    // host cannot reset is assumed to be there).
    void enterBootLoader(const std::vector<uint8_t> &boot)
    {
        std::lock_guard<std::mutex> l(mutex);
        bootArea = boot;
        // The run loop starts a ZMODEM receive on its next pass, with no reset needed.
        m_state = BootLoader;
    }

    // Little-endian word at the offset, or 0 when fewer than four bytes are stored there; bytes 04
    // 01 00 00 give 0x104.
    uint32_t bootWord(size_t at)
    {
        std::lock_guard<std::mutex> l(mutex);
        if (bootArea.size() < at + 4)
            return 0;
        return uint32_t(bootArea[at]) | uint32_t(bootArea[at + 1]) << 8 | uint32_t(bootArea[at + 2]) << 16
            | uint32_t(bootArea[at + 3]) << 24;
    }

private:
    enum eState { App, Boot0, BootLoader };

    class cTransport : public zmodem::iTransport
    {
    public:
        explicit cTransport(cBootDevice *d) : m_d(d) {}
        bool read(uint8_t *buffer, size_t capacity, size_t *got, unsigned timeoutMs) override
        {
            *got = 0;
            pollfd p{m_d->m_fd, POLLIN, 0};
            const int r = ::poll(&p, 1, int(timeoutMs));
            // A timeout or a poll interrupted by a signal reads zero bytes instead of failing;
            // other poll errors end the transfer.
            if (r <= 0)
                return r == 0 || errno == EINTR;
            const ssize_t n = ::read(m_d->m_fd, buffer, capacity);
            if (n <= 0)
                return false;
            *got = size_t(n);
            return true;
        }
        bool write(const uint8_t *data, size_t size) override { return m_d->send(data, size); }
        // A reset that leaves BootLoader, or shutdown, aborts a receive in progress.
        bool cancelled() override { return m_d->m_stop || m_d->m_state != BootLoader; }
    private:
        cBootDevice *m_d;
    };

    // Writes until every byte is out, retrying on EINTR; a zero write or any other error returns
    // false.
    bool send(const void *data, size_t size)
    {
        const char *p = static_cast<const char *>(data);
        while (size) {
            const ssize_t n = ::write(m_fd, p, size);
            if (n <= 0) {
                if (n < 0 && errno == EINTR)
                    continue;
                return false;
            }
            p += n;
            size -= size_t(n);
        }
        return true;
    }
    bool send(const std::string &s) { return send(s.data(), s.size()); }

    static uint32_t word(const std::string &b, size_t at)
    {
        // Each char is cast through uint8_t so bytes above 0x7F do not sign-extend into the word.
        return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16
            | uint32_t(uint8_t(b[at + 3])) << 24;
    }

    void onPin(const std::string &line, int state)
    {
        if (line == m_boot) {
            m_bootHigh = state != 0;
            return;
        }
        if (line != m_reset)
            return;
        // Only a high-to-low edge acts, and m_resetHigh starts false, so a first report of low
        // does nothing.
        const bool falling = m_resetHigh && state == 0;
        m_resetHigh = state != 0;
        if (!falling)
            return;
        std::lock_guard<std::mutex> l(mutex);
        // Bytes of an unfinished frame are dropped at each reset.
        m_in.clear();
        if (m_bootHigh) {
            m_state = Boot0;
        } else if (m_eonLoaded) {
            m_eonLoaded = false;
            m_state = App;
            send(std::string("EON NOR test\n\rRAM test OK\n\r") + (eonFails ? "Test NOR Fail\n\r" : "Test NOR OK\n\r"));
        } else if (!bootArea.empty() && port.baud == 921600) {
            m_state = BootLoader;
            send("\r\nBOOT1 SDRAM init OK\r\n");
        } else {
            m_state = App;
        }
    }

    // A whole frame in m_in: check it, answer, act by the program's size.
    void frame()
    {
        // Called from the run loop with mutex held. The image length is word 20, the image starts
        // at byte 28, and the CRC-32 in word 16 covers bytes 20 through the end of the image.
        const uint32_t len = word(m_in, 20);
        const std::string image = m_in.substr(28, len);
        const std::string rest = m_in.substr(28 + len);
        const uint32_t crc = zmodem::crc32(reinterpret_cast<const uint8_t *>(m_in.data()) + 20, 8 + len);
        bool ok = word(m_in, 0) == 0xBCD501F4u && word(m_in, 4) == 0x83984073u && crc == word(m_in, 16);
        // The frame is consumed even when refused, so the next one starts right after it.
        m_in = rest;
        // A positive count refuses that many good frames and counts down; a negative count refuses
        // every good frame.
        if (ok && nackFrames != 0) {
            if (nackFrames > 0)
                --nackFrames;
            ok = false;
        }
        if (!ok) {
            ++badFrames;
            send("\xAA\x55", 2);
            return;
        }
        frames.push_back(image.size());
        // Frames with exactly these image sizes clear the stored boot area.
        if (image.size() == 19044 || image.size() == 18760) {
            ++erasures;
            bootArea.clear();
        } else if (image.size() == 30944) {
            m_eonLoaded = true;
        } else if (image.size() > 19072 + 13) {
            const std::string p = image.substr(19072, 13);
            const uint32_t offset = word(p, 0), n = word(p, 4);
            const std::string data = image.substr(19072 + 13);
            if (p[8] != 1 || n != data.size()
                || zmodem::crc32(reinterpret_cast<const uint8_t *>(data.data()), data.size()) != word(p, 9)) {
                ++badFrames;
                send("\xAA\x55", 2);
                return;
            }
            if (bootArea.size() < offset + n)
                bootArea.resize(offset + n, 0xFF);
            std::memcpy(bootArea.data() + offset, data.data(), n);
        }
        send("\x55\xAA", 2);
    }

    void bootLoader()
    {
        cTransport t(this);
        zmodem::sReceiveOptions o;
        // Divided by vk::timeScale(), so a scale of 10 gives 500 ms.
        o.idleMs = (long long)(5000 / vk::timeScale());
        o.onCommand = [this](const std::string &c) -> int32_t {
            std::lock_guard<std::mutex> l(mutex);
            commands.push_back(c);
            if (c == "WHO_IS_THERE")
                return appMode ? 0 : 1;
            if (c == "BOOT_VER")
                return int32_t(bootArea.size() >= 520 ? uint32_t(bootArea[516]) | uint32_t(bootArea[517]) << 8
                                   | uint32_t(bootArea[518]) << 16 | uint32_t(bootArea[519]) << 24 : 0);
            if (c == "HW_VER")
                return 0x103;
            if (c == "FW_VER")
                return int32_t(fwVer.load());
            if (c == "START_ADDR")
                return int32_t(startAddr.load());
            return -1;
        };
        zmodem::sReceived rx;
        // On failure, or when no file name came back, the run loop calls again while the state is
        // still BootLoader.
        if (zmodem::receive(t, &rx, o) != zmodem::eResult::Ok || rx.name.empty())
            return;
        std::lock_guard<std::mutex> l(mutex);
        (rx.name == "tst.bin" ? app : map).assign(rx.data.begin(), rx.data.end());
        // Progress lines and the exit code are sent only once both files are stored. The state
        // then leaves BootLoader, so no further receive starts.
        if (!app.empty() && !map.empty()) {
            m_state = App;
            for (int i = 0; i < progressLines; ++i)
                send("Writing flash block " + std::to_string(i) + " of " + std::to_string(progressLines.load()) + "\r\n");
            send(std::string("\r\nExit code:") + char(exitCode.load()) + "\r\n");
        }
    }

    void run()
    {
        char buf[65536];
        while (!m_stop) {
            if (m_state == BootLoader) {
                bootLoader();
                continue;
            }
            pollfd p{m_fd, POLLIN, 0};
            // The short wait lets the loop notice m_stop and state changes quickly.
            if (::poll(&p, 1, 5) <= 0)
                continue;
            const ssize_t n = ::read(m_fd, buf, sizeof(buf));
            if (n <= 0)
                break;
            std::lock_guard<std::mutex> l(mutex);
            // Bytes that arrive outside Boot0 are read and thrown away.
            if (m_state != Boot0)
                continue;
            m_in.append(buf, size_t(n));
            // Handles every complete frame in the buffer: the 28-byte header plus the declared
            // image length.
            while (m_in.size() >= 28 && m_in.size() >= 28 + word(m_in, 20))
                frame();
        }
    }

    std::string m_boot, m_reset;
    int m_fd = -1;
    std::atomic<bool> m_stop{false};
    // Read without the lock by the thread and the transport; onPin and enterBootLoader set it
    // under mutex.
    std::atomic<int> m_state{App};
    std::atomic<bool> m_bootHigh{false}, m_resetHigh{false};
    bool m_eonLoaded = false;
    std::string m_in;
    std::thread m_thread;
};

} // namespace fake
