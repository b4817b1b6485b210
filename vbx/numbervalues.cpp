/*
 * Builds the integer and real rows and gives each the default number button editor from
 * TNumButtonEditor.
 */
#include "vbx/numbervalues.h"

#include "vbx/buttoneditors.h"

TIntegerValue::TIntegerValue(TValueBrowser *browser, const QString &name, int page) : TBaseValue(browser, name, page)
{
    setButtonEditor(TNumButtonEditor::defaultEditor());
}

TDoubleValue::TDoubleValue(TValueBrowser *browser, const QString &name, int page) : TBaseValue(browser, name, page)
{
    setButtonEditor(TNumButtonEditor::defaultEditor());
}
