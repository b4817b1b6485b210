// The bench's side of the production records: every run is recorded, the
// operator is known before the first one, clearing the results asks and
// leaves the store alone, and quitting during a run stops it and closes its
// record as STOPPED.
#include "prodbench.h"

#include <QCoreApplication>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QThread>

using namespace DeviceTesting;

void cProdBench::setRecords(records::cRecordStore *store, const QString &problem)
{
    m_store = store;
    m_recordProblem = problem;
    records::sRunRecord base;
    base.kind = QStringLiteral("prodtest");
    base.station = records::cRecordStore::configuredStation();
    base.operatorName = m_operator.isEmpty() ? records::cRecordStore::configuredOperator() : m_operator;
    base.programVersion = records::cRecordStore::programVersion();
    m_devices->setRecords(store && store->isOpen() ? store : nullptr, base);
}

bool cProdBench::readyToStart()
{
    // A run the line cannot count is not started.
    if (!m_store || !m_store->isOpen()) {
        m_summary->setText(tr("Not started: the records cannot be written (%1).")
                               .arg(m_recordProblem.isEmpty() ? tr("no records store") : m_recordProblem));
        return false;
    }
    if (m_operator.isEmpty() && records::cRecordStore::configuredOperator().isEmpty()) {
        const QString name = askOperator ? askOperator()
                                         : QInputDialog::getText(this, tr("Operator"),
                                                                 tr("Who runs the tests? (kept in every record of this session)"))
                                               .trimmed();
        if (name.isEmpty()) {
            m_summary->setText(tr("Not started: the records need the operator's name."));
            return false;
        }
        m_operator = name;
        setRecords(m_store, m_recordProblem);
    }
    return true;
}

void cProdBench::clearResults()
{
    const QString question = tr("Clear the results shown here? The production records stay in the store "
                                "(see History).");
    const bool yes = confirm ? confirm(question)
                             : QMessageBox::question(this, tr("Clear results"), question) == QMessageBox::Yes;
    if (yes)
        m_results->clear();
}

bool cProdBench::anyBusy() const
{
    for (int row = 0; row < m_devices->rowCount(); ++row)
        if (m_devices->run(row)->busy())
            return true;
    return false;
}

int cProdBench::stopForQuit(int ms)
{
    QList<DeviceRun *> running, busy;
    for (int row = 0; row < m_devices->rowCount(); ++row) {
        DeviceRun *r = m_devices->run(row);
        if (r->phase() == DeviceRun::Running)
            running << r;
        // Probes end too: the program is going, with every port it holds.
        if (r->busy())
            busy << r;
    }
    endRuns(busy, ms / 2, ms);
    // Whatever did not end in time is closed now; its own end writes nothing.
    for (DeviceRun *r : running)
        if (r->busy())
            r->closeRecord(QStringLiteral("STOPPED"), tr("the program was closed during the run"));
    return running.size();
}
