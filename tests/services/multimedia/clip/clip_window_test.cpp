// A project of many short clips keeps only a few of their files open: the
// clips around what is read. A pass across the whole project (played or
// saved, from the start or from the middle) opens the others when it
// reaches them and still gives each clip's own pictures at every boundary.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "services/multimedia/clip/clip.h"
#include "services/multimedia/clip/clip_project.h"
#include "services/multimedia/decoder/decoder_pool.h"
#include "services/multimedia/decoder/decoder_window.h"
#include "services/multimedia/geometry/resolution_info.h"
#include "services/multimedia/timeline/timeline.h"
#include "tests/support/media_fixture.h"
#include "tests/support/test_env.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

namespace mm = mev::svc::multimedia;
namespace fs = std::filesystem;

namespace {

constexpr int CLIPS = 40;
constexpr int64_t CLIP_US = 200000;  // five pictures at 25 per second
constexpr int JOIN_MODE = 4;
constexpr std::size_t WINDOW = 3;

struct Rgb {
  int r, g, b;
};

// Clip i's colour: neighbours differ by 80 in at least one channel.
Rgb colour_of(int i) { return {40 + 80 * (i % 3), 40 + 80 * ((i / 3) % 3), 40 + 50 * (i / 9)}; }

std::string colour_text(int i) {
  const Rgb c = colour_of(i);
  char text[16];
  std::snprintf(text, sizeof text, "0x%02X%02X%02X", c.r, c.g, c.b);
  return text;
}

// The clips' files, made by one run of the tool.
std::vector<fs::path> make_clips(const fs::path& folder) {
  std::vector<std::string> args;
  std::vector<fs::path> files;
  for (int i = 0; i < CLIPS; ++i) {
    args.insert(args.end(),
                {"-f", "lavfi", "-i", "color=c=" + colour_text(i) + ":size=160x120:rate=25:d=0.2"});
  }
  for (int i = 0; i < CLIPS; ++i) {
    files.push_back(folder / ("clip_" + std::to_string(i) + ".mp4"));
    args.insert(args.end(), {"-map", std::to_string(i), "-c:v", "libx264", "-pix_fmt", "yuv420p",
                             files.back().string()});
  }
  if (!aro::test::run_ffmpeg(args)) return {};
  return files;
}

// The centre pixel of a preview (BGRA) or encode (YUV 4:2:0) picture.
Rgb centre_of(const AVFrame* frame) {
  const int x = frame->width / 2;
  const int y = frame->height / 2;
  if (frame->format == AV_PIX_FMT_BGRA) {
    const uint8_t* p = frame->data[0] + y * frame->linesize[0] + x * 4;
    return {p[2], p[1], p[0]};
  }
  const double Y = frame->data[0][y * frame->linesize[0] + x] - 16;
  const double U = frame->data[1][(y / 2) * frame->linesize[1] + x / 2] - 128;
  const double V = frame->data[2][(y / 2) * frame->linesize[2] + x / 2] - 128;
  return {int(1.164 * Y + 1.596 * V), int(1.164 * Y - 0.392 * U - 0.813 * V),
          int(1.164 * Y + 2.017 * U)};
}

// The clip whose colour is nearest.
int clip_of(const Rgb& c) {
  int best = -1;
  int best_distance = 1 << 30;
  for (int i = 0; i < CLIPS; ++i) {
    const Rgb e = colour_of(i);
    const int d = (c.r - e.r) * (c.r - e.r) + (c.g - e.g) * (c.g - e.g) + (c.b - e.b) * (c.b - e.b);
    if (d < best_distance) best_distance = d, best = i;
  }
  return best;
}

struct Pass {
  int pictures = 0;
  int wrong = 0;  // pictures of another clip than the one their time falls in
  int64_t first_us = -1;
  int64_t last_us = -1;
  bool ended = false;
};

// Reads pictures and sound alternately, as the player and the encoder do.
Pass run(mm::CTimeline& timeline) {
  Pass pass;
  AVFrame* frame = av_frame_alloc();
  bool video_done = false;
  bool sound_done = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!(video_done && sound_done) && std::chrono::steady_clock::now() < deadline) {
    bool progress = false;
    if (!video_done) {
      const int r = timeline.read_video(frame);
      if (r >= 0) {
        progress = true;
        if (pass.first_us < 0) pass.first_us = frame->pts;
        pass.last_us = frame->pts;
        ++pass.pictures;
        const int expected = static_cast<int>(frame->pts / CLIP_US);
        const int seen = clip_of(centre_of(frame));
        if (seen != expected) {
          ++pass.wrong;
          ADD_FAILURE() << "picture at " << frame->pts << " us is clip " << seen << "'s, not "
                        << expected << "'s";
        }
        av_frame_unref(frame);
      } else if (r == AVERROR_EOF) {
        video_done = true;
      } else if (r != AVERROR(EAGAIN)) {
        break;
      }
    }
    if (!sound_done) {
      const int r = timeline.read_audio(frame);
      if (r >= 0) {
        progress = true;
        av_frame_unref(frame);
      } else if (r == AVERROR_EOF || r == -1) {
        sound_done = true;
      } else if (r != AVERROR(EAGAIN)) {
        break;
      }
    }
    if (!progress) std::this_thread::yield();
  }
  pass.ended = video_done && sound_done;
  av_frame_free(&frame);
  return pass;
}

class ClipWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!aro::test::ffmpeg_available()) GTEST_SKIP() << "no ffmpeg tool";
    mm::CResolutionInfo::instance().reset();
    mm::CResolutionInfo::instance().set_play_window(640, 360);
    timeline_.set_music_source({});
    timeline_.set_mode(JOIN_MODE);
    mm::CDecoderWindow::instance().set_capacity(WINDOW);
  }
  void TearDown() override { timeline_.clear(); }

  mm::CTimeline timeline_;
  mm::Clip_Project project_{[this](const std::vector<const mm::Clip*>& ordered, bool keep_size) {
    return timeline_.load(ordered, keep_size);
  }};
};

}  // namespace

TEST_F(ClipWindowTest, OnlyTheClipsNearWhatIsReadStayOpen) {
  mm::CDecoderWindow& window = mm::CDecoderWindow::instance();
  mm::CDecoderPool& pool = mm::CDecoderPool::instance();
  const std::vector<fs::path> files = make_clips(aro::test::make_temp_subdir("window"));
  ASSERT_EQ(files.size(), std::size_t{CLIPS});
  std::vector<int> ids;
  for (int i = 0; i < CLIPS; ++i) {
    auto clip = std::make_shared<mm::Clip>();
    clip->file_name = files[i].string();
    clip->sort_id = i;
    ASSERT_EQ(clip->open(), 0) << clip->file_name;
    ids.push_back(project_.keep_opened(clip, false).id);
  }
  ASSERT_EQ(project_.add_opened(ids), 0);
  EXPECT_LE(pool.movie_decoders_out(), WINDOW) << "after the add";

  struct Case {
    bool encoding;
    int64_t from_us;
  } cases[] = {{false, 0}, {true, 0}, {false, 17 * CLIP_US + 120000}, {true, 31 * CLIP_US}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.encoding ? "save" : "play") + " from " + std::to_string(c.from_us));
    pool.reset_peak();
    ASSERT_TRUE(timeline_.seek(c.from_us, -1, c.encoding));
    ASSERT_EQ(timeline_.start(), 0);
    const Pass pass = run(timeline_);
    timeline_.stop();
    ASSERT_TRUE(pass.ended);
    EXPECT_EQ(pass.wrong, 0);
    // Every picture from the position to the project's end, at 25 a second.
    const int64_t first = c.from_us / 40000 * 40000;
    EXPECT_NEAR(double(pass.first_us), double(first), 40000.0);
    EXPECT_NEAR(double(pass.last_us), double(CLIPS * CLIP_US - 40000), 1000.0);
    EXPECT_NEAR(pass.pictures, (CLIPS * CLIP_US - first) / 40000, 1);
    EXPECT_GE(pool.peak_movie_decoders_out(), 1u);
    EXPECT_LE(pool.peak_movie_decoders_out(), WINDOW);
    // A save reads forward: the clips it has read are let go at once, and
    // only its last one stays open.
    if (c.encoding) {
      EXPECT_LE(pool.movie_decoders_out(), 1u);
    }
  }

  ASSERT_EQ(project_.clear(JOIN_MODE), 0);
  EXPECT_EQ(window.open_count(), 0u);
  EXPECT_EQ(pool.movie_decoders_out(), 0u);
}
