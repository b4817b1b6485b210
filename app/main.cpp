// veska_tools: prepares the application, brings up the services, shows the
// main window and tears everything down in a fixed order.
#include "startup.h"

#include "fwload/devinfo.h"
#include "logeng/logengine.h"
#include "mainwindow/mainwindow.h"
#include "plughost/plughost.h"
#include "portio/portselector.h"
#include "vkbase/paths.h"
#include "vkbase/version.h"
#include "vkkit/langmanager.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QTranslator>

int main(int argc, char *argv[])
{
    vkapp::registerTypes();
    QCoreApplication::setOrganizationName(QString::fromLatin1(vk::kOrganization));
    QCoreApplication::setApplicationName(QString::fromLatin1(vk::kApplication));
    // Device and file text is Windows-1251 through vk::toLocal8/fromLocal8; the
    // locale codec stays the system's because it also encodes file names here.

    auto *app = new QApplication(argc, argv);
    cLangManager::load();

    const QString res = vk::resourceDir();
    QDir::setSearchPaths(QStringLiteral("res"), {res});

    const QString style = vkapp::joinStyleSheets(res);
    if (!style.isEmpty())
        app->setStyleSheet(style);
    app->setWindowIcon(QIcon(vk::resourcePath(QStringLiteral("pda.ico"))));

    const QList<QTranslator *> translators = vkapp::loadTranslations(res, cLangManager::currentLanguage());
    for (QTranslator *t : translators)
        app->installTranslator(t);

    devinfo::get();
    pm::get(false);

    auto *window = new cMainWindow(nullptr);
    window->show();

    logs::get()->addMessage(vkapp::startupLine(), iLogEngine::NOTIFY, QDateTime::currentDateTime(),
                            QStringLiteral("LOCAL"), QStringLiteral("LOCAL"));

    const int code = app->exec();

    delete window;
    cSingletonT<cPortScaner>::release();
    devinfo::release();
    pm::release();
    logs::release();
    qDeleteAll(translators);
    delete app;
    return code;
}
