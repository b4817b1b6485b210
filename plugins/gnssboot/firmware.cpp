#include "firmware.h"

#include "host.h"

namespace gb {

const _iFirmware kFirmwareTable = {firmwareStart};

// Programming through the boot0 loader is not part of this build yet; say so
// instead of pretending, and fail the operation.
int firmwareStart(vk_handle_t h, const char *id, const _vk_fw_file_t *files, vk_ctx_t ctx)
{
    (void)h;
    (void)files;
    logf("Using device of type: %s", id ? id : "");
    logf("Firmware programming is not available in this build");
    setStatus(VK_STATUS_FAILED, ctx);
    return 0;
}

} // namespace gb
