/*
 * Turns the device's answer to a directory request into entries, log messages and skipped lines
 * for one listed directory. parseListing first searches the whole text for the four refusals in a
 * fixed order and returns at the first one found. Otherwise it splits the text into lines, keeps
 * those opening with "|", and builds each entry, with joinPath giving its path.
 */
#include "devicefs/listingparser.h"

#include "logeng/logengine.h"
#include "vkbase/text1251.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace devicefs {

QString joinPath(const QString &dir, const QString &name)
{
    if (dir.isEmpty())
        return QStringLiteral("./") + name;
    return dir.endsWith(QLatin1Char('/')) ? dir + name : dir + QLatin1Char('/') + name;
}

sListing parseListing(const QByteArray &answer, const QString &dir)
{
    sListing r;
    const QString text = vk::fromLocal8(answer);
    // Each refusal records one message and returns a copy of r with no entries; only "Dir empty"
    // counts as ok, so an empty directory lists as empty rather than failing.
    auto refuse = [&r](const QString &message, int level, bool ok) {
        r.messages.append(qMakePair(message, level));
        r.ok = ok;
        return r;
    };
    if (text.contains(QLatin1String("Unknown command:")))
        return refuse(QCoreApplication::translate("devicefs", "System error: failed to get dir list"), iLogEngine::ERROR, false);
    if (text.contains(QLatin1String("Dir empty")))
        return refuse(QCoreApplication::translate("devicefs", "Directory is empty"), iLogEngine::WARNING, true);
    if (text.contains(QLatin1String("Can't get dir list")))
        return refuse(QCoreApplication::translate("devicefs", "Can't get directory contents"), iLogEngine::WARNING, false);
    if (text.contains(QLatin1String("Can't open dir")))
        return refuse(QCoreApplication::translate("devicefs", "Can't open directory"), iLogEngine::ERROR, false);

    // The device ends its lines with "\n\r"; any other line end splits too, so
    // that a firmware or a bridge turning them into "\r\n" loses no entry.
    static const QRegularExpression lineEnd(QStringLiteral("[\r\n]+"));
    const QStringList parts = text.trimmed().split(lineEnd, Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        // Lines not opening with "|", such as the echoed command, are dropped with no message and
        // are not counted as skipped.
        if (!part.startsWith(QLatin1Char('|')))
            continue;
        QString line = part.trimmed();
        // Every "|" is removed, not only the outer two, and empty fields between "*" are dropped
        // before the count below.
        line.remove(QLatin1Char('|'));
        const QStringList f = line.split(QLatin1Char('*'), Qt::SkipEmptyParts);
        // Three fields carry no size and four carry one; "|b*-rw|" gives two, so it is skipped
        // with an ERROR message and parsing goes on.
        if (f.size() != 3 && f.size() != 4) {
            r.skipped.append(part);
            r.messages.append(qMakePair(QCoreApplication::translate("devicefs", "failed to parse entry: %1").arg(part), int(iLogEngine::ERROR)));
            continue;
        }
        sFSEntry e;
        e.name = f.at(0);
        e.path = joinPath(dir, e.name);
        const QString &attrs = f.at(1);
        // Attributes are read only when exactly three characters long, in the order d, r, w; "dr"
        // or "drwx" leave all three flags false.
        if (attrs.size() == 3) {
            e.isDir = attrs.at(0) == QLatin1Char('d');
            e.readable = attrs.at(1) == QLatin1Char('r');
            e.writable = attrs.at(2) == QLatin1Char('w');
        }
        // Sizes and times past 32 bits are read whole, not taken for 0 and 1970.
        bool dateOk = false;
        const qint64 secs = f.at(2).trimmed().toLongLong(&dateOk);
        constexpr qint64 kLastSecond = 253402300799;   // 9999-12-31 23:59:59 UTC
        e.date = QDateTime::fromSecsSinceEpoch(dateOk && secs >= 0 && secs <= kLastSecond ? secs : 0);
        // A size that does not parse reads as 0, the same as a missing one.
        e.size = f.size() == 4 ? f.at(3).trimmed().toULongLong() : 0;
        r.entries.append(e);
    }
    r.ok = true;
    return r;
}

} // namespace devicefs
