#include "devcheck/paramxml.h"

#include <QCoreApplication>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QVector>
#include <QXmlStreamReader>

namespace DeviceTesting {

namespace {
QString tr(const char *text) { return QCoreApplication::translate("DeviceTesting", text); }

// Gives back the blank-only texts the DOM parser dropped: elements are
// walked in document order (without recursion), as the streaming pass
// counted them.
void restoreBlankTexts(QDomDocument *doc, const QHash<int, QString> &texts)
{
    int index = 0;
    QDomNode n = doc->documentElement();
    while (!n.isNull()) {
        if (n.isElement()) {
            const auto it = texts.constFind(index++);
            if (it != texts.constEnd() && n.toElement().text().isEmpty())
                n.appendChild(doc->createTextNode(it.value()));
            const QDomElement child = n.firstChildElement();
            if (!child.isNull()) {
                n = child;
                continue;
            }
        }
        // Next element in document order: a later sibling, else one of an ancestor.
        while (!n.isNull()) {
            const QDomElement next = n.nextSiblingElement();
            if (!next.isNull()) {
                n = next;
                break;
            }
            n = n.parentNode();
            if (n.isDocument())
                n = QDomNode();
        }
    }
}
} // namespace

bool parseParamXml(const QByteArray &text, const QString &where, QDomDocument *doc, QString *error,
                   const sXmlLimits &limits)
{
    if (text.size() > limits.maxBytes) {
        *error = tr("%1 has %2 bytes: a parameter file has at most %3").arg(where).arg(text.size()).arg(limits.maxBytes);
        return false;
    }
    // A streaming pass first: it keeps no tree and does not recurse, so it
    // can count and measure what the DOM would build.
    QXmlStreamReader r(text);
    int elements = 0, depth = 0;
    // The DOM parser drops text made of blanks only, so a value of spaces
    // would read as empty: such text of an element without children is
    // noted here (by the element's place in document order) and put back.
    struct sOpen
    {
        int index;
        QString blanks;
        bool onlyBlanks = true;
    };
    QVector<sOpen> open;
    QHash<int, QString> blankTexts;
    while (!r.atEnd()) {
        switch (r.readNext()) {
        case QXmlStreamReader::DTD:
            if (!r.entityDeclarations().isEmpty() || r.text().contains(QLatin1String("<!ENTITY"))) {
                *error = tr("%1 declares entities in its DTD: a parameter file does not need them").arg(where);
                return false;
            }
            break;
        case QXmlStreamReader::StartElement:
            if (++elements > limits.maxElements) {
                *error = tr("%1 has more than %2 elements: not a parameter file").arg(where).arg(limits.maxElements);
                return false;
            }
            if (++depth > limits.maxDepth) {
                *error = tr("%1 nests elements more than %2 deep (line %3): not a parameter file")
                             .arg(where).arg(limits.maxDepth).arg(r.lineNumber());
                return false;
            }
            if (!open.isEmpty())
                open.last().onlyBlanks = false;
            open.append(sOpen{elements - 1, QString()});
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            if (!open.isEmpty()) {
                const sOpen done = open.takeLast();
                if (done.onlyBlanks && !done.blanks.isEmpty())
                    blankTexts.insert(done.index, done.blanks);
            }
            break;
        case QXmlStreamReader::Characters:
            if (!open.isEmpty()) {
                if (r.isWhitespace() && !r.isCDATA())
                    open.last().blanks += r.text();
                else
                    open.last().onlyBlanks = false;
            }
            break;
        case QXmlStreamReader::EntityReference:
            *error = tr("%1 refers to an entity (line %2): a parameter file does not need them").arg(where).arg(r.lineNumber());
            return false;
        default:
            break;
        }
    }
    if (r.hasError()) {
        *error = tr("%1: not well-formed XML (line %2: %3)").arg(where).arg(r.lineNumber()).arg(r.errorString());
        return false;
    }
    QString parseError;
    int line = 0;
    if (!doc->setContent(text, &parseError, &line)) {
        *error = tr("%1: not well-formed XML (line %2: %3)").arg(where).arg(line).arg(parseError);
        return false;
    }
    if (!blankTexts.isEmpty())
        restoreBlankTexts(doc, blankTexts);
    return true;
}

bool loadParamXml(const QString &path, QDomDocument *doc, QString *error, const sXmlLimits &limits)
{
    // A FIFO or a device would block the read or never end.
    const QFileInfo fi(path);
    if (!fi.exists()) {
        *error = tr("Can't open file %1").arg(path);
        return false;
    }
    if (!fi.isFile()) {
        *error = tr("%1 is not a regular file").arg(path);
        return false;
    }
    if (fi.size() > limits.maxBytes) {
        *error = tr("%1 has %2 bytes: a parameter file has at most %3").arg(path).arg(fi.size()).arg(limits.maxBytes);
        return false;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = tr("Can't open file %1: %2").arg(path, f.errorString());
        return false;
    }
    return parseParamXml(f.read(limits.maxBytes + 1), path, doc, error, limits);
}

} // namespace DeviceTesting
