// Our ZMODEM engine as a program of its own, used like lrzsz's: the tty is
// standard input and output. The whole-process benchmark runs it where sz or
// rz would run, so both sides pay for starting, reading and writing files.
// The tty is set up and read as the port library does it for the program.
//
//   zmodem_peer send FILE      send FILE (stored under its base name)
//   zmodem_peer receive        receive one file into the current folder
#include "portio/ttyfd.h"
#include "zmodem.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

class cTty : public zmodem::iTransport
{
public:
    explicit cTty(int fd) : m_fd(fd)
    {
        // Set up like the program's port, on the terminal side of a pty (or
        // a real tty). On the master side only the reads stop blocking: the
        // master's terminal settings are the other side's, and changing them
        // would pull the mode from under the peer's program.
        termios t{};
        m_terminalSide = ptsname(fd) == nullptr && tcgetattr(fd, &t) == 0;
        if (m_terminalSide)
            port::makeRawTty(fd, &t);
        else
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    bool read(uint8_t *buffer, size_t capacity, size_t *got, unsigned timeoutMs) override
    {
        const long n = port::readTty(m_fd, buffer, capacity, timeoutMs);
        *got = n > 0 ? size_t(n) : 0;
        return n >= 0;
    }
    bool write(const uint8_t *data, size_t size) override
    {
        while (size > 0) {
            const ssize_t n = ::write(m_fd, data, size);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                if (errno != EAGAIN)
                    return false;
                pollfd p{m_fd, POLLOUT, 0};
                ::poll(&p, 1, 100);
                continue;
            }
            data += n;
            size -= size_t(n);
        }
        return true;
    }
    bool cancelled() override { return false; }

    // A program on the master side of a pty (sz) sets its terminal mode
    // through the master, which lands on this side: sz turns on XON/XOFF
    // once the session is open, and with it the line discipline's per-byte
    // input path. When a file starts, set our mode again, as rz does. On a
    // real serial port the other end cannot change it.
    void modeAgain()
    {
        termios t{};
        if (m_terminalSide && tcgetattr(m_fd, &t) == 0)
            port::makeRawTty(m_fd, &t);
    }

private:
    int m_fd;
    bool m_terminalSide = false;
};

// The file to send, read as the transfer needs it through a 64 KiB window
// (as sz reads through its stdio buffer) rather than loaded whole first.
struct sFileSource
{
    FILE *f = nullptr;
    uint64_t size = 0;
    std::vector<uint8_t> window = std::vector<uint8_t>(65536);
    uint64_t windowAt = 0;
    size_t windowLen = 0;

    bool open(const std::string &path)
    {
        f = std::fopen(path.c_str(), "rb");
        if (!f || std::fseek(f, 0, SEEK_END) != 0)
            return false;
        const long n = std::ftell(f);
        size = n < 0 ? 0 : uint64_t(n);
        return n >= 0;
    }
    bool read(uint64_t offset, uint8_t *buffer, size_t count)
    {
        while (count > 0) {
            if (offset < windowAt || offset >= windowAt + windowLen) {
                if (std::fseek(f, long(offset), SEEK_SET) != 0)
                    return false;
                windowAt = offset;
                windowLen = std::fread(window.data(), 1, window.size(), f);
                if (windowLen == 0)
                    return false;
            }
            const size_t n = std::min<size_t>(count, size_t(windowAt + windowLen - offset));
            std::memcpy(buffer, window.data() + (offset - windowAt), n);
            buffer += n;
            offset += n;
            count -= n;
        }
        return true;
    }
    ~sFileSource()
    {
        if (f)
            std::fclose(f);
    }
};

// The received file, written as it arrives under a temporary name and
// renamed when whole, as the program stores a file it gets.
struct sFileSink
{
    std::string name, temp;
    FILE *f = nullptr;

    bool start(const std::string &sent)
    {
        // The name as sent, without any folder: only the current one is written.
        const size_t slash = sent.find_last_of('/');
        name = slash == std::string::npos ? sent : sent.substr(slash + 1);
        if (name.empty() || name == "." || name == "..")
            return false;
        temp = "." + name + ".part";
        f = std::fopen(temp.c_str(), "wb");
        if (f)
            std::setvbuf(f, nullptr, _IOFBF, 1 << 16);
        return f != nullptr;
    }
    bool commit()
    {
        const bool ok = std::fclose(f) == 0;
        f = nullptr;
        return ok && std::rename(temp.c_str(), name.c_str()) == 0;
    }
    ~sFileSink()
    {
        if (f) {
            std::fclose(f);
            std::remove(temp.c_str());
        }
    }
};

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "send") == 0) {
        const std::string path = argv[2];
        sFileSource file;
        if (!file.open(path)) {
            std::fprintf(stderr, "zmodem_peer: cannot read %s\n", path.c_str());
            return 2;
        }
        const size_t slash = path.find_last_of('/');
        cTty t(0);
        const zmodem::eResult r = zmodem::sendFile(
            t, slash == std::string::npos ? path : path.substr(slash + 1),
            [&file](uint64_t off, uint8_t *buf, size_t n) { return file.read(off, buf, n); }, file.size);
        if (r != zmodem::eResult::Ok)
            std::fprintf(stderr, "zmodem_peer: send: %s\n", zmodem::resultText(r));
        return r == zmodem::eResult::Ok ? 0 : 1;
    }
    if (argc >= 2 && std::strcmp(argv[1], "receive") == 0) {
        cTty t(0);
        sFileSink file;
        zmodem::sReceiveOptions o;
        o.start = [&file, &t](const std::string &name, uint64_t) {
            t.modeAgain();
            return file.start(name);
        };
        o.sink = [&file](const uint8_t *d, size_t n) { return std::fwrite(d, 1, n, file.f) == n; };
        zmodem::sReceived rx;
        const zmodem::eResult r = zmodem::receive(t, &rx, o);
        if (r != zmodem::eResult::Ok) {
            std::fprintf(stderr, "zmodem_peer: receive: %s\n", zmodem::resultText(r));
            return 1;
        }
        if (!file.f || !file.commit()) {
            std::fprintf(stderr, "zmodem_peer: cannot store '%s'\n", rx.name.c_str());
            return 1;
        }
        return 0;
    }
    std::fprintf(stderr, "usage: zmodem_peer send FILE | zmodem_peer receive\n");
    return 2;
}
