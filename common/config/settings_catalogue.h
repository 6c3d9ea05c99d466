#pragma once
// The deployment settings, declared once (settings_catalogue.inc). Call sites
// read a setting through its constant, never through a name written again:
//   bo::config::setting(bo::config::settings::product_base)

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bo::config {

struct Setting {
  std::string_view name;
  std::string_view default_value;
  std::string_view meaning;
};

namespace settings {
#define ARO_SETTING(id, def, meaning) inline constexpr Setting id{#id, def, meaning};
#include "common/config/settings_catalogue.inc"
#undef ARO_SETTING
}  // namespace settings

// Every setting, in the catalogue's order.
const std::vector<Setting>& setting_catalogue();

// The deployment's value of s, or its default.
std::string setting(const Setting& s);

// The value read as a whole decimal number; the default (or fallback when the
// default is no number either) when the value is not one.
int64_t setting_int(const Setting& s, int64_t fallback = 0);

// "true", "1", "yes" and "on" (any case) are true; anything else false.
bool setting_bool(const Setting& s);

}  // namespace bo::config
