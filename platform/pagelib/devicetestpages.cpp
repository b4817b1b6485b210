/*
 * Gives the two test pages their translated titles and placeholder texts through cPlainPage.
 */
#include "pagelib/devicetestpages.h"

cDeviceContainerTest::cDeviceContainerTest(QWidget *parent)
    : cPlainPage(tr("Tests"), tr("Production test plans will be run here."), parent) {}

cDeviceTestPage::cDeviceTestPage(QWidget *parent)
    : cPlainPage(tr("Tests-D"), tr("Engineering device tests will be run here."), parent) {}
