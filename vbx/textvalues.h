#pragma once
// Text and file path rows.
#include "vbx/basevalue.h"

class VBX_EXPORT TTextValue : public TBaseValue
{
public:
    TTextValue(TValueBrowser *browser, const QString &name, int page = -1);
    // Line breaks are shown as blanks: a row has one line.
    QString valueText() override;
    bool acceptsTypedText() const override { return true; }
};

class VBX_EXPORT TPathValue : public TBaseValue
{
public:
    TPathValue(TValueBrowser *browser, const QString &name, int page = -1);
    bool acceptsTypedText() const override { return true; }
};
