#pragma once
// The `values` table of a tracker's parameter package (values.lua): a list of
// { 'name', value } entries. Read with Lua itself in a sandbox, edited in
// place so that untouched entries, comments and layout stay as they were.
#include "vkparams_global.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

namespace vkparams {

enum class eKind { Integer, Real, Bool, Text };

struct VKPARAMS_EXPORT sParam
{
    QString name;
    eKind kind = eKind::Text;
    QVariant value;     // qlonglong, double, bool or QString by kind

    bool operator==(const sParam &o) const;
    bool operator!=(const sParam &o) const { return !(*this == o); }
};

using ParamList = QList<sParam>;

// Reads the entries of `text` (Windows-1251 Lua source) in file order. A
// name given twice keeps its first place and its last value, as the device
// reads the table. False and *error when the file is no such table.
VKPARAMS_EXPORT bool parseValues(const QByteArray &text, ParamList *out, QString *error);

// The value as a user sees and types it: 42, 1.5, true, a text.
VKPARAMS_EXPORT QString displayText(const sParam &p);
// The Lua literal of a value, Windows-1251 ('text' with escapes, 42, true).
VKPARAMS_EXPORT QByteArray luaLiteral(const sParam &p);
// Turns typed text into a value of `kind`; false and *error when it is none.
VKPARAMS_EXPORT bool valueFromText(eKind kind, const QString &text, QVariant *value, QString *error);

// A values.lua text holding `wanted`: `original` with only the entries that
// differ rewritten (and missing ones added after the table's opening), so
// comments and untouched entries stay byte for byte. Falls back to a freshly
// written table when the edited text would not read back as `wanted`.
VKPARAMS_EXPORT QByteArray applyValues(const QByteArray &original, const ParamList &wanted);
// A freshly written values.lua text.
VKPARAMS_EXPORT QByteArray writeValues(const ParamList &params);

const sParam *findParam(const ParamList &list, const QString &name);

struct VKPARAMS_EXPORT sDiff
{
    QString name;
    bool inLeft = false, inRight = false;
    QString left, right;    // display texts
};
// Entries that differ between two sets: changed values first-set order, then
// those only on the right.
VKPARAMS_EXPORT QList<sDiff> diffParams(const ParamList &left, const ParamList &right);

// Device identity entries: written only when the user unlocked them.
inline bool isIdentity(const QString &name)
{
    return name == QLatin1String("factory_number") || name == QLatin1String("number_device");
}

} // namespace vkparams
