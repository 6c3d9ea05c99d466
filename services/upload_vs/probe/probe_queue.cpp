/*
 * Runs probes one after another on a single thread, which want() starts when none is draining and
 * which ends once nothing waits.
 */
#include "services/upload_vs/probe/probe_queue.h"

#include <utility>

namespace bo::svc::upload {

Probe_Queue::Probe_Queue(Start_Thread start, Stopping stopping, Probe probe)
    : start_(std::move(start)), stopping_(std::move(stopping)), probe_(std::move(probe)) {}

void Probe_Queue::want(const Task_Ptr& task) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (!queued_.insert(task).second) return;
    waiting_.push_back(task);
    if (running_) return;
    running_ = true;
  }
  if (start_([this] { drain(); })) return;
  // Without a thread the files are not probed: they stay unmarked.
  std::lock_guard<std::mutex> guard(lock_);
  waiting_.clear();
  queued_.clear();
  running_ = false;
}

void Probe_Queue::drain() {
  for (;;) {
    Task_Ptr task;
    {
      std::lock_guard<std::mutex> guard(lock_);
      // The empty check and the reset of running_ share one lock, so a later want() starts a new
      // thread and its task is not stranded.
      if (waiting_.empty() || stopping_()) {
        waiting_.clear();
        queued_.clear();
        running_ = false;
        return;
      }
      task = waiting_.front().lock();
      // Once out of queued_, a task can be asked for again during its own probe.
      queued_.erase(waiting_.front());
      waiting_.pop_front();
    }
    if (task) probe_(*task);
  }
}

}  // namespace bo::svc::upload
