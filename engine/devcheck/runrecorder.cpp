/*
 * Writes a production run into a records store. begin creates the record, with the plan file found
 * by board type and the hash of that plan and its inclusions. test adds one row per test under the
 * id that begin got. finish closes the record. m_lock guards the id, the finished flag and the
 * first error. test and finish write nothing while the id is 0, that is, with no store or after
 * begin failed. Every store error is logged, and the first is kept for writeError.
 */
#include "runrecorder.h"

#include "idevicetest.h"
#include "testassets.h"
#include "testkinds.h"
#include "logeng/logengine.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

namespace DeviceTesting {

namespace {
// Inclusions nested deeper than this are left out of the hash.
constexpr int kMaxDepth = 16;

// Adds the file and, in order, the files it includes.
void hashPlan(const QString &path, QCryptographicHash *h, QStringList *seen, int depth)
{
    // The canonical path is empty for a missing file, so missing inclusions are skipped. `seen`
    // hashes a file included twice only once and stops include loops.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (depth > kMaxDepth || canonical.isEmpty() || seen->contains(canonical))
        return;
    seen->append(canonical);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = f.readAll();
    // A file's bytes go in before its inclusions. If A includes B and C, and B includes C, the
    // order is A, B, C.
    h->addData(bytes);
    QXmlStreamReader reader(bytes);
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QLatin1String("inclusion")) {
            const QString name = reader.attributes().value(QStringLiteral("filename")).toString();
            // Names are resolved against the assets folder, not the including file's folder.
            if (!name.isEmpty())
                hashPlan(TestAssetsStorage::assetsDir() + QLatin1Char('/') + name, h, seen, depth + 1);
        }
    }
}
} // namespace

RunRecorder::RunRecorder(records::cRecordStore *store, const records::sRunRecord &base) : m_store(store), m_base(base) {}

QString RunRecorder::planFile(const QString &board)
{
    if (board.isEmpty())
        return QString();
    const QDir dir(TestAssetsStorage::assetsDir());
    QString found;
    // Files are sorted by name, ignoring case. Each match overwrites `found`, so the last matching
    // file wins.
    for (const QString &entry : dir.entryList({QStringLiteral("*.xml")}, QDir::Files, QDir::Name | QDir::IgnoreCase)) {
        QFile f(dir.filePath(entry));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        QXmlStreamReader reader(&f);
        // Only the root element is checked. A file with no start element leaves the name empty and
        // never matches.
        while (!reader.atEnd() && reader.readNext() != QXmlStreamReader::StartElement)
            ;
        if (reader.name() == QLatin1String("device")
            && reader.attributes().value(QStringLiteral("type")).toString() == board)
            found = dir.filePath(entry);
    }
    return found;
}

QString RunRecorder::planSha256(const QString &path)
{
    if (path.isEmpty())
        return QString();
    QCryptographicHash h(QCryptographicHash::Sha256);
    QStringList seen;
    hashPlan(path, &h, &seen, 0);
    // Empty when the root path did not resolve.
    return seen.isEmpty() ? QString() : QString::fromLatin1(h.result().toHex());
}

QString RunRecorder::kindOf(const IDeviceTest *t)
{
    // SMS tests are split by their type before the general kinds are checked.
    if (auto *s = qobject_cast<const SmsDevTest *>(t)) {
        switch (s->smsType()) {
        case SMS_PARAM_SET: return QStringLiteral("sms param_set");
        case SMS_PARAM_GET: return QStringLiteral("sms param_get");
        default: return QStringLiteral("sms");
        }
    }
    if (qobject_cast<const ConfigDevTest *>(t))
        return QStringLiteral("config");
    if (qobject_cast<const DevFlashTest *>(t))
        return QStringLiteral("flash");
    return QStringLiteral("other");
}

void RunRecorder::noteError(const QString &e)
{
    logs::local(QStringLiteral("Production record not written: %1").arg(e), iLogEngine::ERROR);
    QMutexLocker l(&m_lock);
    // Every error is logged, but only the first is kept.
    if (m_error.isEmpty())
        m_error = e;
}

void RunRecorder::begin(const QString &port, const QString &deviceId, const QString &board,
                        const records::sIdentity &identity)
{
    if (!m_store)
        return;
    records::sRunRecord r = m_base;
    r.started = QDateTime::currentDateTimeUtc();
    r.port = port;
    r.deviceId = deviceId;
    r.board = board;
    r.identityStart = identity;
    const QString plan = planFile(board);
    r.planName = plan.isEmpty() ? QString() : QFileInfo(plan).fileName();
    // No plan gives an empty name and hash.
    r.planSha256 = planSha256(plan);
    QString error;
    const qint64 id = m_store->beginRun(r, &error);
    // An id of 0 means failure; m_id stays 0, so test and finish write nothing.
    if (!id) {
        noteError(error);
        return;
    }
    QMutexLocker l(&m_lock);
    m_id = id;
}

void RunRecorder::test(const IDeviceTest *t, const QDateTime &startedUtc, qint64 durationMs)
{
    const qint64 run = id();
    if (!m_store || !run || !t)
        return;
    records::sTestRow row;
    row.name = t->getName();
    row.kind = kindOf(t);
    // Any other status is recorded as RUNNING.
    switch (t->getStatus()) {
    case TEST_PASSED: row.status = QStringLiteral("PASS"); break;
    case TEST_FAILED: row.status = QStringLiteral("FAIL"); break;
    case TEST_NOT_RUN: row.status = QStringLiteral("NOT RUN"); break;
    default: row.status = QStringLiteral("RUNNING"); break;
    }
    row.comment = t->GetComment();
    row.started = startedUtc;
    row.durationMs = durationMs;
    QString error;
    if (!m_store->addTest(run, row, &error))
        noteError(error);
}

void RunRecorder::finish(const QString &verdict, const records::sIdentity &identityEnd, const QString &error)
{
    qint64 run = 0;
    {
        // The first end wins: a record closed while the program quit is not
        // rewritten by the run's own end.
        QMutexLocker l(&m_lock);
        // The flag is set even when nothing gets written, so any later finish also returns here.
        if (m_finished)
            return;
        m_finished = true;
        run = m_id;
    }
    if (!m_store || !run)
        return;
    // Only the closing fields are filled; the rest keep their defaults.
    records::sRunRecord end;
    end.verdict = verdict;
    end.identityEnd = identityEnd;
    end.error = error;
    QString why;
    if (!m_store->finishRun(run, end, &why))
        noteError(why);
}

qint64 RunRecorder::id() const
{
    QMutexLocker l(&m_lock);
    return m_id;
}

QString RunRecorder::writeError() const
{
    QMutexLocker l(&m_lock);
    return m_error;
}

} // namespace DeviceTesting
