#include "common/platform/alt_signal_stack.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

namespace bo::platform {

bool Alt_Signal_Stack::thread_has_one() {
  stack_t current{};
  if (sigaltstack(nullptr, &current) != 0) return false;
  return !(current.ss_flags & SS_DISABLE);
}

Alt_Signal_Stack::Alt_Signal_Stack() {
  if (thread_has_one()) return;
  const long page = sysconf(_SC_PAGESIZE);
  const std::size_t guard = page > 0 ? static_cast<std::size_t>(page) : 4096;
  const std::size_t bytes = size_bytes + guard;
  void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return;
  // A handler that overruns its stack faults on the guard page instead of
  // writing over whatever lies below.
  mprotect(block, guard, PROT_NONE);
  stack_t stack{};
  stack.ss_sp = static_cast<char*>(block) + guard;
  stack.ss_size = size_bytes;
  stack.ss_flags = 0;
  if (sigaltstack(&stack, nullptr) != 0) {
    munmap(block, bytes);
    return;
  }
  block_ = block;
  block_bytes_ = bytes;
  owner_ = pthread_self();
}

Alt_Signal_Stack::~Alt_Signal_Stack() {
  if (!block_ || !pthread_equal(owner_, pthread_self())) return;
  stack_t off{};
  off.ss_flags = SS_DISABLE;
  // Only a stack that is no longer in use may be unmapped.
  if (sigaltstack(&off, nullptr) == 0) munmap(block_, block_bytes_);
}

}  // namespace bo::platform
