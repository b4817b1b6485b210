// The Logs page's keywords file reader fed an arbitrary file. Checks: no
// crash or sanitizer report; a refusal says why; the keywords found fit in
// the text; and written back as a keywords file they read back the same.
#include "logmonitor/keywordsfile.h"

#include <QByteArray>
#include <QXmlStreamWriter>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fail(const char *what, const QString &detail = QString())
{
    std::fprintf(stderr, "keywords: %s %s\n", what, qPrintable(detail));
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    const QString text = logmon::keywordsText(bytes);
    QStringList words;
    QString error;
    if (!logmon::readKeywords(text, &words, &error)) {
        if (error.isEmpty())
            fail("a refusal without a reason");
        return 0;
    }
    long long total = 0;
    for (const QString &w : words)
        total += w.size();
    // Entities expand, but Qt's reader bounds that; allow it generously.
    if (words.size() > text.size() || total > 64LL * text.size() + 1024)
        fail("more keyword text than the file holds", QString::number(total));

    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("keywords"));
    bool writable = true;
    for (const QString &w : words) {
        // XML cannot carry every control character; such a keyword has no file form.
        for (const QChar c : w)
            if (c.unicode() < 0x20 && c != QLatin1Char('\t') && c != QLatin1Char('\n') && c != QLatin1Char('\r'))
                writable = false;
        xml.writeTextElement(QStringLiteral("keyword"), w);
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    if (!writable)
        return 0;
    QStringList again;
    if (!logmon::readKeywords(logmon::keywordsText(out), &again, &error))
        fail("the written file does not read back:", error);
    // XML turns a lone "\r" into "\n" on reading: compare with line ends made even.
    auto even = [](QStringList l) {
        for (QString &s : l)
            s.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
        return l;
    };
    if (even(again) != even(words))
        fail("the written file reads back otherwise", again.join(QLatin1Char('|')));
    return 0;
}
