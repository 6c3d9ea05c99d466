#include "services/multimedia/decoder/reader_progress.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/support/test_env.h"

namespace mm = mev::svc::multimedia;

namespace {

constexpr std::chrono::hours FOREVER{1};

// A consumer that found nothing ready waits for a reader's next work, which
// wakes it from another thread.
TEST(ReaderProgress, AWaiterWakesWhenAReaderWorks) {
  const uint64_t seen = mm::Reader_Progress::count();
  std::atomic<bool> release{false};
  std::atomic<bool> moved{false};
  std::atomic<bool> done{false};
  std::thread waiter([&] {
    moved = mm::Reader_Progress::wait_past(seen, FOREVER, [&] { return release.load(); });
    done = true;
  });
  // Woken only once it waits: work before would end the wait at once.
  EXPECT_TRUE(aro::test::wait_for([] { return mm::Reader_Progress::waiting() == 1; },
                                  std::chrono::seconds(60)));
  std::thread reader([] { mm::Reader_Progress::note(); });
  reader.join();
  const bool woken = aro::test::wait_for([&] { return done.load(); }, std::chrono::seconds(60));
  // Lets the waiter go on a failure, so that the test ends.
  release = true;
  mm::Reader_Progress::wake_all();
  waiter.join();
  EXPECT_TRUE(woken);
  EXPECT_TRUE(moved);
}

// Work done before the wait began ends it at once.
TEST(ReaderProgress, WorkAlreadyDoneEndsTheWaitAtOnce) {
  const uint64_t seen = mm::Reader_Progress::count();
  mm::Reader_Progress::note();
  EXPECT_TRUE(mm::Reader_Progress::wait_past(seen, FOREVER));
}

// A waiter's stop ends its wait although no reader works.
TEST(ReaderProgress, AStopEndsAWaitWithoutWork) {
  const uint64_t seen = mm::Reader_Progress::count();
  std::atomic<bool> stop{false};
  std::atomic<bool> done{false};
  std::atomic<bool> moved{true};
  std::thread waiter([&] {
    moved = mm::Reader_Progress::wait_past(seen, FOREVER, [&] { return stop.load(); });
    done = true;
  });
  EXPECT_TRUE(aro::test::wait_for([] { return mm::Reader_Progress::waiting() == 1; },
                                  std::chrono::seconds(60)));
  stop = true;
  mm::Reader_Progress::wake_all();
  const bool woken = aro::test::wait_for([&] { return done.load(); }, std::chrono::seconds(60));
  if (!woken) mm::Reader_Progress::note();  // lets the waiter go, so the test ends
  waiter.join();
  EXPECT_TRUE(woken);
  EXPECT_FALSE(moved);
}

}  // namespace
