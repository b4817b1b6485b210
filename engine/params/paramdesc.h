#pragma once
// What a parameter means: group, title, hint, kind, range and choices, from a
// parameter XML file of the production tests (<params><set><param id= type=
// ...>default</param>) with the optional attributes group, title, hint, min,
// max and choices ("0=Off;1=On"). The package conversion ignores them.
#include "paramvalues.h"

#include <QMap>
#include <QPair>

namespace vkparams {

struct VKPARAMS_EXPORT sParamDesc
{
    QString id;
    eKind kind = eKind::Text;
    QString group, title, hint;
    bool hasMin = false, hasMax = false;
    double min = 0, max = 0;
    QList<QPair<QString, QString>> choices;     // value text, label
    int maxLength = 0;                          // texts; 0 = no limit

    // True when `value` (of this description's kind) may be written;
    // otherwise *error says why.
    bool check(const QVariant &value, QString *error) const;
};

class VKPARAMS_EXPORT cParamDescription
{
public:
    bool load(const QString &path, QString *error);
    // The description shipped for a board type (":/vkparams/<board>.xml"), or
    // one found in <root>/TestAssets/params/<board>.desc.xml.
    bool loadForBoard(const QString &board, QString *error);
    bool isEmpty() const { return m_order.isEmpty(); }
    QString source() const { return m_source; }
    const sParamDesc *find(const QString &id) const;
    QStringList ids() const { return m_order; }
    void clear();

private:
    QMap<QString, sParamDesc> m_params;
    QStringList m_order;
    QString m_source;
};

// The group of a parameter without a description: the prefix of its name up
// to the first '_' or '.' ("period_move" -> "period"), else "General".
VKPARAMS_EXPORT QString groupOfName(const QString &name);

} // namespace vkparams
