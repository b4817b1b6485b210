// The simulator registry's descriptor reader fed arbitrary descriptor files.
// Checks, beyond no crash or sanitizer report: a refusal says why; an
// accepted descriptor has a tty, an id and a pid a process can have; written back
// with toJson it reads back the same, field for field.
#include "portio/simdevice.h"

#include <QByteArray>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using port::sim::sDescriptor;

namespace {

[[noreturn]] void fail(const char *what, const QString &detail = QString())
{
    std::fprintf(stderr, "registry: %s %s\n", what, qPrintable(detail));
    std::abort();
}

bool same(const sDescriptor &a, const sDescriptor &b)
{
    return a.tty == b.tty && a.control == b.control && a.id == b.id && a.name == b.name && a.type == b.type
           && a.pid == b.pid && a.gpio == b.gpio;
}

} // namespace

// Qt 5.15's JSON parser leaks an object member given twice when its value is
// an array of texts ({"a":["x","y"],"a":["x","y"]}): a fault of Qt's, which
// our readers cannot avoid. Only leaks made inside QJsonDocument::fromJson
// are let pass; Qt has no frame pointers, so they show only in full stacks.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:QJsonDocument::fromJson\n";
}
extern "C" const char *__asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray json(reinterpret_cast<const char *>(data), int(size));
    sDescriptor d;
    QString error;
    const bool ok = port::sim::fromJson(json, &d, &error);
    // The listing only asks whether a file is a descriptor at all.
    if (port::sim::fromJson(json, nullptr, nullptr) != ok)
        fail("the answer depends on who asks");
    if (!ok) {
        if (error.isEmpty())
            fail("a refusal without a reason");
        return 0;
    }
    if (d.tty.isEmpty() || d.id.isEmpty() || d.pid <= 0 || d.pid > 0x7fffffff)
        fail("accepted without tty, id or pid", QString::fromUtf8(json));
    const QByteArray again = port::sim::toJson(d);
    sDescriptor e;
    if (!port::sim::fromJson(again, &e, &error))
        fail("its own writing does not read back", error + QLatin1Char('\n') + QString::fromUtf8(again));
    if (!same(d, e))
        fail("written back it reads back otherwise", QString::fromUtf8(again));
    return 0;
}
