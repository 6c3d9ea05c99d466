#pragma once
// What the basic service's components share: a pump with one worker
// thread, waits that a stop cuts short, the HTTP transfer in progress that
// a stop cancels, and the sender of their messages.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "common/pump/mpm.h"
#include "host/basic/host_link.h"

namespace bo::common {
class WinInet_Http;
}

namespace mev::svc::basic {

class Component_Worker {
 public:
  explicit Component_Worker(std::string pump_name);
  ~Component_Worker();
  Component_Worker(const Component_Worker&) = delete;
  Component_Worker& operator=(const Component_Worker&) = delete;

  // Prepares and starts the pump; false (logged) when it cannot.
  bool start();
  // Stops what runs: the attached transfer is cancelled, waits end, the
  // worker is joined. Afterwards direct calls work again.
  void stop();
  // The first half of stop(), without the join: the attached transfer is
  // cancelled, waits end, nothing more is taken and the worker ends by
  // itself once its work in hand returns. A component with two workers
  // that may wait for each other tells both before it joins one, and the
  // program's stop tells every worker at its beginning, so that they end
  // side by side instead of one join after the other.
  void request_stop();
  // Queues work on the worker; false (logged) when it cannot be posted.
  bool post(std::function<void()> work);

  // Waits until due_ms of the steady clock, or until until() holds (looked
  // at under the lock, after every wake()); false when a stop cut it short.
  bool wait_until(int64_t due_ms, const std::function<bool()>& until = nullptr);
  bool pause(int ms, const std::function<bool()>& until = nullptr);
  void wake();
  // True from the start of stop() until it returned: long work on the
  // worker looks at it and gives up.
  bool stopping() const;

  // The transfer in progress, cancelled by stop() and cancel_attached().
  // Not attached (false) while stopping or when refuse() holds under the lock.
  bool attach(bo::common::WinInet_Http* client, const std::function<bool()>& refuse = nullptr);
  void detach();
  void cancel_attached();

  // Guards the component's own fields shared between threads.
  std::mutex& mutex() const { return lock_; }

  void set_sender(Sender sender);
  Sender sender() const;
  int send(const char* message, std::intptr_t p2, std::intptr_t p3, std::intptr_t p4) const;

 private:
  std::string name_;
  bo::common::Mpm pump_;
  mutable std::mutex lock_;
  std::condition_variable wake_;
  bool stopping_ = false;
  bo::common::WinInet_Http* client_ = nullptr;
  Sender sender_;
};

}  // namespace mev::svc::basic
