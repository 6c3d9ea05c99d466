// The project opens files (probing, decoders, thumbnails: up to seconds for a
// large or damaged file) outside its lock, so other requests are answered
// meanwhile; what a split or a revoke replaces is checked again afterwards.

#include "services/multimedia/clip/clip_project.h"

#include <gtest/gtest.h>

#include "tests/support/log_capture.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace mm = mev::svc::multimedia;
using namespace std::chrono_literals;

namespace {

constexpr int64_t CLIP_US = 4000000;

// Opens clips without files, each only once the test lets it.
class Held_Opener {
 public:
  std::shared_ptr<mm::Clip> open(const mm::Clip_Part& part) {
    std::unique_lock<std::mutex> lock(lock_);
    ++opening_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return released_; });
    auto clip = std::make_shared<mm::Clip>();
    clip->file_name = clip->source_name = part.file_name;
    clip->trim_in = part.trim_in;
    clip->trim_out = part.trim_out > 0 ? part.trim_out : CLIP_US;
    clip->sort_id = part.sort_id;
    clip->rotate = part.rotate;
    clip->fade_id = part.fade_id;
    return clip;
  }
  // Holds the openings to come.
  void hold() {
    std::lock_guard<std::mutex> guard(lock_);
    released_ = false;
    opening_ = 0;
  }
  bool wait_opening() {
    std::unique_lock<std::mutex> lock(lock_);
    return changed_.wait_for(lock, 10s, [this] { return opening_ > 0; });
  }
  void release() {
    std::lock_guard<std::mutex> guard(lock_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool released_ = true;
  int opening_ = 0;
};

class ClipProjectTest : public ::testing::Test {
 protected:
  ClipProjectTest()
      : project_(
            [this](const std::vector<const mm::Clip*>& ordered, bool) {
              ++layouts_;
              laid_out_.clear();
              for (const mm::Clip* clip : ordered) laid_out_.push_back(clip->id);
              return 0;
            },
            [this](const mm::Clip_Part& part) { return opener_.open(part); }) {}

  int add_clip(const char* file, int sort_id = 0) {
    auto clip = std::make_shared<mm::Clip>();
    clip->file_name = clip->source_name = file;
    clip->trim_out = CLIP_US;
    clip->sort_id = sort_id;
    const int id = project_.keep_opened(clip, true).id;
    project_.add_opened({id});
    return id;
  }

  // Runs op on a thread of its own with the openings held, and tells whether
  // meanwhile answered (another request) came back while op was opening;
  // then lets op end.
  bool answered_while_opening(const std::function<void()>& op,
                              const std::function<void()>& meanwhile) {
    opener_.hold();
    std::thread worker(op);
    bool answered = false;
    if (opener_.wait_opening()) {
      auto other = std::async(std::launch::async, meanwhile);
      answered = other.wait_for(5s) == std::future_status::ready;
      opener_.release();
      other.wait();
    }
    opener_.release();
    worker.join();
    return answered;
  }
  bool answered_while_opening(const std::function<void()>& op) {
    return answered_while_opening(op, [this] { project_.entries(false); });
  }

  Held_Opener opener_;
  int layouts_ = 0;
  std::vector<int> laid_out_;  // the ids of the last layout, in play order
  mm::Clip_Project project_;
};

TEST_F(ClipProjectTest, SplitOpensItsHalvesWithoutHoldingTheProject) {
  const int id = add_clip("a.mp4");
  std::vector<mm::Clip_Entry> halves;
  int result = -2;
  EXPECT_TRUE(answered_while_opening([&] { result = project_.split(id, 1000000, halves); }));
  EXPECT_EQ(result, 0);
  EXPECT_EQ(halves.size(), 2u);
  EXPECT_EQ(project_.entries(false).size(), 2u);
}

TEST_F(ClipProjectTest, RevokeOpensTheClipWithoutHoldingTheProject) {
  const int id = add_clip("a.mp4");
  std::vector<mm::Clip_Entry> halves;
  ASSERT_EQ(project_.split(id, 1000000, halves), 0);
  std::vector<mm::Clip_Entry> restored;
  EXPECT_TRUE(answered_while_opening([&] { project_.revoke_split(restored); }));
  ASSERT_EQ(restored.size(), 1u);
  EXPECT_EQ(restored[0].id, id);
  EXPECT_EQ(project_.entries(false).size(), 1u);
}

TEST_F(ClipProjectTest, ThemeVideosOpenWithoutHoldingTheProject) {
  add_clip("a.mp4");
  mm::Theme_Videos theme;
  theme.prevideo = L"opening.mp4";
  theme.prevideo_name = L"opening";
  std::vector<mm::Clip_Entry> clips;
  EXPECT_TRUE(answered_while_opening([&] { project_.set_theme_videos(theme, clips); }));
  ASSERT_EQ(clips.size(), 1u);
  EXPECT_EQ(clips[0].id, mm::CLIP_ID_OPENING);
  EXPECT_EQ(project_.entries(false).size(), 2u);
}

// A clip removed while its halves open stays removed: the split fails and
// leaves nothing to revoke.
TEST_F(ClipProjectTest, SplitOfAClipRemovedMeanwhileChangesNothing) {
  const int id = add_clip("a.mp4", 0);
  const int other = add_clip("b.mp4", 1);
  std::vector<mm::Clip_Entry> halves;
  int result = 0;
  EXPECT_TRUE(answered_while_opening([&] { result = project_.split(id, 1000000, halves); },
                                     [&] { project_.remove(false, {id}, 1); }));
  EXPECT_LT(result, 0);
  EXPECT_TRUE(halves.empty());
  const std::vector<mm::Clip_Entry> left = project_.entries(false);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].id, other);
  std::vector<mm::Clip_Entry> restored;
  project_.revoke_split(restored);
  EXPECT_TRUE(restored.empty());
}

// The strip sends its whole order after every edit, numbered from 1: the
// same order renumbered moves nothing and keeps the last split's undo, a
// new order lays the clips out again, and moving a half of the split away
// from the other ends its undo.
TEST_F(ClipProjectTest, TheStripsOrderRenumberedMovesNothingAndKeepsTheUndo) {
  const int a = add_clip("a.mp4", 0);
  const int b = add_clip("b.mp4", 1);
  std::vector<mm::Clip_Entry> halves;
  ASSERT_EQ(project_.split(a, 1000000, halves), 0);
  const int h1 = halves[0].id, h2 = halves[1].id;
  ASSERT_EQ(laid_out_, (std::vector<int>{h1, h2, b}));

  const int before = layouts_;
  EXPECT_EQ(project_.sort({{h1, 1}, {h2, 2}, {b, 3}}), 0);
  EXPECT_EQ(layouts_, before);
  EXPECT_EQ(project_.sort({{b, 1}, {h1, 2}, {h2, 3}}), 0);
  EXPECT_EQ(layouts_, before + 1);
  EXPECT_EQ(laid_out_, (std::vector<int>{b, h1, h2}));
  std::vector<mm::Clip_Entry> restored;
  project_.revoke_split(restored);
  ASSERT_EQ(restored.size(), 1u);
  EXPECT_EQ(laid_out_, (std::vector<int>{b, restored[0].id}));

  halves.clear();
  ASSERT_EQ(project_.split(restored[0].id, restored[0].from_us + 1000000, halves), 0);
  const int g1 = halves[0].id, g2 = halves[1].id;
  project_.sort({{g1, 1}, {b, 2}, {g2, 3}});
  EXPECT_EQ(laid_out_, (std::vector<int>{g1, b, g2}));
  project_.revoke_split(restored);
  EXPECT_TRUE(restored.empty());
  EXPECT_EQ(project_.entries(false).size(), 3u);
}

// Two clips at one place would play in the order of their ids, which the
// strip never shows: the layout says so in the log.
TEST_F(ClipProjectTest, ClipsSharingAPlaceAreLogged) {
  aro::test::Log_Capture log;
  add_clip("a.mp4", 1);
  add_clip("b.mp4", 2);
  EXPECT_EQ(log.lines_with("share the place"), 0u);
  add_clip("c.mp4", 2);
  EXPECT_GE(log.lines_with("share the place 2"), 1u);
}

}  // namespace
