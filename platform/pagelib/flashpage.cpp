/*
 * Gives the firmware page its translated title and placeholder text.
 */
#include "pagelib/flashpage.h"

cFlashPage::cFlashPage(QWidget *parent)
    : cPlainPage(tr("Firmwares"), tr("Firmware and boot loader programming of a connected tracker will be done here."), parent) {}

