#pragma once
// The counter arrays of the plug-ins that count, in the order each creates
// them (the statistics object reports them in name order).

#include <vector>

#include "common/stat/cstat.h"

namespace bo::common {

// The window plug-in's "mev-gui-*" arrays.
const std::vector<CStat::Array>& gui_stat_arrays();
// The multimedia plug-in's filter arrays (three of them spelled "mev_gui-").
const std::vector<CStat::Array>& multimedia_stat_arrays();

}  // namespace bo::common
