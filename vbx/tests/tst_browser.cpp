// The browser: level rule, snapshots, specials, data sets under the three
// policies, links of every type code, check properties, pages and hints.
#include "vbx/basegroup.h"
#include "vbx/basevalue.h"
#include "vbx/droplist.h"
#include "vbx/listvalues.h"
#include "vbx/numbervalues.h"
#include "vbx/textvalues.h"
#include "vbx/validators.h"
#include "vbx/valuebrowser.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QComboBox>
#include <QFont>
#include <QPoint>
#include <QRect>
#include <QSettings>
#include <QSignalSpy>
#include <QSize>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace {

// QVariant::value<T*>() insists on qobject_cast, which rows (QObject through a
// virtual base) cannot take; read the stored pointer directly.
TBaseItem *itemOf(const QVariant &v)
{
    // Reads the pointer straight from the variant's storage, which holds a TBaseItem* as
    // registered by vbx::registerTypes.
    return *static_cast<TBaseItem *const *>(v.constData());
}

// A private INI store per test.
class BrowserTest : public ::testing::Test
{
protected:
    // If the temporary directory could not be made, the test stops before any QSettings file is
    // written.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    std::unique_ptr<QSettings> store(const QString &name = QStringLiteral("set.ini"))
    {
        // Each call opens a new QSettings on the same file, so a second store() reads what an
        // earlier one wrote once it was synced or destroyed.
        return std::make_unique<QSettings>(m_dir.filePath(name), QSettings::IniFormat);
    }
    QTemporaryDir m_dir;
};

} // namespace

TEST_F(BrowserTest, LevelRuleNestsByTheLevelStack)
{
    TValueBrowser b;
    TBaseValue *a = b.addValue(0, QStringLiteral("a"));
    ASSERT_TRUE(a);
    // Level 3 with only level 0 present: a child of the level-0 item.
    TBaseValue *deep = b.addValue(3, QStringLiteral("deep"));
    ASSERT_TRUE(deep);
    // The expected parent is a, the only row on the level stack.
    EXPECT_EQ(deep->parentItem(), a);
    TBaseValue *next = b.addValue(2, QStringLiteral("next"));
    // The expected parent of this level-2 row is deep, not a.
    EXPECT_EQ(next->parentItem(), deep);
    TBaseValue *top = b.addValue(0, QStringLiteral("top"));
    // A level-0 row is always top-level; the count of 2 covers a and top.
    EXPECT_EQ(top->parentItem(), nullptr);
    EXPECT_EQ(b.topLevelItemCount(), 2);

    // A negative level or an empty name yields null and adds no row; so does a group with an empty
    // name.
    EXPECT_EQ(b.addValue(-1, QStringLiteral("neg")), nullptr);
    EXPECT_EQ(b.addValue(0, QString()), nullptr);
    EXPECT_EQ(b.addGroup(QString()), nullptr);

    // A group clears the level stack and is no parent: the rows after it are
    // top-level, and a deeper level nests under the first of them.
    TBaseGroup *g = b.addGroup(QStringLiteral("G"), QStringLiteral("S"));
    ASSERT_TRUE(g);
    EXPECT_EQ(g->parentItem(), nullptr);
    TBaseValue *afterGroup = b.addValue(0, QStringLiteral("x"));
    EXPECT_EQ(afterGroup->parentItem(), nullptr);
    TBaseValue *second = b.addValue(0, QStringLiteral("y"));
    EXPECT_EQ(second->parentItem(), nullptr);
    EXPECT_EQ(b.addValue(1, QStringLiteral("y.1"))->parentItem(), second);
    b.addGroup(QStringLiteral("H"));
    EXPECT_EQ(b.addValue(2, QStringLiteral("z"))->parentItem(), nullptr) << "an empty stack gives a top-level row";
    // The rows added after G did not become its children.
    EXPECT_EQ(g->childCount(), 0);
    // getItem counts rows in the order they were added across the whole tree, so 0 is a, 1 is
    // deep, and an index past the end gives null.
    EXPECT_EQ(b.getItem(0), a);
    EXPECT_EQ(b.getItem(1), deep);
    EXPECT_EQ(b.getItem(99), nullptr);

    // setItemLevel makes any row the parent of the next level, a group too.
    b.setItemLevel(top, 0);
    // After setItemLevel(top, 0), a level-1 row is expected to nest under top.
    EXPECT_EQ(b.addValue(1, QStringLiteral("under top"))->parentItem(), top);
    b.setItemLevel(g, 0);
    // A group placed on the stack with setItemLevel does take children, unlike a group that was
    // only added.
    EXPECT_EQ(b.addValue(1, QStringLiteral("under G"))->parentItem(), g);
}

TEST_F(BrowserTest, NewValueIsEmptyOrdinaryText)
{
    TValueBrowser b;
    TBaseValue *v = b.addValue(0, QStringLiteral("v"));
    // A new row is ordinary and holds an empty string, matching SValue's defaults.
    EXPECT_EQ(v->value().type, SValue::Ordinary);
    EXPECT_EQ(v->variant(), QVariant(QStringLiteral("")));
    // A new row equals its snapshot, so it does not count as changed.
    EXPECT_FALSE(v->valueChanged());
    EXPECT_EQ(v->ItemID(), QStringLiteral("SValue"));
}

TEST_F(BrowserTest, ValidatorRejectionMakesBadValueAndSetValueRejectsOutright)
{
    TValueBrowser b;
    // The link type is given but the pointer is null, so this row is not linked.
    TIntegerValue *n = b.addInt(0, QStringLiteral("n"), QString(), QString(), nullptr, LT_Int, &s_ByteValidator);
    // A new row holds "", which the validator rejects.
    ASSERT_TRUE(n->isSpecial());
    // 16 is SpecialValueList::BadValue.
    EXPECT_EQ(n->variant().toUInt(), 16u);
    EXPECT_EQ(n->text(1), QStringLiteral("Bad Value"));
    // "300" is corrected to "255", and setValue still returns true.
    EXPECT_TRUE(n->setValue(QStringLiteral("300")));
    EXPECT_EQ(n->variant(), QVariant(QStringLiteral("255")));
    EXPECT_EQ(n->number(), 255);
    // A rejected setValue returns false and keeps the previous value instead of switching to Bad
    // Value.
    EXPECT_FALSE(n->setValue(QStringLiteral("abc")));
    EXPECT_EQ(n->variant(), QVariant(QStringLiteral("255")));

    TBaseValue *t = b.addValue(0, QStringLiteral("t"));
    t->setValue(QStringLiteral("1000"));
    // Setting a validator checks the held value at once.
    t->setValidator(&s_ByteValidator);
    EXPECT_EQ(t->variant(), QVariant(QStringLiteral("255"))) << "a corrected value is taken at once";
}

TEST_F(BrowserTest, SpecialCodesAndUnknownCodes)
{
    TValueBrowser b;
    TBaseValue *v = b.addValue(0, QStringLiteral("v"));
    // The codes and texts of the standard special list, in its order.
    struct { unsigned code; const char *text; } specials[] = {
        {8, "Default"}, {2, "No Value"}, {4, "Unused"}, {1, "Empty"}, {16, "Bad Value"}};
    for (const auto &s : specials) {
        v->setSpecial(s.code);
        EXPECT_TRUE(v->isSpecial()) << s.code;
        EXPECT_EQ(v->text(1), QString::fromLatin1(s.text));
    }
    v->setSpecial(3); // no such special
    // 3 is not a code in the list, so the row stays ordinary.
    EXPECT_FALSE(v->isSpecial());
    // The standard list, in its order.
    SpecialValueList *list = b.specialList();
    ASSERT_EQ(list->count(), 5);
    // The standard list starts with Default (8) and ends with Bad Value (16), in the order of
    // SpecialValueList's constructor.
    EXPECT_EQ(list->at(0)->value().toUInt(), 8u);
    EXPECT_EQ(list->at(4)->value().toUInt(), 16u);
}

TEST_F(BrowserTest, SpecialRoundTripsThroughPolicy0DataSet)
{
    {
        TValueBrowser b;
        // The fourth argument is the key the row uses in the data set, as the keys checked below
        // show.
        TBaseValue *v = b.addValue(0, QStringLiteral("v"), QString(), QStringLiteral("v"));
        TBaseValue *w = b.addValue(0, QStringLiteral("w"), QString(), QStringLiteral("w"));
        v->setSpecial(SpecialValueList::Unused);
        w->setValue(QStringLiteral("plain"));
        auto s = store();
        b.writeDataSet(*s);
        s->sync();
        // A special is written as its code under the row's key, and its type under key plus
        // ".Type": 1 is SValue::Special and 2 is SValue::Ordinary.
        EXPECT_EQ(s->value(QStringLiteral("v")).toUInt(), 4u);
        EXPECT_EQ(s->value(QStringLiteral("v.Type")).toInt(), 1);
        EXPECT_EQ(s->value(QStringLiteral("w.Type")).toInt(), 2);
    }
    TValueBrowser b;
    TBaseValue *v = b.addValue(0, QStringLiteral("v"), QString(), QStringLiteral("v"));
    TBaseValue *w = b.addValue(0, QStringLiteral("w"), QString(), QStringLiteral("w"));
    // m was never written, so its key is missing from the store.
    TBaseValue *missing = b.addValue(0, QStringLiteral("m"), QString(), QStringLiteral("m"));
    missing->setValue(QStringLiteral("keep"));
    auto s = store();
    // The writing browser and its store are gone; this fresh QSettings reads the synced file.
    b.readDataSet(*s);
    ASSERT_TRUE(v->isSpecial());
    EXPECT_EQ(v->variant().toUInt(), 4u);
    EXPECT_EQ(v->text(1), QStringLiteral("Unused"));
    EXPECT_EQ(w->variant().toString(), QStringLiteral("plain"));
    EXPECT_EQ(missing->variant().toString(), QStringLiteral("keep")) << "a missing key keeps the row's value";
}

TEST_F(BrowserTest, StoreChangeRestoreClearsTheChangedFlag)
{
    TValueBrowser b;
    TBaseValue *v = b.addValue(0, QStringLiteral("v"));
    // A checkable row takes its check state into the snapshot.
    v->setCheckable(true);
    v->setValue(QStringLiteral("old"));
    v->setChecked(Qt::Checked);
    // The snapshot holds the value, its type and the check state.
    b.storeSet();
    EXPECT_FALSE(v->valueChanged());
    v->setValue(QStringLiteral("new"));
    v->setChecked(Qt::Unchecked);
    EXPECT_TRUE(v->valueChanged());
    v->setSpecial(8);
    EXPECT_TRUE(v->valueChanged()) << "type differs from the snapshot";
    // Restoring copies the snapshot back, including the check state and the check box in column 0.
    b.restoreSet();
    EXPECT_EQ(v->variant().toString(), QStringLiteral("old"));
    EXPECT_FALSE(v->isSpecial());
    EXPECT_FALSE(v->valueChanged());
    EXPECT_EQ(v->checked(), Qt::Checked);
    EXPECT_EQ(v->checkState(0), Qt::Checked);
}

TEST_F(BrowserTest, StoreSetWithEmitReportsChangedRowsOnly)
{
    TValueBrowser b;
    TBaseValue *a = b.addValue(0, QStringLiteral("a"));
    b.addValue(0, QStringLiteral("b"));
    // The first snapshot is taken without signals, and only a changes after it.
    b.storeSet();
    a->setValue(QStringLiteral("x"));
    QSignalSpy spy(&b, &TValueBrowser::ItemChanged);
    // With emitting on, only rows that differ from the previous snapshot report ItemChanged, so
    // only a does.
    b.storeSet(true);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(itemOf(spy.at(0).at(0)), a);
}

TEST_F(BrowserTest, SectionsAreQSettingsGroupsAndTheCallersGroupStaysOpen)
{
    TValueBrowser b;
    b.addGroup(QStringLiteral("First"), QStringLiteral("A"));
    b.addValue(0, QStringLiteral("x"), QString(), QStringLiteral("x"))->setValue(QStringLiteral("in A"));
    b.addGroup(QStringLiteral("Second"), QStringLiteral("B"));
    b.addValue(0, QStringLiteral("x"), QString(), QStringLiteral("x"))->setValue(QStringLiteral("in B"));
    auto s = store();
    // The browser's sections A and B are opened inside the caller's group Outer.
    s->beginGroup(QStringLiteral("Outer"));
    b.writeDataSet(*s);
    // The browser closes the groups it opened, leaving the caller's group open.
    EXPECT_EQ(s->group(), QStringLiteral("Outer"));
    s->endGroup();
    EXPECT_EQ(s->value(QStringLiteral("Outer/A/x")).toString(), QStringLiteral("in A"));
    EXPECT_EQ(s->value(QStringLiteral("Outer/B/x")).toString(), QStringLiteral("in B"));

    s->setValue(QStringLiteral("Outer/B/x"), QStringLiteral("changed B"));
    s->beginGroup(QStringLiteral("Outer"));
    b.readDataSet(*s);
    s->endGroup();
    // Groups count as items too: 0 is First, 1 is the first x, 2 is Second and 3 is the second x.
    EXPECT_EQ(static_cast<TBaseValue *>(b.getItem(3))->variant().toString(), QStringLiteral("changed B"));
    EXPECT_EQ(static_cast<TBaseValue *>(b.getItem(1))->variant().toString(), QStringLiteral("in A"));
}

TEST_F(BrowserTest, Policy1WritesAndReadsTheSnapshotOnly)
{
    TValueBrowser b;
    // Under SP_Stored the data set moves only the snapshot.
    b.setStoringPolicy(TValueBrowser::SP_Stored);
    TBaseValue *v = b.addValue(0, QStringLiteral("v"), QString(), QStringLiteral("v"));
    v->addCheckProperty(QStringLiteral("v.check"));
    v->setValue(QStringLiteral("old"));
    v->setChecked(Qt::Checked);
    b.storeSet();
    v->setValue(QStringLiteral("current"));
    v->setChecked(Qt::Unchecked);
    auto s = store();
    b.writeDataSet(*s);
    EXPECT_EQ(s->value(QStringLiteral("v")).toString(), QStringLiteral("old"));
    EXPECT_EQ(s->value(QStringLiteral("v.Type")).toInt(), 2);
    // The snapshot's check state Checked is written as 2, not the current Unchecked.
    EXPECT_EQ(s->value(QStringLiteral("v.check")).toUInt(), 2u);

    s->setValue(QStringLiteral("v"), QStringLiteral("from store"));
    s->setValue(QStringLiteral("v.check"), 0u);
    v->setChecked(Qt::Checked);
    // Reading fills only the snapshot and the stored check state.
    b.readDataSet(*s);
    EXPECT_EQ(v->variant().toString(), QStringLiteral("current")) << "the current value is not touched";
    EXPECT_EQ(v->storedValue().value.toString(), QStringLiteral("from store"));
    EXPECT_EQ(v->storedChecked(), Qt::Unchecked);
    EXPECT_EQ(v->checked(), Qt::Checked);
    // The row is changed because "current" differs from the snapshot "from store".
    EXPECT_TRUE(v->valueChanged());
    b.restoreSet();
    EXPECT_EQ(v->variant().toString(), QStringLiteral("from store"));
}

TEST_F(BrowserTest, Policy2MovesOnlyLinkedVariables)
{
    int linkedInt = 5;
    quint8 checkByte = 1;
    TValueBrowser b;
    // Under SP_Linked only linked variables move between the store and the browser.
    b.setStoringPolicy(TValueBrowser::SP_Linked);
    TBaseValue *linked = b.addValue(0, QStringLiteral("l"), QString(), QStringLiteral("l"), &linkedInt, LT_Int);
    linked->setValue(QStringLiteral("77")); // the row is not what is stored
    linked->addCheckProperty(QStringLiteral("l.check"), &checkByte, LT_Bool);
    b.addValue(0, QStringLiteral("u"), QString(), QStringLiteral("u"))->setValue(QStringLiteral("unlinked"));
    auto s = store();
    b.writeDataSet(*s);
    // The variable's 5 is written, not the row's 77.
    EXPECT_EQ(s->value(QStringLiteral("l")).toInt(), 5);
    // The byte 1 reads as Checked and is written as 2.
    EXPECT_EQ(s->value(QStringLiteral("l.check")).toUInt(), 2u);
    EXPECT_FALSE(s->contains(QStringLiteral("u"))) << "unlinked values are skipped";
    EXPECT_FALSE(s->contains(QStringLiteral("l.Type"))) << "no types under policy 2";

    s->setValue(QStringLiteral("l"), 9);
    s->setValue(QStringLiteral("l.check"), 0u);
    // Reading writes straight into the variables: 9 into the int, and 0 becomes Unchecked, stored
    // as byte 0.
    b.readDataSet(*s);
    EXPECT_EQ(linkedInt, 9);
    EXPECT_EQ(checkByte, 0);
    EXPECT_EQ(linked->variant().toString(), QStringLiteral("77")) << "rows are not changed";
    EXPECT_EQ(linked->checked(), Qt::Unchecked);

    s->remove(QStringLiteral("l"));
    // The key l was removed above, so this read must leave linkedInt alone.
    b.readDataSet(*s);
    EXPECT_EQ(linkedInt, 9) << "a missing key keeps the variable";
}

namespace {

// One link type: a variable of type T, a value written through the row and
// a value read back from the variable.
template <class T>
void checkLink(int code, const QVariant &rowValue, const T &expectedVar, const T &newVar, const QVariant &expectedRow)
{
    // The variable starts zero-initialised, and the row links to its address.
    T var{};
    TValueBrowser b;
    TBaseValue *v = b.addValue(0, QStringLiteral("v"), QString(), QString(), &var, code);
    ASSERT_TRUE(v->isLinked()) << code;
    ASSERT_TRUE(v->setValue(rowValue));
    // updateLinked copies the row's value into the variable, and updateFromLinked copies the
    // variable back into the row.
    b.updateLinked();
    EXPECT_EQ(var, expectedVar) << "write, code " << code;
    var = newVar;
    b.updateFromLinked();
    // The row takes the type that readLinked produces for the code, for example a double for code
    // 6 and a bool for code 8.
    EXPECT_EQ(v->variant(), expectedRow) << "read, code " << code;
}

} // namespace

TEST_F(BrowserTest, LinksOfEveryTypeCodeWriteAndRead)
{
    // The text "-42" reaches the int through QVariant::toInt.
    checkLink<int>(0, QStringLiteral("-42"), -42, 7, QVariant(7));
    checkLink<unsigned int>(1, QStringLiteral("42"), 42u, 8u, QVariant(8u));
    checkLink<qint32>(2, QStringLiteral("-3"), -3, 9, QVariant(qint32(9)));
    checkLink<quint32>(3, QStringLiteral("3"), 3u, 10u, QVariant(quint32(10)));
    // A value outside the 32-bit range survives the 64-bit codes 4 and 5.
    checkLink<qint64>(4, QStringLiteral("-5000000000"), Q_INT64_C(-5000000000), 11, QVariant(qint64(11)));
    checkLink<quint64>(5, QStringLiteral("5000000000"), Q_UINT64_C(5000000000), 12, QVariant(quint64(12)));
    checkLink<float>(6, QStringLiteral("1.5"), 1.5f, 2.5f, QVariant(2.5));
    checkLink<double>(7, QStringLiteral("0.25"), 0.25, 0.75, QVariant(0.75));
    // Byte 0 reads back as false, not as 0.
    checkLink<quint8>(8, QVariant(true), quint8(1), quint8(0), QVariant(false));
    checkLink<QString>(9, QStringLiteral("text"), QStringLiteral("text"), QStringLiteral("back"), QVariant(QStringLiteral("back")));
    checkLink<QColor>(10, QColor(Qt::red), QColor(Qt::red), QColor(Qt::blue), QVariant(QColor(Qt::blue)));
    QFont f(QStringLiteral("Sans"), 11);
    // The font variant is copied as it is instead of being parsed from text.
    checkLink<QFont>(11, f, f, QFont(QStringLiteral("Serif"), 9), QVariant(QFont(QStringLiteral("Serif"), 9)));
    checkLink<QSize>(12, QSize(3, 4), QSize(3, 4), QSize(5, 6), QVariant(QSize(5, 6)));
    checkLink<QPoint>(13, QPoint(1, 2), QPoint(1, 2), QPoint(3, 4), QVariant(QPoint(3, 4)));
    checkLink<QRect>(14, QRect(1, 2, 3, 4), QRect(1, 2, 3, 4), QRect(5, 6, 7, 8), QVariant(QRect(5, 6, 7, 8)));
    // Code 15 stores the variant itself, so the int 3 comes back as an int.
    checkLink<QVariant>(15, QStringLiteral("v"), QVariant(QStringLiteral("v")), QVariant(3), QVariant(3));
}

TEST_F(BrowserTest, BoolLinkWritesOneByteOnly)
{
    // The byte after the linked one must survive: code 8 is one byte wide.
    quint8 bytes[2] = {0, 0xAB};
    TValueBrowser b;
    TBoolValue *v = b.addBool(0, QStringLiteral("b"), QString(), QString(), &bytes[0]);
    v->setValue(true);
    b.updateLinked();
    // true is written as 1 into the first byte only.
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[1], 0xAB);
    v->setValue(false);
    b.updateLinked();
    EXPECT_EQ(bytes[0], 0);
}

TEST_F(BrowserTest, UnlinkedCodesAndNullPointersDoNothing)
{
    int var = 3;
    TValueBrowser b;
    // Code 16 is outside 0..15, so the row is not linked.
    TBaseValue *big = b.addValue(0, QStringLiteral("a"), QString(), QString(), &var, 16);
    TBaseValue *null = b.addValue(0, QStringLiteral("b"), QString(), QString(), nullptr, LT_Int);
    EXPECT_FALSE(big->isLinked());
    EXPECT_FALSE(null->isLinked());
    big->setValue(QStringLiteral("9"));
    b.updateLinked();
    b.updateFromLinked();
    // Neither direction touched var, and the row keeps its own "9".
    EXPECT_EQ(var, 3);
    EXPECT_EQ(big->variant().toString(), QStringLiteral("9"));
}

TEST_F(BrowserTest, CheckLinksByCode)
{
    // Each row holds a link code, a way to get the variable's address, a reader for it, and the
    // form that Checked takes in it.
    struct Row { int code; std::function<void *()> make; std::function<QVariant(void *)> read; QVariant checkedForm; };
    int i = 0;
    double d = 0;
    quint8 byte = 0;
    QString s;
    QVariant var;
    // Checked is stored as 2 in numbers, 1 in a byte, "2" in text and 2u in a variant.
    const Row rows[] = {
        {LT_Int, [&] { return static_cast<void *>(&i); }, [](void *p) { return QVariant(*static_cast<int *>(p)); }, 2},
        {LT_Double, [&] { return static_cast<void *>(&d); }, [](void *p) { return QVariant(*static_cast<double *>(p)); }, 2.0},
        {LT_Bool, [&] { return static_cast<void *>(&byte); }, [](void *p) { return QVariant(int(*static_cast<quint8 *>(p))); }, 1},
        {LT_String, [&] { return static_cast<void *>(&s); }, [](void *p) { return QVariant(*static_cast<QString *>(p)); }, QStringLiteral("2")},
        {LT_Variant, [&] { return static_cast<void *>(&var); }, [](void *p) { return *static_cast<QVariant *>(p); }, QVariant(2u)},
    };
    for (const Row &r : rows) {
        TValueBrowser b;
        TBaseValue *v = b.addValue(0, QStringLiteral("v"));
        void *p = r.make();
        v->addCheckProperty(QStringLiteral("c"), p, r.code);
        v->setChecked(Qt::Checked);
        b.updateLinked();
        EXPECT_EQ(r.read(p), r.checkedForm) << "code " << r.code;
        // Unchecking the row and then reading from the variable must bring Checked back, which
        // shows that the variable held the state.
        v->setChecked(Qt::Unchecked);
        b.updateFromLinked();
        EXPECT_EQ(v->checked(), Qt::Checked) << "code " << r.code;
    }
    // A decimal text and a non-zero byte read as their states.
    s = QStringLiteral("1");
    byte = 7;
    TValueBrowser b;
    TBaseValue *v1 = b.addValue(0, QStringLiteral("t"));
    v1->addCheckProperty(QStringLiteral("t"), &s, LT_String);
    TBaseValue *v2 = b.addValue(0, QStringLiteral("b"));
    v2->addCheckProperty(QStringLiteral("b"), &byte, LT_Bool);
    b.updateFromLinked();
    EXPECT_EQ(v1->checked(), Qt::PartiallyChecked);
    EXPECT_EQ(v2->checked(), Qt::Checked);
}

TEST_F(BrowserTest, CheckStateRoundTripsUnderPolicy0)
{
    {
        TValueBrowser b;
        // The group's check property is never set, so it is written as 0.
        b.addGroup(QStringLiteral("G"), QStringLiteral("Sec"))->addCheckProperty(QStringLiteral("g.on"));
        TBaseValue *v = b.addValue(0, QStringLiteral("v"), QString(), QStringLiteral("v"));
        v->addCheckProperty(QStringLiteral("v.on"));
        v->setChecked(Qt::Checked);
        auto s = store();
        b.writeDataSet(*s);
        // Keys of rows after the group are written under its section "Sec".
        EXPECT_EQ(s->value(QStringLiteral("Sec/v.on")).toUInt(), 2u);
        EXPECT_EQ(s->value(QStringLiteral("Sec/g.on")).toUInt(), 0u);
    }
    TValueBrowser b;
    b.addGroup(QStringLiteral("G"), QStringLiteral("Sec"));
    TBaseValue *v = b.addValue(0, QStringLiteral("v"), QString(), QStringLiteral("v"));
    v->addCheckProperty(QStringLiteral("v.on"));
    auto s = store();
    // A fresh browser with the same groups and keys reads the state back.
    b.readDataSet(*s);
    EXPECT_EQ(v->checked(), Qt::Checked);
    EXPECT_EQ(v->checkState(0), Qt::Checked);
}

TEST_F(BrowserTest, UserToggledCheckBoxIsTakenAndReported)
{
    TValueBrowser b;
    TBaseValue *v = b.addValue(0, QStringLiteral("v"));
    // Being checkable gives column 0 a check box, which setCheckState(0, ...) changes.
    v->setCheckable(true);
    QSignalSpy spy(&b, &TValueBrowser::ItemChanged);
    v->setChecked(Qt::Checked); // programmatic: no report
    EXPECT_EQ(spy.count(), 0);
    v->setCheckState(0, Qt::Unchecked); // as the view does on a click
    EXPECT_EQ(v->checked(), Qt::Unchecked);
    // Only the view-style call took the new state and reported it once.
    EXPECT_EQ(spy.count(), 1);
}

TEST_F(BrowserTest, PagesShowOnlyTheirItems)
{
    TValueBrowser b;
    TBaseValue *p0 = b.addValue(0, QStringLiteral("p0"));
    // addPage returns the new page's index, and rows added afterwards go to that page.
    const int page1 = b.addPage();
    TBaseValue *p1 = b.addValue(0, QStringLiteral("p1"));
    TBaseValue *p1b = b.addValue(0, QStringLiteral("p1b"));
    EXPECT_EQ(page1, 1);
    EXPECT_EQ(p0->page(), 0);
    EXPECT_EQ(p1->page(), 1);
    // Page 0 is shown, so rows on page 1 start hidden.
    EXPECT_TRUE(p1->isHidden()) << "page 1 is not shown yet";
    EXPECT_FALSE(p0->isHidden());
    // Switching pages hides every row of the old page and shows every row of the new one.
    b.switchPage(1);
    EXPECT_EQ(b.page(), 1);
    EXPECT_TRUE(p0->isHidden());
    EXPECT_FALSE(p1->isHidden());
    EXPECT_FALSE(p1b->isHidden());
    b.switchPage(0);
    EXPECT_FALSE(p0->isHidden());
    EXPECT_TRUE(p1->isHidden());
    // A cleared browser starts at page 0 again.
    b.clear();
    EXPECT_EQ(b.topLevelItemCount(), 0);
    EXPECT_FALSE(b.addValue(0, QStringLiteral("again"))->isHidden());
}

TEST_F(BrowserTest, CurrentRowChangeEmitsHints)
{
    TValueBrowser b;
    TBaseValue *v = b.addValue(0, QStringLiteral("name"), QStringLiteral("the hint"));
    // HintChanged is overloaded; QOverload picks the form that carries the hint, the item and the
    // name.
    QSignalSpy hint3(&b, QOverload<QString, TBaseItem *, QString>::of(&TValueBrowser::HintChanged));
    QSignalSpy itemHint(&b, &TValueBrowser::ItemHint);
    b.setCurrentItem(v);
    ASSERT_EQ(hint3.count(), 1);
    EXPECT_EQ(hint3.at(0).at(0).toString(), QStringLiteral("the hint"));
    EXPECT_EQ(itemOf(hint3.at(0).at(1)), v);
    EXPECT_EQ(hint3.at(0).at(2).toString(), QStringLiteral("name"));
    ASSERT_EQ(itemHint.count(), 1);
    EXPECT_EQ(itemHint.at(0).at(0).toString(), QStringLiteral("the hint"));
    // Making a value row current opens its editor widget.
    EXPECT_TRUE(v->editorWidget()) << "entering a value row opens its editor";
    b.setCurrentItem(nullptr);
    // Leaving every row reports an empty hint and a null item and closes the editor.
    EXPECT_EQ(itemOf(hint3.last().at(1)), nullptr);
    EXPECT_TRUE(hint3.last().at(0).toString().isEmpty());
    EXPECT_FALSE(v->editorWidget());
}

TEST_F(BrowserTest, PickedValuesReportChangesProgrammaticOnesDoNot)
{
    TValueBrowser b;
    TIntegerValue *n = b.addInt(0, QStringLiteral("n"), QString(), QString(), nullptr, LT_Int, &s_ByteValidator);
    QSignalSpy changed(&b, &TValueBrowser::ItemChanged);
    QSignalSpy picked(&b, &TValueBrowser::ValuePicked);
    n->setValue(QStringLiteral("5"));
    // A programmatic setValue does not report ItemChanged.
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(b.pickValue(n, nullptr, nullptr, QStringLiteral("7")));
    EXPECT_EQ(changed.count(), 1);
    ASSERT_EQ(picked.count(), 1);
    // ValuePicked carries the new SValue as its second argument.
    EXPECT_EQ(picked.at(0).at(1).value<SValue>().value.toString(), QStringLiteral("7"));
    // A rejected pick returns false, emits nothing and keeps "7".
    EXPECT_FALSE(b.pickValue(n, nullptr, nullptr, QStringLiteral("no number")));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(n->variant().toString(), QStringLiteral("7"));
    // Picking a special from the browser's list.
    SpecialValueList *specials = b.specialList();
    // Picking the Empty entry (code 1) from the special list makes the row special and reports it.
    EXPECT_TRUE(b.pickValue(n, specials, specials->findCode(1), 1u));
    EXPECT_TRUE(n->isSpecial());
    EXPECT_EQ(changed.count(), 2);
}

TEST_F(BrowserTest, OwnSpecialListReplacesTheStandardOne)
{
    TValueBrowser b;
    // false gives an empty list without the standard specials.
    auto *mine = new SpecialValueList(false);
    mine->addItem(32u, QStringLiteral("Mine"));
    b.setSpecialList(mine);
    TBaseValue *v = b.addValue(0, QStringLiteral("v"));
    v->setSpecial(8);
    // setSpecial accepts only codes in the browser's current list.
    EXPECT_FALSE(v->isSpecial()) << "8 is not in the browser's list";
    v->setSpecial(32);
    EXPECT_EQ(v->text(1), QStringLiteral("Mine"));
    // A null list restores the shared static standard list.
    b.setSpecialList(nullptr, true); // deletes `mine`
    EXPECT_EQ(b.specialList(), &TValueBrowser::s_specialList);
}

TEST_F(BrowserTest, WidthScaleSetsThePropertyColumn)
{
    TValueBrowser b;
    b.resize(400, 300);
    b.show();
    // The default scale is 66 percent of the viewport width: a 398-pixel viewport gives 66 * 398 /
    // 100 = 262.
    EXPECT_EQ(b.columnWidth(0), 66 * b.viewport()->width() / 100);
    // The new scale applies at the next resize: half the viewport width.
    b.setWidthScale(50);
    b.resize(600, 300);
    EXPECT_EQ(b.columnWidth(0), b.viewport()->width() / 2);
    EXPECT_EQ(b.headerItem()->text(0), QStringLiteral("Property"));
    EXPECT_EQ(b.headerItem()->text(1), QStringLiteral("Value"));
}

TEST_F(BrowserTest, ReplacingTheSpecialListReResolvesRowsShowingItsSpecials)
{
    TValueBrowser b;
    auto *first = new SpecialValueList(false);
    first->addItem(32u, QStringLiteral("Mine"));
    first->addItem(64u, QStringLiteral("Only in the first"));
    b.setSpecialList(first);
    TBaseValue *kept = b.addValue(0, QStringLiteral("kept"));
    TBaseValue *dropped = b.addValue(0, QStringLiteral("dropped"));
    TBaseValue *plain = b.addValue(0, QStringLiteral("plain"));
    kept->setSpecial(32);
    dropped->setSpecial(64);
    plain->setValue(QStringLiteral("text"));
    // Making plain current opens its editor, whose combo box lists the specials of the first list.
    b.setCurrentItem(plain); // an open editor lists the old specials too

    auto *second = new SpecialValueList(false);
    second->addItem(32u, QStringLiteral("Yours"));
    // Deleting the first list must leave no row or editor pointing into it.
    b.setSpecialList(second, true); // deletes `first`

    EXPECT_TRUE(kept->isSpecial());
    // kept finds code 32 again in the second list and takes that entry's text.
    EXPECT_EQ(kept->specialItem(), second->findCode(32)) << "the row points into the live list";
    EXPECT_EQ(kept->shownText(), QStringLiteral("Yours"));
    EXPECT_EQ(kept->text(1), QStringLiteral("Yours"));
    EXPECT_FALSE(dropped->isSpecial()) << "a special the new list lacks is cleared";
    EXPECT_EQ(dropped->specialItem(), nullptr);
    // A cleared special also clears the shown text.
    EXPECT_EQ(dropped->shownText(), QString());
    EXPECT_EQ(plain->variant().toString(), QStringLiteral("text"));
    ASSERT_TRUE(plain->editorWidget());
    QComboBox *combo = plain->editorWidget()->comboBox();
    // The open editor now lists the second list's entries and no longer offers the first list's
    // "Mine".
    EXPECT_GE(combo->findText(QStringLiteral("Yours")), 0) << "the open editor offers the new list";
    EXPECT_EQ(combo->findText(QStringLiteral("Mine")), -1);
    // Refreshing every row reads only live entries.
    for (TBaseValue *v : {kept, dropped, plain})
        v->setupValue();
    b.setSpecialList(nullptr, true);
    // Back on the standard list, code 32 has no entry.
    EXPECT_EQ(kept->specialItem(), nullptr) << "the standard list has no code 32";
}

TEST_F(BrowserTest, AnotherBrowserLeavesTheDefaultPageAlone)
{
    // s_defaultPage is one static shared by all browsers; the test saves it and restores it at the
    // end.
    const int saved = TValueBrowser::s_defaultPage;
    TValueBrowser a;
    a.addValue(0, QStringLiteral("first"));
    const int page = a.addPage();
    {
        // Creating, filling and clearing other browsers must not change the page that a's next
        // rows go to.
        TValueBrowser other; // creating one
        other.addValue(0, QStringLiteral("x"));
        other.clear(); // and clearing it
        TValueBrowser fresh;
        TBaseValue *v = fresh.addValue(0, QStringLiteral("fresh"));
        EXPECT_FALSE(v->isHidden()) << "a new browser shows the rows it is given";
    }
    TBaseValue *next = a.addValue(0, QStringLiteral("next"));
    // a's next row still goes to the page a added last.
    EXPECT_EQ(next->page(), page);
    a.switchPage(page);
    EXPECT_FALSE(next->isHidden());
    TValueBrowser::s_defaultPage = saved;
}
