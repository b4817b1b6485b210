// Our ZMODEM receiver fed arbitrary bytes from the peer: the header decoder
// on the raw input, then a whole receive session over a transport that hands
// the input out in pieces (sized by the input itself) and reports a port
// error once it is used up. Checks: no crash, hang or sanitizer report, and
// nothing received beyond the size limit.
#include "zmodem.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

class cBytesTransport : public zmodem::iTransport
{
public:
    explicit cBytesTransport(FuzzedDataProvider &in) : m_in(in) {}

    bool read(uint8_t *buffer, size_t capacity, size_t *got, unsigned) override
    {
        *got = 0;
        if (m_in.remaining_bytes() == 0)
            return false; // the line is gone: ends the session at once
        // A zero-length piece is a read time-out.
        const size_t want = m_in.ConsumeIntegralInRange<size_t>(0, capacity < 2048 ? capacity : 2048);
        const std::vector<uint8_t> piece = m_in.ConsumeBytes<uint8_t>(want);
        std::copy(piece.begin(), piece.end(), buffer);
        *got = piece.size();
        return true;
    }
    bool write(const uint8_t *, size_t) override { return true; }
    bool cancelled() override { return false; }

private:
    FuzzedDataProvider &m_in;
};

constexpr uint64_t kMaxSize = 256 * 1024;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    zmodem::sHeader header;
    bool crc32 = false;
    zmodem::decodeHeader(data, size, &header, &crc32);

    FuzzedDataProvider in(data, size);
    zmodem::sReceiveOptions opt;
    opt.offerCrc32 = in.ConsumeBool();
    opt.initiate = in.ConsumeBool();
    opt.maxSize = kMaxSize;
    opt.readTimeoutMs = 0;
    opt.maxErrors = 4;
    opt.onCommand = [](const std::string &) { return int32_t(0); };
    cBytesTransport t(in);
    zmodem::sReceived out;
    zmodem::receive(t, &out, opt);
    if (out.data.size() > kMaxSize) {
        std::fprintf(stderr, "received %zu bytes past the limit of %llu\n", out.data.size(),
                     static_cast<unsigned long long>(kMaxSize));
        std::abort();
    }
    return 0;
}
