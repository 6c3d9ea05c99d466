#pragma once
// Writes the two task files away from the threads that change the lists. A
// change only marks its list; the pulse hands the marked lists to a thread
// of their own, and a flush writes them at once on the caller's thread. A
// burst of changes between two pulses (a task's token and digest, a run of
// commands over a long list) thus costs one write of each file, and a
// command never waits for the disk.
//
// Writes are serialised: each one takes its snapshot and writes it before
// the next begins, so the files always end with the latest snapshot.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace mev::svc::upload_pl {

class List_Saver {
 public:
  // The writers take their list's snapshot and write it.
  List_Saver(std::function<void()> write_uploading, std::function<void()> write_uploaded);
  ~List_Saver();
  List_Saver(const List_Saver&) = delete;
  List_Saver& operator=(const List_Saver&) = delete;

  void mark_uploading() { uploading_ = true; }
  void mark_uploaded() { uploaded_ = true; }
  bool marked() const { return uploading_.load() || uploaded_.load(); }
  // Has the thread write the marked lists (started on first use).
  void kick();
  // Writes the marked lists now, after any write in progress.
  void flush();
  // Forgets the marks without writing (the lists they were for are gone).
  void forget();
  // Ends the thread (a flush still works afterwards).
  void stop();

 private:
  void run();
  void write_marked();

  const std::function<void()> write_uploading_;
  const std::function<void()> write_uploaded_;
  std::atomic<bool> uploading_{false};
  std::atomic<bool> uploaded_{false};
  std::mutex write_lock_;  // one write at a time

  std::mutex lock_;  // kicked_, stopping_, thread_
  std::condition_variable wake_;
  bool kicked_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace mev::svc::upload_pl
