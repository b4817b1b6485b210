/*
 * Reads and edits single entries of the tracker's values.lua through the device file system,
 * mapping SMS names to entry names first, and builds the initial file for a fresh tracker. get and
 * set find an entry with the same pattern from entryRx, so whatever set writes, get reads back.
 * commitSession works on host folders resolved through the same file system: it builds a staging
 * copy of the current set, lays the session's files over it and swaps it in with two renames.
 */
#include "paramstore.h"

#include "devicefs.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

const char *cParamStore::kValuesPath = "/yaffs/serial_param/current/param/values.lua";

// Only these two SMS names differ from their entry names; any other name passes through unchanged,
// so "apn" stays "apn".
QString cParamStore::entryName(const QString &smsName)
{
    if (smsName == QLatin1String("device.user_number"))
        return QStringLiteral("number_device");
    if (smsName == QLatin1String("device.factory_number"))
        return QStringLiteral("factory_number");
    return smsName;
}

// Matches one entry whose value is either quoted (group 2, the text between the quotes) or bare up
// to whitespace, comma or brace (group 3): "{ 'server_port', 7001 }" gives group 3 "7001", while
// "{ 'apn', 'internet' }" gives group 2 "internet". The entry name is escaped, so a dot in it
// matches only a dot.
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
    // A quote, backslash or line end would end the Lua string early or split the entry over lines,
    // where entryRx could no longer find it.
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
    // Values made only of digits are written bare and everything else quoted, except
    // factory_number, which stays quoted: "42" for period_move gives "{ 'period_move', 42 }",
    // while "3100001" for device.factory_number gives "{ 'factory_number', '3100001' }".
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
    // An existing entry is rewritten in place. A new one goes straight after the opening brace of
    // the values table, and a file without that table is replaced by a table that holds only this
    // entry.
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
    // A short write counts as a failure, since the host file has already been truncated by then.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(out) != out.size()) {
        *error = QStringLiteral("cannot write the parameter file");
        return false;
    }
    return true;
}

QByteArray cParamStore::seedValues(const QString &serial, const QString &factory)
{
    // The vehicle name is Windows-1251 text, as the device keeps it.
    const QByteArray vehicle = "\xD2\xFF\xE3\xE0\xF7 1";   // "Тягач 1"
    return "values =\n{\n"
           "  { 'number_device', " + serial.toLatin1() + " },\n"
           "  { 'factory_number', '" + factory.toLatin1() + "' },\n"
           "  { 'device_name', '" + vehicle + "' },\n"
           "  { 'log_level', 2 },\n"
           "  -- server\n"
           "  { 'server_address', 'gw.veska.example' },\n"
           "  { 'server_port', 7001 },\n"
           "  { 'server_protocol', 'vk2' },\n"
           "  { 'server_backup_address', 'gw2.veska.example' },\n"
           "  { 'server_backup_port', 7002 },\n"
           "  -- GSM\n"
           "  { 'apn', 'internet' },\n"
           "  { 'gsm_apn_user', '' },\n"
           "  { 'gsm_apn_password', '' },\n"
           "  { 'gsm_roaming', false },\n"
           "  { 'gsm_sms_enabled', true },\n"
           "  -- periods, seconds\n"
           "  { 'period_move', 30 },\n"
           "  { 'period_stop', 600 },\n"
           "  { 'period_sleep', 3600 },\n"
           "  { 'period_heartbeat', 300 },\n"
           "  -- navigation\n"
           "  { 'gps_min_satellites', 4 },\n"
           "  { 'gps_filter_speed', 3 },\n"
           "  { 'gps_angle_change', 15 },\n"
           "  { 'gps_distance', 500 },\n"
           "  { 'gps_hdop_max', 2.5 },\n"
           "  -- CAN bus\n"
           "  { 'can_enabled', true },\n"
           "  { 'can_speed', 250 },\n"
           "  { 'can_protocol', 'j1939' },\n"
           "  -- fuel sensor\n"
           "  { 'fuel_enabled', false },\n"
           "  { 'fuel_sensor_address', 1 },\n"
           "  { 'fuel_tank_volume', 400 },\n"
           "  { 'fuel_k', 0.25 },\n"
           "  -- inputs\n"
           "  { 'in_din1_mode', 1 },\n"
           "  { 'in_ain1_threshold', 12.7 },\n"
           "  { 'in_counter1_enabled', false },\n"
           "  -- power\n"
           "  { 'power_low_voltage', 11.5 },\n"
           "  { 'power_sleep_enabled', true },\n"
           "}\n";
}

namespace {

// Copies regular and hidden files below from into to, keeping their relative paths and creating
// folders as needed. Symbolic links are skipped and folders without files are not recreated. It
// stops at the first failure and leaves what it has already copied.
bool copyTree(const QString &from, const QString &to)
{
    if (!QDir().mkpath(to))
        return false;
    QDirIterator it(from, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString src = it.next();
        const QString dst = to + QLatin1Char('/') + QDir(from).relativeFilePath(src);
        if (!QDir().mkpath(QFileInfo(dst).absolutePath()) || !QFile::copy(src, dst))
            return false;
    }
    return true;
}

} // namespace

bool cParamStore::commitSession(cDeviceFs &fs, const QString &sessionDir, const QString &currentDir)
{
    QString from, to;
    if (!fs.resolve(sessionDir, &from) || !fs.resolve(currentDir, &to) || !QFileInfo(from).isDir())
        return false;
    const QString staging = to + QStringLiteral(".staging");
    const QString old = to + QStringLiteral(".old");
    // Leftovers of an earlier commit are cleared first, so staging starts empty and the rename of
    // the current set to .old has a free name.
    QDir(staging).removeRecursively();
    QDir(old).removeRecursively();
    // Staging starts as a copy of the current set, so files the session did not upload are kept
    // and uploaded ones replace them.
    bool ok = !QFileInfo::exists(to) || copyTree(to, staging);
    ok = ok && QDir().mkpath(staging);
    QDirIterator it(from, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (ok && it.hasNext()) {
        const QString src = it.next();
        const QString rel = QDir(from).relativeFilePath(src);
        QString checked;
        // The uploaded names must stay inside the current set.
        if (rel.startsWith(QLatin1String("..")) || !fs.resolve(currentDir + QLatin1Char('/') + rel, &checked)) {
            ok = false;
            break;
        }
        const QString dst = staging + QLatin1Char('/') + rel;
        // An existing staged file is removed first because QFile::copy does not overwrite.
        ok = QDir().mkpath(QFileInfo(dst).absolutePath()) && (!QFile::exists(dst) || QFile::remove(dst))
             && QFile::copy(src, dst);
    }
    // The session folder is discarded whether the commit succeeds or not.
    QDir(from).removeRecursively();
    if (!ok) {
        QDir(staging).removeRecursively();
        return false;
    }
    const bool hadCurrent = QFileInfo::exists(to);
    if (hadCurrent && !QDir().rename(to, old)) {
        QDir(staging).removeRecursively();
        return false;
    }
    // If this second rename fails, the old set is renamed back, so the current name again holds
    // what it held before.
    if (!QDir().rename(staging, to)) {
        if (hadCurrent)
            QDir().rename(old, to);
        QDir(staging).removeRecursively();
        return false;
    }
    QDir(old).removeRecursively();
    return true;
}
