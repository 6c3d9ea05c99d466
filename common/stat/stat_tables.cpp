/*
 * Supplies the array names and sizes from which CStat objects are built. Each table is built on
 * the first call and lives until the program ends, so the returned reference stays valid.
 */
#include "common/stat/stat_tables.h"

namespace bo::common {

const std::vector<CStat::Array>& gui_stat_arrays() {
  static const std::vector<CStat::Array> arrays = {
      {"mev-gui-image-mv", 2},
      {"mev-gui-enhance-video", 2},
      {"mev-gui-cut-video", 2},
      {"mev-gui-merge-video", 2},
      {"mev-gui-login", 6},
      {"mev-gui-tmp-image-mv", 12},
      {"mev-gui-tmp-enhance-video", 18},
      {"mev-gui-tmp-cut-video", 13},
      {"mev-gui-tmp-merge-video", 11},
      {"mev-gui-tmp-upload", 14},
      {"mev-gui-tmp-works", 6},
  };
  return arrays;
}

const std::vector<CStat::Array>& multimedia_stat_arrays() {
  // CStat::increase() ignores unknown names without a word, so callers must use these exact
  // spellings, hyphen or underscore.
  static const std::vector<CStat::Array> arrays = {
      {"mev-gui-tmp-filter-theme", 12},    {"mev-gui-tmp-filter-color", 12},
      {"mev-gui-tmp-filter-border", 12},   {"mev-gui-tmp-filter-music", 10},
      {"mev_gui-tmp-filter-subtitle", 48}, {"mev_gui-tmp-filter-animation", 12},
      {"mev_gui-tmp-filter-sound", 12},
  };
  return arrays;
}

}  // namespace bo::common
