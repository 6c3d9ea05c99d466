// A change of the project (a clear, a delete) holds playback for as long as
// it runs: a play (a seek) or a warm-up asked from another thread meanwhile
// is refused and starts no pass over the clips being changed; once the
// change is over, plays start again.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "services/multimedia/engine/media_engine2.h"
#include "tests/services/multimedia/wiring/wiring_test_support.h"

namespace {

namespace mm = mev::svc::multimedia;
using aro::test::wiring::Test_Timeline;
using namespace std::chrono_literals;

// A timeline whose loads wait, when asked to, until the test lets them go:
// a change of the project is caught while it lays the clips out.
class Held_Timeline : public Test_Timeline {
 public:
  int load(const std::vector<const mm::Clip*>&, bool) override {
    std::unique_lock<std::mutex> lock(lock_);
    if (!hold_loads_) return 0;
    loading_ = true;
    wake_.notify_all();
    wake_.wait_for(lock, 60s, [this] { return !hold_loads_; });
    loading_ = false;
    return 0;
  }
  void warm_up(int64_t, int) override { ++warm_ups_; }

  void hold_loads() {
    std::lock_guard<std::mutex> guard(lock_);
    hold_loads_ = true;
  }
  bool wait_loading() {
    std::unique_lock<std::mutex> lock(lock_);
    return wake_.wait_for(lock, 60s, [this] { return loading_; });
  }
  void let_loads_go() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      hold_loads_ = false;
    }
    wake_.notify_all();
  }
  int warm_ups() const { return warm_ups_.load(); }

 private:
  std::mutex lock_;
  std::condition_variable wake_;
  bool hold_loads_ = false;
  bool loading_ = false;
  std::atomic<int> warm_ups_{0};
};

class Counting_Player : public mm::Engine_Player {
 public:
  void init() override {}
  void fini() override {}
  int start() override {
    ++starts_;
    return 0;
  }
  void stop_and_wait() override {}
  void set_report_stop() override {}
  void set_output_volume(int) override {}
  int output_volume() override { return 128; }
  int starts() const { return starts_.load(); }

 private:
  std::atomic<int> starts_{0};
};

struct Change_Case {
  const char* name;
  std::function<void(mm::MediaEngine2&)> change;
};

const Change_Case CHANGES[] = {
    {"clear", [](mm::MediaEngine2& engine) { engine.clear(); }},
    {"delete_all",
     [](mm::MediaEngine2& engine) {
       std::wstring answer;
       engine.del_clips(true, {}, answer);
     }},
};

void PrintTo(const Change_Case& c, std::ostream* out) { *out << c.name; }

class PlaybackHold : public ::testing::TestWithParam<Change_Case> {};

TEST_P(PlaybackHold, PlaysAndWarmUpsAskedDuringAChangeAreRefused) {
  mm::Engine_Parts parts = mm::standalone_parts();
  auto timeline = std::make_unique<Held_Timeline>();
  auto player = std::make_unique<Counting_Player>();
  Held_Timeline& held = *timeline;
  Counting_Player& counted = *player;
  parts.timeline = std::move(timeline);
  parts.player = std::move(player);
  mm::MediaEngine2 engine(std::move(parts));
  engine.set_warm_up_idle_ms(0);

  ASSERT_EQ(engine.play(0, -1, 0), 0);
  ASSERT_EQ(counted.starts(), 1);

  held.hold_loads();
  std::thread changing([&] { GetParam().change(engine); });
  ASSERT_TRUE(held.wait_loading());
  EXPECT_EQ(engine.play(1000000, -1, 0), -1);
  engine.warm_up();
  EXPECT_EQ(counted.starts(), 1) << "a pass started over clips being changed";
  EXPECT_EQ(held.warm_ups(), 0);
  held.let_loads_go();
  changing.join();

  EXPECT_EQ(engine.play(0, -1, 0), 0);
  EXPECT_EQ(counted.starts(), 2);
  engine.warm_up();
  EXPECT_EQ(held.warm_ups(), 1);
}

INSTANTIATE_TEST_SUITE_P(Changes, PlaybackHold, ::testing::ValuesIn(CHANGES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
