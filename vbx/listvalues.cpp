/*
 * Implements rows whose values come from a TItemList. TBaseListValue maps the current ordinary
 * value to a list entry through findByValue and uses that entry for the shown text, the icon and
 * the editor's selection; special values skip the list. TListValue checks typed values against the
 * list first by value and then by text, and falls back to the base validator only when own values
 * are on, optionally appending what it accepts. TBoolValue uses the shared BoolValueList, turns
 * input that is not a bool into a bool, and draws a cached check-box icon with the current style.
 * The static defaults are copied into each TListValue when it is built, so changing them affects
 * only later rows.
 */
#include "vbx/listvalues.h"

#include "vbx/droplist.h"
#include "vbx/itemlist.h"
#include "vbx/validators.h"
#include "vbx/valuebrowser.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOptionButton>

// Read only by the TListValue constructor.
bool TListValue::s_defaultOwnValues = false;
bool TListValue::s_defaultListAppending = false;

// ---- TBaseListValue ---------------------------------------------------------

TBaseListValue::TBaseListValue(TValueBrowser *browser, const QString &name, TItemList *list, int page)
    : TBaseValue(browser, name, page), m_list(list)
{
}

void TBaseListValue::setList(TItemList *list)
{
    m_list = list;
    // The list is not owned; setupValue makes the row resolve its value against the new list.
    setupValue();
}

TItem *TBaseListValue::currentEntry() const
{
    // A special's code is not a list value, and returning null keeps a code from matching an entry
    // that holds the same number.
    if (!m_list || m_value.isSpecial())
        return nullptr;
    return m_list->findByValue(m_value.value);
}

void TBaseListValue::setCurrentItem()
{
    if (!m_editor)
        return;
    // A special is shown through the base class's handling of specials, not through the row's
    // list.
    if (m_value.isSpecial())
        TBaseValue::setCurrentItem();
    else
        m_editor->setCurrentEntry(m_list, currentEntry());
}

QString TBaseListValue::valueText()
{
    if (TItem *item = currentEntry())
        return item->text();
    // A value with no matching entry shows its raw text, for example "x" in a list that lacks "x".
    return m_value.value.toString();
}

QIcon TBaseListValue::autoIcon() const
{
    TItem *item = currentEntry();
    return item ? item->icon() : QIcon();
}

bool TBaseListValue::autoIconActive() const
{
    return currentEntry() != nullptr;
}

bool TBaseListValue::valuePicked(TItemList *list, TItem *item, const QVariant &v)
{
    // Only an entry from this row's own list counts; its value is assigned without going through
    // validate.
    if (item && list && list == m_list) {
        // A pick from the row's own list always passes.
        assignValue(item->value());
        return true;
    }
    return TBaseValue::valuePicked(list, item, v);
}

// ---- TListValue ------------------------------------------------------------------

TListValue::TListValue(TValueBrowser *browser, const QString &name, TItemList *list, int page)
    : TBaseListValue(browser, name, list, page), m_ownValues(s_defaultOwnValues),
      m_listAppending(s_defaultListAppending)
{
}

int TListValue::validate(QVariant &v)
{
    if (m_list) {
        // An exact value match passes unchanged.
        if (m_list->findByValue(v))
            return TValueValidator::Accepted;
        // Only strings are tried as entry texts: typed text equal to an entry's text becomes that
        // entry's value and is reported as Corrected.
        if (v.userType() == QMetaType::QString) {
            if (TItem *item = m_list->findByText(v.toString())) {
                v = item->value();
                return TValueValidator::Corrected;
            }
        }
    }
    // With own values off, a value that matches no entry by value or text is rejected.
    if (!m_ownValues)
        return TValueValidator::Rejected;
    const int r = TBaseValue::validate(v);
    // Only an accepted, valid, non-empty value that is not already listed is appended, with a text
    // taken from textOf.
    if (r != TValueValidator::Rejected && m_listAppending && m_list && v.isValid()
        && !v.toString().isEmpty() && !m_list->findByValue(v))
        m_list->addItem(v);
    return r;
}

// ---- TBoolValue -------------------------------------------------------------------

TBoolValue::TBoolValue(TValueBrowser *browser, const QString &name, int page)
    : TBaseListValue(browser, name, BoolValueList::instance(), page)
{
    // A boolean row starts as ordinary false instead of the empty text, and the snapshot matches,
    // so a new row does not count as changed.
    m_value = SValue(SValue::Ordinary, false);
    m_stored = m_value;
}

bool TBoolValue::setValue(bool on)
{
    return TBaseValue::setValue(QVariant(on));
}

bool TBoolValue::isOn() const
{
    return !m_value.isSpecial() && m_value.value.toBool();
}

int TBoolValue::validate(QVariant &v)
{
    // A real bool needs no conversion and goes straight to the base validator.
    if (v.userType() == QMetaType::Bool)
        return TBaseValue::validate(v);
    QVariant b;
    // Text is matched against the entries first, so "True" or its translation works; otherwise
    // QVariant::toBool decides, which makes "0", "false" and "" false.
    if (TItem *item = m_list ? m_list->findByText(v.toString()) : nullptr)
        b = item->value();
    else
        b = v.toBool();
    const int r = TBaseValue::validate(b);
    if (r == TValueValidator::Rejected)
        return r;
    v = b;
    // The input was replaced by a bool, so the result is Corrected even when the base validator
    // accepted it.
    return TValueValidator::Corrected;
}

void TBoolValue::onClickItem(int column)
{
    // Only a click in the value column of an editable row that belongs to a browser toggles the
    // row.
    if (column != 1 || !editable() || !m_browser)
        return;
    // A special value becomes true; an ordinary one toggles.
    m_browser->pickValue(this, nullptr, nullptr, m_value.isSpecial() ? true : !m_value.value.toBool());
}

QIcon TBoolValue::autoIcon() const
{
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app)
        return QIcon();
    // One icon for each state is cached for all boolean rows and drawn on first use; the
    // QApplication check comes first because QStyle and pixmaps need one.
    static QIcon on, off;
    QIcon &icon = isOn() ? on : off;
    if (icon.isNull()) {
        QStyle *style = QApplication::style();
        const int w = style->pixelMetric(QStyle::PM_IndicatorWidth);
        const int h = style->pixelMetric(QStyle::PM_IndicatorHeight);
        // The pixmap is at least 13 by 13 even when the style reports a smaller indicator.
        QPixmap pm(qMax(w, 13), qMax(h, 13));
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        QStyleOptionButton opt;
        opt.rect = QRect(0, 0, pm.width(), pm.height());
        opt.state = QStyle::State_Enabled | (isOn() ? QStyle::State_On : QStyle::State_Off);
        style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &opt, &p);
        p.end();
        icon = QIcon(pm);
    }
    return icon;
}
