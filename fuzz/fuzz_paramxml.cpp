// The bounded parameter XML reader and the path from a plan's parameter XML
// to the values.lua files a device is given. Checks, beyond no crash, hang or
// sanitizer report: a refusal always says why; an accepted tree stays within
// the element and depth bounds it was read with; every values.lua made from
// an accepted file reads back through the sandboxed values reader to exactly
// the names and values the XML holds; and what is made stays bounded (no
// input multiplies into a huge upload).
#include "devcheck/paramxml.h"
#include "devcheck/testkinds.h"
#include "paramlib/paramlib.h"
#include "params/paramvalues.h"
#include "vkbase/text1251.h"

#include <QByteArray>
#include <QDomDocument>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using DeviceTesting::sXmlLimits;

namespace {

[[noreturn]] void fail(const char *what, const QString &detail = QString())
{
    std::fprintf(stderr, "param xml: %s %s\n", what, qPrintable(detail));
    std::abort();
}

QTemporaryDir *g_dir = nullptr;

// What a device must read for one <set>: its entries in the XML's order, a
// name given twice keeping its first place and its last value.
vkparams::ParamList expectedSet(const QDomElement &set)
{
    vkparams::ParamList out;
    for (QDomElement p = set.firstChildElement(QStringLiteral("param")); !p.isNull();
         p = p.nextSiblingElement(QStringLiteral("param"))) {
        if (!p.hasAttribute(QStringLiteral("id")) || !p.hasAttribute(QStringLiteral("type")))
            continue;
        vkparams::sParam e;
        // The file goes to the device in Windows-1251: what it cannot hold is lost on the way.
        e.name = vk::fromLocal8(vk::toLocal8(p.attribute(QStringLiteral("id"))));
        const bool bare = p.attribute(QStringLiteral("id")) == QLatin1String("number_device")
                          || p.attribute(QStringLiteral("type")) == QLatin1String("number");
        if (bare) {
            QByteArray n = p.text().trimmed().toLatin1();
            if (n.startsWith('+'))
                n.remove(0, 1);
            const double d = std::strtod(n.constData(), nullptr);
            if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) <= 9007199254740992.0) {
                e.kind = vkparams::eKind::Integer;
                e.value = qlonglong(d);
            } else {
                e.kind = vkparams::eKind::Real;
                e.value = d;
            }
        } else {
            e.kind = vkparams::eKind::Text;
            e.value = vk::fromLocal8(vk::toLocal8(p.text()));
        }
        bool seen = false;
        for (vkparams::sParam &o : out)
            if (o.name == e.name) {
                o = e;
                seen = true;
                break;
            }
        if (!seen)
            out.append(e);
    }
    return out;
}

void checkBounds(const QDomDocument &doc, const sXmlLimits &limits)
{
    int elements = 0, deepest = 0;
    std::vector<std::pair<QDomNode, int>> todo{{doc, 0}};
    while (!todo.empty()) {
        const auto [node, depth] = todo.back();
        todo.pop_back();
        for (QDomNode c = node.firstChild(); !c.isNull(); c = c.nextSibling())
            if (c.isElement()) {
                ++elements;
                deepest = std::max(deepest, depth + 1);
                todo.emplace_back(c, depth + 1);
            }
    }
    if (elements > limits.maxElements || deepest > limits.maxDepth)
        fail("an accepted tree beyond its bounds", QStringLiteral("%1 elements, %2 deep").arg(elements).arg(deepest));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    g_dir = new QTemporaryDir;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char *>(data), int(size));

    // Tight bounds, so that small inputs reach them.
    sXmlLimits tight;
    tight.maxBytes = 3000;
    tight.maxElements = 60;
    tight.maxDepth = 6;
    {
        QDomDocument doc;
        QString error;
        if (DeviceTesting::parseParamXml(text, QStringLiteral("input"), &doc, &error, tight))
            checkBounds(doc, tight);
        else if (error.isEmpty())
            fail("a refusal without a reason (tight bounds)");
    }

    QDomDocument doc;
    QString error;
    if (!DeviceTesting::parseParamXml(text, QStringLiteral("input"), &doc, &error)) {
        if (error.isEmpty())
            fail("a refusal without a reason");
        return 0;
    }
    checkBounds(doc, sXmlLimits());

    const QString path = g_dir->path() + QStringLiteral("/params.xml");
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text) != text.size())
            fail("cannot write the scratch file", path);
    }
    QString why;
    _vk_res_data_t *list = DeviceTesting::ConfigDevTest::configFromFile(path, &why);
    if (!list) {
        if (why.isEmpty())
            fail("a parameter file refused without a reason");
        return 0;
    }

    // One values.lua and one shared.lua per <set>, in order.
    QList<QDomElement> sets;
    const QDomElement params = doc.firstChildElement(QStringLiteral("params"));
    for (QDomElement s = params.firstChildElement(QStringLiteral("set")); !s.isNull();
         s = s.nextSiblingElement(QStringLiteral("set")))
        sets.append(s);
    qint64 made = 0;
    int files = 0;
    for (const _vk_res_data_t *r = list; r; r = r->next, ++files) {
        made += qint64(std::strlen(r->name)) + r->size;
        if (files % 2 != 0)
            continue;
        if (files / 2 >= sets.size())
            fail("more files than sets");
        const QByteArray values(reinterpret_cast<const char *>(r->data), int(r->size));
        vkparams::ParamList got;
        QString bad;
        if (!vkparams::parseValues(values, &got, &bad))
            fail("an accepted set does not read back", bad + QLatin1Char('\n') + QString::fromLatin1(values));
        const vkparams::ParamList want = expectedSet(sets.at(files / 2));
        if (got.size() != want.size())
            fail("a set reads back with another number of entries",
                 QStringLiteral("%1 of %2\n").arg(got.size()).arg(want.size()) + QString::fromLatin1(values));
        for (int i = 0; i < want.size(); ++i) {
            const vkparams::sParam &a = want.at(i), &b = got.at(i);
            if (a != b)
                fail("a value changed on its way to the device",
                     a.name + QLatin1String(": ") + vkparams::displayText(a) + QLatin1String(" became ") + b.name
                         + QLatin1String(": ") + vkparams::displayText(b));
        }
    }
    free_res_data(&list);
    if (files != 2 * sets.size())
        fail("not one values and one shared file per set", QStringLiteral("%1 files, %2 sets").arg(files).arg(sets.size()));
    // A <save> name holds for the sets after it, so a file may make more
    // than its own size, but never more than the reader's cap (16 MiB).
    if (made > (16ll << 20))
        fail("the upload out of proportion to the file", QStringLiteral("%1 bytes from %2").arg(made).arg(size));
    return 0;
}
