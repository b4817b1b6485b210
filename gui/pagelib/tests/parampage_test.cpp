// The Parameters page against a simulated tracker: read shows the set in
// groups with their kinds, edits are checked and marked, revert undoes them,
// the write reaches the device and is read back; a refused write leaves the
// device's set and the user's edits as they were.
#include "simharness.h"

#include "pagelib/paramcontainer.h"
#include "portio/portio.h"
#include "params/parammodel.h"
#include "vbx/basegroup.h"
#include "vbx/basevalue.h"
#include "vbx/valuebrowser.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QTemporaryDir>
#include <QTranslator>
#include <QTreeWidget>
#include <QXmlStreamReader>
#include <gtest/gtest.h>
#include <functional>

#include "e2esupport.h"

using namespace e2e;

namespace {

// Runs the event loop in slices of up to 20 ms until done() holds or ms elapses. The final call to
// done() decides the result.
bool waitUntil(const std::function<bool()> &done, int ms = 30000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Each test gets its own simulator, the port found for its id, and a shown, active page. Members
// are built in declaration order, so the simulator exists before the page and outlives it.
class ParamPage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString err;
        ASSERT_TRUE(m_sim.start({QStringLiteral("--log-rate"), QStringLiteral("0")}, &err)) << err.toStdString();
        // findDevice fills m_dev, which every read and write below uses.
        ASSERT_TRUE(port::findDevice(m_sim.id(), &m_dev)) << port::lastError().toStdString();
        m_page.resize(1000, 700);
        m_page.show();
        m_page.setActive(true);
    }
    // Starts a read and waits for the page to go idle. A read that fails also ends idle, so
    // success also requires the model to hold parameters.
    bool readOk()
    {
        m_page.readDevice(m_dev);
        return waitUntil([&] { return !m_page.isBusy(); }) && !m_page.model()->isEmpty();
    }
    // The simulator keeps the device's current parameters in this file. Tests compare it byte for
    // byte before and after writes.
    QString valuesPath() const { return m_sim.fsDir() + QStringLiteral("/yaffs/serial_param/current/param/values.lua"); }

    cSimHarness m_sim;
    port::sIODevice m_dev;
    cParamContainer m_page;
};

TEST_F(ParamPage, read_showsGroupedRowsOfEveryKindWithTheIdentityLocked)
{
    ASSERT_TRUE(readOk()) << m_page.statusText().toStdString();
    TValueBrowser *b = m_page.browser();
    QStringList groups;
    // Only group items are collected; value rows at the top level are skipped.
    for (int i = 0; i < b->topLevelItemCount(); ++i)
        if (dynamic_cast<TBaseGroup *>(b->topLevelItem(i)))
            groups << b->topLevelItem(i)->text(0);
    EXPECT_EQ(groups.mid(0, 4), (QStringList{"Device", "Server", "GSM", "Periods"})) << groups.join(',').toStdString();
    EXPECT_GE(groups.size(), 8);
    ASSERT_TRUE(m_page.row("server_port"));
    EXPECT_EQ(m_page.row("server_port")->text(0), QStringLiteral("Server port"));
    // ItemID reports the kind of row built for each parameter: plain value, boolean or list.
    EXPECT_EQ(m_page.row("server_port")->ItemID(), QStringLiteral("SValue"));
    EXPECT_EQ(m_page.row("can_enabled")->ItemID(), QStringLiteral("TBoolValue"));
    EXPECT_EQ(m_page.row("can_speed")->ItemID(), QStringLiteral("TList"));
    // A non-ASCII device name must survive the read unchanged.
    EXPECT_EQ(m_page.row("device_name")->valueText(), QStringLiteral("Тягач 1"));
    // Identity rows stay disabled until setNumbersUnlocked(true).
    EXPECT_FALSE(m_page.row("number_device")->flags() & Qt::ItemIsEnabled);
    EXPECT_FALSE(m_page.row("factory_number")->flags() & Qt::ItemIsEnabled);
    m_page.setNumbersUnlocked(true);
    EXPECT_TRUE(m_page.row("number_device")->flags() & Qt::ItemIsEnabled);
}

TEST_F(ParamPage, edit_isCheckedMarkedRevertedAndWrittenThenReadBack)
{
    ASSERT_TRUE(readOk()) << m_page.statusText().toStdString();
    const QByteArray before = readAll(valuesPath());
    TBaseValue *port = m_page.row("server_port");
    // 70000 is above the port's limit of 65535. setValue refuses it, the status names the range,
    // and the row keeps 7001.
    EXPECT_FALSE(port->setValue(QStringLiteral("70000"))) << "out of range";
    EXPECT_TRUE(m_page.statusText().contains("from 1 to 65535")) << m_page.statusText().toStdString();
    EXPECT_FALSE(m_page.row("period_move")->setValue(QStringLiteral("soon")));
    EXPECT_EQ(port->valueText(), QStringLiteral("7001"));

    // pickValue takes a string for text rows and a bool for the boolean row. Each accepted pick
    // marks its row as changed.
    ASSERT_TRUE(m_page.browser()->pickValue(port, nullptr, nullptr, QStringLiteral("8080")));
    EXPECT_TRUE(port->valueChanged()) << "marked as changed";
    ASSERT_TRUE(m_page.browser()->pickValue(m_page.row("gsm_roaming"), nullptr, nullptr, true));
    ASSERT_TRUE(m_page.browser()->pickValue(m_page.row("period_stop"), nullptr, nullptr, QStringLiteral("900")));
    EXPECT_EQ(m_page.model()->changedNames(), (QStringList{"server_port", "gsm_roaming", "period_stop"}));

    // revertCurrent acts on the current item, restoring 600 and dropping it from the changed list.
    m_page.browser()->setCurrentItem(m_page.row("period_stop"));
    m_page.revertCurrent();
    EXPECT_EQ(m_page.row("period_stop")->valueText(), QStringLiteral("600"));
    EXPECT_FALSE(m_page.row("period_stop")->valueChanged());
    EXPECT_EQ(m_page.model()->changedNames().size(), 2);

    m_page.writeDevice(m_dev);
    ASSERT_TRUE(waitUntil([&] { return !m_page.isBusy(); }));
    EXPECT_TRUE(m_page.statusText().contains("read back")) << m_page.statusText().toStdString();
    const QByteArray after = readAll(valuesPath());
    EXPECT_TRUE(after.contains("{ 'server_port', 8080 }"));
    EXPECT_TRUE(after.contains("{ 'gsm_roaming', true }"));
    // expected is the old file with only the two edited entries replaced. Equality proves that the
    // write touched nothing else, including the reverted period_stop.
    QByteArray expected = before;
    expected.replace("{ 'server_port', 7001 }", "{ 'server_port', 8080 }");
    expected.replace("{ 'gsm_roaming', false }", "{ 'gsm_roaming', true }");
    EXPECT_EQ(after, expected) << "only the edited entries changed";
    EXPECT_TRUE(m_page.model()->changedNames().isEmpty());
    port = m_page.row("server_port");      // the rows show the set read back
    EXPECT_FALSE(port->valueChanged());
    EXPECT_EQ(port->valueText(), QStringLiteral("8080"));

    // Revert all after more edits brings the device's values back.
    ASSERT_TRUE(m_page.browser()->pickValue(port, nullptr, nullptr, QStringLiteral("1")));
    // revertAll returns to the last set read, so the value is 8080, not the original 7001.
    m_page.revertAll();
    EXPECT_EQ(m_page.row("server_port")->valueText(), QStringLiteral("8080"));
}

TEST_F(ParamPage, aRefusedWriteKeepsTheDeviceSetAndTheEdits)
{
    ASSERT_TRUE(readOk()) << m_page.statusText().toStdString();
    const QByteArray before = readAll(valuesPath());
    // The simulator is made to fail verification of the next write.
    ASSERT_EQ(m_sim.request("FAULT verify-fail 1"), QByteArray("OK"));
    ASSERT_TRUE(m_page.browser()->pickValue(m_page.row("server_port"), nullptr, nullptr, QStringLiteral("9000")));
    m_page.writeDevice(m_dev);
    ASSERT_TRUE(waitUntil([&] { return !m_page.isBusy(); }));
    EXPECT_TRUE(m_page.statusText().contains("keeps its previous parameters")) << m_page.statusText().toStdString();
    // The device file is unchanged, yet the edit stays pending with its value 9000.
    EXPECT_EQ(readAll(valuesPath()), before);
    EXPECT_EQ(m_page.model()->changedNames(), QStringList{"server_port"});
    EXPECT_EQ(m_page.row("server_port")->valueText(), QStringLiteral("9000"));
}

TEST_F(ParamPage, filesSaveLoadAndCompare)
{
    ASSERT_TRUE(readOk()) << m_page.statusText().toStdString();
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/saved.lua");
    // A saved file must be byte-equal to the device's file, and comparing with it finds no
    // difference.
    ASSERT_TRUE(m_page.saveFile(file));
    EXPECT_EQ(readAll(file), readAll(valuesPath()));
    ASSERT_TRUE(m_page.compareFile(file));
    EXPECT_TRUE(m_page.statusText().startsWith("0 difference")) << m_page.statusText().toStdString();

    QByteArray edited = readAll(file);
    edited.replace("{ 'period_move', 30 }", "{ 'period_move', 45 }");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(edited);
    f.close();
    ASSERT_TRUE(m_page.compareFile(file));
    // One changed entry gives one diff row: the name in column 0 and the file's value in column 2.
    ASSERT_EQ(m_page.diffView()->topLevelItemCount(), 1);
    EXPECT_EQ(m_page.diffView()->topLevelItem(0)->text(0), QStringLiteral("period_move"));
    EXPECT_EQ(m_page.diffView()->topLevelItem(0)->text(2), QStringLiteral("45"));

    // Loading the edited file marks only period_move as changed.
    ASSERT_TRUE(m_page.loadFile(file));
    EXPECT_EQ(m_page.model()->changedNames(), QStringList{"period_move"});
    EXPECT_TRUE(m_page.row("period_move")->valueChanged());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // A file whose value calls io.open is refused by loadFile, and the status says it could not be
    // read.
    f.write("values = { { 'x', io.open('/etc/passwd') } }");
    f.close();
    EXPECT_FALSE(m_page.loadFile(file));
    EXPECT_TRUE(m_page.statusText().contains("could not be read")) << m_page.statusText().toStdString();
}

TEST_F(ParamPage, namesTheDeviceDoesNotHaveAreRefusedOnLoadAndNeverWritten)
{
    ASSERT_TRUE(readOk()) << m_page.statusText().toStdString();
    const int count = m_page.model()->current().size();
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/typo.lua");
    QByteArray text = readAll(valuesPath());
    // One misspelled name and one valid change in the same file.
    text.replace("{ 'period_move', 30 }", "{ 'period_mov', 45 }");
    text.replace("{ 'server_port', 7001 }", "{ 'server_port', 8081 }");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
    f.close();
    // loadFile returns false for the unknown name but still applies the valid server_port change,
    // and adds no parameter.
    EXPECT_FALSE(m_page.loadFile(file));
    EXPECT_TRUE(m_page.statusText().contains("period_mov: the device has no parameter period_mov"))
        << m_page.statusText().toStdString();
    EXPECT_EQ(m_page.model()->current().size(), count) << "no parameter was added";
    EXPECT_EQ(m_page.row("period_mov"), nullptr);
    EXPECT_EQ(m_page.model()->changedNames(), QStringList{"server_port"});

    // The write sends only server_port; the misspelled name never reaches the device.
    m_page.writeDevice(m_dev);
    ASSERT_TRUE(waitUntil([&] { return !m_page.isBusy(); }));
    const QByteArray after = readAll(valuesPath());
    EXPECT_TRUE(after.contains("{ 'server_port', 8081 }")) << after.constData();
    EXPECT_FALSE(after.contains("period_mov'"));
}

TEST_F(ParamPage, hintBox_showsTheSelectedRowsHintAndFollowsTheSelection)
{
    ASSERT_TRUE(readOk()) << m_page.statusText().toStdString();
    auto *box = m_page.findChild<QLabel *>(QStringLiteral("ParamHint"));
    ASSERT_NE(box, nullptr);
    // Each hint is followed by the parameter name in brackets and, for a ranged value, its limits.
    const struct { const char *row; const char *says; } cases[] = {
        {"server_port", "TCP port of the server (server_port); from 1 to 65535"},
        {"apn", "Access point of the SIM card's operator (apn)"},
        {"gsm_apn_user", "APN user (gsm_apn_user)"},          // no hint: its title
        {"period_sleep", "Period asleep, s (period_sleep); from 60 to 86400"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.row);
        ASSERT_TRUE(m_page.row(QLatin1String(c.row)));
        m_page.browser()->setCurrentItem(m_page.row(QLatin1String(c.row)));
        EXPECT_TRUE(box->text().startsWith(QLatin1String(c.says))) << box->text().toStdString();
        EXPECT_EQ(m_page.hintText(), box->text());
    }
    // A group row has no hint of its own.
    m_page.browser()->setCurrentItem(m_page.browser()->topLevelItem(0));
    EXPECT_TRUE(box->text().isEmpty()) << box->text().toStdString();
}

// The shipped Russian catalogue of the description texts, as the program loads it.
QString dataCatalogue()
{
    // The catalogue is read from the stage folder, the same place the test's root points to.
    return QString::fromLocal8Bit(qgetenv("VESKA_STAGE")) + QStringLiteral("/res/translations/ru/paramdesc_ru.qm");
}

// The translator is installed before the read, so rows are built with translated texts. It is
// removed before any assertion, so a failing ASSERT cannot leave it installed for later tests.
TEST_F(ParamPage, inRussian_titlesGroupsAndHintsAreTranslatedWhileFilesKeepTheirNames)
{
    QTranslator ru;
    ASSERT_TRUE(ru.load(dataCatalogue())) << dataCatalogue().toStdString();
    QApplication::installTranslator(&ru);
    // Later steps run even if the read failed. The ok check waits until after the translator is
    // removed.
    const bool ok = readOk();
    QStringList groups;
    for (int i = 0; ok && i < m_page.browser()->topLevelItemCount(); ++i)
        if (dynamic_cast<TBaseGroup *>(m_page.browser()->topLevelItem(i)))
            groups << m_page.browser()->topLevelItem(i)->text(0);
    TBaseValue *port = m_page.row("server_port");
    const QString title = port ? port->text(0) : QString();
    m_page.browser()->setCurrentItem(port);
    const QString hint = m_page.hintText();
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/saved.lua");
    const bool saved = m_page.saveFile(file);
    QApplication::removeTranslator(&ru);

    ASSERT_TRUE(ok) << m_page.statusText().toStdString();
    EXPECT_EQ(groups.mid(0, 4), (QStringList{"Устройство", "Сервер", "GSM", "Периоды"})) << groups.join(',').toStdString();
    EXPECT_EQ(title, QStringLiteral("Порт сервера"));
    EXPECT_TRUE(hint.startsWith(QStringLiteral("TCP-порт сервера (server_port)"))) << hint.toStdString();
    ASSERT_TRUE(saved);
    // The saved names and values match the device file byte for byte despite the translation.
    EXPECT_EQ(readAll(file), readAll(valuesPath())) << "the names and values written keep the original text";
}

TEST(ParamDescriptionTexts, everyShippedTitleGroupHintAndChoiceHasARussianEntry)
{
    QTranslator ru;
    ASSERT_TRUE(ru.load(dataCatalogue())) << dataCatalogue().toStdString();
    // Checks every shipped parameter description under the :/vkparams resource folder.
    const QStringList files = QDir(QStringLiteral(":/vkparams")).entryList({QStringLiteral("*.xml")});
    ASSERT_FALSE(files.isEmpty()) << "no shipped description found";
    QStringList missing;
    int texts = 0;
    // An empty text is skipped. Every other text is counted, and translate() returning empty means
    // the catalogue has no entry for it.
    const auto check = [&](const QString &file, const QString &kind, const QString &text) {
        if (text.isEmpty())
            return;
        ++texts;
        if (ru.translate("ParamDescription", text.toUtf8().constData()).isEmpty())
            missing << QStringLiteral("%1: %2 '%3'").arg(file, kind, text);
    };
    for (const QString &name : files) {
        QFile f(QStringLiteral(":/vkparams/") + name);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QXmlStreamReader xml(&f);
        while (!xml.atEnd()) {
            xml.readNext();
            if (!xml.isStartElement() || xml.name() != QLatin1String("param"))
                continue;
            const QXmlStreamAttributes a = xml.attributes();
            for (const char *kind : {"group", "title", "hint"})
                check(name, QLatin1String(kind), a.value(QLatin1String(kind)).toString());
            // choices is "key=label" pairs separated by ';'. A pair with no key (eq <= 0) or whose
            // label equals its key is skipped. For example "1=Fast" checks "Fast", while "a=a" and
            // "=x" are skipped.
            for (const QString &c : a.value(QLatin1String("choices")).toString().split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
                const int eq = c.indexOf(QLatin1Char('='));
                if (eq > 0 && c.mid(eq + 1).trimmed() != c.left(eq).trimmed())
                    check(name, QStringLiteral("choice"), c.mid(eq + 1).trimmed());
            }
        }
        // A malformed description fails here, naming the file.
        EXPECT_FALSE(xml.hasError()) << name.toStdString() << ": " << xml.errorString().toStdString();
    }
    // More than 50 texts must be checked, so a parse that finds nothing cannot pass.
    EXPECT_GT(texts, 50);
    EXPECT_TRUE(missing.isEmpty()) << "no Russian entry in gui/pagelib/translations/paramdesc_ru.ts for:\n"
                                   << missing.join(QLatin1Char('\n')).toStdString();
}

} // namespace

int main(int argc, char **argv)
{
    // The root is taken from the stage before the application is created.
    qputenv("VESKA_ROOT", qgetenv("VESKA_STAGE"));
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
