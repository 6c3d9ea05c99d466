/*
 * Gives typed access to the catalogued settings. Each read asks deployment_setting for the text,
 * passing the entry's own default along, and the integer and boolean readers interpret that text
 * anew at each call.
 */
#include "common/config/settings_catalogue.h"

#include <charconv>

#include "common/config/deployment_settings.h"
#include "common/text/text_helpers.h"

namespace bo::config {
namespace {

// The whole text has to be one number that fits int64_t: "12x", " 12" and "+5" are all refused.
bool parse_int(std::string_view text, int64_t& out) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  auto result = std::from_chars(text.data(), end, out);
  return result.ec == std::errc() && result.ptr == end;
}

}  // namespace

const std::vector<Setting>& setting_catalogue() {
  static const std::vector<Setting> all = {
#define ARO_SETTING(id, def, meaning) settings::id,
#include "common/config/settings_catalogue.inc"
#undef ARO_SETTING
  };
  return all;
}

std::string setting(const Setting& s) {
  return deployment_setting(std::string(s.name), std::string(s.default_value));
}

int64_t setting_int(const Setting& s, int64_t fallback) {
  int64_t value = 0;
  if (parse_int(setting(s), value)) return value;
  // Reached when the deployed text is no number, so "12x" yields the catalogue's default.
  if (parse_int(s.default_value, value)) return value;
  return fallback;
}

bool setting_bool(const Setting& s) {
  std::string v = setting(s);
  bo::utils::to_lower(v.data(), static_cast<int>(v.size()));
  return v == "true" || v == "1" || v == "yes" || v == "on";
}

}  // namespace bo::config
