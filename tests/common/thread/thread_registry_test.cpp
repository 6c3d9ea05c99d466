/*
 * Checks a registry that starts threads, counts those not yet joined, and joins them on request,
 * at a later start or in its destructor. A Gate keeps a thread running as long as a test needs it,
 * and promises report that work has run. A thread whose work has run may not be marked as ended
 * yet, so counts are polled instead of read once. The work uses a test's locals by reference and
 * must be over before they go.
 */
#include "common/thread/thread_registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>

#include "tests/support/test_env.h"

namespace {

using bo::utils::Thread_Registry;
using std::chrono::milliseconds;

// Holds a thread until the test opens it.
class Gate {
 public:
  void pass() { opened_.wait(); }
  // May be called once per gate, as a second set_value throws.
  void open() { promise_.set_value(); }

 private:
  std::promise<void> promise_;
  // Declared after promise_, because members are initialised in that order and this one takes its
  // future from it. Being shared, it lets several threads wait.
  std::shared_future<void> opened_ = promise_.get_future().share();
};

// Joins what has ended until nothing is left, bounded.
bool reaped_to_zero(Thread_Registry& threads) {
  return aro::test::wait_for([&] {
    threads.reap();
    return threads.count() == 0;
  });
}

TEST(ThreadRegistry, RunsTheWorkAndReapsTheThreadOnceItEnded) {
  Thread_Registry threads;
  std::atomic<bool> ran{false};
  ASSERT_TRUE(threads.start([&] { ran = true; }));
  EXPECT_TRUE(reaped_to_zero(threads));
  EXPECT_TRUE(ran.load());
}

TEST(ThreadRegistry, ReapLeavesARunningThreadAlone) {
  Thread_Registry threads;
  Gate gate;
  ASSERT_TRUE(threads.start([&] { gate.pass(); }));
  threads.reap();
  EXPECT_EQ(threads.count(), 1u);
  gate.open();
  EXPECT_TRUE(reaped_to_zero(threads));
}

TEST(ThreadRegistry, StartingJoinsTheThreadsThatEnded) {
  Thread_Registry threads;
  Gate gate;
  ASSERT_TRUE(threads.start([&] { gate.pass(); }));
  std::promise<void> quick_ran;
  ASSERT_TRUE(threads.start([&] { quick_ran.set_value(); }));
  quick_ran.get_future().wait();
  // The quick one is joined by one of the next starts once it marked itself
  // done; the gated one stays.
  EXPECT_TRUE(aro::test::wait_for([&] {
    EXPECT_TRUE(threads.start([] {}));
    // The gated thread and the one just started may both still be there, hence 2.
    return threads.count() <= 2;
  }));
  gate.open();
  EXPECT_TRUE(threads.join_all(std::chrono::seconds(10)));
  EXPECT_EQ(threads.count(), 0u);
}

TEST(ThreadRegistry, ABoundedJoinReportsAThreadStillRunningAndJoinsTheEndedOnes) {
  Thread_Registry threads;
  Gate gate;
  ASSERT_TRUE(threads.start([&] { gate.pass(); }));
  std::promise<void> quick_ran;
  ASSERT_TRUE(threads.start([&] { quick_ran.set_value(); }));
  quick_ran.get_future().wait();

  EXPECT_TRUE(aro::test::wait_for([&] {
    // This stays false while the gated thread runs, yet one of the rounds joins the quick one and
    // takes the count from 2 to 1.
    EXPECT_FALSE(threads.join_all(milliseconds(1)));
    return threads.count() == 1;
  }));

  gate.open();
  EXPECT_TRUE(threads.join_all(std::chrono::seconds(10)));
  EXPECT_EQ(threads.count(), 0u);
}

TEST(ThreadRegistry, AThreadJoiningItsOwnRegistryIsNotWaitedFor) {
  Thread_Registry threads;
  Gate gate;
  ASSERT_TRUE(threads.start([&] { gate.pass(); }));
  std::promise<bool> bounded;
  std::promise<void> unbounded_done;
  ASSERT_TRUE(threads.start([&] {
    // Opened from here so that the other thread can end while this one joins. If join_all counted
    // its own caller, the bounded call would run out its 10 seconds and the unbounded one would
    // not return.
    gate.open();
    bounded.set_value(threads.join_all(std::chrono::seconds(10)));
    threads.join_all();
    unbounded_done.set_value();
  }));
  EXPECT_TRUE(bounded.get_future().get());
  unbounded_done.get_future().wait();
  // Only the joining thread itself is left, and it ends now.
  EXPECT_TRUE(reaped_to_zero(threads));
}

TEST(ThreadRegistry, AMemberJoinsTheOtherThreadsOfItsGroupAndNoOthers) {
  Thread_Registry threads;
  // A group is told by the address, not the value: both ints are 0 and still name two groups.
  const int group = 0;
  const int other_group = 0;
  Gate outsider;
  ASSERT_TRUE(threads.start([&] { outsider.pass(); }, &other_group));
  std::atomic<int> members_done{0};
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(threads.start([&] { ++members_done; }, &group));
  }
  std::promise<int> seen;
  ASSERT_TRUE(threads.start(
      [&] {
        threads.join_group(&group);
        seen.set_value(members_done.load());
      },
      &group));
  // Every other member had ended and was joined; the outsider still runs.
  EXPECT_EQ(seen.get_future().get(), 3);
  // The joining member could not join itself, so it is reaped here once it has ended.
  EXPECT_TRUE(aro::test::wait_for([&] {
    threads.reap();
    return threads.count() == 1;
  }));
  outsider.open();
  EXPECT_TRUE(reaped_to_zero(threads));
}

TEST(ThreadRegistry, AnExceptionLeavingTheWorkEndsOnlyThatThread) {
  Thread_Registry threads;
  // An exception that leaves the function of a plain std::thread ends the process. The int shows
  // that things not derived from std::exception are caught too.
  ASSERT_TRUE(threads.start([] { throw std::runtime_error("broken"); }));
  ASSERT_TRUE(threads.start([] { throw 7; }));
  EXPECT_TRUE(threads.join_all(std::chrono::seconds(10)));
  EXPECT_EQ(threads.count(), 0u);
  std::atomic<bool> ran{false};
  ASSERT_TRUE(threads.start([&] { ran = true; }));
  threads.join_all();
  EXPECT_TRUE(ran.load());
}

TEST(ThreadRegistry, TheDestructorJoinsEveryThread) {
  // Declared outside the block to outlive the registry, whose destructor waits for threads that
  // still use them.
  std::atomic<int> finished{0};
  Gate gate;
  {
    Thread_Registry threads;
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(threads.start([&] {
        gate.pass();
        ++finished;
      }));
    }
    gate.open();
  }
  EXPECT_EQ(finished.load(), 3);
}

}  // namespace
