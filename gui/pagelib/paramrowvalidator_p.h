#pragma once
// The value browser's check of one parameter row: the text must be a value of
// the entry's kind and pass the description's range, choices and length. The
// value the device holds is always accepted, so a row never opens as "Bad Value".
#include "params/parammodel.h"
#include "vbx/validators.h"

class cParamRowValidator : public TValueValidator
{
    Q_OBJECT
public:
    cParamRowValidator(const vkparams::cParamModel *model, const QString &name, vkparams::eKind kind,
                       QObject *parent = nullptr);
    EValidateResult checkValue(QVariant &v) override;

signals:
    void refused(const QString &name, const QString &why);

private:
    const vkparams::cParamModel *m_model;
    QString m_name;
    vkparams::eKind m_kind;
};
