// Start-up steps: style joining, translation loading, the start-up line.
#include "startup.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTranslator>
#include <gtest/gtest.h>

namespace {

void writeFile(const QString &path, const QByteArray &data)
{
    // Parent folders are made first, since the tests write into nested paths such as
    // translations/ru.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // A failed ASSERT here returns only from this helper, not from the calling test.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

TEST(Startup, styleFilesAreJoinedInListingOrder)
{
    QTemporaryDir res;
    writeFile(res.filePath("a.css"), "QWidget { color: red; }\n");
    writeFile(res.filePath("b.css"), "QLabel { color: blue; }\n");
    writeFile(res.filePath("notes.txt"), "not a style");
    QDir().mkpath(res.filePath("dir.css"));
    // The expected text is built from the same unsorted listing, so the test holds whatever order
    // the file system gives. notes.txt and the directory dir.css must both be left out.
    QStringList order = QDir(res.path()).entryList({"*.css"}, QDir::Files, QDir::Unsorted);
    QString expected;
    for (const QString &f : order) {
        QFile file(res.filePath(f));
        file.open(QIODevice::ReadOnly);
        expected += QString::fromUtf8(file.readAll());
    }
    EXPECT_EQ(vkapp::joinStyleSheets(res.path()), expected);
    // Two matches show that each real stylesheet was read exactly once.
    EXPECT_EQ(vkapp::joinStyleSheets(res.path()).count(QStringLiteral("color")), 2);
    EXPECT_TRUE(vkapp::joinStyleSheets(res.filePath("missing")).isEmpty());
}

TEST(Startup, translationsLoadFromTheLanguageFolderOrTheRootForAnEmptyName)
{
    const QString lrelease = QStringLiteral("/usr/lib/qt5/bin/lrelease");
    ASSERT_TRUE(QFile::exists(lrelease)) << "lrelease (qttools5-dev-tools) is needed";
    QTemporaryDir res;
    const QByteArray ts = "<?xml version=\"1.0\" encoding=\"utf-8\"?><!DOCTYPE TS><TS version=\"2.1\" language=\"ru\">"
                          "<context><name>main</name><message><source>%1 %2.%3.%4.%5 application started</source>"
                          "<translation>%1 %2.%3.%4.%5 started (ru)</translation></message></context></TS>";
    writeFile(res.filePath("src.ts"), ts);
    QDir().mkpath(res.filePath("translations/ru"));
    // One source file is compiled twice: once into the ru folder and once into the translations
    // root.
    ASSERT_EQ(QProcess::execute(lrelease, {"-silent", res.filePath("src.ts"), "-qm", res.filePath("translations/ru/main_ru.qm")}), 0);
    ASSERT_EQ(QProcess::execute(lrelease, {"-silent", res.filePath("src.ts"), "-qm", res.filePath("translations/root.qm")}), 0);
    // This file fails to load, so the ru folder yields exactly one translator.
    writeFile(res.filePath("translations/ru/broken.qm"), "not a translation");

    QList<QTranslator *> ru = vkapp::loadTranslations(res.path(), QStringLiteral("ru"));
    EXPECT_EQ(ru.size(), 1) << "the broken file is dropped";
    // Only root.qm counts here, because the listing does not descend into the ru subfolder.
    QList<QTranslator *> root = vkapp::loadTranslations(res.path(), QString());
    EXPECT_EQ(root.size(), 1) << "an empty language loads res/translations itself";
    EXPECT_TRUE(vkapp::loadTranslations(res.path(), QStringLiteral("de")).isEmpty());

    // This relies on the application name set in main and on the version constants. The text stays
    // untranslated until a translator is installed.
    EXPECT_EQ(vkapp::startupLine(), QStringLiteral("VESKA Tools 1.8.12.0 application started"));
    qApp->installTranslator(ru.first());
    EXPECT_EQ(vkapp::startupLine(), QStringLiteral("VESKA Tools 1.8.12.0 started (ru)"));
    // The translator is removed from the application before it is deleted.
    qApp->removeTranslator(ru.first());
    qDeleteAll(ru);
    qDeleteAll(root);
}

} // namespace

int main(int argc, char **argv)
{
    // The names must be set before the tests run, because startupLine reads the application name.
    QCoreApplication::setOrganizationName(QStringLiteral("Quorvane"));
    QCoreApplication::setApplicationName(QStringLiteral("VESKA Tools"));
    QApplication app(argc, argv);
    vkapp::registerTypes();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
