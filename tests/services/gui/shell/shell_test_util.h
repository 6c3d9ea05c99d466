#pragma once
// Helpers of the window shell's tests: waits that keep the UI thread's
// event loop turning, and the trace of the stand-in clients.

#include <QCoreApplication>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "services/gui/stubs/host_message_trace.h"
#include "tests/support/qt_pump.h"
#include "tests/support/test_env.h"

namespace shell_test {

using aro::test::pump_until;

// Runs f on a new thread and joins it; the thread's id.
inline std::thread::id on_worker(const std::function<void()>& f) {
  std::thread::id id;
  std::thread t([&] {
    id = std::this_thread::get_id();
    f();
  });
  t.join();
  return id;
}

// "Client code" for each traced entry, in order.
inline std::vector<std::string> traced() {
  std::vector<std::string> out;
  for (const auto& e : stub_trace::entries())
    out.push_back(e.client + " " + std::to_string(e.code));
  return out;
}

}  // namespace shell_test
