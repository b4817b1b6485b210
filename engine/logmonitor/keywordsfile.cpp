#include "logmonitor/keywordsfile.h"

#include <QCoreApplication>
#include <QTextCodec>
#include <QXmlStreamReader>

namespace logmon {

// The texts keep the Logs page's translation context: the page shows them.
namespace {
// A keywords file is a flat list; anything deeper is not one of ours.
constexpr int kMaxKeywordDepth = 8;
} // namespace

// The file's text: as its XML declaration says, else UTF-8 when the bytes are
// valid UTF-8, else Windows-1251 (files written by older versions carry no
// declaration and are Windows-1251).
QString keywordsText(const QByteArray &bytes)
{
    QXmlStreamReader probe(bytes);
    while (!probe.atEnd() && probe.readNext() != QXmlStreamReader::StartDocument
           && probe.tokenType() != QXmlStreamReader::StartElement) {
    }
    if (probe.tokenType() == QXmlStreamReader::StartDocument && !probe.documentEncoding().isEmpty()) {
        if (QTextCodec *c = QTextCodec::codecForName(probe.documentEncoding().toLatin1()))
            return c->toUnicode(bytes);
    }
    QTextCodec::ConverterState state;
    const QString utf8 = QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    if (state.invalidChars == 0)
        return utf8;
    return QTextCodec::codecForName("Windows-1251")->toUnicode(bytes);
}

// Reads <keywords><keyword>text</keyword>...</keywords> with a streaming
// reader (no recursion, whatever the nesting). Returns false with the reason.
bool readKeywords(const QString &text, QStringList *out, QString *error)
{
    QXmlStreamReader xml(text);
    int depth = 0;
    bool rootSeen = false;
    QString current;
    bool inKeyword = false;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            if (++depth > kMaxKeywordDepth) {
                *error = QCoreApplication::translate("cLogMainWindow", "elements nested deeper than %1 levels").arg(kMaxKeywordDepth);
                return false;
            }
            if (depth == 1) {
                if (xml.name() != QLatin1String("keywords")) {
                    *error = QCoreApplication::translate("cLogMainWindow", "the root element is '%1', not 'keywords'").arg(xml.name().toString());
                    return false;
                }
                rootSeen = true;
            } else if (depth == 2 && xml.name() == QLatin1String("keyword")) {
                inKeyword = true;
                current.clear();
            }
            break;
        case QXmlStreamReader::EndElement:
            if (depth == 2 && inKeyword) {
                *out << current;
                inKeyword = false;
            }
            --depth;
            break;
        case QXmlStreamReader::Characters:
            if (inKeyword)
                current += xml.text();
            break;
        default:
            break;
        }
    }
    if (xml.hasError()) {
        *error = QCoreApplication::translate("cLogMainWindow", "line %1: %2").arg(xml.lineNumber()).arg(xml.errorString());
        return false;
    }
    if (!rootSeen) {
        *error = QCoreApplication::translate("cLogMainWindow", "no 'keywords' element");
        return false;
    }
    return true;
}

} // namespace logmon
