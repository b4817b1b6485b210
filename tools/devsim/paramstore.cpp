#include "paramstore.h"

#include "devicefs.h"

#include <QFile>
#include <QRegularExpression>

const char *cParamStore::kValuesPath = "/yaffs/serial_param/current/param/values.lua";

QString cParamStore::entryName(const QString &smsName)
{
    if (smsName == QLatin1String("device.user_number"))
        return QStringLiteral("number_device");
    if (smsName == QLatin1String("device.factory_number"))
        return QStringLiteral("factory_number");
    return smsName;
}

static QRegularExpression entryRx(const QString &entry)
{
    return QRegularExpression(QStringLiteral("\\{\\s*'%1',\\s*('([^']*)'|([^\\s,}]+))\\s*\\}")
                                  .arg(QRegularExpression::escape(entry)));
}

bool cParamStore::get(const QString &smsName, QString *value, QString *error) const
{
    QByteArray text;
    if (m_fs.readFile(QString::fromLatin1(kValuesPath), &text) != cDeviceFs::eResult::Ok) {
        *error = QStringLiteral("no parameter file");
        return false;
    }
    const auto m = entryRx(entryName(smsName)).match(QString::fromLatin1(text));
    if (!m.hasMatch()) {
        *error = QStringLiteral("unknown parameter %1").arg(smsName);
        return false;
    }
    *value = m.capturedStart(2) >= 0 ? m.captured(2) : m.captured(3);
    return true;
}

bool cParamStore::set(const QString &smsName, const QString &value, QString *error)
{
    const QString entry = entryName(smsName);
    static const QRegularExpression digits(QStringLiteral("^\\d{1,18}$"));
    static const QRegularExpression nameRx(QStringLiteral("^[A-Za-z0-9_.]{1,64}$"));
    if (!nameRx.match(entry).hasMatch()) {
        *error = QStringLiteral("bad parameter name");
        return false;
    }
    if (value.isEmpty() || value.contains(QLatin1Char('\'')) || value.contains(QLatin1Char('\\'))
        || value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r')) || value.size() > 128) {
        *error = QStringLiteral("bad value");
        return false;
    }
    // The package writer expects number_device as bare digits and
    // factory_number as quoted digits.
    if ((entry == QLatin1String("number_device") || entry == QLatin1String("factory_number"))
        && !digits.match(value).hasMatch()) {
        *error = QStringLiteral("bad value");
        return false;
    }
    const bool bare = entry != QLatin1String("factory_number") && digits.match(value).hasMatch();
    const QString literal = bare ? value : QStringLiteral("'%1'").arg(value);
    const QString line = QStringLiteral("{ '%1', %2 }").arg(entry, literal);

    QString host;
    if (!m_fs.resolve(QString::fromLatin1(kValuesPath), &host)) {
        *error = QStringLiteral("no parameter file");
        return false;
    }
    QByteArray raw;
    m_fs.readFile(QString::fromLatin1(kValuesPath), &raw);
    QString text = QString::fromLatin1(raw);
    const QRegularExpression rx = entryRx(entry);
    if (rx.match(text).hasMatch()) {
        text.replace(rx, line);
    } else {
        static const QRegularExpression table(QStringLiteral("values\\s*=\\s*\\{"));
        const auto m = table.match(text);
        if (m.hasMatch())
            text.insert(m.capturedEnd(), QStringLiteral("\n  %1,").arg(line));
        else
            text = QStringLiteral("values =\n{\n  %1,\n}\n").arg(line);
    }
    QFile f(host);
    const QByteArray out = text.toLatin1();
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(out) != out.size()) {
        *error = QStringLiteral("cannot write the parameter file");
        return false;
    }
    return true;
}
