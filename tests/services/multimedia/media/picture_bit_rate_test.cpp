// The pictures' bit rate a probe gives, in every container: listed by the
// stream where it lists one, measured from the packets where it does not
// (MPEG-TS, Matroska, WebM), and never the sound's.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "services/multimedia/media/media_probe.h"
#include "tests/support/media_fixture.h"
#include "tests/support/test_env.h"

namespace mm = mev::svc::multimedia;
namespace fs = std::filesystem;

namespace {

struct Rate_Case {
  const char* file;
  const char* video_codec;
  const char* audio_codec;
  bool joined;  // two recordings, the second's clock starting again, joined byte for byte
  // Coded at a fixed quality, as older cameras and editors coded: the rate
  // the file then lists (the coder's default) tells nothing of the pictures.
  bool by_quality = false;
  const char* muxer = nullptr;  // none: the one the file's name calls for
  // Joined: the second recording's clock leaps this far ahead instead.
  int leap_s = 0;
};

const Rate_Case RATE_CASES[] = {
    {"rate.ts", "libx264", "aac", false},
    {"rate.m2ts", "libx264", "ac3", false},
    {"rate.mkv", "libx264", "aac", false},
    {"rate.webm", "libvpx", "libopus", false},
    {"rate.mov", "libx264", "aac", false},
    {"rate.mp4", "libx264", "aac", false},
    {"joined.ts", "libx264", "aac", true},
    {"joined_leap.ts", "libx264", "aac", true, false, nullptr, 3600},
    {"joined_leap.mpg", "mpeg2video", "mp2", true, false, nullptr, 3600},
    // A leap of seconds, not hours: counted as a step between two pictures
    // it would make them look far apart, not held like a screen recording's.
    {"joined_short_leap.mpg", "mpeg2video", "mp2", true, false, nullptr, 15},
    {"rate_mpeg2.ts", "mpeg2video", "mp2", false},
    {"rate.flv", "flv", "libmp3lame", false, true},
    {"rate_mpeg1.mpg", "mpeg1video", "mp2", false, true},
    {"rate.rmvb", "rv20", "ac3", false, true, "rm"},
};

// Noisy pictures at 800 kbit/s and sound at 192 kbit/s, so that the two
// rates cannot be taken for one another.
bool make_rated(const fs::path& out, const Rate_Case& c, double duration_s, int clock_s = 0) {
  aro::test::Clip_Spec spec;
  spec.width = 640;
  spec.height = 360;
  spec.duration_s = duration_s;
  spec.video_codec = c.video_codec;
  spec.audio_codec = c.audio_codec;
  spec.audio_rate = 48000;
  spec.gop = 50;
  spec.extra_args = {
      "-vf", "noise=alls=12:allf=t", "-b:v", "800k", "-maxrate", "800k", "-bufsize", "800k", "-b:a",
      "192k"};
  if (c.by_quality) {
    // Flash video takes MP3 sound at 44.1 kHz, not 48; RealMedia no packet
    // of 64 kB or more.
    spec.audio_rate = 44100;
    spec.width = 320;
    spec.height = 240;
    spec.extra_args = {"-vf", "noise=alls=12:allf=t", "-q:v", "4", "-b:a", "192k"};
  }
  if (c.muxer != nullptr) spec.extra_args.insert(spec.extra_args.end(), {"-f", c.muxer});
  if (clock_s != 0)
    spec.extra_args.insert(spec.extra_args.end(), {"-output_ts_offset", std::to_string(clock_s)});
  return aro::test::make_clip(out, spec);
}

// The pictures' rate over the whole file, read packet by packet: their bytes
// over the time from the first picture to the end of the last.
double whole_picture_rate(const fs::path& file) {
  AVFormatContext* input = nullptr;
  if (avformat_open_input(&input, file.c_str(), nullptr, nullptr) < 0) return 0;
  double rate = 0;
  const int video = avformat_find_stream_info(input, nullptr) >= 0
                        ? av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0)
                        : -1;
  if (video >= 0) {
    AVPacket* packet = av_packet_alloc();
    int64_t bytes = 0;
    int pictures = 0;
    while (av_read_frame(input, packet) >= 0) {
      if (packet->stream_index == video) {
        bytes += packet->size;
        ++pictures;
      }
      av_packet_unref(packet);
    }
    av_packet_free(&packet);
    const AVRational fps = input->streams[video]->avg_frame_rate;
    if (pictures > 0 && fps.num > 0) rate = bytes * 8.0 * av_q2d(fps) / pictures;
  }
  avformat_close_input(&input);
  return rate;
}

class Picture_Bit_Rate : public ::testing::TestWithParam<Rate_Case> {};

TEST_P(Picture_Bit_Rate, IsThePicturesOwnRate) {
  const Rate_Case& c = GetParam();
  if (!aro::test::ffmpeg_available()) GTEST_SKIP() << "no ffmpeg tool";
  const fs::path folder = aro::test::make_temp_subdir("picture_rate");
  fs::path file = folder / c.file;
  const std::string extension = fs::path(c.file).extension().string();
  if (c.joined) {
    const fs::path first = folder / ("first" + extension);
    const fs::path second = folder / ("second" + extension);
    ASSERT_TRUE(make_rated(first, c, 3.0));
    ASSERT_TRUE(make_rated(second, c, 3.0, c.leap_s));
    std::ofstream out(file, std::ios::binary);
    for (const fs::path& part : {first, second})
      out << std::ifstream(part, std::ios::binary).rdbuf();
  } else {
    ASSERT_TRUE(make_rated(file, c, 4.0));
  }
  const double actual = whole_picture_rate(c.joined ? folder / ("first" + extension) : file);
  ASSERT_GT(actual, 400000);

  mm::MediaProbe probe;
  ASSERT_EQ(probe.probe(file.string()), 0);
  const int64_t rate =
      probe.video_bit_rate > 0 ? probe.video_bit_rate : probe.measured_video_bit_rate;
  EXPECT_GT(rate, actual * 0.85) << "listed " << probe.video_bit_rate << ", measured "
                                 << probe.measured_video_bit_rate << ", sound "
                                 << probe.audio_bit_rate;
  EXPECT_LT(rate, actual * 1.15);
}

INSTANTIATE_TEST_SUITE_P(Containers, Picture_Bit_Rate, ::testing::ValuesIn(RATE_CASES),
                         [](const auto& info) {
                           std::string name = info.param.file;
                           std::replace(name.begin(), name.end(), '.', '_');
                           return name;
                         });

}  // namespace
