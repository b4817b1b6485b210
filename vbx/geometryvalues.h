#pragma once
// Point, size, rectangle and range rows. Each parses free text with its
// numbers in order and shows the canonical form; the parts are component rows.
#include "vbx/basevalue.h"

class VBX_EXPORT TPointValue : public TBaseValue
{
public:
    TPointValue(TValueBrowser *browser, const QString &name, int page = -1);
    QString ItemID() const override { return QStringLiteral("TPointValue"); }
    int validate(QVariant &v) override;
    QString valueText() override;        // "x,y"
    bool acceptsTypedText() const override { return true; }
    void doCreateChildren() override;
    void doUpdateChildren() override;
    void doUpdateFromChild(TBaseValue *child) override;
};

class VBX_EXPORT TSizeValue : public TBaseValue
{
public:
    TSizeValue(TValueBrowser *browser, const QString &name, int page = -1);
    QString ItemID() const override { return QStringLiteral("TSizeValue"); }
    int validate(QVariant &v) override;
    QString valueText() override;        // "width,height"
    bool acceptsTypedText() const override { return true; }
    void doCreateChildren() override;
    void doUpdateChildren() override;
    void doUpdateFromChild(TBaseValue *child) override;
};

class VBX_EXPORT TRectValue : public TBaseValue
{
public:
    TRectValue(TValueBrowser *browser, const QString &name, int page = -1);
    QString ItemID() const override { return QStringLiteral("TRectValue"); }
    int validate(QVariant &v) override;
    QString valueText() override;        // "x,y,width,height"
    bool acceptsTypedText() const override { return true; }
    void doCreateChildren() override;
    void doUpdateChildren() override;
    void doUpdateFromChild(TBaseValue *child) override;
};

// A pair of numbers (from, to) held as QPointF; components "From" and "To".
class VBX_EXPORT TRangeValue : public TBaseValue
{
public:
    TRangeValue(TValueBrowser *browser, const QString &name, int page = -1);
    QString ItemID() const override { return QStringLiteral("TRangeValue"); }
    int validate(QVariant &v) override;
    QString valueText() override;        // "from : to"
    bool acceptsTypedText() const override { return true; }
    void doCreateChildren() override;
    void doUpdateChildren() override;
    void doUpdateFromChild(TBaseValue *child) override;
};
