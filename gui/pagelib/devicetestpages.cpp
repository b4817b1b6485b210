#include "pagelib/devicetestpages.h"

#include "prodbench.h"

#include <QVBoxLayout>

cDeviceContainerTest::cDeviceContainerTest(QWidget *parent)
    : cPlainPage(tr("Tests"), tr("Production test plans will be run here."), parent) {}

cDeviceTestPage::cDeviceTestPage(QWidget *parent) : QWidget(parent), m_bench(new cProdBench(this))
{
    setObjectName(QStringLiteral("deviceTestPage"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_bench);
}

cDeviceTestPage::~cDeviceTestPage() = default;

void cDeviceTestPage::setActive(bool active)
{
    m_active = active;
    // Trackers plugged in while the page is shown appear by themselves.
    m_bench->setScanning(active);
}
