#pragma once
// The picture decoder processes a test program started, as the system
// shows them.

#include <vector>

namespace aro::test {

// The pids of this program's children that run the picture decoder
// (ARO_PICTURE_DECODER) and have not ended, in rising order.
std::vector<int> picture_decoder_pids();

// The threads of process pid (0 when it is gone).
int thread_count(int pid);

}  // namespace aro::test
