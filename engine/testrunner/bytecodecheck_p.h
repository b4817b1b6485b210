#pragma once
// A compiled Lua chunk is loaded by Lua without a full check of its layout:
// a count or length that points outside the chunk, or a string constant of
// length zero, crashes the program. A device may ship its tests compiled, so
// the runner checks such a chunk's whole structure before it lets Lua load it.
#include <QByteArray>
#include <QString>

namespace testrunner {

// True when the data starts with the mark of a compiled chunk.
bool isCompiledChunk(const QByteArray &data);
// Checks a compiled chunk against this program's Lua 5.1 format: header,
// every count and length inside the data, string constants and names not
// empty, constant, prototype, upvalue and jump operands inside their tables,
// bounded nesting, nothing after the end. False with the reason when not.
bool checkCompiledChunk(const QByteArray &data, QString *reason);

} // namespace testrunner
