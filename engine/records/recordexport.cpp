/*
 * Turns a list of run records, each with its test rows, into three export formats. toCsv writes
 * one line per test, with the run's eighteen fields before the six test fields, and gives a run
 * with no tests one line whose test cells are empty; every cell passes through csvField. toJson
 * writes an indented array holding one object per run, with a nested tests array and a firmware
 * object and parameter hash that appear only when set. toJUnit makes each run a testsuite and each
 * test row a testcase. It adds an error testcase for a run that ended in error, and returns an
 * empty array when the XML writer fails.
 */
#include "recordexport.h"

#include "vkbase/xmltext.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QXmlStreamWriter>

namespace records {

QString csvField(const QString &in)
{
    // The guard below runs before the quoting, so the added apostrophe ends up inside the quotes:
    // "=1,2" becomes "'=1,2" wrapped in double quotes.
    QString s = in;
    // Spreadsheets run cells that start with these as formulas; a quote
    // makes the cell text. Tab and carriage return start formulas in some too.
    if (!s.isEmpty() && QStringLiteral("=+-@\t\r").contains(s.at(0)))
        s.prepend(QLatin1Char('\''));
    // A semicolon also forces quoting, so the cell stays whole in a reader that splits on
    // semicolons. Inner quotes are doubled: a"b becomes "a""b" with outer quotes.
    if (s.contains(QLatin1Char(',')) || s.contains(QLatin1Char('"')) || s.contains(QLatin1Char('\n'))
        || s.contains(QLatin1Char('\r')) || s.contains(QLatin1Char(';')))
        s = QLatin1Char('"') + s.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
    return s;
}

QByteArray toCsv(const QList<sRunRecord> &runs)
{
    // Twenty-four names: the first eighteen line up with the run fields in head below and the last
    // six with the test fields in row. A column added to one list must be added to the other in
    // the same place.
    const QStringList header{QStringLiteral("run"), QStringLiteral("kind"), QStringLiteral("started"),
                             QStringLiteral("ended"), QStringLiteral("station"), QStringLiteral("operator"),
                             QStringLiteral("program version"), QStringLiteral("port"), QStringLiteral("device id"),
                             QStringLiteral("board"), QStringLiteral("number_device"), QStringLiteral("factory_number"),
                             QStringLiteral("number_device at end"), QStringLiteral("factory_number at end"),
                             QStringLiteral("plan"), QStringLiteral("plan sha256"), QStringLiteral("verdict"),
                             QStringLiteral("error"), QStringLiteral("test"), QStringLiteral("test kind"),
                             QStringLiteral("result"), QStringLiteral("test started"), QStringLiteral("duration ms"),
                             QStringLiteral("comment")};
    // Every line, header included, ends in CRLF.
    QString out = header.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    for (const sRunRecord &r : runs) {
        // Times go through isoUtc, so an unset time gives an empty cell rather than text.
        QStringList head{QString::number(r.id), r.kind, isoUtc(r.started), isoUtc(r.ended), r.station,
                         r.operatorName, r.programVersion, r.port, r.deviceId, r.board,
                         r.identityStart.numberDevice, r.identityStart.factoryNumber, r.identityEnd.numberDevice,
                         r.identityEnd.factoryNumber, r.planName, r.planSha256, r.verdict, r.error};
        for (QString &f : head)
            f = csvField(f);
        const QString prefix = head.join(QLatin1Char(','));
        // Six commas add the six empty test cells, so a run without tests still has 24 columns.
        if (r.tests.isEmpty())
            out += prefix + QStringLiteral(",,,,,,\r\n");
        for (const sTestRow &t : r.tests) {
            // The "result" column carries the row's status text, for example PASS, FAIL or NOT
            // RUN.
            QStringList row{t.name, t.kind, t.status, isoUtc(t.started), QString::number(t.durationMs), t.comment};
            for (QString &f : row)
                f = csvField(f);
            out += prefix + QLatin1Char(',') + row.join(QLatin1Char(',')) + QStringLiteral("\r\n");
        }
    }
    // The whole table is built as one QString and encoded once, as UTF-8 with no byte order mark.
    return out.toUtf8();
}

namespace {
// The start and end identities share this shape, so identity_start and identity_end hold the same
// two keys.
QJsonObject identity(const sIdentity &i)
{
    return QJsonObject{{QStringLiteral("number_device"), i.numberDevice},
                       {QStringLiteral("factory_number"), i.factoryNumber}};
}
} // namespace

QByteArray toJson(const QList<sRunRecord> &runs)
{
    QJsonArray array;
    for (const sRunRecord &r : runs) {
        QJsonArray tests;
        for (const sTestRow &t : r.tests)
            tests.append(QJsonObject{{QStringLiteral("name"), t.name},
                                     {QStringLiteral("kind"), t.kind},
                                     {QStringLiteral("result"), t.status},
                                     {QStringLiteral("comment"), t.comment},
                                     {QStringLiteral("started"), isoUtc(t.started)},
                                     {QStringLiteral("duration_ms"), double(t.durationMs)}});
        // JSON numbers are doubles, so ids and durations are converted explicitly; they stay exact
        // up to 2^53.
        QJsonObject o{{QStringLiteral("run"), double(r.id)},
                      {QStringLiteral("kind"), r.kind},
                      {QStringLiteral("station"), r.station},
                      {QStringLiteral("operator"), r.operatorName},
                      {QStringLiteral("program_version"), r.programVersion},
                      {QStringLiteral("started"), isoUtc(r.started)},
                      {QStringLiteral("ended"), isoUtc(r.ended)},
                      {QStringLiteral("port"), r.port},
                      {QStringLiteral("device_id"), r.deviceId},
                      {QStringLiteral("board"), r.board},
                      {QStringLiteral("identity_start"), identity(r.identityStart)},
                      {QStringLiteral("identity_end"), identity(r.identityEnd)},
                      {QStringLiteral("plan"), r.planName},
                      {QStringLiteral("plan_sha256"), r.planSha256},
                      {QStringLiteral("verdict"), r.verdict},
                      {QStringLiteral("error"), r.error},
                      {QStringLiteral("tests"), tests}};
        // The firmware object appears only when fw_ver or the after value is known; a boot or
        // hardware version on its own does not bring it in.
        if (!r.fwVer.isEmpty() || !r.fwAfter.isEmpty())
            o.insert(QStringLiteral("firmware"), QJsonObject{{QStringLiteral("boot_ver"), r.bootVer},
                                                             {QStringLiteral("hw_ver"), r.hwVer},
                                                             {QStringLiteral("fw_ver"), r.fwVer},
                                                             {QStringLiteral("after"), r.fwAfter}});
        // Runs without a parameter hash carry no param_sha256 key at all, not an empty one.
        if (!r.paramSha256.isEmpty())
            o.insert(QStringLiteral("param_sha256"), r.paramSha256);
        array.append(o);
    }
    // Indented output gives one key per line in the file.
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

QByteArray toJUnit(const QList<sRunRecord> &runs, QString *error)
{
    using vk::xmlSafeText;
    QByteArray out;
    // The writer appends to out as it goes; out is returned only when no write error occurred.
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("testsuites"));
    w.writeAttribute(QStringLiteral("name"), QStringLiteral("records"));
    for (const sRunRecord &r : runs) {
        // Counts are per run: failures and skipped feed the testsuite attributes, and ms sums the
        // test durations for its time.
        int failures = 0, skipped = 0;
        qint64 ms = 0;
        for (const sTestRow &t : r.tests) {
            // Exact, case-sensitive matches: only "FAIL" counts as a failure and only "NOT RUN" as
            // skipped; any other status counts as passed.
            failures += t.status == QLatin1String("FAIL");
            skipped += t.status == QLatin1String("NOT RUN");
            ms += t.durationMs;
        }
        // A run counts as an error when it carries error text or its verdict is INCOMPLETE or
        // STOPPED. It then gets one extra "run" testcase below, so a report shows the run as
        // broken even when every test passed.
        const bool runError = !r.error.isEmpty() || r.verdict == QLatin1String(kIncomplete)
                              || r.verdict == QLatin1String(kStopped);
        w.writeStartElement(QStringLiteral("testsuite"));
        w.writeAttribute(QStringLiteral("name"),
                         xmlSafeText(QStringLiteral("run %1 %2 %3").arg(r.id).arg(r.identityStart.numberDevice, r.board)));
        // The extra error testcase is counted: three test rows in an errored run give tests="4".
        w.writeAttribute(QStringLiteral("tests"), QString::number(r.tests.size() + (runError ? 1 : 0)));
        w.writeAttribute(QStringLiteral("failures"), QString::number(failures));
        w.writeAttribute(QStringLiteral("errors"), QString::number(runError ? 1 : 0));
        w.writeAttribute(QStringLiteral("skipped"), QString::number(skipped));
        w.writeAttribute(QStringLiteral("timestamp"), isoUtc(r.started));
        w.writeAttribute(QStringLiteral("hostname"), xmlSafeText(r.station));
        // Seconds with three decimals: rows of 1234 ms and 500 ms give time="1.734".
        w.writeAttribute(QStringLiteral("time"), QString::number(ms / 1000.0, 'f', 3));
        w.writeStartElement(QStringLiteral("properties"));
        // The properties carry both the start and the end identity, while the suite name uses only
        // the start number.
        const QList<QPair<QString, QString>> props{
            {QStringLiteral("verdict"), r.verdict},
            {QStringLiteral("port"), r.port},
            {QStringLiteral("device_id"), r.deviceId},
            {QStringLiteral("number_device"), r.identityStart.numberDevice},
            {QStringLiteral("factory_number"), r.identityStart.factoryNumber},
            {QStringLiteral("number_device_end"), r.identityEnd.numberDevice},
            {QStringLiteral("factory_number_end"), r.identityEnd.factoryNumber},
            {QStringLiteral("plan"), r.planName},
            {QStringLiteral("plan_sha256"), r.planSha256},
            {QStringLiteral("operator"), r.operatorName},
            {QStringLiteral("program_version"), r.programVersion}};
        for (const auto &p : props) {
            w.writeStartElement(QStringLiteral("property"));
            // The property names are fixed text here, so only the values go through xmlSafeText.
            w.writeAttribute(QStringLiteral("name"), p.first);
            w.writeAttribute(QStringLiteral("value"), xmlSafeText(p.second));
            w.writeEndElement();
        }
        w.writeEndElement();
        if (runError) {
            w.writeStartElement(QStringLiteral("testcase"));
            w.writeAttribute(QStringLiteral("classname"), xmlSafeText(r.port));
            w.writeAttribute(QStringLiteral("name"), QStringLiteral("run"));
            w.writeStartElement(QStringLiteral("error"));
            // The message is the run's error text, or the verdict (for example "STOPPED") when no
            // error was stored.
            w.writeAttribute(QStringLiteral("message"), xmlSafeText(r.error.isEmpty() ? r.verdict : r.error));
            w.writeEndElement();
            w.writeEndElement();
        }
        for (const sTestRow &t : r.tests) {
            w.writeStartElement(QStringLiteral("testcase"));
            w.writeAttribute(QStringLiteral("classname"), xmlSafeText(r.port));
            w.writeAttribute(QStringLiteral("name"), xmlSafeText(t.name));
            w.writeAttribute(QStringLiteral("time"), QString::number(t.durationMs / 1000.0, 'f', 3));
            if (t.status == QLatin1String("FAIL")) {
                w.writeStartElement(QStringLiteral("failure"));
                w.writeAttribute(QStringLiteral("message"), xmlSafeText(t.comment));
                w.writeEndElement();
            } else if (t.status == QLatin1String("NOT RUN")) {
                // A NOT RUN row gets an empty skipped element and no failure element.
                w.writeEmptyElement(QStringLiteral("skipped"));
            }
            w.writeEndElement();
        }
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndDocument();
    // Text the writer could not put into XML would be lost without a word.
    if (w.hasError()) {
        // The error text is optional; with a null pointer the empty result alone reports the
        // failure.
        if (error)
            *error = QStringLiteral("the JUnit report could not be written as XML");
        return QByteArray();
    }
    return out;
}

} // namespace records
