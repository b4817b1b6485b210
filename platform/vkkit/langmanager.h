#pragma once
// Languages = the folders of <root>/res/translations plus the source
// language (""). The current language is kept in the settings store and
// applies at the next start.
#include <QString>
#include <QStringList>

class cLangManager
{
public:
    static void load();
    static QStringList languages();          // "" (English, source) first
    static QString langName(const QString &code);
    static QString currentLanguage();
    static void setCurrentLanguage(const QString &code);
};
