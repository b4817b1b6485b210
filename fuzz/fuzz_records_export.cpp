// The production records' CSV, JSON and JUnit writers fed hostile texts:
// the input, cut at bytes 0x1E, gives the texts of up to three runs
// (station, operator, port, board, numbers, plan, verdict, error) and, after
// each byte 0x1D, a test (name, kind, status, comment), fields cut at 0x1F.
// Checks, beyond no crash or sanitizer report: the CSV reads back with the
// same number of rows (one per test, one for a run without tests) and of
// columns, each cell the text it was given or that text made plain with a
// leading quote, and no cell starting with = + - @ tab or CR as it is; the
// JSON parses with QJsonDocument and holds the same texts; the JUnit file
// reads through QXmlStreamReader without an error and holds every test's
// name whole, characters XML cannot carry shown as "\xNN".
#include "records/recordexport.h"
#include "vkbase/xmltext.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QXmlStreamReader>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using records::sRunRecord;
using records::sTestRow;

namespace {

[[noreturn]] void fail(const char *what, const QString &detail = QString())
{
    std::fprintf(stderr, "records export: %s %s\n", what, qPrintable(detail));
    std::abort();
}

QString text(const QList<QByteArray> &fields, int i)
{
    const QByteArray b = fields.value(i);
    return QString::fromUtf8(b.constData(), b.size());
}

// RFC 4180: fields cut at commas, rows at CR LF, both only outside quotes.
QList<QStringList> readCsv(const QString &csv)
{
    QList<QStringList> rows;
    QStringList row;
    QString cell;
    bool quoted = false, wasQuoted = false;
    for (int i = 0; i < csv.size(); ++i) {
        const QChar c = csv.at(i);
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < csv.size() && csv.at(i + 1) == QLatin1Char('"')) {
                    cell += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                cell += c;
            }
            continue;
        }
        if (c == QLatin1Char('"')) {
            if (!cell.isEmpty() || wasQuoted)
                fail("a quote inside an unquoted CSV cell", csv);
            quoted = wasQuoted = true;
        } else if (c == QLatin1Char(',')) {
            row << cell;
            cell.clear();
            wasQuoted = false;
        } else if (c == QLatin1Char('\r') && i + 1 < csv.size() && csv.at(i + 1) == QLatin1Char('\n')) {
            row << cell;
            rows << row;
            row.clear();
            cell.clear();
            wasQuoted = false;
            ++i;
        } else {
            if (wasQuoted)
                fail("text after a quoted CSV cell", csv);
            if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QLatin1Char(';'))
                fail("a separator or line end outside quotes", csv);
            cell += c;
        }
    }
    if (quoted)
        fail("an unterminated quoted CSV cell");
    if (!cell.isEmpty() || !row.isEmpty())
        fail("a CSV row without its line end");
    return rows;
}

void expectCell(const QString &got, const QString &given, const char *what)
{
    const bool formula = !given.isEmpty() && QStringLiteral("=+-@\t\r").contains(given.at(0));
    if (got != (formula ? QLatin1Char('\'') + given : given))
        fail(what, QStringLiteral("'%1' written as '%2'").arg(given, got));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    QList<sRunRecord> runs;
    const QList<QByteArray> runTexts = input.split('\x1e');
    for (int n = 0; n < runTexts.size() && n < 3; ++n) {
        const QList<QByteArray> parts = runTexts.at(n).split('\x1d');
        const QList<QByteArray> f = parts.first().split('\x1f');
        sRunRecord r;
        r.id = n + 1;
        r.kind = QStringLiteral("prodtest");
        r.started = QDateTime::fromMSecsSinceEpoch(1700000000000ll + n, Qt::UTC);
        r.station = text(f, 0);
        r.operatorName = text(f, 1);
        r.port = text(f, 2);
        r.board = text(f, 3);
        r.identityStart.numberDevice = text(f, 4);
        r.identityStart.factoryNumber = text(f, 5);
        r.planName = text(f, 6);
        if (f.size() > 7)
            r.verdict = text(f, 7);
        r.error = text(f, 8);
        for (int t = 1; t < parts.size() && t <= 20; ++t) {
            const QList<QByteArray> tf = parts.at(t).split('\x1f');
            sTestRow row;
            row.name = text(tf, 0);
            row.kind = text(tf, 1);
            row.status = text(tf, 2);
            row.comment = text(tf, 3);
            row.durationMs = tf.value(4).toLongLong();
            r.tests << row;
        }
        runs << r;
    }

    // CSV.
    const QByteArray csvBytes = records::toCsv(runs);
    const QList<QStringList> rows = readCsv(QString::fromUtf8(csvBytes.constData(), csvBytes.size()));
    int want = 1;
    for (const sRunRecord &r : runs)
        want += qMax(1, r.tests.size());
    if (rows.size() != want)
        fail("CSV rows", QStringLiteral("%1 rows for %2").arg(rows.size()).arg(want));
    const int columns = rows.first().size();
    int at = 1;
    for (const sRunRecord &r : runs) {
        for (int t = 0; t < qMax(1, r.tests.size()); ++t, ++at) {
            const QStringList &row = rows.at(at);
            if (row.size() != columns)
                fail("CSV columns", QStringLiteral("row %1 has %2 of %3").arg(at).arg(row.size()).arg(columns));
            for (const QString &cell : row)
                if (!cell.isEmpty() && QStringLiteral("=+-@\t\r").contains(cell.at(0)))
                    fail("a CSV cell a spreadsheet runs as a formula", cell);
            expectCell(row.at(4), r.station, "CSV station");
            expectCell(row.at(5), r.operatorName, "CSV operator");
            expectCell(row.at(7), r.port, "CSV port");
            expectCell(row.at(17), r.error, "CSV error");
            if (!r.tests.isEmpty()) {
                expectCell(row.at(18), r.tests.at(t).name, "CSV test name");
                expectCell(row.at(columns - 1), r.tests.at(t).comment, "CSV comment");
            }
        }
    }

    // JSON.
    QJsonParseError pe{};
    const QJsonDocument doc = QJsonDocument::fromJson(records::toJson(runs), &pe);
    if (pe.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != runs.size())
        fail("JSON does not parse back", pe.errorString());
    for (int i = 0; i < runs.size(); ++i) {
        const QJsonObject o = doc.array().at(i).toObject();
        if (o.value(QStringLiteral("station")).toString() != runs.at(i).station
            || o.value(QStringLiteral("error")).toString() != runs.at(i).error
            || o.value(QStringLiteral("tests")).toArray().size() != runs.at(i).tests.size())
            fail("JSON holds other texts", runs.at(i).station);
        for (int t = 0; t < runs.at(i).tests.size(); ++t)
            if (o.value(QStringLiteral("tests")).toArray().at(t).toObject().value(QStringLiteral("comment")).toString()
                != runs.at(i).tests.at(t).comment)
                fail("JSON holds another comment", runs.at(i).tests.at(t).comment);
    }

    // JUnit.
    QString junitError;
    const QByteArray junit = records::toJUnit(runs, &junitError);
    if (junit.isEmpty())
        fail("JUnit not written", junitError);
    QXmlStreamReader xml(junit);
    int cases = 0;
    QStringList caseNames;
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("testcase")) {
            ++cases;
            caseNames << xml.attributes().value(QStringLiteral("name")).toString();
        }
    if (xml.hasError())
        fail("JUnit is not well-formed XML", xml.errorString() + QLatin1Char('\n') + QString::fromUtf8(junit));
    int tests = 0;
    for (const sRunRecord &r : runs)
        tests += r.tests.size();
    if (cases < tests)
        fail("JUnit lost test cases", QStringLiteral("%1 of %2").arg(cases).arg(tests));
    // No character is dropped: each test's name is there whole, with what
    // XML cannot hold shown as "\xNN".
    for (const sRunRecord &r : runs)
        for (const sTestRow &t : r.tests)
            if (!caseNames.contains(vk::xmlSafeText(t.name)))
                fail("JUnit lost characters of a test name", t.name);
    return 0;
}
