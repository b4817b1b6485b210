#include "cli.h"

#include "host.h"
#include "vkbase/timescale.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace gb {

const _iCli kCliTable = {cli};

namespace {

constexpr uint32_t kAnswerLimit = 1999;   // bytes stored before the answer is cut
const char kPrompt[] = "CLI>";

// How many of the last stored bytes are a start of the prompt (0..3).
uint32_t promptStart(const char *stored, uint32_t n)
{
    for (uint32_t k = std::min<uint32_t>(3, n); k > 0; --k)
        if (std::memcmp(stored + n - k, kPrompt, k) == 0)
            return k;
    return 0;
}

} // namespace

int cli(vk_handle_t h, const char *command, uint32_t length, char **answer, uint32_t *answerLength,
        vk_ctx_t ctx, uint32_t timeoutMs)
{
    (void)ctx;
    if (answer)
        *answer = nullptr;
    if (answerLength)
        *answerLength = 0;
    if (!command)
        length = 0;
    // Said on the device's line as typed, a control character would edit the
    // line (BS, DEL) and a longer one would be cut: neither is sent.
    const std::string bad = length ? deviceLineProblem(command, length) : std::string();
    if (!bad.empty()) {
        logf("cli command refused: %s", bad.c_str());
        return 0;
    }
    logf("cli command request: %.*s", int(length), command ? command : "");

    if (!serialFlush(h)) {
        logf("Can't flush uart");
        return 0;
    }
    bool ok = length == 0 || serialWrite(h, command, length);
    if (ok && (length == 0 || command[length - 1] != '\r'))
        ok = serialWrite(h, "\r", 1);
    if (!ok) {
        logf("Can't write device");
        return 0;
    }

    if (timeoutMs < 1)
        timeoutMs = 1000;
    const vk::Deadline deadline(timeoutMs);
    const long long readMs = vk::scaledMs(100);

    // Reads never go past the end of the answer, so whatever follows the
    // prompt stays in the port exactly as with byte-by-byte reads.
    char stored[kAnswerLimit + 1];
    uint32_t n = 0;
    uint32_t matched = 0;
    // border[i]: the length of the longest proper start of command[0..i] that is
    // also its end (the usual failure table of a string search).
    std::vector<uint32_t> border(length, 0);
    for (uint32_t i = 1, k = 0; i < length; ++i) {
        while (k > 0 && command[i] != command[k])
            k = border[k - 1];
        if (command[i] == command[k])
            ++k;
        border[i] = k;
    }
    bool answering = length == 0;
    bool done = false;
    uint8_t chunk[64];
    while (!done && !deadline.expired()) {
        uint32_t want;
        if (!answering)
            want = length - matched;
        else
            want = std::min<uint32_t>(4 - promptStart(stored, n), kAnswerLimit - n);
        want = std::clamp<uint32_t>(want, 1, sizeof(chunk));
        const long long left = std::max<long long>(1, std::min(readMs, deadline.remainingMs()));
        uint32_t got = 0;
        if (!serialReadRaw(h, chunk, want, &got, uint32_t(left))) {
            logf("Can't read device");
            return 0;
        }
        for (uint32_t i = 0; i < got && !done; ++i) {
            const char c = char(chunk[i]);
            if (!answering) {
                // Skip the echo. After a mismatch the comparison goes on from the
                // longest start of the command that still ends here, so noise that
                // repeats the command's first bytes cannot hide the echo.
                while (matched > 0 && c != command[matched])
                    matched = border[matched - 1];
                if (c == command[matched])
                    ++matched;
                answering = matched == length;
                continue;
            }
            stored[n++] = c;
            if (n >= 4 && std::memcmp(stored + n - 4, kPrompt, 4) == 0) {
                n -= 4;
                done = true;
            } else if (n == kAnswerLimit) {
                n = kAnswerLimit - 1;
                done = true;
            }
        }
    }

    if (!answering) {
        logf("Null answer");
        return 1;
    }
    char *text = static_cast<char *>(std::malloc(n + 1));
    if (!text) {
        logf("Out of memory");
        return 0;
    }
    std::memcpy(text, stored, n);
    text[n] = 0;
    if (answer)
        *answer = text;
    else
        std::free(text);
    if (answerLength)
        *answerLength = n + 1;
    return 1;
}

} // namespace gb
