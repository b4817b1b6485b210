// Service -> Plugin settings against the real plug-in manager and the staged
// device plug-in: its two settings show, and an edit survives a restart of
// the manager (a new process reads the same settings store).
#include "mainwindow/pluginsettingsdialog.h"

#include "logeng/logengine.h"
#include "plughost/plughost.h"
#include "vbx/basevalue.h"
#include "vbx/valuebrowser.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QFontMetrics>

namespace {

TBaseValue *row(cPluginSettingsDialog &dlg, const QString &name)
{
    for (TBaseValue *v : dlg.values())
        if (v->text(0) == name)
            return v;
    return nullptr;
}

} // namespace

TEST(PluginSettingsWithDevicePlugin, ShowsItsSettingsAndKeepsEditsAcrossARestart)
{
    const QString stage = qEnvironmentVariable("VESKA_STAGE");
    ASSERT_TRUE(QFileInfo::exists(stage + QStringLiteral("/plugins/libgnssboot.so")))
        << "the device plug-in is not built: " << stage.toStdString() << "/plugins/libgnssboot.so";
    {
        cPluginSettingsDialog dlg; // reads pm::get()
        dlg.resize(640, 480);
        dlg.buildSettingsLayout();
        TBaseValue *nor = row(dlg, QStringLiteral("Nor erase"));
        TBaseValue *eon = row(dlg, QStringLiteral("EON test"));
        ASSERT_TRUE(nor && eon) << "rows of the device plug-in";
        EXPECT_EQ(nor->ItemID(), QStringLiteral("TBoolValue"));
        EXPECT_EQ(eon->ItemID(), QStringLiteral("TBoolValue"));
        // The plug-in's title reads in full on its section row.
        dlg.show();
        QApplication::processEvents();
        QTreeWidget *tree = dlg.browser();
        QTreeWidgetItem *section = nullptr;
        for (int i = 0; i < tree->topLevelItemCount() && !section; ++i)
            if (tree->topLevelItem(i)->flags() == Qt::ItemIsEnabled)
                section = tree->topLevelItem(i);
        ASSERT_TRUE(section);
        EXPECT_TRUE(section->isFirstColumnSpanned());
        EXPECT_GE(tree->visualItemRect(section).width(),
                  QFontMetrics(section->font(0)).horizontalAdvance(section->text(0)));
        ASSERT_TRUE(dlg.browser()->pickValue(eon, nullptr, nullptr, !eon->variant().toBool()));
        dlg.accept();
    }
    const bool eonAfterEdit = [] {
        QSettings s;
        return s.value(QStringLiteral("Plugins/gnssboot/EON test")).toBool();
    }();

    pm::get(true); // the manager and its settings store start afresh
    cPluginSettingsDialog again;
    again.buildSettingsLayout();
    TBaseValue *eon = row(again, QStringLiteral("EON test"));
    ASSERT_TRUE(eon);
    EXPECT_EQ(eon->variant().toBool(), eonAfterEdit);
    EXPECT_FALSE(eon->valueChanged());
}

int main(int argc, char **argv)
{
    // The staged tree holds the plug-ins; settings go to a private folder.
    QTemporaryDir config;
    qputenv("VESKA_ROOT", qgetenv("VESKA_STAGE"));
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config.path());
    QCoreApplication::setOrganizationName(QStringLiteral("Quorvane"));
    QCoreApplication::setApplicationName(QStringLiteral("VESKA Tools"));
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int r = RUN_ALL_TESTS();
    pm::release();
    logs::release();
    return r;
}
