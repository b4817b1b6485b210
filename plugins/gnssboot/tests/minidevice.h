/*
 * Simulates the device end of a serial link for the plug-in tests. The constructor makes a Unix
 * socket pair, gives one end to `port` for the plug-in, and serves the other end on a background
 * thread running run(). run() reads bytes in a log mode until it sees "cli\r\n", then gathers
 * typed lines up to '\r' and passes each one to runCommand(), which checks the tests' custom
 * answers before the built-in file-system commands. A get, a put or a started session leaves
 * m_pending set; the next turn of the loop then hands the socket to transfer(), which drives the
 * ZMODEM engine through cTransport and returns to command mode afterwards. runCommand and transfer
 * touch the shared containers under `mutex`, and the tests may flip the atomic flags at any
 * moment.
 */
#pragma once
// A small tracker for unit tests, on the far end of a socket pair: answers
// "cli\r\n" with the CLI greeting, echoes typed text, runs file-system
// commands of either dialect on an in-memory file system and moves files with
// our own ZMODEM engine. Each behaviour the tests vary is a flag.
#include "fakehost.h"
#include "restransfer.h"
#include "zmodem.h"
#include "vkbase/timescale.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fake {

class cMiniDevice
{
public:
    // These are bit flags. First marks the form each built-in checks first (dir, del, rm, mk,
    // fs__file_get, FS__FILE_PUT), Fs marks the other form, and Both (3) is their union, so
    // knows() can test a single bit.
    enum eDialect { First = 1, Fs = 2, Both = 3 };

    // Answers: what a command prints before the prompt; `prompt` false leaves it out.
    struct sAnswer
    {
        std::string text;
        // False is used for commands whose ZMODEM stream or later output takes the place of the
        // prompt, so the plug-in sees no "CLI>" there.
        bool prompt = true;
    };

    // With the default Both, every built-in accepts either spelling; Fs alone (2) makes every
    // first-listed form answer "Unknown command".
    std::atomic<int> dialect{Both};
    // In Cli mode each typed character is sent back, '\r' as "\r\n", and '\n' is dropped.
    std::atomic<bool> echo{true};
    std::atomic<bool> silent{false};          // says nothing at all
    // Every read is discarded until resetPulse() sets m_resetSeen. The flag then clears itself and
    // the device goes back to log mode, so "cli\r\n" has to arrive again.
    std::atomic<bool> silentUntilReset{false};
    // Forces "VERIFY:FAIL" even when the file exists and its CRC matches.
    std::atomic<bool> verifyFails{false};
    // False makes all three verify spellings answer as unknown commands.
    std::atomic<bool> knowsVerify{true};
    // False makes "session path_get" answer with the unknown-command text instead of the session
    // directory.
    std::atomic<bool> sessionPath{true};
    std::atomic<int> flipUploadByte{-1};      // corrupt this offset of the next received file once
    // Custom answers by exact command line (checked before the built-ins).
    std::map<std::string, sAnswer> answers;
    // Keys are absolute paths such as "/data/f.bin". Received files overwrite any earlier entry,
    // and nothing checks that the parent is listed in `dirs`.
    std::map<std::string, std::string> files;  // path -> content
    // Starts with the root only. "mk" inserts a directory without looking for its parent, and "rm"
    // removes just the entry, not the files under it.
    std::set<std::string> dirs{"/"};
    // Each line given to runCommand is appended, including empty lines and lines answered from
    // `answers`. A bare "cli" in command mode is not recorded.
    std::vector<std::string> commands;        // every command line received
    // Guards answers, files, dirs and commands between the device thread and the test thread.
    std::mutex mutex;

    // The descriptors are assigned before the thread starts, so run() never sees them change. If
    // socketpair fails, m_fd keeps -1.
    cMiniDevice()
    {
        int sv[2];
        // SOCK_CLOEXEC keeps both ends out of any child process.
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) == 0) {
            m_fd = sv[0];
            // The plug-in side. Tests pass the address of `port` as the handle.
            port.fd = sv[1];
        }
        m_thread = std::thread([this] { run(); });
    }
    // m_stop is seen by run() within one 20 ms poll and by cTransport::cancelled(), so a running
    // ZMODEM transfer ends as well. The join comes before the closes so the thread never touches a
    // closed descriptor.
    ~cMiniDevice()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_fd);
        ::close(port.fd);
    }

    // Writes text on the device's side, as its log would.
    bool say(const std::string &s) { return send(s); }

    // Pulls RESET low again: the device boots and answers afterwards.
    void resetPulse() { m_resetSeen = true; }

    // Returns a copy taken under the lock, so the caller can compare sizes before and after a call
    // without racing the device thread.
    std::vector<std::string> received()
    {
        std::lock_guard<std::mutex> l(mutex);
        return commands;
    }

    sPort port;

private:
    // Lets the ZMODEM engine read and write the device's socket end directly, bypassing the line
    // reader in run().
    class cTransport : public zmodem::iTransport
    {
    public:
        explicit cTransport(cMiniDevice *d) : m_d(d) {}
        // A poll time-out or an EINTR counts as a successful read of zero bytes, which leaves the
        // decision to retry to the engine. Any other poll error, or end of stream or a read error,
        // returns false.
        bool read(uint8_t *buffer, size_t capacity, size_t *got, unsigned timeoutMs) override
        {
            *got = 0;
            pollfd p{m_d->m_fd, POLLIN, 0};
            const int r = ::poll(&p, 1, int(timeoutMs));
            if (r <= 0)
                return r == 0 || errno == EINTR;
            const ssize_t n = ::read(m_d->m_fd, buffer, capacity);
            if (n <= 0)
                return false;
            *got = size_t(n);
            return true;
        }
        // Goes through send(), so partial writes are resumed until the whole frame is out.
        bool write(const uint8_t *data, size_t size) override { return m_d->send(std::string(reinterpret_cast<const char *>(data), size)); }
        // The engine stops as soon as the device is being destroyed.
        bool cancelled() override { return m_d->m_stop; }
    private:
        cMiniDevice *m_d;
    };

    // Loops over short writes and retries on EINTR. A zero-byte write or any other error returns
    // false, leaving part of `s` unsent.
    bool send(const std::string &s)
    {
        size_t off = 0;
        while (off < s.size()) {
            const ssize_t n = ::write(m_fd, s.data() + off, s.size() - off);
            if (n <= 0) {
                if (n < 0 && errno == EINTR)
                    continue;
                return false;
            }
            off += size_t(n);
        }
        return true;
    }

    // firstDialect is true when the line used the first-listed form. Only the matching bit of
    // `dialect` decides the answer, not `word`. For example, with dialect Fs (2), "dir /" gives 2
    // & 1 = 0, so it is unknown, while "FS__DIR_LIST /" gives 2 & 2, so it is accepted.
    bool knows(const std::string &word, bool firstDialect)
    {
        (void)word;
        return dialect & (firstDialect ? First : Fs);
    }

    // `from` is clamped to the line length, so a line with no space (find returns npos) yields "".
    // Spaces are trimmed and one pair of enclosing quotes is removed: from "del \"/a b\"" with
    // from = 3, the result goes "\"/a b\"" then "/a b".
    static std::string arg(const std::string &line, size_t from)
    {
        std::string a = line.substr(std::min(from, line.size()));
        while (!a.empty() && a.front() == ' ')
            a.erase(0, 1);
        while (!a.empty() && a.back() == ' ')
            a.pop_back();
        if (a.size() >= 2 && a.front() == '"' && a.back() == '"')
            a = a.substr(1, a.size() - 2);
        return a;
    }

    // The word must be followed by a space or the end of the line, so "dirx" does not match "dir".
    // The comparison is case-sensitive, which keeps "fs__file_get" and "FS__FILE_PUT" apart from
    // other spellings.
    static bool starts(const std::string &line, const char *word)
    {
        const size_t n = std::strlen(word);
        return line.compare(0, n, word) == 0 && (line.size() == n || line[n] == ' ');
    }

    // Records the line, then returns a custom answer for an exact match. Otherwise the line goes
    // to the built-ins, and anything unrecognised gets the "Unknown command" text with a prompt.
    sAnswer runCommand(const std::string &line)
    {
        {
            // A custom answer wins even over a line a built-in would handle, as in the tests' "mk
            // /ro" refusal.
            std::lock_guard<std::mutex> l(mutex);
            commands.push_back(line);
            auto it = answers.find(line);
            if (it != answers.end())
                return it->second;
        }
        const std::string unknown = "Unknown command: " + line + "\r\n";
        // The second lock is held for the whole dispatch, because every built-in below reads or
        // changes files, dirs or the session fields.
        std::lock_guard<std::mutex> l(mutex);
        if (starts(line, "dir") || starts(line, "FS__DIR_LIST")) {
            if (!knows("dir", starts(line, "dir")))
                return {unknown};
            // A listing ends with the flag " f", which is cut off and the remainder trimmed again:
            // "dir /yaffs f" gives "/yaffs f" and then "/yaffs".
            std::string path = arg(line, line.find(' '));
            if (path.size() > 2 && path.compare(path.size() - 2, 2, " f") == 0)
                path = arg(path.substr(0, path.size() - 2), 0);
            if (!dirs.count(path))
                return {"Can't open dir\r\n"};
            std::string out;
            // Root gets "/" rather than "//", so "/a.txt" lists as "a.txt".
            const std::string prefix = path == "/" ? "/" : path + "/";
            // Only direct children are printed, meaning nothing after the prefix may hold a '/'.
            // Under "/d", "/d/e" prints as "e", but "/d/e/f" is skipped.
            for (const auto &d : dirs)
                if (d != path && d.compare(0, prefix.size(), prefix) == 0 && d.find('/', prefix.size()) == std::string::npos)
                    out += "|" + d.substr(prefix.size()) + "*drw*1500000000|\n\r";
            // Files get a fourth field, their byte count: "/a.txt" holding "abc" prints
            // "|a.txt*-rw*1500000000*3|\n\r".
            for (const auto &f : files)
                if (f.first.compare(0, prefix.size(), prefix) == 0 && f.first.find('/', prefix.size()) == std::string::npos)
                    out += "|" + f.first.substr(prefix.size()) + "*-rw*1500000000*" + std::to_string(f.second.size()) + "|\n\r";
            return {out.empty() ? "Dir empty\r\n" : out};
        }
        if (starts(line, "del") || starts(line, "FS__FILE_REMOVE")) {
            if (!knows("del", starts(line, "del")))
                return {unknown};
            const std::string p = arg(line, line.find(' '));
            // erase() returns the number removed, so a missing path gives the failure text.
            return {files.erase(p) ? "file is deleted\r\n" : "Can't delete file\r\n"};
        }
        if (starts(line, "rm") || starts(line, "FS__DIR_REMOVE")) {
            if (!knows("rm", starts(line, "rm")))
                return {unknown};
            const std::string p = arg(line, line.find(' '));
            return {dirs.erase(p) ? "directory is deleted\r\n" : "Can't delete directory\r\n"};
        }
        if (starts(line, "mk") || starts(line, "FS__DIR_CREATE")) {
            if (!knows("mk", starts(line, "mk")))
                return {unknown};
            // Always reports success; inserting an existing directory leaves the set unchanged.
            dirs.insert(arg(line, line.find(' ')));
            return {"directory created\r\n"};
        }
        if (starts(line, "fs__file_get") || starts(line, "getfile")) {
            if (!knows("get", starts(line, "fs__file_get")))
                return {unknown};
            // No text and no prompt: the next loop turn runs transfer(), which streams the file or
            // prints "No such file", and then prints the prompt itself.
            m_pending = Send;
            m_pendingPath = arg(line, line.find(' '));
            return {"", false};
        }
        if (starts(line, "FS__FILE_PUT") || starts(line, "putfile")) {
            if (!knows("put", starts(line, "FS__FILE_PUT")))
                return {unknown};
            // For a put the argument is the directory the received file will be stored in, not the
            // file's own path.
            m_pending = Receive;
            m_pendingPath = arg(line, line.find(' '));
            return {"Upload directory set\r\n", false};
        }
        // "VERIFY" takes a name relative to the session directory. The other two spellings take a
        // path that gets a leading '/' if it lacks one. The last space-separated token is the
        // decimal CRC: "file_verify /data/f.bin 123" splits into "/data/f.bin" and 123.
        if (starts(line, "file_verify") || starts(line, "FS__FILE_VERIFY") || starts(line, "VERIFY")) {
            if (!knowsVerify)
                return {unknown};
            const std::string a = arg(line, line.find(' '));
            const size_t sp = a.rfind(' ');
            std::string path = a.substr(0, sp);
            if (starts(line, "VERIFY"))
                path = m_sessionDir + "/" + path;
            else if (path.empty() || path[0] != '/')
                path = "/" + path;
            const unsigned crc = unsigned(std::stoul(a.substr(sp + 1)));
            auto it = files.find(path);
            // The CRC is computed by gb::verifyCrc, the same function the tests use to build the
            // expected verify line.
            const bool ok = it != files.end() && !verifyFails
                && gb::verifyCrc(reinterpret_cast<const uint8_t *>(it->second.data()), it->second.size()) == crc;
            return {ok ? "VERIFY:OK\r\n" : "VERIFY:FAIL\r\n"};
        }
        if (line == "session start") {
            // While a session is open, run() watches the input for the start of a ZMODEM hex
            // header with frame type 00 and switches to receiving into m_sessionDir.
            m_session = true;
            return {"Session open\r\n"};
        }
        if (line == "session path_get")
            return {sessionPath ? "Path: " + m_sessionDir + "\r\n" : unknown};
        if (line == "session stop") {
            m_session = false;
            return {"Session close\r\n"};
        }
        // A bare Enter prints only the prompt.
        if (line.empty())
            return {""};
        return {unknown};
    }

    // Runs one ZMODEM exchange on the device thread and always clears m_pending at the end, so
    // run() goes back to reading command lines.
    void transfer()
    {
        cTransport t(this);
        zmodem::sOptions o;
        // Patient in real time whatever the scale: a busy test machine must
        // not make the device give up where the host would not.
        o.idleMs = (long long)(5000 / vk::timeScale());
        if (m_pending == Send) {
            std::string data;
            {
                std::lock_guard<std::mutex> l(mutex);
                auto it = files.find(m_pendingPath);
                // A missing file answers with text and a prompt, with no ZMODEM at all, so the
                // plug-in can recognise the refusal without waiting.
                if (it == files.end()) {
                    m_pending = None;
                    send("No such file\r\nCLI>");
                    return;
                }
                data = it->second;
            }
            // Only the part after the last '/' is announced. A path without '/' gives rfind =
            // npos, and npos + 1 wraps to 0, so the whole path is used.
            const std::string name = m_pendingPath.substr(m_pendingPath.rfind('/') + 1);
            zmodem::sendFile(t, name, reinterpret_cast<const uint8_t *>(data.data()), data.size(), o);
            // The prompt follows whatever sendFile returned, so the line is ready for the next
            // command either way.
            send("\r\nCLI>");
        } else {
            zmodem::sReceiveOptions ro;
            // Copies only the sOptions base part, carrying idleMs into the receive options.
            static_cast<zmodem::sOptions &>(ro) = o;
            ro.initiate = true;
            zmodem::sReceived rx;
            // Nothing is stored unless the engine reports Ok, so an aborted upload leaves `files`
            // as it was.
            if (zmodem::receive(t, &rx, ro) == zmodem::eResult::Ok) {
                std::string content(rx.data.begin(), rx.data.end());
                // exchange(-1) disarms the flip after one received file. An offset beyond the
                // content is ignored, and XOR with 0x01 flips only the lowest bit of that byte.
                const int flip = flipUploadByte.exchange(-1);
                if (flip >= 0 && size_t(flip) < content.size())
                    content[size_t(flip)] ^= 0x01;
                std::lock_guard<std::mutex> l(mutex);
                // A put stores under the directory given to FS__FILE_PUT, a session under
                // m_sessionDir. Root avoids a double slash: dir "/" with name "f" gives "/f", and
                // "/yaffs/session" with "values.lua" gives "/yaffs/session/values.lua".
                const std::string dir = m_pending == Receive ? m_pendingPath : m_sessionDir;
                std::string name = rx.name;
                files[(dir == "/" ? "" : dir) + "/" + name] = content;
            }
        }
        m_pending = None;
    }

    // `in` collects raw bytes for pattern checks, while `line` collects the command being typed.
    // Both are cleared when a command ends.
    void run()
    {
        enum { Log, Cli } mode = Log;
        std::string in;
        std::string line;
        char buf[4096];
        while (!m_stop) {
            // A pending transfer is served before any read, so the ZMODEM bytes that follow the
            // command go to the engine, not to the line reader.
            if (m_pending != None) {
                transfer();
                continue;
            }
            // The bytes already gathered are dropped, and the receive then works on whatever
            // arrives on the socket next.
            if (m_session && in.find("\x18" "B00") != std::string::npos) {
                in.clear();
                line.clear();
                m_pending = SessionReceive;
                continue;
            }
            pollfd p{m_fd, POLLIN, 0};
            // The 20 ms limit bounds how long the destructor's m_stop takes to be noticed.
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const ssize_t n = ::read(m_fd, buf, sizeof(buf));
            // End of stream or a read error ends the thread.
            if (n <= 0)
                break;
            if (silent)
                continue;
            // The read that arrives after the reset is handled in log mode in full, so a "cli\r\n"
            // in it is answered at once.
            if (silentUntilReset) {
                if (!m_resetSeen)
                    continue;
                silentUntilReset = false;
                mode = Log;
            }
            for (ssize_t i = 0; i < n; ++i) {
                const char c = buf[i];
                in += c;
                // The rest of this read is not processed once the header start is seen in a
                // session.
                if (m_session && in.find("\x18" "B00") != std::string::npos)
                    break;
                if (mode == Log) {
                    // In log mode nothing is echoed; `in` just grows until it ends in "cli\r\n",
                    // which is answered with the greeting and prompt.
                    if (in.size() >= 5 && in.compare(in.size() - 5, 5, "cli\r\n") == 0) {
                        send("cli\r\n\r\nCLI>\n");
                        mode = Cli;
                        in.clear();
                    }
                    continue;
                }
                if (echo) {
                    if (c == '\r')
                        send("\r\n");
                    else if (c != '\n')
                        send(std::string(1, c));
                }
                // Ignoring '\n' lets both "\r" and "\r\n" end a command.
                if (c == '\n')
                    continue;
                if (c != '\r') {
                    line += c;
                    continue;
                }
                const std::string cmd = line;
                line.clear();
                in.clear();
                // Re-entering the CLI in command mode just reprints the prompt and is not
                // recorded.
                if (cmd == "cli") {
                    send("\r\nCLI>\n");
                    continue;
                }
                const sAnswer a = runCommand(cmd);
                send(a.text + (a.prompt ? "CLI>" : ""));
                if (m_pending != None)
                    break;   // the rest of the input belongs to the transfer
            }
            // With the session header seen, the top of the loop switches to SessionReceive before
            // the next read.
            if (m_session && in.find("\x18" "B00") != std::string::npos)
                continue;
        }
    }

    // None means read commands. Send follows a get, Receive follows a put, and SessionReceive
    // starts when a session stream begins.
    enum ePending { None, Send, Receive, SessionReceive };
    int m_fd = -1;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_resetSeen{false};
    std::atomic<int> m_pending{None};
    // Holds the file to send for Send and the target directory for Receive. It is only touched on
    // the device thread.
    std::string m_pendingPath;
    // Fixed session directory, used by "VERIFY", "session path_get" and session uploads.
    std::string m_sessionDir = "/yaffs/session";
    std::atomic<bool> m_session{false};
    std::thread m_thread;
};

} // namespace fake
