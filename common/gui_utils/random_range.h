#pragma once
// Pseudo-random integers for choices that need no secrecy (never for keys
// or tokens).

namespace bo::utils {

// A uniform integer in [low, high] (the bounds are swapped when given the
// wrong way round) from a minimal-standard generator (multiplier 48271,
// modulus 2147483647), one per thread, seeded from the performance counter.
int random_in_range(int low, int high);

}  // namespace bo::utils
