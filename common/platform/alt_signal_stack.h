#pragma once
// An alternate signal stack for the calling thread, so that a handler
// installed with SA_ONSTACK still runs when the thread's own stack is used
// up (a runaway recursion). It is in place while the object lives; a thread
// that already has one keeps it and the object then does nothing. An
// object destroyed on another thread leaves the stack in place (its memory
// is then never given back), since only its own thread can take it away.

#include <pthread.h>

#include <cstddef>

namespace bo::platform {

class Alt_Signal_Stack {
 public:
  // Room for a crash handler that walks the stack and formats its record.
  static constexpr std::size_t size_bytes = 64 * 1024;

  Alt_Signal_Stack();
  ~Alt_Signal_Stack();
  Alt_Signal_Stack(const Alt_Signal_Stack&) = delete;
  Alt_Signal_Stack& operator=(const Alt_Signal_Stack&) = delete;

  // True when this object put the stack in place.
  bool installed() const { return block_ != nullptr; }

  // Whether the calling thread has an alternate signal stack.
  static bool thread_has_one();

 private:
  void* block_ = nullptr;
  std::size_t block_bytes_ = 0;
  pthread_t owner_{};
};

}  // namespace bo::platform
