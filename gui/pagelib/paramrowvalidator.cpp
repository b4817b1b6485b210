/*
 * Checks an edited parameter row by parsing its text as the row's kind, and then checking the
 * parsed value against the parameter's description. Input that passes is rewritten into its
 * canonical form. Any rejection emits refused with the parameter name and the reason.
 */
#include "paramrowvalidator_p.h"

using namespace vkparams;

cParamRowValidator::cParamRowValidator(const cParamModel *model, const QString &name, eKind kind, QObject *parent)
    : TValueValidator(parent), m_model(model), m_name(name), m_kind(kind)
{
}

TValueValidator::EValidateResult cParamRowValidator::checkValue(QVariant &v)
{
    QVariant typed;
    QString why;
    // Booleans are turned into the text "true" or "false", so valueFromText parses every kind from
    // text.
    const QString text = v.type() == QVariant::Bool ? (v.toBool() ? QStringLiteral("true") : QStringLiteral("false"))
                                                    : v.toString();
    if (!valueFromText(m_kind, text, &typed, &why)) {
        emit refused(m_name, why);
        return Rejected;
    }
    const sParam candidate{m_name, m_kind, typed};
    const sParam *held = findParam(m_model->deviceSet(), m_name);
    if (!(held && *held == candidate)) {
        // A parameter with no description entry gets no range check, and only the parse above
        // applies to it.
        if (const sParamDesc *d = m_model->description().find(m_name))
            if (!d->check(typed, &why)) {
                emit refused(m_name, why);
                return Rejected;
            }
    }
    // Rows keep the canonical text ("007" becomes 7); booleans stay booleans.
    const QVariant canonical = m_kind == eKind::Bool ? QVariant(typed.toBool()) : QVariant(displayText(candidate));
    // Returning Corrected rather than Accepted tells the caller that v was rewritten.
    if (v == canonical)
        return Accepted;
    v = canonical;
    return Corrected;
}
