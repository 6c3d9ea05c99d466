// Where a pass of a clip begins: a pass from the start shows the file's
// first picture first, and a pass from any point shows the picture at that
// point, decoded forward from the key picture before it, in every container
// and pass after pass, as a pass from the start shows it there.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "services/multimedia/clip/clip.h"
#include "services/multimedia/decoder/decoder.h"
#include "services/multimedia/decoder/movie_decoder2.h"
#include "services/multimedia/media/media_probe.h"
#include "tests/services/multimedia/decoder/decoder_harness.h"
#include "tests/support/media_fixture.h"
#include "tests/support/test_env.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace mm = mev::svc::multimedia;
namespace fs = std::filesystem;

namespace {

constexpr int64_t FRAME_US = 40000;  // 25 pictures a second
constexpr double LENGTH_S = 8.0;

// A luma checksum of a picture, to tell pictures apart.
uint64_t luma_sum(const AVFrame* f) {
  uint64_t sum = 0;
  for (int y = 0; y < f->height; ++y) {
    const uint8_t* row = f->data[0] + static_cast<ptrdiff_t>(y) * f->linesize[0];
    for (int x = 0; x < f->width; ++x) sum = sum * 31 + row[x];
  }
  return sum;
}

// testsrc2 (every picture differs) with a tone, a key picture every 2 s.
std::vector<std::string> recording_args(double length_s, const std::string& sound_codec) {
  return {"-f",      "lavfi",
          "-i",      "testsrc2=size=320x180:rate=25",
          "-f",      "lavfi",
          "-i",      "sine=f=440:sample_rate=48000",
          "-t",      std::to_string(length_s),
          "-c:v",    "libx264",
          "-preset", "ultrafast",
          "-g",      "50",
          "-c:a",    sound_codec};
}

fs::path recording(const std::string& name, const std::vector<std::string>& format_args,
                   const std::string& sound_codec = "aac", double length_s = LENGTH_S) {
  return aro::test::cached_fixture(name, [&](const fs::path& out) {
    std::vector<std::string> args = recording_args(length_s, sound_codec);
    args.insert(args.end(), format_args.begin(), format_args.end());
    args.push_back(out.string());
    return aro::test::run_ffmpeg(args);
  });
}

// The same recording twice, joined byte for byte.
fs::path joined(const std::string& name, const fs::path& part) {
  return aro::test::cached_fixture(name, [&](const fs::path& out) {
    if (part.empty()) return false;
    const std::string bytes = aro::test::read_file(part);
    aro::test::write_file(out, bytes + bytes);
    return true;
  });
}

// Two MPEG-TS recordings of 4 s joined byte for byte, each made with its
// own extra options (a clock offset, no sound).
fs::path joined_two(const std::string& name, const std::vector<std::string>& first,
                    const std::vector<std::string>& second) {
  return aro::test::cached_fixture(name, [&](const fs::path& out) {
    const fs::path folder = aro::test::make_temp_subdir("seek_parts");
    std::string bytes;
    int i = 0;
    for (const std::vector<std::string>* extra : {&first, &second}) {
      const fs::path part = folder / ("part" + std::to_string(i++) + ".ts");
      std::vector<std::string> args = recording_args(4.0, "aac");
      args.insert(args.end(), extra->begin(), extra->end());
      args.insert(args.end(), {"-f", "mpegts", part.string()});
      if (!aro::test::run_ffmpeg(args)) return false;
      bytes += aro::test::read_file(part);
    }
    aro::test::write_file(out, bytes);
    return true;
  });
}

class Pass_Start : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!aro::test::ffmpeg_available()) GTEST_SKIP() << "the ffmpeg tool is missing";
  }

 public:
  // A pass from start_us to the end (at most max_pictures pictures): each
  // picture's time and checksum.
  static std::vector<std::pair<int64_t, uint64_t>> pass(mm::CDecoder& decoder, int64_t start_us,
                                                        int max_pictures = 1 << 20) {
    decoder.stop();
    int64_t start = start_us;
    int64_t end = -1;
    decoder.set_range(&start, &end);
    std::vector<std::pair<int64_t, uint64_t>> pictures;
    if (decoder.start() != 0) return pictures;
    const aro::test::Decoded_Streams got = aro::test::read_all(
        decoder, 30000, [&](const AVFrame* f) { pictures.emplace_back(f->pts, luma_sum(f)); }, {},
        max_pictures);
    EXPECT_FALSE(got.timed_out);
    return pictures;
  }
};

// The decoder of a clip opened on file, giving pictures and sound; null
// when the file does not open.
mm::CDecoder* open_decoder(mm::Clip& clip, const fs::path& file) {
  clip.file_name = file.string();
  if (clip.open() != 0) return nullptr;
  mm::CDecoder* decoder = clip.decoder();
  if (decoder != nullptr) decoder->set_flags(true, true);
  return decoder;
}

// A pass from the start (at least `least` pictures, into `whole`), then a
// pass from each of `points_s` one after another, each showing the picture
// at its point as the pass from the start shows it.
void passes_from_points_match_the_whole(mm::CDecoder& decoder, std::size_t least,
                                        std::initializer_list<double> points_s,
                                        std::map<int64_t, uint64_t>& whole) {
  for (const auto& [pts, sum] : Pass_Start::pass(decoder, 0)) whole[pts] = sum;
  ASSERT_GE(whole.size(), least);
  for (const double at_s : points_s) {
    SCOPED_TRACE(at_s);
    const auto at_us = static_cast<int64_t>(at_s * 1e6);
    const auto got = Pass_Start::pass(decoder, at_us, 3);
    ASSERT_FALSE(got.empty()) << "no picture";
    EXPECT_GE(got.front().first, at_us);
    EXPECT_LT(got.front().first, at_us + FRAME_US);
    for (const auto& [pts, sum] : got) EXPECT_EQ(sum, whole[pts]) << pts;
  }
}

// Seeks after a seek, forward and back, inside every group of pictures and
// in the last one, each showing the picture at its point as a pass from the
// start shows it.
void seeks_show_their_pictures(mm::CDecoder* decoder) {
  ASSERT_NE(decoder, nullptr);
  std::map<int64_t, uint64_t> whole;
  passes_from_points_match_the_whole(*decoder, 195, {1.5, 3.5, 5.5, 7.5, 2.5, 0.3, 6.02}, whole);
  decoder->stop();
}

void seeks_show_their_pictures(const fs::path& file) {
  mm::Clip clip;
  seeks_show_their_pictures(open_decoder(clip, file));
}

struct Container_Case {
  const char* name;
  std::vector<std::string> format_args;
};

struct Seek_Case {
  const char* name;
  std::function<fs::path()> make;
};

// A seek after a seek, forward and back, inside every group of pictures
// and in the last one; a plain MPEG-TS was sought to the key picture after
// the point from the second seek on, and so were joined ones (a clock
// that wraps, restarts, goes back or leaps ahead; sound that stops).
TEST_F(Pass_Start, APassFromAPointShowsThePictureThere) {
  const std::vector<std::string> no_sound = {"-an"};
  const Seek_Case cases[] = {
      {"seek.mp4", [] { return recording("seek.mp4", {}); }},
      {"seek.mkv", [] { return recording("seek.mkv", {}); }},
      {"seek.ts",
       [] {
         return recording("seek.ts", {"-f", "mpegts"});
       }},
      {"seek.m2ts",
       [] {
         return recording("seek.m2ts", {"-f", "mpegts", "-mpegts_m2ts_mode", "1"});
       }},
      {"seek_wrap.ts",
       [] {
         return recording("seek_wrap.ts", {"-output_ts_offset", "95440", "-f", "mpegts"});
       }},
      {"seek_restart.ts", [] { return joined_two("seek_restart.ts", {}, {}); }},
      {"seek_back.ts",
       [] {
         return joined_two("seek_back.ts", {"-output_ts_offset", "20"},
                           {"-output_ts_offset", "10"});
       }},
      {"seek_leap.ts",
       [] {
         return joined_two("seek_leap.ts", {}, {"-output_ts_offset", "3600"});
       }},
      {"seek_sound_stops.ts", [&] { return joined_two("seek_sound_stops.ts", {}, no_sound); }},
  };
  for (const Seek_Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = c.make();
    ASSERT_FALSE(file.empty());
    seeks_show_their_pictures(file);
  }
}

// Pictures that begin with the second recording (its program table lists
// them; the first's only its sound): a pass from a point in the second
// recording shows the picture there as a pass from the start shows it. A
// pass from a point was a few pictures off, its recording's clock taken
// from where its first picture came in the file.
TEST_F(Pass_Start, APassFromAPointOfPicturesThatBeginWithASecondRecordingShowsThePictureThere) {
  const fs::path file =
      joined_two("seek_pictures_begin_second.ts", {"-vn", "-streamid", "0:257"}, {});
  ASSERT_FALSE(file.empty());
  mm::Clip clip;
  mm::CDecoder* decoder = open_decoder(clip, file);
  ASSERT_NE(decoder, nullptr);
  std::map<int64_t, uint64_t> whole;
  passes_from_points_match_the_whole(*decoder, 95, {4.5, 5.5, 7.5, 6.02}, whole);
  // From a point before the pictures begin.
  for (const double at_s : {0.3, 2.2}) {
    SCOPED_TRACE(at_s);
    const auto got = Pass_Start::pass(*decoder, static_cast<int64_t>(at_s * 1e6));
    int compared = 0;
    for (const auto& [pts, sum] : got) {
      if (pts < 4100000) continue;
      EXPECT_EQ(sum, whole[pts]) << pts;
      ++compared;
    }
    EXPECT_GE(compared, 90);
  }
  decoder->stop();
}

// H.264 pictures, then a second recording's MPEG-2 pictures on the same PID
// (the reader of the whole file keeps the H.264 codec for the stream) or on
// a new PID (a stream of its own): a pass from the start shows the MPEG-2
// pictures where they lie, every one its own, and a pass from any point in
// either recording shows the picture there. The last H.264 picture was held
// over them.
TEST_F(Pass_Start, APassOverPicturesThatChangeCodecShowsThemAll) {
  const std::vector<std::string> mpeg2 = {"-c:v", "mpeg2video", "-bf", "2", "-q:v", "3"};
  std::vector<std::string> new_pid = mpeg2;
  new_pid.insert(new_pid.end(), {"-streamid", "0:512"});
  const Seek_Case cases[] = {
      {"seek_mpeg2_same_pid.ts", [&] { return joined_two("seek_mpeg2_same_pid.ts", {}, mpeg2); }},
      {"seek_mpeg2_new_pid.ts", [&] { return joined_two("seek_mpeg2_new_pid.ts", {}, new_pid); }},
  };
  for (const Seek_Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = c.make();
    ASSERT_FALSE(file.empty());
    mm::Clip clip;
    mm::CDecoder* decoder = open_decoder(clip, file);
    ASSERT_NE(decoder, nullptr);
    EXPECT_NEAR(clip.probe.video_duration_us, 8000000, 200000);
    const auto whole = Pass_Start::pass(*decoder, 0);
    std::map<uint64_t, int> second;  // the pictures of the second recording
    for (const auto& [pts, sum] : whole)
      if (pts >= 4000000) ++second[sum];
    EXPECT_GE(second.size(), 95u) << "the second recording's pictures are not all shown";
    decoder->stop();
    seeks_show_their_pictures(file);
  }
}

// An MPEG-TS whose places the add did not note (a decoder opened on the
// file alone, as a reader without its probe) has no places to start from:
// a seek by the reader's time lands on any packet before the point, and the
// pictures up to the next key picture were lost, the first shown up to a
// whole group of pictures late. The reading starts at the key picture at or
// before the point instead.
TEST_F(Pass_Start, APassFromAPointOfAStreamWithoutPlacesShowsThePictureThere) {
  const Container_Case cases[] = {
      {"long.ts", {"-f", "mpegts"}},
      {"long.m2ts", {"-f", "mpegts", "-mpegts_m2ts_mode", "1"}},
  };
  for (const Container_Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = recording(c.name, c.format_args);
    ASSERT_FALSE(file.empty());
    mm::CMovieDecoder2 decoder;
    ASSERT_EQ(decoder.open(file.string(), nullptr), 0);
    decoder.set_flags(true, true);
    seeks_show_their_pictures(&decoder);
  }
}

// Two recordings joined with cat: the first key picture lies in the file
// before the first sound, and its time after the sound's first time. A
// pass from the start shows every picture of both recordings from the
// first on; it read from the first sound on and lost the pictures up to the
// second key picture.
TEST_F(Pass_Start, APassFromTheStartOfJoinedRecordingsShowsTheirFirstPicture) {
  const Container_Case cases[] = {
      {"start_joined.ts", {"-f", "mpegts"}},
      {"start_joined.m2ts", {"-f", "mpegts", "-mpegts_m2ts_mode", "1"}},
  };
  for (const Container_Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path part = recording(std::string("part_") + c.name, c.format_args, "aac", 4.0);
    const fs::path file = joined(c.name, part);
    ASSERT_FALSE(file.empty());
    mm::Clip clip;
    mm::CDecoder* decoder = open_decoder(clip, file);
    ASSERT_NE(decoder, nullptr);
    const auto got = pass(*decoder, 0);
    decoder->stop();
    ASSERT_FALSE(got.empty());
    EXPECT_LT(got.front().first, FRAME_US);
    EXPECT_EQ(got.size(), 200u);
  }
}

}  // namespace
