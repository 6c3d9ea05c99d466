// A bound on the work of a call into the media library counts the processor
// time of the thread that armed it: a thread that waits without working
// (starved by a busy machine, or waiting for its input) never reaches it,
// however long it waits; a thread that works does.

#include "services/multimedia/media/work_deadline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "tests/support/test_env.h"

namespace mm = mev::svc::multimedia;
using namespace std::chrono_literals;

namespace {

TEST(WorkDeadline, PassesWithTheArmedThreadsWorkNotWithTheTimeItWaits) {
  constexpr int LIMIT_MS = 50;
  mm::Work_Deadline deadline;
  EXPECT_FALSE(deadline.passed()) << "passed before it was armed";

  std::mutex lock;
  std::condition_variable wake;
  bool armed = false;
  bool work = false;
  bool passed_while_working = false;
  std::thread worker([&] {
    deadline.arm(LIMIT_MS);
    std::unique_lock<std::mutex> guard(lock);
    armed = true;
    wake.notify_all();
    // Waits without working until told to work.
    wake.wait(guard, [&] { return work; });
    guard.unlock();
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (!deadline.passed() && std::chrono::steady_clock::now() < until) {
    }
    passed_while_working = deadline.passed();
  });
  {
    std::unique_lock<std::mutex> guard(lock);
    ASSERT_TRUE(wake.wait_for(guard, 10s, [&] { return armed; }));
  }
  // Four times its limit goes by while the armed thread waits: the passing
  // time is what this test gives the deadline.
  std::this_thread::sleep_for(std::chrono::milliseconds(4 * LIMIT_MS));
  EXPECT_FALSE(deadline.passed()) << "the waiting thread reached its bound";
  {
    std::lock_guard<std::mutex> guard(lock);
    work = true;
  }
  wake.notify_all();
  worker.join();
  EXPECT_TRUE(passed_while_working);
  deadline.disarm();
  EXPECT_FALSE(deadline.passed());
}

}  // namespace
