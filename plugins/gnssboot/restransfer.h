#pragma once
// Resource transfer over the device CLI: transfer mode, file-system commands,
// files by ZMODEM, the session upload of a resource list.
#include "plughost/plugin_api.h"

#include <cstddef>
#include <cstdint>

namespace gb {

extern const _iRes kResTable;
// Its number of entries, for get_interface(VK_IF_RES_ENTRIES).
extern const uint32_t kResEntries;

// The largest file moved to or from a device: a tracker's flash holds far less.
constexpr uint64_t kMaxDeviceFile = 64ull << 20;

// The device's verify checksum: CRC-16 0x1021 from 0xFFFF, no final XOR.
uint16_t verifyCrc(const uint8_t *data, size_t size);

} // namespace gb
