#include "tests/services/multimedia/e2e/oracle_sources.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "tests/support/media_fixture.h"
#include "tests/support/test_env.h"

namespace aro::test::oracle {

namespace fs = std::filesystem;

namespace {

constexpr int RECORDING_PATTERNS = 3;
constexpr int TONE_STEPS = 16;
constexpr double TONE_STEP_S = 0.5;

// Numbers in filter texts never follow the locale.
std::string number(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

std::string pictures_of(const Recording& r, int index) {
  static const char* const patterns[RECORDING_PATTERNS] = {"testsrc2", "testsrc", "testsrc2"};
  const int pattern = index % RECORDING_PATTERNS;
  // An interlaced camera takes each field at its own instant: twice the
  // pictures, woven in pairs.
  const bool interlaced = r.scan != Scan::PROGRESSIVE;
  std::string source = std::string(patterns[pattern]) + "=size=" + std::to_string(r.width) + "x" +
                       std::to_string(r.height) +
                       ":rate=" + std::to_string(r.frame_rate * (interlaced ? 2 : 1));
  // A phone's rate falls when the light does (every other picture dropped
  // after 1.5 s), and its clock stamps each picture a few milliseconds off.
  if (r.variable_rate)
    source += ",select='lt(t\\,1.5)+not(mod(n\\,2))',settb=1/90000,setpts=PTS+floor(270*sin(N*7))";
  // A screen recorder writes a picture only when the screen changes.
  if (r.picture_every_s > 0)
    source += ",select='not(mod(n\\," +
              std::to_string(std::lround(r.picture_every_s * r.frame_rate)) + "))'";
  // The hue turns once every 4 s, from a start of the recording's own.
  source += ",hue=H=2*PI*t/4+" + std::to_string(2 * pattern) + ":s=0.6";
  if (pattern == 2) source += ",negate";
  if (interlaced) source += ",interlace=scan=tff";
  return source;
}

std::string sound_of(const Recording& r, int index) {
  const int first_hz = tone_hz(index, 0);
  return "aevalsrc=exprs=0.5*sin(2*PI*(" + std::to_string(first_hz) + "+150*min(floor(t/" +
         number(TONE_STEP_S) + ")\\," + std::to_string(TONE_STEPS - 1) +
         "))*t):sample_rate=" + std::to_string(r.sound_rate);
}

std::string extension_of(const fs::path& file) { return file.extension().string(); }

// A line of subtitles, as a file in a data URL the tool reads as SubRip.
const char* const SUBTITLES_URL =
    "data:text/plain;base64,"
    "MQowMDowMDowMCw1MDAgLS0+IDAwOjAwOjAyLDAwMApBIGxpbmUgb2YgdGV4dAoK";  // 0.5-2.0 s

}  // namespace

int tone_hz(int index, double own_s) {
  const int step = std::clamp(static_cast<int>(std::floor(own_s / TONE_STEP_S)), 0, TONE_STEPS - 1);
  return 300 + 50 * (index % RECORDING_PATTERNS) + 150 * step;
}

const std::vector<int>& all_tones_hz() {
  static const std::vector<int> tones = [] {
    std::vector<int> all;
    for (int index = 0; index < RECORDING_PATTERNS; ++index)
      for (int step = 0; step < TONE_STEPS; ++step)
        all.push_back(tone_hz(index, step * TONE_STEP_S));
    std::sort(all.begin(), all.end());
    return all;
  }();
  return tones;
}

bool make_recording(const fs::path& out, const Recording& r, int index) {
  std::vector<std::string> a = recording_args(extension_of(out), r, index);
  if (r.rotation == 0) {
    a.push_back(out.string());
    return run_ffmpeg(a);
  }
  // The tool (5.1) writes a display matrix only for a stream it copies.
  const fs::path plain = out.parent_path() / (out.stem().string() + ".plain" + extension_of(out));
  a.push_back(plain.string());
  if (!run_ffmpeg(a)) return false;
  const bool made = run_ffmpeg({"-i", plain.string(), "-map", "0", "-c", "copy", "-metadata:s:v:0",
                                "rotate=" + std::to_string(r.rotation), out.string()});
  std::error_code error;
  fs::remove(plain, error);
  return made;
}

std::vector<std::string> recording_args(const std::string& extension, const Recording& r,
                                        int index) {
  const bool ts = extension == ".ts" || extension == ".m2ts";
  std::vector<std::string> a;
  const bool pictures = !r.video.empty();
  const bool sound = !r.sound.empty();
  if (pictures && r.pictures_delay_s != 0)
    a.insert(a.end(), {"-itsoffset", number(r.pictures_delay_s)});
  if (pictures) a.insert(a.end(), {"-f", "lavfi", "-i", pictures_of(r, index)});
  const int sound_tracks = sound ? r.sound_tracks : 0;
  for (int track = 0; track < sound_tracks; ++track) {
    if (r.sound_delay_s != 0) a.insert(a.end(), {"-itsoffset", number(r.sound_delay_s)});
    a.insert(a.end(), {"-f", "lavfi", "-i", sound_of(r, index + track)});
  }
  if (r.subtitles) a.insert(a.end(), {"-f", "srt", "-i", SUBTITLES_URL});
  int input = 0;
  std::vector<std::string> maps;
  if (pictures) maps.insert(maps.end(), {"-map", std::to_string(input++) + ":v"});
  for (int track = 0; track < sound_tracks; ++track)
    maps.insert(maps.end(), {"-map", std::to_string(input++) + ":a"});
  if (r.subtitles) maps.insert(maps.end(), {"-map", std::to_string(input++) + ":s"});
  // The picture track's two arguments moved behind the others.
  if (pictures && r.pictures_last) std::rotate(maps.begin(), maps.begin() + 2, maps.end());
  a.insert(a.end(), maps.begin(), maps.end());
  a.insert(a.end(), {"-t", number(r.length_s)});
  int output = 0;
  if (pictures) {
    a.insert(a.end(), {"-c:v", r.video, "-pix_fmt", r.pixel_format, "-g", std::to_string(r.gop)});
    // Cameras write B pictures: their times are reordered, as in a camera's file.
    if (r.video == "libx264") a.insert(a.end(), {"-preset", "ultrafast", "-bf", "2"});
    if (r.scan == Scan::MBAFF)
      a.insert(a.end(), {"-flags", "+ildct+ilme", "-x264-params", "tff=1", "-field_order", "tt"});
    if (r.scan == Scan::FIELD_ABLE)
      a.insert(a.end(), {"-x264-params", "fake-interlaced=1:pic-struct=1", "-field_order", "tt"});
    if (r.video == "libx265") {
      a.insert(a.end(), {"-preset", "ultrafast", "-bf", "2", "-x265-params", "log-level=error"});
      // The tag phones write.
      if (extension == ".mp4" || extension == ".mov") a.insert(a.end(), {"-tag:v", "hvc1"});
    }
    // Else the tool fills a late start with copies of the first picture.
    if (r.variable_rate || r.pictures_delay_s != 0 || r.picture_every_s > 0)
      a.insert(a.end(), {"-fps_mode", "vfr"});
    // Screen recorders code no B pictures (the tool's last -bf counts).
    if (r.picture_every_s > 0 && r.video == "libx264") a.insert(a.end(), {"-bf", "0"});
    // Names the turn in the recipe; make_recording() writes it.
    if (r.rotation != 0)
      a.insert(a.end(), {"-metadata:s:v:0", "rotate=" + std::to_string(r.rotation)});
    if (r.video == "mpeg2video") a.insert(a.end(), {"-bf", "2", "-q:v", "3"});
    // The coders of older cameras, phones and editors, at a quality they
    // kept: MPEG-4 Part 2 in AVI packs its B pictures, as DivX wrote them.
    if (r.video == "mpeg4" || r.video == "mpeg1video") a.insert(a.end(), {"-bf", "2", "-q:v", "4"});
    if (r.video == "flv" || r.video == "wmv2" || r.video == "h263" || r.video == "rv20")
      a.insert(a.end(), {"-q:v", "4"});
    // libvpx's worker threads spin while they wait for each other.
    if (r.video == "libvpx")
      a.insert(a.end(),
               {"-threads", "1", "-deadline", "realtime", "-cpu-used", "8", "-b:v", "300k"});
    if (ts && r.video_pid > 0)
      a.insert(a.end(), {"-streamid", std::to_string(output) + ":" + std::to_string(r.video_pid)});
    ++output;
  }
  if (sound) {
    // A camera's pictures take many times the bits of its sound: a save
    // that takes the sound's rate for the pictures' shows.
    a.insert(a.end(), {"-c:a", r.sound, "-b:a", std::to_string(r.sound_kbps) + "k", "-ar",
                       std::to_string(r.sound_rate), "-ac", std::to_string(r.channels)});
    for (int track = 1; track < sound_tracks; ++track)
      a.insert(a.end(), {"-ac:a:" + std::to_string(track), "1"});
    if (ts && r.sound_pid > 0)
      a.insert(a.end(), {"-streamid", std::to_string(output) + ":" + std::to_string(r.sound_pid)});
  }
  if (r.subtitles) a.insert(a.end(), {"-c:s", "srt"});
  // A recorder writes each packet as it comes: the muxer is not to write
  // the sound's next seconds ahead of a picture the coder still holds.
  if (r.picture_every_s > 0) a.insert(a.end(), {"-max_interleave_delta", "0"});
  if (r.fast_start) a.insert(a.end(), {"-movflags", "+faststart"});
  if (!r.muxer.empty()) a.insert(a.end(), {"-f", r.muxer});
  if (r.clock_s != 0) a.insert(a.end(), {"-output_ts_offset", number(r.clock_s)});
  if (ts) {
    a.insert(a.end(), {"-f", "mpegts"});
    if (extension == ".m2ts") a.insert(a.end(), {"-mpegts_m2ts_mode", "1"});
  }
  return a;
}

fs::path part_path(const fs::path& joined, size_t index) {
  return joined.parent_path() /
         (joined.stem().string() + ".part" + std::to_string(index) + extension_of(joined));
}

bool make_joined(const fs::path& out, const std::vector<Recording>& recordings) {
  std::string bytes;
  for (size_t i = 0; i < recordings.size(); ++i) {
    const fs::path part = part_path(out, i);
    if (!make_recording(part, recordings[i], static_cast<int>(i))) return false;
    bytes += read_file(part);
  }
  write_file(out, bytes);
  return true;
}

std::string damage_recipe(Damage how) {
  // Say here when the damage below changes, so no file damaged the old way is used.
  return "damage 2: " + std::to_string(static_cast<int>(how));
}

bool damage(const fs::path& whole, const fs::path& out, Damage how) {
  if (how == Damage::COPIED_FROM_2_7)
    return run_ffmpeg({"-ss", "2.7", "-i", whole.string(), "-c", "copy", "-avoid_negative_ts",
                       "disabled", out.string()});
  std::string bytes = read_file(whole);
  const size_t size = bytes.size();
  if (size < 1000) return false;
  switch (how) {
    case Damage::TRUNCATED: bytes.resize(size * 60 / 100); break;
    case Damage::BIT_FLIPPED: {
      uint32_t state = 20240611u;
      for (int flip = 0; flip < 8; ++flip) {
        state = state * 1664525u + 1013904223u;
        const size_t at = size / 10 + (state >> 8) % (size * 8 / 10);
        bytes[at] = static_cast<char>(bytes[at] ^ (1 << (state & 7)));
      }
      break;
    }
    case Damage::ZEROED:
      std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(size * 45 / 100),
                bytes.begin() + static_cast<std::ptrdiff_t>(size * 55 / 100), '\0');
      break;
    default: return false;
  }
  write_file(out, bytes);
  return true;
}

namespace {

// Closes a file descriptor (and so ends its lock) when it goes.
struct Locked_File {
  int fd = -1;
  ~Locked_File() {
    if (fd >= 0) ::close(fd);
  }
};

const std::string& tool_version() {
  static const std::string version = [] {
    std::string messages;
    run_ffmpeg({"-version"}, &messages, 30);
    return messages.substr(0, messages.find('\n'));
  }();
  return version;
}

}  // namespace

fs::path shared_folder(const std::string& recipe,
                       const std::function<bool(const fs::path&)>& make) {
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  if (error) return {};
  char name[32];
  std::snprintf(name, sizeof name, "%016zx",
                std::hash<std::string>{}(recipe + "\n" + tool_version()));
  const fs::path folder =
      program.parent_path() / (program.filename().string() + ".fixtures") / name;
  fs::create_directories(folder, error);
  if (error) return {};
  Locked_File lock{::open((folder / ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)};
  if (lock.fd < 0 || ::flock(lock.fd, LOCK_EX) != 0) return {};
  const fs::path made = folder / ".made";
  if (fs::exists(made)) return folder;
  // What a run that failed or was killed part-way left.
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename() != ".lock") fs::remove_all(entry.path(), error);
  if (!make(folder)) return {};
  write_file(folder / ".recipe", recipe);
  write_file(made, "");
  return folder;
}

}  // namespace aro::test::oracle
