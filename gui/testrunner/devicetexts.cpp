#include "testrunner/devicetexts.h"

#include "testrunner/teststatus.h"

#include <QCoreApplication>

namespace {
// The shipped samples' texts (data/tests): listed here so that lupdate keeps
// them in the catalogue. A script's text is looked up as it is, so a test
// of one's own is shown translated once its name is added to the .ts file.
[[maybe_unused]] const char *const kShippedSampleTexts[] = {
    QT_TRANSLATE_NOOP("DeviceTests", "CLI answers"),
    QT_TRANSLATE_NOOP("DeviceTests", "Board type"),
    QT_TRANSLATE_NOOP("DeviceTests", "GSM signal"),
    QT_TRANSLATE_NOOP("DeviceTests", "Supply voltage"),
    QT_TRANSLATE_NOOP("DeviceTests", "GPIO inputs"),
    QT_TRANSLATE_NOOP("DeviceTests", "I2C EEPROM"),
    QT_TRANSLATE_NOOP("DeviceTests", "Temperature sensor"),
    QT_TRANSLATE_NOOP("DeviceTests", "File system"),
    QT_TRANSLATE_NOOP("DeviceTests", "Status LED"),
    QT_TRANSLATE_NOOP("DeviceTests", "Look at the tracker: does the status LED blink green?"),
    QT_TRANSLATE_NOOP("DeviceTests", "yes"),
    QT_TRANSLATE_NOOP("DeviceTests", "no"),
};
} // namespace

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
