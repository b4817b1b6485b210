#include "devcheck/restartwait.h"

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
constexpr long long kSliceMs = 100;

using Clock = std::chrono::steady_clock;
QMutex g_lock;
QHash<QString, Clock::time_point> g_restarted;     // tty path -> when

bool restartsOnTransferEnd(const port::sIODevice &device)
{
    return device.id.startsWith(QLatin1String("RA14Z")) || device.id.startsWith(QLatin1String("CP210"));
}
} // namespace

void noteTransferEnded(const port::sIODevice &device)
{
    if (!restartsOnTransferEnd(device))
        return;
    QMutexLocker l(&g_lock);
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
        g_restarted.remove(device.path());
    }
    if (!handle)
        return;
    const auto end = at + std::chrono::milliseconds(vk::scaledMs(kBoundMs));
    const long long slice = std::max<long long>(1, vk::scaledMs(kSliceMs));
    char buf[256];
    while (Clock::now() < end && !(cancelled && cancelled())) {
        const long long left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        unsigned got = 0;
        if (port::read(handle, buf, sizeof buf, &got, unsigned(std::max<long long>(1, std::min(slice, left)))) != 1)
            return;
        if (got > 0)
            return;             // it talks again: the transfer can begin
    }
}

} // namespace DeviceTesting
