/*
 * Holds a parameter set in two copies, the one read from the device and the edited one, plus the
 * raw values.lua text it came from. setDeviceSet and revertAll make both copies equal. setValue,
 * setText and takeValues change only the current copy, after the description's check and the
 * value-text check of paramvalues. isChanged compares the two copies entry by entry. packageText
 * hands the raw text and the current copy to applyValues, so the device's layout is kept where
 * possible. Whole-set changes emit reset; single-entry changes emit valueChanged with the name.
 */
#include "parammodel.h"

namespace vkparams {

cParamModel::cParamModel(QObject *parent) : QObject(parent) {}

void cParamModel::setDeviceSet(const QByteArray &valuesText, const ParamList &params)
{
    // Stored alongside the parsed list so packageText can edit the device's own text instead of
    // writing a new one.
    m_deviceText = valuesText;
    m_device = params;
    m_current = params;
    emit reset();
}

void cParamModel::setDescription(const cParamDescription &d)
{
    m_desc = d;
    emit reset();
}

void cParamModel::setIdentityUnlocked(bool on)
{
    m_unlocked = on;
    if (!on) {
        // Locking again drops edits of the numbers: they are not to be written.
        for (const sParam &p : m_device)
            if (isIdentity(p.name) && isChanged(p.name))
                revert(p.name);
    }
}

bool cParamModel::setValue(const QString &name, const QVariant &value, QString *error)
{
    for (sParam &p : m_current) {
        if (p.name != name)
            continue;
        if (isReadOnly(name)) {
            *error = tr("%1 is the device's own number; unlock it to change it").arg(name);
            return false;
        }
        // Entries the description does not list are taken without any range or choice check.
        if (const sParamDesc *d = m_desc.find(name))
            if (!d->check(value, error))
                return false;
        // Text values go through valueFromText only for its encoding check; the converted result
        // is dropped and the given value is stored.
        if (p.kind == eKind::Text) {
            QVariant v;
            if (!valueFromText(eKind::Text, value.toString(), &v, error))
                return false;
        }
        p.value = value;
        emit valueChanged(name);
        return true;
    }
    *error = tr("the device has no parameter %1").arg(name);
    return false;
}

bool cParamModel::setText(const QString &name, const QString &text, QString *error)
{
    const sParam *p = findParam(m_current, name);
    if (!p) {
        *error = tr("the device has no parameter %1").arg(name);
        return false;
    }
    QVariant v;
    // Converts by the kind the current entry already has, so "8080" for an integer entry becomes
    // 8080, while "80x" is refused before setValue sees it.
    if (!valueFromText(p->kind, text, &v, error))
        return false;
    return setValue(name, v, error);
}

QStringList cParamModel::takeValues(const ParamList &params)
{
    QStringList refused;
    for (const sParam &in : params) {
        const sParam *have = findParam(m_current, in.name);
        // A name the set does not hold is a typing error in the file, not a
        // new parameter: the device would carry it unread.
        if (!have) {
            refused << QStringLiteral("%1: %2").arg(in.name, tr("the device has no parameter %1").arg(in.name));
            continue;
        }
        // Entries equal to the held ones are skipped, so they neither emit valueChanged nor meet
        // the identity lock.
        if (*have == in)
            continue;
        QString err;
        QVariant v;
        // A file may write 7001 where the device holds a text, or the reverse.
        if (!valueFromText(have->kind, displayText(in), &v, &err) || !setValue(in.name, v, &err))
            refused << QStringLiteral("%1: %2").arg(in.name, err);
    }
    return refused;
}

bool cParamModel::isChanged(const QString &name) const
{
    const sParam *c = findParam(m_current, name);
    const sParam *d = findParam(m_device, name);
    if (!c)
        return false;
    // An entry missing from the device copy counts as changed; a name missing from the current
    // copy never does.
    return !d || *c != *d;
}

QStringList cParamModel::changedNames() const
{
    QStringList out;
    for (const sParam &p : m_current)
        if (isChanged(p.name))
            out << p.name;
    return out;
}

void cParamModel::revert(const QString &name)
{
    const sParam *d = findParam(m_device, name);
    for (int i = 0; i < m_current.size(); ++i) {
        if (m_current[i].name != name)
            continue;
        // With no device entry to go back to, the entry is dropped from the current copy.
        if (d)
            m_current[i] = *d;
        else
            m_current.removeAt(i);
        emit valueChanged(name);
        return;
    }
}

void cParamModel::revertAll()
{
    m_current = m_device;
    emit reset();
}

QByteArray cParamModel::packageText() const
{
    return applyValues(m_deviceText, m_current);
}

} // namespace vkparams
