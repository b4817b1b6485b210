#pragma once
// The Lua module "gnssboot": version, cli, start.
#include "plughost/plugin_api.h"

namespace gb {

// Registers the module in the Lua state; leaves the module table on the stack.
int openLuaModule(void *luaState);

extern const _iScript kScriptTable;

} // namespace gb
