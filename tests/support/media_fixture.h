#pragma once
// Media fixtures made at test time with the ffmpeg tool (lavfi sources), so
// no media file is kept in the repository. The tool is started with an
// argument vector, never through a shell.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace aro::test {

// A clip of testsrc2 pictures and a sine tone. The container follows the
// file's extension (.mp4, .mkv, .mov, .avi, .wav, .mp3, .m4a ...).
struct Clip_Spec {
  int width = 320;
  int height = 240;
  std::string frame_rate = "25";  // "25", "30000/1001"
  double duration_s = 2.0;
  std::string video_codec = "libx264";  // empty: no pictures
  int audio_rate = 44100;               // 0: no sound
  int audio_channels = 2;
  std::string audio_codec = "aac";      // empty with audio_rate > 0: the container's default
  int gop = 0;                          // key-frame interval in frames; 0: the encoder's
  double audio_start_s = 0;             // the sound begins this late and ends with the pictures
  std::vector<std::string> extra_args;  // output options added before the file name
};

// True when the ffmpeg tool can be started.
bool ffmpeg_available();

// Runs ffmpeg with these arguments (after "-hide_banner -nostdin -y
// -loglevel error"); true when it ended with status 0 within the time-out.
// Its messages go to *messages when given.
bool run_ffmpeg(const std::vector<std::string>& args, std::string* messages = nullptr,
                int timeout_s = 120);

bool make_clip(const std::filesystem::path& out, const Clip_Spec& spec);

// Three seconds of 640x360 pictures (a key picture a second) whose sound
// begins a second and a half in: an input's analysis reads well into it
// before it meets the sound.
Clip_Spec late_sound_spec();

// A still picture of testsrc2 (.png, .jpg, .bmp ...); a .gif gets `frames`
// pictures at 10 per second (1: a still GIF).
bool make_image(const std::filesystem::path& out, int width, int height, int frames = 1);

// One plain colour picture ("black", "red", "0x102030").
bool make_colour_image(const std::filesystem::path& out, int width, int height,
                       const std::string& colour);

// Variable frame rate: testsrc2 at `base_rate` with 4 of every 10 pictures
// dropped and the survivors keeping their times, plus sound.
bool make_vfr_clip(const std::filesystem::path& out, double duration_s, int base_rate = 30,
                   int audio_rate = 48000);

// How the pictures of a synchronisation clip are timed.
enum class Frame_Timing {
  CONSTANT,
  DROPPED,      // 4 of every 10 pictures dropped, the survivors keep their times
  ALTERNATING,  // every other pair dropped: durations of 1 and 3 frames alternate
};

// An MP3 of a sine of `duration_s` seconds with a cover picture (one MJPEG
// picture of width x height, an attached picture).
bool make_cover_mp3(const std::filesystem::path& out, double duration_s, int width, int height);

// Synchronisation clip: black pictures with a white flash and a 1 kHz beep of
// `flash_s` seconds at the start of every second, in H.264 and AAC (VP8 and
// Opus in a .webm file). With a variable timing the flashes stay
// (ALTERNATING needs a frame rate that is a multiple of 4).
bool make_flash_beep(const std::filesystem::path& out, double duration_s, int frame_rate = 25,
                     int audio_rate = 48000, double flash_s = 0.04,
                     Frame_Timing timing = Frame_Timing::CONSTANT);

// How much of the sound of [from_s, to_s) of a file is a tone of
// `frequency_hz`: the share (0..1) of the mixed-down signal's energy that
// lies at that frequency; -1 when the file has no sound there or cannot be
// read. A clean sine gives about 1, silence or other tones about 0.
double tone_share(const std::filesystem::path& file, double frequency_hz, double from_s = 0,
                  double to_s = -1);

// A fixture shared by the tests of one process: made once under temp_dir()
// by `make` and reused by later calls with the same name.
std::filesystem::path cached_fixture(const std::string& file_name,
                                     const std::function<bool(const std::filesystem::path&)>& make);

}  // namespace aro::test
