/*
 * Implements font rows whose value is a QFont but may also arrive as "Family [size]" text,
 * QFont::toString() text or a bare family name. parseFont turns each of these forms into a QFont.
 * font(), validate, valueChanged and storageValue all go through parseFont, so every form reads,
 * compares and stores alike. Five component rows (a size list and four flags) are created, filled
 * from the font and written back to it by position. The default font, family list and size list
 * are static settings used by every font row.
 */
#include "vbx/fontvalue.h"

#include "vbx/buttoneditors.h"
#include "vbx/comboeditors.h"
#include "vbx/fontlist.h"
#include "vbx/listvalues.h"
#include "vbx/validators.h"

#include <QCoreApplication>
#include <QRegularExpression>

TFontList *TFontValue::s_defaultList = nullptr;
bool TFontValue::s_showExpandables = true;

namespace {

QFont &defaultFontStore()
{
    static QFont font;
    return font;
}

// Refills whenever the list is empty, so setDefaultSizeList with an empty list falls back to the
// default sizes on the next access.
TItemList &sizeListStore()
{
    static TItemList list(false);
    if (list.isEmpty())
        for (int s : TFontList::defaultFontSizeList())
            list.addItem(QString::number(s));
    return list;
}

} // namespace

void TFontValue::setDefaultFont(const QFont &font)
{
    defaultFontStore() = font;
}

QFont TFontValue::defaultFont()
{
    return defaultFontStore();
}

TFontList *TFontValue::defaultFontList()
{
    // A null s_defaultList selects the shared full list of installed families.
    return s_defaultList ? s_defaultList : TFontList::fullFontList();
}

void TFontValue::setDefaultSizeList(const QList<int> &sizes)
{
    TItemList &list = sizeListStore();
    list.clear();
    for (int s : sizes)
        list.addItem(QString::number(s));
}

TItemList *TFontValue::defaultSizeList()
{
    return &sizeListStore();
}

TFontValue::TFontValue(TValueBrowser *browser, const QString &name, TFontList *list, int page)
    : TBaseListValue(browser, name, list ? list : defaultFontList(), page)
{
    // Starts at the default font with the stored value equal, so a new row is unchanged.
    m_value = SValue(SValue::Ordinary, defaultFont());
    m_stored = m_value;
    setButtonEditor(TFontButtonEditor::shared());
}

QFont TFontValue::font() const
{
    QFont f;
    // A special or unparsable value falls back to the default font.
    if (!m_value.isSpecial() && parseFont(m_value.value, defaultFont(), &f))
        return f;
    return defaultFont();
}

bool TFontValue::parseFont(const QVariant &v, const QFont &base, QFont *out)
{
    if (v.userType() == QMetaType::QFont) {
        *out = v.value<QFont>();
        return true;
    }
    const QString text = v.toString().trimmed();
    if (text.isEmpty())
        return false;
    // For "Arial [12]", capture 1 is "Arial" and capture 2 is "12"; the lazy .+? together with \s*
    // leaves out the spaces before the bracket.
    static const QRegularExpression shown(QStringLiteral("^(.+?)\\s*\\[(\\d+)\\]$"));
    const QRegularExpressionMatch m = shown.match(text);
    if (m.hasMatch()) {
        QFont f(base);
        f.setFamily(m.captured(1));
        const int size = m.captured(2).toInt();
        // A size of 0 keeps the base font's size.
        if (size > 0)
            f.setPointSize(size);
        *out = f;
        return true;
    }
    // Only text with a comma is tried as QFont::toString() form; a failed parse falls through to a
    // family name.
    if (text.contains(QLatin1Char(','))) {
        QFont f;
        if (f.fromString(text)) {
            *out = f;
            return true;
        }
    }
    // Any other non-empty text is taken as a family name on the base font.
    QFont f(base);
    f.setFamily(text);
    *out = f;
    return true;
}

int TFontValue::validate(QVariant &v)
{
    QFont f;
    // Parsing against the current font lets a bare family name keep the row's present size and
    // styles.
    if (!parseFont(v, font(), &f))
        return TValueValidator::Rejected;
    QVariant fv = f;
    if (m_validator && m_validator->checkValue(fv) == TValueValidator::Rejected)
        return TValueValidator::Rejected;
    // Accepted only when v already is this exact QFont; text input is replaced by the parsed font
    // and reported as Corrected.
    if (v.userType() == QMetaType::QFont && v.value<QFont>() == fv.value<QFont>())
        return TValueValidator::Accepted;
    v = fv;
    return TValueValidator::Corrected;
}

QString TFontValue::valueText()
{
    const QFont f = font();
    return QStringLiteral("%1 [%2]").arg(f.family()).arg(f.pointSize());
}

bool TFontValue::valueChanged(const QVariant &current, const QVariant &stored)
{
    QFont a, b;
    const bool okA = parseFont(current, defaultFont(), &a);
    const bool okB = parseFont(stored, defaultFont(), &b);
    // A parsable value against an unparsable one counts as changed; two unparsable values count as
    // equal.
    if (okA != okB)
        return true;
    if (!okA)
        return false;
    // Only family, point size and the four flags are compared, so other QFont attributes can
    // differ without counting as a change.
    return a.family() != b.family() || a.pointSize() != b.pointSize() || a.bold() != b.bold()
        || a.italic() != b.italic() || a.underline() != b.underline() || a.strikeOut() != b.strikeOut();
}

bool TFontValue::valuePicked(TItemList *list, TItem *item, const QVariant &v)
{
    // A family picked from the row's own list keeps the current size and styles; other picks go to
    // the base handling.
    if (item && list && list == m_list) {
        // A family from the list keeps the other attributes.
        QFont f = font();
        f.setFamily(item->value().toString());
        assignValue(f);
        return true;
    }
    return TBaseValue::valuePicked(list, item, v);
}

TComboEditor *TFontValue::comboEditor() const
{
    return TFontComboEditor::shared();
}

QVariant TFontValue::storageValue(const QVariant &v) const
{
    QFont f;
    // Stored as QFont::toString(); unparsable text is stored as it is.
    if (parseFont(v, defaultFont(), &f))
        return f.toString();
    return v.toString();
}

TItem *TFontValue::currentEntry() const
{
    if (!m_list || m_value.isSpecial())
        return nullptr;
    // The entry is found by family name, so any size of that family selects the same entry.
    return m_list->findByValue(font().family());
}

void TFontValue::doCreateChildren()
{
    auto *size = addChildValue(new TListValue(m_browser, QCoreApplication::translate("vbx", "Size"), defaultSizeList(), m_page));
    size->setOwnValues(true);
    size->allowSpecials(false);
    size->setValidator(&s_PositiveValidator);
    static const char *flags[] = {QT_TRANSLATE_NOOP("vbx", "Bold"), QT_TRANSLATE_NOOP("vbx", "Italic"),
                                  QT_TRANSLATE_NOOP("vbx", "Underline"), QT_TRANSLATE_NOOP("vbx", "Striked Out")};
    for (const char *n : flags) {
        auto *child = addChildValue(new TBoolValue(m_browser, QCoreApplication::translate("vbx", n), m_page));
        child->allowSpecials(false);
    }
}

void TFontValue::doUpdateChildren()
{
    // Children are addressed by the order doCreateChildren adds them: size, bold, italic,
    // underline, strike-out; any other count does nothing.
    if (m_children.size() != 5)
        return;
    const QFont f = font();
    m_children[0]->setValue(QString::number(f.pointSize()));
    m_children[1]->setValue(f.bold());
    m_children[2]->setValue(f.italic());
    m_children[3]->setValue(f.underline());
    m_children[4]->setValue(f.strikeOut());
}

void TFontValue::doUpdateFromChild(TBaseValue *)
{
    if (m_children.size() != 5)
        return;
    QFont f = font();
    const int size = m_children[0]->number();
    // A size of 0 or less from the Size row leaves the point size unchanged.
    if (size > 0)
        f.setPointSize(size);
    f.setBold(m_children[1]->variant().toBool());
    f.setItalic(m_children[2]->variant().toBool());
    f.setUnderline(m_children[3]->variant().toBool());
    f.setStrikeOut(m_children[4]->variant().toBool());
    setValue(f);
}
