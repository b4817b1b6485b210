#pragma once
// Texts that come from a device's test scripts (test names, questions and
// their answers) shown in the user's language when a translation is known:
// the catalogue of the shipped samples is the context "DeviceTests" of the
// Tests page's translations. Results, records and JUnit files keep the
// script's own text; only what the page shows is translated.
#include "vkgui_global.h"

#include "testrunner/testmodel.h"

#include <QString>

VKGUI_EXPORT QString deviceText(const QString &scriptText);

// The test table as the page shows it: names translated, the script's own
// name in the tool tip when it differs.
class VKGUI_EXPORT cTestPageProxy : public cTestProxy
{
    Q_OBJECT
public:
    explicit cTestPageProxy(QObject *parent = nullptr) : cTestProxy(parent) {}
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
};
