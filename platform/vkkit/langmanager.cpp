/*
 * Keeps the chosen language in process-wide state, read once from the settings store under
 * Language/Current and checked against the translation folders present now. A stored code with no
 * folder falls back to the source language. setCurrentLanguage writes to the store at once and
 * marks the state loaded, so a later currentLanguage does not read it again.
 */
#include "vkkit/langmanager.h"
#include "vkbase/paths.h"
#include "vkbase/version.h"

#include <QDir>
#include <QLocale>
#include <QSettings>

namespace {
QString g_current;
bool g_loaded = false;

} // namespace

void cLangManager::load()
{
    QSettings s(QString::fromLatin1(vk::kOrganization), QString::fromLatin1(vk::kApplication));
    g_current = s.value(QStringLiteral("Language/Current")).toString();
    if (!g_current.isEmpty() && !languages().contains(g_current))
        g_current.clear();
    g_loaded = true;
}

QStringList cLangManager::languages()
{
    QStringList out{QString()};
    QDir d(vk::resourceDir() + QStringLiteral("/translations"));
    for (const QString &sub : d.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        out << sub;
    return out;
}

QString cLangManager::langName(const QString &code)
{
    if (code.isEmpty())
        return QStringLiteral("English");
    const QLocale l(code);
    // A code QLocale cannot place (language C) is shown as the code itself.
    if (l.language() == QLocale::C)
        return code;
    QString native = l.nativeLanguageName();
    // Only the first letter is raised, since some native names start lowercase.
    if (!native.isEmpty())
        native[0] = native[0].toUpper();
    return native.isEmpty() ? code : native;
}

QString cLangManager::currentLanguage()
{
    if (!g_loaded)
        load();
    return g_current;
}

void cLangManager::setCurrentLanguage(const QString &code)
{
    g_current = code;
    g_loaded = true;
    QSettings s(QString::fromLatin1(vk::kOrganization), QString::fromLatin1(vk::kApplication));
    s.setValue(QStringLiteral("Language/Current"), code);
    s.sync();
}
