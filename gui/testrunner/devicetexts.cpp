#include "testrunner/devicetexts.h"

#include "testrunner/teststatus.h"

#include <QCoreApplication>

QString deviceText(const QString &scriptText)
{
    if (scriptText.isEmpty())
        return scriptText;
    const QByteArray key = scriptText.toUtf8();
    const QString shown = QCoreApplication::translate("DeviceTests", key.constData());
    return shown.isEmpty() ? scriptText : shown;
}

QVariant cTestPageProxy::data(const QModelIndex &index, int role) const
{
    if (index.column() == testrunner::ColName && (role == Qt::DisplayRole || role == Qt::ToolTipRole)) {
        const QString name = cTestProxy::data(index, testrunner::NameRole).toString();
        if (!name.isEmpty()) {
            const QString shown = deviceText(name);
            if (role == Qt::DisplayRole)
                return shown;
            return shown == name ? name : QStringLiteral("%1\n(%2)").arg(shown, name);
        }
    }
    return cTestProxy::data(index, role);
}
