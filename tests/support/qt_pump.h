#pragma once
// Waits of the Qt tests that keep the UI thread's event loop turning while
// they wait (header only: it is included by Qt tests alone).

#include <chrono>
#include <functional>

#include <QCoreApplication>

#include "tests/support/test_env.h"

namespace aro::test {

// Waits for pred while the calling (UI) thread handles its events.
inline bool pump_until(const std::function<bool()>& pred,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  return wait_for(
      [&] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return pred();
      },
      timeout);
}

}  // namespace aro::test
