// Clips cut off part-way (a download that stopped, a copy that failed)
// encode to what they hold: Matroska and WebM files lose their index with
// their end, so the engine cannot seek in them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/log/log_manager.h"
#include "tests/services/multimedia/e2e/e2e_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/media_fixture.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;
using namespace aro::test::e2e;

namespace {

struct Cut_Case {
  const char* name;
  const char* container;  // "webm" or "mkv"
  int percent;            // how much of the file is left
};

const Cut_Case CUT_CASES[] = {
    {"webm_20", "webm", 20}, {"webm_50", "webm", 50}, {"webm_99", "webm", 99},
    {"mkv_20", "mkv", 20},   {"mkv_50", "mkv", 50},   {"mkv_99", "mkv", 99},
};

// 120 pictures and sound, whole.
fs::path whole_clip(const std::string& container) {
  return aro::test::cached_fixture("whole." + container, [&](const fs::path& out) {
    aro::test::Clip_Spec spec;
    spec.frame_rate = "30";
    spec.duration_s = 4.0;
    spec.audio_rate = 48000;
    if (container == "webm") {
      spec.video_codec = "libvpx";
      spec.audio_codec = "libopus";
      spec.extra_args = {"-deadline", "realtime", "-b:v", "400k"};
    }
    return aro::test::make_clip(out, spec);
  });
}

class Encode_Cut_Clip : public Engine_Test, public ::testing::WithParamInterface<Cut_Case> {};

TEST_P(Encode_Cut_Clip, EncodesTheDecodablePicturesOrReportsAnError) {
  const Cut_Case& c = GetParam();
  const fs::path whole = whole_clip(c.container);
  ASSERT_FALSE(whole.empty());
  const fs::path folder = aro::test::make_temp_subdir("cut");
  const fs::path cut = folder / (std::string("cut.") + c.container);
  std::string bytes = aro::test::read_file(whole);
  bytes.resize(bytes.size() * c.percent / 100);
  aro::test::write_file(cut, bytes);
  Stream_Figures source;
  ASSERT_TRUE(read_streams(cut, source));
  ASSERT_GT(source.pictures, 0);

  const std::vector<int> ids = ids_of(add({cut}));
  ASSERT_EQ(ids.size(), 1u);
  ASSERT_GE(ids[0], 0) << "the cut clip was not opened";

  const std::wstring final_state = encode(folder, "out.mp4");
  ASSERT_FALSE(final_state.empty()) << "no end of the encode";
  RecordProperty("source_pictures", source.pictures);
  if (!value(final_state, L"error").empty()) {
    RecordProperty("error", aro::test::e2e::narrow(value(final_state, L"error")));
    EXPECT_FALSE(fs::exists(folder / "out.mp4"));
    return;
  }
  Stream_Figures out;
  ASSERT_TRUE(read_streams(folder / "out.mp4", out));
  RecordProperty("encoded_pictures", out.pictures);
  // Every picture the cut file holds, give or take the one cut in half.
  EXPECT_GE(out.pictures, source.pictures - 1) << "of " << source.pictures;
  EXPECT_LE(out.pictures, source.pictures + 1);
  EXPECT_TRUE(out.has_audio);
}

INSTANTIATE_TEST_SUITE_P(Cut, Encode_Cut_Clip, ::testing::ValuesIn(CUT_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// A few bytes flipped in the middle of a clip's index or of its packets'
// headers: reading meets damaged places there. The engine reads on past
// them as far as the file allows. Where nothing after the damage can be
// read, the file is marked damaged when added, listed at the length that
// can be read, and encodes to that length.
struct Flip_Case {
  const char* name;
  const char* container;
  // Flips bytes of the clip's data; false when the place was not found.
  bool (*damage)(const fs::path& file, std::string& bytes);
  bool readable_to_the_end;  // else the rest of the file is lost
};

// The contents of an MP4 box found by its path of types ("moov", "trak"
// ...); track picks the "trak" (0 the pictures', 1 the sound's).
bool find_box(const std::string& bytes, const std::vector<std::string>& path, int track,
              size_t& begin, size_t& end) {
  size_t from = 0;
  size_t to = bytes.size();
  for (const std::string& type : path) {
    int wanted = type == "trak" ? track : 0;
    bool found = false;
    for (size_t at = from; at + 8 <= to;) {
      const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
      const size_t size = (size_t{p[0]} << 24) | (size_t{p[1]} << 16) | (size_t{p[2]} << 8) | p[3];
      if (size < 8 || at + size > to) return false;
      if (bytes.compare(at + 4, 4, type) == 0 && wanted-- == 0) {
        from = at + 8;
        to = at + size;
        found = true;
        break;
      }
      at += size;
    }
    if (!found) return false;
  }
  begin = from;
  end = to;
  return true;
}

// Two chunk offsets in the middle of the sound track's table point past the
// end of the file: reading those sound packets fails.
bool flip_sound_chunk_offsets(const fs::path&, std::string& bytes) {
  size_t begin = 0;
  size_t end = 0;
  if (!find_box(bytes, {"moov", "trak", "mdia", "minf", "stbl", "stco"}, 1, begin, end))
    return false;
  // Version and flags, the entry count, then 4-byte offsets.
  const size_t entries = (end - begin - 8) / 4;
  if (entries < 4) return false;
  for (size_t entry : {entries / 2, entries / 2 + 1}) bytes[begin + 8 + entry * 4] ^= 0x7f;
  return true;
}

// The header of the video block in the middle of a file of one cluster: the
// demuxer cannot place the block and finds nothing to read after it.
bool flip_middle_block_header(const fs::path& file, std::string& bytes) {
  const std::vector<int64_t> positions = packet_positions(file, true);
  if (positions.size() < 10) return false;
  const auto at = static_cast<size_t>(positions[positions.size() / 2]);
  for (size_t i : {at - 2, at - 1}) bytes[i] ^= static_cast<char>(0xff);
  return true;
}

const Flip_Case FLIP_CASES[] = {
    {"mp4_sound_chunk_offsets", "mp4", flip_sound_chunk_offsets, true},
    {"mkv_middle_block_header", "mkv", flip_middle_block_header, false},
};

fs::path flipped_clip(const Flip_Case& c) {
  return aro::test::cached_fixture(std::string("flipped_") + c.name + "." + c.container,
                                   [&](const fs::path& out) {
                                     aro::test::Clip_Spec spec;
                                     spec.width = 640;
                                     spec.height = 360;
                                     spec.frame_rate = "30";
                                     spec.duration_s = 4.0;
                                     spec.audio_rate = 48000;
                                     if (!aro::test::make_clip(out, spec)) return false;
                                     std::string bytes = aro::test::read_file(out);
                                     if (!c.damage(out, bytes)) return false;
                                     aro::test::write_file(out, bytes);
                                     return true;
                                   });
}

class Encode_Flipped_Clip : public Engine_Test, public ::testing::WithParamInterface<Flip_Case> {};

TEST_P(Encode_Flipped_Clip, ReadsOnPastTheDamageOrReportsAFailure) {
  const Flip_Case& c = GetParam();
  const fs::path damaged = flipped_clip(c);
  ASSERT_FALSE(damaged.empty());
  const std::wstring list = add({damaged});
  const std::vector<int> ids = ids_of(list);
  ASSERT_EQ(ids.size(), 1u);
  ASSERT_GE(ids[0], 0) << "the damaged clip was not opened";
  const double listed_s = std::stod(json_list_value(list, L"clips", L"duration")) / 1e6;
  EXPECT_EQ(json_list_value(list, L"clips", L"damaged"), c.readable_to_the_end ? L"0" : L"1");
  if (c.readable_to_the_end) {
    EXPECT_NEAR(listed_s, 4.0, 0.1);
  } else {
    EXPECT_LT(listed_s, 3.5);
  }

  const fs::path folder = aro::test::make_temp_subdir("flipped");
  const std::wstring final_state = encode(folder, "out.mp4");
  ASSERT_FALSE(final_state.empty()) << "no end of the encode";
  EXPECT_EQ(value(final_state, L"error"), L"");
  Stream_Figures out;
  ASSERT_TRUE(read_streams(folder / "out.mp4", out));
  EXPECT_NEAR(out.video_s, listed_s, 0.1);
  EXPECT_NEAR(out.audio_s, listed_s, 0.1);
}

INSTANTIATE_TEST_SUITE_P(Flipped, Encode_Flipped_Clip, ::testing::ValuesIn(FLIP_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// Files readable only at their start: the index and the packet headers are
// whole, the data reads to its listed end, but past some point its bytes are
// lost (zeroed by a copy or a download that failed, overwritten) and no
// decoder takes them. The add finds where the data stops decoding: the file
// is marked damaged and listed at that length, or refused as damaged when
// not a picture is left; a save of what was taken holds the pictures and
// sound that decode, as the ffmpeg tool writes them.
struct Lost_Case {
  const char* name;
  bool fast_start;
  double duration_s;
  // Makes the bytes past the place unreadable; false when not done.
  bool (*damage)(const fs::path& file);
  bool taken;      // else refused as damaged
  double video_s;  // pictures that decode (taken files)
  double sound_s;  // sound that decodes
};

// The media data's bytes after its first `keep` are zeroed.
bool zero_media_data_after(const fs::path& file, size_t keep) {
  std::string bytes = aro::test::read_file(file);
  size_t begin = 0;
  size_t end = 0;
  if (!find_box(bytes, {"mdat"}, 0, begin, end) || begin + keep >= end) return false;
  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(begin + keep),
            bytes.begin() + static_cast<std::ptrdiff_t>(end), '\0');
  aro::test::write_file(file, bytes);
  return true;
}

bool zero_after_4k(const fs::path& file) { return zero_media_data_after(file, 4096); }

// Zeroed from the first packet of the pictures' fifth second on.
bool zero_from_4s(const fs::path& file) {
  const std::vector<int64_t> video = packet_positions(file, true);
  if (video.size() < 125) return false;
  std::string bytes = aro::test::read_file(file);
  size_t begin = 0;
  size_t end = 0;
  if (!find_box(bytes, {"mdat"}, 0, begin, end)) return false;
  return zero_media_data_after(file, static_cast<size_t>(video[100]) - begin);
}

bool zero_sound_from_0_9s(const fs::path& file) { return damage_sound(file, 0.9, 1e9, true) > 0; }
bool noise_sound_from_0_9s(const fs::path& file) { return damage_sound(file, 0.9, 1e9) > 0; }

const Lost_Case LOST_CASES[] = {
    {"fast_start_zeroed_after_4k", true, 10.0, zero_after_4k, false, 0, 0},
    {"zeroed_from_4s", true, 10.0, zero_from_4s, true, 4.0, 4.0},
    {"sound_zeroed_from_0_9s", false, 6.0, zero_sound_from_0_9s, true, 6.0, 0.9},
    {"sound_overwritten_from_0_9s", false, 6.0, noise_sound_from_0_9s, true, 6.0, 0.9},
};

fs::path lost_clip(const Lost_Case& c) {
  return aro::test::cached_fixture(std::string("lost_") + c.name + ".mp4",
                                   [&](const fs::path& out) {
                                     aro::test::Clip_Spec spec;
                                     spec.frame_rate = "25";
                                     spec.gop = 25;
                                     spec.duration_s = c.duration_s;
                                     spec.audio_rate = 44100;
                                     spec.audio_channels = 1;
                                     if (c.fast_start)
                                       spec.extra_args = {"-movflags", "+faststart"};
                                     return aro::test::make_clip(out, spec) && c.damage(out);
                                   });
}

void PrintTo(const Lost_Case& c, std::ostream* out) { *out << c.name; }

class Add_Lost_Clip : public Engine_Test, public ::testing::WithParamInterface<Lost_Case> {};

TEST_P(Add_Lost_Clip, IsTakenAtWhatDecodesAndSavesItOrIsRefused) {
  const Lost_Case& c = GetParam();
  const fs::path damaged = lost_clip(c);
  ASSERT_FALSE(damaged.empty());
  const std::wstring list = add({damaged});
  const std::vector<int> ids = ids_of(list);
  ASSERT_EQ(ids.size(), 1u);
  if (!c.taken) {
    EXPECT_LT(ids[0], 0) << "taken at " << narrow(json_list_value(list, L"clips", L"duration"));
    EXPECT_EQ(json_list_value(list, L"clips", L"refusal"), L"2");  // damaged
    return;
  }
  ASSERT_GE(ids[0], 0) << "the damaged clip was not taken";
  EXPECT_EQ(json_list_value(list, L"clips", L"damaged"), L"1");
  const double listed_s = std::stod(json_list_value(list, L"clips", L"duration")) / 1e6;
  EXPECT_NEAR(listed_s, std::max(c.video_s, c.sound_s), 0.2);

  const fs::path folder = aro::test::make_temp_subdir("lost");
  const std::wstring final_state = encode(folder, "out.mp4");
  ASSERT_FALSE(final_state.empty()) << "no end of the encode";
  EXPECT_EQ(value(final_state, L"error"), L"");
  Stream_Figures out;
  ASSERT_TRUE(read_streams(folder / "out.mp4", out));
  EXPECT_NEAR(out.video_s, c.video_s, 0.2);
  EXPECT_GT(aro::test::tone_share(folder / "out.mp4", 440, 0.1, c.sound_s - 0.1), 0.8)
      << "the sound that decodes is lost";
}

INSTANTIATE_TEST_SUITE_P(Lost, Add_Lost_Clip, ::testing::ValuesIn(LOST_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// Files whose index was damaged: a flipped chunk offset or sample size takes
// some of one stream's samples (their bytes are read from the wrong place,
// or past the file's end) and leaves the other stream whole. The add looks
// at the pictures and the sound each, lists the file at the length of what
// decodes and marks it when a stream decodes less than the file lists; the
// save holds each stream as far as it decodes and never fails for that; the
// preview ends. The pictures are judged against the ffmpeg tool's decoding
// of the same file, the sound against the tone the file was made with.
struct Index_Case {
  const char* name;
  const char* container;
  const char* frame_rate;
  int width;
  int height;
  double duration_s;
  // Damages the pictures' index; false when not done.
  bool (*damage)(std::string& bytes);
  bool damaged;  // the add marks the file
  int gop = 25;  // key-picture interval in pictures; 0: the encoder's
  // Output options of the clip (the encoder's preset, ...).
  std::vector<std::string> extra_args = {};
};

// One picture's size at 60 % of the file is a few megabytes: its read runs
// to the file's end and the rest of its chunk lies past it.
bool huge_picture_sample(std::string& bytes) {
  size_t begin = 0;
  size_t end = 0;
  if (!find_box(bytes, {"moov", "trak", "mdia", "minf", "stbl", "stsz"}, 0, begin, end))
    return false;
  // Version and flags, the common size (0: one size per sample), the count.
  const size_t entries = (end - begin - 12) / 4;
  if (entries < 100 || bytes.compare(begin + 4, 4, std::string(4, '\0')) != 0) return false;
  const size_t at = begin + 12 + entries * 6 / 10 * 4;
  bytes.replace(at, 4, std::string("\x00\xff\xff\xff", 4));
  return true;
}

// The pictures' chunk offsets of the last sixth of the file point 17 bytes
// late: those pictures are read from the wrong place, the sound is whole.
bool late_picture_chunks(std::string& bytes) {
  size_t begin = 0;
  size_t end = 0;
  if (!find_box(bytes, {"moov", "trak", "mdia", "minf", "stbl", "stco"}, 0, begin, end))
    return false;
  const size_t entries = (end - begin - 8) / 4;
  if (entries < 12) return false;
  for (size_t entry = entries - entries / 6; entry < entries; ++entry) {
    const size_t at = begin + 8 + entry * 4;
    uint32_t offset = 0;
    for (size_t i = 0; i < 4; ++i)
      offset = (offset << 8) | static_cast<unsigned char>(bytes[at + i]);
    offset += 17;
    for (size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(offset >> (24 - 8 * i));
  }
  return true;
}

const Index_Case INDEX_CASES[] = {
    {"mp4_1000fps_picture_size_past_the_end", "mp4", "1000", 160, 120, 3.0, huge_picture_sample,
     false},
    // The pictures end at 5 s of 6, the sound is whole: one key picture,
    // pictures in their order; a key picture a second, pictures reordered.
    {"mov_late_picture_chunks", "mov", "30", 640, 360, 6.0, late_picture_chunks, true, 0},
    {"mov_late_picture_chunks_reordered",
     "mov",
     "25",
     640,
     360,
     6.0,
     late_picture_chunks,
     true,
     25,
     {"-preset", "medium"}},
};

fs::path index_damaged_clip(const Index_Case& c) {
  return aro::test::cached_fixture(std::string("index_") + c.name + "." + c.container,
                                   [&](const fs::path& out) {
                                     aro::test::Clip_Spec spec;
                                     spec.width = c.width;
                                     spec.height = c.height;
                                     spec.frame_rate = c.frame_rate;
                                     spec.duration_s = c.duration_s;
                                     spec.gop = c.gop;
                                     spec.audio_rate = 44100;
                                     spec.audio_channels = 1;
                                     spec.extra_args = c.extra_args;
                                     if (!aro::test::make_clip(out, spec)) return false;
                                     std::string bytes = aro::test::read_file(out);
                                     if (!c.damage(bytes)) return false;
                                     aro::test::write_file(out, bytes);
                                     return true;
                                   });
}

// Where the ffmpeg tool's decoding of the file's first picture or sound
// stream ends (s), from a frame checksum listing of it; -1 when none.
double tool_end_s(const fs::path& file, bool video) {
  const fs::path listing = aro::test::make_temp_subdir("tool") / "frames.txt";
  // However many of its frames fail to decode, the tool lists those that do.
  if (!aro::test::run_ffmpeg({"-max_error_rate", "1", "-i", file.string(), "-map",
                              video ? "0:v:0" : "0:a:0", "-f", "framemd5", listing.string()}))
    return -1;
  std::istringstream lines(aro::test::read_file(listing));
  std::string line;
  int64_t num = 0;
  int64_t den = 0;
  double end = -1;
  while (std::getline(lines, line)) {
    if (line.rfind("#tb 0: ", 0) == 0) {
      std::sscanf(line.c_str() + 7, "%lld/%lld", reinterpret_cast<long long*>(&num),
                  reinterpret_cast<long long*>(&den));
      continue;
    }
    long long dts = 0;
    long long pts = 0;
    long long duration = 0;
    if (line.empty() || line[0] == '#' || den <= 0 ||
        std::sscanf(line.c_str(), "%*d, %lld, %lld, %lld", &dts, &pts, &duration) != 3)
      continue;
    end = std::max(end, static_cast<double>(pts + duration) * num / den);
  }
  return end;
}

// The add's list tells the pictures as what ends short, at the length the
// tool decodes of them.
void expect_pictures_told_short(const std::wstring& list, double tool_pictures_s) {
  EXPECT_EQ(json_list_value(list, L"clips", L"short_part"), L"1");
  const std::wstring pictures = json_list_value(list, L"clips", L"short_duration");
  ASSERT_FALSE(pictures.empty());
  EXPECT_NEAR(std::stod(pictures) / 1e6, tool_pictures_s, 0.3);
}

class Add_Index_Damaged_Clip : public Engine_Test,
                               public ::testing::WithParamInterface<Index_Case> {};

TEST_P(Add_Index_Damaged_Clip, KeepsEachStreamAsFarAsItDecodes) {
  const Index_Case& c = GetParam();
  const fs::path damaged = index_damaged_clip(c);
  ASSERT_FALSE(damaged.empty());
  const double tool_pictures_s = tool_end_s(damaged, true);
  ASSERT_GT(tool_pictures_s, 0);
  ASSERT_LT(tool_pictures_s, c.duration_s - 0.5) << "the damage takes no pictures";

  const std::wstring list = add({damaged});
  const std::vector<int> ids = ids_of(list);
  ASSERT_EQ(ids.size(), 1u);
  ASSERT_GE(ids[0], 0) << "the damaged clip was not taken";
  EXPECT_EQ(json_list_value(list, L"clips", L"damaged"), c.damaged ? L"1" : L"0");
  const double listed_s = std::stod(json_list_value(list, L"clips", L"duration")) / 1e6;
  // The sound decodes to the end.
  EXPECT_NEAR(listed_s, c.duration_s, 0.1);
  if (c.damaged) expect_pictures_told_short(list, tool_pictures_s);

  const fs::path folder = aro::test::make_temp_subdir("index");
  const std::wstring final_state = encode(folder, "out.mp4");
  ASSERT_FALSE(final_state.empty()) << "no end of the encode";
  EXPECT_EQ(value(final_state, L"error"), L"");
  Stream_Figures out;
  ASSERT_TRUE(read_streams(folder / "out.mp4", out));
  // At least the pictures the tool decodes, the lost ones not made up.
  EXPECT_GE(out.video_s, tool_pictures_s - 0.1);
  if (c.damaged) {
    EXPECT_NEAR(out.video_s, tool_pictures_s, 0.3);
  }
  EXPECT_NEAR(out.audio_s, c.duration_s, 0.1);
  EXPECT_GT(aro::test::tone_share(folder / "out.mp4", 440, 0.1, c.duration_s - 0.1), 0.8)
      << "the sound that decodes is lost";

  EXPECT_TRUE(play_whole()) << "the preview never ended";
}

INSTANTIATE_TEST_SUITE_P(Index, Add_Index_Damaged_Clip, ::testing::ValuesIn(INDEX_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// Files with a hole in the middle: a tenth of their bytes from 45 % on
// zeroed (a copy that lost a stretch). Reading finds its way again after
// the hole, as the ffmpeg tool's does: the add takes the file, marked or
// not; the save holds the pictures and the sound on both sides of the hole
// and never fails; the preview reaches its end.
struct Hole_Case {
  const char* name;
  const char* container;
};

const Hole_Case HOLE_CASES[] = {
    {"mp4", "mp4"},
    {"mkv", "mkv"},
    {"ts", "ts"},
};

fs::path holed_clip(const Hole_Case& c) {
  return aro::test::cached_fixture(
      std::string("hole_") + c.name + "." + c.container, [&](const fs::path& out) {
        aro::test::Clip_Spec spec;
        spec.frame_rate = "25";
        spec.gop = 25;
        spec.duration_s = 6.0;
        spec.audio_rate = 44100;
        spec.audio_channels = 1;
        if (!aro::test::make_clip(out, spec)) return false;
        std::string bytes = aro::test::read_file(out);
        const size_t size = bytes.size();
        std::fill(bytes.begin() + size * 45 / 100, bytes.begin() + size * 55 / 100, '\0');
        aro::test::write_file(out, bytes);
        return true;
      });
}

class Add_Holed_Clip : public Engine_Test, public ::testing::WithParamInterface<Hole_Case> {};

TEST_P(Add_Holed_Clip, SavesBothSidesOfTheHoleAndPlaysToItsEnd) {
  const Hole_Case& c = GetParam();
  const fs::path holed = holed_clip(c);
  ASSERT_FALSE(holed.empty());
  const double tool_pictures_s = tool_end_s(holed, true);
  const double tool_sound_s = tool_end_s(holed, false);
  ASSERT_GT(tool_pictures_s, 5.0);
  ASSERT_GT(tool_sound_s, 5.0);

  const std::wstring list = add({holed});
  const std::vector<int> ids = ids_of(list);
  ASSERT_EQ(ids.size(), 1u);
  ASSERT_GE(ids[0], 0) << "the file with a hole was not taken";
  const double listed_s = std::stod(json_list_value(list, L"clips", L"duration")) / 1e6;
  EXPECT_NEAR(listed_s, std::max(tool_pictures_s, tool_sound_s), 0.2);

  const fs::path folder = aro::test::make_temp_subdir("hole");
  const std::wstring final_state = encode(folder, "out.mp4");
  ASSERT_FALSE(final_state.empty()) << "no end of the encode";
  EXPECT_EQ(value(final_state, L"error"), L"");
  Stream_Figures out;
  ASSERT_TRUE(read_streams(folder / "out.mp4", out));
  EXPECT_NEAR(out.video_s, listed_s, 0.2);
  EXPECT_NEAR(out.audio_s, listed_s, 0.2);
  // The tone after the hole is kept.
  EXPECT_GT(aro::test::tone_share(folder / "out.mp4", 440, 4.5, listed_s - 0.2), 0.8)
      << "the sound after the hole is lost";

  EXPECT_TRUE(play_whole()) << "the preview never ended";
}

INSTANTIATE_TEST_SUITE_P(Hole, Add_Holed_Clip, ::testing::ValuesIn(HOLE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// Stretches of a file's packets that no decoder takes (bit flips at the
// first byte of each packet in them: a picture's first unit then claims
// more bytes than the packet holds, a sound frame's elements are nonsense),
// with packets after a stretch that decode again, as a damaged copy leaves
// them. The add lists the file at what decodes and names a stream that ends
// short with the length that decodes of it, as the ffmpeg tool decodes it;
// a save ends, whole, with what decodes; a preview ends.
struct Stretch_Case {
  const char* name;
  const char* container;
  const char* frame_rate;
  double duration_s;
  // Each stream's lost packets as [from, to) shares of its packets in the
  // order they are read (to 1: to the end).
  std::vector<std::pair<double, double>> pictures_lost;
  std::vector<std::pair<double, double>> sound_lost;
  bool preview = true;  // played (a thousand pictures a second play slowly)
};

const Stretch_Case STRETCH_CASES[] = {
    // The pictures end at 1.88 s; the sound is lost from there to 2.9 s and
    // decodes again to its end at 3 s: the file is 3 s long.
    {"mp4_1000fps_sound_decodes_again_after_a_hole",
     "mp4",
     "1000",
     3.0,
     {{0.627, 1.0}},
     {{0.62, 0.96}},
     false},
    // The pictures are lost from 1.84 s to 4.8 s and from 5.2 s: 5.2 s of
    // them decode.
    {"mov_pictures_lost_twice", "mov", "25", 10.0, {{0.184, 0.48}, {0.52, 1.0}}, {}},
    // The pictures break at 1.87 s of 20 s: thousands of packets no decoder
    // takes while the sound plays on.
    {"mp4_250fps_pictures_lost_from_1_87s", "mp4", "250", 20.0, {{0.0935, 1.0}}, {}},
};

bool lose_stretches(const fs::path& file, const Stretch_Case& c) {
  std::string bytes = aro::test::read_file(file);
  for (const bool video : {true, false}) {
    const std::vector<int64_t> positions = packet_positions(file, video);
    if (positions.empty()) return false;
    const double count = static_cast<double>(positions.size());
    for (const auto& [from, to] : video ? c.pictures_lost : c.sound_lost) {
      for (auto i = static_cast<size_t>(from * count); i < static_cast<size_t>(to * count); ++i)
        bytes[static_cast<size_t>(positions[i])] ^= static_cast<char>(video ? 0x40 : 0xff);
    }
  }
  aro::test::write_file(file, bytes);
  return true;
}

fs::path stretch_clip(const Stretch_Case& c) {
  return aro::test::cached_fixture(
      std::string("stretch_") + c.name + "." + c.container, [&](const fs::path& out) {
        aro::test::Clip_Spec spec;
        spec.frame_rate = c.frame_rate;
        spec.duration_s = c.duration_s;
        spec.gop = 50;
        spec.audio_rate = 48000;
        spec.audio_channels = 2;
        return aro::test::make_clip(out, spec) && lose_stretches(out, c);
      });
}

void PrintTo(const Stretch_Case& c, std::ostream* out) { *out << c.name; }

class Add_Stretch_Damaged_Clip : public Engine_Test,
                                 public ::testing::WithParamInterface<Stretch_Case> {};

TEST_P(Add_Stretch_Damaged_Clip, IsListedAndToldAtWhatDecodesAndSavesAndPlaysIt) {
  const Stretch_Case& c = GetParam();
  const fs::path damaged = stretch_clip(c);
  ASSERT_FALSE(damaged.empty());
  const double tool_pictures_s = tool_end_s(damaged, true);
  const double tool_sound_s = tool_end_s(damaged, false);
  ASSERT_GT(tool_pictures_s, 0);
  ASSERT_LT(tool_pictures_s, c.duration_s - 0.5) << "the damage takes no pictures";
  RecordProperty("tool_pictures_s", std::to_string(tool_pictures_s));
  RecordProperty("tool_sound_s", std::to_string(tool_sound_s));

  const std::wstring list = add({damaged});
  const std::vector<int> ids = ids_of(list);
  ASSERT_EQ(ids.size(), 1u);
  ASSERT_GE(ids[0], 0) << "the damaged clip was not taken";
  const double listed_s = std::stod(json_list_value(list, L"clips", L"duration")) / 1e6;
  EXPECT_NEAR(listed_s, std::max(tool_pictures_s, tool_sound_s), 0.15);
  EXPECT_EQ(json_list_value(list, L"clips", L"damaged"), L"1");
  expect_pictures_told_short(list, tool_pictures_s);

  const fs::path folder = aro::test::make_temp_subdir("stretch");
  const std::wstring final_state = encode(folder, "out.mp4");
  ASSERT_FALSE(final_state.empty()) << "no end of the encode";
  EXPECT_EQ(value(final_state, L"error"), L"");
  Stream_Figures out;
  ASSERT_TRUE(read_streams(folder / "out.mp4", out));
  EXPECT_NEAR(out.video_s, tool_pictures_s, 0.3);
  EXPECT_NEAR(out.audio_s, tool_sound_s, 0.15);

  if (c.preview) {
    EXPECT_TRUE(play_whole()) << "the preview never ended";
  }
}

INSTANTIATE_TEST_SUITE_P(Stretch, Add_Stretch_Damaged_Clip, ::testing::ValuesIn(STRETCH_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// A file cut off before its end makes the demuxer name every packet it
// cannot read whole by its offset ("partial file"), and the decoders say the
// same of every picture they conceal: an add, a preview and a save of it
// write each kind of message once, with one count per pass.
class Damaged_File_Log : public Engine_Test {};

TEST_F(Damaged_File_Log, EachKindOfDecoderMessageIsOneLineAndOneCountPerPass) {
  const fs::path whole = aro::test::cached_fixture("log_whole.mp4", [](const fs::path& out) {
    aro::test::Clip_Spec spec;
    spec.frame_rate = "50";
    spec.duration_s = 6.0;
    spec.audio_rate = 48000;
    spec.extra_args = {"-movflags", "+faststart"};
    return aro::test::make_clip(out, spec);
  });
  ASSERT_FALSE(whole.empty());
  const fs::path cut = aro::test::make_temp_subdir("log") / "cut.mp4";
  std::string bytes = aro::test::read_file(whole);
  bytes.resize(bytes.size() * 90 / 100);
  aro::test::write_file(cut, bytes);

  aro::test::Log_Capture capture;
  bo::common::current_log()->set_mask(bo::common::LM_ERROR | bo::common::LM_WARNING |
                                      bo::common::LM_INFO);
  const std::vector<int> ids = ids_of(add({cut}));
  ASSERT_EQ(ids.size(), 1u);
  ASSERT_GE(ids[0], 0);
  const size_t after_add = capture.lines_with("partial file");
  EXPECT_TRUE(play_whole());
  const fs::path folder = aro::test::make_temp_subdir("log-save");
  EXPECT_FALSE(encode(folder, "out.mp4").empty());
  const size_t lines = capture.lines_with("partial file");
  RecordProperty("partial_file_lines", std::to_string(lines));
  // The message and its count in the add; the same in the preview, the save
  // and the warm-ups the engine runs between them (each a pass of its own).
  EXPECT_GE(after_add, 1u) << "the truncated file gave no such message";
  EXPECT_LE(after_add, 2u);
  EXPECT_LE(lines, 10u) << capture.text().substr(0, 4000);
  EXPECT_GE(capture.lines_with("more of its kind"), 1u);
}

}  // namespace
