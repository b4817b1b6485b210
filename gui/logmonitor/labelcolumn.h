#pragma once
// The statistics tables have no header to drag: these helpers let the user
// widen the label column by dragging its right edge (double click fits it to
// the labels) and show every label in full as its tool tip.
#include "vkgui_global.h"

class QTableView;
class QTableWidget;

namespace vkpanel {
VKGUI_EXPORT void makeLabelColumnAdjustable(QTableView *table);
VKGUI_EXPORT void setLabelToolTips(QTableWidget *table);
} // namespace vkpanel
