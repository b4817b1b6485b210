/*
 * The parameters page: a plain page with this title and description.
 */
#include "pagelib/paramcontainer.h"

cParamContainer::cParamContainer(QWidget *parent)
    : cPlainPage(tr("Parameters"), tr("The parameters of a connected tracker will be read, edited and written here."), parent) {}

