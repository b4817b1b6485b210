/*
 * Declares the two test pages, each a cPlainPage that has only a constructor taking an optional
 * parent.
 */
#pragma once
// The production test pages.
#include "pagelib/plainpage.h"

class cDeviceContainerTest : public cPlainPage
{
    Q_OBJECT
public:
    explicit cDeviceContainerTest(QWidget *parent = nullptr);
};
class cDeviceTestPage : public cPlainPage
{
    Q_OBJECT
public:
    explicit cDeviceTestPage(QWidget *parent = nullptr);
};
