#pragma once
// The production test pages: "Tests" (placeholder) and "Tests-D", the bench
// of engineering mode that tests every connected tracker at once.
#include "pagelib/ipage.h"
#include "pagelib/plainpage.h"

#include <QWidget>
#include <memory>

class cDeviceContainerTest : public cPlainPage
{
    Q_OBJECT
public:
    explicit cDeviceContainerTest(QWidget *parent = nullptr);
};

class cProdBench;
class cHistoryView;
class QTabWidget;
namespace records {
class cRecordStore;
}

class cDeviceTestPage : public QWidget, public iPage
{
    Q_OBJECT
public:
    explicit cDeviceTestPage(QWidget *parent = nullptr);
    ~cDeviceTestPage() override;
    QWidget *pageSelector() override { return nullptr; }
    QWidget *widget() override { return this; }
    void setActive(bool active) override;
    bool isActivePage() const { return m_active; }
    cProdBench *bench() const { return m_bench; }
    cHistoryView *history() const { return m_history; }
    // Shows the History view (true) or the bench.
    void showHistory(bool on);
    // Where the records go; a store that does not open leaves the bench
    // unable to start and says why (`target` as in --records; empty: the setting).
    bool openRecords(const QString &target, QString *error = nullptr);
    records::cRecordStore *recordStore() const { return m_store.get(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    std::unique_ptr<records::cRecordStore> m_store;
    cProdBench *m_bench = nullptr;
    cHistoryView *m_history = nullptr;
    QTabWidget *m_tabs = nullptr;
    QObject *m_watchedWindow = nullptr;
    bool m_active = false;
};
