#pragma once
// What the service tells the window layer on its own, as command packets in
// "service-name.gui.upload-vs": the uploading list after a reload, the
// progress of the tasks, the finished list and commits. Packets are built
// from copies of the lists and sent with no lock held; progress packets
// leave in the order they were built.

#include <atomic>
#include <deque>
#include <mutex>
#include <string>

#include "services/upload_vs/tasks/uploading_task.h"

namespace bo::svc::upload {

class Vesto_Upload_Ctrl;

class Notifier {
 public:
  explicit Notifier(Vesto_Upload_Ctrl& ctrl) : ctrl_(ctrl) {}
  Notifier(const Notifier&) = delete;
  Notifier& operator=(const Notifier&) = delete;

  // The window message; dropped unless the window layer is linked.
  void send_gui_message(const std::string& text);
  // The list packets of at most 100 tasks each.
  void sync_upload_list();
  // The progress packet: running tasks every time, the others once per
  // status change. While another thread is sending progress, that thread
  // sends this packet too, right after its own, and this call returns first.
  void push_progress();
  // Asks for a progress packet from a place that holds a lock; it is sent
  // by flush_progress once that is released.
  void request_progress() { progress_wanted_ = true; }
  void flush_progress();
  // The finished file's text, sent whether or not the window layer is linked.
  void send_finished_list(const std::string& file_text);

 private:
  void send_waiting_progress();

  Vesto_Upload_Ctrl& ctrl_;
  std::atomic<bool> progress_wanted_{false};
  // Progress packets are built one at a time (under build_lock_), wait in
  // outgoing_ in the order they were built and leave in that order. Each
  // packet is sent after its lock is released, so two threads that push at
  // once (a pulse and the worker that finishes a task) could otherwise hand
  // their packets over the wrong way round: the window layer would take the
  // older state for the last one, and a task that has left the list is
  // never reported again.
  std::mutex build_lock_;
  std::mutex outgoing_lock_;
  std::deque<std::string> outgoing_;
  // Set while one thread sends what waits; the others leave their packets
  // to it instead of waiting (a send may come back into the module on the
  // same thread).
  std::atomic<bool> sending_{false};
};

// The text of the commit packet of a task.
std::string build_commit(const UploadingTask& task);

}  // namespace bo::svc::upload
