/*
 * Generates small media files for tests by running ffmpeg on its synthetic sources, and measures
 * the tone in a finished file. The make_ functions only assemble arguments; run_ffmpeg starts the
 * process, enforces the time limit and turns the exit status into a bool. cached_fixture wraps
 * such a maker so that a file is made once per process. tone_share decodes with the same runner
 * and then analyses the samples itself.
 */
#include "tests/support/media_fixture.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "tests/support/test_env.h"

extern char** environ;

namespace aro::test {
namespace {

// Numbers in filter texts never follow the locale.
std::string number(double v) {
  char buf[64];
  // Without a precision, to_chars writes the shortest text that reads back as the same value: 3.0
  // becomes "3" and 1.5 stays "1.5".
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

std::string ext_of(const std::filesystem::path& p) {
  auto e = p.extension().string();
  // The cast matters because tolower is undefined for negative char values. ".GIF" becomes ".gif",
  // with the dot kept.
  for (auto& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return e;
}

}  // namespace

bool run_ffmpeg(const std::vector<std::string>& args, std::string* messages, int timeout_s) {
  std::vector<std::string> all = {"ffmpeg", "-hide_banner", "-nostdin", "-y", "-loglevel", "error"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of all, which must not change until the process has been
  // spawned.
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);

  // Output goes to a file rather than a pipe, so ffmpeg cannot block on a full pipe while this
  // side only waits for it to end.
  auto log_path = make_temp_subdir("ffmpeg-log") / "messages.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  // Must follow the open of descriptor 1: errors then land in the same file as standard output.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, "ffmpeg", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    if (messages) *messages = "ffmpeg could not be started";
    return false;
  }

  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
  bool ended = wait_for(
      [&] {
        pid_t r = waitpid(pid, &status, WNOHANG);
        return r == pid || r < 0;
      },
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                            std::chrono::steady_clock::now()));
  if (!ended) {
    // The blocking waitpid after the kill reaps the child, so no zombie is left. ended stays
    // false, which makes the run a failure whatever the status says.
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  std::string text = read_file(log_path);
  if (messages) *messages = text;
  bool ok = ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!ok) std::fprintf(stderr, "ffmpeg failed: %s\n", text.c_str());
  return ok;
}

bool ffmpeg_available() {
  // The static runs ffmpeg on the first call only; later calls get the same answer, even if it was
  // false.
  static const bool available = run_ffmpeg({"-version"}, nullptr, 30);
  return available;
}

// Argument order matters to ffmpeg: the inputs come first, then the output options, then the file.
// extra_args come last before the file, so they can override an option set above.
bool make_clip(const std::filesystem::path& out, const Clip_Spec& spec) {
  std::vector<std::string> a;
  const std::string dur = number(spec.duration_s);
  if (!spec.video_codec.empty()) {
    a.insert(a.end(),
             {"-f", "lavfi", "-i",
              "testsrc2=size=" + std::to_string(spec.width) + "x" + std::to_string(spec.height) +
                  ":rate=" + spec.frame_rate + ":duration=" + dur});
  }
  if (spec.audio_rate > 0) {
    // -itsoffset applies to the input that follows it. The sine is shortened by the same amount,
    // so with a duration of 3 and a start of 1.5 it lasts 1.5 s and ends together with the
    // picture.
    if (spec.audio_start_s > 0) a.insert(a.end(), {"-itsoffset", number(spec.audio_start_s)});
    a.insert(a.end(), {"-f", "lavfi", "-i",
                       "sine=frequency=440:sample_rate=" + std::to_string(spec.audio_rate) +
                           ":duration=" + number(spec.duration_s - spec.audio_start_s)});
  }
  if (!spec.video_codec.empty()) {
    a.insert(a.end(), {"-c:v", spec.video_codec, "-pix_fmt", "yuv420p"});
    if (spec.video_codec == "libx264") a.insert(a.end(), {"-preset", "ultrafast"});
    // libvpx's worker threads spin while they wait for each other: on a busy
    // machine a few seconds of pictures took minutes. One thread is quick.
    if (spec.video_codec == "libvpx") a.insert(a.end(), {"-threads", "1"});
    if (spec.gop > 0) a.insert(a.end(), {"-g", std::to_string(spec.gop)});
  }
  if (spec.audio_rate > 0) {
    if (!spec.audio_codec.empty()) a.insert(a.end(), {"-c:a", spec.audio_codec});
    a.insert(a.end(),
             {"-ac", std::to_string(spec.audio_channels), "-ar", std::to_string(spec.audio_rate)});
  }
  a.insert(a.end(), spec.extra_args.begin(), spec.extra_args.end());
  a.push_back(out.string());
  return run_ffmpeg(a);
}

Clip_Spec late_sound_spec() {
  Clip_Spec spec;
  spec.width = 640;
  spec.height = 360;
  spec.duration_s = 3.0;
  spec.gop = 25;
  spec.audio_start_s = 1.5;
  return spec;
}

// Maps the sound of the first input and a single frame of the second; the attached_pic disposition
// marks that frame as cover art rather than a video track.
bool make_cover_mp3(const std::filesystem::path& out, double duration_s, int width, int height) {
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%g", duration_s);
  return run_ffmpeg({"-f",
                     "lavfi",
                     "-i",
                     std::string("sine=duration=") + seconds,
                     "-f",
                     "lavfi",
                     "-i",
                     "testsrc2=size=" + size + ":duration=1",
                     "-map",
                     "0:a",
                     "-map",
                     "1:v",
                     "-frames:v",
                     "1",
                     "-c:a",
                     "libmp3lame",
                     "-c:v",
                     "mjpeg",
                     "-disposition:v",
                     "attached_pic",
                     out.string()});
}

bool make_image(const std::filesystem::path& out, int width, int height, int frames) {
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  std::vector<std::string> a = {"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=10"};
  a.insert(a.end(), {"-frames:v", std::to_string(frames)});
  // -update 1 tells the image writer that the name is one file, not a numbered pattern. GIF has
  // its own muxer, which does not take the option.
  if (ext_of(out) != ".gif" && frames == 1) a.insert(a.end(), {"-update", "1"});
  a.push_back(out.string());
  return run_ffmpeg(a);
}

bool make_colour_image(const std::filesystem::path& out, int width, int height,
                       const std::string& colour) {
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  return run_ffmpeg({"-f", "lavfi", "-i", "color=c=" + colour + ":size=" + size, "-frames:v", "1",
                     "-update", "1", out.string()});
}

// select keeps frames 0 to 5 of every ten and drops 6 to 9. At a base rate of 30, frames are 1/30
// s apart, then 5/30 s pass between frames 5 and 10. -fps_mode vfr keeps those gaps instead of
// filling them with repeated frames.
bool make_vfr_clip(const std::filesystem::path& out, double duration_s, int base_rate,
                   int audio_rate) {
  const std::string dur = number(duration_s);
  return run_ffmpeg(
      {"-f",
       "lavfi",
       "-i",
       "testsrc2=size=320x240:rate=" + std::to_string(base_rate) + ":duration=" + dur,
       "-f",
       "lavfi",
       "-i",
       "sine=frequency=440:sample_rate=" + std::to_string(audio_rate) + ":duration=" + dur,
       "-vf",
       "select='lt(mod(n\\,10)\\,6)'",
       "-fps_mode",
       "vfr",
       "-c:v",
       "libx264",
       "-preset",
       "ultrafast",
       "-pix_fmt",
       "yuv420p",
       "-c:a",
       "aac",
       "-ar",
       std::to_string(audio_rate),
       out.string()});
}

// Picture and sound test the same condition, time modulo 1 below flash_s, so each white flash
// coincides with a 1000 Hz beep. With flash_s 0.1 both are on from 0 to 0.1 s, from 1 to 1.1 s,
// and so on.
bool make_flash_beep(const std::filesystem::path& out, double duration_s, int frame_rate,
                     int audio_rate, double flash_s, Frame_Timing timing) {
  const std::string dur = number(duration_s);
  const std::string flash = number(flash_s);
  const std::string video =
      "color=c=black:size=320x240:rate=" + std::to_string(frame_rate) + ":duration=" + dur +
      ",drawbox=color=white:thickness=fill:enable='lt(mod(t\\,1)\\," + flash + ")'";
  const std::string audio =
      "aevalsrc=exprs='if(lt(mod(t\\,1)\\," + flash +
      ")\\,0.5*sin(2*PI*1000*t)\\,0)':sample_rate=" + std::to_string(audio_rate) +
      ":duration=" + dur;
  std::vector<std::string> a = {"-f", "lavfi", "-i", video, "-f", "lavfi", "-i", audio};
  if (timing == Frame_Timing::DROPPED)
    a.insert(a.end(), {"-vf", "select='lt(mod(n\\,10)\\,6)'", "-fps_mode", "vfr"});
  // Keeps two frames of every four, so the steps alternate between one and three frame times: 50
  // ms and 150 ms at a rate of 20.
  if (timing == Frame_Timing::ALTERNATING)
    a.insert(a.end(), {"-vf", "select='lt(mod(n\\,4)\\,2)'", "-fps_mode", "vfr"});
  if (ext_of(out) == ".webm") {
    // One thread: libvpx's workers spin while they wait (see make_clip).
    a.insert(a.end(), {"-c:v", "libvpx", "-threads", "1", "-deadline", "realtime", "-cpu-used",
                       "16", "-b:v", "400k", "-c:a", "libopus"});
  } else {
    a.insert(a.end(),
             {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac"});
  }
  // libopus accepts only certain rates, 48000 among them but not 44100, which limits audio_rate
  // for a .webm.
  a.insert(a.end(), {"-ar", std::to_string(audio_rate), out.string()});
  return run_ffmpeg(a);
}

// The lock is held while make runs, so a second caller waits for the file instead of writing it
// too; make must therefore not call cached_fixture itself. The file name alone is the key: a
// different make under a used name gets the earlier file. A failure returns an empty path and is
// not remembered, so the next call tries again.
std::filesystem::path cached_fixture(
    const std::string& file_name, const std::function<bool(const std::filesystem::path&)>& make) {
  static std::mutex lock;
  static std::map<std::string, std::filesystem::path> made;
  std::lock_guard<std::mutex> guard(lock);
  auto it = made.find(file_name);
  if (it != made.end()) return it->second;
  auto dir = temp_dir() / "media-cache";
  std::filesystem::create_directories(dir);
  auto path = dir / file_name;
  if (!make(path)) return {};
  made.emplace(file_name, path);
  return path;
}

// Gives the share of the sound's energy that lies at frequency_hz, from 0 to 1, or -1 when
// decoding fails or yields under 0.1 s. Sound is reduced to mono at 8000 Hz, so the frequency must
// be below 4000. A to_s not above from_s means up to the end.
double tone_share(const std::filesystem::path& file, double frequency_hz, double from_s,
                  double to_s) {
  constexpr int RATE = 8000;
  const auto raw = make_temp_subdir("tone") / "sound.raw";
  std::vector<std::string> args = {"-ss", number(from_s), "-i", file.string()};
  if (to_s > from_s) args.insert(args.end(), {"-t", number(to_s - from_s)});
  args.insert(args.end(),
              {"-vn", "-ac", "1", "-ar", std::to_string(RATE), "-f", "s16le", raw.string()});
  if (!run_ffmpeg(args)) return -1;
  const std::string bytes = read_file(raw);
  const size_t count = bytes.size() / 2;
  if (count < RATE / 10) return -1;
  // Goertzel over blocks of 0.1 s, so a slightly drifting tone stays in one bin.
  const int block = RATE / 10;
  const double w = 2 * M_PI * frequency_hz / RATE;
  const double coefficient = 2 * std::cos(w);
  double at_tone = 0;
  double total = 0;
  // Only whole blocks of 800 samples count: of 2000 samples, the last 400 are left out.
  for (size_t first = 0; first + block <= count; first += block) {
    double s1 = 0;
    double s2 = 0;
    double energy = 0;
    for (int i = 0; i < block; ++i) {
      int16_t sample = 0;
      std::memcpy(&sample, bytes.data() + 2 * (first + i), 2);
      const double x = sample / 32768.0;
      energy += x * x;
      // s1 and s2 carry the filter's last two outputs; they start at zero in each block, and the
      // power is worked out from their final values.
      const double s0 = x + coefficient * s1 - s2;
      s2 = s1;
      s1 = s0;
    }
    // |X(f)|^2 of a sine of amplitude A over N samples is (A N / 2)^2, its
    // energy A^2 N / 2: the power at the tone over the block energy is 1
    // for a pure tone.
    at_tone += (s1 * s1 + s2 * s2 - coefficient * s1 * s2) * 2 / block;
    total += energy;
  }
  // Silence would divide by zero; it counts as no tone, distinct from the -1 of a failure.
  if (total <= 1e-9) return 0;
  return std::min(1.0, at_tone / total);
}

}  // namespace aro::test
