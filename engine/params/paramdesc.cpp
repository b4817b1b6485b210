/*
 * Loads parameter descriptions from a parameter XML file and checks values against them. load
 * walks params, set and param elements, builds one sParamDesc per id and replaces the stored
 * descriptions only when at least one parameter was found; loadForBoard picks the file for a board
 * name. find hands out pointers into the stored map, check applies one description's choices,
 * range or length limit to a value, and groupOfName groups parameters that have no description.
 */
#include "paramdesc.h"

#include "vkbase/paths.h"

#include <QCoreApplication>
#include <QDomDocument>

#include "devcheck/paramxml.h"
#include <QFile>

namespace vkparams {

namespace {
QString tr(const char *text) { return QCoreApplication::translate("vkparams", text); }
}

// Choices, when present, decide alone: the range and length tests below are skipped. error must be
// non-null, since every failure writes it.
bool sParamDesc::check(const QVariant &value, QString *error) const
{
    if (!choices.isEmpty()) {
        sParam p{id, kind, value};
        // The match is on text: the value's display text must equal a choice's value text, not its
        // label.
        const QString text = displayText(p);
        for (const auto &c : choices)
            if (c.first == text)
                return true;
        *error = tr("%1: '%2' is not one of the allowed choices").arg(title.isEmpty() ? id : title, text);
        return false;
    }
    if (kind == eKind::Integer || kind == eKind::Real) {
        const double v = value.toDouble();
        // Both numeric kinds compare as double; with min 1 and max 10 the value 11 fails with
        // "must be from 1 to 10", and a missing bound prints as "-".
        if ((hasMin && v < min) || (hasMax && v > max)) {
            *error = tr("%1 must be from %2 to %3")
                         .arg(title.isEmpty() ? id : title,
                              hasMin ? QString::number(min, 'g', 15) : QStringLiteral("-"),
                              hasMax ? QString::number(max, 'g', 15) : QStringLiteral("-"));
            return false;
        }
    }
    // A maxLength of 0 means no limit.
    if (kind == eKind::Text && maxLength > 0 && value.toString().size() > maxLength) {
        *error = tr("%1 may hold at most %2 characters").arg(title.isEmpty() ? id : title).arg(maxLength);
        return false;
    }
    return true;
}

void cParamDescription::clear()
{
    m_params.clear();
    m_order.clear();
    m_source.clear();
}

bool cParamDescription::load(const QString &path, QString *error)
{
    QDomDocument doc;
    QString why;
    // Descriptions may come from resources (":/...") or from a user's file: bounded either way.
    QFile f(path);
    // Resource paths are read here, at most one byte more than sXmlLimits().maxBytes, and handed
    // to parseParamXml; every other path goes to loadParamXml.
    if (path.startsWith(QLatin1Char(':'))) {
        if (!f.open(QIODevice::ReadOnly)) {
            *error = tr("Can't open the parameter description %1").arg(path);
            return false;
        }
        if (!DeviceTesting::parseParamXml(f.read(DeviceTesting::sXmlLimits().maxBytes + 1), path, &doc, &why)) {
            *error = why;
            return false;
        }
    } else if (!DeviceTesting::loadParamXml(path, &doc, &why)) {
        *error = why;
        return false;
    }
    const QDomElement params = doc.firstChildElement(QStringLiteral("params"));
    if (params.isNull()) {
        *error = tr("%1: no <params> element").arg(path);
        return false;
    }
    QMap<QString, sParamDesc> found;
    QStringList order;
    for (QDomElement set = params.firstChildElement(QStringLiteral("set")); !set.isNull();
         set = set.nextSiblingElement(QStringLiteral("set"))) {
        for (QDomElement e = set.firstChildElement(QStringLiteral("param")); !e.isNull();
             e = e.nextSiblingElement(QStringLiteral("param"))) {
            const QString id = e.attribute(QStringLiteral("id"));
            if (id.isEmpty())
                continue;
            sParamDesc d;
            d.id = id;
            const QString type = e.attribute(QStringLiteral("type"));
            const QString def = e.text().trimmed();
            // A "number" becomes Real when its default, min or max contains '.', so min="0.5"
            // gives Real while min="0", max="10" and default 5 give Integer; unknown or missing
            // types become Text.
            if (type == QLatin1String("number"))
                d.kind = def.contains(QLatin1Char('.')) || e.attribute(QStringLiteral("min")).contains(QLatin1Char('.'))
                                 || e.attribute(QStringLiteral("max")).contains(QLatin1Char('.'))
                             ? eKind::Real
                             : eKind::Integer;
            else if (type == QLatin1String("real"))
                d.kind = eKind::Real;
            else if (type == QLatin1String("bool") || type == QLatin1String("boolean"))
                d.kind = eKind::Bool;
            else
                d.kind = eKind::Text;
            d.group = e.attribute(QStringLiteral("group"));
            d.title = e.attribute(QStringLiteral("title"));
            d.hint = e.attribute(QStringLiteral("hint"));
            bool ok = false;
            // A missing or unparsable min or max leaves ok false, so no bound is set on that side;
            // a missing maxlength converts to 0, meaning no limit.
            d.min = e.attribute(QStringLiteral("min")).toDouble(&ok);
            d.hasMin = ok;
            d.max = e.attribute(QStringLiteral("max")).toDouble(&ok);
            d.hasMax = ok;
            d.maxLength = e.attribute(QStringLiteral("maxlength")).toInt();
            const QString choices = e.attribute(QStringLiteral("choices"));
            // choices="0=Off;1=On" gives (0, Off) and (1, On); empty pieces are dropped, and a
            // piece without '=' serves as both value and label.
            for (const QString &c : choices.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
                const int eq = c.indexOf(QLatin1Char('='));
                d.choices.append(eq < 0 ? qMakePair(c.trimmed(), c.trimmed())
                                        : qMakePair(c.left(eq).trimmed(), c.mid(eq + 1).trimmed()));
            }
            // A repeated id keeps its first place in the order but takes the later description.
            if (!found.contains(id))
                order.append(id);
            found.insert(id, d);
        }
    }
    // On every failure the earlier descriptions stay untouched; they are replaced only below,
    // after a load that found parameters.
    if (order.isEmpty()) {
        *error = tr("%1 describes no parameter").arg(path);
        return false;
    }
    m_params = found;
    m_order = order;
    m_source = path;
    return true;
}

bool cParamDescription::loadForBoard(const QString &board, QString *error)
{
    const QString name = board.trimmed();
    // The trimmed name becomes part of a path, so empty names and names holding '/' or ".." are
    // refused.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1String(".."))) {
        *error = tr("no parameter description for board type '%1'").arg(board);
        return false;
    }
    const QString local = vk::rootDir() + QStringLiteral("/TestAssets/params/%1.desc.xml").arg(name);
    // A local file takes precedence over the description built into the resources.
    if (QFile::exists(local))
        return load(local, error);
    const QString builtIn = QStringLiteral(":/vkparams/%1.xml").arg(name);
    if (QFile::exists(builtIn))
        return load(builtIn, error);
    *error = tr("no parameter description for board type '%1'").arg(board);
    return false;
}

const sParamDesc *cParamDescription::find(const QString &id) const
{
    // The pointer stays usable only until m_params is next replaced or cleared.
    auto it = m_params.constFind(id);
    return it == m_params.constEnd() ? nullptr : &it.value();
}

QString groupOfName(const QString &name)
{
    int cut = -1;
    // The scan starts at 1, so a leading '_' or '.' never cuts: "_a_b" gives "_a", and "speed"
    // gives "General".
    for (int i = 1; i < name.size(); ++i)
        if (name.at(i) == QLatin1Char('_') || name.at(i) == QLatin1Char('.')) {
            cut = i;
            break;
        }
    return cut > 0 ? name.left(cut) : QStringLiteral("General");
}

} // namespace vkparams
