// The multimedia plug-in's statistics object: its seven filter arrays.
// Nothing in the engine raises them yet; "internal.collect-stat" reports
// them through CStat::collect like every other plug-in's counters.

#include "common/stat/cstat.h"
#include "common/stat/stat_tables.h"

namespace bo::common {

CStat& CStat::instance() {
  static CStat stat(multimedia_stat_arrays());
  return stat;
}

}  // namespace bo::common
