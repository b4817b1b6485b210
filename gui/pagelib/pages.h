#pragma once
// The firmware, parameter and production pages the main window creates.
#include "pagelib/plainpage.h"
#include "pagelib/flashpage.h"
#include "pagelib/paramcontainer.h"
#include "pagelib/devicetestpages.h"
