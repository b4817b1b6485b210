/*
 * Dialog pickers for drop-list rows. invoke needs a row with a browser, uses the row's editor
 * widget as the dialog parent (or the browser if there is none), lets the virtual pick ask the
 * user, and hands the result to the browser's pickValue. The base pick asks for a line of text
 * seeded with the row's string. The color and font variants seed their dialogs from the row unless
 * it holds a special value. Each class gives out one function-local static instance through
 * shared().
 */
#include "vbx/comboeditors.h"

#include "vbx/basevalue.h"
#include "vbx/droplist.h"
#include "vbx/fontvalue.h"
#include "vbx/valuebrowser.h"

#include <QColorDialog>
#include <QFontDialog>
#include <QInputDialog>

TComboEditor::TComboEditor(QObject *parent) : QObject(parent) {}

QString TComboEditor::entryText() const
{
    return tr("Pick...");
}

bool TComboEditor::invoke(TBaseValue *value)
{
    if (!value || !value->browser())
        return false;
    TValueBrowser *browser = value->browser();
    QWidget *parent = value->editorWidget() ? static_cast<QWidget *>(value->editorWidget()) : browser;
    QVariant out;
    if (!pick(value, parent, &out))
        return false;
    // The list and item are null because the value comes from a dialog, not from an entry of the
    // row's list.
    return browser->pickValue(value, nullptr, nullptr, out);
}

bool TComboEditor::pick(TBaseValue *value, QWidget *parent, QVariant *out)
{
    bool ok = false;
    const QString text = QInputDialog::getText(parent, value->text(0), value->text(0), QLineEdit::Normal,
                                               value->string(), &ok);
    if (ok)
        *out = text;
    return ok;
}

TComboEditor *TComboEditor::shared()
{
    static TComboEditor editor;
    return &editor;
}

QString TColorComboEditor::entryText() const
{
    return tr("Pick color...");
}

bool TColorComboEditor::pick(TBaseValue *value, QWidget *parent, QVariant *out)
{
    // A special value holds no color, so the dialog starts from black.
    const QColor initial = value->isSpecial() ? QColor(Qt::black) : value->variant().value<QColor>();
    const QColor c = QColorDialog::getColor(initial, parent, value->text(0));
    // QColorDialog gives an invalid color on cancel, which counts as no pick.
    if (!c.isValid())
        return false;
    *out = c;
    return true;
}

TColorComboEditor *TColorComboEditor::shared()
{
    static TColorComboEditor editor;
    return &editor;
}

QString TFontComboEditor::entryText() const
{
    return tr("Pick font...");
}

bool TFontComboEditor::pick(TBaseValue *value, QWidget *parent, QVariant *out)
{
    QFont initial = TFontValue::defaultFont();
    // parseFont uses initial itself as the base, so a bare family name keeps the default font's
    // other attributes; on failure initial stays the default font.
    if (!value->isSpecial())
        TFontValue::parseFont(value->variant(), initial, &initial);
    bool ok = false;
    const QFont f = QFontDialog::getFont(&ok, initial, parent, value->text(0));
    if (ok)
        *out = f;
    return ok;
}

TFontComboEditor *TFontComboEditor::shared()
{
    static TFontComboEditor editor;
    return &editor;
}
