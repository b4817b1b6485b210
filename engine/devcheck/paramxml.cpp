#include "devcheck/paramxml.h"

#include <QCoreApplication>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

namespace DeviceTesting {

namespace {
QString tr(const char *text) { return QCoreApplication::translate("DeviceTesting", text); }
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
            break;
        case QXmlStreamReader::EndElement:
            --depth;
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
