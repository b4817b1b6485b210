#pragma once
// Firmware programming through the boot loader (interface 6).
#include "plughost/plugin_api.h"

namespace gb {

int firmwareStart(vk_handle_t h, const char *id, const _vk_fw_file_t *files, vk_ctx_t ctx);

extern const _iFirmware kFirmwareTable;

} // namespace gb
