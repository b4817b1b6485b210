#pragma once
// The Logs page's keywords file: <keywords><keyword>text</keyword>...</keywords>.
#include "vklogmonitor_global.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace logmon {

// The file's text, decoded as its declaration says, else UTF-8, else Windows-1251.
VKLOGMONITOR_EXPORT QString keywordsText(const QByteArray &bytes);
// The keywords in file order; false with *error when the text is no such file.
VKLOGMONITOR_EXPORT bool readKeywords(const QString &text, QStringList *out, QString *error);

} // namespace logmon
