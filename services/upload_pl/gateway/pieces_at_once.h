#pragma once
// How many of a run's pieces go at once. Pieces on their way side by side
// share the line, and a drop cuts every one of them off, each lost whole
// (the gateway takes no part of a piece); while a piece waits for its
// answer after the gateway took its bytes, the others keep the line busy.
// So as many go at once as keep a line busy through those waits, no more:
// a slow line whose pieces take long to cross against the answer's wait
// carries one or two at a time at the same speed, and loses that many at a
// drop instead of all of them; a fast one, or a far one, keeps them all.

#include <chrono>
#include <cstdint>

namespace mev::svc::upload_pl {

// The answer waits measured shorter than this count as this long: the
// wait is seen at looks this far apart.
inline constexpr std::chrono::milliseconds k_least_answer_wait{100};

// Pieces of piece_bytes at once on a line that carries bytes_per_second
// (0: not measured yet) with answer_wait from when the gateway took a
// piece's bytes to its answer: between 1 and most, enough that the line is
// busy 95 % of the time; most while the speed is not known.
int pieces_at_once(uint64_t piece_bytes, int64_t bytes_per_second,
                   std::chrono::milliseconds answer_wait, int most);

}  // namespace mev::svc::upload_pl
