// Our ZMODEM engine as a program of its own, used like lrzsz's: the tty is
// standard input and output. The whole-process benchmark runs it where sz or
// rz would run, so both sides pay for starting, reading and writing files.
//
//   zmodem_peer send FILE      send FILE (stored under its base name)
//   zmodem_peer receive        receive one file into the current folder
#include "ptypair.h"
#include "zmodem.h"

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char **argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "send") == 0) {
        const std::string path = argv[2];
        const std::vector<uint8_t> data = pty::readFile(path);
        FILE *probe = std::fopen(path.c_str(), "rb");
        if (!probe) {
            std::fprintf(stderr, "zmodem_peer: cannot read %s\n", path.c_str());
            return 2;
        }
        std::fclose(probe);
        const size_t slash = path.find_last_of('/');
        pty::cFdTransport t(0);
        const zmodem::eResult r =
            zmodem::sendFile(t, slash == std::string::npos ? path : path.substr(slash + 1), data.data(), data.size());
        if (r != zmodem::eResult::Ok)
            std::fprintf(stderr, "zmodem_peer: send: %s\n", zmodem::resultText(r));
        return r == zmodem::eResult::Ok ? 0 : 1;
    }
    if (argc >= 2 && std::strcmp(argv[1], "receive") == 0) {
        pty::cFdTransport t(0);
        zmodem::sReceived rx;
        const zmodem::eResult r = zmodem::receive(t, &rx);
        if (r != zmodem::eResult::Ok) {
            std::fprintf(stderr, "zmodem_peer: receive: %s\n", zmodem::resultText(r));
            return 1;
        }
        // The name as sent, without any folder: only the current one is written.
        const size_t slash = rx.name.find_last_of('/');
        const std::string name = slash == std::string::npos ? rx.name : rx.name.substr(slash + 1);
        if (name.empty() || name == "." || name == ".." || !pty::writeFile(name, rx.data)) {
            std::fprintf(stderr, "zmodem_peer: cannot store '%s'\n", rx.name.c_str());
            return 1;
        }
        return 0;
    }
    std::fprintf(stderr, "usage: zmodem_peer send FILE | zmodem_peer receive\n");
    return 2;
}
