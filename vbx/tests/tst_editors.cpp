// Editors: the drop list, picker entries, number stepping and the text editor dialog.
#include "vbx/buttoneditors.h"
#include "vbx/colorvalue.h"
#include "vbx/comboeditors.h"
#include "vbx/droplist.h"
#include "vbx/listvalues.h"
#include "vbx/numbervalues.h"
#include "vbx/texteditordialog.h"
#include "vbx/textvalues.h"
#include "vbx/validators.h"
#include "vbx/valuebrowser.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <functional>
#include <vector>

namespace {

TDropList *openEditor(TValueBrowser &b, TBaseValue *v)
{
    b.setCurrentItem(v);
    return v->editorWidget();
}

int indexOfText(QComboBox *combo, const QString &text)
{
    for (int i = 0; i < combo->count(); ++i)
        if (combo->itemText(i) == text)
            return i;
    return -1;
}

} // namespace

TEST(DropList, OffersListSpecialsAndPickerEntry)
{
    TValueBrowser b;
    TColorValue *c = b.addColor(0, QStringLiteral("c"));
    TDropList *d = openEditor(b, c);
    ASSERT_TRUE(d);
    QComboBox *combo = d->comboBox();
    // indexOfText returns -1 for a missing entry, so ">= 0" here means the named colour and the
    // special entry are both listed.
    EXPECT_GE(indexOfText(combo, QStringLiteral("Dark Yellow")), 0);
    EXPECT_GE(indexOfText(combo, QStringLiteral("Bad Value")), 0);
    // The pick entry must be the final item, and pickEntryIndex reports that same index.
    EXPECT_EQ(combo->itemText(combo->count() - 1), QStringLiteral("Pick color..."));
    EXPECT_EQ(d->pickEntryIndex(), combo->count() - 1);
    EXPECT_TRUE(d->findChild<QToolButton *>(QStringLiteral("pickButton"))) << "colour rows have a button editor";
    EXPECT_EQ(d->findChild<QToolButton *>(QStringLiteral("pickButton"))->toolTip(),
              QStringLiteral("Pick value from dialog"));
    EXPECT_EQ(d->restoreButton()->toolTip(), QStringLiteral("Restore previous value (Shift+Esc)"));

    // Turning specials off rebuilds the list of the editor that is already open, so the special
    // entry disappears without reopening the row.
    c->allowSpecials(false);
    EXPECT_EQ(indexOfText(d->comboBox(), QStringLiteral("Bad Value")), -1);
}

TEST(DropList, ActivatingEntriesPicksValuesAndSpecials)
{
    TValueBrowser b;
    TColorValue *c = b.addColor(0, QStringLiteral("c"));
    TDropList *d = openEditor(b, c);
    ASSERT_TRUE(d);
    // The spy counts ItemChanged emissions so each activation can be checked to emit exactly one.
    QSignalSpy changed(&b, &TValueBrowser::ItemChanged);
    // Emitting activated takes the same path as a user choice: a named colour sets the colour,
    // while a special entry marks the row special and shows the special's name in column 1.
    emit d->comboBox()->activated(indexOfText(d->comboBox(), QStringLiteral("Red")));
    EXPECT_EQ(c->color(), QColor(Qt::red));
    EXPECT_EQ(changed.count(), 1);
    emit d->comboBox()->activated(indexOfText(d->comboBox(), QStringLiteral("No Value")));
    EXPECT_TRUE(c->isSpecial());
    EXPECT_EQ(c->text(1), QStringLiteral("No Value"));
    EXPECT_EQ(changed.count(), 2);
}

TEST(DropList, TypedTextIsValidatedAndARejectionRefillsTheEditor)
{
    TValueBrowser b;
    // The byte validator bounds this row to 0..255, and typed text is run through it when
    // editingFinished fires.
    TIntegerValue *n = b.addInt(0, QStringLiteral("n"), {}, {}, nullptr, LT_Int, &s_ByteValidator);
    n->setValue(QStringLiteral("10"));
    TDropList *d = openEditor(b, n);
    ASSERT_TRUE(d);
    QLineEdit *edit = d->comboBox()->lineEdit();
    ASSERT_TRUE(edit) << "number rows take typed text";
    EXPECT_EQ(edit->text(), QStringLiteral("10"));
    // "300" is above the byte maximum, so the validator rewrites it to "255" and the combo text is
    // refilled with the corrected value.
    edit->setText(QStringLiteral("300"));
    emit edit->editingFinished();
    EXPECT_EQ(n->variant().toString(), QStringLiteral("255"));
    EXPECT_EQ(d->comboBox()->currentText(), QStringLiteral("255"));
    // Text the validator refuses leaves the stored value alone, and the editor is reset to show
    // 255 instead of the refused input.
    edit->setText(QStringLiteral("garbage"));
    emit edit->editingFinished();
    EXPECT_EQ(n->variant().toString(), QStringLiteral("255"));
    EXPECT_EQ(d->comboBox()->currentText(), QStringLiteral("255")) << "the editor shows the kept value again";
    // Typing a special's text picks the special.
    edit->setText(QStringLiteral("Default"));
    emit edit->editingFinished();
    EXPECT_TRUE(n->isSpecial());
}

TEST(DropList, ShiftEscapeRestoresThePreviousValue)
{
    TValueBrowser b;
    TTextValue *t = b.addText(0, QStringLiteral("t"));
    t->setValue(QStringLiteral("before"));
    // storeSet records the current values as the restore point, so "before" is what Shift+Esc and
    // the restore button return to.
    b.storeSet();
    TDropList *d = openEditor(b, t);
    ASSERT_TRUE(d);
    // With nothing changed since storeSet the restore button stays disabled; it turns on once
    // pickValue makes valueChanged true.
    EXPECT_FALSE(d->restoreButton()->isEnabled());
    b.pickValue(t, nullptr, nullptr, QStringLiteral("after"));
    EXPECT_TRUE(t->valueChanged());
    EXPECT_TRUE(d->restoreButton()->isEnabled());
    QSignalSpy changed(&b, &TValueBrowser::ItemChanged);
    // Shift+Esc on the line edit restores the stored value, clears valueChanged and emits
    // ItemChanged once.
    QTest::keyClick(d->comboBox()->lineEdit(), Qt::Key_Escape, Qt::ShiftModifier);
    EXPECT_EQ(t->variant().toString(), QStringLiteral("before"));
    EXPECT_FALSE(t->valueChanged());
    EXPECT_EQ(changed.count(), 1);
    // A second change followed by a click on the restore button checks that the button path
    // returns to the same stored value.
    b.pickValue(t, nullptr, nullptr, QStringLiteral("again"));
    d->restoreButton()->click();
    EXPECT_EQ(t->variant().toString(), QStringLiteral("before"));
}

TEST(DropList, BooleanRowsOfferTrueAndFalseOnly)
{
    TValueBrowser b;
    TBoolValue *v = b.addBool(0, QStringLiteral("b"));
    // With specials disallowed the list holds only the two boolean entries and is not editable, so
    // nothing can be typed.
    v->allowSpecials(false);
    TDropList *d = openEditor(b, v);
    ASSERT_TRUE(d);
    EXPECT_FALSE(d->comboBox()->isEditable());
    ASSERT_EQ(d->comboBox()->count(), 2);
    EXPECT_EQ(d->comboBox()->itemText(0), QStringLiteral("True"));
    // Index 0 is "True"; activating it sets the variant to true and the combo keeps index 0
    // selected.
    emit d->comboBox()->activated(0);
    EXPECT_EQ(v->variant(), QVariant(true));
    EXPECT_EQ(d->comboBox()->currentIndex(), 0);
}

TEST(DropList, ClosingTheRowWhileEditingIsSafe)
{
    TValueBrowser b;
    TTextValue *t = b.addText(0, QStringLiteral("t"));
    TDropList *d = openEditor(b, t);
    ASSERT_TRUE(d);
    // QPointer becomes null when the editor is destroyed, so it shows whether clear() tore down
    // the open editor.
    QPointer<TDropList> guard(d);
    b.clear();
    // Flushing DeferredDelete events lets a deletion posted during clear() run before the guard is
    // checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(guard);
}

TEST(NumButtonEditor, SteppingTable)
{
    // Without log counting each step adds or subtracts the fixed step: 10 goes to 12 or to 8 with
    // step 2.
    TNumButtonEditor plain(2.0);
    EXPECT_DOUBLE_EQ(plain.stepped(10, true), 12);
    EXPECT_DOUBLE_EQ(plain.stepped(10, false), 8);

    // The expected step is the place value of the value's last non-zero digit, sign ignored: 1200
    // and 1300 step by 100, 2.5 by 0.1, -300 by 100; zero has no such digit, so the given step 2.0
    // comes back.
    struct { double value; double step; } logs[] = {
        {1200, 100}, {1300, 100}, {7, 1}, {10, 10}, {0.05, 0.01}, {2.5, 0.1}, {-300, 100}, {0, 2.0}};
    for (const auto &l : logs)
        EXPECT_DOUBLE_EQ(TNumButtonEditor::logStep(l.value, 2.0), l.step) << l.value;

    TNumButtonEditor log(1.0);
    // With log counting on, stepping uses logStep: 1200 up by 100 gives 1300, 0.05 down by 0.01
    // gives 0.04, and 0 falls back to the editor's own step of 1.
    log.enableLogCount(true);
    EXPECT_DOUBLE_EQ(log.stepped(1200, true), 1300);
    EXPECT_DOUBLE_EQ(log.stepped(0.05, false), 0.04);
    EXPECT_DOUBLE_EQ(log.stepped(0, true), 1);

    TNumButtonEditor spin(1.0);
    // Over-spin wraps at the bounds passed in: 255 up in 0..255 gives 0, 0 down gives 255, and a
    // value inside the range steps normally; without bounds nothing wraps, so 255 goes to 256.
    spin.enableOverSpin(true);
    EXPECT_DOUBLE_EQ(spin.stepped(255, true, true, 0, 255), 0);
    EXPECT_DOUBLE_EQ(spin.stepped(0, false, true, 0, 255), 255);
    EXPECT_DOUBLE_EQ(spin.stepped(5, false, true, 0, 255), 4);
    EXPECT_DOUBLE_EQ(spin.stepped(255, true), 256) << "no bounds, no over-spin";
}

TEST(NumButtonEditor, StepsRowsThroughTheirValidator)
{
    TValueBrowser b;
    TIntegerValue *n = b.addInt(0, QStringLiteral("n"), {}, {}, nullptr, LT_Int, &s_ByteValidator);
    n->setValue(QStringLiteral("254"));
    // stepValue writes through the row's validator, so a second step past 255 on a byte row stays
    // at 255 instead of reaching 256.
    TNumButtonEditor::defaultEditor()->stepValue(n, true);
    EXPECT_EQ(n->variant().toString(), QStringLiteral("255"));
    TNumButtonEditor::defaultEditor()->stepValue(n, true);
    EXPECT_EQ(n->variant().toString(), QStringLiteral("255")) << "the validator clamps";
    // A default-constructed editor with over-spin takes the byte row from 255 up to 0, matching
    // the byte range 0..255.
    TNumButtonEditor wrap;
    wrap.enableOverSpin(true);
    wrap.stepValue(n, true);
    EXPECT_EQ(n->variant().toString(), QStringLiteral("0"));
    // A row holding a special is left as it is by stepping.
    n->setSpecial(8);
    wrap.stepValue(n, true);
    EXPECT_TRUE(n->isSpecial()) << "a special value does not step";

    TDoubleValue *r = b.addReal(0, QStringLiteral("r"), {}, {}, nullptr, LT_Double, &s_DoubleValidator);
    r->setValue(QStringLiteral("0.1"));
    // 0.1 plus the step 0.2 is written through s_DoubleValidator, which formats with five
    // decimals, giving "0.30000".
    TNumButtonEditor tenth(0.2);
    tenth.stepValue(r, true);
    EXPECT_EQ(r->variant().toString(), QStringLiteral("0.30000"));

    // The buttons in the cell do the same.
    n->setValue(QStringLiteral("3"));
    TDropList *d = openEditor(b, n);
    ASSERT_TRUE(d);
    // The number cell carries up and down buttons found by object name; each click steps by one
    // here: 3 up to 4, then down twice to 2.
    auto *up = d->findChild<QToolButton *>(QStringLiteral("upButton"));
    auto *down = d->findChild<QToolButton *>(QStringLiteral("downButton"));
    ASSERT_TRUE(up && down);
    up->click();
    EXPECT_EQ(n->variant().toString(), QStringLiteral("4"));
    down->click();
    down->click();
    EXPECT_EQ(n->variant().toString(), QStringLiteral("2"));
}

TEST(ComboEditors, EntryTexts)
{
    // Each shared combo editor supplies the text of the trailing pick entry in its list.
    EXPECT_EQ(TComboEditor::shared()->entryText(), QStringLiteral("Pick..."));
    EXPECT_EQ(TColorComboEditor::shared()->entryText(), QStringLiteral("Pick color..."));
    EXPECT_EQ(TFontComboEditor::shared()->entryText(), QStringLiteral("Pick font..."));
}

TEST(TextButtonEditor, DialogResultBecomesTheValue)
{
    TValueBrowser b;
    TTextValue *t = b.addText(0, QStringLiteral("t"));
    t->setValue(QStringLiteral("start"));
    TDropList *d = openEditor(b, t);
    ASSERT_TRUE(d);
    auto *button = d->findChild<QToolButton *>(QStringLiteral("pickButton"));
    ASSERT_TRUE(button);
    // Answer the modal dialog once it is up.
    QTimer::singleShot(0, [] {
        auto *dlg = qobject_cast<iisTextEditorDialog *>(QApplication::activeModalWidget());
        ASSERT_TRUE(dlg);
        EXPECT_EQ(dlg->editor()->toPlainText(), QStringLiteral("start"));
        dlg->editor()->setPlainText(QStringLiteral("edited\ntext"));
        dlg->accept();
    });
    button->click();
    // The accepted text becomes the value unchanged, while column 1 shows the newline as a blank.
    EXPECT_EQ(t->variant().toString(), QStringLiteral("edited\ntext"));
    EXPECT_EQ(t->text(1), QStringLiteral("edited text"));
}

TEST(TextEditorDialog, ActionsTextsAndTips)
{
    iisTextEditorDialog dlg;
    // Every action is looked up by object name and must carry this text, tooltip and a non-null
    // icon; the ampersand marks the mnemonic letter.
    struct { const char *name, *text, *tip; } actions[] = {
        {"actionClear", "&Clear", "Clear Text"}, {"actionOpen", "&Open...", "Open Text from File"},
        {"actionSave", "&Save...", "Save Text to File"}, {"actionUndo", "&Undo", "Undo Last Action"},
        {"actionRedo", "&Redo", "Redo Last Action"}, {"actionCut", "Cu&t", "Cut to Clipboard"},
        {"actionCopy", "&Copy", "Copy to Clipboard"}, {"actionPaste", "&Paste", "Paste from Clipboard"},
        {"actionSwitch", "Switch", "Switch between Rich and Plain text"}, {"actionBold", "&Bold", "Switch Bold"},
        {"actionItalic", "&Italic", "Switch Italic"}, {"actionUnderline", "&Underline", "Switch Underline"},
        {"actionLeft", "&Left", "Align Left"}, {"actionCenter", "C&enter", "Align Center"},
        {"actionRight", "&Right", "Align Right"}, {"actionJustify", "&Justify", "Align Justified"},
        {"actionColor", "Color", "Pick a Color"}};
    for (const auto &a : actions) {
        QAction *act = dlg.action(QString::fromLatin1(a.name));
        ASSERT_TRUE(act) << a.name;
        EXPECT_EQ(act->text(), QString::fromLatin1(a.text));
        EXPECT_EQ(act->toolTip(), QString::fromLatin1(a.tip));
        EXPECT_FALSE(act->icon().isNull()) << a.name;
    }
    // Both toolbars are found by object name.
    EXPECT_TRUE(dlg.findChild<QToolBar *>(QStringLiteral("Main")));
    EXPECT_TRUE(dlg.findChild<QToolBar *>(QStringLiteral("Tools")));
}

TEST(TextEditorDialog, RichPlainSwitchAndFiles)
{
    QTemporaryDir dir;
    iisTextEditorDialog dlg;
    dlg.setText(QStringLiteral("plain words"));
    // Text without markup leaves the dialog in plain mode, where formatting actions such as Bold
    // are disabled.
    EXPECT_FALSE(dlg.isRichText());
    EXPECT_EQ(dlg.text(), QStringLiteral("plain words"));
    EXPECT_FALSE(dlg.action(QStringLiteral("actionBold"))->isEnabled());
    // Markup puts the dialog in rich mode, and text() then returns HTML, so the bold run appears
    // as a font-weight style.
    dlg.setText(QStringLiteral("<b>bold</b> words"));
    EXPECT_TRUE(dlg.isRichText());
    EXPECT_TRUE(dlg.text().contains(QStringLiteral("font-weight")));
    // switchType drops to plain mode and keeps only the visible words.
    dlg.switchType();
    EXPECT_FALSE(dlg.isRichText());
    EXPECT_EQ(dlg.text(), QStringLiteral("bold words"));

    const QString txt = dir.filePath(QStringLiteral("a.txt"));
    // saveFile reports failure by returning false and leaves a message in lastError, streamed here
    // to explain a failed save.
    ASSERT_TRUE(dlg.saveFile(txt)) << dlg.lastError().toStdString();
    // fileNew empties the editor, so the load below has to bring the text back from disk.
    dlg.fileNew();
    EXPECT_TRUE(dlg.text().isEmpty());
    ASSERT_TRUE(dlg.loadFile(txt));
    EXPECT_EQ(dlg.text(), QStringLiteral("bold words"));
    // Loading a file that does not exist fails, and lastError names the file.
    EXPECT_FALSE(dlg.loadFile(dir.filePath(QStringLiteral("missing.txt"))));
    EXPECT_TRUE(dlg.lastError().contains(QStringLiteral("missing.txt")));

    dlg.setText(QStringLiteral("<i>it</i>"));
    const QString html = dir.filePath(QStringLiteral("b.html"));
    // Rich text saved to b.html comes back in rich mode, with the editor's plain text reduced to
    // "it".
    ASSERT_TRUE(dlg.saveFile(html));
    dlg.setText(QStringLiteral("x"));
    ASSERT_TRUE(dlg.loadFile(html));
    EXPECT_TRUE(dlg.isRichText());
    EXPECT_EQ(dlg.editor()->toPlainText(), QStringLiteral("it"));
    // A path under directories that do not exist cannot be written, so saveFile returns false.
    EXPECT_FALSE(dlg.saveFile(dir.filePath(QStringLiteral("no/such/dir/c.txt"))));
}

TEST(DropList, TypingAndReturnInAShownBrowserCommits)
{
    TValueBrowser b;
    // The browser is shown and exposed so the key events below reach live widgets.
    b.resize(400, 200);
    TIntegerValue *n = b.addInt(0, QStringLiteral("n"), {}, {}, nullptr, LT_Int, &s_WordValidator);
    TTextValue *t = b.addText(0, QStringLiteral("t"));
    n->setValue(QStringLiteral("1"));
    b.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&b));
    QSignalSpy changed(&b, &TValueBrowser::ItemChanged);
    TDropList *d = openEditor(b, n);
    ASSERT_TRUE(d);
    QLineEdit *edit = d->comboBox()->lineEdit();
    edit->selectAll();
    // The word validator caps at 65535, so typing 70000 and pressing Return stores 65535 and emits
    // ItemChanged once.
    QTest::keyClicks(edit, QStringLiteral("70000"));
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(n->variant().toString(), QStringLiteral("65535"));
    EXPECT_EQ(changed.count(), 1);
    // Moving to another row leaves the first row's editor closed.
    b.setCurrentItem(t);
    EXPECT_FALSE(n->editorWidget());
    ASSERT_TRUE(t->editorWidget());
    QLineEdit *textEdit = t->editorWidget()->comboBox()->lineEdit();
    QTest::keyClicks(textEdit, QStringLiteral("hello"));
    // Enter, the keypad key, commits like Return.
    QTest::keyClick(textEdit, Qt::Key_Enter);
    EXPECT_EQ(t->variant().toString(), QStringLiteral("hello"));
    EXPECT_EQ(changed.count(), 2);
}

TEST(DropList, TypedSpecialWordsAreTextWhereTheRowTakesText)
{
    struct Case
    {
        const char *name;
        std::function<TBaseValue *(TValueBrowser &)> add;
        QString typed;
        bool special; // true: the row shows the special; false: it holds the typed text
    };
    // Text and path rows keep a typed special word as plain text, while a number row, which holds
    // only numbers, maps "Default" to its special.
    const std::vector<Case> cases = {
        {"text row, Default", [](TValueBrowser &b) { return b.addText(0, QStringLiteral("t")); },
         QStringLiteral("Default"), false},
        {"text row, Empty", [](TValueBrowser &b) { return b.addText(0, QStringLiteral("t")); },
         QStringLiteral("Empty"), false},
        {"path row, No Value", [](TValueBrowser &b) { return b.addPath(0, QStringLiteral("p")); },
         QStringLiteral("No Value"), false},
        {"number row, Default",
         [](TValueBrowser &b) { return b.addInt(0, QStringLiteral("n"), {}, {}, nullptr, LT_Int, &s_ByteValidator); },
         QStringLiteral("Default"), true},
    };
    for (const Case &c : cases) {
        // Each case builds its own browser so one row's state cannot leak into the next.
        TValueBrowser b;
        TBaseValue *v = c.add(b);
        // Starting every row at "1" gives a non-special value, so isSpecial afterwards reflects
        // only the typed word.
        v->setValue(QStringLiteral("1"));
        TDropList *d = openEditor(b, v);
        ASSERT_TRUE(d) << c.name;
        QLineEdit *edit = d->comboBox()->lineEdit();
        ASSERT_TRUE(edit) << c.name;
        edit->setText(c.typed);
        emit edit->editingFinished();
        EXPECT_EQ(v->isSpecial(), c.special) << c.name;
        if (!c.special)
            EXPECT_EQ(v->variant().toString(), c.typed) << c.name;
    }
}
