#pragma once
// Time helpers shared by every component: the high-resolution counter,
// periods in counter ticks, and the local time stamp of logs and reports.

#include <cstdint>
#include <string>

namespace bo::common {

// The steady clock in nanoseconds; its frequency is
// counter_frequency() ticks per second.
uint64_t query_performance_counter();
uint64_t counter_frequency();

}  // namespace bo::common

namespace bo::utils {

// seconds converted to ticks of a counter running at frequency ticks per
// second: ((seconds x 1000000) / 1000) x frequency / 1000, computed without
// overflow; negative periods give 0 and results beyond 64 bits saturate.
uint64_t seconds_to_ticks(int64_t seconds, uint64_t frequency);
// The same at the frequency of query_performance_counter.
uint64_t seconds_to_ticks(int64_t seconds);

// Local time of t as "YYYY-MM-DD hh:mm:ss"; empty when t is negative or
// cannot be converted to local time.
std::string time_text(int64_t t);
// The same for the current time.
std::string time_text();

}  // namespace bo::utils
