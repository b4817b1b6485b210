#pragma once
// Integer and real rows. With a validator their value is the validator's
// decimal text; number() and numberF() read it as int and double.
#include "vbx/basevalue.h"

class VBX_EXPORT TIntegerValue : public TBaseValue
{
public:
    TIntegerValue(TValueBrowser *browser, const QString &name, int page = -1);
    bool acceptsTypedText() const override { return true; }
};

class VBX_EXPORT TDoubleValue : public TBaseValue
{
public:
    TDoubleValue(TValueBrowser *browser, const QString &name, int page = -1);
    bool acceptsTypedText() const override { return true; }
};
