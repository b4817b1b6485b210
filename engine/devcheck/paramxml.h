#pragma once
// Parameter XML (plans' parameter files, settest packages, descriptions)
// comes from outside: it is read into a DOM only within bounds. A DTD that
// declares entities, a file above the size cap, too many elements or too
// deep a nesting is refused with the reason, before the DOM parser (which
// recurses per level and expands entities without limit) sees it.
#include "devcheck/devcheck_global.h"

#include <QByteArray>
#include <QString>

class QDomDocument;

namespace DeviceTesting {

struct sXmlLimits
{
    qint64 maxBytes = 4 * 1024 * 1024;
    int maxElements = 100000;
    int maxDepth = 64;
};

// Reads `path` (a regular file) into *doc; false with *error naming the file
// and the reason.
DEVCHECK_EXPORT bool loadParamXml(const QString &path, QDomDocument *doc, QString *error,
                                  const sXmlLimits &limits = sXmlLimits());
// The same for text already in memory; `where` names it in messages.
DEVCHECK_EXPORT bool parseParamXml(const QByteArray &text, const QString &where, QDomDocument *doc, QString *error,
                                   const sXmlLimits &limits = sXmlLimits());

} // namespace DeviceTesting
