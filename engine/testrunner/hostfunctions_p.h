#pragma once
// The Lua side of the runner: host functions, the error handler that puts a
// script's file and line in front of every error, and the restricted
// environment for scripts read from a device.
#include <QStringList>

struct lua_State;
class QString;

namespace testrunner {

// Registers vk, vk.gpio, vk.i2c (the caller sets call_ctx and print).
void registerHostFunctions(lua_State *L);
// The replacement of the global print.
int hostPrint(lua_State *L);
// Message handler for lua_pcall: adds "file:line: " of the innermost script
// frame when the message has no position yet.
int errorHandler(lua_State *L);
// Script output (io.write) as a script message, never on standard output.
int hostWrite(lua_State *L);
// Points io.write, io.stdout and the default output away from standard output.
bool redirectOutput(lua_State *L, QString *error);
// Builds the environment factory of device scripts and keeps it in the
// registry; folders: where the restricted require finds modules.
bool prepareSandbox(lua_State *L, const QStringList &folders, QString *error);
// Gives the function on top of the stack a fresh restricted environment.
bool applySandbox(lua_State *L, QString *error);

} // namespace testrunner
