// Feeds arbitrary bytes, as an answer's head, to the reading of what a
// server's status and Retry-After ask of the upload services: no reading
// crashes, and the pause asked for is never negative nor longer than a day.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/net/answer_rule.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

bool in_range(int64_t ms) { return ms >= 0 && ms <= bo::net::MAX_RETRY_AFTER_MS; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string head(reinterpret_cast<const char*>(data), size);
  // A fixed now, so a date is judged the same way every run.
  constexpr std::time_t now = 1445412480;
  check(in_range(bo::net::retry_after_ms_of_head(head, now)));
  check(in_range(bo::net::retry_after_ms_of_line(head, now)));
  check(in_range(bo::net::retry_after_ms(head, now)));
  if (bo::net::head_asks_to_wait(head)) check(head.compare(0, 5, "HTTP/") == 0);
  return 0;
}
