/*
 * Sorts a video file into a quality class from what ffmpeg prints about it. Media_Prober::probe
 * runs the tool, turns its report into a record and holds that against two profiles, which
 * load_profiles fills from texts. One lock guards the profiles, the pids of running tools and the
 * stop flag; it is free while a tool runs, so a stop can reach that tool. A value missing from the
 * report does not fail the probe.
 */
#include "services/upload_vs/probe/media_probe.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "common/config/settings_catalogue.h"
#include "common/fs/path_utils.h"
#include "common/platform/process.h"
#include "services/upload_vs/tasks/uploading_task.h"
#include "services/upload_vs/util/split_text.h"

namespace bo::svc::upload {
namespace {

// Largest report kept; ffmpeg's report of one input is a few kilobytes.
constexpr std::size_t MAX_REPORT_BYTES = 1 << 20;
// The probe runs beside the user's work: below its priority.
constexpr int PROBE_NICE = 10;

std::string trim(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

// The whole text has to be the number: "30" is taken; "30s", " 30", "+30" and a value too large
// for T are refused. out is written only on success, so callers keep what they had.
template <class T>
bool whole_number(const std::string& text, T& out) {
  if (text.empty()) return false;
  T v{};
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || p != text.data() + text.size()) return false;
  out = v;
  return true;
}

// The text after tag up to the end of its line.
std::string line_after(const std::string& report, const std::string& tag) {
  const auto at = report.find(tag);
  if (at == std::string::npos) return {};
  const auto start = at + tag.size();
  const auto end = report.find_first_of("\r\n", start);
  return report.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Each part is added to 60 times the total so far: " 00:01:30.50" loses its fraction and gives 0,
// then 1, then 1 * 60 + 30 = 90 seconds. "N/A" has no readable part and gives 0.
void parse_duration(const std::string& item, int& duration) {
  const auto space = item.find(' ');
  const std::size_t start = space == std::string::npos ? 0 : space + 1;
  const auto dot = item.find('.', start);
  const std::string clock =
      item.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
  std::vector<std::string> parts;
  // Empty parts count as 0, so the text is cut by hand.
  std::size_t from = 0;
  while (from <= clock.size()) {
    auto colon = clock.find(':', from);
    if (colon == std::string::npos) colon = clock.size();
    parts.push_back(clock.substr(from, colon - from));
    from = colon + 1;
  }
  int total = 0;
  for (const std::string& part : parts) {
    const std::string t = trim(part);
    int v = 0;
    if (!t.empty() && !whole_number(t, v)) continue;
    // Tested before the multiplication, so v + total * 60 cannot overflow; a part that fails is
    // left out.
    if (v < 0 || total > (INT32_MAX - v) / 60) continue;
    total = v + total * 60;
  }
  duration = total;
}

}  // namespace

void load_profile(const std::string& text, Quality_Profile& profile) {
  // Without this a codec the new text no longer names would keep its old minimum and could still
  // be accepted.
  profile.min_bitrate.clear();
  std::vector<std::string> items;
  split_text(text, items, "{;}");
  for (const std::string& item : items) {
    const auto bar = item.find('|');
    if (bar == std::string::npos) continue;
    const std::string key = item.substr(0, bar);
    const std::string value = item.substr(bar + 1);
    if (key == "duration") {
      whole_number(value, profile.duration);
    } else if (key == "width") {
      whole_number(value, profile.width);
    } else if (key == "height") {
      whole_number(value, profile.height);
    } else if (key == "bitrate") {
      std::vector<std::string> pairs;
      split_text(value, pairs, ",");
      for (const std::string& pair : pairs) {
        const auto eq = pair.find('=');
        if (eq == std::string::npos) continue;
        int64_t rate = 0;
        if (whole_number(pair.substr(eq + 1), rate)) profile.min_bitrate[pair.substr(0, eq)] = rate;
      }
    }
  }
}

void parse_probe_report(Probe_Record& probe) {
  const std::string duration_line = line_after(probe.report, "Duration:");
  std::vector<std::string> items;
  split_text(duration_line, items, ",");
  if (!items.empty()) parse_duration(items[0], probe.duration);
  for (std::size_t i = 1; i < items.size(); ++i) {
    std::vector<std::string> words;
    split_text(items[i], words, " ");
    // Of "start: 0.000000" and "bitrate: 1205 kb/s" only the second has a third word, the unit; it
    // gives 1205 * 1000 = 1205000. "bitrate: N/A" is passed over, which leaves the rate to the
    // file size below.
    if (words.size() <= 2) continue;
    int64_t rate = 0;
    whole_number(trim(words[1]), rate);
    if (words[2] == "kb/s") rate *= 1000;
    if (words[2] == "mb/s") rate *= 1000000;
    probe.bitrate = rate;
    break;
  }
  // Bytes times 8 over seconds: 11250000 bytes in 90 seconds make 1000000 bits per second, sound
  // included. A duration of 0 must not reach the division.
  if (probe.bitrate == 0 && probe.duration > 0) {
    int64_t size = 0;
    int64_t mtime = 0;
    if (file_size_and_mtime(probe.file, size, mtime)) probe.bitrate = size * 8 / probe.duration;
  }

  const std::string video_line = line_after(probe.report, "Video:");
  std::vector<std::string> stream;
  split_text_grouped(video_line, stream, ",");
  if (stream.size() >= 2) {
    std::string first = stream[0];
    first.erase(0, first.find_first_not_of(' '));
    probe.video_codec = first.substr(0, first.find(' '));
  }
  if (stream.size() >= 4) {
    const std::string& size_item = stream[2];
    // " 1280x720 [SAR 1:1]" gives 1280 before the x and 720 up to the next space.
    const auto x = size_item.find('x');
    if (x != std::string::npos) {
      whole_number(trim(size_item.substr(0, x)), probe.width);
      const auto space = size_item.find(' ', x + 1);
      whole_number(trim(size_item.substr(
                       x + 1, space == std::string::npos ? std::string::npos : space - x - 1)),
                   probe.height);
    }
  }
}

// Compares picture areas, so 720x1280 counts the same as 1280x720; the products are 64-bit because
// two int sizes could overflow an int. A codec absent from the map is refused whatever its rate,
// so a profile not loaded yet accepts nothing.
bool profile_accepts(const Quality_Profile& profile, const Probe_Record& probe) {
  if (probe.duration < profile.duration) return false;
  if (static_cast<int64_t>(probe.width) * probe.height <
      static_cast<int64_t>(profile.width) * profile.height) {
    return false;
  }
  const auto it =
      profile.min_bitrate.find(probe.video_codec.empty() ? "unknown" : probe.video_codec);
  return it != profile.min_bitrate.end() && probe.bitrate >= it->second;
}

std::string decide_quality(const Probe_Record& probe, const Quality_Profile& first,
                           const Quality_Profile& second) {
  if (profile_accepts(second, probe)) return "hd2";
  if (profile_accepts(first, probe)) return "mp4";
  return "flv";
}

int probe_video_file(Probe_Record& probe, int limit_ms, bool* overran,
                     const std::function<void(int pid)>& started) {
  if (overran) *overran = false;
  // A NUL would end the argument early and name another file to the tool.
  if (probe.file.empty() || probe.file.find('\0') != std::string::npos) return -1;
  const std::string folder = bo::config::setting(bo::config::settings::ffmpeg_folder);
  bo::platform::Child_Start start;
  start.argv.push_back(folder.empty() ? "ffmpeg" : bo::utils::path_join_utf8(folder, "ffmpeg"));
  start.argv.insert(start.argv.end(), {"-hide_banner", "-nostdin", "-i"});
  // A relative name such as "http:x" would be read as a protocol; "file:"
  // keeps the tool on the local file.
  start.argv.push_back(probe.file.front() == '/' ? probe.file : "file:" + probe.file);
  start.die_with_parent = true;
  bo::platform::Work_Limits work;
  work.cpu_ms = std::max(limit_ms, 1);
  work.idle_ms = work.cpu_ms;
  const bo::platform::Captured_Output out =
      bo::platform::run_captured(start, PROBE_NICE, -1, MAX_REPORT_BYTES, started, work);
  const bool over = out.over_work || out.timed_out;
  if (overran) *overran = over;
  // The tool's exit status is not looked at: ffmpeg given an input but no output file ends with an
  // error even after describing the input.
  if (out.start_result != 0 || over) return -1;
  probe.report = out.output;
  return 0;
}

void Media_Prober::load_profiles(const std::string& first_text, const std::string& second_text) {
  // One lock over both, so a probe that ends meanwhile is judged by two old or two new profiles,
  // not one of each.
  std::lock_guard<std::mutex> guard(lock_);
  load_profile(first_text, first_);
  load_profile(second_text, second_);
}

Media_Prober::Outcome Media_Prober::probe(const std::string& file) {
  Outcome outcome;
  {
    std::lock_guard<std::mutex> guard(lock_);
    outcome.cut = cutting_;
  }
  int pid = 0;
  Probe_Record probe;
  probe.file = file;
  if (!outcome.cut) {
    const int64_t limit =
        bo::config::setting_int(bo::config::settings::upload_probe_timeout_ms, 20000);
    const int limit_ms = static_cast<int>(std::clamp<int64_t>(limit, 1, 3600000));
    // lock_ must be free during this call: the callback takes it, and so does cut_all.
    const int result = probe_video_file(probe, limit_ms, &outcome.overran, [&](int started) {
      std::lock_guard<std::mutex> guard(lock_);
      pid = started;
      tools_.insert(started);
      // A stop that came after the check above but before the insert found no pid to kill, so the
      // tool is ended here.
      if (cutting_) bo::platform::kill_child(started);
    });
    if (result == 0) parse_probe_report(probe);
  }
  std::lock_guard<std::mutex> guard(lock_);
  if (pid != 0) tools_.erase(pid);
  // A tool a stop ended reads like one that gave nothing.
  outcome.cut = outcome.cut || (pid != 0 && cutting_);
  // Runs after a failed or cut probe too, on a record without numbers, so format is set in every
  // case.
  outcome.format = decide_quality(probe, first_, second_);
  return outcome;
}

void Media_Prober::cut_all() {
  std::lock_guard<std::mutex> guard(lock_);
  // Flag and kills share one lock: a tool is either in tools_ by now or meets the flag when it
  // registers.
  cutting_ = true;
  for (const int pid : tools_) bo::platform::kill_child(pid);
}

void Media_Prober::allow() {
  std::lock_guard<std::mutex> guard(lock_);
  cutting_ = false;
}

}  // namespace bo::svc::upload
