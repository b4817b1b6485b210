#pragma once
// TBaseGroup: a section row. Values that follow it in tree order are stored
// in data sets under its section name.
#include "vbx/baseitem.h"

class VBX_EXPORT TBaseGroup : public TBaseItem
{
public:
    TBaseGroup(TValueBrowser *browser, const QString &name, const QString &sectionName = QString(),
               bool light = false, int page = -1);

    QString ItemID() const override { return QStringLiteral("TBaseGroup"); }
    bool editable() const override { return false; }
    bool hasValue() const override { return false; }
    void writeDataSet(QSettings &settings) override;
    void readDataSet(QSettings &settings) override;
    void setup() override;

    void setSectionName(const QString &name) { m_sectionName = name; }
    const QString &sectionName() const { return m_sectionName; }
    bool isLight() const { return m_light; }

private:
    void applyColors();

    QString m_sectionName;
    bool m_light;
};
