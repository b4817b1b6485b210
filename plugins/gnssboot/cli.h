#pragma once
// The device command line: one command, the answer up to the "CLI>" prompt.
#include "plughost/plugin_api.h"

namespace gb {

int cli(vk_handle_t h, const char *command, uint32_t length, char **answer, uint32_t *answerLength,
        vk_ctx_t ctx, uint32_t timeoutMs);

extern const _iCli kCliTable;

} // namespace gb
