/*
 * Maps a kind to its table name and back through one array, whose order is the kind order: kind 2
 * reads k_tables[1], "embelish_video", and kind_of_table searches the same entries.
 */
#include "services/gui/works/db/works_tables.h"

namespace works_db {
namespace {

constexpr const char* k_tables[] = {"photos_mv", "embelish_video", "clip_video", "connect_video",
                                    "clipconnect_video"};

}  // namespace

const char* table_of_kind(int kind) {
  if (kind < k_first_kind || kind > k_last_kind) return nullptr;
  return k_tables[kind - k_first_kind];
}

int kind_of_table(std::string_view table) {
  for (int kind = k_first_kind; kind <= k_last_kind; ++kind)
    if (table == k_tables[kind - k_first_kind]) return kind;
  return 0;
}

}  // namespace works_db
