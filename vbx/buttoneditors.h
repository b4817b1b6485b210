#pragma once
// Button editors: buttons beside a row's drop list. One editor object may
// serve many rows; a click finds its row through the drop list it sits in.
#include "vbx/vbx_global.h"

#include <QObject>
#include <QVariant>

class QToolButton;
class QWidget;
class TBaseValue;
class TDropList;

class VBX_EXPORT TButtonEditor : public QObject
{
    Q_OBJECT
public:
    explicit TButtonEditor(QObject *parent = nullptr) : QObject(parent) {}
    // Creates this editor's buttons inside the drop list.
    virtual void createButtons(TDropList *list) = 0;

protected:
    static TDropList *dropListOf(QObject *button);
    static QToolButton *makeButton(TDropList *list, const QString &text, const QString &toolTip);
};

// One button with the tool tip "Pick value from dialog".
class VBX_EXPORT TPopupButtonEditor : public TButtonEditor
{
    Q_OBJECT
public:
    using TButtonEditor::TButtonEditor;
    void createButtons(TDropList *list) override;

public slots:
    void buttonClicked();

protected:
    // Asks the user; false when cancelled.
    virtual bool pick(TBaseValue *value, QWidget *parent, QVariant *out) = 0;
};

// Two buttons, up and down.
class VBX_EXPORT TSpinButtonEditor : public TButtonEditor
{
    Q_OBJECT
public:
    using TButtonEditor::TButtonEditor;
    void createButtons(TDropList *list) override;

public slots:
    void buttonClickedUp();
    void buttonClickedDown();

protected:
    virtual void step(TDropList *list, TBaseValue *value, bool up) = 0;
};

// Opens the text editor dialog on the row's text.
class VBX_EXPORT TTextButtonEditor : public TPopupButtonEditor
{
    Q_OBJECT
public:
    using TPopupButtonEditor::TPopupButtonEditor;
    static TTextButtonEditor *shared();

protected:
    bool pick(TBaseValue *value, QWidget *parent, QVariant *out) override;
};

// Opens a file dialog at the row's path.
class VBX_EXPORT TPathButtonEditor : public TPopupButtonEditor
{
    Q_OBJECT
public:
    using TPopupButtonEditor::TPopupButtonEditor;
    static TPathButtonEditor *shared();

protected:
    bool pick(TBaseValue *value, QWidget *parent, QVariant *out) override;
};

class VBX_EXPORT TColorButtonEditor : public TPopupButtonEditor
{
    Q_OBJECT
public:
    using TPopupButtonEditor::TPopupButtonEditor;
    static TColorButtonEditor *shared();

protected:
    bool pick(TBaseValue *value, QWidget *parent, QVariant *out) override;
};

class VBX_EXPORT TFontButtonEditor : public TPopupButtonEditor
{
    Q_OBJECT
public:
    using TPopupButtonEditor::TPopupButtonEditor;
    static TFontButtonEditor *shared();

protected:
    bool pick(TBaseValue *value, QWidget *parent, QVariant *out) override;
};

// Steps a number row up or down. Nothing happens while the row shows a
// special value; the result is applied as a pick, so the row's validator
// clamps it.
//
// Step: setStep(), 1 by default.
// Logarithmic counting (enableLogCount): the step is the power of ten of the
//   value's last significant digit - 1200 steps by 100 (to 1300 / 1100),
//   0.05 by 0.01, 7 by 1. A zero value steps by setStep().
// Over-spin (enableOverSpin): on a row whose validator has bounds (integer or
//   double validator), stepping past the maximum continues at the minimum
//   and stepping below the minimum continues at the maximum. Without it the
//   validator clamps at the bound.
// Integer rows round the result to a whole number.
class VBX_EXPORT TNumButtonEditor : public TSpinButtonEditor
{
    Q_OBJECT
public:
    explicit TNumButtonEditor(double step = 1.0, QObject *parent = nullptr);

    void setStep(double step);
    double step() const { return m_step; }
    void enableOverSpin(bool on) { m_overSpin = on; }
    bool isOverSpin() const { return m_overSpin; }
    void enableLogCount(bool on) { m_logCount = on; }
    bool isLogCount() const { return m_logCount; }

    // The value one step up or down; bounds apply only to over-spin.
    double stepped(double value, bool up, bool hasBounds = false, double minimum = 0, double maximum = 0) const;
    // The power of ten of the last significant digit of value; fallback for 0.
    static double logStep(double value, double fallback);
    // Applies one step to the row (what the buttons do).
    void stepValue(TBaseValue *value, bool up);

    static TNumButtonEditor *defaultEditor();

protected:
    void step(TDropList *list, TBaseValue *value, bool up) override;

private:
    double m_step;
    bool m_overSpin = false;
    bool m_logCount = false;
};
