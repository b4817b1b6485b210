/*
 * Implements colour rows on top of the list row. The value is a QColor, shown by its list name or
 * its hex text, next to a swatch. Typed text is first matched against list names; anything else
 * goes to the row's validator, or to the shared colour validator when the row has none. Three
 * integer component rows mirror red, green and blue: doUpdateChildren pushes the colour into them,
 * and doUpdateFromChild rebuilds the colour from them while keeping its alpha.
 */
#include "vbx/colorvalue.h"

#include "vbx/buttoneditors.h"
#include "vbx/colorlist.h"
#include "vbx/comboeditors.h"
#include "vbx/numbervalues.h"
#include "vbx/validators.h"

#include <QCoreApplication>

// The default list and the two bool flags after it are read when a row is constructed, so changing
// them later leaves existing rows as they are. s_showExpandables is read on every
// defaultShowChildren call.
TColorList *TColorValue::s_defaultList = nullptr;
bool TColorValue::s_allowListAppending = false;
bool TColorValue::s_useOwnValues = true;
bool TColorValue::s_showExpandables = true;

TColorList *TColorValue::defaultColorList()
{
    return s_defaultList ? s_defaultList : TColorList::baseColorList();
}

TColorValue::TColorValue(TValueBrowser *browser, const QString &name, TColorList *list, int page)
    : TBaseListValue(browser, name, list ? list : defaultColorList(), page),
      m_allowListAppending(s_allowListAppending), m_useOwnValues(s_useOwnValues)
{
    // New rows start at ordinary black, with the snapshot set to the same value.
    m_value = SValue(SValue::Ordinary, QColor(Qt::black));
    m_stored = m_value;
    setButtonEditor(TColorButtonEditor::shared());
}

TColorList *TColorValue::colorList() const
{
    return static_cast<TColorList *>(m_list);
}

QColor TColorValue::color() const
{
    // A special gives an invalid colour, which the methods below treat as having no colour.
    return m_value.isSpecial() ? QColor() : m_value.value.value<QColor>();
}

int TColorValue::validate(QVariant &v)
{
    // A name from the list (also translated) stands for its colour.
    if (v.userType() == QMetaType::QString && m_list) {
        if (TItem *item = m_list->findByText(v.toString().trimmed())) {
            v = item->value();
            return TValueValidator::Corrected;
        }
    }
    TValueValidator *validator = m_validator ? m_validator : &s_ColorValidator;
    const int r = validator->checkValue(v);
    // Any accepted, valid colour that is not yet in the list is appended without a name. Every row
    // sharing that list then offers it.
    if (r != TValueValidator::Rejected && m_allowListAppending && colorList()) {
        const QColor c = v.value<QColor>();
        if (c.isValid() && !colorList()->findColor(c))
            colorList()->addColor(c);
    }
    return r;
}

TItem *TColorValue::currentEntry() const
{
    const QColor c = color();
    if (!c.isValid())
        return nullptr;
    // The row's own list is searched first; the registered list only supplies a name for colours
    // the row's list lacks.
    if (TItem *item = colorList() ? colorList()->findColor(c) : nullptr)
        return item;
    return TColorList::registeredColorList()->findColor(c);
}

QString TColorValue::valueText()
{
    if (TItem *item = currentEntry())
        return item->text();
    const QColor c = color();
    if (!c.isValid())
        return m_value.value.toString();
    // Unnamed colours show their own text, or only their swatch.
    return m_useOwnValues ? c.name(c.alpha() == 255 ? QColor::HexRgb : QColor::HexArgb) : QString();
}

QIcon TColorValue::autoIcon() const
{
    if (TItem *item = currentEntry())
        if (!item->icon().isNull())
            return item->icon();
    // Without a named entry that has an icon, a swatch is drawn on the fly.
    return TColorList::makeIcon(color());
}

TComboEditor *TColorValue::comboEditor() const
{
    return TColorComboEditor::shared();
}

QVariant TColorValue::storageValue(const QVariant &v) const
{
    return v.toString();
}

void TColorValue::doCreateChildren()
{
    static const char *names[] = {QT_TRANSLATE_NOOP("vbx", "Red"), QT_TRANSLATE_NOOP("vbx", "Green"),
                                  QT_TRANSLATE_NOOP("vbx", "Blue")};
    for (const char *n : names) {
        auto *child = addChildValue(new TIntegerValue(m_browser, QCoreApplication::translate("vbx", n), m_page));
        // Component rows refuse specials and all share s_ByteValidator.
        child->allowSpecials(false);
        child->setValidator(&s_ByteValidator);
    }
}

void TColorValue::doUpdateChildren()
{
    const QColor c = color();
    // Does nothing while the row shows a special, or unless exactly three components exist.
    if (!c.isValid() || m_children.size() != 3)
        return;
    m_children[0]->setValue(QString::number(c.red()));
    m_children[1]->setValue(QString::number(c.green()));
    m_children[2]->setValue(QString::number(c.blue()));
}

void TColorValue::doUpdateFromChild(TBaseValue *)
{
    if (m_children.size() != 3)
        return;
    QColor c = color();
    if (!c.isValid())
        c = Qt::black;
    // The colour is rebuilt from all three components at once, whichever child changed, and the
    // current alpha is kept. A special falls back to black first. For example, components 255, 128
    // and 0 on an opaque value give "#ff8000".
    c.setRgb(m_children[0]->number(), m_children[1]->number(), m_children[2]->number(), c.alpha());
    setValue(c);
}
