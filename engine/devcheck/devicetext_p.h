#pragma once
// One read loop for the loader's waits on what a tracker sends: the prompt
// after a file transfer, the first text after a restart.
#include <QByteArray>
#include <functional>

namespace DeviceTesting {

// Reads from `handle` until `done` accepts the text read so far (its last
// bytes at least), the line has been quiet for `quietMs` (0: silence does
// not end it), `totalMs` (real time) passed, `cancelled` says so, or a read
// fails.
void readDeviceText(void *handle, long long totalMs, long long quietMs,
                    const std::function<bool(const QByteArray &seen)> &done,
                    const std::function<bool()> &cancelled);

} // namespace DeviceTesting
