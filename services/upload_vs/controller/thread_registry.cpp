/*
 * Keeps a list of started threads, each with a done flag that the thread itself sets under lock_
 * once its work is over. Starting a thread first joins those whose flag is set; join_all waits on
 * ended_ for the flags, then joins. A calling thread's own entry is passed over, because a thread
 * cannot join itself.
 */
#include "services/upload_vs/controller/thread_registry.h"

#include <vector>

namespace bo::svc::upload {

Thread_Registry::~Thread_Registry() { join_all(); }

void Thread_Registry::reap_locked(std::unique_lock<std::mutex>& guard) {
  std::vector<std::shared_ptr<Entry>> ended;
  const auto self = std::this_thread::get_id();
  for (auto it = entries_.begin(); it != entries_.end();) {
    if ((*it)->done && (*it)->thread.get_id() != self) {
      ended.push_back(*it);
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
  if (ended.empty()) return;
  // A thread that has set its flag has nothing left to do but return.
  guard.unlock();
  // The entries are already off entries_, so another caller that gets lock_ now cannot join the
  // same thread twice.
  for (auto& e : ended) {
    if (e->thread.joinable()) e->thread.join();
  }
  guard.lock();
}

bool Thread_Registry::start(std::function<void()> work) {
  auto entry = std::make_shared<Entry>();
  std::unique_lock<std::mutex> guard(lock_);
  reap_locked(guard);
  try {
    // The thread cannot finish before its entry is listed: it needs lock_
    // to mark itself done.
    entry->thread = std::thread([this, entry, work = std::move(work)] {
      try {
        // An exception leaving a thread's function would end the process; caught here, it still
        // lets the flag be set.
        work();
      } catch (...) {
      }
      std::lock_guard<std::mutex> g(lock_);
      entry->done = true;
      ended_.notify_all();
    });
  } catch (...) {
    return false;
  }
  entries_.push_back(entry);
  return true;
}

bool Thread_Registry::join_all(std::chrono::milliseconds timeout) {
  const auto self = std::this_thread::get_id();
  std::unique_lock<std::mutex> guard(lock_);
  auto all_done = [&] {
    for (const auto& e : entries_) {
      if (!e->done && e->thread.get_id() != self) return false;
    }
    return true;
  };
  ended_.wait_for(guard, timeout, all_done);
  reap_locked(guard);
  // reap_locked gave lock_ up for its joins, and a thread may have been started meanwhile, so the
  // flags are looked at again.
  return all_done();
}

void Thread_Registry::join_all() {
  const auto self = std::this_thread::get_id();
  std::unique_lock<std::mutex> guard(lock_);
  ended_.wait(guard, [&] {
    for (const auto& e : entries_) {
      if (!e->done && e->thread.get_id() != self) return false;
    }
    return true;
  });
  reap_locked(guard);
}

std::size_t Thread_Registry::count() {
  std::lock_guard<std::mutex> guard(lock_);
  return entries_.size();
}

}  // namespace bo::svc::upload
