// The simulator's XLOADER frame reader fed an arbitrary UART stream in pieces
// whose sizes the input chooses. Checks: no crash or sanitizer report; the
// buffer never holds more than one frame's worth; a frame handed out carries
// a right CRC and its image rebuilt into a frame reads back the same.
#include "bootframes.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QByteArray>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fail(const char *what, long long n)
{
    std::fprintf(stderr, "boot frames: %s (%lld)\n", what, n);
    std::abort();
}

void check(boot0::cFrameReader &r, boot0::cFrameReader::eEvent ev)
{
    if (r.pendingFrameBytes() > boot0::kHeaderSize + int(boot0::kMaxImage))
        fail("a pending frame beyond the bound", r.pendingFrameBytes());
    if (ev != boot0::cFrameReader::eEvent::Frame)
        return;
    const QByteArray image = r.image();
    if (image.isEmpty() || quint32(image.size()) > boot0::kMaxImage)
        fail("an image of a refused size", image.size());
    boot0::cFrameReader again;
    if (again.feed(boot0::buildFrame(image)) != boot0::cFrameReader::eEvent::Frame || again.image() != image)
        fail("a rebuilt frame does not read back", image.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    boot0::cFrameReader reader;
    long long fed = 0;
    while (in.remaining_bytes() > 0) {
        const size_t chunk = in.ConsumeIntegralInRange<size_t>(1, 4096);
        const std::string bytes = in.ConsumeBytesAsString(chunk);
        fed += bytes.size();
        auto ev = reader.feed(QByteArray(bytes.data(), int(bytes.size())));
        check(reader, ev);
        // What is already buffered may hold further frames.
        for (int i = 0; ev != boot0::cFrameReader::eEvent::None; ++i) {
            if (i > fed)
                fail("events without end", i);
            ev = reader.feed(QByteArray());
            check(reader, ev);
        }
    }
    return 0;
}
