#pragma once
// Helpers of the window shell's tests: waits that keep the UI thread's
// event loop turning, and the trace of the stand-in clients.

#include <QCoreApplication>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "services/gui/editing/qmain_client.h"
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

// Notes every notice the editing client hears in the stand-ins' trace
// (with on false: stops).
inline void trace_editing_client(bool on) {
  QMainClient::setHostMessageObserver(
      on ? +[](QMainClient* c, int code, void* w1, void* w2,
               void* w3) { stub_trace::note(c, "QMainClient", code, w1, w2, w3); }
         : nullptr);
}

// "Client code" for each traced entry, in order.
inline std::vector<std::string> traced() {
  std::vector<std::string> out;
  for (const auto& e : stub_trace::entries())
    out.push_back(e.client + " " + std::to_string(e.code));
  return out;
}

}  // namespace shell_test
