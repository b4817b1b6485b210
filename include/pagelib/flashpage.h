/*
 * Declares the firmware page, a cPlainPage that has only a constructor taking a parent.
 */
#pragma once
// The firmware page.
#include "pagelib/plainpage.h"

class cFlashPage : public cPlainPage
{
    Q_OBJECT
public:
    explicit cFlashPage(QWidget *parent = nullptr);
};
