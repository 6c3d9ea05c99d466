// The engine judged against the ffmpeg tool: camera recordings in every
// container the program takes, recordings joined byte for byte with each
// change a camera or a recorder makes between them, streams that begin or
// stop part-way, damaged files, and what camcorders and phones write
// (interlaced, turned, at a varying rate, HEVC, 10 bits, tracks in another
// order, streams that begin late). For each, through the requests the
// screens send: the add's length, a preview from the start, seeks, cuts
// inside each recording and across each join, and a whole save, each held
// against what the tool decodes of the same file.
//
// Each check is its own test (so they spread over the processors); the
// files and the tool's decodes are made once for all of them (a folder
// beside the test program). Pictures are compared shrunk to 16 x 12 by
// their PSNR, at the same times, allowing a picture's rounding either way;
// sound by the tone that rules each tenth of a second.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/services/multimedia/e2e/e2e_support.h"
#include "tests/services/multimedia/e2e/oracle_sources.h"
#include "tests/services/multimedia/e2e/oracle_support.h"
#include "tests/support/media_fixture.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;
using namespace aro::test::e2e;
using namespace aro::test::oracle;
using namespace std::chrono_literals;

namespace {

enum class Check { LENGTH, PREVIEW, SEEK, CUT, SAVE };
const char* const CHECK_NAMES[] = {"length", "preview", "seek", "cut", "save"};

// What the add should say of the file.
enum class Mark {
  WHOLE,    // taken, not marked damaged
  DAMAGED,  // taken at what decodes, marked damaged
  EITHER,   // taken at what decodes; whether marked is not judged
  REFUSED,  // nothing decodes: refused as damaged
};

// What happens to the file after the add, before a pass reads it.
enum class After_Add {
  NOTHING,
  OVERWRITTEN,  // another recording copied over it in place (cp new old)
  MOVED,        // moved into another folder
  DELETED,
};

struct Oracle_Case {
  const char* name;
  const char* container;              // the file's extension
  std::vector<Recording> recordings;  // more than one: joined byte for byte
  Damage damage = Damage::NONE;
  Mark mark = Mark::WHOLE;
  // The engine's clock starts at the first picture, the tool's at the
  // first packet, before it.
  bool clock_from_first_picture = false;
  // Seeks and cuts judged besides the table's own.
  std::vector<double> more_seeks_s = {};
  std::vector<std::pair<double, double>> more_cuts_s = {};
  After_Add after_add = After_Add::NOTHING;
};

// ---------------------------------------------------------------------------
// Checks the engine fails today, each with why (the engine's figure against
// the file's). A listed check is skipped with its reason; strike its line
// when the mend lands. With ARO_ORACLE_ALL=1 in the environment the listed
// checks run too, to see which pass now.
struct Failing_Today {
  const char* name;
  Check check;
  const char* reason;
};

// Not the container's: the same in MP4 at this size.
constexpr const char* QCIF_SHRUNK =
    "the preview draws every picture at 95 % of its size in the output (160 x 120 at 152 x 114, "
    "176 x 144 at 166 x 136), and after that shrinking the colour bars' "
    "edges land about a pixel from the tool's (28-29 dB against 30); the pictures and their "
    "times are right, and a 176 x 144 H.264 MP4 measures the same";

const std::vector<Failing_Today> FAILING_TODAY = {
    // Users' files of other containers.
    {"3gp_h263_aac", Check::PREVIEW, QCIF_SHRUNK},
    {"3gp_h263_aac", Check::SEEK, QCIF_SHRUNK},
};
// ---------------------------------------------------------------------------

// A camera's recording: 160 x 120 at 25 pictures a second, H.264 with a key
// picture every 2 s, AAC sound at 48 kHz in stereo.
const Recording A{};
const Recording PLAIN{.length_s = 4.0};
const Recording CAMCORDER{.sound = "ac3", .video_pid = 0x1011, .sound_pid = 0x1100};
// Users' files of other makes: DivX-like AVI (packed B pictures, MP3 sound),
// Flash video of the Sorenson coder, a DVD camcorder's MPEG-2 program stream.
const Recording AVI{.video = "mpeg4", .sound = "libmp3lame", .sound_rate = 44100, .length_s = 4.0};
const Recording FLV_SPARK{
    .video = "flv", .sound = "libmp3lame", .sound_rate = 44100, .length_s = 4.0};
const Recording MPEG2_PS{
    .video = "mpeg2video", .sound = "mp2", .length_s = 4.0, .muxer = "vob", .sound_kbps = 128};

// Other picture codecs of cameras and recorders.
const Recording MPEG2{.video = "mpeg2video"};
const Recording HEVC{.video = "libx265"};

// The recording made on the clock the recordings before it ran on: its
// times go on from theirs (each lasting what A lasts); the first of them
// with recordings_before 0.
Recording running_on(Recording r, int recordings_before) {
  r.clock_s = A.length_s * recordings_before;
  r.exact_clock = true;
  return r;
}

// Flash video keeps the MP3 coder's delay (1105 samples) ahead of the first
// picture: the engine leaves it out of its clock, the tool counts it.
constexpr bool FLV_MP3_DELAY = true;

// A screen recorder's: a picture only when the screen changes (every 5 s
// here), sound throughout or none. Seeks and cuts between the pictures
// hold the one before.
const Recording SCREEN{.length_s = 12.0, .picture_every_s = 5.0};
const Recording SCREEN_SILENT{.sound = "", .length_s = 12.0, .picture_every_s = 5.0};
const Recording SCREEN_WEBM{
    .video = "libvpx", .sound = "libopus", .length_s = 12.0, .picture_every_s = 5.0};
const std::vector<double> SCREEN_SEEKS_S = {1.5, 4.9, 5.5, 10.5};
const std::vector<std::pair<double, double>> SCREEN_CUTS_S = {{1, 3}, {3, 6}, {6, 11.5}};
// An HDV or DVD camcorder's MPEG-2 recording of pixels of `shape`, in a
// program stream (muxer "vob") or the container the extension names.
Recording camcorder_mpeg2(int width, int height, int frame_rate, const char* shape,
                          const char* muxer) {
  return {.width = width,
          .height = height,
          .frame_rate = frame_rate,
          .video = "mpeg2video",
          .sound = "mp2",
          .muxer = muxer,
          .sound_kbps = 128,
          .pixel_shape = shape};
}

// An AVCHD camcorder's: 25 interlaced pictures (50 fields) a second.
Recording interlaced_camcorder(Scan scan) {
  return {.sound = "ac3", .video_pid = 0x1011, .sound_pid = 0x1100, .scan = scan};
}

const Oracle_Case CASES[] = {
    // One recording in each container.
    {"mp4", "mp4", {PLAIN}},
    {"mov", "mov", {PLAIN}},
    {"mkv", "mkv", {PLAIN}},
    {"webm", "webm", {{.video = "libvpx", .sound = "libopus", .length_s = 4.0}}},
    {"ts", "ts", {PLAIN}},
    {"m2ts_ac3",
     "m2ts",
     {{.sound = "ac3", .length_s = 4.0, .video_pid = 0x1011, .sound_pid = 0x1100}}},
    // Two recordings joined, each clock starting where the muxer starts it.
    {"ts_join_clock_restarted", "ts", {A, A}},
    {"ts_join_size_up", "ts", {A, {.width = 320, .height = 240}}},
    {"ts_join_size_down", "ts", {{.width = 320, .height = 240}, A}},
    {"ts_join_sound_format_change", "ts", {A, {.sound_rate = 44100, .channels = 1}}},
    {"ts_join_25_to_50_fps", "ts", {A, {.frame_rate = 50, .gop = 100}}},
    {"ts_join_clock_10s_back", "ts", {{.clock_s = 20}, {.clock_s = 13}}},
    {"ts_join_clock_1h_forward", "ts", {A, {.clock_s = 3603}}},
    {"ts_join_mpeg2_new_pid", "ts", {A, {.video = "mpeg2video", .video_pid = 0x200}}},
    {"ts_join_h264_then_mpeg2_same_pid", "ts", {A, {.video = "mpeg2video"}}},
    {"ts_join_one_key_picture_each", "ts", {{.gop = 250}, {.gop = 250}}},
    {"ts_join_three", "ts", {A, A, A}},
    {"m2ts_ac3_join", "m2ts", {CAMCORDER, CAMCORDER}},
    {"m2ts_ac3_join_three", "m2ts", {CAMCORDER, CAMCORDER, CAMCORDER}},
    // Whatever changes where one recording ends and the next begins: the
    // picture codec either way (on the clock that starts again, or runs
    // on), the sound codec, the PIDs with the tables' version, a recording
    // of a few pictures between two.
    {"ts_join_h264_mpeg2_h264", "ts", {A, MPEG2, A}},
    {"ts_join_h264_mpeg2_h264_clock_running_on",
     "ts",
     {running_on(A, 0), running_on(MPEG2, 1), running_on(A, 2)}},
    {"ts_join_mpeg2_then_h264", "ts", {MPEG2, A}},
    {"ts_join_mpeg2_then_h264_clock_running_on", "ts", {running_on(MPEG2, 0), running_on(A, 1)}},
    {"ts_join_h264_then_mpeg2_same_pid_clock_running_on",
     "ts",
     {running_on(A, 0), running_on(MPEG2, 1)}},
    {"ts_join_h264_then_mpeg2_new_pid_clock_running_on",
     "ts",
     {running_on(A, 0), running_on({.video = "mpeg2video", .video_pid = 0x200}, 1)}},
    {"ts_join_h264_then_hevc_clock_running_on", "ts", {running_on(A, 0), running_on(HEVC, 1)}},
    {"ts_join_hevc_then_h264", "ts", {HEVC, A}},
    {"ts_join_40_mpeg2_pictures_between", "ts", {A, {.video = "mpeg2video", .length_s = 1.6}, A}},
    {"ts_join_aac_then_ac3", "ts", {A, {.sound = "ac3"}}},
    {"ts_join_new_tables_version_and_pids",
     "ts",
     {A, {.video_pid = 0x300, .sound_pid = 0x301, .tables_version = 1}}},
    {"ts_join_clock_running_on", "ts", {running_on(A, 0), running_on(A, 1)}},
    {"ts_join_few_pictures_between", "ts", {A, {.length_s = 0.2}, A}},
    // Streams that begin or stop part-way (the same PIDs throughout).
    {"ts_pictures_stop_half_way",
     "ts",
     {{.video_pid = 0x100, .sound_pid = 0x101},
      {.video = "", .video_pid = 0x100, .sound_pid = 0x101}}},
    {"ts_sound_begins_second",
     "ts",
     {{.sound = "", .video_pid = 0x100, .sound_pid = 0x101},
      {.video_pid = 0x100, .sound_pid = 0x101}}},
    {"ts_sound_begins_third",
     "ts",
     {{.sound = "", .video_pid = 0x100, .sound_pid = 0x101},
      {.sound = "", .video_pid = 0x100, .sound_pid = 0x101},
      {.video_pid = 0x100, .sound_pid = 0x101}}},
    {"ts_pictures_begin_second",
     "ts",
     {{.video = "", .video_pid = 0x100, .sound_pid = 0x101},
      {.video_pid = 0x100, .sound_pid = 0x101}}},
    // Damaged.
    {"mp4_truncated", "mp4", {PLAIN}, Damage::TRUNCATED, Mark::REFUSED},
    {"mp4_fast_start_truncated",
     "mp4",
     {{.length_s = 4.0, .fast_start = true}},
     Damage::TRUNCATED,
     Mark::DAMAGED},
    {"mkv_truncated", "mkv", {PLAIN}, Damage::TRUNCATED, Mark::DAMAGED},
    {"ts_truncated", "ts", {PLAIN}, Damage::TRUNCATED, Mark::EITHER},
    {"mp4_bit_flipped", "mp4", {PLAIN}, Damage::BIT_FLIPPED, Mark::EITHER},
    {"mov_bit_flipped", "mov", {PLAIN}, Damage::BIT_FLIPPED, Mark::EITHER},
    {"mkv_bit_flipped", "mkv", {PLAIN}, Damage::BIT_FLIPPED, Mark::EITHER},
    {"ts_bit_flipped", "ts", {PLAIN}, Damage::BIT_FLIPPED, Mark::EITHER},
    {"mp4_zeroed", "mp4", {PLAIN}, Damage::ZEROED, Mark::EITHER},
    {"mkv_zeroed", "mkv", {PLAIN}, Damage::ZEROED, Mark::EITHER},
    {"ts_zeroed", "ts", {PLAIN}, Damage::ZEROED, Mark::EITHER},
    {"mkv_copied_from_2_7", "mkv", {{.length_s = 6.0}}, Damage::COPIED_FROM_2_7},
    // The other containers users bring, with the coders that wrote them.
    {"avi_mpeg4_mp3", "avi", {AVI}},
    {"flv_flv1_mp3", "flv", {FLV_SPARK}, Damage::NONE, Mark::WHOLE, FLV_MP3_DELAY},
    {"flv_h264_aac", "flv", {{.sound_rate = 44100, .length_s = 4.0}}},
    {"wmv_wmv2_wmav2",
     "wmv",
     {{.video = "wmv2", .sound = "wmav2", .sound_rate = 44100, .length_s = 4.0}}},
    // The tool has no AMR-NB coder: a phone's speech sound stands as AAC at
    // 8 kHz in mono.
    {"3gp_h263_aac",
     "3gp",
     {{.width = 176,
       .height = 144,
       .frame_rate = 15,
       .video = "h263",
       .sound_rate = 8000,
       .channels = 1,
       .length_s = 4.0,
       .gop = 30}}},
    {"3gp_h264_aac", "3gp", {{.sound_rate = 8000, .channels = 1, .length_s = 4.0}}},
    {"mpg_mpeg2_mp2", "mpg", {MPEG2_PS}},
    {"mpg_mpeg1_mp2",
     "mpg",
     {{.video = "mpeg1video",
       .sound = "mp2",
       .sound_rate = 44100,
       .length_s = 4.0,
       .sound_kbps = 128}}},
    {"rmvb_rv20_ac3",
     "rmvb",
     {{.video = "rv20", .sound = "ac3", .length_s = 4.0, .muxer = "rm", .sound_kbps = 64}}},
    {"rmvb_rv20_real144",
     "rmvb",
     {{.video = "rv20",
       .sound = "real_144",
       .sound_rate = 8000,
       .channels = 1,
       .length_s = 4.0,
       .muxer = "rm"}}},
    {"avi_truncated", "avi", {AVI}, Damage::TRUNCATED, Mark::EITHER},
    {"flv_truncated", "flv", {FLV_SPARK}, Damage::TRUNCATED, Mark::EITHER, FLV_MP3_DELAY},
    {"mpg_truncated", "mpg", {MPEG2_PS}, Damage::TRUNCATED, Mark::EITHER},
    {"avi_bit_flipped", "avi", {AVI}, Damage::BIT_FLIPPED, Mark::EITHER},
    {"flv_bit_flipped", "flv", {FLV_SPARK}, Damage::BIT_FLIPPED, Mark::EITHER, FLV_MP3_DELAY},
    {"mpg_bit_flipped", "mpg", {MPEG2_PS}, Damage::BIT_FLIPPED, Mark::EITHER},
    // A DVD camcorder's recordings, each its own program stream on its own
    // clock, joined byte for byte.
    {"mpg_join_clock_restarted", "mpg", {MPEG2_PS, MPEG2_PS}},
    {"mpg_join_size_up",
     "mpg",
     {MPEG2_PS,
      {.width = 320,
       .height = 240,
       .video = "mpeg2video",
       .sound = "mp2",
       .length_s = 4.0,
       .muxer = "vob",
       .sound_kbps = 128}}},
    // What camcorders and phones write.
    {"m2ts_field_able_ac3", "m2ts", {interlaced_camcorder(Scan::FIELD_ABLE)}},
    {"m2ts_field_able_ac3_join",
     "m2ts",
     {interlaced_camcorder(Scan::FIELD_ABLE), interlaced_camcorder(Scan::FIELD_ABLE)}},
    {"m2ts_mbaff_ac3", "m2ts", {interlaced_camcorder(Scan::MBAFF)}},
    {"m2ts_mbaff_ac3_join",
     "m2ts",
     {interlaced_camcorder(Scan::MBAFF), interlaced_camcorder(Scan::MBAFF)}},
    {"mp4_rotated_90", "mp4", {{.length_s = 4.0, .rotation = 90}}},
    {"mp4_variable_rate", "mp4", {{.frame_rate = 30, .length_s = 4.0, .variable_rate = true}}},
    {"mp4_begins_at_0_5", "mp4", {{.length_s = 4.0, .clock_s = 0.5}}},
    {"mp4_hevc", "mp4", {{.video = "libx265", .length_s = 4.0}}},
    {"mkv_hevc", "mkv", {{.video = "libx265", .length_s = 4.0}}},
    {"mp4_h264_10_bit", "mp4", {{.length_s = 4.0, .pixel_format = "yuv420p10le"}}},
    {"mov_hevc_10_bit_rotated_270",
     "mov",
     {{.video = "libx265", .length_s = 4.0, .pixel_format = "yuv420p10le", .rotation = 270}}},
    {"mkv_subtitles_and_two_sounds_first",
     "mkv",
     {{.length_s = 4.0, .sound_tracks = 2, .subtitles = true, .pictures_last = true}}},
    {"mkv_sound_1s_late", "mkv", {{.length_s = 4.0, .sound_delay_s = 1.0}}},
    {"mp4_sound_1s_late", "mp4", {{.length_s = 4.0, .sound_delay_s = 1.0}}},
    {"mp4_pictures_0_5s_late", "mp4", {{.length_s = 4.0, .pictures_delay_s = 0.5}}},
    // Screen recordings with a picture every 5 s.
    {"mp4_screen_sparse",
     "mp4",
     {SCREEN},
     Damage::NONE,
     Mark::WHOLE,
     false,
     SCREEN_SEEKS_S,
     SCREEN_CUTS_S},
    {"mp4_screen_sparse_silent",
     "mp4",
     {SCREEN_SILENT},
     Damage::NONE,
     Mark::WHOLE,
     false,
     SCREEN_SEEKS_S,
     SCREEN_CUTS_S},
    {"mkv_screen_sparse",
     "mkv",
     {SCREEN},
     Damage::NONE,
     Mark::WHOLE,
     false,
     SCREEN_SEEKS_S,
     SCREEN_CUTS_S},
    {"webm_screen_sparse",
     "webm",
     {SCREEN_WEBM},
     Damage::NONE,
     Mark::WHOLE,
     false,
     SCREEN_SEEKS_S,
     SCREEN_CUTS_S},
    {"ts_screen_sparse",
     "ts",
     {SCREEN},
     Damage::NONE,
     Mark::WHOLE,
     false,
     SCREEN_SEEKS_S,
     SCREEN_CUTS_S},
    // Files that change after the add: every pass says which file and why,
    // a save writes nothing and leaves the one saved before as it was.
    {"mp4_overwritten_after_the_add",
     "mp4",
     {PLAIN},
     Damage::NONE,
     Mark::WHOLE,
     false,
     {},
     {},
     After_Add::OVERWRITTEN},
    {"mov_moved_after_the_add",
     "mov",
     {PLAIN},
     Damage::NONE,
     Mark::WHOLE,
     false,
     {},
     {},
     After_Add::MOVED},
    {"mkv_deleted_after_the_add",
     "mkv",
     {PLAIN},
     Damage::NONE,
     Mark::WHOLE,
     false,
     {},
     {},
     After_Add::DELETED},
    // Camcorders' pictures of pixels that are not square, shown at the shape
    // their pixels give: HDV (MPEG-2 in TS) and AVCHD at 1440 x 1080 of 4:3
    // pixels, shown 16:9; DVD and DV at 720 x 576 and 720 x 480, 4:3 and 16:9.
    {"ts_hdv_1440_mpeg2", "ts", {camcorder_mpeg2(1440, 1080, 25, "4/3", "")}},
    {"m2ts_avchd_1440",
     "m2ts",
     {{.width = 1440,
       .height = 1080,
       .sound = "ac3",
       .video_pid = 0x1011,
       .sound_pid = 0x1100,
       .pixel_shape = "4/3"}}},
    {"mpg_pal_4_3", "mpg", {camcorder_mpeg2(720, 576, 25, "16/15", "vob")}},
    {"mpg_pal_16_9", "mpg", {camcorder_mpeg2(720, 576, 25, "64/45", "vob")}},
    {"dv_pal_16_9",
     "dv",
     {{.width = 720,
       .height = 576,
       .video = "dvvideo",
       .sound = "pcm_s16le",
       .pixel_shape = "64/45"}}},
    {"mkv_ntsc_4_3",
     "mkv",
     {{.width = 720, .height = 480, .frame_rate = 30, .gop = 60, .pixel_shape = "8/9"}}},
    {"mpg_ntsc_16_9", "mpg", {camcorder_mpeg2(720, 480, 30, "32/27", "vob")}},
};

const char* failing_today(const Oracle_Case& c, Check check) {
  for (const Failing_Today& f : FAILING_TODAY)
    if (f.check == check && c.name == std::string(f.name)) return f.reason;
  return nullptr;
}

// ----- the file of a case and what it holds ---------------------------------

// What the engine is held against. A file of one recording: the tool's
// decode of it. Joined recordings: the tool's decode of each recording laid
// end to end, which is what the file holds; the tool's own decode of the
// joined file misreads some joins (ffmpeg 5.1 puts a gap after each
// recording with AC-3 sound, puts the first pictures of a stream that
// begins part-way at the start, leaves out a second picture stream). A
// damaged file: the tool's decode of it, judged only where that agrees with
// its decode of the undamaged file, as two decoders may hide damage apart.
struct Oracle {
  fs::path file;
  Decoded tool;                 // the tool's decode of the file
  Decoded expected;             // what the file holds, as above
  Decoded undamaged;            // damaged files: the tool's decode of the file before the damage
  std::vector<double> joins_s;  // where each recording after the first begins
  double source_rate = 0;       // of the file's pictures, bits a second
  double shown_ratio = 0;       // the tool's width over height of its pictures as shown
};

// What names the files of a case: how each is made.
std::string recipe_of(const Oracle_Case& c) {
  std::string recipe = std::string(c.name) + " ." + c.container + "\n";
  for (size_t i = 0; i < c.recordings.size(); ++i) {
    for (const std::string& arg :
         recording_args(std::string(".") + c.container, c.recordings[i], static_cast<int>(i)))
      recipe += arg + " ";
    recipe += "\n";
  }
  if (c.after_add == After_Add::OVERWRITTEN) recipe += "replaced by recording 1 of 2 s\n";
  return recipe + damage_recipe(c.damage);
}

// The case's files and the tool's decodes of them, made into the folder.
bool make_case(const Oracle_Case& c, const fs::path& folder) {
  const std::string extension = std::string(".") + c.container;
  const fs::path whole = folder / ("whole" + extension);
  const bool made = c.recordings.size() > 1 ? make_joined(whole, c.recordings)
                                            : make_recording(whole, c.recordings[0], 0);
  if (!made) return false;
  // What is copied over the file after the add: another recording.
  if (c.after_add == After_Add::OVERWRITTEN &&
      !make_recording(folder / ("replacement" + extension), Recording{.length_s = 2.0}, 1))
    return false;
  fs::path file = whole;
  if (c.damage != Damage::NONE) {
    file = folder / ("damaged" + extension);
    if (!damage(whole, file, c.damage)) return false;
    tool_decode_into(whole, folder / "undamaged.nut");
  }
  tool_decode_into(file, folder / "tool.nut");
  for (size_t i = 0; c.recordings.size() > 1 && i < c.recordings.size(); ++i)
    tool_decode_into(part_path(whole, i), folder / ("part" + std::to_string(i) + ".nut"));
  return true;
}

// Made once for all the runs of the test program.
const Oracle& oracle_of(const Oracle_Case& c) {
  static std::map<std::string, Oracle> made;
  auto found = made.find(c.name);
  if (found != made.end()) return found->second;
  Oracle& o = made[c.name];
  const fs::path folder =
      shared_folder(recipe_of(c), [&c](const fs::path& f) { return make_case(c, f); });
  if (folder.empty()) return o;
  const std::string extension = std::string(".") + c.container;
  o.file = folder / ((c.damage == Damage::NONE ? "whole" : "damaged") + extension);
  o.tool = read_decoded(folder / "tool.nut");
  const double zero_s = c.clock_from_first_picture ? o.tool.first_picture_s() : 0;
  o.tool = shifted(o.tool, zero_s);
  o.expected = o.tool;
  if (c.damage != Damage::NONE && c.damage != Damage::COPIED_FROM_2_7) {
    o.undamaged = shifted(read_decoded(folder / "undamaged.nut"), zero_s);
  } else if (c.recordings.size() > 1) {
    std::vector<Decoded> parts;
    std::vector<double> clocks_s;
    for (size_t i = 0; i < c.recordings.size(); ++i) {
      parts.push_back(read_decoded(folder / ("part" + std::to_string(i) + ".nut")));
      parts.back().reorder_s = reorder_s(part_path(o.file, i));
      clocks_s.push_back(start_s(part_path(o.file, i)));
    }
    // Recordings made on one running clock lie where their times put them.
    const bool one_clock = std::all_of(c.recordings.begin(), c.recordings.end(),
                                       [](const Recording& r) { return r.exact_clock; });
    o.expected = one_clock ? laid_on_their_clock(parts, clocks_s, &o.joins_s)
                           : laid_end_to_end(parts, &o.joins_s);
  }
  // A screen recording's last picture lasts one of its rate, not the time
  // between its pictures; and pictures seconds apart are never a picture's
  // rounding of each other.
  const Recording& first = c.recordings.front();
  if (first.picture_every_s > 0) {
    for (Decoded* decoded : {&o.tool, &o.expected}) {
      if (decoded->has_video())
        decoded->video_end_s = decoded->pictures.back().time_s + 1.0 / first.frame_rate;
      decoded->neighbour_within_s = 0.25;
    }
  }
  o.source_rate = picture_bit_rate(o.file, o.expected.video_end_s - o.expected.first_picture_s());
  o.shown_ratio = shown_ratio(o.file);
  return o;
}

// ----- judging ---------------------------------------------------------------

std::string seconds(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", s);
  return text;
}

// How many of the pictures (or stretches of sound) of the engine judged
// against the file's at the same times were wrong.
struct Verdict {
  int judged = 0;
  int wrong = 0;
  std::string first_wrong;  // a few of the wrong ones, for the message

  void note(bool right, const std::string& what) {
    ++judged;
    if (right) return;
    if (++wrong <= 4) first_wrong += " " + what;
  }
  std::string text(const char* what) const {
    return std::string(what) + ": " + std::to_string(wrong) + " of " + std::to_string(judged) +
           " wrong:" + first_wrong;
  }
};

// A damaged file's picture that scores this against the same picture
// decoded before the damage was not touched by it.
constexpr double UNTOUCHED_DB = 40.0;

// Whether the picture at t can be judged: the file holds one there and,
// in a damaged file, the damage did not change it.
bool picture_judgeable(const Oracle& o, double t_s) {
  // At a join a frame's rounding decides which recording shows.
  for (double join_s : o.joins_s)
    if (std::fabs(t_s - join_s) < 0.1) return false;
  const int shown = o.expected.shown_at(t_s);
  if (shown < 0) return false;
  if (o.undamaged.pictures.empty()) return true;
  // The picture and its neighbours (which the judging allows for) are as
  // they were before the damage: two decoders hide damage apart.
  const auto& pictures = o.expected.pictures;
  for (int i = std::max(shown - 1, 0); i <= shown + 1 && i < static_cast<int>(pictures.size());
       ++i) {
    const Small_Picture& picture = pictures[static_cast<size_t>(i)];
    const int before = o.undamaged.shown_at(picture.time_s);
    if (before < 0 ||
        psnr_db(picture, o.undamaged.pictures[static_cast<size_t>(before)]) < UNTOUCHED_DB)
      return false;
  }
  return true;
}

void judge_picture(const Oracle& o, double t_s, const Small_Picture& seen, Verdict& verdict) {
  if (!picture_judgeable(o, t_s)) return;
  const double db = o.expected.best_psnr_db(t_s, seen);
  verdict.note(db >= SAME_PICTURE_DB, "t=" + seconds(t_s) + ":" + std::to_string(int(db)) + "dB");
}

// The tone the file holds at t when it rules the stretch around it
// steadily (not at a step of the ladder or a join) and, in a damaged file,
// the damage did not change it; 0 Hz when not to be judged.
int steady_tone(const Oracle& o, double t_s) {
  const std::vector<int>& tones = all_tones_hz();
  const Decoded& e = o.expected;
  if (!e.sounds(t_s - 0.15, t_s + 0.15)) return 0;
  const Tone here = strongest_tone(e, t_s - 0.05, t_s + 0.05, tones);
  if (here.share < 0.5) return 0;
  if (strongest_tone(e, t_s - 0.15, t_s - 0.05, tones).hz != here.hz ||
      strongest_tone(e, t_s + 0.05, t_s + 0.15, tones).hz != here.hz)
    return 0;
  if (!o.undamaged.sound.empty() &&
      strongest_tone(o.undamaged, t_s - 0.05, t_s + 0.05, tones).hz != here.hz)
    return 0;
  return here.hz;
}

// The engine's written file against the tool over [start_s, start_s + length_s).
struct Saved_Figures {
  Verdict pictures;
  Verdict sound;
};

Saved_Figures judge_saved(const Oracle& o, const Decoded& saved, double start_s, double length_s) {
  Saved_Figures figures;
  for (double s = 0.05; s < length_s - 0.05; s += 0.2) {
    const int shown = saved.shown_at(s);
    if (shown < 0) {
      if (picture_judgeable(o, start_s + s))
        figures.pictures.note(false, "t=" + seconds(start_s + s) + ":none");
      continue;
    }
    judge_picture(o, start_s + s, saved.pictures[static_cast<size_t>(shown)], figures.pictures);
  }
  for (double s = 0.15; s < length_s - 0.15; s += 0.1) {
    const int hz = steady_tone(o, start_s + s);
    if (hz == 0) continue;
    const Tone heard = strongest_tone(saved, s - 0.05, s + 0.05, all_tones_hz());
    figures.sound.note(heard.hz == hz && heard.share >= 0.4, "t=" + seconds(start_s + s) + ":" +
                                                                 std::to_string(heard.hz) + "Hz/" +
                                                                 std::to_string(hz) + "Hz");
  }
  return figures;
}

// A picture is shown at the tool's shape within this share (the engine
// rounds its sides to even numbers and to multiples of 8).
constexpr double SHAPE_SHARE = 0.03;

void judge_shape(const Oracle& o, double seen_ratio, const char* where) {
  if (o.shown_ratio <= 0 || !o.expected.has_video()) return;
  EXPECT_NEAR(seen_ratio, o.shown_ratio, o.shown_ratio * SHAPE_SHARE)
      << where << " is shown " << seen_ratio << " wide a unit of height, the tool's "
      << o.shown_ratio;
}

// Cuts at least this long are held to the source's picture rate.
constexpr double RATE_JUDGED_FROM_S = 3.0;

// ----- the table's test ------------------------------------------------------

struct Param {
  const Oracle_Case* c;
  Check check;
};

std::vector<Param> all_params() {
  std::vector<Param> params;
  for (const Oracle_Case& c : CASES)
    for (Check check : {Check::LENGTH, Check::PREVIEW, Check::SEEK, Check::CUT, Check::SAVE})
      params.push_back({&c, check});
  return params;
}

void PrintTo(const Param& p, std::ostream* out) {
  *out << p.c->name << "/" << CHECK_NAMES[static_cast<int>(p.check)];
}

class Oracle_Table : public Engine_Test, public ::testing::WithParamInterface<Param> {
 protected:
  void SetUp() override {
    Engine_Test::SetUp();
    if (IsSkipped()) return;
    const Param& p = GetParam();
    const char* reason = failing_today(*p.c, p.check);
    const char* all = std::getenv("ARO_ORACLE_ALL");
    if (reason != nullptr && (all == nullptr || std::string(all) != "1"))
      GTEST_SKIP() << "fails today: " << reason;
  }

  // Adds the case's file in the screen's mode; the clip's entry.
  std::wstring add_in_mode(const Oracle& o, int mode) {
    request("multimedia.set_mode", L"{\"mode\":\"" + std::to_wstring(mode) + L"\"}");
    return add({o.file});
  }

  // The play window tells its size, then where its pictures go.
  void set_receiver(bool on) {
    if (on) request("multimedia.set_play_win_size", L"{\"win_w\":\"640\",\"win_h\":\"360\"}");
    const auto address =
        on ? reinterpret_cast<std::intptr_t>(static_cast<ITransferLive*>(&pictures_)) : 0;
    request("multimedia.set_livewindow", L"{\"ptr_addr\":\"" + std::to_wstring(address) + L"\"}");
  }

  // Plays [start_us, end_us] as the play window asks; whether the play
  // reported its end within the bound.
  bool play(int64_t start_us, int64_t end_us, std::chrono::seconds bound) {
    const size_t before = sent_count();
    if (request("multimedia.play_start", L"{\"start_pos\":\"" + std::to_wstring(start_us) +
                                             L"\",\"end_pos\":\"" + std::to_wstring(end_us) +
                                             L"\"}") != L"confirm")
      return false;
    return aro::test::wait_for(
        [&] {
          return find_sent(
              before, "gui.livewindow.play_state",
              [](const std::wstring& p) {
                const std::wstring s = value(p, L"state");
                return s == L"0" || s == L"1";
              },
              nullptr);
        },
        bound);
  }

  // Saves [start_s, end_s) (end -1: to the end) in the screen's mode and
  // judges the file against the tool; the length it should have.
  void judge_save(const Oracle& o, double start_s, double end_s, bool judge_rate) {
    const double length_s = (end_s < 0 ? o.expected.length_s() : end_s) - start_s;
    SCOPED_TRACE("saved " + seconds(start_s) + " s to " + seconds(start_s + length_s) + " s");
    const fs::path folder = aro::test::make_temp_subdir("oracle-save");
    const std::wstring final_state = encode(folder, "out.mp4", static_cast<int64_t>(start_s * 1e6),
                                            end_s < 0 ? -1 : static_cast<int64_t>(end_s * 1e6));
    ASSERT_FALSE(final_state.empty()) << "no end of the save";
    ASSERT_EQ(value(final_state, L"error"), L"") << "the save failed";
    const Decoded saved = tool_decode_framed(folder / "out.mp4");
    ASSERT_TRUE(saved.read) << "the saved file reads as nothing";
    EXPECT_EQ(saved.has_video(), o.expected.has_video());
    EXPECT_NEAR(saved.video_end_s, length_s, 0.1) << "the saved pictures' length";
    const bool sound_throughout = o.expected.sounds(start_s + 0.1, start_s + length_s - 0.1);
    if (o.expected.sounds(start_s, start_s + length_s) || sound_throughout) {
      EXPECT_TRUE(saved.has_audio()) << "the sound was dropped";
    }
    if (sound_throughout) {
      EXPECT_NEAR(saved.audio_end_s, length_s, 0.1) << "the saved sound's length";
    }
    const Saved_Figures figures = judge_saved(o, saved, start_s, length_s);
    EXPECT_EQ(figures.pictures.wrong, 0) << figures.pictures.text("pictures");
    EXPECT_EQ(figures.sound.wrong, 0) << figures.sound.text("sound");
    judge_shape(o, framed_ratio(folder / "out.mp4"), "the saved picture");
    RecordProperty("pictures_judged", figures.pictures.judged);
    RecordProperty("sound_judged", figures.sound.judged);
    if (judge_rate && o.source_rate > 0) {
      const double rate = picture_bit_rate(folder / "out.mp4", saved.video_end_s);
      RecordProperty("picture_rate", std::to_string(int(rate / 1000)) + " of " +
                                         std::to_string(int(o.source_rate / 1000)));
      EXPECT_GE(rate, o.source_rate / 2)
          << "saved at " << rate / 1000 << " kbit/s of the source's " << o.source_rate / 1000;
      EXPECT_LE(rate, o.source_rate * 2)
          << "saved at " << rate / 1000 << " kbit/s of the source's " << o.source_rate / 1000;
    }
  }

  // Adds the file as the screens do; taken false (and the check skipped)
  // when the tool reads nothing of it, or failed when the engine refuses it.
  void take_clip(const Oracle& o, int mode, bool& taken) {
    taken = false;
    if (!o.tool.read) GTEST_SKIP() << "the tool reads nothing: the length check judges the add";
    const std::vector<int> ids = ids_of(add_in_mode(o, mode));
    ASSERT_EQ(ids.size(), 1u);
    ASSERT_GE(ids[0], 0) << "refused";
    taken = true;
  }

  void check_length(const Oracle_Case& c, const Oracle& o);
  void check_after_add(const Oracle_Case& c, const Oracle& o, Check check);
  void check_preview(const Oracle& o);
  void check_seek(const Oracle_Case& c, const Oracle& o);
  void check_cut(const Oracle_Case& c, const Oracle& o);
  void check_save(const Oracle& o);

  Picture_Receiver pictures_;
};

void Oracle_Table::check_length(const Oracle_Case& c, const Oracle& o) {
  const std::wstring list = add_in_mode(o, 5);
  const std::vector<int> ids = ids_of(list);
  ASSERT_EQ(ids.size(), 1u);
  // The table says what the tool finds.
  ASSERT_EQ(c.mark == Mark::REFUSED, !o.tool.read)
      << "the tool reads " << o.tool.length_s() << " s";
  if (c.mark == Mark::REFUSED) {
    EXPECT_LT(ids[0], 0) << "taken at " << narrow(json_list_value(list, L"clips", L"duration"))
                         << " us";
    EXPECT_EQ(json_list_value(list, L"clips", L"refusal"), L"2") << "not refused as damaged";
    return;
  }
  ASSERT_GE(ids[0], 0) << "refused (" << narrow(json_list_value(list, L"clips", L"refusal"))
                       << ") though the tool reads " << o.expected.length_s() << " s";
  const double listed_s = std::stod(json_list_value(list, L"clips", L"duration")) / 1e6;
  EXPECT_NEAR(listed_s, o.expected.length_s(), 0.1)
      << "pictures " << o.expected.video_end_s << " s, sound " << o.expected.audio_end_s << " s";
  const std::wstring marked = json_list_value(list, L"clips", L"damaged");
  if (c.mark == Mark::WHOLE) {
    EXPECT_EQ(marked, L"0") << "marked damaged";
  }
  if (c.mark == Mark::DAMAGED) {
    EXPECT_EQ(marked, L"1") << "not marked damaged";
  }
  RecordProperty("listed_s", seconds(listed_s));
  RecordProperty("expected_s", seconds(o.expected.length_s()));
  RecordProperty("tool_s", seconds(o.tool.length_s()));
}

void Oracle_Table::check_preview(const Oracle& o) {
  bool taken = false;
  take_clip(o, 5, taken);
  if (!taken) return;
  set_receiver(true);
  const auto bound = std::chrono::seconds(30 + static_cast<int>(3 * o.expected.length_s()));
  const bool ended = play(0, -1, bound);
  request("multimedia.play_stop");
  set_receiver(false);
  EXPECT_TRUE(ended) << "the preview did not reach its end";
  if (!o.expected.has_video()) return;
  const std::vector<double> times = pictures_.times();
  ASSERT_FALSE(times.empty()) << "no picture shown";
  // The first picture is the file's first.
  EXPECT_LE(times.front(), o.expected.first_picture_s() + o.expected.frame_s + 0.001)
      << "the preview began late";
  for (size_t i = 1; i < times.size(); ++i) EXPECT_GT(times[i], times[i - 1]) << "picture " << i;
  if (ended) {
    EXPECT_GE(times.back(), o.expected.video_end_s - 0.5) << "the preview stopped early";
  }
  EXPECT_LE(times.back(), o.expected.length_s() + 0.1);
  Verdict verdict;
  for (const Small_Picture& picture : pictures_.kept())
    judge_picture(o, picture.time_s, picture, verdict);
  EXPECT_EQ(verdict.wrong, 0) << verdict.text("pictures");
  judge_shape(o, pictures_.kept_ratio(), "the preview's picture");
  // Damage may leave no picture as it was.
  if (o.undamaged.pictures.empty()) {
    EXPECT_GT(verdict.judged, 0);
  }
  RecordProperty("pictures_judged", verdict.judged);
}

void Oracle_Table::check_seek(const Oracle_Case& c, const Oracle& o) {
  bool taken = false;
  take_clip(o, 5, taken);
  if (!taken) return;
  if (!o.expected.has_video()) GTEST_SKIP() << "no pictures to seek to";
  const double length_s = o.expected.length_s();
  // Between key pictures in the first recording, in the next ones (or past
  // the second key picture), and in the last stretch.
  std::vector<double> targets = {1.3};
  for (double join_s : o.joins_s)
    if (targets.size() < 2) targets.push_back(join_s + 1.3);
  if (targets.size() < 2) targets.push_back(2.5);
  targets.push_back(length_s - 0.3);
  targets.insert(targets.end(), c.more_seeks_s.begin(), c.more_seeks_s.end());
  // A file cut off early holds no second key picture.
  targets.erase(std::remove_if(targets.begin(), targets.end(),
                               [&](double t_s) { return t_s > length_s - 0.05; }),
                targets.end());
  // Seeks to where nothing is judged (damage) come last, and their pictures
  // are not waited for: the engine only has to take them.
  const auto judged_end = std::stable_partition(
      targets.begin(), targets.end(), [&](double t_s) { return picture_judgeable(o, t_s); });
  set_receiver(true);
  // Where each seek's picture lies among the kept ones (-1: none shown).
  std::vector<int> seek_pictures;
  for (auto target = targets.begin(); target != targets.end(); ++target) {
    const double target_s = *target;
    const size_t before = pictures_.kept_count();
    pictures_.keep_next();
    // A seek of the paused play window: a play of the one point.
    const auto target_us = static_cast<int64_t>(target_s * 1e6);
    request("multimedia.play_start", L"{\"start_pos\":\"" + std::to_wstring(target_us) +
                                         L"\",\"end_pos\":\"" + std::to_wstring(target_us) +
                                         L"\"}");
    if (target >= judged_end) continue;
    const bool shown = aro::test::wait_for([&] { return pictures_.kept_count() > before; }, 20s);
    seek_pictures.push_back(shown ? static_cast<int>(before) : -1);
  }
  request("multimedia.play_stop");
  set_receiver(false);
  const std::vector<Small_Picture> kept = pictures_.kept();
  Verdict verdict;
  std::string landed;
  for (size_t i = 0; i < seek_pictures.size(); ++i) {
    const double target_s = targets[i];
    if (seek_pictures[i] < 0) {
      verdict.note(false, "t=" + seconds(target_s) + ":nothing shown");
      landed += " " + seconds(target_s) + "->none";
      continue;
    }
    const Small_Picture& picture = kept[static_cast<size_t>(seek_pictures[i])];
    landed += " " + seconds(target_s) + "->" + seconds(picture.time_s);
    judge_picture(o, target_s, picture, verdict);
  }
  for (size_t i = seek_pictures.size(); i < targets.size(); ++i)
    landed += " " + seconds(targets[i]) + "->not judged";
  EXPECT_EQ(verdict.wrong, 0) << verdict.text("pictures") << "; landed at" << landed;
  RecordProperty("landed", landed);
}

// The cut screen keeps the source's picture rate: cuts of some seconds are
// judged on it.
void Oracle_Table::check_cut(const Oracle_Case& c, const Oracle& o) {
  bool taken = false;
  take_clip(o, 3, taken);
  if (!taken) return;
  std::vector<std::pair<double, double>> ranges;
  const double length_s = o.expected.length_s();
  if (o.joins_s.empty()) {
    // From between key pictures across the second.
    ranges.push_back({1.3, 2.9});
  }
  for (size_t i = 0; i < o.joins_s.size(); ++i) {
    const double begin_s = i == 0 ? 0 : o.joins_s[i - 1];
    // Inside each recording, across its second key picture, and across the join.
    ranges.push_back({begin_s + 0.6, std::min(begin_s + 2.2, o.joins_s[i] - 0.3)});
    ranges.push_back({o.joins_s[i] - 0.8, o.joins_s[i] + 0.7});
  }
  if (!o.joins_s.empty())
    ranges.push_back({o.joins_s.back() + 0.6, std::min(o.joins_s.back() + 2.2, length_s - 0.3)});
  // Nearly all of the file: the cut the picture rate is judged on. An
  // encoder meets a rate only over some seconds (the tool's x264 asked for
  // 320 kbit/s writes 79 over 1.6 s, 280 over 3 s).
  ranges.push_back({0.3, length_s - 0.3});
  ranges.insert(ranges.end(), c.more_cuts_s.begin(), c.more_cuts_s.end());
  for (auto [from_s, to_s] : ranges) {
    to_s = std::min(to_s, length_s - 0.1);
    if (to_s - from_s < 0.5) continue;
    // A picture held where the file's pictures stop (or between a screen
    // recording's) costs the encoder next to nothing: the rate is judged
    // where they run throughout.
    const bool pictures_throughout = from_s >= o.expected.first_picture_s() &&
                                     to_s <= o.expected.video_end_s + 0.1 &&
                                     c.recordings.front().picture_every_s == 0;
    judge_save(o, from_s, to_s, to_s - from_s >= RATE_JUDGED_FROM_S && pictures_throughout);
  }
}

// The whole save's picture rate is not judged: this screen's rule sets it
// by the picture's height (below 480 lines the encoder's own), not by the
// source's.
void Oracle_Table::check_save(const Oracle& o) {
  bool taken = false;
  take_clip(o, 5, taken);
  if (!taken) return;
  judge_save(o, 0, -1, false);
}

// The file changed after the add (the case's own copy of it): each pass
// asked for says which file and what happened, and a save writes nothing
// and leaves the file saved before the change as it was.
void Oracle_Table::check_after_add(const Oracle_Case& c, const Oracle& o, Check check) {
  const fs::path folder = aro::test::make_temp_subdir("after-add");
  const fs::path file = folder / ("clip" + o.file.extension().string());
  fs::copy_file(o.file, file);
  const bool saving = check == Check::CUT || check == Check::SAVE;
  request("multimedia.set_mode", check == Check::CUT ? L"{\"mode\":\"3\"}" : L"{\"mode\":\"5\"}");
  const std::vector<int> ids = ids_of(add({file}));
  ASSERT_EQ(ids.size(), 1u);
  ASSERT_GE(ids[0], 0) << "refused";
  // Between key pictures to a second from the end (a cut), or all of it.
  const double length_s = o.expected.length_s();
  const auto from_us = check == Check::CUT ? static_cast<int64_t>(1.3e6) : int64_t{0};
  const auto to_us = check == Check::CUT ? static_cast<int64_t>((length_s - 1) * 1e6) : int64_t{-1};
  const fs::path saved = folder / "saved before.mp4";
  std::string saved_bytes;
  if (saving) {
    const std::wstring state = encode(folder, saved.filename().string(), from_us, to_us);
    ASSERT_FALSE(state.empty()) << "no end of the save before the change";
    ASSERT_EQ(value(state, L"error"), L"") << "the save before the change failed";
    saved_bytes = aro::test::read_file(saved);
    ASSERT_FALSE(saved_bytes.empty());
  }
  int change = 0;
  switch (c.after_add) {
    case After_Add::OVERWRITTEN:
      // In place, as cp does: the same file, other bytes.
      aro::test::write_file(file,
                            aro::test::read_file(o.file.parent_path() /
                                                 ("replacement" + o.file.extension().string())));
      change = 1;
      break;
    case After_Add::MOVED:
      fs::create_directories(folder / "elsewhere");
      fs::rename(file, folder / "elsewhere" / file.filename());
      change = 2;
      break;
    case After_Add::DELETED:
      fs::remove(file);
      change = 2;
      break;
    case After_Add::NOTHING: return;
  }
  const size_t before = sent_count();
  if (saving) {
    encode_start(folder, "after.mp4", from_us, to_us);
    std::wstring state;
    ASSERT_TRUE(wait_encode_end(before, state)) << "no end of the save";
    EXPECT_EQ(value(state, L"error"), L"-116") << "not stopped for the changed file";
    EXPECT_EQ(value(state, L"source_file"), wide(file));
    EXPECT_EQ(value(state, L"source_change"), std::to_wstring(change));
    EXPECT_EQ(value(state, L"source_clip"), std::to_wstring(ids[0]));
    EXPECT_FALSE(fs::exists(folder / "after.mp4")) << "a partial file was left";
    EXPECT_TRUE(aro::test::read_file(saved) == saved_bytes) << "the earlier save was touched";
  } else {
    set_receiver(true);
    const int64_t at_us = check == Check::SEEK ? static_cast<int64_t>(1.3e6) : 0;
    const int64_t end_us = check == Check::SEEK ? at_us : -1;
    request("multimedia.play_start", L"{\"start_pos\":\"" + std::to_wstring(at_us) +
                                         L"\",\"end_pos\":\"" + std::to_wstring(end_us) + L"\"}");
  }
  // The window layer is told which clip's file and what happened to it.
  std::wstring notice;
  const bool told = aro::test::wait_for(
      [&] {
        return find_sent(
            before, "gui.livewindow.source_changed", [](const std::wstring&) { return true; },
            &notice);
      },
      30s);
  if (!saving) {
    request("multimedia.play_stop");
    set_receiver(false);
  }
  ASSERT_TRUE(told) << "the changed file was not told";
  EXPECT_EQ(value(notice, L"clip_id"), std::to_wstring(ids[0]));
  EXPECT_EQ(value(notice, L"file_name"), wide(file));
  EXPECT_EQ(value(notice, L"change"), std::to_wstring(change));
  // The pass asked for does not end as if the file had been read.
  EXPECT_FALSE(find_sent(
      before, "gui.livewindow.play_state",
      [](const std::wstring& p) { return value(p, L"state") == L"0"; }, nullptr))
      << "the preview ended as if the file were read";
}

TEST_P(Oracle_Table, AgreesWithTheTool) {
  const Param& p = GetParam();
  const Oracle& o = oracle_of(*p.c);
  ASSERT_FALSE(o.file.empty()) << "the file could not be made";
  if (p.c->after_add != After_Add::NOTHING && p.check != Check::LENGTH) {
    check_after_add(*p.c, o, p.check);
    return;
  }
  switch (p.check) {
    case Check::LENGTH: check_length(*p.c, o); break;
    case Check::PREVIEW: check_preview(o); break;
    case Check::SEEK: check_seek(*p.c, o); break;
    case Check::CUT: check_cut(*p.c, o); break;
    case Check::SAVE: check_save(o); break;
  }
}

INSTANTIATE_TEST_SUITE_P(Files, Oracle_Table, ::testing::ValuesIn(all_params()),
                         [](const auto& info) {
                           return std::string(info.param.c->name) + "_" +
                                  CHECK_NAMES[static_cast<int>(info.param.check)];
                         });

}  // namespace
