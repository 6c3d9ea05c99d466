/*
 * Two locks split the work: lock_ guards the thread and its flags, write_lock_ the writing. kick()
 * raises kicked_, run() consumes it and calls write_marked(), which flush() calls directly. Marks
 * stay set until write_marked() or forget() clears them.
 */
#include "services/upload_pl/controller/list_saver.h"

#include <utility>

namespace mev::svc::upload_pl {

List_Saver::List_Saver(std::function<void()> write_uploading, std::function<void()> write_uploaded)
    : write_uploading_(std::move(write_uploading)), write_uploaded_(std::move(write_uploaded)) {}

List_Saver::~List_Saver() { stop(); }

void List_Saver::kick() {
  if (!marked()) return;
  std::lock_guard<std::mutex> guard(lock_);
  if (stopping_) return;
  kicked_ = true;
  if (!thread_.joinable()) {
    thread_ = std::thread([this] { run(); });
  } else {
    wake_.notify_one();
  }
}

void List_Saver::flush() { write_marked(); }

void List_Saver::forget() {
  std::lock_guard<std::mutex> guard(write_lock_);
  uploading_ = false;
  uploaded_ = false;
}

void List_Saver::stop() {
  std::thread ending;
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
    wake_.notify_one();
    // Taken out under lock_ but joined without it, since run() must lock again after a write to
    // see stopping_.
    ending.swap(thread_);
  }
  if (ending.joinable()) ending.join();
  std::lock_guard<std::mutex> guard(lock_);
  stopping_ = false;
  kicked_ = false;
}

void List_Saver::run() {
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    wake_.wait(guard, [this] { return kicked_ || stopping_; });
    // Tested before kicked_, so a pending kick is dropped while its marks remain for a later
    // flush.
    if (stopping_) return;
    kicked_ = false;
    // A kick during the write sets kicked_, so the next wait returns at once.
    guard.unlock();
    write_marked();
    guard.lock();
  }
}

void List_Saver::write_marked() {
  std::lock_guard<std::mutex> guard(write_lock_);
  // A mark is taken before its snapshot: a change made during the write
  // marks the list again for the next one.
  if (uploading_.exchange(false)) write_uploading_();
  if (uploaded_.exchange(false)) write_uploaded_();
}

}  // namespace mev::svc::upload_pl
