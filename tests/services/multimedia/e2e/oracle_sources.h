#pragma once
// The files the oracle table judges the engine on, made at test time with
// the ffmpeg tool: camera recordings in a container, recordings joined byte
// for byte (cat) as a camera or a recorder that restarts leaves them, and
// damaged copies. Every recording's pictures and sound tell their time and
// their recording: a hue that turns with the time over a test pattern of
// the recording's own, and a tone that steps up every half second, on a
// ladder of frequencies of the recording's own.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace aro::test::oracle {

// How an H.264 camera codes its pictures.
enum class Scan {
  PROGRESSIVE,
  // Interlaced, each picture coded as a frame in a stream that allows
  // fields (x264 writes no field pictures).
  FIELD_ABLE,
  MBAFF,  // interlaced, top field first, macroblock pairs adaptively framed
};

// One recording, as a camera writes it.
struct Recording {
  int width = 160;
  int height = 120;
  int frame_rate = 25;
  std::string video = "libx264";  // empty: no pictures
  std::string sound = "aac";      // empty: no sound
  int sound_rate = 48000;
  int channels = 2;
  double length_s = 3.0;
  int gop = 50;        // key picture interval, in pictures
  double clock_s = 0;  // added to the muxer's own first time (MP4, MOV: an empty edit)
  int video_pid = 0;   // MPEG-TS: 0 leaves the container's own
  int sound_pid = 0;
  bool fast_start = false;  // MP4 and MOV: the index before the data
  std::string muxer{};      // empty: the container the extension names
  int sound_kbps = 32;
  // What cameras and phones write besides.
  Scan scan = Scan::PROGRESSIVE;  // H.264 only
  std::string pixel_format = "yuv420p";
  bool variable_rate = false;   // pictures dropped, the rest jittered, as a phone times them
  int rotation = 0;             // degrees of the display matrix (MP4, MOV)
  double sound_delay_s = 0;     // the sound begins this long after the pictures
  double pictures_delay_s = 0;  // the pictures begin this long after the sound
  int sound_tracks = 1;         // the others of another tone ladder, mono
  bool subtitles = false;       // a subtitle track (MKV)
  bool pictures_last = false;   // the picture track after the sound and subtitle tracks
  // A screen recorder's: one picture every this many seconds (while nothing
  // moves), at a variable rate, no B pictures; 0: every picture.
  double picture_every_s = 0;
};

enum class Damage {
  NONE,
  TRUNCATED,        // the first 60 % of the bytes kept
  BIT_FLIPPED,      // 8 bits flipped in the middle 80 %, from a fixed seed
  ZEROED,           // the bytes of [45 %, 55 %) zeroed
  COPIED_FROM_2_7,  // `-ss 2.7 -c copy -avoid_negative_ts disabled` of the recording
};

// The frequencies the sound of recording `index` steps through (every half
// second of its own clock), and all of them of every recording.
int tone_hz(int index, double own_s);
const std::vector<int>& all_tones_hz();

// Makes one recording into `out` (its container from the extension:
// .mp4 .mov .mkv .webm .ts .m2ts .avi .flv .wmv .3gp .mpg, or the recording's
// muxer); `index` picks its pattern and its tones.
bool make_recording(const std::filesystem::path& out, const Recording& recording, int index);
// The tool's arguments that make it, but for the file's name.
std::vector<std::string> recording_args(const std::string& extension, const Recording& recording,
                                        int index);

// Recordings joined byte for byte into `out`; the parts are kept beside it
// as `<stem>.part<N><extension>`.
bool make_joined(const std::filesystem::path& out, const std::vector<Recording>& recordings);
std::filesystem::path part_path(const std::filesystem::path& joined, size_t index);

// Damages `whole` into `out` (COPIED_FROM_2_7 runs the tool on it).
bool damage(const std::filesystem::path& whole, const std::filesystem::path& out, Damage how);
// Names how damage() damages, for a recipe.
std::string damage_recipe(Damage how);

// A folder the runs of one test program share, beside it: made once by
// `make` and kept. Programs started side by side wait for the one making
// it. `recipe` names it (with the tool's version), so a file made another
// way gets another folder. Empty when it could not be made.
std::filesystem::path shared_folder(const std::string& recipe,
                                    const std::function<bool(const std::filesystem::path&)>& make);

}  // namespace aro::test::oracle
