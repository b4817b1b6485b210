/*
 * Walks a compiled Lua 5.1 chunk without running it, in the order Lua's loader reads it: the
 * 12-byte header, then the main function with its instructions, constants, nested functions
 * (recursively) and debug tables. One cReader holds the position and the first error. Every read
 * goes through its bounds check, so once a step fails the rest return false and checkCompiledChunk
 * reports the first reason. After a function's tables are read, each of its instructions is
 * checked against the counts just read. checkHeader must run first, as the reader starts at byte
 * zero.
 */
#include "bytecodecheck_p.h"

#include <cstdint>
#include <cstring>

extern "C" {
#include <lua.h>
}

namespace testrunner {

namespace {

// Bounds the recursion of checkFunction over nested prototypes, so a deeply nested chunk fails
// with a message while the recursion stays bounded.
constexpr int kMaxDepth = 200;          // the compiler's own nesting limit is lower
constexpr int kOpcodes = 38;            // OP_MOVE .. OP_VARARG of Lua 5.1

// Opcode numbers the operand checks below need; unlisted opcodes still get the opcode-range and
// register checks.
enum Op {
    OpLoadK = 1, OpLoadBool = 2, OpGetUpval = 4, OpGetGlobal = 5, OpGetTable = 6, OpSetGlobal = 7, OpSetUpval = 8,
    OpSetTable = 9, OpSelf = 11, OpAdd = 12, OpPow = 17, OpJmp = 22, OpEq = 23, OpLe = 25,
    OpForLoop = 31, OpForPrep = 32, OpSetList = 34, OpClosure = 36
};

// Cursor over the chunk's bytes: m_at only moves forward and never past m_n, because every read
// goes through bytes().
class cReader
{
public:
    explicit cReader(const QByteArray &d) : m_p(reinterpret_cast<const unsigned char *>(d.constData())), m_n(size_t(d.size())) {}

    bool bytes(size_t n, const unsigned char **out = nullptr)
    {
        // Written as n > m_n - m_at rather than m_at + n > m_n, so a huge n taken from the chunk
        // cannot wrap around; m_at <= m_n holds, so the subtraction itself does not wrap.
        if (n > m_n - m_at)
            return fail(QStringLiteral("the chunk ends early at byte %1").arg(m_at));
        if (out)
            *out = m_p + m_at;
        m_at += n;
        return true;
    }
    bool byte(unsigned *v)
    {
        const unsigned char *b;
        if (!bytes(1, &b))
            return false;
        *v = *b;
        return true;
    }
    bool integer(int *v)
    {
        const unsigned char *b;
        // Reads in this machine's byte order and int size, which checkHeader has matched against
        // the chunk.
        if (!bytes(sizeof(int), &b))
            return false;
        memcpy(v, b, sizeof(int));
        return true;
    }
    // A count of items of `each` bytes that must fit in what is left.
    bool count(int *n, size_t each, const char *what)
    {
        if (!integer(n))
            return false;
        // Each item takes at least `each` bytes, so a count above what is left divided by `each`
        // cannot fit: with 10 bytes left and 4-byte instructions, 2 passes and 3 fails. With each
        // 0, only the sign is checked.
        if (*n < 0 || (each && size_t(*n) > (m_n - m_at) / each))
            return fail(QStringLiteral("the chunk ends early: the count of %1 (%2) at byte %3 does not fit")
                            .arg(QLatin1String(what)).arg(*n).arg(m_at - sizeof(int)));
        return true;
    }
    // A string is a size_t length that counts its trailing zero byte, then the bytes; length zero
    // marks an absent string, accepted only where mayBeAbsent is set.
    bool string(bool mayBeAbsent, const char *what)
    {
        const unsigned char *b;
        if (!bytes(sizeof(size_t), &b))
            return false;
        size_t len;
        memcpy(&len, b, sizeof(size_t));
        if (len == 0) {
            if (mayBeAbsent)
                return true;
            return fail(QStringLiteral("%1 at byte %2 has length zero").arg(QLatin1String(what)).arg(m_at - sizeof(size_t)));
        }
        if (len > m_n - m_at)
            return fail(QStringLiteral("%1 at byte %2 is longer than the chunk (the chunk ends early)").arg(QLatin1String(what)).arg(m_at - sizeof(size_t)));
        const unsigned char *s;
        // Cannot fail, as the length was checked against what is left just above.
        bytes(len, &s);
        if (s[len - 1] != 0)
            return fail(QStringLiteral("%1 at byte %2 is not terminated").arg(QLatin1String(what)).arg(m_at - len));
        return true;
    }
    // Keeps only the first reason, so later failures on the way out do not replace the cause.
    bool fail(const QString &why)
    {
        if (m_error.isEmpty())
            m_error = why;
        return false;
    }
    bool atEnd() const { return m_at == m_n; }
    size_t at() const { return m_at; }
    QString error() const { return m_error; }

private:
    const unsigned char *m_p;
    size_t m_n;
    size_t m_at = 0;
    QString m_error;
};

bool checkHeader(cReader &r)
{
    const unsigned char *h;
    if (!r.bytes(12, &h))
        return false;
    // The first byte of a uint32_t holding 1 is 1 on a little-endian machine and 0 on a big-endian
    // one, which is what the header's byte-order field must equal.
    const uint32_t probe = 1;
    unsigned char little;
    memcpy(&little, &probe, 1);
    // Built from this build's own type sizes, so a chunk written where int, size_t or lua_Number
    // differ in size is refused.
    const unsigned char want[12] = {0x1B, 'L', 'u', 'a', 0x51, 0, little, sizeof(int), sizeof(size_t),
                                    4 /* Instruction */, sizeof(lua_Number), 0 /* floating point numbers */};
    // Compared in three steps, signature, then version, then machine fields, so the reason names
    // the first part that differs.
    if (memcmp(h, want, 4) != 0)
        return r.fail(QStringLiteral("not a compiled Lua chunk"));
    if (h[4] != 0x51 || h[5] != 0)
        return r.fail(QStringLiteral("compiled for another Lua version (0x%1, format %2)").arg(h[4], 2, 16, QLatin1Char('0')).arg(h[5]));
    if (memcmp(h, want, 12) != 0)
        return r.fail(QStringLiteral("compiled for another machine (byte order or type sizes differ)"));
    return true;
}

// depth counts nested prototypes, 0 for the main function.
bool checkFunction(cReader &r, int depth)
{
    if (depth > kMaxDepth)
        return r.fail(QStringLiteral("functions nested deeper than %1").arg(kMaxDepth));
    int line;
    unsigned nups, params, vararg, maxstack;
    // Source name (may be absent), two line numbers read into one variable only to move past them,
    // then the upvalue count, parameter count, vararg flag and stack size.
    if (!r.string(true, "the source name") || !r.integer(&line) || !r.integer(&line) || !r.byte(&nups)
        || !r.byte(&params) || !r.byte(&vararg) || !r.byte(&maxstack))
        return false;
    int ncode;
    const unsigned char *code;
    // The instructions are kept by pointer and checked at the end, once the constant, prototype
    // and upvalue counts they refer to are known.
    if (!r.count(&ncode, 4, "instructions") || !r.bytes(size_t(ncode) * 4, &code))
        return false;
    if (ncode == 0)
        return r.fail(QStringLiteral("a function without instructions"));
    int nk;
    // Each constant takes at least its type byte, hence 1 as the minimal item size.
    if (!r.count(&nk, 1, "constants"))
        return false;
    for (int i = 0; i < nk; ++i) {
        unsigned type;
        if (!r.byte(&type))
            return false;
        switch (type) {
        // Nil has no payload, a boolean one byte, a number the lua_Number size the header fixed.
        case LUA_TNIL: break;
        case LUA_TBOOLEAN: if (!r.bytes(1)) return false; break;
        case LUA_TNUMBER: if (!r.bytes(sizeof(lua_Number))) return false; break;
        case LUA_TSTRING: if (!r.string(false, "a string constant")) return false; break;
        default: return r.fail(QStringLiteral("a constant of unknown type %1 at byte %2").arg(type).arg(r.at() - 1));
        }
    }
    int np;
    if (!r.count(&np, 1, "functions"))
        return false;
    for (int i = 0; i < np; ++i)
        if (!checkFunction(r, depth + 1))
            return false;
    int nline, nloc, nupnames;
    // Line info may be empty, but when present holds exactly one line per instruction.
    if (!r.count(&nline, sizeof(int), "line numbers") || !r.bytes(size_t(nline) * sizeof(int)))
        return false;
    if (nline != 0 && nline != ncode)
        return r.fail(QStringLiteral("%1 line numbers for %2 instructions").arg(nline).arg(ncode));
    if (!r.count(&nloc, 1, "local names"))
        return false;
    for (int i = 0; i < nloc; ++i) {
        int pc;
        // A name, then the start and end pc of the local's scope, read only to move past them.
        if (!r.string(false, "a local variable name") || !r.integer(&pc) || !r.integer(&pc))
            return false;
    }
    if (!r.count(&nupnames, 1, "upvalue names"))
        return false;
    // Same rule as line info: upvalue names are either absent or one per upvalue.
    if (nupnames != 0 && unsigned(nupnames) != nups)
        return r.fail(QStringLiteral("%1 upvalue names for %2 upvalues").arg(nupnames).arg(nups));
    for (int i = 0; i < nupnames; ++i)
        if (!r.string(false, "an upvalue name"))
            return false;

    // Operands that index the function's own tables.
    for (int pc = 0; pc < ncode; ++pc) {
        uint32_t ins;
        memcpy(&ins, code + size_t(pc) * 4, 4);
        // Lua 5.1 layout: opcode in bits 0-5, A in 6-13, C in 14-22, B in 23-31, and Bx the 18
        // bits from 14 up.
        const unsigned op = ins & 0x3F;
        const unsigned a = (ins >> 6) & 0xFF;
        const unsigned c = (ins >> 14) & 0x1FF;
        const unsigned b = (ins >> 23) & 0x1FF;
        const unsigned bx = ins >> 14;
        // sBx is Bx minus a bias: Bx 131071 is offset 0, Bx 131070 is -1, so a JMP at pc 4 with Bx
        // 131070 targets 4 + 1 - 1 = 4.
        const long sbx = long(bx) - 131071;
        auto bad = [&](const char *what) {
            return r.fail(QStringLiteral("instruction %1 (opcode %2): %3").arg(pc + 1).arg(op).arg(QLatin1String(what)));
        };
        // An RK operand with bit 0x100 set names constant v & 0xFF, which must be below nk;
        // otherwise it names a register. With nk 5, 0x104 passes and 0x105 fails.
        auto rk = [&](unsigned v) { return !(v & 0x100) || int(v & 0xFF) < nk; };
        if (op >= unsigned(kOpcodes))
            return bad("unknown opcode");
        // JMP is left out because its A field does not name a register.
        if (a >= maxstack && op != OpJmp)
            return bad("register outside the stack");
        switch (op) {
        case OpLoadK:
        case OpGetGlobal:
        case OpSetGlobal:
            if (int(bx) >= nk)
                return bad("constant outside the table");
            break;
        case OpGetUpval:
        case OpSetUpval:
            if (b >= nups)
                return bad("upvalue outside the function's upvalues");
            break;
        case OpGetTable:
        case OpSelf:
            if (!rk(c))
                return bad("constant outside the table");
            break;
        case OpLoadBool:
            // Any C but 0 skips the next instruction; Lua's own check of the
            // code looks at C == 1 only, and a skip off the end runs
            // whatever memory follows the code.
            if (c != 0) {
                // The skip lands on pc + 2, which must be an instruction: with 5 instructions, a
                // skipping LOADBOOL at pc 3 fails since 3 + 2 is 5.
                if (pc + 2 >= ncode)
                    return bad("skips past the end of the function");
                uint32_t next;
                memcpy(&next, code + size_t(pc + 1) * 4, 4);
                // A SETLIST with C 0 takes its count from the following word, so skipping over it
                // would land on that count word and run it as an instruction.
                if ((next & 0x3F) == OpSetList && ((next >> 14) & 0x1FF) == 0)
                    return bad("skips into a table constructor's count");
            }
            break;
        case OpClosure:
            if (int(bx) >= np)
                return bad("function outside the table");
            break;
        case OpJmp:
        case OpForLoop:
        case OpForPrep:
            // The target is pc + 1 + sBx and must index the code.
            if (pc + 1 + sbx < 0 || pc + 1 + sbx >= ncode)
                return bad("jump outside the function");
            break;
        default:
            // SETTABLE, the arithmetic opcodes ADD through POW and the comparisons EQ through LE
            // take RK operands in both B and C.
            if ((op == OpSetTable || (op >= OpAdd && op <= OpPow) || (op >= OpEq && op <= OpLe)) && (!rk(b) || !rk(c)))
                return bad("constant outside the table");
            break;
        }
    }
    return true;
}

} // namespace

// Looks at the first byte only; the full structure check is checkCompiledChunk.
bool isCompiledChunk(const QByteArray &data)
{
    return !data.isEmpty() && data.at(0) == '\x1B';
}

bool checkCompiledChunk(const QByteArray &data, QString *reason)
{
    cReader r(data);
    // && stops after a failed header, leaving that failure as the reader's first error.
    const bool ok = checkHeader(r) && checkFunction(r, 0);
    // A chunk that parses but has bytes left over is refused; reason is written only on failure
    // and must then be non-null.
    if (ok && !r.atEnd()) {
        *reason = QStringLiteral("%1 bytes after the end of the chunk").arg(data.size() - int(r.at()));
        return false;
    }
    if (!ok)
        *reason = r.error();
    return ok;
}

} // namespace testrunner
