/*
 * Builds the pauses from their defaults and overrides them with the key=value pairs of an
 * environment variable. A pair that cannot be used is skipped and the rest still count.
 */
#include "services/upload_vs/controller/timing.h"

#include <charconv>
#include <cstdlib>
#include <string>
#include <vector>

#include "services/upload_vs/util/split_text.h"

namespace bo::svc::upload {

Timing Timing::from_environment() {
  Timing t;
  const char* text = std::getenv("ARO_UPLOAD_VS_TIMING");
  if (!text) return t;
  std::vector<std::string> pairs;
  split_text(text, pairs, ",");
  for (const std::string& pair : pairs) {
    const auto eq = pair.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = pair.substr(0, eq);
    const std::string value = pair.substr(eq + 1);
    int v = 0;
    auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
    // The number must fill the whole value and not be negative: "retry_ms=5,md5_ms=2x,check_ms=-1"
    // changes retry_ms alone. An empty or overflowing value fails through ec.
    if (ec != std::errc() || p != value.data() + value.size() || v < 0) continue;
    if (key == "retry_ms") t.retry_ms = v;
    if (key == "check_ms") t.check_interval_ms = v;
    if (key == "check_rounds" && v > 0) t.check_rounds = v;
    if (key == "md5_ms") t.md5_pause_ms = v;
    if (key == "api_retry_ms") t.api_retry_ms = v;
  }
  return t;
}

}  // namespace bo::svc::upload
