// The oracle's stand-in for the live window copies each picture on the
// engine's picture thread itself. Qt 5.15 converts a large picture on its
// global thread pool, and a pool thread's last step (its release of a
// semaphore kept on the caller's stack) may come after the conversion has
// returned: it clears the top bit of whatever word the caller's thread keeps
// there by then, a stack guard among them ("stack smashing detected"). A
// copy that never waits for the pool leaves no such step behind.

#include <gtest/gtest.h>

#include <QImage>
#include <QThreadPool>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <thread>
#include <vector>

#include "tests/services/multimedia/e2e/oracle_support.h"
#include "tests/support/test_env.h"

namespace {

using namespace aro::test::oracle;
using namespace std::chrono_literals;

// Holds every thread Qt's global pool may run, so work handed to the pool
// waits until the hold ends.
class Pool_Held {
 public:
  Pool_Held() : pool_(*QThreadPool::globalInstance()), threads_(pool_.maxThreadCount()) {
    pool_.setMaxThreadCount(1);
    pool_.start([this] {
      started_.set_value();
      until_.wait();
    });
    holding_ = started_.get_future().wait_for(30s) == std::future_status::ready;
  }
  // The pool's task is done before the promises it uses go.
  ~Pool_Held() {
    end();
    pool_.waitForDone(30000);
    pool_.setMaxThreadCount(threads_);
  }
  bool holding() const { return holding_; }
  void end() {
    if (!ended_) release_.set_value();
    ended_ = true;
  }

 private:
  QThreadPool& pool_;
  const int threads_;
  std::promise<void> started_;
  std::promise<void> release_;
  std::shared_future<void> until_ = release_.get_future().share();
  bool holding_ = false;
  bool ended_ = false;
};

TEST(Picture_Receiver, CopiesAPictureWithoutQtsThreadPool) {
  // The live window's size: large enough that Qt would split its conversion.
  QImage picture(640, 360, QImage::Format_ARGB32);
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x)
      picture.setPixel(x, y, x < picture.width() / 2 ? qRgb(0x30, 0x60, 0x90) : qRgb(200, 40, 10));
  Picture_Receiver receiver;
  int time[2] = {1000000, 0};

  Pool_Held held;
  ASSERT_TRUE(held.holding()) << "the pool ran nothing";
  std::atomic<bool> copied{false};
  std::thread picture_thread([&] {
    receiver.transferFrame(&picture, time);
    copied = true;
  });
  const bool done = aro::test::wait_for([&] { return copied.load(); }, 30s);
  held.end();
  picture_thread.join();
  EXPECT_TRUE(done) << "the copy waited for Qt's thread pool";

  const std::vector<Small_Picture> kept = receiver.kept();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_DOUBLE_EQ(kept[0].time_s, 1.0);
  const auto& rgb = kept[0].rgb;
  const size_t left = 0;
  const size_t right = (SMALL_WIDTH - 1) * 3;
  EXPECT_EQ(rgb[left], 0x30);
  EXPECT_EQ(rgb[left + 1], 0x60);
  EXPECT_EQ(rgb[left + 2], 0x90);
  EXPECT_EQ(rgb[right], 200);
  EXPECT_EQ(rgb[right + 1], 40);
  EXPECT_EQ(rgb[right + 2], 10);
}

}  // namespace
