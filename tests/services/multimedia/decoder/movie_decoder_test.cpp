#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>
#include <thread>

#include "services/multimedia/clip/clip.h"
#include "services/multimedia/decoder/audio_params.h"
#include "services/multimedia/decoder/movie_decoder2.h"
#include "services/multimedia/decoder/reader_progress.h"
#include "services/multimedia/media/media_probe.h"
#include "tests/services/multimedia/decoder/decoder_harness.h"
#include "tests/support/media_fixture.h"
#include "tests/support/paused_pipe.h"
#include "tests/support/test_env.h"
#include "tests/support/thread_work.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace mm = mev::svc::multimedia;
using aro::test::Clip_Spec;
using aro::test::read_all;

namespace {

constexpr int64_t FRAME_US = 40000;  // 25 pictures per second

// 2 s, 25 pictures per second, a key picture every second, AAC at 44.1 kHz.
std::filesystem::path av_clip() {
  return aro::test::cached_fixture("av25.mp4", [](const std::filesystem::path& p) {
    Clip_Spec spec;
    spec.gop = 25;
    return aro::test::make_clip(p, spec);
  });
}

struct Opened {
  std::unique_ptr<mm::CMovieDecoder2> decoder = std::make_unique<mm::CMovieDecoder2>();
  int result = -1;
  explicit Opened(const std::filesystem::path& file, const char* format = nullptr) {
    result = decoder->open(file.string(), format);
  }
};

class MovieDecoder : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!aro::test::ffmpeg_available()) GTEST_SKIP() << "the ffmpeg tool is missing";
  }
};

struct Range_Case {
  const char* name;
  int64_t start_us, end_us;
  int64_t stored_start_us, stored_end_us;
  size_t pictures;
  int64_t first_us, last_us;
};

TEST_F(MovieDecoder, DeliversPicturesAndSoundWithinTheRange) {
  const Range_Case cases[] = {
      {"first second", 0, 1000000, 0, 1000000, 25, 0, 960000},
      {"from inside a picture", 500000, 1000000, 500000, 1000000, 12, 520000, 960000},
      {"swapped ends", 1500000, 500000, 500000, 1500000, 25, 520000, 1480000},
      {"end past the duration", 1000000, 9000000, 1000000, 2000000, 25, 1000000, 1960000},
      {"negative end", 1000000, -1, 1000000, 2000000, 25, 1000000, 1960000},
      {"single point on a picture", 1000000, 1000000, 1000000, 1000000, 1, 1000000, 1000000},
      {"single point between pictures", 1010000, 1010000, 1010000, 1010000, 1, 1040000, 1040000},
  };
  Opened o(av_clip());
  ASSERT_EQ(o.result, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int64_t s = c.start_us, e = c.end_us;
    o.decoder->stop();
    o.decoder->set_range(&s, &e);
    EXPECT_EQ(s, c.stored_start_us);
    EXPECT_EQ(e, c.stored_end_us);
    ASSERT_EQ(o.decoder->start(), 0);
    auto got = read_all(*o.decoder);
    ASSERT_FALSE(got.timed_out);
    ASSERT_EQ(got.video_us.size(), c.pictures);
    EXPECT_EQ(got.video_us.front(), c.first_us);
    EXPECT_EQ(got.video_us.back(), c.last_us);
    EXPECT_TRUE(std::is_sorted(got.video_us.begin(), got.video_us.end()));
    // Sound: S <= t <= E, and it reaches to within one sound frame of E.
    // A single point gets the first sound frame at or after it.
    ASSERT_FALSE(got.audio_us.empty());
    EXPECT_GE(got.audio_us.front(), s);
    EXPECT_LT(got.audio_us.front(), s + 23220);
    if (s == e) {
      EXPECT_EQ(got.audio_us.size(), 1u);
    } else {
      EXPECT_LE(got.audio_us.back(), e);
      EXPECT_GT(got.audio_us.back(), e - 23220 - 1);
    }
    // Later calls keep answering the end.
    AVFrame* f = av_frame_alloc();
    EXPECT_EQ(o.decoder->read_video_frame(f), mm::DECODER_EOF);
    EXPECT_EQ(o.decoder->read_audio_frame(f), mm::DECODER_EOF);
    av_frame_free(&f);
  }
}

// The encoder tells a slow reader from a stuck one by the work it does: a
// pass counts each packet its reading thread reads and each frame decoded.
TEST_F(MovieDecoder, ReadingAndDecodingCountAsReaderWork) {
  Opened o(av_clip());
  ASSERT_EQ(o.result, 0);
  int64_t s = 0, e = -1;
  o.decoder->set_range(&s, &e);
  const uint64_t before = mm::Reader_Progress::count();
  ASSERT_EQ(o.decoder->start(), 0);
  const auto got = read_all(*o.decoder);
  ASSERT_FALSE(got.timed_out);
  ASSERT_EQ(got.video_us.size(), 50u);
  // A packet and a frame for every picture and every sound frame.
  EXPECT_GE(mm::Reader_Progress::count() - before, 2 * (got.video_us.size() + got.audio_us.size()));
}

// Opening an input that stands still during its stream analysis (a slow
// disk, a machine that starves the decoder) far longer than the decoder's
// bound on work: the open is not cut short, and every picture and all the
// sound come.
TEST_F(MovieDecoder, AnInputThatStandsStillIsOpenedAndReadWhole) {
  Clip_Spec spec;
  spec.gop = 25;
  const std::filesystem::path clip = aro::test::cached_fixture(
      "standing.ts", [&](const std::filesystem::path& p) { return aro::test::make_clip(p, spec); });
  ASSERT_FALSE(clip.empty());
  // The bound lies well above what opening the clip costs here; the input
  // stands still far longer than the bound.
  const auto opening = aro::test::thread_work([&] {
    mm::CMovieDecoder2 decoder;
    EXPECT_EQ(decoder.open(clip.string(), nullptr), 0);
  });
  const int WORK_MS = std::max(100, 5 * static_cast<int>(opening.count()));
  const auto input = aro::test::make_temp_subdir("paused") / "input.ts";
  aro::test::Paused_Pipe pipe(input, clip, 4096, std::chrono::milliseconds(4 * WORK_MS));
  ASSERT_TRUE(pipe.made());
  mm::CMovieDecoder2 decoder;
  decoder.set_work_limits_ms(WORK_MS, WORK_MS);
  ASSERT_EQ(decoder.open(input.string(), nullptr), 0);
  int64_t s = 0, e = -1;
  decoder.set_range(&s, &e);
  ASSERT_EQ(decoder.start(), 0);
  const auto got = read_all(decoder);
  ASSERT_FALSE(got.timed_out);
  EXPECT_EQ(got.video_us.size(), 50u);
  EXPECT_GT(got.audio_us.size(), 80u);
  EXPECT_FALSE(decoder.input_error());
}

// An analysis that its bound on work cuts short, wherever the bound cuts
// it (before the sound's first packet, which comes after a second and a
// half of pictures here, or after it): the input is refused, or its
// pictures and its sound come whole; never the pictures without the sound.
TEST_F(MovieDecoder, AnAnalysisCutShortNeverLeavesTheSoundOut) {
  const std::filesystem::path clip =
      aro::test::cached_fixture("late_sound.ts", [](const std::filesystem::path& p) {
        return aro::test::make_clip(p, aro::test::late_sound_spec());
      });
  ASSERT_FALSE(clip.empty());
  int whole = 0;
  for (const int work_ms :
       {1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, mm::CMovieDecoder2::OPEN_TIMEOUT_MS}) {
    SCOPED_TRACE(work_ms);
    mm::CMovieDecoder2 decoder;
    decoder.set_work_limits_ms(work_ms, mm::CMovieDecoder2::READ_TIMEOUT_MS);
    if (decoder.open(clip.string(), nullptr) != 0) continue;
    int64_t s = 0, e = -1;
    decoder.set_range(&s, &e);
    ASSERT_EQ(decoder.start(), 0);
    const auto got = read_all(decoder);
    ASSERT_FALSE(got.timed_out);
    EXPECT_EQ(got.video_us.size(), 75u);
    // A second and a half of sound, 1,024 samples a frame.
    EXPECT_GT(got.audio_us.size(), 60u);
    ++whole;
  }
  // The whole work of an open reads it whole.
  EXPECT_GT(whole, 0);
}

TEST_F(MovieDecoder, SoundFrameAtTheRangeEndIsDeliveredPictureIsNot) {
  Opened o(av_clip());
  ASSERT_EQ(o.result, 0);
  int64_t s = 0, e = -1;
  o.decoder->set_range(&s, &e);
  ASSERT_EQ(o.decoder->start(), 0);
  auto all = read_all(*o.decoder);
  ASSERT_GT(all.audio_us.size(), 50u);
  const int64_t audio_end = all.audio_us[40];
  const int64_t video_end = all.video_us[20];

  o.decoder->stop();
  s = 0;
  e = audio_end;
  o.decoder->set_range(&s, &e);
  ASSERT_EQ(o.decoder->start(), 0);
  auto a = read_all(*o.decoder);
  ASSERT_EQ(a.audio_us.size(), 41u);
  EXPECT_EQ(a.audio_us.back(), audio_end);

  o.decoder->stop();
  s = 0;
  e = video_end;
  o.decoder->set_range(&s, &e);
  ASSERT_EQ(o.decoder->start(), 0);
  auto v = read_all(*o.decoder);
  ASSERT_EQ(v.video_us.size(), 20u);
  EXPECT_EQ(v.video_us.back(), all.video_us[19]);
}

TEST_F(MovieDecoder, SeeksBackAndForthByStopRangeStart) {
  Opened o(av_clip());
  ASSERT_EQ(o.result, 0);
  const int64_t positions[] = {1500000, 200000, 1960000, 0, 1040000, 990000, 1950000};
  for (int64_t p : positions) {
    SCOPED_TRACE(p);
    o.decoder->stop();
    int64_t s = p, e = -1;
    o.decoder->set_range(&s, &e);
    ASSERT_EQ(o.decoder->start(), 0);
    // Read a few frames only, then seek again without reading to the end.
    auto got = read_all(*o.decoder, 20000, {}, {}, 6);
    ASSERT_FALSE(got.video_us.empty());
    EXPECT_GE(got.video_us.front(), p);
    EXPECT_LT(got.video_us.front(), p + FRAME_US);
    for (size_t i = 1; i < got.video_us.size(); ++i)
      EXPECT_EQ(got.video_us[i] - got.video_us[i - 1], FRAME_US);
  }
}

// A luma checksum of a picture, to compare pictures decoded two ways.
uint64_t luma_sum(const AVFrame* f) {
  uint64_t sum = 0;
  for (int y = 0; y < f->height; ++y) {
    const uint8_t* row = f->data[0] + static_cast<ptrdiff_t>(y) * f->linesize[0];
    for (int x = 0; x < f->width; ++x) sum = sum * 31 + row[x];
  }
  return sum;
}

// A pass from inside a group of pictures with B-pictures decodes only what
// it needs to reach the range start (pictures nothing refers to are left
// out), and still delivers exactly the pictures a pass from the start
// delivers there.
TEST_F(MovieDecoder, PassFromInsideAGroupDeliversThePicturesOfAWholePass) {
  const auto file = aro::test::cached_fixture("bframes25.mp4", [](const std::filesystem::path& p) {
    Clip_Spec spec;
    spec.gop = 25;
    spec.audio_rate = 0;
    spec.extra_args = {"-bf", "3"};
    return aro::test::make_clip(p, spec);
  });
  ASSERT_FALSE(file.empty());
  Opened o(file);
  ASSERT_EQ(o.result, 0);
  std::map<int64_t, uint64_t> whole;
  int64_t s = 0, e = -1;
  o.decoder->set_range(&s, &e);
  ASSERT_EQ(o.decoder->start(), 0);
  ASSERT_FALSE(read_all(*o.decoder, 20000, [&](const AVFrame* f) {
                 whole[f->pts] = luma_sum(f);
               }).timed_out);
  ASSERT_EQ(whole.size(), 50u);

  const int64_t starts[] = {360000, 520000, 960000, 1120000, 1480000, 40000};
  for (int64_t start : starts) {
    SCOPED_TRACE(start);
    o.decoder->stop();
    int64_t from = start, to = -1;
    o.decoder->set_range(&from, &to);
    ASSERT_EQ(o.decoder->start(), 0);
    std::vector<std::pair<int64_t, uint64_t>> got;
    read_all(
        *o.decoder, 20000, [&](const AVFrame* f) { got.emplace_back(f->pts, luma_sum(f)); }, {}, 5);
    ASSERT_GE(got.size(), 5u);
    EXPECT_EQ(got.front().first, start);
    for (const auto& [pts, sum] : got) EXPECT_EQ(sum, whole[pts]) << pts;
  }
}

TEST_F(MovieDecoder, ReportsStreamsFormatsAndTexts) {
  Opened o(av_clip());
  ASSERT_EQ(o.result, 0);
  auto& d = *o.decoder;
  EXPECT_FALSE(d.is_image());
  EXPECT_TRUE(d.has_video());
  EXPECT_TRUE(d.has_audio());
  EXPECT_NEAR(static_cast<double>(d.duration()), 2000000.0, 30000.0);
  EXPECT_EQ(av_cmp_q(d.frame_rate(), AVRational{25, 1}), 0);
  EXPECT_EQ(av_cmp_q(d.sample_aspect_ratio(), AVRational{1, 1}), 0);
  EXPECT_EQ(d.width(), 320);
  EXPECT_EQ(d.height(), 240);
  EXPECT_EQ(d.sws_flags(), 4);
  EXPECT_EQ(d.max_frame_duration(), 3600.0);
  EXPECT_FALSE(d.variable_frame_rate());
  EXPECT_EQ(d.pix_fmts_text(), "yuv420p");
  EXPECT_EQ(d.sample_fmts_text(), "fltp");
  EXPECT_EQ(d.sample_rates_text(), "44100");
  EXPECT_EQ(d.channel_layouts_text(), "0x3");
  mm::Audio_Params params;
  d.get_audio_params(&params);
  EXPECT_EQ(params.sample_rate, 44100);
  EXPECT_EQ(params.channels, 2);
  EXPECT_EQ(params.channel_layout, 3u);
  EXPECT_EQ(params.sample_format, AV_SAMPLE_FMT_FLTP);
  // Before start nothing is read.
  EXPECT_TRUE(d.video_eof());
  EXPECT_TRUE(d.audio_eof());
}

TEST_F(MovieDecoder, MultichannelLayoutIsWrittenInHexadecimal) {
  auto dir = aro::test::make_temp_subdir("layout");
  Clip_Spec spec;
  spec.video_codec.clear();
  spec.audio_channels = 6;
  spec.duration_s = 0.5;
  ASSERT_TRUE(aro::test::make_clip(dir / "six.m4a", spec));
  Opened o(dir / "six.m4a");
  ASSERT_EQ(o.result, 0);
  EXPECT_EQ(o.decoder->channel_layouts_text(), "0x3f");  // 5.1, not "0x63"
}

TEST_F(MovieDecoder, SoundOnlyFileEndsItsPictureStreamAtOnce) {
  auto dir = aro::test::make_temp_subdir("sound");
  Clip_Spec spec;
  spec.video_codec.clear();
  spec.audio_codec = "pcm_s16le";
  spec.duration_s = 1.0;
  ASSERT_TRUE(aro::test::make_clip(dir / "tone.wav", spec));
  Opened o(dir / "tone.wav");
  ASSERT_EQ(o.result, 0);
  EXPECT_FALSE(o.decoder->has_video());
  EXPECT_EQ(av_cmp_q(o.decoder->frame_rate(), AVRational{1, 25}), 0);
  EXPECT_TRUE(o.decoder->pix_fmts_text().empty());
  int64_t s = 0, e = -1;
  o.decoder->set_range(&s, &e);
  ASSERT_EQ(o.decoder->start(), 0);
  auto got = read_all(*o.decoder);
  EXPECT_FALSE(got.timed_out);
  EXPECT_TRUE(got.video_us.empty());
  int64_t samples = 0;
  for (int n : got.audio_samples) samples += n;
  EXPECT_EQ(samples, 44100);
}

struct Open_Failure {
  const char* name;
  std::string file;
  const char* format;
};

TEST_F(MovieDecoder, OpenFailuresAreReported) {
  auto dir = aro::test::make_temp_subdir("fail");
  aro::test::write_file(dir / "empty.mp4", "");
  aro::test::write_file(dir / "text.mp4", "this is not a movie at all\n");
  const Open_Failure cases[] = {
      {"missing file", (dir / "missing.mp4").string(), nullptr},
      {"zero length", (dir / "empty.mp4").string(), nullptr},
      {"text file", (dir / "text.mp4").string(), nullptr},
      {"unknown format", av_clip().string(), "no-such-format"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    mm::CMovieDecoder2 d;
    EXPECT_LT(d.open(c.file, c.format), 0);
    EXPECT_FALSE(d.has_video());
    EXPECT_EQ(d.start(), -1);
  }
}

TEST_F(MovieDecoder, GeneratedSourceThroughLavfi) {
  mm::CMovieDecoder2 d;
  ASSERT_EQ(d.open("testsrc2=size=160x120:rate=10:duration=1", "lavfi"), 0);
  EXPECT_TRUE(d.has_video());
  EXPECT_EQ(d.width(), 160);
  int64_t s = 0, e = -1;
  d.set_range(&s, &e);
  ASSERT_EQ(d.start(), 0);
  auto got = read_all(d);
  EXPECT_FALSE(got.timed_out);
  EXPECT_EQ(got.video_us.size(), 10u);
}

struct Aspect_Case {
  int width, height;
  AVRational expected;
};

TEST_F(MovieDecoder, GuessesAspectOfPicturesWithoutAspectInformation) {
  const Aspect_Case cases[] = {
      {720, 576, {16, 15}}, {720, 480, {8, 9}}, {720, 486, {9, 10}}, {640, 480, {1, 1}}};
  auto dir = aro::test::make_temp_subdir("aspect");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.height);
    Clip_Spec spec;
    spec.width = c.width;
    spec.height = c.height;
    spec.duration_s = 0.2;
    spec.audio_rate = 0;
    spec.video_codec = "rawvideo";
    spec.extra_args = {"-vf", "setsar=0"};
    auto file = dir / ("p" + std::to_string(c.height) + ".nut");
    ASSERT_TRUE(aro::test::make_clip(file, spec));
    Opened o(file);
    ASSERT_EQ(o.result, 0);
    EXPECT_EQ(av_cmp_q(o.decoder->sample_aspect_ratio(), c.expected), 0)
        << o.decoder->sample_aspect_ratio().num << "/" << o.decoder->sample_aspect_ratio().den;
  }
}

TEST_F(MovieDecoder, StopFromAnotherThreadEndsReadingPromptly) {
  Opened o(av_clip());
  ASSERT_EQ(o.result, 0);
  int64_t s = 0, e = -1;
  o.decoder->set_range(&s, &e);
  ASSERT_EQ(o.decoder->start(), 0);
  std::thread stopper([&] { o.decoder->stop(); });
  auto got = read_all(*o.decoder, 20000);
  stopper.join();
  EXPECT_FALSE(got.timed_out);
  EXPECT_TRUE(o.decoder->video_eof());
  EXPECT_TRUE(o.decoder->audio_eof());
}

TEST_F(MovieDecoder, PictureForThumbnailIsAKeyPictureAtOrBeforeThePosition) {
  struct Case {
    int64_t position_us;
    int64_t expected_pts_us;
  } cases[] = {{500000, 0}, {1200000, 1000000}, {1900000, 1000000}, {9000000, 1000000}};
  Opened o(av_clip());
  ASSERT_EQ(o.result, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.position_us);
    int64_t pos = c.position_us;
    AVFrame* frame = nullptr;
    ASSERT_EQ(o.decoder->decode_frame_at(&pos, &frame), 0);
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->key_frame);
    EXPECT_EQ(frame->pts, c.expected_pts_us);
    EXPECT_EQ(frame->width, 320);
    av_frame_free(&frame);
  }
  // Reading still works after a thumbnail search.
  int64_t s = 1000000, e = 1000000;
  o.decoder->set_range(&s, &e);
  ASSERT_EQ(o.decoder->start(), 0);
  auto got = read_all(*o.decoder);
  ASSERT_EQ(got.video_us.size(), 1u);
  EXPECT_EQ(got.video_us[0], 1000000);
}

// The key pictures of a file, decoded on one thread from its start: their
// times from the first picture's, and a digest of their brightness plane.
struct Key_Picture {
  int64_t time_us;
  uint64_t digest;
};

uint64_t brightness_digest(const AVFrame* frame) {
  uint64_t digest = 1469598103934665603ull;
  for (int row = 0; row < frame->height; ++row) {
    const uint8_t* line = frame->data[0] + static_cast<ptrdiff_t>(row) * frame->linesize[0];
    for (int x = 0; x < frame->width; ++x) digest = (digest ^ line[x]) * 1099511628211ull;
  }
  return digest;
}

std::vector<Key_Picture> key_pictures(const std::filesystem::path& file) {
  std::vector<Key_Picture> keys;
  AVFormatContext* input = nullptr;
  if (avformat_open_input(&input, file.c_str(), nullptr, nullptr) < 0) return keys;
  avformat_find_stream_info(input, nullptr);
  const int video = av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  const AVCodec* codec =
      video >= 0 ? avcodec_find_decoder(input->streams[video]->codecpar->codec_id) : nullptr;
  AVCodecContext* context = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  if (context != nullptr && packet != nullptr && frame != nullptr &&
      avcodec_parameters_to_context(context, input->streams[video]->codecpar) >= 0 &&
      avcodec_open2(context, codec, nullptr) >= 0) {
    const AVRational tb = input->streams[video]->time_base;
    int64_t first = AV_NOPTS_VALUE;
    const auto take = [&] {
      while (avcodec_receive_frame(context, frame) == 0) {
        const int64_t t = frame->best_effort_timestamp;
        if (first == AV_NOPTS_VALUE) first = t;
        if (frame->key_frame)
          keys.push_back(
              {av_rescale_q(t - first, tb, AVRational{1, 1000000}), brightness_digest(frame)});
        av_frame_unref(frame);
      }
    };
    while (av_read_frame(input, packet) >= 0) {
      if (packet->stream_index == video) avcodec_send_packet(context, packet);
      av_packet_unref(packet);
      take();
    }
    avcodec_send_packet(context, nullptr);
    take();
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&context);
  avformat_close_input(&input);
  return keys;
}

// Whatever the coding, the thumbnail search with picture threads gives the
// very key picture a plain decode finds at or before the position:
// progressive pictures (with and without an open group of pictures, where
// pictures that come after the key picture show before it), interlaced
// pictures and a codec that does not say how its pictures are coded.
TEST_F(MovieDecoder, PictureForThumbnailIsTheKeyPictureAPlainDecodeFinds) {
  struct Case {
    const char* name;
    const char* codec;
    std::vector<std::string> args;
  } cases[] = {
      {"progressive.mp4", "libx264", {"-bf", "3"}},
      {"open_gop.mp4", "libx264", {"-bf", "3", "-x264-params", "open-gop=1"}},
      {"interlaced.mkv", "libx264", {"-flags", "+ildct+ilme", "-x264-params", "tff=1"}},
      {"part2.mp4", "mpeg4", {"-bf", "2"}},
  };
  const auto dir = aro::test::make_temp_subdir("thumbnail_keys");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Clip_Spec spec;
    spec.duration_s = 2.0;
    spec.gop = 10;  // a key picture every 0.4 s
    spec.video_codec = c.codec;
    spec.audio_rate = 0;
    spec.extra_args = c.args;
    const auto file = dir / c.name;
    ASSERT_TRUE(aro::test::make_clip(file, spec));
    const std::vector<Key_Picture> keys = key_pictures(file);
    ASSERT_GE(keys.size(), 4u);
    mm::CMovieDecoder2 decoder;
    decoder.set_decoder_threads(4);
    ASSERT_EQ(decoder.open(file.string(), nullptr), 0);
    for (const int64_t position : {int64_t{100000}, int64_t{500000}, int64_t{1300000}}) {
      SCOPED_TRACE(position);
      const Key_Picture* expected = nullptr;
      for (const Key_Picture& key : keys) {
        if (key.time_us <= position) expected = &key;
      }
      ASSERT_NE(expected, nullptr);
      int64_t pos = position;
      AVFrame* frame = nullptr;
      ASSERT_EQ(decoder.decode_frame_at(&pos, &frame), 0);
      ASSERT_NE(frame, nullptr);
      EXPECT_TRUE(frame->key_frame);
      EXPECT_NEAR(static_cast<double>(frame->pts), static_cast<double>(expected->time_us), 1000);
      EXPECT_EQ(brightness_digest(frame), expected->digest);
      av_frame_free(&frame);
    }
  }
}

// Where the data of the first video packets of a file lie.
std::vector<int64_t> video_packet_positions(const std::filesystem::path& file, size_t count) {
  std::vector<int64_t> positions;
  AVFormatContext* input = nullptr;
  if (avformat_open_input(&input, file.c_str(), nullptr, nullptr) < 0) return positions;
  AVPacket* packet = av_packet_alloc();
  const int video = av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  while (video >= 0 && positions.size() < count && av_read_frame(input, packet) >= 0) {
    if (packet->stream_index == video) positions.push_back(packet->pos);
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&input);
  return positions;
}

// Bytes this process has read so far (files and pipes alike).
uint64_t bytes_read() {
  std::ifstream io("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return 0;
}

// A Matroska file whose second video block has a damaged header: the
// demuxer gives up there and scans the rest of the file in vain, so reading
// ends while the decoder still holds the first picture.
TEST_F(MovieDecoder, ThumbnailOfAFileThatEndsAtItsSecondPictureIsTheFirst) {
  const auto file =
      aro::test::cached_fixture("second_block_damaged.mkv", [](const std::filesystem::path& p) {
        Clip_Spec spec;
        spec.duration_s = 4.0;
        if (!aro::test::make_clip(p, spec)) return false;
        const std::vector<int64_t> at = video_packet_positions(p, 2);
        if (at.size() < 2 || at[1] < 2) return false;
        std::string bytes = aro::test::read_file(p);
        for (int64_t i : {at[1] - 2, at[1] - 1})
          bytes[static_cast<size_t>(i)] ^= static_cast<char>(0xff);
        aro::test::write_file(p, bytes);
        return true;
      });
  mm::CMovieDecoder2 decoder;
  // Picture threads hold back pictures until the decoder is drained.
  decoder.set_decoder_threads(4);
  ASSERT_EQ(decoder.open(file.string(), nullptr), 0);
  const uint64_t before = bytes_read();
  int64_t pos = 100000;
  AVFrame* frame = nullptr;
  EXPECT_EQ(decoder.decode_frame_at(&pos, &frame), 0);
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(frame->key_frame);
  EXPECT_LE(frame->pts, 100000);
  av_frame_free(&frame);
  // Read through once, not once for every position tried.
  EXPECT_LE(bytes_read() - before, 2 * std::filesystem::file_size(file));
}

// A sound file's cover picture stands for the pictures of the whole range:
// it comes at the range's start and again every tenth of a second to the
// range's end, as a still picture would.
TEST_F(MovieDecoder, CoverPictureLastsAsLongAsTheSound) {
  auto dir = aro::test::make_temp_subdir("cover");
  auto file = dir / "cover.mp3";
  ASSERT_TRUE(aro::test::make_cover_mp3(file, 1, 64, 64));
  Opened o(file);
  ASSERT_EQ(o.result, 0);
  ASSERT_TRUE(o.decoder->has_video());
  EXPECT_EQ(av_q2d(o.decoder->frame_rate()), 10.0);
  const int64_t length = o.decoder->duration();
  EXPECT_NEAR(static_cast<double>(length), 1e6, 60000);
  for (int64_t from : {int64_t{0}, int64_t{500000}}) {
    SCOPED_TRACE(from);
    o.decoder->stop();
    int64_t s = from, e = -1;
    o.decoder->set_range(&s, &e);
    ASSERT_EQ(o.decoder->start(), 0);
    auto got = read_all(*o.decoder);
    ASSERT_FALSE(got.timed_out);
    ASSERT_FALSE(got.video_us.empty());
    EXPECT_EQ(got.video_us[0], from);  // shown from the start of the range
    for (size_t i = 1; i < got.video_us.size(); ++i)
      EXPECT_EQ(got.video_us[i] - got.video_us[i - 1], 100000);
    // The last picture's tenth of a second ends at the range's end.
    EXPECT_NEAR(static_cast<double>(got.video_us.back() + 100000), static_cast<double>(length),
                50000);
    EXPECT_GT(got.audio_us.size(), 10u);
  }
}

TEST_F(MovieDecoder, TimestampJumpIsRemovedAndForgottenWithTheNextFile) {
  auto dir = aro::test::make_temp_subdir("jump");
  Clip_Spec spec;
  spec.width = 160;
  spec.height = 120;
  spec.duration_s = 1.0;
  spec.audio_rate = 0;
  ASSERT_TRUE(aro::test::make_clip(dir / "a.ts", spec));
  spec.extra_args = {"-output_ts_offset", "100"};
  ASSERT_TRUE(aro::test::make_clip(dir / "b.ts", spec));
  // Transport streams may simply be joined; the second part's times jump by 100 s.
  aro::test::write_file(dir / "ab.ts",
                        aro::test::read_file(dir / "a.ts") + aro::test::read_file(dir / "b.ts"));

  mm::CMovieDecoder2 d;
  ASSERT_EQ(d.open((dir / "ab.ts").string(), nullptr), 0);
  EXPECT_EQ(d.max_frame_duration(), 10.0);
  int64_t s = 0, e = -1;
  d.set_range(&s, &e);
  ASSERT_EQ(d.start(), 0);
  auto got = read_all(d);
  ASSERT_FALSE(got.timed_out);
  ASSERT_EQ(got.video_us.size(), 50u);
  EXPECT_EQ(got.video_us.front(), 0);
  for (size_t i = 1; i < got.video_us.size(); ++i) {
    EXPECT_LE(std::llabs(got.video_us[i] - got.video_us[i - 1] - FRAME_US), FRAME_US) << i;
  }
  d.stop();

  // The same decoder on another file starts with fresh timing.
  ASSERT_EQ(d.open(av_clip().string(), nullptr), 0);
  s = 0;
  e = 400000;
  d.set_range(&s, &e);
  ASSERT_EQ(d.start(), 0);
  got = read_all(d);
  ASSERT_EQ(got.video_us.size(), 10u);
  EXPECT_EQ(got.video_us.front(), 0);
}

// The input the probe opened and analysed, taken over by the decoder, gives
// every picture and sound frame a decoder opening the file itself gives,
// also after the probe's own deadline has gone with it; an input the probe
// read on (to learn where the data ends) is not handed over, since a decoder
// reading on from there would miss the file's start.
TEST_F(MovieDecoder, TheProbesInputDecodesAsTheFileOpenedAgain) {
  struct Case {
    const char* name;
    std::vector<std::string> make;  // from the base clip, "BASE"
    bool handed_over;
    double keep = 1.0;  // share of the bytes kept (a download that stopped)
  };
  const std::vector<Case> cases = {
      {"handover.mp4", {"-i", "BASE", "-c", "copy"}, true},
      {"handover_offset.mp4", {"-i", "BASE", "-c", "copy", "-output_ts_offset", "3.5"}, true},
      {"handover_negative.mkv",
       {"-i", "BASE", "-c", "copy", "-output_ts_offset", "-1.52", "-avoid_negative_ts", "disabled"},
       false},
      {"handover.ts", {"-i", "BASE", "-c", "copy"}, false},
      {"handover_cut.mkv", {"-i", "BASE", "-c", "copy"}, false, 0.9},
      {"handover_sound.m4a", {"-i", "BASE", "-vn", "-c", "copy"}, true},
  };
  auto dir = aro::test::make_temp_subdir("handover");
  const auto base = dir / "base.mkv";
  ASSERT_TRUE(aro::test::run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25:duration=3",
                                     "-f", "lavfi", "-i", "sine=sample_rate=44100:duration=3",
                                     "-c:v", "libx264", "-preset", "ultrafast", "-g", "25",
                                     "-pix_fmt", "yuv420p", "-c:a", "aac", base.string()}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = dir / c.name;
    std::vector<std::string> args = c.make;
    for (std::string& arg : args)
      if (arg == "BASE") arg = base.string();
    args.push_back(file.string());
    ASSERT_TRUE(aro::test::run_ffmpeg(args));
    if (c.keep < 1.0) {
      std::string bytes = aro::test::read_file(file);
      bytes.resize(static_cast<size_t>(static_cast<double>(bytes.size()) * c.keep));
      aro::test::write_file(file, bytes);
    }
    mm::MediaProbe probe;
    mm::Input_Ptr analysed;
    ASSERT_EQ(probe.probe(file.string(), &analysed), 0);
    EXPECT_EQ(analysed != nullptr, c.handed_over);

    mm::CMovieDecoder2 taken;
    mm::CMovieDecoder2 own;
    ASSERT_EQ(taken.open_analysed(file.string(), std::move(analysed)), 0);
    ASSERT_EQ(own.open(file.string(), nullptr), 0);
    EXPECT_EQ(taken.duration(), own.duration());
    EXPECT_EQ(taken.has_video(), own.has_video());
    for (mm::CMovieDecoder2* d : {&taken, &own}) {
      int64_t s = 0, e = -1;
      d->set_range(&s, &e);
      ASSERT_EQ(d->start(), 0);
    }
    const auto from_probe = read_all(taken);
    const auto from_file = read_all(own);
    ASSERT_FALSE(from_probe.timed_out);
    ASSERT_FALSE(from_file.timed_out);
    EXPECT_GT(from_file.audio_us.size(), 10u);
    EXPECT_EQ(from_probe.video_us, from_file.video_us);
    EXPECT_EQ(from_probe.audio_us, from_file.audio_us);
    EXPECT_EQ(from_probe.audio_samples, from_file.audio_samples);
  }
}

// A camera's MPEG stream with one key picture: its first picture comes
// before the first sound packet in the file, though the sound starts
// earlier. After the clip's thumbnail has read into the file, a pass from
// the start still begins at that first picture and gives every picture.
TEST_F(MovieDecoder, AnMpegStreamPlaysFromItsFirstPictureAfterItsThumbnail) {
  const struct {
    const char* name;
    std::vector<std::string> codecs;
  } cases[] = {
      {"one_key_picture.ts", {"-c:v", "libx264", "-g", "250", "-crf", "40", "-c:a", "ac3"}},
      {"one_key_picture.mpg", {"-c:v", "mpeg2video", "-g", "250", "-q:v", "20", "-c:a", "mp2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path file =
        aro::test::cached_fixture(c.name, [&](const std::filesystem::path& out) {
          std::vector<std::string> args = {
              "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=5",
              "-f", "lavfi", "-i", "sine=duration=5:sample_rate=44100"};
          args.insert(args.end(), c.codecs.begin(), c.codecs.end());
          args.insert(args.end(), {"-shortest", out.string()});
          return aro::test::run_ffmpeg(args);
        });
    mm::Clip clip;
    clip.file_name = file.string();
    ASSERT_EQ(clip.open(), 0);
    mm::CDecoder* decoder = clip.decoder();
    ASSERT_NE(decoder, nullptr);
    int64_t start = 0;
    int64_t end = clip.trim_out;
    decoder->set_flags(true, true);
    decoder->set_range(&start, &end);
    ASSERT_EQ(decoder->start(), 0);
    const aro::test::Decoded_Streams got = read_all(*decoder);
    decoder->stop();
    EXPECT_FALSE(got.timed_out);
    ASSERT_FALSE(got.video_us.empty());
    EXPECT_LT(got.video_us.front(), FRAME_US);
    EXPECT_GE(got.video_us.size(), 124u);
  }
}

}  // namespace
