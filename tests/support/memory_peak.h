#pragma once
// Peak memory of the test process, for tests that bound how much memory a
// piece of work may take (measure before and after; the difference is what
// the work added to the peak).

namespace aro::test {

// The process's peak memory so far, in KiB. Normally the peak resident
// size. Under AddressSanitizer the resident size also holds the shadow
// memory and the quarantine of freed blocks, which grow with the work done
// without being the program's own; there it is the peak of heap in use.
long peak_memory_kib();

}  // namespace aro::test
