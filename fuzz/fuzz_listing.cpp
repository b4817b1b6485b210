// The directory listing parser fed an arbitrary device answer. Checks: no
// crash or sanitizer report; no more entries than the answer has lines that
// start one; every entry's name and path well-formed; and the entries, written
// back as a listing, read back the same.
#include "devicefs/listingparser.h"
#include "vkbase/text1251.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fail(const char *what, const QString &detail = QString())
{
    std::fprintf(stderr, "listing: %s %s\n", what, qPrintable(detail));
    std::abort();
}

bool refusal(const QString &text)
{
    for (const char *r : {"Unknown command:", "Dir empty", "Can't get dir list", "Can't open dir"})
        if (text.contains(QLatin1String(r)))
            return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray answer(reinterpret_cast<const char *>(data), int(size));
    const QString dir = QStringLiteral("/sd/logs");
    const devicefs::sListing l = devicefs::parseListing(answer, dir);

    const int bars = answer.count('|');
    if (l.entries.size() + l.skipped.size() > bars)
        fail("more entries than entry lines", QString::number(l.entries.size()));
    if (!l.ok && !l.entries.isEmpty())
        fail("a refused listing with entries");
    for (const sFSEntry &e : l.entries) {
        if (e.name.isEmpty() || e.name.contains(QLatin1Char('|')) || e.name.contains(QLatin1Char('*'))
            || e.name.contains(QLatin1Char('\n')) || e.name.contains(QLatin1Char('\r')))
            fail("an ill-formed name", e.name);
        if (e.path != devicefs::joinPath(dir, e.name))
            fail("a path not below the directory", e.path);
    }

    // Round trip: what the parser found, written as the device writes it.
    QString again;
    for (const sFSEntry &e : l.entries) {
        const QString attrs = QString(e.isDir ? QLatin1Char('d') : QLatin1Char('-'))
                              + (e.readable ? QLatin1Char('r') : QLatin1Char('-'))
                              + (e.writable ? QLatin1Char('w') : QLatin1Char('-'));
        // Joined, not arg()-chained: a name may hold "%2".
        again += QLatin1Char('|') + e.name + QLatin1Char('*') + attrs + QLatin1Char('*')
                 + QString::number(e.date.toSecsSinceEpoch()) + QLatin1Char('*') + QString::number(e.size)
                 + QLatin1String("|\n\r");
    }
    if (refusal(again) || l.entries.isEmpty())
        return 0;   // a name that happens to spell a refusal reads as one
    const QByteArray bytes = vk::toLocal8(again);
    if (vk::fromLocal8(bytes) != again)
        return 0;   // a name outside Windows-1251 cannot be written back
    const devicefs::sListing r = devicefs::parseListing(bytes, dir);
    if (r.entries.size() != l.entries.size())
        fail("the round trip changed the entry count", again);
    for (int i = 0; i < r.entries.size(); ++i) {
        const sFSEntry &a = l.entries.at(i), &b = r.entries.at(i);
        // A name's own surrounding blanks are the one thing the line trimming may eat.
        if (a.name.trimmed() != b.name.trimmed() || a.size != b.size || a.date != b.date || a.isDir != b.isDir
            || a.readable != b.readable || a.writable != b.writable)
            fail("the round trip changed an entry", a.name + QLatin1String(" / ") + b.name);
    }
    return 0;
}
