#pragma once
// The steps of start-up that do not need the window, kept apart so that they
// can be tested.
#include <QList>
#include <QString>

class QTranslator;

namespace vkapp {

void registerTypes();
// Every "*.css" regular file of dir, in listing order, joined into one text;
// files that do not open are skipped.
QString joinStyleSheets(const QString &dir);
// Loads every "*.qm" of <resDir>/translations[/<language>]; returns the
// translators that loaded (owned by the caller).
QList<QTranslator *> loadTranslations(const QString &resDir, const QString &language);
// "VESKA Tools 1.8.12.0 application started", translated.
QString startupLine();

} // namespace vkapp
