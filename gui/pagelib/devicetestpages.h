#pragma once
// The production test pages: "Tests" (placeholder) and "Tests-D", the bench
// of engineering mode that tests every connected tracker at once.
#include "pagelib/ipage.h"
#include "pagelib/plainpage.h"

#include <QWidget>

class cDeviceContainerTest : public cPlainPage
{
    Q_OBJECT
public:
    explicit cDeviceContainerTest(QWidget *parent = nullptr);
};

class cProdBench;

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

private:
    cProdBench *m_bench = nullptr;
    bool m_active = false;
};
