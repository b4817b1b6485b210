#pragma once
// Picker entries: the last entry of a row's drop list, which opens a dialog.
#include "vbx/vbx_global.h"

#include <QIcon>
#include <QObject>
#include <QVariant>

class QWidget;
class TBaseValue;

class VBX_EXPORT TComboEditor : public QObject
{
    Q_OBJECT
public:
    explicit TComboEditor(QObject *parent = nullptr);
    virtual QString entryText() const;
    // Opens the picker on the row; the chosen value is applied as a pick.
    // Returns true when a value was chosen and accepted.
    virtual bool invoke(TBaseValue *value);
    static TComboEditor *shared();

protected:
    // Asks the user; false when cancelled. The base asks for a text.
    virtual bool pick(TBaseValue *value, QWidget *parent, QVariant *out);
};

class VBX_EXPORT TColorComboEditor : public TComboEditor
{
    Q_OBJECT
public:
    using TComboEditor::TComboEditor;
    QString entryText() const override;
    static TColorComboEditor *shared();

protected:
    bool pick(TBaseValue *value, QWidget *parent, QVariant *out) override;
};

class VBX_EXPORT TFontComboEditor : public TComboEditor
{
    Q_OBJECT
public:
    using TComboEditor::TComboEditor;
    QString entryText() const override;
    static TFontComboEditor *shared();

protected:
    bool pick(TBaseValue *value, QWidget *parent, QVariant *out) override;
};
