// Our ZMODEM engine against lrzsz, an independent implementation, over a
// pseudo-terminal pair: our receiver against `sz`, our sender against `rz`.
#include "ptypair.h"
#include "zmodem.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

using namespace zmodem;

namespace {

// Deterministic random payload: the same seed gives the same bytes.
std::vector<uint8_t> randomBytes(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto &b : v)
        b = uint8_t(rng());
    return v;
}

std::vector<uint8_t> escapeHeavy()
{
    // Each byte of the escape table is followed by the round number, repeated for 200 rounds, then
    // all 256 byte values once. The payload is dense with bytes the sender must escape.
    std::vector<uint8_t> v;
    for (int round = 0; round < 200; ++round)
        for (uint8_t b : escapeTable()) {
            v.push_back(b);
            v.push_back(uint8_t(round));
        }
    for (int b = 0; b < 256; ++b)
        v.push_back(uint8_t(b));
    return v;
}

struct sCase
{
    const char *name;
    std::vector<uint8_t> data;
};

std::vector<sCase> cases()
{
    // Covers an empty file, a single byte, the escape-heavy payload and 1 MiB of random data.
    return {{"empty", {}}, {"one", {0x18}}, {"escapes", escapeHeavy()}, {"random1M", randomBytes(1 << 20, 11)}};
}

class Interop : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // If sz or rz is not installed, setup fails and lists what is missing instead of letting
        // the tests hang.
        const std::string missing = pty::missingTools();
        ASSERT_TRUE(missing.empty()) << missing;
        char tmpl[] = "/tmp/gnssboot-interop-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        // Each test gets its own working directory for the payload, the received files and stderr;
        // TearDown removes it.
        dir = tmpl;
    }
    void TearDown() override
    {
        if (!dir.empty())
            std::system(("rm -rf '" + dir + "'").c_str());
    }
    std::string stderrOf(const std::string &file) { auto v = pty::readFile(file); return std::string(v.begin(), v.end()); }

    // sz sends `data`; our receiver takes it. Returns our result.
    eResult fromSz(const std::vector<uint8_t> &data, const std::vector<std::string> &szArgs, sReceiveOptions ro,
                   sReceived *rx, long long flipAt = -1, int *szExit = nullptr)
    {
        pty::cPair p;
        EXPECT_TRUE(p.open());
        const std::string file = dir + "/payload.bin";
        // sz is given a file named payload.bin, so the receiver must report that name.
        EXPECT_TRUE(pty::writeFile(file, data));
        std::vector<std::string> argv = {pty::tool("sz")};
        argv.insert(argv.end(), szArgs.begin(), szArgs.end());
        argv.push_back(file);
        // sz runs on the pty slave with `dir` as its working directory, and its stderr goes to
        // sz.err for failure messages.
        const pid_t pid = pty::spawn(argv, p.slave, dir, dir + "/sz.err");
        pty::cFdTransport t(p.master);
        // Flips one byte read from the line at that offset; -1 leaves the stream intact.
        t.flipReadAt = flipAt;
        // Our receiver runs to completion before sz is reaped, and the exit code is collected only
        // when the caller asks for it.
        const eResult r = receive(t, rx, ro);
        const int code = pty::reap(pid, 10000);
        if (szExit)
            *szExit = code;
        return r;
    }

    // Our sender gives `data` to rz as `name`; returns our result and rz's exit code.
    eResult toRz(const std::vector<uint8_t> &data, const std::string &name, int *rzExit, long long flipAt = -1,
                 const std::vector<std::string> &rzArgs = {})
    {
        pty::cPair p;
        EXPECT_TRUE(p.open());
        // -b for binary and -y to overwrite an existing file; rz stores under the name we send,
        // inside `dir`.
        std::vector<std::string> argv = {pty::tool("rz"), "-b", "-y"};
        argv.insert(argv.end(), rzArgs.begin(), rzArgs.end());
        const pid_t pid = pty::spawn(argv, p.slave, dir, dir + "/rz.err");
        pty::cFdTransport t(p.master);
        // Corrupts the byte written at this offset, so rz has to recover from a damaged stream.
        t.flipWriteAt = flipAt;
        sOptions o;
        const eResult r = sendFile(t, name, data.data(), data.size(), o);
        *rzExit = pty::reap(pid, 10000);
        return r;
    }

    std::string dir;
};

} // namespace

TEST_F(Interop, OurReceiverTakesFilesFromSzByteIdentical)
{
    // Each payload is received twice: once offering CRC-16 and once offering CRC-32.
    for (const sCase &c : cases())
        for (bool crc32 : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (crc32 ? " crc32" : " crc16"));
            sReceiveOptions ro;
            ro.offerCrc32 = crc32;
            sReceived rx;
            int code = -2;
            ASSERT_EQ(fromSz(c.data, {"-q", "-b"}, ro, &rx, -1, &code), eResult::Ok) << stderrOf(dir + "/sz.err");
            EXPECT_EQ(code, 0) << stderrOf(dir + "/sz.err");
            EXPECT_EQ(rx.name, "payload.bin");
            // The size announced in the file header must match what sz sent, including 0 for the
            // empty file.
            EXPECT_EQ(rx.announced, c.data.size());
            EXPECT_TRUE(rx.data == c.data) << "received " << rx.data.size() << " of " << c.data.size() << " bytes";
        }
}

TEST_F(Interop, OurReceiverStreamsFilesFromSzIntoASinkByteIdentical)
{
    for (const sCase &c : cases()) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> stored;
        sReceiveOptions ro;
        // The sink takes every byte, so nothing is buffered in `rx.data`; only `rx.size` counts
        // the bytes.
        ro.sink = [&stored](const uint8_t *p, size_t n) {
            stored.insert(stored.end(), p, p + n);
            return true;
        };
        sReceived rx;
        ASSERT_EQ(fromSz(c.data, {"-q", "-b"}, ro, &rx), eResult::Ok) << stderrOf(dir + "/sz.err");
        EXPECT_EQ(rx.size, c.data.size());
        EXPECT_TRUE(rx.data.empty());
        EXPECT_TRUE(stored == c.data) << "stored " << stored.size() << " of " << c.data.size() << " bytes";
    }
}

TEST_F(Interop, OurReceiverCopesWithSzEscapingEveryControlCharacter)
{
    const auto data = escapeHeavy();
    sReceived rx;
    // sz -e escapes every control character, not just the ones ZMODEM requires.
    ASSERT_EQ(fromSz(data, {"-q", "-b", "-e"}, sReceiveOptions(), &rx), eResult::Ok) << stderrOf(dir + "/sz.err");
    EXPECT_TRUE(rx.data == data);
}

TEST_F(Interop, RzTakesFilesFromOurSenderByteIdentical)
{
    for (const sCase &c : cases()) {
        SCOPED_TRACE(c.name);
        const std::string name = std::string(c.name) + ".bin";
        int code = -2;
        ASSERT_EQ(toRz(c.data, name, &code), eResult::Ok) << stderrOf(dir + "/rz.err");
        EXPECT_EQ(code, 0) << stderrOf(dir + "/rz.err");
        const auto got = pty::readFile(dir + "/" + name);
        EXPECT_EQ(got.size(), c.data.size());
        EXPECT_TRUE(got == c.data) << "file written by rz differs";
    }
}

TEST_F(Interop, RzAskingForEveryControlCharacterEscapedReceivesCorrectly)
{
    // rz -e sends ESCCTL in ZRINIT and drops raw control characters as line noise.
    for (const sCase &c : cases()) {
        SCOPED_TRACE(c.name);
        // The old file is removed first, so a case cannot pass on a file left by the previous one.
        std::remove((dir + "/esc.bin").c_str());
        int code = -1;
        EXPECT_EQ(toRz(c.data, "esc.bin", &code, -1, {"-e"}), eResult::Ok);
        EXPECT_EQ(code, 0) << stderrOf(dir + "/rz.err");
        EXPECT_TRUE(pty::readFile(dir + "/esc.bin") == c.data);
    }
}

TEST_F(Interop, AByteFlippedOnTheLineIsRecoveredOrFailsCleanly)
{
    const auto data = randomBytes(1 << 20, 12);
    // Flips early, mid-stream and near the end of a 1 MiB transfer, in both directions.
    for (long long at : {200LL, 300000LL, 900000LL}) {
        SCOPED_TRACE("flip at " + std::to_string(at));
        sReceived rx;
        const eResult r = fromSz(data, {"-q", "-b"}, sReceiveOptions(), &rx, at);
        // Never a damaged file reported as success.
        if (r == eResult::Ok)
            EXPECT_TRUE(rx.data == data);
        EXPECT_EQ(r, eResult::Ok) << stderrOf(dir + "/sz.err");

        const std::string name = "flip" + std::to_string(at) + ".bin";
        int code = -2;
        const eResult s = toRz(data, name, &code, at);
        const auto got = pty::readFile(dir + "/" + name);
        if (s == eResult::Ok && code == 0)
            EXPECT_TRUE(got == data) << "rz stored a damaged file";
        EXPECT_EQ(s, eResult::Ok) << stderrOf(dir + "/rz.err");
        EXPECT_EQ(code, 0) << stderrOf(dir + "/rz.err");
    }
}

TEST_F(Interop, CancelStopsRz)
{
    const auto data = randomBytes(4 << 20, 13);
    pty::cPair p;
    ASSERT_TRUE(p.open());
    const pid_t pid = pty::spawn({pty::tool("rz"), "-b", "-y"}, p.slave, dir, dir + "/rz.err");
    pty::cFdTransport t(p.master);
    // The transport cancels once 200000 bytes of the 4 MiB file are written, well before the end.
    t.cancelAfterWritten = 200000;
    EXPECT_EQ(sendFile(t, "big.bin", data.data(), data.size()), eResult::Cancelled);
    // rz must end with a non-zero exit code, showing it saw the cancel and did not store a partial
    // file as complete.
    EXPECT_NE(pty::reap(pid, 10000), 0) << "rz should report the cancelled transfer";
}
