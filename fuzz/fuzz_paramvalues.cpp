// The parameter values-table reader (Lua in a sandbox) fed an arbitrary
// values.lua. Checks: no crash, hang or sanitizer report; an accepted table
// reads back the same when written afresh, and when written over the file
// it came from (the editor's path), and its names are unique.
#include "params/paramvalues.h"

#include <QByteArray>
#include <QSet>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fail(const char *what, const QString &detail = QString())
{
    std::fprintf(stderr, "values: %s %s\n", what, qPrintable(detail));
    std::abort();
}

void expectSame(const vkparams::ParamList &want, const QByteArray &text, const char *what)
{
    vkparams::ParamList got;
    QString error;
    if (!vkparams::parseValues(text, &got, &error))
        fail(what, QLatin1String("does not read back: ") + error);
    if (got.size() != want.size())
        fail(what, QStringLiteral("reads back %1 entries of %2").arg(got.size()).arg(want.size()));
    for (int i = 0; i < want.size(); ++i) {
        const vkparams::sParam &a = want.at(i), &b = got.at(i);
        // NaN differs from itself; its kind and name still must hold.
        const bool nan = a.kind == vkparams::eKind::Real && a.value.toDouble() != a.value.toDouble();
        if (nan ? (a.name != b.name || a.kind != b.kind) : a != b)
            fail(what, a.name + QLatin1String(": ") + vkparams::displayText(a) + QLatin1String(" became ")
                           + b.name + QLatin1String(": ") + vkparams::displayText(b));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char *>(data), int(size));
    vkparams::ParamList list;
    QString error;
    if (!vkparams::parseValues(text, &list, &error)) {
        if (error.isEmpty())
            fail("a refusal without a reason");
        return 0;
    }
    QSet<QString> names;
    for (const vkparams::sParam &p : list) {
        if (names.contains(p.name))
            fail("a name twice", p.name);
        names.insert(p.name);
    }
    expectSame(list, vkparams::writeValues(list), "written afresh");
    expectSame(list, vkparams::applyValues(text, list), "written over its file");
    return 0;
}
