#pragma once
// The state of one browser value: an ordinary value or a special value code.
#include "vbx/vbx_global.h"

#include <QMetaType>
#include <QString>
#include <QVariant>

struct VBX_EXPORT SValue
{
    enum { Special = 1, Ordinary = 2 };

    int type = Ordinary;
    // The ordinary value, or the code of a special value.
    QVariant value = QString(QLatin1String(""));

    SValue() = default;
    SValue(int t, const QVariant &v) : type(t), value(v) {}

    bool isSpecial() const { return type == Special; }
    bool operator==(const SValue &o) const { return type == o.type && value == o.value; }
    bool operator!=(const SValue &o) const { return !(*this == o); }
};
Q_DECLARE_METATYPE(SValue)

namespace vbx {
// Registers SValue with the meta-type system (idempotent); the browser calls it.
VBX_EXPORT void registerTypes();
}
