#pragma once
// CPU times of one thread of this process, for the pumps' statistics.

#include <sys/types.h>

#include <cstdint>

namespace bo::utils {

// All values in microseconds. creation_us is measured from the Unix epoch;
// exit_us stays 0 (only live threads can be read).
struct Thread_Times {
  int64_t creation_us = 0;
  int64_t exit_us = 0;
  int64_t kernel_us = 0;
  int64_t user_us = 0;
};

// Reads the times of the thread with kernel id `tid` (as gettid() gives it),
// which must belong to this process. 1 on success; -1 when the thread does
// not exist or its times cannot be read, with *out zeroed.
int thread_times(pid_t tid, Thread_Times* out);

}  // namespace bo::utils
