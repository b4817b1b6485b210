// The endurance cycle's sets file reader (`veska_cli settest --sets FILE`)
// fed arbitrary files. Checks, beyond no crash, hang or sanitizer report: a
// refusal says why; every set of an accepted file has a name; every check
// keeps its command (not empty, no control character) and its expected
// answer as the file has them; the same sets written out again read back
// the same; and what is kept is no bigger than the file (plus the folder a
// package name is resolved in).
#include "devcheck/settester.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using DeviceTesting::sSets;

namespace {

[[noreturn]] void fail(const char *what, const QString &detail = QString())
{
    std::fprintf(stderr, "settest sets: %s %s\n", what, qPrintable(detail));
    std::abort();
}

QTemporaryDir *g_dir = nullptr;

QString writeAndParse(const QByteArray &text, sSets *sets, QString *error, bool *ok)
{
    const QString path = g_dir->path() + QStringLiteral("/sets.txt");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text) != text.size())
        fail("cannot write the scratch file", path);
    f.close();
    *ok = DeviceTesting::parseSets(path, sets, error);
    return path;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    g_dir = new QTemporaryDir;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    sSets sets;
    QString error;
    bool ok = false;
    writeAndParse(input, &sets, &error, &ok);
    if (!ok) {
        if (error.isEmpty())
            fail("a refusal without a reason");
        return 0;
    }
    if (sets.checks.isEmpty())
        fail("accepted without a set");
    // The file as the reader sees it: the CR of a CR LF line end is trimmed.
    QByteArray asText = input;
    asText.replace("\r\n", "\n");
    const QString text = QString::fromUtf8(asText.constData(), asText.size());
    qint64 kept = 0;
    for (auto it = sets.checks.cbegin(); it != sets.checks.cend(); ++it) {
        if (it.key().trimmed().isEmpty())
            fail("a set without a name");
        kept += it.key().size();
        for (const auto &check : it.value()) {
            const QString &command = check.first, &expected = check.second;
            if (command.isEmpty() || command.contains(QLatin1String("=>")))
                fail("a check without its command", command);
            for (const QChar c : command + expected)
                if (c.unicode() < 0x20 && c != QLatin1Char('\t'))
                    fail("a control character kept in a check", command);
            if (!text.contains(command) || !text.contains(expected))
                fail("a check's text is not the file's", command + QLatin1String(" => ") + expected);
            kept += command.size() + expected.size();
        }
    }
    for (auto it = sets.packageFiles.cbegin(); it != sets.packageFiles.cend(); ++it) {
        if (!sets.checks.contains(it.key()))
            fail("a package for no set", it.key());
        kept += it.value().size() - g_dir->path().size();
    }
    if (kept > qint64(size))
        fail("keeps more than the file holds", QStringLiteral("%1 of %2").arg(kept).arg(size));

    // Written out again, the sets read back the same.
    QByteArray again;
    for (auto it = sets.checks.cbegin(); it != sets.checks.cend(); ++it) {
        again += '[' + it.key().toUtf8() + "]\n";
        if (sets.packageFiles.contains(it.key()))
            again += "package: " + sets.packageFiles.value(it.key()).toUtf8() + '\n';
        for (const auto &check : it.value())
            again += check.first.toUtf8() + " => " + check.second.toUtf8() + '\n';
    }
    sSets back;
    writeAndParse(again, &back, &error, &ok);
    if (!ok)
        fail("written out again it is refused", error + QLatin1Char('\n') + QString::fromUtf8(again));
    if (back.checks != sets.checks || back.packageFiles != sets.packageFiles)
        fail("written out again it reads back otherwise", QString::fromUtf8(again));
    return 0;
}
