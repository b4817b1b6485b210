// Value kinds: text forms, item IDs, component rows, lists and data-set forms.
#include "vbx/basegroup.h"
#include "vbx/colorlist.h"
#include "vbx/colorvalue.h"
#include "vbx/fontlist.h"
#include "vbx/fontvalue.h"
#include "vbx/geometryvalues.h"
#include "vbx/listvalues.h"
#include "vbx/numbervalues.h"
#include "vbx/textvalues.h"
#include "vbx/validators.h"
#include "vbx/valuebrowser.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>
#include <QTranslator>
#include <QTemporaryDir>

// Each row adds one value kind, sets it from a loose input form, then checks the kind's ItemID and
// the text shown in the value column.
TEST(ValueKinds, ItemIdsAndTextForms)
{
    TValueBrowser b;
    // value is the pointer the add call returned, set is passed to setValue, id is the expected
    // ItemID and text is the expected display in column 1. Several kinds share one id: the
    // integer, real, text and path values all report "SValue".
    struct Row { TBaseValue *value; QVariant set; const char *id; const char *text; };
    // The inputs are not in display form. The real 1.25 comes back padded to "1.25000", and the
    // newline in the text is shown as a space. A named Qt colour shows its name, while an unnamed
    // one shows "#123456". Point "3 4", size "5x6" and range "1.5 - 2" are shown again with each
    // kind's own separator.
    const Row rows[] = {
        {b.addInt(0, QStringLiteral("i"), {}, {}, nullptr, LT_Int, &s_IntValidator), 12, "SValue", "12"},
        {b.addReal(0, QStringLiteral("r"), {}, {}, nullptr, LT_Double, &s_DoubleValidator), 1.25, "SValue", "1.25000"},
        {b.addText(0, QStringLiteral("t"), {}, {}), QStringLiteral("two\nlines"), "SValue", "two lines"},
        {b.addPath(0, QStringLiteral("p"), {}, {}), QStringLiteral("/tmp/x.txt"), "SValue", "/tmp/x.txt"},
        {b.addBool(0, QStringLiteral("b")), true, "TBoolValue", "True"},
        {b.addColor(0, QStringLiteral("c")), QColor(Qt::darkCyan), "TColorValue", "Dark Cyan"},
        {b.addColor(0, QStringLiteral("c2")), QColor(0x12, 0x34, 0x56), "TColorValue", "#123456"},
        {b.addFont(0, QStringLiteral("f")), QFont(QStringLiteral("Sans"), 12), "TFontValue", "Sans [12]"},
        {b.addPoint(0, QStringLiteral("pt")), QStringLiteral("3 4"), "TPointValue", "3,4"},
        {b.addSize(0, QStringLiteral("sz")), QStringLiteral("5x6"), "TSizeValue", "5,6"},
        {b.addRect(0, QStringLiteral("rc")), QStringLiteral("1 2 3 4"), "TRectValue", "1,2,3,4"},
        {b.addRange(0, QStringLiteral("rg")), QStringLiteral("1.5 - 2"), "TRangeValue", "1.5 : 2"},
    };
    for (const Row &r : rows) {
        // ASSERT rather than EXPECT, because the lines below dereference the pointer and a null
        // add result would crash the loop.
        ASSERT_TRUE(r.value) << r.id;
        EXPECT_TRUE(r.value->setValue(r.set)) << r.text;
        EXPECT_EQ(r.value->ItemID(), QString::fromLatin1(r.id)) << r.text;
        // Column 1 is the value column; column 0 holds the row name.
        EXPECT_EQ(r.value->text(1), QString::fromLatin1(r.text));
    }
    // A list value needs an item list that maps stored values to entry texts; here the stored
    // value 1 must show as "One".
    TItemList list;
    list.addItem(1, QStringLiteral("One"));
    TListValue *lv = b.addList(0, QStringLiteral("l"), {}, {}, nullptr, LT_Int, &list, false, false);
    EXPECT_EQ(lv->ItemID(), QStringLiteral("TList"));
    EXPECT_TRUE(lv->setValue(1));
    EXPECT_EQ(lv->text(1), QStringLiteral("One"));
    // A group holds no value but still answers ItemID.
    EXPECT_EQ(b.addGroup(QStringLiteral("g"))->ItemID(), QStringLiteral("TBaseGroup"));
}

TEST(ValueKinds, AddOperationsUseTheirLinkCodes)
{
    TValueBrowser b;
    // Every add call below passes this non-null link address, and the test pins the link code each
    // kind reports. Text and path share 9, point and range share 13, and an integer added as
    // LT_UInt reports 1.
    int dummy = 0;
    EXPECT_EQ(b.addText(0, QStringLiteral("t"), {}, {}, &dummy)->linkType(), 9);
    EXPECT_EQ(b.addPath(0, QStringLiteral("p"), {}, {}, &dummy)->linkType(), 9);
    EXPECT_EQ(b.addBool(0, QStringLiteral("b"), {}, {}, &dummy)->linkType(), 8);
    EXPECT_EQ(b.addColor(0, QStringLiteral("c"), {}, {}, &dummy)->linkType(), 10);
    EXPECT_EQ(b.addFont(0, QStringLiteral("f"), {}, {}, &dummy)->linkType(), 11);
    EXPECT_EQ(b.addSize(0, QStringLiteral("s"), {}, {}, &dummy)->linkType(), 12);
    EXPECT_EQ(b.addPoint(0, QStringLiteral("pt"), {}, {}, &dummy)->linkType(), 13);
    EXPECT_EQ(b.addRect(0, QStringLiteral("r"), {}, {}, &dummy)->linkType(), 14);
    EXPECT_EQ(b.addRange(0, QStringLiteral("rg"), {}, {}, &dummy)->linkType(), 13);
    EXPECT_EQ(b.addInt(0, QStringLiteral("i"), {}, {}, &dummy, LT_UInt)->linkType(), 1);
}

TEST(ValueKinds, BoolStoresTrueOrFalseAndClickToggles)
{
    TValueBrowser b;
    TBoolValue *v = b.addBool(0, QStringLiteral("b"));
    // A new boolean is false before any setValue.
    EXPECT_EQ(v->variant(), QVariant(false));
    // Inputs of mixed spelling and type are all accepted: the words in either case, 1 and 0, and a
    // null variant, which reads as false.
    struct { QVariant in; bool out; } cases[] = {
        {QStringLiteral("true"), true}, {QStringLiteral("false"), false}, {QStringLiteral("True"), true},
        {1, true}, {0, false}, {QVariant(), false}, {QStringLiteral("False"), false}};
    for (const auto &c : cases) {
        EXPECT_TRUE(v->setValue(c.in));
        EXPECT_EQ(v->variant(), QVariant(c.out)) << c.in.toString().toStdString();
    }
    // A click on the value column toggles the value: here false becomes true, and the next click
    // on that column turns it back to false.
    v->onClickItem(1);
    EXPECT_EQ(v->variant(), QVariant(true));
    v->onClickItem(0); // the name column does nothing
    EXPECT_EQ(v->variant(), QVariant(true));
    v->onClickItem(1);
    EXPECT_EQ(v->variant(), QVariant(false));
    // With a special state set, a click does not toggle the last value; it clears the special
    // state and the value becomes true.
    v->setSpecial(8);
    v->onClickItem(1);
    EXPECT_FALSE(v->isSpecial());
    EXPECT_EQ(v->variant(), QVariant(true)) << "a click on a special sets true";
    EXPECT_FALSE(v->itemIcon().isNull()) << "a boolean row shows a check box";
}

TEST(ValueKinds, ListOwnValuesAndAppending)
{
    TValueBrowser b;
    TItemList list;
    list.addItem(1, QStringLiteral("One"));
    list.addItem(2, QStringLiteral("Two"));
    // The last two arguments are false here. The "open" list below sets both and the "own" list
    // sets only the first, which shows that the first admits typed values and the second appends
    // them to the list.
    TListValue *closed = b.addList(0, QStringLiteral("closed"), {}, {}, nullptr, LT_Int, &list, false, false);
    // A string is matched against the entry texts, so "Two" stores that entry's value 2, not the
    // text.
    EXPECT_TRUE(closed->setValue(QStringLiteral("Two"))) << "an entry's text picks it";
    EXPECT_EQ(closed->variant(), QVariant(2));
    // Text that names no entry is refused when typed values are not admitted.
    EXPECT_FALSE(closed->setValue(QStringLiteral("Three")));
    EXPECT_FALSE(closed->acceptsTypedText());
    // A pick from the list always passes, even past a validator.
    closed->setValidator(&s_ByteValidator);
    // pickValue takes the item list, the chosen entry and that entry's value; here entry 0 must
    // store its value 1.
    EXPECT_TRUE(b.pickValue(closed, &list, list.at(0), 1));
    EXPECT_EQ(closed->variant(), QVariant(1));

    TListValue *open = b.addList(0, QStringLiteral("open"), {}, {}, nullptr, LT_Int, &list, true, true);
    open->setValidator(&s_ByteValidator);
    // The byte validator clamps 300 to 255, and the accepted value is stored as the string "255",
    // not as an int.
    EXPECT_TRUE(open->setValue(QStringLiteral("300")));
    EXPECT_EQ(open->variant(), QVariant(QStringLiteral("255")));
    // All three list values share one TItemList, so the appended entry also appears in the list
    // the closed value reads.
    ASSERT_EQ(list.count(), 3) << "an accepted own value is appended";
    EXPECT_EQ(list.at(2)->text(), QStringLiteral("255"));
    // Text the validator cannot read as a number is refused, and nothing is appended.
    EXPECT_FALSE(open->setValue(QStringLiteral("no number")));
    EXPECT_EQ(list.count(), 3);

    TListValue *noAppend = b.addList(0, QStringLiteral("own"), {}, {}, nullptr, LT_Int, &list, true, false);
    // Without a validator "zz" is accepted as an own value; with appending off, the shared list
    // stays at three entries.
    EXPECT_TRUE(noAppend->setValue(QStringLiteral("zz")));
    EXPECT_EQ(list.count(), 3);
}

TEST(ValueKinds, ColourBaseListOrderAndNames)
{
    // names and colors are parallel arrays in the base list's order; index 5 is Red, which the
    // translation test relies on.
    const char *names[] = {"Black", "White", "Gray", "Light Gray", "Dark Gray", "Red", "Green", "Blue", "Cyan",
                           "Magenta", "Yellow", "Dark Red", "Dark Green", "Dark Blue", "Dark Cyan",
                           "Dark Magenta", "Dark Yellow"};
    const Qt::GlobalColor colors[] = {Qt::black, Qt::white, Qt::gray, Qt::lightGray, Qt::darkGray, Qt::red,
                                      Qt::green, Qt::blue, Qt::cyan, Qt::magenta, Qt::yellow, Qt::darkRed,
                                      Qt::darkGreen, Qt::darkBlue, Qt::darkCyan, Qt::darkMagenta, Qt::darkYellow};
    TColorList *base = TColorList::baseColorList();
    // ASSERT, because the loop below indexes all 17 entries.
    ASSERT_EQ(base->count(), 17);
    for (int i = 0; i < 17; ++i) {
        EXPECT_EQ(base->at(i)->text(), QString::fromLatin1(names[i]));
        EXPECT_EQ(base->at(i)->value().value<QColor>(), QColor(colors[i]));
        EXPECT_FALSE(base->at(i)->icon().isNull()) << "swatch icon";
    }
    EXPECT_FALSE(TColorList::makeIcon(Qt::red, 10, 6).isNull());
}

TEST(ValueKinds, ColourAcceptsNamesNumbersAndAppendsWhenAllowed)
{
    TValueBrowser b;
    // An own list with a named entry lets a colour value accept and show that name.
    TColorList own;
    own.addColor(Qt::red, QStringLiteral("Alarm"));
    TColorValue *c = b.addColor(0, QStringLiteral("c"), {}, {}, nullptr, &own);
    EXPECT_TRUE(c->setValue(QStringLiteral("Alarm")));
    EXPECT_EQ(c->color(), QColor(Qt::red));
    EXPECT_EQ(c->text(1), QStringLiteral("Alarm"));
    // A uint is read as 0xRRGGBB: 0x00ff00 gives red 0, green 255 and blue 0.
    EXPECT_TRUE(c->setValue(QVariant(uint(0x00ff00))));
    EXPECT_EQ(c->color(), QColor(0, 255, 0));
    // Unreadable text is refused. Appending is off by default, so the own list keeps its single
    // entry.
    EXPECT_FALSE(c->setValue(QStringLiteral("no colour")));
    EXPECT_EQ(own.count(), 1);
    c->setAllowListAppending(true);
    // With appending allowed, an accepted colour that is not yet in the own list is added to it.
    EXPECT_TRUE(c->setValue(QStringLiteral("#abcdef")));
    EXPECT_EQ(own.count(), 2);
    c->setUseOwnValues(false);
    c->setAllowListAppending(false);
    EXPECT_TRUE(c->setValue(QStringLiteral("#010203")));
    EXPECT_EQ(c->text(1), QString()) << "without own values an unnamed colour shows only its swatch";

    // A name added to the registered list is found even though own values are now off.
    TColorList::registeredColorList()->addColor(QColor(1, 2, 3), QStringLiteral("Registered"));
    c->setValue(QColor(1, 2, 3));
    EXPECT_EQ(c->text(1), QStringLiteral("Registered"));
}

TEST(ValueKinds, ColourComponentsFollowAndDriveTheColour)
{
    TValueBrowser b;
    TColorValue *c = b.addColor(0, QStringLiteral("c"));
    // With expandable items on by default, a colour gets three components: red, green and blue, in
    // that order.
    ASSERT_EQ(c->childValues().size(), 3);
    EXPECT_EQ(c->child(0)->text(0), QStringLiteral("Red"));
    EXPECT_EQ(c->child(2)->text(0), QStringLiteral("Blue"));
    c->setValue(QColor(255, 10, 20));
    TBaseValue *green = c->childValues().at(1);
    // The green component reports child mode and mirrors the owner's current colour.
    EXPECT_TRUE(green->isChildMode());
    EXPECT_EQ(green->variant().toString(), QStringLiteral("10"));
    // A pick on a component goes through the component's validator, so "300" becomes 255, and the
    // change is pushed back into the owner, giving (255, 255, 20).
    EXPECT_TRUE(b.pickValue(green, nullptr, nullptr, QStringLiteral("300")));
    EXPECT_EQ(c->color(), QColor(255, 255, 20)) << "a component's byte validator clamps it";
    // Components start unchanged.
    TColorValue *fresh = b.addColor(0, QStringLiteral("fresh"));
    // Building the components from the initial colour must not mark them as changed.
    for (TBaseValue *part : fresh->childValues())
        EXPECT_FALSE(part->valueChanged());
    // The default is static and is read when a colour is added, so it is switched back on
    // afterwards; otherwise later colour values in the same run would have no components.
    TColorValue::setDefaultExpandableItems(false);
    EXPECT_TRUE(b.addColor(0, QStringLiteral("flat"))->childValues().isEmpty());
    TColorValue::setDefaultExpandableItems(true);
}

TEST(ValueKinds, GeometryComponents)
{
    TValueBrowser b;
    TPointValue *p = b.addPoint(0, QStringLiteral("p"));
    ASSERT_EQ(p->childValues().size(), 2);
    EXPECT_EQ(p->child(0)->text(0), QStringLiteral("X coordinate"));
    // Index 1 is the Y part. X keeps its initial 0, so the point becomes (0, -7).
    b.pickValue(p->childValues().at(1), nullptr, nullptr, QStringLiteral("-7"));
    EXPECT_EQ(p->variant(), QVariant(QPoint(0, -7)));

    // The rectangle's validator is passed to the add call, and the test expects its bounds to
    // reach the parts: a height of 50 ends as 10 in both the rectangle and its Height component.
    TRectValue *r = b.addRect(0, QStringLiteral("r"), {}, {}, nullptr, new TRectValidator(0, 100, 0, 10, &b));
    ASSERT_EQ(r->childValues().size(), 4);
    EXPECT_EQ(r->child(3)->text(0), QStringLiteral("Height"));
    b.pickValue(r->childValues().at(3), nullptr, nullptr, QStringLiteral("50"));
    EXPECT_EQ(r->variant().toRect().height(), 10) << "the owner's validator bounds the parts";
    EXPECT_EQ(r->childValues().at(3)->variant().toString(), QStringLiteral("10"));

    TRangeValue *rg = b.addRange(0, QStringLiteral("rg"));
    ASSERT_EQ(rg->childValues().size(), 2);
    // Index 0 is the first bound of the range, stored as a QPointF. The other bound keeps 0, and
    // the text joins the two with " : ".
    b.pickValue(rg->childValues().at(0), nullptr, nullptr, QStringLiteral("0.5"));
    EXPECT_EQ(rg->variant(), QVariant(QPointF(0.5, 0)));
    EXPECT_EQ(rg->text(1), QStringLiteral("0.5 : 0"));

    TSizeValue *s = b.addSize(0, QStringLiteral("s"));
    // Components also follow a value set on the owner, not only picks made on themselves.
    s->setValue(QSize(8, 9));
    EXPECT_EQ(s->childValues().at(1)->variant().toString(), QStringLiteral("9"));
}

TEST(ValueKinds, FontParsingComponentsAndComparison)
{
    TValueBrowser b;
    TFontValue *f = b.addFont(0, QStringLiteral("f"));
    // A font gets five components, named in this order: Size, Bold, Italic, Underline, Striked
    // Out.
    ASSERT_EQ(f->childValues().size(), 5);
    const char *names[] = {"Size", "Bold", "Italic", "Underline", "Striked Out"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(f->child(i)->text(0), QString::fromLatin1(names[i]));
    // The text form "family [points]" is parsed into a family and a point size.
    EXPECT_TRUE(f->setValue(QStringLiteral("Serif [14]")));
    EXPECT_EQ(f->font().family(), QStringLiteral("Serif"));
    EXPECT_EQ(f->font().pointSize(), 14);
    // Bold is component 1; picking true makes the owner's font bold.
    b.pickValue(f->childValues().at(1), nullptr, nullptr, true);
    EXPECT_TRUE(f->font().bold());
    b.pickValue(f->childValues().at(0), nullptr, nullptr, QStringLiteral("20"));
    EXPECT_EQ(f->font().pointSize(), 20);
    // The display text carries only family and size, so the bold set above does not appear in it.
    EXPECT_EQ(f->text(1), QStringLiteral("Serif [20]"));

    QFont same(QStringLiteral("Serif"), 20);
    same.setBold(true);
    // valueChanged takes a new and a current value; a QFont::toString string that equals the
    // stored font counts as unchanged.
    EXPECT_FALSE(f->valueChanged(same.toString(), f->variant())) << "text and QFont forms compare equal";
    same.setItalic(true);
    // One differing attribute, here italic, is enough to report a change.
    EXPECT_TRUE(f->valueChanged(same, f->variant()));
    EXPECT_FALSE(TFontList::defaultFontSizeList().isEmpty());
}

TEST(ValueKinds, ColourAndFontAreStoredAsText)
{
    // The settings file lives in a temporary directory, which is removed when the test ends.
    QTemporaryDir dir;
    QSettings s(dir.filePath(QStringLiteral("k.ini")), QSettings::IniFormat);
    QFont font(QStringLiteral("Serif"), 13);
    font.setItalic(true);
    {
        TValueBrowser b;
        // The fourth argument is the settings key the value is written under.
        b.addColor(0, QStringLiteral("c"), {}, QStringLiteral("c"))->setValue(QColor(1, 2, 3));
        b.addFont(0, QStringLiteral("f"), {}, QStringLiteral("f"))->setValue(font);
        b.addPoint(0, QStringLiteral("p"), {}, QStringLiteral("p"))->setValue(QPoint(-4, 5));
        b.writeDataSet(s);
        // sync flushes the INI file before the writing browser goes away.
        s.sync();
    }
    // A colour is stored as "#rrggbb" text rather than as a QColor variant, and a font as its
    // QFont::toString text.
    EXPECT_EQ(s.value(QStringLiteral("c")).userType(), QMetaType::QString);
    EXPECT_EQ(s.value(QStringLiteral("c")).toString(), QStringLiteral("#010203"));
    EXPECT_EQ(s.value(QStringLiteral("f")).toString(), font.toString());
    TValueBrowser b;
    TColorValue *c = b.addColor(0, QStringLiteral("c"), {}, QStringLiteral("c"));
    TFontValue *f = b.addFont(0, QStringLiteral("f"), {}, QStringLiteral("f"));
    TPointValue *p = b.addPoint(0, QStringLiteral("p"), {}, QStringLiteral("p"));
    // A fresh browser with the same keys reads all three values back; only the point's round trip
    // is checked, not its stored form.
    b.readDataSet(s);
    EXPECT_EQ(c->color(), QColor(1, 2, 3));
    EXPECT_EQ(f->font().family(), QStringLiteral("Serif"));
    EXPECT_TRUE(f->font().italic());
    EXPECT_EQ(p->variant(), QVariant(QPoint(-4, 5)));
}

TEST(Translation, SharedListsTranslateOnDisplay)
{
    // The shared lists exist before any translator; their texts must still
    // follow the language installed later.
    const QString qm = qEnvironmentVariable("VESKA_STAGE") + QStringLiteral("/res/translations/ru/vbx_ru.qm");
    // The test stops here and prints the missing path when the catalogue has not been built.
    ASSERT_TRUE(QFileInfo::exists(qm)) << "missing " << qm.toStdString() << " (built by the veska_translations target)";
    TValueBrowser b;
    TBoolValue *v = b.addBool(0, QStringLiteral("b"));
    TIntegerValue *n = b.addInt(0, QStringLiteral("n"), {}, {}, nullptr, LT_Int, &s_ByteValidator);
    QTranslator tr;
    ASSERT_TRUE(tr.load(qm));
    // The translator is installed only after the values and shared lists exist. The checks below
    // therefore show that texts are translated when they are read, not when the entries are built.
    QCoreApplication::installTranslator(&tr);
    v->setValue(true);
    n->setSpecial(SpecialValueList::BadValue);
    EXPECT_EQ(v->text(1), QStringLiteral("Да"));
    EXPECT_EQ(n->text(1), QStringLiteral("Неверное значение"));
    // Index 5 of the base list is Red.
    EXPECT_EQ(TColorList::baseColorList()->at(5)->text(), QStringLiteral("Красный"));
    // Parsing also goes through the translated texts, so the translated entry text for false sets
    // false.
    EXPECT_TRUE(v->setValue(QStringLiteral("Нет"))) << "a translated entry text is understood";
    EXPECT_EQ(v->variant(), QVariant(false));
    // Once the translator is removed, the same base-list entry shows its untranslated name again.
    QCoreApplication::removeTranslator(&tr);
    EXPECT_EQ(TColorList::baseColorList()->at(5)->text(), QStringLiteral("Red"));
}
