#pragma once
// The edit model of the Parameters page and of `veska_cli params set`: the
// set the device holds, the user's edits checked against the description,
// revert, and the package to write.
#include "paramdesc.h"
#include "paramvalues.h"

#include <QObject>

namespace vkparams {

class VKPARAMS_EXPORT cParamModel : public QObject
{
    Q_OBJECT
public:
    explicit cParamModel(QObject *parent = nullptr);

    // A new set read from a device or a file: edits are dropped.
    void setDeviceSet(const QByteArray &valuesText, const ParamList &params);
    void setDescription(const cParamDescription &d);
    const cParamDescription &description() const { return m_desc; }

    const ParamList &deviceSet() const { return m_device; }
    const ParamList &current() const { return m_current; }
    QByteArray deviceText() const { return m_deviceText; }
    bool isEmpty() const { return m_current.isEmpty(); }

    // Identity entries take edits only while unlocked.
    void setIdentityUnlocked(bool on);
    bool identityUnlocked() const { return m_unlocked; }
    bool isReadOnly(const QString &name) const { return isIdentity(name) && !m_unlocked; }

    // Checks and applies one edit; false and *error when it is refused.
    bool setValue(const QString &name, const QVariant &value, QString *error);
    bool setText(const QString &name, const QString &text, QString *error);
    // Takes every entry of `params` that the set has (loading a file).
    // Refused entries are listed with the reason, names the set does not
    // hold among them ("x: the device has no parameter x").
    QStringList takeValues(const ParamList &params);

    bool isChanged(const QString &name) const;
    QStringList changedNames() const;
    void revert(const QString &name);
    void revertAll();

    // The values.lua to upload: the device's text with the edits applied.
    QByteArray packageText() const;

signals:
    void valueChanged(const QString &name);
    void reset();

private:
    QByteArray m_deviceText;
    ParamList m_device, m_current;
    cParamDescription m_desc;
    bool m_unlocked = false;
};

} // namespace vkparams
