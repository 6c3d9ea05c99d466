/*
 * Runs jobs on threads that the registry keeps until they are joined. Each entry pairs a thread
 * with a done flag, which the thread sets under lock_ as its last use of the lock. take moves
 * entries out under that lock and the callers join them after releasing it, because a thread needs
 * the lock to finish.
 */
#include "services/upload_pl/runner/thread_registry.h"

#include <exception>

#include "common/log/log_manager.h"

namespace mev::svc::upload_pl {

Thread_Registry::~Thread_Registry() { join_everything(); }

// The lock is held from making the thread until its entry is stored, so even a job that ends at
// once can set done only when the entry is in the list.
bool Thread_Registry::spawn(std::function<void()> job) {
  reap();
  auto done = std::make_shared<bool>(false);
  std::lock_guard<std::mutex> guard(lock_);
  try {
    std::thread thread([this, done, job = std::move(job)] {
      try {
        // An exception that left the thread function would terminate the process, so both handlers
        // log it and let done be set.
        job();
      } catch (const std::exception& e) {
        bo_log(bo::common::LM_ERROR, "Thread_Registry::spawn: a thread failed: %s\n", e.what());
      } catch (...) {
        bo_log(bo::common::LM_ERROR, "Thread_Registry::spawn: a thread failed\n");
      }
      {
        std::lock_guard<std::mutex> g(lock_);
        *done = true;
      }
      ended_.notify_all();
    });
    entries_.push_back({std::move(thread), done});
  } catch (const std::system_error& e) {
    bo_log(bo::common::LM_ERROR, "Thread_Registry::spawn: no thread: %s\n", e.what());
    return false;
  }
  return true;
}

// The caller must hold lock_. The calling thread's own entry stays, since a thread cannot join
// itself.
std::vector<Thread_Registry::Entry> Thread_Registry::take(bool every_one) {
  std::vector<Entry> taken;
  const auto self = std::this_thread::get_id();
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->thread.get_id() != self && (every_one || *it->done)) {
      taken.push_back(std::move(*it));
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
  return taken;
}

void Thread_Registry::reap() {
  std::vector<Entry> ended;
  {
    std::lock_guard<std::mutex> guard(lock_);
    ended = take(false);
  }
  for (auto& e : ended) e.thread.join();
}

bool Thread_Registry::join_all(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const auto self = std::this_thread::get_id();
  std::unique_lock<std::mutex> guard(lock_);
  auto others_ended = [&] {
    for (const auto& e : entries_) {
      if (e.thread.get_id() != self && !*e.done) return false;
    }
    return true;
  };
  const bool all = ended_.wait_until(guard, deadline, others_ended);
  // After a time-out this still collects the threads that did end; the others stay for a later
  // join.
  std::vector<Entry> ended = take(false);
  guard.unlock();
  for (auto& e : ended) e.thread.join();
  return all;
}

void Thread_Registry::join_everything() {
  std::vector<Entry> all;
  {
    std::lock_guard<std::mutex> guard(lock_);
    all = take(true);
  }
  for (auto& e : all) e.thread.join();
}

std::size_t Thread_Registry::size() const {
  std::lock_guard<std::mutex> guard(lock_);
  return entries_.size();
}

}  // namespace mev::svc::upload_pl
