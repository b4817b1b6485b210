/*
 * Holds the start-up steps that main.cpp calls before any window exists. It registers the value
 * types that queued signals carry, joins the stylesheets of the resource folder into one text, and
 * loads the translators for the chosen language. It also builds the translated start-up line for
 * the log. The functions share no state: each reads only its arguments, the application's name and
 * the version constants.
 */
#include "startup.h"

#include "portio/portio.h"
#include "vkbase/version.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QItemSelection>
#include <QMetaType>
#include <QPersistentModelIndex>
#include <QTextStream>
#include <QTranslator>
#include <QVector>

// Value types that queued signals and variants carry across threads. The
// flashing and parameter records are registered under their names so that
// pages built later can queue them.
enum eSortType { SortNone = 0, SortAscending, SortDescending };
struct sFlashInfo { QString file; quint32 offset = 0; quint32 size = 0; };
struct cBoolData { bool value = false; };
struct cRange { qint64 from = 0, to = 0; };
namespace param {
struct vk_list_data_t { QString name; QByteArray data; };
struct sParamInfo { QString name; QString value; int type = 0; };
}
typedef void *vk_ctx_t;
Q_DECLARE_METATYPE(eSortType)
Q_DECLARE_METATYPE(sFlashInfo)
Q_DECLARE_METATYPE(cBoolData)
Q_DECLARE_METATYPE(cRange)
Q_DECLARE_METATYPE(param::vk_list_data_t)
Q_DECLARE_METATYPE(param::sParamInfo)

namespace vkapp {

void registerTypes()
{
    // Must run before any queued connection carries these types. Several types are registered
    // under both their qualified and unqualified spelling, because a queued signal finds its
    // argument type by the name written in its signature.
    qRegisterMetaType<QVector<int>>("QVector<int>");
    qRegisterMetaType<QList<QPersistentModelIndex>>("QList<QPersistentModelIndex>");
    qRegisterMetaType<Qt::Orientation>("Qt::Orientation");
    qRegisterMetaType<eSortType>("eSortType");
    qRegisterMetaType<sFlashInfo>("sFlashInfo");
    // A plain void pointer, registered under the name of its typedef.
    qRegisterMetaType<void *>("vk_ctx_t");
    qRegisterMetaType<cBoolData>("cBoolData");
    qRegisterMetaType<param::vk_list_data_t>("param::vk_list_data_t");
    qRegisterMetaType<param::vk_list_data_t>("vk_list_data_t");
    qRegisterMetaType<port::sIODevice>("port::sIODevice");
    qRegisterMetaType<port::sIODevice>("sIODevice");
    qRegisterMetaType<port::sIODeviceItem>("port::sIODeviceItem");
    qRegisterMetaType<port::sIODeviceItem>("sIODeviceItem");
    qRegisterMetaType<param::sParamInfo>("param::sParamInfo");
    qRegisterMetaType<param::sParamInfo>("sParamInfo");
    qRegisterMetaType<cRange>("cRange");
}

QString joinStyleSheets(const QString &dir)
{
    QString style;
    QDir d(dir);
    // An empty path would make QDir refer to the current directory, so it is refused here and
    // gives an empty style.
    if (dir.isEmpty() || !d.exists())
        return style;
    // Unsorted keeps the file system's own order, which decides the cascade. QDir::Files leaves
    // out directories whose names end in .css.
    for (const QFileInfo &fi : d.entryInfoList({QStringLiteral("*.css")}, QDir::Files, QDir::Unsorted)) {
        QFile f(fi.absoluteFilePath());
        if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        // Whole files are appended with no separator between them.
        style += QTextStream(&f).readAll();
    }
    return style;
}

QList<QTranslator *> loadTranslations(const QString &resDir, const QString &language)
{
    QList<QTranslator *> kept;
    QDir d(resDir);
    // cd fails when the folder is missing, so no translations yields an empty list rather than an
    // error.
    if (resDir.isEmpty() || !d.cd(QStringLiteral("translations")))
        return kept;
    // A named language without its own folder gives nothing; only an empty name reads the
    // translations folder itself.
    if (!language.isEmpty() && !d.cd(language))
        return kept;
    for (const QFileInfo &fi : d.entryInfoList({QStringLiteral("*.qm")}, QDir::Files | QDir::Readable, QDir::Unsorted)) {
        auto *t = new QTranslator();
        // Translators that fail to load are freed here, so every pointer returned has loaded and
        // is the caller's to delete.
        if (t->load(fi.absoluteFilePath()))
            kept << t;
        else
            delete t;
    }
    return kept;
}

QString startupLine()
{
    // The context "main" and this source text must match the translation files. Each arg fills the
    // lowest remaining placeholder, so %1 gets the name and %2 to %5 get the four version numbers.
    return QCoreApplication::translate("main", "%1 %2.%3.%4.%5 application started")
        .arg(QCoreApplication::applicationName())
        .arg(vk::kVersionMajor)
        .arg(vk::kVersionMinor)
        .arg(vk::kVersionPatch)
        .arg(vk::kVersionBuild);
}

} // namespace vkapp
