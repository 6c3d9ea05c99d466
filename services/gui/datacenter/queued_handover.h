#pragma once
// Qt's event queue runs a posted event after its posting, but it orders
// the two through futex-based locks that ThreadSanitizer does not see, so
// what the sender wrote before posting looks unordered with what the
// receiver reads. The sender posts while holding this lock and the
// receiver passes through it before it reads what was posted: the same
// order, made visible. Uncontended but for that instant.

#include <mutex>

class QueuedHandover {
 public:
  // Any thread: runs post (which posts or queues the work) under the lock.
  template <typename Post>
  void post(Post&& post) {
    std::lock_guard<std::mutex> guard(m_lock);
    post();
  }
  // The receiving thread, before it reads what was posted.
  void receive() { std::lock_guard<std::mutex> guard(m_lock); }

 private:
  std::mutex m_lock;
};
