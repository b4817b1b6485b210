/*
 * Point, size, rectangle and range rows. Each starts at zero with the stored value equal, and
 * validates through the row's own validator or else a shared default one. Each shows its value as
 * joined numbers, or the special's own text while special. Each creates number component rows in a
 * fixed order, copies its value into them in doUpdateChildren, and rebuilds the whole value from
 * all of them in doUpdateFromChild. The child count is checked before indexing, so a row without
 * the expected components ignores these calls.
 */
#include "vbx/geometryvalues.h"

#include "vbx/numbervalues.h"
#include "vbx/validators.h"

#include <QCoreApplication>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QSize>

#include <cfloat>

namespace {

// Range components keep the shortest exact text of their number.
TDoubleValidator &rangePartValidator()
{
    // The whole double range is allowed, so range ends get no bounds.
    static TDoubleValidator v(-DBL_MAX, DBL_MAX, -1);
    return v;
}

} // namespace

// ---- TPointValue -------------------------------------------------------------

TPointValue::TPointValue(TValueBrowser *browser, const QString &name, int page) : TBaseValue(browser, name, page)
{
    m_value = SValue(SValue::Ordinary, QPoint(0, 0));
    m_stored = m_value;
}

int TPointValue::validate(QVariant &v)
{
    // A validator set on the row replaces the default point validator rather than adding to it.
    return (m_validator ? m_validator : &s_PointValidator)->checkValue(v);
}

QString TPointValue::valueText()
{
    // A special value is shown by its own text, not as coordinates.
    if (m_value.isSpecial())
        return m_value.value.toString();
    const QPoint p = m_value.value.toPoint();
    // QPoint(3, -4) shows as "3,-4".
    return QStringLiteral("%1,%2").arg(p.x()).arg(p.y());
}

void TPointValue::doCreateChildren()
{
    for (const char *n : {QT_TRANSLATE_NOOP("vbx", "X coordinate"), QT_TRANSLATE_NOOP("vbx", "Y coordinate")}) {
        auto *child = addChildValue(new TIntegerValue(m_browser, QCoreApplication::translate("vbx", n), m_page));
        child->allowSpecials(false);
        // Components take no special values and are checked as integers.
        child->setValidator(&s_IntValidator);
    }
}

void TPointValue::doUpdateChildren()
{
    if (m_children.size() != 2)
        return;
    const QPoint p = m_value.value.toPoint();
    // The numbers are handed to the integer components as text.
    m_children[0]->setValue(QString::number(p.x()));
    m_children[1]->setValue(QString::number(p.y()));
}

void TPointValue::doUpdateFromChild(TBaseValue *)
{
    // The whole point is rebuilt from both components, whichever one changed.
    if (m_children.size() == 2)
        setValue(QPoint(m_children[0]->number(), m_children[1]->number()));
}

// ---- TSizeValue --------------------------------------------------------------

TSizeValue::TSizeValue(TValueBrowser *browser, const QString &name, int page) : TBaseValue(browser, name, page)
{
    m_value = SValue(SValue::Ordinary, QSize(0, 0));
    m_stored = m_value;
}

int TSizeValue::validate(QVariant &v)
{
    return (m_validator ? m_validator : &s_SizeValidator)->checkValue(v);
}

QString TSizeValue::valueText()
{
    if (m_value.isSpecial())
        return m_value.value.toString();
    const QSize s = m_value.value.toSize();
    // QSize(640, 480) shows as "640,480".
    return QStringLiteral("%1,%2").arg(s.width()).arg(s.height());
}

void TSizeValue::doCreateChildren()
{
    for (const char *n : {QT_TRANSLATE_NOOP("vbx", "Width"), QT_TRANSLATE_NOOP("vbx", "Height")}) {
        auto *child = addChildValue(new TIntegerValue(m_browser, QCoreApplication::translate("vbx", n), m_page));
        child->allowSpecials(false);
        child->setValidator(&s_IntValidator);
    }
}

void TSizeValue::doUpdateChildren()
{
    if (m_children.size() != 2)
        return;
    const QSize s = m_value.value.toSize();
    m_children[0]->setValue(QString::number(s.width()));
    m_children[1]->setValue(QString::number(s.height()));
}

void TSizeValue::doUpdateFromChild(TBaseValue *)
{
    // Width and height are taken from the components as they are; nothing here clamps them to
    // non-negative.
    if (m_children.size() == 2)
        setValue(QSize(m_children[0]->number(), m_children[1]->number()));
}

// ---- TRectValue --------------------------------------------------------------

TRectValue::TRectValue(TValueBrowser *browser, const QString &name, int page) : TBaseValue(browser, name, page)
{
    m_value = SValue(SValue::Ordinary, QRect(0, 0, 0, 0));
    m_stored = m_value;
}

int TRectValue::validate(QVariant &v)
{
    return (m_validator ? m_validator : &s_RectValidator)->checkValue(v);
}

QString TRectValue::valueText()
{
    if (m_value.isSpecial())
        return m_value.value.toString();
    const QRect r = m_value.value.toRect();
    // QRect(10, 20, 300, 200) shows as "10,20,300,200".
    return QStringLiteral("%1,%2,%3,%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

void TRectValue::doCreateChildren()
{
    for (const char *n : {QT_TRANSLATE_NOOP("vbx", "X coordinate"), QT_TRANSLATE_NOOP("vbx", "Y coordinate"),
                          QT_TRANSLATE_NOOP("vbx", "Width"), QT_TRANSLATE_NOOP("vbx", "Height")}) {
        auto *child = addChildValue(new TIntegerValue(m_browser, QCoreApplication::translate("vbx", n), m_page));
        child->allowSpecials(false);
        child->setValidator(&s_IntValidator);
    }
}

void TRectValue::doUpdateChildren()
{
    if (m_children.size() != 4)
        return;
    const QRect r = m_value.value.toRect();
    m_children[0]->setValue(QString::number(r.x()));
    m_children[1]->setValue(QString::number(r.y()));
    m_children[2]->setValue(QString::number(r.width()));
    m_children[3]->setValue(QString::number(r.height()));
}

void TRectValue::doUpdateFromChild(TBaseValue *)
{
    // Uses QRect's (x, y, width, height) constructor in the components' order.
    if (m_children.size() == 4)
        setValue(QRect(m_children[0]->number(), m_children[1]->number(), m_children[2]->number(),
                       m_children[3]->number()));
}

// ---- TRangeValue -------------------------------------------------------------

TRangeValue::TRangeValue(TValueBrowser *browser, const QString &name, int page) : TBaseValue(browser, name, page)
{
    // The range is held as QPointF, with x as From and y as To.
    m_value = SValue(SValue::Ordinary, QPointF(0, 0));
    m_stored = m_value;
}

int TRangeValue::validate(QVariant &v)
{
    return (m_validator ? m_validator : &s_RangeValidator)->checkValue(v);
}

QString TRangeValue::valueText()
{
    if (m_value.isSpecial())
        return m_value.value.toString();
    const QPointF p = m_value.value.toPointF();
    // The ends are joined with " : ", and vbx::numberText writes each end.
    return QStringLiteral("%1 : %2").arg(vbx::numberText(p.x()), vbx::numberText(p.y()));
}

void TRangeValue::doCreateChildren()
{
    for (const char *n : {QT_TRANSLATE_NOOP("vbx", "From"), QT_TRANSLATE_NOOP("vbx", "To")}) {
        auto *child = addChildValue(new TDoubleValue(m_browser, QCoreApplication::translate("vbx", n), m_page));
        child->allowSpecials(false);
        // All range components share one validator instance.
        child->setValidator(&rangePartValidator());
    }
}

void TRangeValue::doUpdateChildren()
{
    if (m_children.size() != 2)
        return;
    const QPointF p = m_value.value.toPointF();
    // Unlike the integer rows, the doubles are passed as numbers, not text.
    m_children[0]->setValue(p.x());
    m_children[1]->setValue(p.y());
}

void TRangeValue::doUpdateFromChild(TBaseValue *)
{
    // numberF reads the components as doubles so fractional ends survive, in the order From, then
    // To.
    if (m_children.size() == 2)
        setValue(QPointF(m_children[0]->numberF(), m_children[1]->numberF()));
}
