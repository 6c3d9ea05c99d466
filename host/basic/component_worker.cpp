/*
 * Runs posted work on a pump's worker thread and lets another thread cut it short. One mutex
 * guards the stop flag, the attached transfer and the sender, and waits sleep on a condition
 * variable tied to it. A stop raises the flag and cancels the transfer under that mutex, then
 * wakes the waiters, and only then stops the pump.
 */
#include "host/basic/component_worker.h"

#include "common/log/log_manager.h"
#include "common/net/http_client.h"
#include "host/basic/steady_ms.h"

namespace mev::svc::basic {

Component_Worker::Component_Worker(std::string pump_name)
    : name_(std::move(pump_name)), sender_(Host_Link::instance().sender()) {}

Component_Worker::~Component_Worker() { stop(); }

bool Component_Worker::start() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = false;
  }
  if (pump_.prepare(1, 1, 1, name_.c_str()) != 0 || pump_.start() != 0) {
    bo_log(bo::common::LM_ERROR, "%s: prepare mpm error\n", name_.c_str());
    return false;
  }
  return true;
}

void Component_Worker::request_stop() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
    // Cancelled under the lock: detach() needs the same lock, so the client cannot be detached and
    // destroyed in the middle of this call.
    if (client_) client_->cancel();
  }
  wake_.notify_all();
  // Stopped without the join (stop() joins it).
  pump_.stop(0);
}

void Component_Worker::stop() {
  request_stop();
  pump_.stop(1);
  pump_.fini();
  std::lock_guard<std::mutex> guard(lock_);
  // Lowered only after the join; sooner, work still running could begin a new wait or transfer and
  // hold the join up.
  stopping_ = false;
}

bool Component_Worker::post(std::function<void()> work) {
  if (pump_.dispatch(std::move(work)) == 0) return true;
  bo_log(bo::common::LM_ERROR, "Mpm::dispatch:too many handler pending in io service\n");
  return false;
}

// until() runs with lock_ held, and the mutex is not recursive, so it must not call stopping(),
// sender() or wake(). A met condition and a passed deadline both return true.
bool Component_Worker::wait_until(int64_t due_ms, const std::function<bool()>& until) {
  std::unique_lock<std::mutex> guard(lock_);
  while (!stopping_) {
    if (until && until()) return true;
    const int64_t left = due_ms - steady_ms();
    if (left <= 0) return true;
    // May wake early, so the time left is worked out again: due at 5000 and woken at 4200, it
    // sleeps up to 800 ms more.
    wake_.wait_for(guard, std::chrono::milliseconds(left));
  }
  return false;
}

bool Component_Worker::pause(int ms, const std::function<bool()>& until) {
  return wait_until(steady_ms() + ms, until);
}

bool Component_Worker::stopping() const {
  std::lock_guard<std::mutex> guard(lock_);
  return stopping_;
}

// The empty lock waits out a thread that has tested until() but is not asleep yet, which would
// otherwise miss the notification.
void Component_Worker::wake() {
  { std::lock_guard<std::mutex> guard(lock_); }
  wake_.notify_all();
}

bool Component_Worker::attach(bo::common::WinInet_Http* client,
                              const std::function<bool()>& refuse) {
  std::lock_guard<std::mutex> guard(lock_);
  // Tested under the lock that request_stop() takes: either the stop finds the client and cancels
  // it, or the client is turned away here.
  if (stopping_ || (refuse && refuse())) return false;
  client_ = client;
  return true;
}

void Component_Worker::detach() {
  std::lock_guard<std::mutex> guard(lock_);
  client_ = nullptr;
}

void Component_Worker::cancel_attached() {
  std::lock_guard<std::mutex> guard(lock_);
  if (client_) client_->cancel();
}

void Component_Worker::set_sender(Sender sender) {
  std::lock_guard<std::mutex> guard(lock_);
  sender_ = std::move(sender);
}

Sender Component_Worker::sender() const {
  std::lock_guard<std::mutex> guard(lock_);
  return sender_;
}

int Component_Worker::send(const char* message, std::intptr_t p2, std::intptr_t p3,
                           std::intptr_t p4) const {
  // The sender is copied first, so the callback runs without the lock and may call back into this
  // object.
  const Sender s = sender();
  return s ? s(message, 0, p2, p3, p4) : -1;
}

}  // namespace mev::svc::basic
