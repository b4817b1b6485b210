/*
 * Implements the buttons shown beside a row's drop list: a single button that opens a dialog, and
 * an up/down pair that steps numbers. A click does not keep a pointer to its row. The slot walks
 * from the sending button up its QObject parents to the enclosing TDropList and takes that list's
 * value row, which is how one shared editor object can serve many rows. Each finished result, from
 * a dialog or from a step, goes to the browser's pickValue as a value picked for that row.
 */
#include "vbx/buttoneditors.h"

#include "vbx/basevalue.h"
#include "vbx/droplist.h"
#include "vbx/fontvalue.h"
#include "vbx/numbervalues.h"
#include "vbx/texteditordialog.h"
#include "vbx/validators.h"
#include "vbx/valuebrowser.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QFontDialog>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

// ---- TButtonEditor ---------------------------------------------------------

TDropList *TButtonEditor::dropListOf(QObject *button)
{
    // The walk starts with the button itself. Buttons placed inside an inner box, as the spin pair
    // is, are still found because the box is itself a child of the list.
    for (QObject *o = button; o; o = o->parent())
        if (auto *list = qobject_cast<TDropList *>(o))
            return list;
    return nullptr;
}

QToolButton *TButtonEditor::makeButton(TDropList *list, const QString &text, const QString &toolTip)
{
    // Parenting to the list lets dropListOf reach the list from the button and ties the button's
    // lifetime to the list. NoFocus means the button never takes keyboard focus.
    auto *button = new QToolButton(list);
    button->setText(text);
    button->setToolTip(toolTip);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// ---- TPopupButtonEditor ----------------------------------------------------

void TPopupButtonEditor::createButtons(TDropList *list)
{
    QToolButton *button = makeButton(list, QStringLiteral("..."), tr("Pick value from dialog"));
    button->setObjectName(QStringLiteral("pickButton"));
    list->addButton(button);
    connect(button, &QToolButton::clicked, this, &TPopupButtonEditor::buttonClicked);
}

void TPopupButtonEditor::buttonClicked()
{
    // This is a QPointer because pick() runs a modal dialog, and the list can be destroyed
    // meanwhile; the pointer then reads null.
    QPointer<TDropList> list = dropListOf(sender());
    if (!list || !list->value())
        return;
    // The row and browser are captured before the dialog opens, so the check afterwards can tell
    // whether the list still shows the same row.
    TBaseValue *value = list->value();
    TValueBrowser *browser = value->browser();
    QVariant out;
    if (!pick(value, list, &out))
        return;
    // The row may have gone while the dialog was open.
    if (list && list->value() == value && browser)
        browser->pickValue(value, nullptr, nullptr, out);
}

// ---- TSpinButtonEditor -------------------------------------------------------

void TSpinButtonEditor::createButtons(TDropList *list)
{
    // The arrows are stacked in a margin-free box so the drop list receives one widget. The box is
    // a child of the list, so dropListOf still reaches the list from either button.
    auto *box = new QWidget(list);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    QToolButton *up = makeButton(list, QString(), tr("Increase value"));
    QToolButton *down = makeButton(list, QString(), tr("Decrease value"));
    up->setObjectName(QStringLiteral("upButton"));
    down->setObjectName(QStringLiteral("downButton"));
    for (QToolButton *b : {up, down}) {
        b->setParent(box);
        // Auto-repeat makes a held button emit clicked again and again, one step each time. The
        // Ignored vertical policy lets the pair share whatever height the box gets.
        b->setAutoRepeat(true);
        b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Ignored);
        b->setFixedWidth(16);
        layout->addWidget(b);
    }
    up->setArrowType(Qt::UpArrow);
    down->setArrowType(Qt::DownArrow);
    list->addButton(box);
    connect(up, &QToolButton::clicked, this, &TSpinButtonEditor::buttonClickedUp);
    connect(down, &QToolButton::clicked, this, &TSpinButtonEditor::buttonClickedDown);
}

void TSpinButtonEditor::buttonClickedUp()
{
    TDropList *list = dropListOf(sender());
    if (list && list->value())
        step(list, list->value(), true);
}

void TSpinButtonEditor::buttonClickedDown()
{
    TDropList *list = dropListOf(sender());
    if (list && list->value())
        step(list, list->value(), false);
}

// ---- popup editors ----------------------------------------------------------------

bool TTextButtonEditor::pick(TBaseValue *value, QWidget *parent, QVariant *out)
{
    iisTextEditorDialog dlg(parent);
    // The row's first-column text is used as the dialog title. A special value has no text of its
    // own, so the dialog starts empty.
    dlg.setWindowTitle(value->text(0));
    dlg.setText(value->isSpecial() ? QString() : value->string());
    if (dlg.exec() != QDialog::Accepted)
        return false;
    *out = dlg.text();
    return true;
}

TTextButtonEditor *TTextButtonEditor::shared()
{
    // Returns one function-local static instance, created on the first call, which every row using
    // it shares.
    static TTextButtonEditor editor;
    return &editor;
}

bool TPathButtonEditor::pick(TBaseValue *value, QWidget *parent, QVariant *out)
{
    // A special value opens the dialog with no path preselected.
    const QString current = value->isSpecial() ? QString() : value->string();
    QFileDialog dlg(parent, value->text(0), current);
    // The path may name a file still to be created.
    dlg.setFileMode(QFileDialog::AnyFile);
    if (!current.isEmpty())
        dlg.selectFile(current);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return false;
    *out = dlg.selectedFiles().first();
    return true;
}

TPathButtonEditor *TPathButtonEditor::shared()
{
    static TPathButtonEditor editor;
    return &editor;
}

bool TColorButtonEditor::pick(TBaseValue *value, QWidget *parent, QVariant *out)
{
    // A special value starts the dialog at black. An invalid colour is what QColorDialog returns
    // on cancel.
    const QColor initial = value->isSpecial() ? QColor(Qt::black) : value->variant().value<QColor>();
    const QColor c = QColorDialog::getColor(initial, parent, value->text(0));
    if (!c.isValid())
        return false;
    *out = c;
    return true;
}

TColorButtonEditor *TColorButtonEditor::shared()
{
    static TColorButtonEditor editor;
    return &editor;
}

bool TFontButtonEditor::pick(TBaseValue *value, QWidget *parent, QVariant *out)
{
    // Starts from TFontValue's default font; only an ordinary value is handed to parseFont to fill
    // it in.
    QFont initial = TFontValue::defaultFont();
    if (!value->isSpecial())
        TFontValue::parseFont(value->variant(), initial, &initial);
    bool ok = false;
    const QFont f = QFontDialog::getFont(&ok, initial, parent, value->text(0));
    if (ok)
        *out = f;
    return ok;
}

TFontButtonEditor *TFontButtonEditor::shared()
{
    static TFontButtonEditor editor;
    return &editor;
}

// ---- TNumButtonEditor --------------------------------------------------------

TNumButtonEditor::TNumButtonEditor(double step, QObject *parent) : TSpinButtonEditor(parent), m_step(step) {}

void TNumButtonEditor::setStep(double step)
{
    // Zero, negative, NaN or infinite steps are ignored and the previous step stays.
    if (std::isfinite(step) && step > 0)
        m_step = step;
}

double TNumButtonEditor::logStep(double value, double fallback)
{
    // The step is read off the decimal text of the absolute value. With a dot, the step is one
    // unit of the last decimal place: 2.5 gives 0.1. Without a dot, it is ten to the power of the
    // trailing zeros: 3000 gives 1000. The loop stops before index 0, so the leading digit is
    // never counted.
    if (value == 0 || !std::isfinite(value))
        return fallback;
    const QString text = vbx::numberText(std::fabs(value));
    const int dot = text.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        return std::pow(10.0, -double(text.size() - dot - 1));
    int zeros = 0;
    for (int i = text.size() - 1; i > 0 && text.at(i) == QLatin1Char('0'); --i)
        ++zeros;
    return std::pow(10.0, double(zeros));
}

double TNumButtonEditor::stepped(double value, bool up, bool hasBounds, double minimum, double maximum) const
{
    // With log counting the step is recomputed from the current value on every click: 9 up gives
    // 10, and from there steps are 10 each.
    const double s = m_logCount ? logStep(value, m_step) : m_step;
    double r = up ? value + s : value - s;
    // Wrapping jumps to the opposite bound instead of carrying the overshoot. With bounds 0..10
    // and a step of 3, going up from 9 gives 12, which becomes 0.
    if (m_overSpin && hasBounds) {
        if (r > maximum)
            r = minimum;
        else if (r < minimum)
            r = maximum;
    }
    return r;
}

void TNumButtonEditor::stepValue(TBaseValue *value, bool up)
{
    if (!value || value->isSpecial() || !value->browser())
        return;
    // A TIntegerValue row rounds even without a validator. An integer validator also forces
    // rounding and supplies bounds. With neither validator, hasBounds stays false and over-spin
    // never wraps.
    bool hasBounds = false, isInteger = dynamic_cast<TIntegerValue *>(value) != nullptr;
    double minimum = 0, maximum = 0;
    if (auto *iv = qobject_cast<TIntValidator *>(value->validator())) {
        hasBounds = true;
        isInteger = true;
        minimum = iv->minimum();
        maximum = iv->maximum();
    } else if (auto *dv = qobject_cast<TDoubleValidator *>(value->validator())) {
        hasBounds = true;
        minimum = dv->minimum();
        maximum = dv->maximum();
    }
    const double r = stepped(value->numberF(), up, hasBounds, minimum, maximum);
    // The result is sent as text, like typed input. Integer rows go through qRound64 first, so 2.5
    // becomes 3.
    const QString text = isInteger ? QString::number(qRound64(r)) : vbx::numberText(r);
    value->browser()->pickValue(value, nullptr, nullptr, text);
}

void TNumButtonEditor::step(TDropList *, TBaseValue *value, bool up)
{
    stepValue(value, up);
}

TNumButtonEditor *TNumButtonEditor::defaultEditor()
{
    // The shared default steps by 1 with over-spin and log counting off.
    static TNumButtonEditor editor(1.0);
    return &editor;
}
