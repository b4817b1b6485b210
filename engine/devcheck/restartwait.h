#pragma once
// Leaving transfer mode restarts a tracker that has reset lines (kinds
// RA14Z and CP210), and the next transfer's first "cli" would go unheard
// while it boots: the plug-in then waits out its whole probe (5 s) before
// asking again. Operations that follow one another (a write after a read,
// the read-back after a write) note the restart, and the next one waits for
// the tracker's first text after it (its start banner or log) instead, never
// longer than that probe would have taken.
#include "devcheck/devcheck_global.h"
#include "portio/portio.h"

#include <functional>

namespace DeviceTesting {

// The transfer on `device` just ended (with its restart, for kinds that have one).
DEVCHECK_EXPORT void noteTransferEnded(const port::sIODevice &device);
// Before a transfer: when the device was restarted moments ago, reads from
// `handle` until it sends something, `cancelled` says so, or the bound since
// the restart passed. Returns at once otherwise.
DEVCHECK_EXPORT void waitUntilRestarted(void *handle, const port::sIODevice &device,
                                        const std::function<bool()> &cancelled);

} // namespace DeviceTesting
