// The plug-in settings and About dialogs offscreen, with a fake plug-in
// manager and private INI stores.
#include "mainwindow/aboutdialog.h"
#include "mainwindow/pluginsettingsdialog.h"

#include "plughost/plughost.h"
#include "vbx/basegroup.h"
#include "vbx/basevalue.h"
#include "vbx/listvalues.h"
#include "vbx/valuebrowser.h"
#include "vkbase/paths.h"
#include "vkbase/text1251.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <map>
#include <memory>

namespace {

// Tests drive cPluginSettingsDialog through FakePlughost, which hands it descriptor arrays and
// per-plug-in INI stores in a temporary folder, each store already opened in the group
// "Plugins/<name>". A test registers plug-ins with add(), may seed a store, builds the grid, edits
// rows through pickValue or a click, then presses OK or Cancel. It then opens the INI file with a
// separate QSettings to see what was written. The About test checks the label texts and that no
// label is cut or overlaps a sibling, both before and after a long description.
struct FakePlugin
{
    QString title;
    std::vector<_vk_setting_desc_t> descriptors;
    // add() leaves this null when given an empty file name, so pluginSettings() returns null and
    // the dialog skips the plug-in.
    std::unique_ptr<QSettings> store; // null: the plug-in has no store
};

// Only the settings calls matter to the dialog.
class FakePlughost : public iPlughost
{
public:
    // The std::map sorts by name, so the insertion order is kept apart in order, which
    // pluginNames() returns and the dialog walks.
    std::map<QString, FakePlugin> plugins;
    QStringList order;

    // Adding a name twice reuses its map entry, replacing title, descriptors and store, but
    // appends the name to order a second time.
    FakePlugin &add(const QString &name, const QString &title, std::vector<_vk_setting_desc_t> descriptors,
                    const QString &storeFile)
    {
        FakePlugin &p = plugins[name];
        p.title = title;
        p.descriptors = std::move(descriptors);
        if (!storeFile.isEmpty()) {
            p.store = std::make_unique<QSettings>(storeFile, QSettings::IniFormat);
            // With the group opened here, the dialog's plain keys land under "Plugins/<name>/",
            // the paths the tests read back from the file.
            p.store->beginGroup(QStringLiteral("Plugins/") + name);
        }
        order << name;
        return p;
    }

    const _iRes *resPlugin(const port::sIODevice &) override { return nullptr; }
    const _iScript *pluginInterface(const QString &) override { return nullptr; }
    const _iCli *cliPluginByName(const QString &) override { return nullptr; }
    const _iCli *cliPlugin(const port::sIODevice &) override { return nullptr; }
    void registerContext(void *, pm_progress_cb, int, pm_cancel_cb) override {}
    void unregisterContext(void *) override {}
    QStringList pluginNames() override { return order; }
    // at() throws std::out_of_range for an unknown name; the dialog only asks for names that
    // pluginNames() returned.
    QString pluginTitle(const QString &name) override { return plugins.at(name).title; }
    int settingsCount(const QString &name) override { return int(plugins.at(name).descriptors.size()); }
    const _vk_setting_desc_t *settingsDescriptors(const QString &name) override
    {
        auto &d = plugins.at(name).descriptors;
        // An empty descriptor list yields null, which makes the dialog's null check drop the
        // plug-in, as the "nodesc" case expects.
        return d.empty() ? nullptr : d.data();
    }
    QSettings *pluginSettings(const QString &name) override { return plugins.at(name).store.get(); }
    const _iFirmware *firmwarePlugin(const port::sIODevice &) override { return nullptr; }
    QString pluginDescription(const QString &) override { return QString(); }
    quint32 pluginVersion(const QString &) override { return 0; }
    int contextStatus(void *) override { return 0; }
    void resetContextStatus(void *) override {}
};

// The device plug-in's two settings, as it declares them.
std::vector<_vk_setting_desc_t> deviceDescriptors()
{
    // Fields in order are key, hint, kind, default text and default value; kind 3 is the boolean
    // kind, and its default comes from the value 1, so both rows start true.
    return {{"Nor erase", "NOR erase before programming", 3, "1", 1},
            {"EON test", "EON test before programming", 3, "1", 1}};
}

class PluginSettingsDialogTest : public ::testing::Test
{
protected:
    // Every test writes its INI files into m_dir, so a failed temporary folder stops the test
    // before any store is opened.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString file(const QString &name) const { return m_dir.filePath(name); }
    // Keys of a store file as another reader sees them.
    QStringList keysIn(const QString &fileName, const QString &group)
    {
        QSettings s(fileName, QSettings::IniFormat);
        s.beginGroup(group);
        return s.allKeys();
    }
    QVariant valueIn(const QString &fileName, const QString &key)
    {
        QSettings s(fileName, QSettings::IniFormat);
        return s.value(key);
    }
    // Column 0 of a row shows its descriptor key, so a key finds its row; null if none matches.
    TBaseValue *row(cPluginSettingsDialog &dlg, const QString &name)
    {
        for (TBaseValue *v : dlg.values())
            if (v->text(0) == name)
                return v;
        return nullptr;
    }
    QTemporaryDir m_dir;
};

} // namespace

// With no plug-ins the grid stays empty and accept() has no store to sync, yet still closes as
// Accepted.
TEST_F(PluginSettingsDialogTest, NoPluginsGivesAnEmptyGridAndOkWritesNothing)
{
    FakePlughost host;
    cPluginSettingsDialog dlg(nullptr, &host);
    dlg.buildSettingsLayout();
    EXPECT_EQ(dlg.browser()->topLevelItemCount(), 0);
    EXPECT_TRUE(dlg.values().isEmpty());
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

// "nostore" is skipped for its null store and "nodesc" for its null descriptor pointer; the file
// of "nodesc" must end up with no keys.
TEST_F(PluginSettingsDialogTest, PluginsWithoutStoreOrDescriptorsAreLeftOut)
{
    FakePlughost host;
    host.add(QStringLiteral("nostore"), QStringLiteral("No store"), deviceDescriptors(), QString());
    host.add(QStringLiteral("nodesc"), QStringLiteral("No descriptors"), {}, file(QStringLiteral("nodesc.ini")));
    cPluginSettingsDialog dlg(nullptr, &host);
    dlg.buildSettingsLayout();
    EXPECT_EQ(dlg.browser()->topLevelItemCount(), 0);
    dlg.accept();
    EXPECT_TRUE(keysIn(file(QStringLiteral("nodesc.ini")), QString()).isEmpty());
}

TEST_F(PluginSettingsDialogTest, DeviceBooleansShowAsCheckRowsAndOkWritesTrueFalse)
{
    FakePlughost host;
    const QString ini = file(QStringLiteral("gnssboot.ini"));
    host.add(QStringLiteral("gnssboot"), QStringLiteral("gnssboot - VESKA device"), deviceDescriptors(), ini);
    cPluginSettingsDialog dlg(nullptr, &host);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("[*] Plugin settings"));
    // The browser is found by the object name the constructor gives it.
    EXPECT_EQ(dlg.findChild<TValueBrowser *>(QStringLiteral("pluginSettings")), dlg.browser());
    dlg.resize(640, 480);
    dlg.buildSettingsLayout();

    // The group row heads the plug-in's rows, which follow it at the top level.
    ASSERT_EQ(dlg.browser()->topLevelItemCount(), 3);
    auto *group = dynamic_cast<TBaseGroup *>(dlg.browser()->topLevelItem(0));
    ASSERT_TRUE(group);
    EXPECT_EQ(group->text(0), QStringLiteral("gnssboot - VESKA device"));
    EXPECT_EQ(group->sectionName(), QStringLiteral("gnssboot"));
    EXPECT_FALSE(group->toolTip(0).isEmpty());
    EXPECT_EQ(group->childCount(), 0);
    ASSERT_EQ(dlg.values().size(), 2);
    // values() keeps grid order: the two rows sit right after the group row.
    EXPECT_EQ(dlg.browser()->topLevelItem(1), dlg.values().at(0));
    EXPECT_EQ(dlg.browser()->topLevelItem(2), dlg.values().at(1));
    TBaseValue *nor = row(dlg, QStringLiteral("Nor erase"));
    TBaseValue *eon = row(dlg, QStringLiteral("EON test"));
    ASSERT_TRUE(nor && eon);
    for (TBaseValue *v : {nor, eon}) {
        EXPECT_EQ(v->ItemID(), QStringLiteral("TBoolValue"));
        EXPECT_FALSE(v->itemIcon().isNull()) << "a check box in the value column";
        EXPECT_EQ(v->properyName(), v->text(0));
        EXPECT_FALSE(v->valueChanged());
    }
    EXPECT_EQ(nor->toolTip(0), QStringLiteral("NOR erase before programming"));
    // Nothing stored yet: the rows show the plug-in's defaults (true).
    EXPECT_EQ(nor->variant(), QVariant(true));
    EXPECT_FALSE(dlg.isWindowModified());

    // The user turns "EON test" off with a click in its value column.
    dlg.browser()->setCurrentItem(eon);
    // A click in column 1, the value column, toggles the boolean row from its default true to
    // false and marks the window modified through itemChanged.
    eon->onClickItem(1);
    EXPECT_EQ(eon->variant(), QVariant(false));
    EXPECT_TRUE(dlg.isWindowModified());
    EXPECT_TRUE(keysIn(ini, QStringLiteral("Plugins/gnssboot")).isEmpty()) << "nothing written before OK";

    dlg.show();
    // okBtn is connected on pressed; the full click delivers the press, so accept() writes and
    // hides the dialog.
    QTest::mouseClick(dlg.findChild<QPushButton *>(QStringLiteral("okBtn")), Qt::LeftButton);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_FALSE(dlg.isVisible());
    // accept() writes only rows whose valueChanged() is true, so the untouched "Nor erase" gets no
    // key.
    EXPECT_FALSE(QSettings(ini, QSettings::IniFormat).contains(QStringLiteral("Plugins/gnssboot/Nor erase")))
        << "an untouched row is not written";
    // An INI store writes a boolean as the text "false", so the text is compared.
    EXPECT_EQ(valueIn(ini, QStringLiteral("Plugins/gnssboot/EON test")).toString(), QStringLiteral("false"));

    // Shown again: the stored values come back.
    dlg.buildSettingsLayout();
    EXPECT_EQ(dlg.values().size(), 2) << "a rebuild replaces the rows";
    EXPECT_EQ(row(dlg, QStringLiteral("EON test"))->variant(), QVariant(false));
    EXPECT_EQ(row(dlg, QStringLiteral("Nor erase"))->variant(), QVariant(true));
}

TEST_F(PluginSettingsDialogTest, CancelWritesNothing)
{
    FakePlughost host;
    const QString ini = file(QStringLiteral("cancel.ini"));
    host.add(QStringLiteral("gnssboot"), QStringLiteral("gnssboot"), deviceDescriptors(), ini);
    // The seeded false is synced before the grid is built, so the row reads false from the store,
    // not the true default.
    host.plugins.at(QStringLiteral("gnssboot")).store->setValue(QStringLiteral("Nor erase"), false);
    host.plugins.at(QStringLiteral("gnssboot")).store->sync();
    cPluginSettingsDialog dlg(nullptr, &host);
    dlg.buildSettingsLayout();
    TBaseValue *nor = row(dlg, QStringLiteral("Nor erase"));
    ASSERT_TRUE(nor);
    EXPECT_EQ(nor->variant(), QVariant(false));
    // The row is changed to true, but Cancel goes to reject(), which never touches the store.
    dlg.browser()->pickValue(nor, nullptr, nullptr, true);
    dlg.show();
    QTest::mouseClick(dlg.findChild<QPushButton *>(QStringLiteral("cancelBtn")), Qt::LeftButton);
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_EQ(valueIn(ini, QStringLiteral("Plugins/gnssboot/Nor erase")).toString(), QStringLiteral("false"));
    // "EON test" was never stored, and Cancel must not add it either.
    EXPECT_FALSE(QSettings(ini, QSettings::IniFormat).contains(QStringLiteral("Plugins/gnssboot/EON test")));
}

TEST_F(PluginSettingsDialogTest, EveryKindGetsItsRowAndOtherKindsNone)
{
    FakePlughost host;
    const QString ini = file(QStringLiteral("kinds.ini"));
    // Keys and hints are Windows-1251 text.
    static const QByteArray cyrKey = vk::toLocal8(QStringLiteral("Порог"));
    static const QByteArray cyrHint = vk::toLocal8(QStringLiteral("Порог срабатывания"));
    // Kind 9 matches none of the four kinds, so the dialog's switch skips it and only four rows
    // are made.
    host.add(QStringLiteral("kinds"), QStringLiteral("Kinds"),
             {{"Count", "an integer", 0, "", 7},
              {"Ratio", "a real", 1, "", 2},
              {"Name", "a text", 2, "default name", 0},
              {cyrKey.constData(), cyrHint.constData(), 3, "", 0},
              {"Odd", "an unknown kind", 9, "", 0}},
             ini);
    QSettings *store = host.plugins.at(QStringLiteral("kinds")).store.get();
    // A stored text overrides the descriptor default, so Ratio shows 0.125 instead of 2.
    store->setValue(QStringLiteral("Ratio"), QStringLiteral("0.125"));
    cPluginSettingsDialog dlg(nullptr, &host);
    dlg.buildSettingsLayout();
    ASSERT_EQ(dlg.values().size(), 4) << "the unknown kind creates nothing";
    // Count has nothing stored, so it takes def_value 7, and the row reports it as the text "7".
    EXPECT_EQ(row(dlg, QStringLiteral("Count"))->variant(), QVariant(QStringLiteral("7")));
    EXPECT_EQ(row(dlg, QStringLiteral("Ratio"))->variant(), QVariant(QStringLiteral("0.125")));
    EXPECT_EQ(row(dlg, QStringLiteral("Name"))->variant(), QVariant(QStringLiteral("default name")));
    TBaseValue *cyr = row(dlg, QStringLiteral("Порог"));
    ASSERT_TRUE(cyr);
    EXPECT_EQ(cyr->toolTip(0), QStringLiteral("Порог срабатывания"));
    EXPECT_EQ(cyr->variant(), QVariant(false));
    EXPECT_EQ(row(dlg, QStringLiteral("Odd")), nullptr);

    TValueBrowser *b = dlg.browser();
    // The integer validator turns down "many", so pickValue returns false and the row keeps 7.
    EXPECT_FALSE(b->pickValue(row(dlg, QStringLiteral("Count")), nullptr, nullptr, QStringLiteral("many")));
    EXPECT_TRUE(b->pickValue(row(dlg, QStringLiteral("Count")), nullptr, nullptr, QStringLiteral("42")));
    EXPECT_TRUE(b->pickValue(row(dlg, QStringLiteral("Name")), nullptr, nullptr, QStringLiteral("Тест")));
    dlg.accept();
    QSettings check(ini, QSettings::IniFormat);
    check.beginGroup(QStringLiteral("Plugins/kinds"));
    EXPECT_EQ(check.value(QStringLiteral("Count")).toInt(), 42);
    // Ratio was set without a sync and never edited; it reaches the file because accept() syncs
    // the whole store once Count in that store is written.
    EXPECT_EQ(check.value(QStringLiteral("Ratio")).toDouble(), 0.125);
    EXPECT_EQ(check.value(QStringLiteral("Name")).toString(), QStringLiteral("Тест"));
    // The Cyrillic bool row kept its default, so no key is written for it.
    EXPECT_FALSE(check.contains(QStringLiteral("Порог"))) << "untouched";
    EXPECT_FALSE(check.contains(QStringLiteral("Odd")));
}

// One untouched setting: the descriptor kind and the exact text seeded into the store.
struct UntouchedCase
{
    int kind;
    const char *stored;
};

TEST_F(PluginSettingsDialogTest, UntouchedSettingsStayAsStoredWhileEditedOnesAreWritten)
{
    // Each stored text reads into its row in another form than it was stored.
    const UntouchedCase cases[] = {
        {0, "3000000000"}, {0, "12.7"}, {0, "-0"}, {0, " 42 "}, {0, "1e400"},
        {1, "12.70"}, {1, "0.1000000000000000055511151231257827"}, {1, "1e400"},
        {2, "  padded  "}, {3, "1"}, {3, "yes"},
    };
    const QString ini = file(QStringLiteral("untouched.ini"));
    std::vector<_vk_setting_desc_t> descriptors;
    std::vector<QByteArray> keys;
    // descriptors keep raw pointers into these byte arrays; reserving first means no push_back
    // reallocates and leaves those pointers dangling.
    keys.reserve(std::size(cases) + 1);
    for (size_t i = 0; i < std::size(cases); ++i) {
        keys.push_back("Key" + QByteArray::number(int(i)));
        descriptors.push_back({keys.back().constData(), "", cases[i].kind, "", 0});
    }
    // An integer row that is edited, so accept() does write and sync this store while the other
    // rows stay untouched.
    descriptors.push_back({"Edited", "", 0, "", 0});
    FakePlughost host;
    host.add(QStringLiteral("p"), QStringLiteral("P"), descriptors, ini);
    QSettings *store = host.plugins.at(QStringLiteral("p")).store.get();
    for (size_t i = 0; i < std::size(cases); ++i)
        store->setValue(QString::fromLatin1(keys[i]), QString::fromLatin1(cases[i].stored));
    store->setValue(QStringLiteral("Edited"), QStringLiteral("5"));
    store->sync();

    cPluginSettingsDialog dlg(nullptr, &host);
    dlg.buildSettingsLayout();
    // One row per case plus Edited: every kind in the table is one the dialog builds.
    ASSERT_EQ(dlg.values().size(), int(descriptors.size()));
    ASSERT_TRUE(dlg.browser()->pickValue(row(dlg, QStringLiteral("Edited")), nullptr, nullptr, QStringLiteral("6")));
    dlg.accept();

    QSettings check(ini, QSettings::IniFormat);
    check.beginGroup(QStringLiteral("Plugins/p"));
    // Each untouched key must keep its stored text exactly, although its row showed it in another
    // form.
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(check.value(QString::fromLatin1(keys[i])).toString(), QString::fromLatin1(cases[i].stored))
            << "kind " << cases[i].kind << " stored " << cases[i].stored;
    // The edited row is written as the text of its new value.
    EXPECT_EQ(check.value(QStringLiteral("Edited")).toString(), QStringLiteral("6"));
}

TEST_F(PluginSettingsDialogTest, UnreadableStoredNumberIsLeftAsItWas)
{
    FakePlughost host;
    const QString ini = file(QStringLiteral("bad.ini"));
    // One integer descriptor with default 7, whose store is then given a text that cannot read as
    // a number.
    host.add(QStringLiteral("p"), QStringLiteral("P"), {{"Count", "an integer", 0, "", 7}}, ini);
    host.plugins.at(QStringLiteral("p")).store->setValue(QStringLiteral("Count"), QStringLiteral("twelve"));
    cPluginSettingsDialog dlg(nullptr, &host);
    dlg.buildSettingsLayout();
    TBaseValue *count = row(dlg, QStringLiteral("Count"));
    ASSERT_TRUE(count);
    // "twelve" cannot read into an integer row, so the row is special and shows "Bad Value";
    // accept() skips special rows.
    EXPECT_TRUE(count->isSpecial());
    EXPECT_EQ(count->text(1), QStringLiteral("Bad Value"));
    dlg.accept();
    // The store keeps "twelve" instead of the default or a parsed number.
    EXPECT_EQ(valueIn(ini, QStringLiteral("Plugins/p/Count")).toString(), QStringLiteral("twelve"));
}

TEST_F(PluginSettingsDialogTest, ModifiedMarkHintsAndClear)
{
    FakePlughost host;
    host.add(QStringLiteral("gnssboot"), QStringLiteral("gnssboot"), deviceDescriptors(), file(QStringLiteral("m.ini")));
    cPluginSettingsDialog dlg(nullptr, &host);
    dlg.buildSettingsLayout();
    // Only the one-argument overload is spied on; the lambda in the constructor emits all three
    // with the same hint.
    QSignalSpy hints(&dlg, QOverload<QString>::of(&cPluginSettingsDialog::hintChanged));
    TBaseValue *nor = row(dlg, QStringLiteral("Nor erase"));
    // Making the row current makes the browser report its hint, which reaches both the signal and
    // hintLabel.
    dlg.browser()->setCurrentItem(nor);
    ASSERT_GE(hints.count(), 1);
    EXPECT_EQ(hints.last().at(0).toString(), QStringLiteral("NOR erase before programming"));
    EXPECT_EQ(dlg.findChild<QLabel *>(QStringLiteral("hintLabel"))->text(), QStringLiteral("NOR erase before programming"));
    dlg.browser()->pickValue(nor, nullptr, nullptr, false);
    EXPECT_TRUE(dlg.isWindowModified());
    // clear() drops the rows and values and resets the modified mark even with an unsaved edit.
    dlg.clear();
    EXPECT_FALSE(dlg.isWindowModified());
    EXPECT_EQ(dlg.browser()->topLevelItemCount(), 0);
    EXPECT_TRUE(dlg.values().isEmpty());
}

TEST_F(PluginSettingsDialogTest, RunsModallyAsTheMainWindowDoes)
{
    FakePlughost host;
    const QString ini = file(QStringLiteral("modal.ini"));
    host.add(QStringLiteral("gnssboot"), QStringLiteral("gnssboot"), deviceDescriptors(), ini);
    cPluginSettingsDialog dlg(nullptr, &host);
    dlg.resize(640, 480);
    dlg.buildSettingsLayout();
    ASSERT_TRUE(dlg.browser()->pickValue(row(dlg, QStringLiteral("EON test")), nullptr, nullptr, false));
    // A zero timer fires inside the event loop that exec() starts, so the click on OK ends the
    // modal run.
    QTimer::singleShot(0, &dlg, [&dlg] {
        QTest::mouseClick(dlg.findChild<QPushButton *>(QStringLiteral("okBtn")), Qt::LeftButton);
    });
    // exec() returns Accepted only after accept() has run, so the edit is on disk when it returns.
    EXPECT_EQ(dlg.exec(), int(QDialog::Accepted));
    EXPECT_EQ(valueIn(ini, QStringLiteral("Plugins/gnssboot/EON test")).toString(), QStringLiteral("false"));
}

TEST(AboutDialog, LabelsShowIdentityVersionsAndArchitecture)
{
    cAboutDialog dlg;
    dlg.setVersion({1, 8, 12, 0});
    dlg.setDescription(QStringLiteral("A program utility for managing of devices on the basis of project VESKA"));
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("About"));
    EXPECT_EQ(dlg.versionText(), QStringLiteral("Version: 1.8.12.0 from Jan 22 2018"));
    EXPECT_EQ(dlg.descriptionText(),
              QStringLiteral("Description: A program utility for managing of devices on the basis of project VESKA"));
    auto label = [&dlg](const char *name) {
        auto *l = dlg.findChild<QLabel *>(QString::fromLatin1(name));
        return l ? l->text() : QStringLiteral("<missing %1>").arg(QString::fromLatin1(name));
    };
    EXPECT_EQ(label("programNameLabel"), QStringLiteral("VESKA Tools"));
    EXPECT_EQ(label("qtVer"), QStringLiteral("Qt version: %1").arg(QString::fromLatin1(qVersion())));
    EXPECT_EQ(label("luaVer"), QStringLiteral("Lua version: Lua 5.1.5"));
    EXPECT_EQ(label("startedFrom"),
              QStringLiteral("Started from: %1").arg(QDir::toNativeSeparators(QCoreApplication::applicationDirPath())));
    EXPECT_EQ(label("writesTo"), QStringLiteral("Device logs: %1\nKeywords: %2\nYour own tests and scripts: %3")
                                     .arg(vk::deviceLogDir(), vk::etcFileForWriting(QStringLiteral("keywords.xml")),
                                          vk::userDataDir() + QStringLiteral("/{tests,scripts}")));
    EXPECT_EQ(label("archLabel"), QStringLiteral("Architecture: current - %1, build - %2, lib - %3 bit")
                                      .arg(QSysInfo::currentCpuArchitecture(), QSysInfo::buildCpuArchitecture())
                                      .arg(QSysInfo::WordSize));
    EXPECT_EQ(label("version"), dlg.versionText());
    auto *icon = dlg.findChild<QLabel *>(QStringLiteral("icon"));
    ASSERT_TRUE(icon);
    // The picture comes from res/about.png, which main() creates under the root given in
    // VESKA_ROOT.
    ASSERT_TRUE(icon->pixmap()) << "about.png from the resource folder";
    EXPECT_FALSE(icon->pixmap()->isNull());

    auto *close = dlg.findChild<QPushButton *>(QStringLiteral("okBtn"));
    ASSERT_TRUE(close);
    EXPECT_EQ(close->text(), QStringLiteral("Close"));
    dlg.show();
    QApplication::processEvents();
    // Every text fits its label and no label runs over another, however long
    // the folder paths of this machine are.
    const QList<QLabel *> labels = dlg.findChildren<QLabel *>();
    // A word-wrapped label must be as tall as heightForWidth at its present width, any other as
    // large as its size hint; no two labels with text under the same parent may overlap.
    auto checkFit = [&] {
    for (QLabel *l : labels) {
        if (l->text().isEmpty())
            continue;
        SCOPED_TRACE(l->objectName().toStdString());
        const int needed = l->wordWrap() ? l->heightForWidth(l->width()) : l->sizeHint().height();
        EXPECT_GE(l->height(), needed);
        if (!l->wordWrap())
            EXPECT_GE(l->width(), l->sizeHint().width());
        for (QLabel *other : labels)
            if (other != l && !other->text().isEmpty() && other->parentWidget() == l->parentWidget())
                EXPECT_FALSE(l->geometry().intersects(other->geometry())) << other->objectName().toStdString();
    }
    };
    checkFit();
    // Sixty words make the description long enough to wrap over several lines, and the fit is
    // checked again after the relayout.
    QStringList words;
    for (int i = 0; i < 60; ++i)
        words << QStringLiteral("description");
    dlg.setDescription(words.join(QLatin1Char(' ')));
    QApplication::processEvents();
    checkFit();
    // The Close button accepts the dialog.
    close->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

int main(int argc, char **argv)
{
    // A private root with an about.png, and no user settings touched.
    QTemporaryDir root;
    // The root is set before QApplication exists; test mode moves the standard locations away from
    // the user's own.
    qputenv("VESKA_ROOT", root.path().toLocal8Bit());
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("Quorvane"));
    QCoreApplication::setApplicationName(QStringLiteral("VESKA Tools"));
    QApplication app(argc, argv);
    QDir(root.path()).mkpath(QStringLiteral("res"));
    // A plain 32 by 32 image is enough for the icon label to get a pixmap that is not null.
    QImage picture(32, 32, QImage::Format_ARGB32);
    picture.fill(Qt::darkBlue);
    picture.save(root.filePath(QStringLiteral("res/about.png")));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
