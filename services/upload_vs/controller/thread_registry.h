#pragma once
// The threads of the upload service: every task thread and slice worker is
// started here and joined here, never detached. Finished threads are joined
// when the next one starts; stopping the service waits for the rest.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace bo::svc::upload {

class Thread_Registry {
 public:
  Thread_Registry() = default;
  ~Thread_Registry();
  Thread_Registry(const Thread_Registry&) = delete;
  Thread_Registry& operator=(const Thread_Registry&) = delete;

  // Runs work on a new thread; false when no thread could be made.
  bool start(std::function<void()> work);
  // Waits until every thread but the calling one has ended or the time-out
  // passed, and joins those that ended; true when none is left running.
  bool join_all(std::chrono::milliseconds timeout);
  // Joins every thread but the calling one, however long they take.
  void join_all();
  // Threads started and not yet joined.
  std::size_t count();

 private:
  struct Entry {
    std::thread thread;
    bool done = false;
  };
  // Joins the entries that have ended (not the calling thread's); under lock_.
  void reap_locked(std::unique_lock<std::mutex>& guard);

  std::mutex lock_;
  std::condition_variable ended_;
  std::list<std::shared_ptr<Entry>> entries_;
};

}  // namespace bo::svc::upload
