#pragma once
// The memory one decode allocates, counted by the picture decoder's own
// malloc and its kin, which hand every block on to the C library's: from
// beginCountingAllocations(), what the blocks allocated since take less what
// the blocks freed took (their usable sizes). An allocation that would take
// it past the most fails, as one does when memory runs out. Memory the
// process held before (its libraries, what the C library keeps for reuse)
// and address space only reserved count for nothing. Not in a sanitizer's
// build, whose allocator takes those names: nothing is counted there.

#include <cstdint>

void beginCountingAllocations(uint64_t most_bytes);

// Stops counting; whether an allocation failed for the most since the
// beginning.
bool endCountingAllocations();
