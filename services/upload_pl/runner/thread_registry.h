#pragma once
// The owner of every thread of the service: task main threads, digest and
// piece threads, the uploaded-list refresh. Threads are started here and
// joined here, never detached: finished ones are joined at the next start
// or pulse, the rest with a bounded wait at stop and logout, and whatever
// is left when the module finishes.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace mev::svc::upload_pl {

class Thread_Registry {
 public:
  Thread_Registry() = default;
  ~Thread_Registry();
  Thread_Registry(const Thread_Registry&) = delete;
  Thread_Registry& operator=(const Thread_Registry&) = delete;

  // Runs job on a new thread; false when the thread could not be made.
  bool spawn(std::function<void()> job);
  // Joins the threads that have ended.
  void reap();
  // Waits at most timeout for the threads to end, joining each that does;
  // true when none is left. The calling thread is never waited for.
  bool join_all(std::chrono::milliseconds timeout);
  // Joins every thread however long it takes (the calling thread aside).
  void join_everything();
  // Threads not yet joined.
  std::size_t size() const;

 private:
  struct Entry {
    std::thread thread;
    std::shared_ptr<bool> done;  // written under lock_
  };

  // Takes the entries that ended (or all when every_one), leaving the rest.
  std::vector<Entry> take(bool every_one);

  mutable std::mutex lock_;
  std::condition_variable ended_;
  std::vector<Entry> entries_;
};

}  // namespace mev::svc::upload_pl
