#pragma once
// The kinds of work and their tables in the works database. A kind is the
// editing feature that made the work (FeatureType 1 to 5); no other value
// names a table, and table names reach SQL texts only from this map.

#include <string_view>

namespace works_db {

inline constexpr int k_first_kind = 1;
inline constexpr int k_last_kind = 5;

// The table of a kind, or null for any other value.
const char* table_of_kind(int kind);
// The kind whose table has this name, or 0.
int kind_of_table(std::string_view table);

}  // namespace works_db
