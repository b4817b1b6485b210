// The log reader's line splitting over an in-memory port: the device sends
// arbitrary bytes, the reader thread takes them in and hands out lines. Each
// input is followed by a line of its own that marks its end. Checks: no crash
// or sanitizer report, no line longer than the reader's bound, nothing
// handed out that the device did not send, and the raw bytes given for the
// recording are exactly what the device sent.
#include "logmonitor/datareader.h"
#include "portio/fakeport.h"
#include "portio/portio.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QThread>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

constexpr int kMaxLine = 64 * 1024;

struct sRig
{
    std::shared_ptr<port::cFakePort> fake = std::make_shared<port::cFakePort>();
    cDataReader reader;
    sRig()
    {
        const QString path = QStringLiteral("/fake/fuzz-logreader");
        port::registerVirtualPort(path, fake);
        reader.startReading(port::deviceForPath(path));
    }
};

[[noreturn]] void fail(const char *what, long long n)
{
    std::fprintf(stderr, "log reader: %s (%lld)\n", what, n);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The reader's pauses between reads, scaled down to almost nothing.
    qputenv("VESKA_TIME_SCALE", "0.001");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static sRig *rig = new sRig;
    static unsigned long long serial = 0;
    const QByteArray marker = "\x01" "end of input " + QByteArray::number(++serial) + "\x01";
    QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    rig->fake->feed(bytes + '\n' + marker + '\n');

    long long handedOut = 0;
    QByteArray recorded;
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        if (!rig->reader.hasCompleteLine()) {
            if (timer.elapsed() > 20000)
                fail("the marker line never came out", handedOut);
            QThread::usleep(100);
            continue;
        }
        QByteArray raw;
        const QString line = rig->reader.takeLine(&raw);
        if (line.size() > kMaxLine)
            fail("a line beyond the bound", line.size());
        if (line.toLatin1() == marker)
            break;
        recorded += raw;
        handedOut += line.size() + 1;
        // A run cut at the bound carries no "\n" of its own.
        if (handedOut > (long long)size + 2 + (long long)size / kMaxLine)
            fail("more handed out than the device sent", handedOut);
    }
    if (recorded != bytes + '\n')
        fail("the recording differs from the device's bytes", recorded.size());
    return 0;
}
