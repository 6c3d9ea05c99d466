#pragma once
// The owner of a module's threads. Every thread is started here and joined
// here, never detached: the ones that have ended are joined when the next
// one starts or at reap(), the rest with a bounded wait (join_all with a
// time-out) or an unbounded one (join_all, and the destructor). The calling
// thread is never waited for, so a registered thread may itself stop the
// others. Threads may belong to a group (a task's threads, say), whose
// members one of them can join.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace bo::utils {

class Thread_Registry {
 public:
  Thread_Registry() = default;
  ~Thread_Registry();
  Thread_Registry(const Thread_Registry&) = delete;
  Thread_Registry& operator=(const Thread_Registry&) = delete;

  // Joins the threads that have ended, then runs work on a new thread of
  // group (none when null); false when the thread could not be made. An
  // exception leaving work is logged.
  bool start(std::function<void()> work, const void* group = nullptr);
  // Joins every thread of group but the calling one, however long they take.
  void join_group(const void* group);
  // Joins the threads that have ended.
  void reap();
  // Waits at most timeout for the threads to end, joining each that did;
  // true when none is left running.
  bool join_all(std::chrono::milliseconds timeout);
  // Joins every thread, however long they take.
  void join_all();
  // Threads started and not yet joined.
  std::size_t count() const;

 private:
  struct Entry {
    std::thread thread;
    std::shared_ptr<bool> done;  // written under lock_
    const void* group = nullptr;
  };

  // Removes and returns the entries that ended (or all of them when
  // every_one), the calling thread's aside; under lock_.
  std::vector<Entry> take_locked(bool every_one);
  // Removes and returns the entries of group, the calling thread's aside;
  // under lock_.
  std::vector<Entry> take_group_locked(const void* group);
  // True when every thread but the calling one has ended; under lock_.
  bool others_ended_locked() const;

  mutable std::mutex lock_;
  std::condition_variable ended_;
  std::vector<Entry> entries_;
};

}  // namespace bo::utils
