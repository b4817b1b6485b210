/*
 * Text and path rows that each install their shared button editor on construction; a text row
 * shows its value with every line break turned into a blank.
 */
#include "vbx/textvalues.h"

#include "vbx/buttoneditors.h"

TTextValue::TTextValue(TValueBrowser *browser, const QString &name, int page) : TBaseValue(browser, name, page)
{
    setButtonEditor(TTextButtonEditor::shared());
}

QString TTextValue::valueText()
{
    QString text = m_value.value.toString();
    // CRLF is replaced first, so a Windows line break becomes one blank and not two.
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return text;
}

TPathValue::TPathValue(TValueBrowser *browser, const QString &name, int page) : TBaseValue(browser, name, page)
{
    setButtonEditor(TPathButtonEditor::shared());
}
