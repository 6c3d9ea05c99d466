// The window plug-in's statistics object: its "mev-gui-*" arrays.

#include "common/stat/cstat.h"
#include "common/stat/stat_tables.h"

namespace bo::common {

CStat& CStat::instance() {
  static CStat stat(gui_stat_arrays());
  return stat;
}

}  // namespace bo::common
