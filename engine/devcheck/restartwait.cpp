/*
 * Remembers, per serial path, when a transfer ended on a device kind that restarts then, so that
 * the next transfer on that path spends only what is left of a 5 s bound (scaled by vk::scaledMs)
 * waiting for the device's first output. noteTransferEnded stores the time in a map under g_lock.
 * waitUntilRestarted takes the entry out and hands the remaining time to readDeviceText.
 * readDeviceText reads in slices until its predicate accepts the text, the time runs out, a read
 * fails or the caller cancels.
 */
#include "devcheck/restartwait.h"
#include "devicetext_p.h"

#include "vkbase/timescale.h"

#include <QHash>
#include <QMutex>
#include <algorithm>
#include <chrono>

namespace DeviceTesting {

namespace {
// What the plug-in's first probe of a transfer waits: a wait that reaches it
// costs no more than the unheard probe did.
constexpr long long kBoundMs = 5000;
// Read timeout used when no quiet gap is asked for, so time and cancellation are checked at least
// this often.
constexpr long long kSliceMs = 100;

using Clock = std::chrono::steady_clock;
// Guards g_restarted, which both noteTransferEnded and waitUntilRestarted change.
QMutex g_lock;
QHash<QString, Clock::time_point> g_restarted;     // tty path -> when

bool restartsOnTransferEnd(const port::sIODevice &device)
{
    // Only ids with these prefixes are noted; for any other device waitUntilRestarted finds
    // nothing and returns at once.
    return device.id.startsWith(QLatin1String("RA14Z")) || device.id.startsWith(QLatin1String("CP210"));
}
} // namespace

void noteTransferEnded(const port::sIODevice &device)
{
    if (!restartsOnTransferEnd(device))
        return;
    QMutexLocker l(&g_lock);
    // A later end on the same path replaces the earlier time.
    g_restarted.insert(device.path(), Clock::now());
}

void waitUntilRestarted(void *handle, const port::sIODevice &device, const std::function<bool()> &cancelled)
{
    Clock::time_point at;
    {
        QMutexLocker l(&g_lock);
        const auto it = g_restarted.constFind(device.path());
        if (it == g_restarted.constEnd())
            return;
        at = it.value();
        // Removed under the lock, so each noted restart is waited for at most once.
        g_restarted.remove(device.path());
    }
    // Example: noted at T, bound 5000 ms, now T+1200 gives left = 3800. Once 5000 ms have passed,
    // left ≤ 0 and no read is made.
    const long long left =
        std::chrono::duration_cast<std::chrono::milliseconds>(at + std::chrono::milliseconds(vk::scaledMs(kBoundMs)) - Clock::now())
            .count();
    if (handle && left > 0)
        // It talks again: the transfer can begin.
        readDeviceText(handle, left, 0, [](const QByteArray &seen) { return !seen.isEmpty(); }, cancelled);
}

void readDeviceText(void *handle, long long totalMs, long long quietMs,
                    const std::function<bool(const QByteArray &)> &done, const std::function<bool()> &cancelled)
{
    const auto end = Clock::now() + std::chrono::milliseconds(totalMs);
    // With quietMs > 0 each read waits that long and an empty read ends the call. Otherwise slices
    // are the scaled 100 ms (at least 1), and an empty read just loops.
    const long long slice = quietMs > 0 ? quietMs : std::max<long long>(1, vk::scaledMs(kSliceMs));
    QByteArray seen;
    char buf[256];
    while (Clock::now() < end && !(cancelled && cancelled())) {
        const long long left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        unsigned got = 0;
        // The timeout is min(slice, left), at least 1, so the last read does not run past the end.
        // Any result but 1 ends the wait.
        if (port::read(handle, buf, sizeof buf, &got, unsigned(std::max<long long>(1, std::min(slice, left)))) != 1)
            return;
        if (got == 0) {
            if (quietMs > 0)
                return;
            continue;
        }
        seen.append(buf, int(got));
        if (done(seen))
            return;
        // Keeps only an 8-byte tail past 64 bytes, bounding memory while text that spans two reads
        // can still be matched.
        if (seen.size() > 64)
            seen = seen.right(8);
    }
}

} // namespace DeviceTesting
