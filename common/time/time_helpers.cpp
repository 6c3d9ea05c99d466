/*
 * Reads the steady clock as a tick count, converts seconds to ticks, and formats local times as
 * text. The counter and counter_frequency() must agree on the unit, because the one-argument
 * conversion relies on that frequency.
 */
#include "common/time/time_helpers.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace bo::common {

uint64_t query_performance_counter() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
}

uint64_t counter_frequency() { return 1000000000ull; }

}  // namespace bo::common

namespace bo::utils {

uint64_t seconds_to_ticks(int64_t seconds, uint64_t frequency) {
  if (seconds <= 0) return 0;
  using u128 = unsigned __int128;
  // The wide type holds the product before the last division: 10^10 seconds at 10^9 ticks per
  // second pass through 10^22, beyond 64 bits, yet give 10^19, which fits.
  const u128 ticks = (static_cast<u128>(seconds) * 1000000 / 1000) * frequency / 1000;
  return ticks > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(ticks);
}

uint64_t seconds_to_ticks(int64_t seconds) {
  return seconds_to_ticks(seconds, bo::common::counter_frequency());
}

std::string time_text(int64_t t) {
  // Times before 1970 count as not convertible, as the time stamps of
  // logs and reports have always treated them.
  if (t < 0) return {};
  const time_t tt = static_cast<time_t>(t);
  struct tm local {};
  if (!localtime_r(&tt, &local)) return {};
  char text[64];
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 print as 2024-01.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

std::string time_text() { return time_text(static_cast<int64_t>(std::time(nullptr))); }

}  // namespace bo::utils
