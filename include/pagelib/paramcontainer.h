/*
 * Declares the parameter page, a cPlainPage that has only a constructor taking a parent.
 */
#pragma once
// The parameter page.
#include "pagelib/plainpage.h"

class cParamContainer : public cPlainPage
{
    Q_OBJECT
public:
    explicit cParamContainer(QWidget *parent = nullptr);
};
