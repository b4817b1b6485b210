#pragma once
// Writes one production run into the records store as it goes: the record
// when the run starts (INCOMPLETE), one transaction per finished test, the
// verdict at the end. A run that never ends keeps INCOMPLETE and every test
// that finished.
#include "devcheck_global.h"
#include "records/recordstore.h"

#include <QMutex>
#include <QString>

namespace DeviceTesting {

class IDeviceTest;

class DEVCHECK_EXPORT RunRecorder
{
public:
    // `store` must outlive the recorder; null records nothing. `base` gives
    // kind, station and operator.
    RunRecorder(records::cRecordStore *store, const records::sRunRecord &base);

    bool enabled() const { return m_store != nullptr; }
    // Starts the record; the plan is looked up by board type.
    void begin(const QString &port, const QString &deviceId, const QString &board, const records::sIdentity &identity);
    void test(const IDeviceTest *t, const QDateTime &startedUtc, qint64 durationMs);
    void finish(const QString &verdict, const records::sIdentity &identityEnd, const QString &error);
    qint64 id() const;
    // The first write that failed, empty when every write went through.
    QString writeError() const;

    // The plan file whose <device type> is the board (the last by name, as
    // the index reads them), and the SHA-256 of it with every file it
    // includes.
    static QString planFile(const QString &board);
    static QString planSha256(const QString &path);
    static QString kindOf(const IDeviceTest *t);

private:
    void noteError(const QString &e);

    records::cRecordStore *m_store;
    records::sRunRecord m_base;
    mutable QMutex m_lock;
    qint64 m_id = 0;
    bool m_finished = false;
    QString m_error;
};

} // namespace DeviceTesting
