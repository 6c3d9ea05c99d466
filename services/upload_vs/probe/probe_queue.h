#pragma once
// The files of tasks probed for their quality class off the uploads' way:
// one thread of the service probes them in turn, as they are asked for,
// and no upload waits for its probe (the class only marks the task for
// the window and the statistics). A stop ends the probe under way (the
// prober's cut) and drops the rest.

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>

#include "services/upload_vs/tasks/uploading_task.h"

namespace bo::svc::upload {

class Probe_Queue {
 public:
  // Starts the queue's thread (the service's, joined with the others);
  // false when none could be made.
  using Start_Thread = std::function<bool(std::function<void()>)>;
  // Whether the service stops: the queue drops what waits.
  using Stopping = std::function<bool()>;
  // Probes one task's file.
  using Probe = std::function<void(UploadingTask&)>;

  Probe_Queue(Start_Thread start, Stopping stopping, Probe probe);
  Probe_Queue(const Probe_Queue&) = delete;
  Probe_Queue& operator=(const Probe_Queue&) = delete;

  // The task's file is probed once the files asked for before it are; a
  // task asked for again while it waits is probed once.
  void want(const Task_Ptr& task);

 private:
  void drain();

  Start_Thread start_;
  Stopping stopping_;
  Probe probe_;
  std::mutex lock_;
  std::deque<std::weak_ptr<UploadingTask>> waiting_;
  std::set<std::weak_ptr<UploadingTask>, std::owner_less<std::weak_ptr<UploadingTask>>> queued_;
  bool running_ = false;  // a thread drains the queue
};

}  // namespace bo::svc::upload
