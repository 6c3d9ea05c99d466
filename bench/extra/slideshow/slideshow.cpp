// A slide-show encoded through the engine's dispatcher against the ffmpeg
// tool doing the same picture work, at several numbers of photos. The
// photos: full-HD JPEGs of testsrc2 (each second of it differs: its
// counter and pattern move), made in one run of the tool. The engine's side
// adds them in the slide-show mode and encodes the whole project, once
// without transitions and once with a wipe from the left into every photo;
// it runs in a process of its own (this program started again), so that
// both sides' processor time and peak memory are taken the same way.
// The tool's side reads the same photos, each shown for the same time, lays
// each over a blurred enlarged copy of itself (the engine's graph: half its
// width cropped, scaled to the output's size, a box blur of a sixteenth of
// its height, the photo in the middle), at the rate, size, key-picture
// interval and bit rate the engine wrote, with silent sound of the format
// the engine wrote. The blur runs once per photo on both sides (the tool's
// rate conversion comes after it; the last photo is held for its time).
// With transitions the engine moves each photo (a zoom or a pan over its
// first pictures) and wipes it in over the last picture of the photo before
// (over an almost black one for the first) during its first pictures; the
// tool does the same per photo with zoompan and xfade's wiperight, the
// photo before held by tpad, and joins the photos with concat; over 100
// photos it does so in parts (see tool_side).
// Printed per number of photos: processor seconds, peak MiB (and the
// engine's peak after the add alone), their ratios, and the engine's memory
// per photo over the smallest run.
// Each number is run --rounds times (3 by default) on each side, the sides
// alternating, and the medians are printed with the spread of the rounds'
// ratios. "save cpu" is the engine's time from the end of the add on (the
// encode alone); its ratio ("save") is against the tool's whole run.
// Usage: bench_slideshow [--plain | --wipes] [--rounds N] [PHOTO_SECONDS, 1]
//                        [COUNT ...; 10 100 500]
// (--plain: only without transitions, --wipes: only with; both by default)

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/extra/multimedia/engine_messages.h"
#include "bench/extra/multimedia/output_figures.h"
#include "bench/extra/multimedia/tool_run.h"
#include "common/io/memory_buffer.h"
#include "common/json/json_document.h"
#include "common/text/text_convert.h"
#include "services/multimedia/encoder/encode_rules.h"
#include "services/multimedia/module/manager.h"
#include "services/multimedia/module/reply_writer.h"
#include "services/multimedia/transition/photo_motion.h"
#include "services/multimedia/transition/picture_step.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

namespace mm = mev::svc::multimedia;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace aro::bench;

std::vector<std::string> tool_head() { return {"ffmpeg", "-nostdin", "-y", "-loglevel", "error"}; }

// The engine's wipe from the left, and the tool's filter that draws it.
constexpr int WIPE_ID = 29;
constexpr int WIPED_AT_ONCE = 100;

std::string photo_name(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "p%04d.jpg", i);
  return name;
}

bool make_photos(const fs::path& folder, int count) {
  std::vector<std::string> args = tool_head();
  for (const char* a : {"-f", "lavfi", "-i"}) args.push_back(a);
  args.push_back("testsrc2=size=1920x1080:rate=1:duration=" + std::to_string(count));
  for (const char* a : {"-q:v", "3", "-start_number", "0"}) args.push_back(a);
  args.push_back((folder / "p%04d.jpg").string());
  return aro::bench::run_tool(args, false).ok;
}

// ---- the engine's side, in its own process ----

// Adds count photos of folder and encodes them into out; writes the peak
// memory after the add (KiB) to out + ".add". The exit status says whether
// it worked.
int engine_side(const fs::path& folder, int count, int64_t photo_us, int fade_id,
                const fs::path& out) {
  set_private_home(out.parent_path() / "home");
  av_log_set_level(AV_LOG_ERROR);
  mm::Manager manager;
  manager.set_host_entry(&record);
  auto request = [&](const std::string& name, const std::wstring& payload) {
    return aro::bench::request(manager, name, payload);
  };
  manager.on_init();
  request("multimedia.set_mode", L"{\"mode\":\"1\"}");
  std::wstring payload = L"{\"count\":\"" + std::to_wstring(count) + L"\",\"clips\":[";
  for (int i = 0; i < count; ++i) {
    if (i) payload += L",";
    payload += L"{\"file_name\":\"" + wide(folder / photo_name(i)) + L"\",\"sort_id\":\"" +
               std::to_wstring(i) + L"\"}";
  }
  payload += L"]}";
  size_t before = sent_count();
  request("multimedia.add_clips", payload);
  std::wstring list;
  if (!wait_state(before, "gui.operationcontainer.add_clip_state", L"1",
                  std::chrono::seconds(120 + count), &list)) {
    std::fprintf(stderr, "the photos were not added\n");
    return 1;
  }
  bo::common::Json_Document document;
  int added = 0;
  if (document.parse(list) && document.select(L"clips")) {
    do {
      request("multimedia.set_image_fade", L"{\"fade_id\":\"" + std::to_wstring(fade_id) +
                                               L"\",\"clip_id\":\"" +
                                               std::to_wstring(document.item_int(L"id")) + L"\"}");
      ++added;
    } while (document.next());
  }
  if (added != count) {
    std::fprintf(stderr, "%d of %d photos were added\n", added, count);
    return 1;
  }
  if (request("multimedia.set_images_duration",
              L"{\"duration\":\"" + std::to_wstring(photo_us) + L"\",\"all\":\"1\"}") == L"error") {
    std::fprintf(stderr, "the photos' showing time was refused\n");
    return 1;
  }
  rusage added_usage{};
  getrusage(RUSAGE_SELF, &added_usage);
  std::ofstream(out.string() + ".add")
      << aro::bench::status_kib(0, "VmHWM:") << " " << aro::bench::cpu_seconds(added_usage) << "\n";

  before = sent_count();
  if (request("multimedia.encode_start",
              L"{\"start_pos\":\"0\",\"end_pos\":\"-1\",\"des_file_name\":\"" +
                  bo::common::to_wide(out.filename().string()) + L"\",\"des_file_path\":\"" +
                  wide(out.parent_path()) + L"\"}") != L"confirm") {
    std::fprintf(stderr, "the encode did not start\n");
    return 1;
  }
  std::wstring final_state;
  const auto limit = std::chrono::seconds(600 + 10 * count * photo_us / 1000000);
  if (!wait_state(before, "gui.livewindow.encode_state", L"0", limit, &final_state)) {
    request("multimedia.encode_stop", L"{}");
    std::fprintf(stderr, "the encode did not end in time\n");
    return 1;
  }
  if (!value(final_state, L"error").empty()) {
    std::fprintf(stderr, "the encode failed\n");
    return 1;
  }
  manager.on_stop();
  return 0;
}

// ---- the tool's side ----

// Each photo fitted into the output over a blurred enlarged copy of itself
// (the engine's picture graph), from input label in to the graph's end.
std::string picture_graph(const std::string& in, const std::string& tag, const std::string& W,
                          const std::string& H) {
  return in + "scale=w=" + W + ":h=" + H + ":force_original_aspect_ratio=decrease,split[back" +
         tag + "][front" + tag + "];[back" + tag +
         "]crop=in_w/2:min(in_h\\,in_w*9/32),scale=w=" + W + ":h=" + H + ",boxblur=lr=h/16[blur" +
         tag + "];[blur" + tag + "][front" + tag +
         "]overlay=max(0\\,(main_w-overlay_w)/2):max(0\\,(main_h-overlay_h)/2),format=yuv420p";
}

// The engine's photo motion of photo i (its mode is its clip id modulo 5;
// the ids follow the photos) as zoompan expressions over picture n = on+1,
// for a full-HD output: modes 0 and 1 zoom in and out, 2 to 4 pan a crop
// 192 x 108 smaller. Pictures past the motion show the photo as it is.
std::string motion_filter(int i, const std::string& W, const std::string& H,
                          const std::string& rate) {
  const std::string n = "(on+1)";
  std::string k, z, x, y;
  switch (i % 5) {
    case 0:
    case 1:
      k = i % 5 == 0 ? n : "(" + std::to_string(mm::PHOTO_MOTION_FRAMES) + "-" + n + ")";
      z = "ih/(ih-2*" + k + ")";
      x = "2*" + k;
      y = k;
      break;
    case 2:
      z = "iw/(iw-192)";
      x = n;
      y = "54";
      break;
    case 3:
      z = "iw/(iw-192)";
      x = "min(" + n + "\\,192)";
      y = "min(" + n + "\\,108)";
      break;
    default:
      z = "iw/(iw-192)";
      x = "96";
      y = "min(" + n + "\\,108)";
      break;
  }
  auto when_moving = [&](const std::string& e, const char* still) {
    return "if(lte(" + n + "\\," + std::to_string(mm::PHOTO_MOTION_FRAMES) + ")\\," + e + "\\," +
           still + ")";
  };
  return "zoompan=z=" + when_moving(z, "1") + ":x=" + when_moving(x, "0") +
         ":y=" + when_moving(y, "0") + ":d=1:s=" + W + "x" + H + ":fps=" + rate + ",setsar=1";
}

// The wipes' graph of photos first .. first + count - 1: per photo its
// picture graph, held for its pictures, moved, wiped in over the last
// picture of the photo before; then joined. Input 0 is photo first - 1 when
// first > 0 (only its last picture is used: the photo as it is, its motion
// long over), the photos follow it; the first photo is wiped in over an
// almost black picture.
std::string wipe_graph(int first, int count, int64_t photo_us, const Output_Figures& like) {
  const std::string W = std::to_string(like.width), H = std::to_string(like.height);
  const std::string rate = std::to_string(like.rate.num) + "/" + std::to_string(like.rate.den);
  const int64_t fps = std::max(1, like.rate.num / std::max(1, like.rate.den));
  const int pictures = static_cast<int>(std::lround(photo_us * av_q2d(like.rate) / 1e6));
  const int k = mm::transition_frames(photo_us, fps);
  char duration[32];
  std::snprintf(duration, sizeof duration, "%.6f", k / av_q2d(like.rate));
  const int input0 = first > 0 ? 1 : 0;  // the input of photo first
  std::string graph =
      first > 0 ? picture_graph("[0:v]", "h", W, H) + ",zoompan=z=1:x=0:y=0:d=1:s=" + W + "x" + H +
                      ":fps=" + rate + ",setsar=1,tpad=stop_mode=clone:stop=" + std::to_string(k) +
                      "[held0];"
                : "color=c=0x010101:s=" + W + "x" + H + ":r=" + rate + ":d=" + duration +
                      ",format=yuv420p,tpad=stop_mode=clone:stop=1[held0];";
  std::string joined;
  for (int i = 0; i < count; ++i) {
    const std::string tag = std::to_string(i), next = std::to_string(i + 1);
    graph += picture_graph("[" + std::to_string(input0 + i) + ":v]", tag, W, H) +
             ",tpad=stop_mode=clone:stop=" + std::to_string(pictures - 1) + "," +
             motion_filter(first + i, W, H, rate);
    if (i + 1 < count) {
      graph += ",split[shown" + tag + "][last" + tag + "];[last" + tag +
               "]trim=start_frame=" + std::to_string(pictures - 1) +
               ",setpts=PTS-STARTPTS,tpad=stop_mode=clone:stop=" + std::to_string(k) + "[held" +
               next + "];";
    } else {
      graph += "[shown" + tag + "];";
    }
    graph += "[held" + tag + "][shown" + tag + "]xfade=transition=wiperight:duration=" + duration +
             ":offset=0[seg" + tag + "];";
    joined += "[seg" + tag + "]";
  }
  // Renumbered at the output's rate: the joins' times would otherwise drop
  // a picture at a boundary.
  return graph + joined + "concat=n=" + std::to_string(count) +
         ":v=1:a=0,settb=" + std::to_string(like.rate.den) + "/" + std::to_string(like.rate.num) +
         ",setpts=N[v]";
}

// The tool's encode of photos first .. first + count - 1 into out, with
// the engine's rate, size, key-picture interval, bit rate and sound.
Tool_Run tool_part(const fs::path& folder, int first, int count, int64_t photo_us, bool wipes,
                   const Output_Figures& like, const fs::path& out) {
  const std::string W = std::to_string(like.width), H = std::to_string(like.height);
  const std::string rate = std::to_string(like.rate.num) + "/" + std::to_string(like.rate.den);
  // Each photo over its blurred copy, then repeated at the output's rate.
  const std::string graph =
      picture_graph("[0:v]", "", W, H) +
      ",tpad=stop_mode=clone:stop_duration=" + std::to_string(photo_us / 1e6) + ",fps=" + rate +
      "[v]";
  std::vector<std::string> args = tool_head();
  int inputs = 1;
  if (wipes) {
    inputs = count + (first > 0 ? 1 : 0);
    for (int i = first > 0 ? first - 1 : 0; i < first + count; ++i) {
      args.push_back("-i");
      args.push_back((folder / photo_name(i)).string());
    }
  } else {
    const std::vector<std::string> input = {
        "-framerate", "1000000/" + std::to_string(photo_us), "-start_number", std::to_string(first),
        "-i",         (folder / "p%04d.jpg").string()};
    args.insert(args.end(), input.begin(), input.end());
  }
  const std::string sound_input = std::to_string(inputs) + ":a";
  const double length_s = static_cast<double>(count) * photo_us / 1e6;
  if (like.has_audio) {
    const std::string layout = like.channels == 1 ? "mono" : "stereo";
    for (const std::string& a :
         {std::string("-f"), std::string("lavfi"), std::string("-i"),
          "anullsrc=r=" + std::to_string(like.sample_rate) + ":cl=" + layout})
      args.push_back(a);
  }
  const int64_t bit_rate = mm::video_bit_rate(1, 0, like.height, 0);
  // The wipes' graph is too long for one argument at hundreds of photos.
  const fs::path script = out.string() + ".graph";
  if (wipes) std::ofstream(script) << wipe_graph(first, count, photo_us, like);
  std::vector<std::string> rest = {wipes ? "-filter_complex_script" : "-filter_complex",
                                   wipes ? script.string() : graph, "-map", "[v]"};
  if (like.has_audio) {
    for (const char* a : {"-map", sound_input.c_str(), "-c:a", "aac"}) rest.push_back(a);
  }
  for (const char* a : {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-g"}) rest.push_back(a);
  rest.push_back(std::to_string(2 * like.rate.num / std::max(1, like.rate.den)));
  if (bit_rate > 0) {
    rest.push_back("-b:v");
    rest.push_back(std::to_string(bit_rate));
  }
  rest.push_back("-t");
  rest.push_back(std::to_string(length_s));
  rest.push_back(out.string());
  args.insert(args.end(), rest.begin(), rest.end());
  Tool_Run run = aro::bench::run_tool(args, false);
  fs::remove(script);
  return run;
}

// The tool's side. With wipes its graph holds every photo's pictures at
// once (about 50 MiB a photo), so more than WIPED_AT_ONCE photos are
// encoded in parts of at most that many, each part's first photo wiped in
// over the photo before it, and the parts joined by copying their streams
// (the figures are the sum of the runs' times and the largest part's
// peak). Each part makes the picture of the photo before it again: one
// photo's picture work more per part, and a start of the tool more.
Tool_Run tool_side(const fs::path& folder, int count, int64_t photo_us, bool wipes,
                   const Output_Figures& like, const fs::path& out) {
  if (!wipes || count <= WIPED_AT_ONCE)
    return tool_part(folder, 0, count, photo_us, wipes, like, out);
  Tool_Run whole;
  whole.ok = true;
  whole.seconds = 0;
  const fs::path list = out.string() + ".parts";
  std::vector<fs::path> parts;
  for (int first = 0; first < count && whole.ok; first += WIPED_AT_ONCE) {
    parts.push_back(out.string() + "." + std::to_string(parts.size()) + ".mp4");
    const Tool_Run part = tool_part(folder, first, std::min(WIPED_AT_ONCE, count - first), photo_us,
                                    true, like, parts.back());
    whole.ok = part.ok;
    whole.seconds += part.seconds;
    whole.cpu_seconds += part.cpu_seconds;
    whole.peak_kib = std::max(whole.peak_kib, part.peak_kib);
  }
  if (whole.ok) {
    std::ofstream listed(list);
    for (const fs::path& part : parts) listed << "file '" << part.string() << "'\n";
    listed.close();
    std::vector<std::string> args = tool_head();
    for (const std::string& a :
         {std::string("-f"), std::string("concat"), std::string("-safe"), std::string("0"),
          std::string("-i"), list.string(), std::string("-c"), std::string("copy"), out.string()})
      args.push_back(a);
    const Tool_Run join = aro::bench::run_tool(args, false);
    whole.ok = join.ok;
    whole.seconds += join.seconds;
    whole.cpu_seconds += join.cpu_seconds;
    whole.peak_kib = std::max(whole.peak_kib, join.peak_kib);
  }
  for (const fs::path& part : parts) fs::remove(part);
  fs::remove(list);
  return whole;
}

double mib(long kib) { return kib / 1024.0; }

std::string self_path() {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  return error ? std::string() : self.string();
}

// Both sides at each number of photos, with or without the wipes, rounds
// times each, the sides alternating; prints the medians per number. False
// when a side failed.
bool run_counts(const fs::path& folder, const std::vector<int>& counts, int64_t photo_us,
                bool wipes, int rounds) {
  bool ok = true;
  double first_peak = -1;
  int first_count = 0;
  const char* with = wipes ? "yes" : "no";
  for (int count : counts) {
    const std::string name = std::to_string(count) + (wipes ? "w" : "") + ".mp4";
    const fs::path engine_out = folder / ("engine" + name);
    const fs::path tool_out = folder / ("tool" + name);
    std::vector<double> engine_cpu, save_cpu, tool_cpu, engine_peak, add_peak, tool_peak,
        engine_wall, tool_wall, ratios;
    Output_Figures like, tool_like;
    bool failed = false;
    for (int round = 0; round < rounds && !failed; ++round) {
      const Tool_Run engine = aro::bench::run_tool(
          {self_path(), "engine", folder.string(), std::to_string(count), std::to_string(photo_us),
           std::to_string(wipes ? WIPE_ID : -1), engine_out.string()},
          false);
      if (!engine.ok || !probe(engine_out, like) || like.rate.num <= 0) {
        std::printf("%6d %6s the engine's encode failed\n", count, with);
        failed = true;
        break;
      }
      long add_kib = 0;
      double add_cpu = 0;
      std::ifstream(engine_out.string() + ".add") >> add_kib >> add_cpu;
      const Tool_Run tool = tool_side(folder, count, photo_us, wipes, like, tool_out);
      if (!tool.ok || !probe(tool_out, tool_like)) {
        std::printf("%6d %6s the tool's encode failed\n", count, with);
        failed = true;
        break;
      }
      engine_cpu.push_back(engine.cpu_seconds);
      save_cpu.push_back(engine.cpu_seconds - add_cpu);
      tool_cpu.push_back(tool.cpu_seconds);
      engine_peak.push_back(mib(engine.peak_kib));
      add_peak.push_back(mib(add_kib));
      tool_peak.push_back(mib(tool.peak_kib));
      engine_wall.push_back(engine.seconds);
      tool_wall.push_back(tool.seconds);
      ratios.push_back(engine.cpu_seconds / tool.cpu_seconds);
      fs::remove(engine_out);
      fs::remove(tool_out);
    }
    if (failed) {
      ok = false;
      continue;
    }
    const long pictures = std::lround(like.video_s * av_q2d(like.rate));
    const double cpu = median(engine_cpu), tool = median(tool_cpu);
    const double peak = median(engine_peak);
    std::printf("%6d %6s %9.1fs %9.1fs %9.1fs %6.2fx %6.2fx %8.0fMi %8.0fMi %8.0fMi %6.2fx %10ld\n",
                count, with, cpu, median(save_cpu), tool, cpu / tool, median(save_cpu) / tool,
                median(add_peak), peak, median(tool_peak), peak / median(tool_peak), pictures);
    if (rounds > 1) {
      std::printf("%6s ratio per round: %.2fx .. %.2fx (median of %d)\n", "",
                  *std::min_element(ratios.begin(), ratios.end()),
                  *std::max_element(ratios.begin(), ratios.end()), rounds);
    }
    if (first_peak < 0) {
      first_peak = peak;
      first_count = count;
    } else if (count != first_count) {
      std::printf("%6s engine memory growth over %d photos: %.2f MiB a photo\n", "", first_count,
                  (peak - first_peak) / (count - first_count));
    }
    std::printf("%6s output %dx%d at %d/%d, %.1f s (tool %.1f s); wall %.1f s vs %.1f s\n", "",
                like.width, like.height, like.rate.num, like.rate.den, like.video_s,
                tool_like.video_s, median(engine_wall), median(tool_wall));
    std::fflush(stdout);
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 7 && std::string(argv[1]) == "engine") {
    return engine_side(argv[2], std::atoi(argv[3]), std::atoll(argv[4]), std::atoi(argv[5]),
                       argv[6]);
  }
  std::vector<bool> runs = {false, true};  // without, with the wipes
  int rounds = 3;
  double photo_s = 1.0;
  bool photo_s_given = false, bad = false;
  std::vector<int> counts;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--plain") {
      runs = {false};
    } else if (a == "--wipes") {
      runs = {true};
    } else if (a == "--rounds" && i + 1 < argc) {
      rounds = std::atoi(argv[++i]);
      bad = bad || rounds <= 0;
    } else if (!photo_s_given) {
      photo_s = std::atof(a.c_str());
      photo_s_given = true;
    } else {
      counts.push_back(std::atoi(a.c_str()));
    }
  }
  if (counts.empty()) counts = {10, 100, 500};
  if (bad || photo_s <= 0 ||
      std::any_of(counts.begin(), counts.end(), [](int n) { return n <= 0; })) {
    std::printf(
        "usage: bench_slideshow [--plain | --wipes] [--rounds N] [PHOTO_SECONDS] [COUNT ...]\n");
    return 2;
  }
  const int64_t photo_us = static_cast<int64_t>(photo_s * 1e6);
  const fs::path folder =
      fs::temp_directory_path() / ("aro-bench-slideshow-" + std::to_string(getpid()));
  fs::create_directories(folder);
  const int most = *std::max_element(counts.begin(), counts.end());
  const auto made = Clock::now();
  if (!make_photos(folder, most)) {
    std::printf("could not make the photos with the ffmpeg tool\n");
    fs::remove_all(folder);
    return 1;
  }
  std::printf("%d full-HD photos made in %.1f s; each shown %.2f s\n", most,
              std::chrono::duration<double>(Clock::now() - made).count(), photo_s);
  std::printf("%6s %6s %10s %10s %10s %7s %7s %10s %10s %10s %7s %10s\n", "photos", "wipes",
              "engine cpu", "save cpu", "tool cpu", "ratio", "save", "eng add", "eng peak",
              "tool peak", "ratio", "pictures");
  bool ok = true;
  for (const bool wipes : runs) {
    if (!run_counts(folder, counts, photo_us, wipes, rounds)) ok = false;
  }
  fs::remove_all(folder);
  return ok ? 0 : 1;
}
