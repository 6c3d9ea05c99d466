/*
 * Checks the processor times read for a single thread: the calling one, a second one kept busy,
 * and ids that must be refused. A query that succeeds returns 1 and fills a record in
 * microseconds. A refused one returns -1 and clears the record it was given, if there is one.
 */
#include "common/system/thread_times.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/support/test_env.h"

namespace {

using bo::utils::Thread_Times;
using bo::utils::thread_times;

int64_t now_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

TEST(ThreadTimes, ReadsAThreadOfThisProcess) {
  Thread_Times t;
  ASSERT_EQ(thread_times(gettid(), &t), 1);
  EXPECT_GE(t.user_us, 0);
  EXPECT_GE(t.kernel_us, 0);
  EXPECT_EQ(t.exit_us, 0);
  // The thread was created in the past, within this process's life.
  EXPECT_LE(t.creation_us, now_us() + 1000000);
  EXPECT_GT(t.creation_us, now_us() - int64_t{24} * 3600 * 1000000);
}

TEST(ThreadTimes, CpuTimeOfABusyThreadGrows) {
  // Zero means the thread has not published its id yet, so the test waits for it to change before
  // it queries.
  std::atomic<pid_t> tid{0};
  std::atomic<bool> quit{false};
  std::thread busy([&] {
    tid = gettid();
    volatile unsigned spin = 0;
    while (!quit) spin = spin + 1;
  });
  ASSERT_TRUE(aro::test::wait_for([&] { return tid != 0; }));
  Thread_Times t;
  EXPECT_TRUE(aro::test::wait_for(
      [&] { return thread_times(tid, &t) == 1 && t.user_us + t.kernel_us > 0; }));
  quit = true;
  busy.join();
}

TEST(ThreadTimes, UnknownThreadsGiveAZeroedRecord) {
  pid_t ended = 0;
  std::thread([&] { ended = gettid(); }).join();
  // 1 is init, a thread of another process.
  for (pid_t tid : {pid_t{0}, pid_t{-5}, pid_t{1}, ended}) {
    SCOPED_TRACE(tid);
    // The fields start non-zero so that the zeros expected below can only come from the failing
    // call itself.
    Thread_Times t{1, 2, 3, 4};
    EXPECT_EQ(thread_times(tid, &t), -1);
    EXPECT_EQ(t.creation_us, 0);
    EXPECT_EQ(t.exit_us, 0);
    EXPECT_EQ(t.kernel_us, 0);
    EXPECT_EQ(t.user_us, 0);
  }
  EXPECT_EQ(thread_times(gettid(), nullptr), -1);
}

}  // namespace
