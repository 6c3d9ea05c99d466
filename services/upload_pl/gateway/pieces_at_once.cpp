#include "services/upload_pl/gateway/pieces_at_once.h"

#include <algorithm>
#include <cmath>

namespace mev::svc::upload_pl {

int pieces_at_once(uint64_t piece_bytes, int64_t bytes_per_second,
                   std::chrono::milliseconds answer_wait, int most) {
  most = std::max(most, 1);
  if (bytes_per_second <= 0 || piece_bytes == 0) return most;
  const double crossing_s =
      static_cast<double>(piece_bytes) / static_cast<double>(bytes_per_second);
  const double wait_s =
      std::chrono::duration<double>(std::max(answer_wait, k_least_answer_wait)).count();
  // Each piece keeps the line busy for its crossing out of every crossing
  // and wait: n of them side by side fill a share n * crossing / (crossing
  // + wait) of it.
  const double needed = std::ceil(0.95 * (crossing_s + wait_s) / crossing_s);
  return static_cast<int>(std::clamp(needed, 1.0, static_cast<double>(most)));
}

}  // namespace mev::svc::upload_pl
