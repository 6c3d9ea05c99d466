/*
 * Runs work on threads and keeps each one listed until it is taken out to be joined. start() lists
 * a thread with a flag that the thread sets under lock_ when its work is over, before it signals
 * ended_. The joining methods move entries out of the list under lock_ and join them after
 * releasing it, so no two callers join the same thread.
 */
#include "common/thread/thread_registry.h"

#include <exception>
#include <system_error>

#include "common/log/log_manager.h"

namespace bo::utils {

// The threads reach lock_ and ended_ through this, so they must be joined before the members go.
Thread_Registry::~Thread_Registry() { join_all(); }

bool Thread_Registry::start(std::function<void()> work, const void* group) {
  // Comes before lock_ is taken below: reap() locks it too, and the mutex is not recursive.
  reap();
  auto done = std::make_shared<bool>(false);
  // The new thread cannot mark itself done before its entry is listed: it
  // needs lock_ for that.
  std::lock_guard<std::mutex> guard(lock_);
  try {
    std::thread thread([this, done, work = std::move(work)] {
      // An exception leaving a thread's function would end the whole program; caught here, it also
      // lets the thread go on to mark itself done.
      try {
        work();
      } catch (const std::exception& e) {
        bo_log(bo::common::LM_ERROR, "Thread_Registry: a thread failed: %s\n", e.what());
      } catch (...) {
        bo_log(bo::common::LM_ERROR, "Thread_Registry: a thread failed\n");
      }
      {
        std::lock_guard<std::mutex> g(lock_);
        *done = true;
      }
      ended_.notify_all();
    });
    entries_.push_back({std::move(thread), done, group});
  } catch (const std::system_error& e) {
    bo_log(bo::common::LM_ERROR, "Thread_Registry::start: no thread: %s\n", e.what());
    return false;
  }
  return true;
}

std::vector<Thread_Registry::Entry> Thread_Registry::take_locked(bool every_one) {
  std::vector<Entry> taken;
  const auto self = std::this_thread::get_id();
  for (auto it = entries_.begin(); it != entries_.end();) {
    // A thread cannot join itself, so the caller's own entry stays listed.
    if (it->thread.get_id() != self && (every_one || *it->done)) {
      taken.push_back(std::move(*it));
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
  return taken;
}

std::vector<Thread_Registry::Entry> Thread_Registry::take_group_locked(const void* group) {
  std::vector<Entry> taken;
  const auto self = std::this_thread::get_id();
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->group == group && it->thread.get_id() != self) {
      taken.push_back(std::move(*it));
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
  return taken;
}

void Thread_Registry::join_group(const void* group) {
  // Threads without a group carry null, so a null here would match all of them.
  if (!group) return;
  std::vector<Entry> members;
  {
    std::lock_guard<std::mutex> guard(lock_);
    members = take_group_locked(group);
  }
  for (auto& e : members) e.thread.join();
}

bool Thread_Registry::others_ended_locked() const {
  const auto self = std::this_thread::get_id();
  for (const auto& e : entries_) {
    if (e.thread.get_id() != self && !*e.done) return false;
  }
  return true;
}

void Thread_Registry::reap() {
  std::vector<Entry> ended;
  {
    std::lock_guard<std::mutex> guard(lock_);
    ended = take_locked(false);
  }
  // A thread that has marked itself done has nothing left but to return.
  for (auto& e : ended) e.thread.join();
}

bool Thread_Registry::join_all(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> guard(lock_);
  // The wait releases lock_, which lets threads mark themselves done. After a time-out the ones
  // still running stay listed for a later call.
  const bool all = ended_.wait_for(guard, timeout, [this] { return others_ended_locked(); });
  std::vector<Entry> ended = take_locked(false);
  guard.unlock();
  for (auto& e : ended) e.thread.join();
  return all;
}

void Thread_Registry::join_all() {
  std::vector<Entry> all;
  {
    std::lock_guard<std::mutex> guard(lock_);
    all = take_locked(true);
  }
  // lock_ must be free here: a running thread needs it to mark itself done, so joining under it
  // would deadlock.
  for (auto& e : all) e.thread.join();
}

std::size_t Thread_Registry::count() const {
  std::lock_guard<std::mutex> guard(lock_);
  return entries_.size();
}

}  // namespace bo::utils
