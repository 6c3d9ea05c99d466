/*
 * Draws uniform integers from a generator that each thread creates and seeds on its first call, so
 * no lock is needed.
 */
#include "common/gui_utils/random_range.h"

#include <boost/random/linear_congruential.hpp>
#include <boost/random/uniform_int_distribution.hpp>
#include <utility>

#include "common/time/time_helpers.h"

namespace bo::utils {
namespace {

boost::random::minstd_rand& generator() {
  // The remainder lies between 0 and 2147483646, and 0 is replaced by 1.
  thread_local boost::random::minstd_rand engine([] {
    const auto seed = static_cast<boost::random::minstd_rand::result_type>(
        bo::common::query_performance_counter() % 2147483647ULL);
    // 0 would make the generator produce nothing but zeros.
    return seed == 0 ? 1u : seed;
  }());
  return engine;
}

}  // namespace

int random_in_range(int low, int high) {
  // The distribution requires its lower bound not to exceed the upper one.
  if (low > high) std::swap(low, high);
  boost::random::uniform_int_distribution<int> distribution(low, high);
  return distribution(generator());
}

}  // namespace bo::utils
