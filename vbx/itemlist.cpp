/*
 * Implements the choice lists that value rows offer. TItem holds a value, its source text, an icon
 * and a pointer back to its list, and asks that list whether to translate the text each time it is
 * shown. TItemList owns its entries on the heap, keeps them in the order they were added, deletes
 * them on removal, clear or destruction, and searches them by pointer, value or text.
 * BoolValueList and SpecialValueList fill fixed entries in their constructors. The boolean list is
 * one function-local static shared by every caller, and registerTypes runs its registrations once
 * through a static initialiser.
 */
#include "vbx/itemlist.h"
#include "vbx/baseitem.h"
#include "vbx/svalue.h"

#include <QCoreApplication>

void vbx::registerTypes()
{
    // The lambda runs only on the first call, so each browser can call registerTypes without
    // registering the types twice; C++ makes this static initialisation thread-safe.
    static const bool done = [] {
        qRegisterMetaType<SValue>("SValue");
        qRegisterMetaType<TItem *>("TItem*");
        qRegisterMetaType<TItemList *>("TItemList*");
        qRegisterMetaType<TBaseItem *>("TBaseItem*");
        return true;
    }();
    Q_UNUSED(done);
}

TItem::TItem(TItemList *list, const QVariant &value, const QString &text, const QIcon &icon)
    : m_list(list), m_value(value), m_text(text), m_icon(icon)
{
}

QString TItem::text() const
{
    // Translation happens on each call, so a translator installed after the list was built still
    // takes effect; without a matching translation Qt returns the source text unchanged.
    if (m_list && m_list->translatesTexts())
        return QCoreApplication::translate("TItemList", m_text.toUtf8().constData());
    return m_text;
}

TItemList::TItemList(bool translateTexts) : m_translate(translateTexts) {}

TItemList::~TItemList()
{
    clear();
}

TItem *TItemList::addItem(const QVariant &value, const QString &text, const QIcon &icon)
{
    // An empty text falls back to the virtual textOf, so addItem(32u) gives an entry shown as
    // "32".
    auto *item = new TItem(this, value, text.isEmpty() ? textOf(value) : text, icon);
    m_items.append(item);
    return item;
}

bool TItemList::removeItem(TItem *item)
{
    // removeOne fails for a pointer this list does not hold, so a foreign entry is never deleted
    // here.
    if (!m_items.removeOne(item))
        return false;
    delete item;
    return true;
}

void TItemList::clear()
{
    // The entries are deleted before the pointers are dropped, leaving no dangling pointers in the
    // list.
    qDeleteAll(m_items);
    m_items.clear();
}

int TItemList::indexOf(const TItem *item) const
{
    for (int i = 0; i < m_items.size(); ++i)
        if (m_items.at(i) == item)
            return i;
    return -1;
}

TItem *TItemList::findByValue(const QVariant &v) const
{
    for (TItem *item : m_items)
        if (item->value() == v)
            return item;
    return nullptr;
}

TItem *TItemList::findByText(const QString &text) const
{
    for (TItem *item : m_items)
        if (item->text() == text || item->sourceText() == text)
            return item;
    return nullptr;
}

QString TItemList::textOf(const QVariant &value) const
{
    // Uses QVariant's string conversion; a value of a type that cannot convert to text gets an
    // empty text.
    return value.toString();
}

BoolValueList::BoolValueList() : TItemList(true)
{
    addItem(true, QT_TRANSLATE_NOOP("TItemList", "True"));
    addItem(false, QT_TRANSLATE_NOOP("TItemList", "False"));
}

BoolValueList *BoolValueList::instance()
{
    static BoolValueList list;
    return &list;
}

TItem *BoolValueList::findByValue(const QVariant &v) const
{
    // Only real booleans match: "abc" must not find "True" through conversion.
    if (v.userType() != QMetaType::Bool)
        return nullptr;
    // Index 0 is "True" and index 1 is "False", matching the constructor's order; at() returns
    // null for a missing index.
    return at(v.toBool() ? 0 : 1);
}

SpecialValueList::SpecialValueList(bool standard) : TItemList(true)
{
    if (!standard)
        return;
    addItem(uint(Default), QT_TRANSLATE_NOOP("TItemList", "Default"));
    addItem(uint(NoValue), QT_TRANSLATE_NOOP("TItemList", "No Value"));
    addItem(uint(Unused), QT_TRANSLATE_NOOP("TItemList", "Unused"));
    addItem(uint(Empty), QT_TRANSLATE_NOOP("TItemList", "Empty"));
    addItem(uint(BadValue), QT_TRANSLATE_NOOP("TItemList", "Bad Value"));
}

TItem *SpecialValueList::findCode(unsigned int code) const
{
    for (TItem *item : items()) {
        bool ok = false;
        // Requiring ok stops a value that is not a number, which toUInt turns into 0, from
        // matching code 0.
        if (item->value().toUInt(&ok) == code && ok)
            return item;
    }
    return nullptr;
}
