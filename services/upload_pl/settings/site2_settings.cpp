/*
 * Turns the deployment's configuration into one Site2_Settings and keeps it as a process-wide copy
 * under g_lock. The first request loads it, a reload replaces it as a whole, and callers get their
 * own copy, so a later reload does not change values they already hold.
 */
#include "services/upload_pl/settings/site2_settings.h"

#include <algorithm>
#include <mutex>

#include "common/config/deployment_settings.h"
#include "common/config/settings_catalogue.h"
#include "common/webapi/vesto_api_caller.h"

namespace mev::svc::upload_pl {
namespace {

namespace cfg = bo::config;

std::mutex g_lock;
Site2_Settings g_settings;
bool g_loaded = false;

std::string without_trailing_slash(std::string text) {
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

// Zero or less gives the fallback, and the result is capped at one hour: with fallback 500, 0
// becomes 500 and 7200000 becomes 3600000.
int clamp_ms(int64_t value, int64_t fallback) {
  if (value <= 0) value = fallback;
  return static_cast<int>(std::min<int64_t>(value, 3600000));
}

Site2_Settings read_settings() {
  Site2_Settings s;
  s.gateway = cfg::setting(cfg::settings::site2_gateway);
  s.web_base = without_trailing_slash(cfg::setting(cfg::settings::site2_web_base));
  s.login_base = without_trailing_slash(cfg::setting(cfg::settings::site2_login_base));
  s.api_base = without_trailing_slash(cfg::setting(cfg::settings::site2_api_base));
  s.gateway_app_key = cfg::setting(cfg::settings::site2_gateway_app_key);
  s.item_app_key = cfg::setting(cfg::settings::site2_item_app_key);
  s.io_timeout_ms = clamp_ms(cfg::setting_int(cfg::settings::upload_io_timeout_ms, 60000), 60000);
  // The socket GET waits 10 s at most; a shorter deployment time-out wins.
  s.get_timeout_ms = std::min(s.io_timeout_ms, 10000);
  s.turn_ms = clamp_ms(cfg::setting_int(cfg::settings::upload_turn_ms, 500), 500);
  // Zero is accepted here, meaning no pause, so clamp_ms does not fit; -5 becomes 0 and 90000
  // becomes 60000.
  s.retry_pause_ms = static_cast<int>(
      std::clamp<int64_t>(cfg::setting_int(cfg::settings::upload_retry_pause_ms, 1000), 0, 60000));
  {
    // Up to a day: a line may be down for long, but not for ever.
    const int64_t give_up = cfg::setting_int(cfg::settings::upload_give_up_ms, 600000);
    s.give_up_ms = static_cast<int>(give_up > 0 ? std::min<int64_t>(give_up, 86400000) : 600000);
  }
  const int64_t max_bytes = cfg::setting_int(cfg::settings::upload_task_file_max_bytes, 32ll << 20);
  s.task_file_max_bytes = max_bytes > 0 ? static_cast<uint64_t>(max_bytes) : 32ull << 20;
  return s;
}

}  // namespace

void reload_site2_settings() {
  cfg::reload_deployment_settings();
  // The values are read before g_lock is taken, so readers wait only for the move and see either
  // the old set or the new one.
  Site2_Settings s = read_settings();
  VesTo_Api_Caller::set_default_retry_pause_ms(s.retry_pause_ms);
  std::lock_guard<std::mutex> guard(g_lock);
  g_settings = std::move(s);
  g_loaded = true;
}

Site2_Settings site2_settings() {
  {
    std::lock_guard<std::mutex> guard(g_lock);
    if (g_loaded) return g_settings;
  }
  // The lock was released above because reload takes the same non-recursive mutex. Two first
  // callers may both load; the later result stays.
  reload_site2_settings();
  std::lock_guard<std::mutex> guard(g_lock);
  return g_settings;
}

}  // namespace mev::svc::upload_pl
