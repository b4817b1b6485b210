// The plug-in's CLI answer and prompt matchers fed an arbitrary device
// stream: the CLI exchange (one command, its echo skipped, the answer up to
// "CLI>") and the resource transfer's text wait (cTextWait: echo, needles
// with the line-start rule, byte limit, search offset), their settings taken
// from the input too. Checks: no crash or sanitizer report; a CLI answer is
// NUL-terminated, within its limit and never holds the prompt; a text-wait
// match really is the needle at the reported place (at a line start where
// asked, not before the answer) and nothing is read past the limit.
#include "cli.h"
#include "host.h"
#include "textwait.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

FuzzedDataProvider *g_in = nullptr;

int readBytes(vk_handle_t, void *buffer, uint32_t count, uint32_t *got, uint32_t)
{
    *got = 0;
    if (!g_in || g_in->remaining_bytes() == 0)
        return 0; // the port failed: ends the wait
    const uint32_t want = g_in->ConsumeIntegralInRange<uint32_t>(0, count);
    const std::vector<uint8_t> piece = g_in->ConsumeBytes<uint8_t>(want);
    if (!piece.empty())
        std::memcpy(buffer, piece.data(), piece.size());
    *got = uint32_t(piece.size());
    return 1;
}

int ok(vk_handle_t) { return 1; }
int okBaud(vk_handle_t, uint32_t) { return 1; }
int writeAll(vk_handle_t, const void *, uint32_t count, uint32_t *written)
{
    *written = count;
    return 1;
}

const _vk_serial_t kSerial = {ok, ok, ok, okBaud, ok, readBytes, writeAll};

// Texts the plug-in waits for.
const char *const kTexts[] = {"CLI>", "DONE", "Unknown command:", "\r\n", "OK", "Dir empty", "**\x18" "B"};

void fail(const char *what)
{
    std::fprintf(stderr, "cTextWait: %s\n", what);
    std::abort();
}

void cliExchange(FuzzedDataProvider &in)
{
    const std::string command = in.ConsumeRandomLengthString(40);
    char *answer = nullptr;
    uint32_t length = 0;
    const int r = gb::cli(nullptr, command.data(), uint32_t(command.size()), &answer, &length, nullptr, 100000);
    if (!answer)
        return;
    if (r != 1)
        fail("an answer with a failure result");
    if (length == 0 || answer[length - 1] != 0 || std::strlen(answer) > length - 1)
        fail("answer length and text disagree");
    if (length > 2000)
        fail("answer beyond its limit");
    if (std::string(answer, length - 1).find("CLI>") != std::string::npos)
        fail("the prompt inside the answer");
    std::free(answer);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    g_in = &in;
    gb::g_host.serial = &kSerial;
    if (in.ConsumeBool()) {
        cliExchange(in);
        g_in = nullptr;
        return 0;
    }

    std::vector<gb::sNeedle> needles;
    const int count = in.ConsumeIntegralInRange<int>(1, 4);
    for (int i = 0; i < count; ++i) {
        gb::sNeedle n;
        n.text = kTexts[in.ConsumeIntegralInRange<size_t>(0, sizeof kTexts / sizeof *kTexts - 1)];
        n.lineStart = in.ConsumeBool();
        needles.push_back(n);
    }
    const std::string echo = in.ConsumeRandomLengthString(24);
    const bool echoRequired = in.ConsumeBool();
    const size_t limit = in.ConsumeIntegralInRange<size_t>(0, 8192);
    const size_t from = in.ConsumeIntegralInRange<size_t>(0, 64);

    gb::cTextWait w(nullptr, nullptr);
    w.setEcho(echo, echoRequired);
    w.setLimit(limit);
    w.setSearchFrom(from);
    const int r = w.wait(needles, 1000000, 0);
    const std::string &text = w.text();
    if (limit && text.size() > limit)
        fail("read past its limit");
    if (r >= 0) {
        if (size_t(r) >= needles.size())
            fail("index out of range");
        const size_t at = w.foundAt();
        const std::string needle = needles[size_t(r)].text;
        if (at == std::string::npos || at + needle.size() > text.size() || text.compare(at, needle.size(), needle) != 0)
            fail("the match is not the needle");
        if (at < w.answerStart() || at < from)
            fail("a match before the answer or the search offset");
        if (needles[size_t(r)].lineStart && at != std::max(from, w.answerStart()) && text[at - 1] != '\r'
            && text[at - 1] != '\n')
            fail("a line-start needle in mid-line");
    }
    g_in = nullptr;
    return 0;
}
