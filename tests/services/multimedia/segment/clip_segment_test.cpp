#include "services/multimedia/segment/clip_segment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libavutil/samplefmt.h>
}

#include "common/text/text_convert.h"
#include "services/multimedia/decoder/image_decoder2.h"
#include "services/multimedia/decoder/movie_decoder2.h"
#include "services/multimedia/geometry/resolution_info.h"
#include "services/multimedia/overlay/overlay_store.h"
#include "services/multimedia/segment/clip_segment_pool.h"
#include "services/multimedia/segment/segment_texts.h"
#include "tests/support/media_fixture.h"
#include "tests/support/test_env.h"

namespace mm = mev::svc::multimedia;
namespace fs = std::filesystem;

namespace {

constexpr int W = 320;
constexpr int H = 180;
constexpr int64_t S = 1000000;

// A decoder the test owns, lent to a segment (which releases it before the
// test lets the decoder go).
mm::Decoder_Ptr borrowed(mm::CDecoder* decoder) { return {std::shared_ptr<void>(), decoder}; }

class Fake_Timeline : public mm::Segment_Timeline {
 public:
  Fake_Timeline() {
    silence_ = av_frame_alloc();
    silence_->format = AV_SAMPLE_FMT_S16;
    silence_->sample_rate = 44100;
    av_channel_layout_default(&silence_->ch_layout, 1);
    silence_->nb_samples = 1024;
    av_frame_get_buffer(silence_, 0);
    av_samples_set_silence(silence_->extended_data, 0, 1024, 1, AV_SAMPLE_FMT_S16);
  }
  ~Fake_Timeline() override { av_frame_free(&silence_); }

  int output_width() override { return W; }
  int output_height() override { return H; }
  AVRational output_frame_rate() override { return {25, 1}; }
  int output_pixel_format() override { return AV_PIX_FMT_BGRA; }
  bool encoding() override { return false; }
  double master_volume() override { return 1.0; }
  mm::Audio_Params silent_params() override {
    mm::Audio_Params p;
    p.sample_rate = 44100;
    p.channels = 1;
    p.channel_layout = AV_CH_LAYOUT_MONO;
    p.sample_format = AV_SAMPLE_FMT_S16;
    return p;
  }
  const AVFrame* silent_frame() override { return silence_; }
  cv::Mat last_picture() override { return {}; }
  void set_last_picture(const AVFrame*) override { ++last_picture_sets; }
  mm::Overlay_View overlay_view() override { return {}; }

  void material_lost(int clip_id, bool video, int64_t, int64_t) override {
    lost.push_back({clip_id, video});
  }

  int last_picture_sets = 0;
  std::vector<std::pair<int, bool>> lost;  // clip and whether its pictures

 private:
  AVFrame* silence_ = nullptr;
};

struct Picture {
  int64_t pts;
  int width, height;
  uint8_t bgra_at(int x, int y, int channel) const { return pixels[(y * width + x) * 4 + channel]; }
  std::vector<uint8_t> pixels;
};

struct Read_Result {
  std::vector<Picture> pictures;
  std::vector<int64_t> sound_pts;
  int sound_samples = 0;
  bool sound_format_ok = true;
  bool video_ended = false, sound_ended = false, timed_out = false;
};

// Reads pictures and sound alternately, as the timeline does, until both
// streams end or 30 s pass.
Read_Result read_all(mm::CClipSegment& segment) {
  Read_Result out;
  AVFrame* frame = av_frame_alloc();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!(out.video_ended && out.sound_ended)) {
    if (std::chrono::steady_clock::now() > deadline) {
      out.timed_out = true;
      break;
    }
    bool progress = false;
    if (!out.video_ended) {
      const int r = segment.read_video(frame);
      if (r >= 0) {
        Picture p{frame->pts, frame->width, frame->height, {}};
        if (frame->format == AV_PIX_FMT_BGRA) {
          for (int y = 0; y < frame->height; ++y) {
            const uint8_t* row = frame->data[0] + y * frame->linesize[0];
            p.pixels.insert(p.pixels.end(), row, row + frame->width * 4);
          }
        }
        out.pictures.push_back(std::move(p));
        progress = true;
      } else if (r != -11) {
        out.video_ended = true;
      }
      av_frame_unref(frame);
    }
    if (!out.sound_ended) {
      const int r = segment.read_audio(frame);
      if (r >= 0) {
        out.sound_pts.push_back(frame->pts);
        out.sound_samples += frame->nb_samples;
        out.sound_format_ok &= frame->format == AV_SAMPLE_FMT_S16 && frame->sample_rate == 44100 &&
                               frame->ch_layout.nb_channels == 2 && frame->nb_samples <= 1024;
        progress = true;
      } else if (r != -11) {
        out.sound_ended = true;
      }
      av_frame_unref(frame);
    }
    if (!progress) std::this_thread::yield();
  }
  av_frame_free(&frame);
  return out;
}

fs::path black_clip() {
  return aro::test::cached_fixture("black_tone.mp4", [](const fs::path& p) {
    return aro::test::run_ffmpeg({"-f", "lavfi", "-i", "color=c=black:s=320x180:r=25:d=2", "-f",
                                  "lavfi", "-i", "sine=f=440:sample_rate=44100:d=2", "-c:v",
                                  "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest",
                                  p.string()});
  });
}

fs::path colour_clip() {
  return aro::test::cached_fixture("colour.mp4", [](const fs::path& p) {
    aro::test::Clip_Spec spec;
    spec.width = W;
    spec.height = H;
    return aro::test::make_clip(p, spec);
  });
}

fs::path photo() {
  return aro::test::cached_fixture(
      "photo.png", [](const fs::path& p) { return aro::test::make_image(p, 240, 240); });
}

std::wstring wide(const std::string& text) {
  std::wstring out;
  bo::common::utf8_to_wide(text, out);
  return out;
}

class ClipSegmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!aro::test::ffmpeg_available()) GTEST_SKIP() << "the ffmpeg tool is missing";
    auto& resolution = mm::CResolutionInfo::instance();
    resolution.reset();
    resolution.set_play_window(W, H);
    resolution.set_video_size(W, H);
    int w = 0, h = 0;
    resolution.output_size(w, h);
    mm::OverlayStore::instance().clear();
  }
  void TearDown() override { mm::OverlayStore::instance().clear(); }

  std::unique_ptr<mm::CDecoder> open_movie(const fs::path& file) {
    auto d = std::make_unique<mm::CMovieDecoder2>();
    EXPECT_EQ(d->open(file.string(), nullptr), 0);
    return d;
  }
  std::unique_ptr<mm::CDecoder> open_photo(const fs::path& file) {
    auto d = std::make_unique<mm::CImageDecoder2>();
    EXPECT_EQ(d->open(file.string(), nullptr), 0);
    return d;
  }

  mm::CClipSegment* leaf(int mode, int id, mm::CDecoder* decoder, int64_t start, int64_t end,
                         int kind = 0, int rotation = 0, int fade_id = -1) {
    mm::CClipSegment* s = pool.get_segment();
    s->set_timeline(&timeline);
    mm::Segment_Clip clip;
    clip.id = id;
    clip.timeline_start_us = start;
    clip.timeline_end_us = end;
    clip.source_in_us = 0;
    clip.source_out_us = end - start;
    clip.kind = kind;
    clip.rotation = rotation;
    clip.fade_id = fade_id;
    clip.decoder = borrowed(decoder);
    EXPECT_EQ(s->setup_from_clip(mode, clip), 0);
    return s;
  }

  // A leaf over the colour clip at 10-12 s through decoder; null when the
  // clip cannot be made or opened.
  mm::CClipSegment* colour_leaf(mm::CMovieDecoder2& decoder) {
    const fs::path clip = colour_clip();
    if (clip.empty() || decoder.open(clip.string(), nullptr) != 0) return nullptr;
    return leaf(1, 42, &decoder, 10 * S, 12 * S);
  }

  mm::CClipSegmentPool& pool = mm::CClipSegmentPool::instance();
  Fake_Timeline timeline;
};

TEST_F(ClipSegmentTest, PictureTextsFollowRotationAndKind) {
  auto& resolution = mm::CResolutionInfo::instance();
  mm::Picture_Text_Input in;
  in.width = W;
  in.height = H;
  in.output_width = W;
  in.output_height = H;
  EXPECT_EQ(mm::picture_filter_text(in, resolution), "null");
  in.rotation = 2;
  EXPECT_EQ(mm::picture_filter_text(in, resolution), "vflip, hflip");
  in.rotation = 0;
  in.photo = true;  // a photo always gets its blurred background, even filling the frame
  const std::string photo_text = mm::picture_filter_text(in, resolution);
  EXPECT_EQ(
      photo_text.rfind("split[img_back][img_front];[img_back]crop=in_w/2:min(in_h\\,in_w*9/32)", 0),
      0u)
      << photo_text;
  EXPECT_NE(photo_text.find("boxblur=lr=h/16[img_back1];[img_back1][img_front]overlay="),
            std::string::npos);
  in.photo = false;
  in.rotation = 3;
  in.mode = 1;
  EXPECT_EQ(mm::picture_filter_text(in, resolution).rfind("rotate=PI/2:ow=ih:oh=iw", 0), 0u);
  in.mode = 3;
  EXPECT_EQ(mm::picture_filter_text(in, resolution).rfind("transpose=1", 0), 0u);
}

// Pictures of another size than the clip's own (recordings joined into one
// file) take the box the clip's size takes, larger or smaller: those of its
// shape fill it, others are fitted into it.
TEST_F(ClipSegmentTest, PicturesOfAnotherSizeTakeTheClipsBox) {
  auto& resolution = mm::CResolutionInfo::instance();
  mm::Picture_Text_Input in;
  in.clip_width = W;
  in.clip_height = H;
  in.output_width = W;
  in.output_height = H;
  const struct {
    int width, height;
    const char* text;
  } cases[] = {
      {W, H, "null"},
      {W / 2, H / 2, "scale=320:180"},
      {W * 2, H * 2, "scale=320:180"},
      {120, 90, "scale=240:180,pad=320:180:40:0:black"},
      {800, 200, "scale=320:80,pad=320:180:0:50:black"},
  };
  for (const auto& c : cases) {
    in.width = c.width;
    in.height = c.height;
    EXPECT_EQ(mm::picture_filter_text(in, resolution), c.text) << c.width << " x " << c.height;
  }
}

// Pictures of pixels that are not square are laid out at the size they are
// shown at, and leave the graph in square pixels: a 240 x 180 picture of
// 4:3 pixels fills the 16:9 frame; one of 16:15 pixels is 4:3 between bars.
// A file joining such pictures to square ones of the same shown size shows
// both alike.
TEST_F(ClipSegmentTest, PicturesAreLaidOutAtTheShapeTheirPixelsGive) {
  auto& resolution = mm::CResolutionInfo::instance();
  mm::Picture_Text_Input in;
  in.output_width = W;
  in.output_height = H;
  const struct {
    int width, height;
    AVRational shape;
    const char* text;
  } cases[] = {
      {240, 180, {4, 3}, "scale=320:180,setsar=1"},
      {225, 180, {16, 15}, "scale=240:180,pad=320:180:40:0:black,setsar=1"},
      {240, 180, {1, 1}, "pad=320:180:40:0:black"},
      {640, 360, {1, 1}, "scale=320:180"},
  };
  for (const auto& c : cases) {
    in.width = c.width;
    in.height = c.height;
    in.pixel_shape = c.shape;
    EXPECT_EQ(mm::picture_filter_text(in, resolution), c.text)
        << c.width << " x " << c.height << " of " << c.shape.num << ":" << c.shape.den;
  }
  in.clip_width = 240;
  in.clip_height = 180;
  in.clip_pixel_shape = {4, 3};
  in.width = W;
  in.height = H;
  in.pixel_shape = {1, 1};
  EXPECT_EQ(mm::picture_filter_text(in, resolution), "null");
}

TEST_F(ClipSegmentTest, LeafDeliversItsRangeThroughTheColourFilter) {
  const fs::path clip = colour_clip();
  ASSERT_FALSE(clip.empty());
  // A grey-scale colour filter from an effect pack.
  ASSERT_EQ(
      mm::OverlayStore::instance().set_color(L"{\"uuid\":\"grey\",\"filter_str\":\"hue=s=0\"}"), 0);
  auto decoder = open_movie(clip);
  mm::CClipSegment* s = leaf(1, 42, decoder.get(), 10 * S, 12 * S);
  s->set_range(10 * S + 400000, 11 * S + 200000);
  EXPECT_EQ(s->range_start(), 400000);
  EXPECT_EQ(s->range_end(), 1200000);
  ASSERT_EQ(s->start(), 0);
  EXPECT_EQ(s->effect_text(), "hue=s=0");
  EXPECT_EQ(s->sound_text(), "volume=1.000000");
  const Read_Result got = read_all(*s);
  ASSERT_FALSE(got.timed_out);
  ASSERT_EQ(got.pictures.size(), 20u);  // 0.40 s up to, not including, 1.20 s
  EXPECT_EQ(got.pictures.front().pts, 400000);
  EXPECT_EQ(got.pictures.back().pts, 1160000);
  for (const Picture& p : got.pictures) {
    ASSERT_EQ(p.width, W);
    ASSERT_EQ(p.height, H);
    for (int x = 0; x < W; x += 37) {
      const int y = (x * 7) % H;
      EXPECT_NEAR(p.bgra_at(x, y, 0), p.bgra_at(x, y, 2), 2) << "colour left at " << x << "," << y;
    }
  }
  EXPECT_TRUE(got.sound_format_ok);
  EXPECT_NEAR(got.sound_samples, 0.8 * 44100, 2048);
  ASSERT_FALSE(got.sound_pts.empty());
  EXPECT_NEAR(got.sound_pts.front(), 400000, 30000);
  s->release();
}

// Pictures and sound that end well before where the add found the file's
// data to end (2 s of 4): material lost in a whole file, which fails the
// save; damage the add saw in a damaged one, whose clip keeps what decodes.
TEST_F(ClipSegmentTest, StreamsEndingEarlyLoseMaterialOnlyInAWholeFile) {
  for (const bool damaged : {false, true}) {
    SCOPED_TRACE(damaged ? "damaged" : "whole");
    timeline.lost.clear();
    auto decoder = open_movie(colour_clip());
    mm::CClipSegment* s = pool.get_segment();
    s->set_timeline(&timeline);
    mm::Segment_Clip clip;
    clip.id = 42;
    clip.timeline_start_us = 0;
    clip.timeline_end_us = 4 * S;
    clip.source_in_us = 0;
    clip.source_out_us = 4 * S;
    clip.decoder = borrowed(decoder.get());
    clip.video_end_us = 4 * S;
    clip.audio_end_us = 4 * S;
    clip.damaged = damaged;
    ASSERT_EQ(s->setup_from_clip(1, clip), 0);
    s->set_range(0, 4 * S);
    ASSERT_EQ(s->start(), 0);
    const Read_Result got = read_all(*s);
    ASSERT_FALSE(got.timed_out);
    EXPECT_FALSE(got.pictures.empty());
    if (damaged) {
      EXPECT_TRUE(timeline.lost.empty());
    } else {
      std::sort(timeline.lost.begin(), timeline.lost.end());
      EXPECT_EQ(timeline.lost, (std::vector<std::pair<int, bool>>{{42, false}, {42, true}}));
    }
    s->release();
  }
}

// A movie decoder that counts the pictures it hands out.
class Counting_Decoder : public mm::CMovieDecoder2 {
 public:
  int read_video_frame(AVFrame* out) override {
    const int r = mm::CMovieDecoder2::read_video_frame(out);
    if (r >= 0) ++pictures;
    return r;
  }
  std::atomic<int> pictures{0};
};

// A warm-up decodes several pictures from its position (one picture leaves
// most of the decoder's buffers to the first pass), ends within a picture
// once cancelled and at the clip's end, and leaves the next pass whole.
TEST_F(ClipSegmentTest, WarmUpDecodesAFewPicturesUnlessCancelled) {
  Counting_Decoder decoder;
  mm::CClipSegment* s = colour_leaf(decoder);
  ASSERT_NE(s, nullptr);
  struct Case {
    int64_t position_us;
    int cancel_after;  // pictures; 0: never cancelled
    int expected;
  } cases[] = {{10 * S + 400000, 0, 8}, {10 * S, 2, 2}, {12 * S - 120000, 0, 3}};
  for (const Case& c : cases) {
    decoder.pictures = 0;
    s->warm_up(c.position_us,
               [&] { return c.cancel_after > 0 && decoder.pictures >= c.cancel_after; });
    EXPECT_EQ(decoder.pictures, c.expected) << c.position_us;
    EXPECT_EQ(s->range_start(), mm::CClipSegment::NO_TIME);
  }
  s->set_range(10 * S + 400000, 11 * S + 200000);
  ASSERT_EQ(s->start(), 0);
  const Read_Result got = read_all(*s);
  ASSERT_FALSE(got.timed_out);
  ASSERT_EQ(got.pictures.size(), 20u);
  EXPECT_EQ(got.pictures.front().pts, 400000);
  EXPECT_NEAR(got.sound_samples, 0.8 * 44100, 2048);
  s->release();
}

// A picture the decoder hands out leaves the segment through both of its
// graphs in the same call, not one call later: the player would otherwise
// wait a turn for every picture, and the first picture of a seek too.
TEST_F(ClipSegmentTest, APictureLeavesInTheCallThatDecodedIt) {
  Counting_Decoder decoder;
  mm::CClipSegment* s = colour_leaf(decoder);
  ASSERT_NE(s, nullptr);
  s->set_range(10 * S + 400000, 11 * S + 200000);
  ASSERT_EQ(s->start(), 0);
  AVFrame* frame = av_frame_alloc();
  int delivered = 0, held_back = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    const int decoded_before = decoder.pictures;
    const int r = s->read_video(frame);
    av_frame_unref(frame);
    if (r >= 0) {
      ++delivered;
    } else if (r != -11) {
      break;
    } else if (decoder.pictures > decoded_before) {
      ++held_back;
    } else {
      std::this_thread::yield();
    }
    // Sound is taken as the timeline takes it, so the pictures never wait
    // for it.
    if (s->read_audio(frame) >= 0) av_frame_unref(frame);
  }
  av_frame_free(&frame);
  EXPECT_EQ(delivered, 20);
  EXPECT_EQ(held_back, 0);
  s->release();
}

TEST_F(ClipSegmentTest, ContainerPlaysChildrenInTurnOnTheTimeline) {
  const size_t idle_before = pool.idle_count();
  auto video = open_movie(colour_clip());
  auto picture = open_photo(photo());
  mm::CClipSegment* root = pool.get_segment();
  root->set_timeline(&timeline);
  // A video from 0 to 1 s (its first second) and a photo from 1 to 2 s.
  mm::CClipSegment* first = leaf(1, 42, video.get(), 0, S);
  mm::CClipSegment* second = leaf(1, 43, picture.get(), S, 2 * S, 1);
  EXPECT_FALSE(second->silent());  // mode 1 alone does not make a clip without sound silent
  ASSERT_EQ(root->add_child(first), 0);
  ASSERT_EQ(root->add_child(second), 0);
  mm::CClipSegment* clash = leaf(1, 44, video.get(), S, 2 * S);
  EXPECT_EQ(root->add_child(clash), -1);
  clash->release();
  root->setup_container(1);
  EXPECT_TRUE(second->silent());  // a sibling with sound does
  EXPECT_EQ(root->timeline_start(), 0);
  EXPECT_EQ(root->timeline_end(), 2 * S);
  root->set_range(0, -1);
  EXPECT_EQ(root->active_child_count(), 2u);
  ASSERT_EQ(root->start(), 0);
  const Read_Result got = read_all(*root);
  ASSERT_FALSE(got.timed_out);
  ASSERT_GT(got.pictures.size(), 30u);
  for (size_t i = 1; i < got.pictures.size(); ++i)
    ASSERT_GT(got.pictures[i].pts, got.pictures[i - 1].pts) << i;
  EXPECT_EQ(got.pictures.front().pts, 0);
  EXPECT_GE(got.pictures.back().pts, S);  // the photo's pictures moved to timeline time
  EXPECT_LE(got.pictures.back().pts, 2 * S);
  EXPECT_GT(timeline.last_picture_sets, 0);
  EXPECT_TRUE(got.sound_format_ok);
  // The photo's silence continues the video's sound to the end.
  EXPECT_NEAR(got.sound_samples, 2 * 44100, 4096);
  EXPECT_TRUE(root->video_ended());
  EXPECT_TRUE(root->sound_ended());

  // A range inside the second child selects it alone.
  root->stop();
  root->set_range(S + 500000, -1);
  EXPECT_EQ(root->active_child_count(), 1u);
  root->release();
  EXPECT_EQ(pool.idle_count(), idle_before);
}

TEST_F(ClipSegmentTest, ContainerWaitsForTheSoundOfAnEndedChild) {
  auto video = open_movie(colour_clip());
  auto picture = open_photo(photo());
  mm::CClipSegment* root = pool.get_segment();
  root->set_timeline(&timeline);
  mm::CClipSegment* first = leaf(3, 42, video.get(), 0, S / 2);
  ASSERT_EQ(root->add_child(first), 0);
  ASSERT_EQ(root->add_child(leaf(3, 43, picture.get(), S / 2, S, 1)), 0);
  root->setup_container(3);
  root->set_range(0, -1);
  ASSERT_EQ(root->start(), 0);

  AVFrame* frame = av_frame_alloc();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  auto before_deadline = [&] { return std::chrono::steady_clock::now() < deadline; };
  // Pictures only: the first child's pictures run out while its sound is unread.
  int pictures = 0;
  while (!first->video_ended() && before_deadline()) {
    const int r = root->read_video(frame);
    if (r == 0) {
      ++pictures;
      EXPECT_LT(frame->pts, S / 2);
    } else {
      ASSERT_EQ(r, -11);
      std::this_thread::yield();
    }
    av_frame_unref(frame);
  }
  ASSERT_TRUE(first->video_ended());
  EXPECT_EQ(pictures, 13);  // 0 to 0.48 s
  for (int i = 0; i < 20; ++i) ASSERT_EQ(root->read_video(frame), -11);
  EXPECT_FALSE(first->sound_ended());

  // Draining the sound lets the pictures move on to the photo.
  int sound_frames = 0;
  while (!first->sound_ended() && before_deadline()) {
    const int r = root->read_audio(frame);
    if (r == 0) ++sound_frames;
    ASSERT_TRUE(r == 0 || r == -11) << r;
    av_frame_unref(frame);
  }
  ASSERT_TRUE(first->sound_ended());
  EXPECT_GT(sound_frames, 15);
  int r = -11;
  while (r == -11 && before_deadline()) r = root->read_video(frame);
  ASSERT_EQ(r, 0);
  EXPECT_GE(frame->pts, S / 2);
  av_frame_free(&frame);
  root->release();
}

TEST_F(ClipSegmentTest, RotationsReachTheChosenChildren) {
  auto picture = open_photo(photo());
  struct Case {
    const char* name;
    std::map<int, int> steps;
    bool all;
    int opening, first, second, closing;
  } cases[] = {
      {"all ordinary clips, the opening by its own entry", {{1, 1}, {0, -1}}, true, 3, 1, 1, 0},
      {"one clip by id", {{5, 1}, {1, 1}}, false, 0, 1, 0, 0},
      {"all without a key-1 entry uses the own ids", {{6, -1}}, true, 0, 0, 3, 0},
      {"zero step does nothing", {{5, 0}}, false, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    mm::CClipSegment* root = pool.get_segment();
    root->set_timeline(&timeline);
    mm::CClipSegment* opening = leaf(1, 0, picture.get(), 0, S);
    mm::CClipSegment* first = leaf(1, 5, picture.get(), S, 2 * S);
    mm::CClipSegment* second = leaf(1, 6, picture.get(), 2 * S, 3 * S);
    mm::CClipSegment* closing = leaf(1, 2147483647, picture.get(), 3 * S, 4 * S);
    for (auto* child : {opening, first, second, closing}) ASSERT_EQ(root->add_child(child), 0);
    root->apply_rotations(c.steps, c.all);
    EXPECT_EQ(opening->rotation(), c.opening);
    EXPECT_EQ(first->rotation(), c.first);
    EXPECT_EQ(second->rotation(), c.second);
    EXPECT_EQ(closing->rotation(), c.closing);
    EXPECT_TRUE(root->video_dirty());
    root->release();
  }
}

TEST_F(ClipSegmentTest, PhotoMovesOverItsBlurredBackground) {
  auto picture = open_photo(photo());
  // Id 10: motion 0 (zoom); transition 0 into the clip.
  mm::CClipSegment* s = pool.get_segment();
  s->set_timeline(&timeline);
  mm::Segment_Clip clip;
  clip.id = 10;
  clip.timeline_start_us = 0;
  clip.timeline_end_us = clip.source_out_us = 2 * S;
  clip.kind = 1;
  clip.fade_id = 0;
  clip.decoder = borrowed(picture.get());
  ASSERT_EQ(s->setup_from_clip(1, clip), 0);
  s->set_range(0, -1);
  ASSERT_EQ(s->start(), 0);
  const Read_Result got = read_all(*s);
  ASSERT_FALSE(got.timed_out);
  ASSERT_GE(got.pictures.size(), 19u);
  auto same = [](const Picture& a, const Picture& b) { return a.pixels == b.pixels; };
  const Picture& still = got.pictures.back();
  // The square photo is fitted into the middle; the sides show its blurred copy.
  long side = 0;
  for (int y = 0; y < H; y += 4)
    for (int x = 0; x < 60; x += 4) side += still.bgra_at(x, y, 0) + still.bgra_at(x, y, 1);
  EXPECT_GT(side / (45 * 15 * 2), 20) << "the sides are black";
  // Pictures numbered up to 41 (before 1.64 s at 25 per second) move; later ones rest.
  for (size_t i = 0; i < got.pictures.size(); ++i) {
    const Picture& p = got.pictures[i];
    SCOPED_TRACE(p.pts);
    if (p.pts >= 1640000) {
      EXPECT_TRUE(same(p, still));
    } else {
      EXPECT_FALSE(same(p, still));
      if (i > 0) {
        EXPECT_FALSE(same(p, got.pictures[i - 1]));
      }
    }
  }
  s->release();
}

// The blurred copy beside a transparent photo shows the photo laid on
// black, as the photo itself shows: never the colour its transparent
// pixels hide, whether the photo is stored at its own size or smaller.
TEST_F(ClipSegmentTest, TheBlurredSidesOfATransparentPhotoShowNoHiddenColour) {
  struct Case {
    const char* name;
    // Thin lines, every other one transparent with a hidden colour (white,
    // yellow), the others blue.
    const char* picture;
    std::vector<int> side_columns;  // columns of the blurred copy in the frame
  };
  const Case cases[] = {
      {"hidden_white_1500.png",
       "color=c=white:size=150x300,format=rgba,geq=r='if(mod(X,2),255,0)':g='if(mod(X,2),255,0)':"
       "b='if(mod(X,2),255,120)':a='if(mod(X,2),0,255)',scale=1500:3000:flags=neighbor",
       {2, 50, 98, W - 98, W - 50, W - 2}},
      {"hidden_yellow_800.png",
       "color=c=yellow:size=400x300,format=rgba,geq=r='if(mod(X,2),255,0)':g='if(mod(X,2),221,0)':"
       "b='if(mod(X,2),0,120)':a='if(mod(X,2),0,255)',scale=800:600:flags=neighbor",
       {2, 20, 36, W - 36, W - 20, W - 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = aro::test::cached_fixture(c.name, [&c](const fs::path& p) {
      return aro::test::run_ffmpeg(
          {"-f", "lavfi", "-i", c.picture, "-frames:v", "1", "-update", "1", p.string()});
    });
    ASSERT_FALSE(file.empty());
    auto picture = open_photo(file);
    mm::CClipSegment* s = leaf(1, 10, picture.get(), 0, S, 1);
    s->set_range(0, -1);
    ASSERT_EQ(s->start(), 0);
    const Read_Result got = read_all(*s);
    s->release();
    ASSERT_FALSE(got.timed_out);
    ASSERT_FALSE(got.pictures.empty());
    const Picture& still = got.pictures.back();
    int red_or_green = 0;
    long blue = 0;
    for (int y = 0; y < H; y += 3)
      for (int x : c.side_columns) {
        red_or_green =
            std::max({red_or_green, int(still.bgra_at(x, y, 2)), int(still.bgra_at(x, y, 1))});
        blue += still.bgra_at(x, y, 0);
      }
    EXPECT_LE(red_or_green, 3) << "the hidden colour shows beside the photo";
    const long samples = static_cast<long>(c.side_columns.size()) * ((H + 2) / 3);
    EXPECT_GT(blue / samples, 20) << "the sides are not the photo's blurred copy";
  }
}

// A preview from a point of a photo, playing or paused, shows what a pass
// from the photo's start shows there: its transition (a fade from black
// here) belongs to its first pictures only. A paused picture inside those
// first pictures shows the photo without the blend.
TEST_F(ClipSegmentTest, APreviewFromAPointShowsThePhotoAsAWholePassDoes) {
  auto picture = open_photo(photo());
  auto pass = [&](int64_t from, int64_t to) {
    mm::CClipSegment* s = pool.get_segment();
    s->set_timeline(&timeline);
    mm::Segment_Clip clip;
    clip.id = 10;
    clip.timeline_start_us = 0;
    clip.timeline_end_us = clip.source_out_us = 2 * S;
    clip.kind = 1;
    clip.fade_id = 0;
    clip.decoder = borrowed(picture.get());
    EXPECT_EQ(s->setup_from_clip(1, clip), 0);
    s->set_range(from, to);
    EXPECT_EQ(s->start(), 0);
    Read_Result got = read_all(*s);
    s->release();
    EXPECT_FALSE(got.timed_out);
    return got.pictures;
  };
  auto mean = [](const Picture& p) {
    double sum = 0;
    for (uint8_t v : p.pixels) sum += v;
    return p.pixels.empty() ? 0.0 : sum / static_cast<double>(p.pixels.size());
  };
  const std::vector<Picture> whole = pass(0, -1);
  ASSERT_GE(whole.size(), 19u);
  std::map<int64_t, const Picture*> at;
  for (const Picture& p : whole) at[p.pts] = &p;

  struct Case {
    const char* what;
    int64_t from, to;
  } cases[] = {{"playing from 1 s", S, -1}, {"paused at 1 s", S, S}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<Picture> got = pass(c.from, c.to);
    ASSERT_FALSE(got.empty());
    for (const Picture& p : got) {
      SCOPED_TRACE(p.pts);
      ASSERT_EQ(at.count(p.pts), 1u);
      EXPECT_TRUE(p.pixels == at[p.pts]->pixels) << "not the picture a whole pass shows";
    }
  }

  // Paused 0.2 s in: the whole pass is still fading in from black there.
  const std::vector<Picture> paused = pass(S / 5, S / 5);
  ASSERT_FALSE(paused.empty());
  ASSERT_EQ(at.count(paused.front().pts), 1u);
  const double faded = mean(*at[paused.front().pts]);
  const double still = mean(whole.back());
  ASSERT_LT(faded, still - 40) << "the whole pass shows no fade at 0.2 s";
  EXPECT_GT(mean(paused.front()), still - 10) << "the paused picture shows the fade's mask";
}

// A segment of 280 ms (seven pictures) keeps more than half of them to
// itself: its transition (a fade from black here) takes the first three,
// and the rest show the clip as a segment without a transition does.
TEST_F(ClipSegmentTest, ATransitionTakesAtMostHalfOfAShortSegment) {
  auto pass = [&](int fade_id) {
    auto decoder = open_movie(colour_clip());
    mm::CClipSegment* s = leaf(5, 42, decoder.get(), 0, 280000, 0, 0, fade_id);
    s->set_range(0, -1);
    EXPECT_EQ(s->start(), 0);
    Read_Result got = read_all(*s);
    s->release();
    EXPECT_FALSE(got.timed_out);
    return got.pictures;
  };
  const std::vector<Picture> plain = pass(-1);
  const std::vector<Picture> faded = pass(0);
  ASSERT_EQ(plain.size(), 7u);
  ASSERT_EQ(faded.size(), plain.size());
  for (size_t i = 0; i < plain.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(faded[i].pixels != plain[i].pixels, i < 3);
  }
}

TEST_F(ClipSegmentTest, SilentSegmentCountsFromItsStart) {
  auto picture = open_photo(photo());
  mm::CClipSegment* s = leaf(3, 7, picture.get(), 0, S, 1);
  ASSERT_TRUE(s->silent());
  s->set_range(0, -1);
  ASSERT_EQ(s->start(), 0);
  EXPECT_EQ(s->sound_text(), "anull");
  AVFrame* frame = av_frame_alloc();
  int r = -11;
  for (int i = 0; i < 1000 && r == -11; ++i) r = s->read_audio(frame);
  ASSERT_EQ(r, 0);
  // The first silent frame is stamped 1024 samples: about 23.2 ms.
  EXPECT_NEAR(frame->pts, 1024 * S / 44100, 1);
  av_frame_free(&frame);
  s->release();
}

TEST_F(ClipSegmentTest, EmbellishModeShowsOverlaysOnlyBetweenTheirTimes) {
  const fs::path dir = aro::test::make_temp_subdir("embellish");
  const fs::path red = dir / "red box, it's [1].png";
  const fs::path black = dir / "black.png";
  ASSERT_TRUE(aro::test::make_colour_image(red, 64, 64, "red"));
  ASSERT_TRUE(aro::test::make_colour_image(black, 16, 16, "black"));
  const fs::path system_font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  const bool with_text = fs::exists(system_font);
  const fs::path font = dir / "font: O'Brien.ttf";
  if (with_text) fs::copy_file(system_font, font);

  auto& store = mm::OverlayStore::instance();
  const int box = store.add_overlay(
      wide("{\"effect_type\":550,\"overlay_file_name\":\"" + red.string() + "\",\"duration\":1}"));
  ASSERT_GT(box, 0);
  // Frames exactly on a bound meet the enable expression's rounding of t,
  // so the times sit between pictures: 0.84 s to 1.80 s are shown.
  mm::Overlay o = *store.find_overlay(box);
  o.from_us = 810000;
  o.x = 0.5;
  o.y = 0.25;
  o.width = 0.1;
  o.height = 0.1;
  ASSERT_EQ(store.set_overlay(o), 0);
  int text_id = -1;
  if (with_text) {
    text_id = store.add_overlay(wide("{\"effect_type\":510,\"overlay_file_name\":\"" +
                                     black.string() + "\",\"font_name\":\"" + font.string() +
                                     "\",\"font_color\":\"white\",\"duration\":1}"));
    ASSERT_GT(text_id, 0);
    mm::Overlay t = *store.find_overlay(text_id);
    t.text = "it's 100%: [a], b; c\\";
    t.from_us = 210000;
    t.x = 0.05;
    t.y = 0.4;
    t.width = 0.9;
    t.height = 0.1;
    t.font_size = 0.05;
    ASSERT_EQ(store.set_overlay(t), 0);
  }

  auto video = open_movie(black_clip());
  mm::CClipSegment* root = pool.get_segment();
  root->set_timeline(&timeline);
  ASSERT_EQ(root->add_child(leaf(2, 42, video.get(), 0, 2 * S)), 0);
  root->setup_container(2);
  root->set_range(0, -1);
  ASSERT_EQ(root->start(), 0) << root->overlay_text();
  const Read_Result got = read_all(*root);
  ASSERT_FALSE(got.timed_out);
  ASSERT_EQ(got.pictures.size(), 50u);
  int red_frames = 0, text_frames = 0;
  for (const Picture& p : got.pictures) {
    SCOPED_TRACE(p.pts);
    // Middle of the box: x 160..192, y 80..112.
    const bool is_red = p.bgra_at(176, 96, 2) > 200 && p.bgra_at(176, 96, 1) < 60;
    const bool in_time = p.pts >= 810000 && p.pts <= 1810000;
    EXPECT_EQ(is_red, in_time);
    red_frames += is_red;
    if (with_text) {
      int bright = 0;
      for (int y = 128; y < 160; ++y)
        for (int x = 16; x < 304; ++x) bright += p.bgra_at(x, y, 1) > 128;
      const bool text_time = p.pts >= 210000 && p.pts <= 1210000;
      EXPECT_EQ(bright > 20, text_time) << bright;
      text_frames += bright > 20;
    }
  }
  EXPECT_EQ(red_frames, 25);
  if (with_text) {
    EXPECT_EQ(text_frames, 25);
  }
  root->release();
}

}  // namespace
