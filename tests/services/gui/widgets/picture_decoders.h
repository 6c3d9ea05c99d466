#pragma once
// The picture decoder processes a program started, as the system shows
// them.

#include <sys/types.h>
#include <unistd.h>

#include <vector>

namespace aro::test {

// The pids of parent's children that run aro_picture_decoder and have not
// ended, in rising order.
std::vector<pid_t> picture_decoder_pids(pid_t parent = ::getpid());

// Whether each of the processes has ended (gone, or a zombie).
bool all_ended(const std::vector<pid_t>& pids);

// The threads of process pid (0 when it is gone).
int thread_count(pid_t pid);

// The pages process pid has had mapped on first touch (its minor faults);
// -1 when it is gone.
long minor_faults(pid_t pid);

// Whether every thread of process pid sleeps (waits for its input, not
// working nor waiting to work).
bool all_asleep(pid_t pid);

}  // namespace aro::test
