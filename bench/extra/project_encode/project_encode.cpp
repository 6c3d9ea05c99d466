// Encodes a 60 s project (three 20 s 1280x720 25 fps clips with sound, a
// transition into the second clip, a subtitle and music) through the
// engine's dispatcher, then does the same work with the ffmpeg tool and an
// equivalent filter graph (the clips joined with an xfade, the subtitle
// picture overlaid with drawtext, the music mixed in) and the engine's
// encoder settings: H.264 at 2 Mbit/s for 720p, a key frame every 50
// pictures, libx264's default preset, AAC at the sound format the engine
// wrote. Prints both wall times, their ratio and each peak memory.
// Usage: bench_project_encode

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/config/deployment_settings.h"
#include "common/io/memory_buffer.h"
#include "common/json/json_document.h"
#include "common/text/text_convert.h"
#include "services/multimedia/encoder/encode_rules.h"
#include "services/multimedia/module/manager.h"
#include "services/multimedia/module/reply_writer.h"
#include "services/multimedia/engine/media_engine2.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

extern char** environ;

namespace {

namespace mm = mev::svc::multimedia;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int CLIP_S = 20;
constexpr int MUSIC_S = 60;
constexpr int SUBTITLE_S = 5;
// The engine draws a transition over the first nine pictures of the new
// clip, blending from the last picture of the one before.
constexpr double TRANSITION_S = 0.4;
const char* const FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const SUBTITLE_TEXT = "Hello world";

struct Tool_Run {
  bool ok = false;
  double seconds = -1;
  long peak_kib = 0;
};

// Runs the ffmpeg tool with an argument vector; its wall time and peak memory.
Tool_Run run_ffmpeg(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  Tool_Run run;
  const auto begin = Clock::now();
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return run;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return run;
  run.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  run.peak_kib = usage.ru_maxrss;
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

std::vector<std::string> tool_head() { return {"ffmpeg", "-nostdin", "-y", "-loglevel", "error"}; }

bool make_clip(const fs::path& out, int index) {
  const std::string length = std::to_string(CLIP_S);
  const std::string pattern = index == 0 ? "testsrc2" : index == 1 ? "smptehdbars" : "rgbtestsrc";
  std::vector<std::string> args = tool_head();
  const std::vector<std::string> rest = {"-f",
                                         "lavfi",
                                         "-i",
                                         pattern + "=size=1280x720:rate=25:duration=" + length,
                                         "-f",
                                         "lavfi",
                                         "-i",
                                         "sine=frequency=" + std::to_string(330 + 110 * index) +
                                             ":sample_rate=48000:duration=" + length,
                                         "-c:v",
                                         "libx264",
                                         "-preset",
                                         "veryfast",
                                         "-b:v",
                                         "3000000",
                                         "-g",
                                         "50",
                                         "-pix_fmt",
                                         "yuv420p",
                                         "-c:a",
                                         "aac",
                                         "-ac",
                                         "2",
                                         "-b:a",
                                         "128000",
                                         "-t",
                                         length,
                                         out.string()};
  args.insert(args.end(), rest.begin(), rest.end());
  return run_ffmpeg(args).ok;
}

bool make_music(const fs::path& out) {
  std::vector<std::string> args = tool_head();
  const std::vector<std::string> rest = {
      "-f",
      "lavfi",
      "-i",
      "aevalsrc=0.3*sin(2*PI*220*t)*(0.6+0.4*sin(2*PI*0.5*t))|0.3*sin(2*PI*277*t):s=44100:d=" +
          std::to_string(MUSIC_S),
      "-c:a",
      "aac",
      "-b:a",
      "160000",
      out.string()};
  args.insert(args.end(), rest.begin(), rest.end());
  return run_ffmpeg(args).ok;
}

bool make_picture(const fs::path& out) {
  std::vector<std::string> args = tool_head();
  const std::vector<std::string> rest = {
      "-f", "lavfi", "-i", "color=c=0x203060:size=320x80", "-frames:v", "1", out.string()};
  args.insert(args.end(), rest.begin(), rest.end());
  return run_ffmpeg(args).ok;
}

// What the engine wrote, so the tool writes the same.
struct Output_Figures {
  int width = 0;
  int height = 0;
  int sample_rate = 0;
  int channels = 0;
  double video_s = 0;
  double audio_s = 0;
  int64_t size_bytes = 0;
};

bool probe(const fs::path& file, Output_Figures& out) {
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) < 0) return false;
  const bool ok = avformat_find_stream_info(format, nullptr) >= 0;
  for (unsigned i = 0; ok && i < format->nb_streams; ++i) {
    const AVStream* s = format->streams[i];
    const double length = s->duration > 0 ? s->duration * av_q2d(s->time_base) : 0;
    if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
      out.width = s->codecpar->width;
      out.height = s->codecpar->height;
      out.video_s = length;
    } else if (s->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
      out.sample_rate = s->codecpar->sample_rate;
      out.channels = s->codecpar->ch_layout.nb_channels;
      out.audio_s = length;
    }
  }
  avformat_close_input(&format);
  std::error_code error;
  out.size_bytes = static_cast<int64_t>(fs::file_size(file, error));
  return ok && out.width > 0;
}

// ---- the engine behind its dispatcher ----

std::mutex g_lock;
std::vector<std::pair<std::string, std::wstring>> g_sent;

int record(const char*, std::intptr_t, std::intptr_t, std::intptr_t p3, std::intptr_t p4) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_sent.emplace_back(reinterpret_cast<const char*>(p3), reinterpret_cast<const wchar_t*>(p4));
  return 0;
}

std::wstring value(const std::wstring& json, const wchar_t* key) {
  bo::common::Json_Document document;
  if (!document.parse(json)) return L"";
  return document.get_string(key);
}

// Waits (bounded) for a message to target after `from` whose `state` is state.
bool wait_state(size_t from, const std::string& target, const std::wstring& state,
                std::chrono::seconds limit, std::wstring* payload) {
  const auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    {
      std::lock_guard<std::mutex> guard(g_lock);
      for (size_t i = from; i < g_sent.size(); ++i) {
        if (g_sent[i].first != target || value(g_sent[i].second, L"state") != state) continue;
        if (payload) *payload = g_sent[i].second;
        return true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

size_t sent_count() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_sent.size();
}

std::wstring wide(const fs::path& path) { return bo::common::to_wide(path.string()); }

struct Engine_Run {
  bool ok = false;
  double seconds = -1;
  double setup_seconds = 0;
  long peak_kib = 0;
  double project_s = 0;
  std::string failure;
};

Engine_Run run_engine(const std::vector<fs::path>& clips, const fs::path& music,
                      const fs::path& picture, const fs::path& folder) {
  Engine_Run run;
  mm::Manager manager;
  manager.set_host_entry(&record);
  manager.on_init();
  auto request = [&](const std::string& name, const std::wstring& payload) {
    Memory_Buffer reply;
    manager.dispatch(name, payload, &reply);
    return mm::reply_text(reply);
  };
  const auto setup_begin = Clock::now();

  std::wstring payload = L"{\"count\":\"" + std::to_wstring(clips.size()) + L"\",\"clips\":[";
  for (size_t i = 0; i < clips.size(); ++i) {
    if (i) payload += L",";
    payload +=
        L"{\"file_name\":\"" + wide(clips[i]) + L"\",\"sort_id\":\"" + std::to_wstring(i) + L"\"}";
  }
  payload += L"]}";
  size_t before = sent_count();
  request("multimedia.add_clips", payload);
  std::wstring list;
  if (!wait_state(before, "gui.operationcontainer.add_clip_state", L"1", std::chrono::seconds(120),
                  &list)) {
    run.failure = "the clips were not added";
    return run;
  }
  bo::common::Json_Document document;
  std::vector<int> ids;
  if (document.parse(list) && document.select(L"clips")) {
    do {
      ids.push_back(document.item_int(L"id"));
    } while (document.next());
  }
  if (ids.size() != clips.size()) {
    run.failure = "the clip list is not the three clips";
    return run;
  }
  if (request("multimedia.set_image_fade", L"{\"fade_id\":\"3\",\"clip_id\":\"" +
                                               std::to_wstring(ids[1]) + L"\"}") != L"confirm") {
    run.failure = "the transition was refused";
    return run;
  }
  const std::wstring overlay =
      request("multimedia.add_overlay",
              L"{\"effect_type\":\"510\",\"uuid\":\"s1\",\"overlay_file_name\":\"" + wide(picture) +
                  L"\",\"overlay_w\":\"320\",\"duration\":\"" + std::to_wstring(SUBTITLE_S) +
                  L"\",\"font_name\":\"" + bo::common::to_wide(FONT) + L"\",\"text\":\"" +
                  bo::common::to_wide(SUBTITLE_TEXT) +
                  L"\",\"font_size\":\"36\",\"font_color\":\"#ff0000\"}");
  if (overlay == L"error" || overlay.empty()) {
    run.failure = "the subtitle was refused";
    return run;
  }
  if (request("multimedia.set_effects",
              L"{\"global\":\"1\",\"effect_name\":\"music\","
              L"\"uuid\":\"m1\",\"file_path\":\"" +
                  wide(music) + L"\"}") != L"confirm") {
    run.failure = "the music was refused";
    return run;
  }
  const auto laid_out = static_cast<mm::MediaEngine2&>(manager.backend()).clip_entries();
  run.project_s = laid_out.empty() ? 0 : laid_out.back().end_us / 1e6;
  run.setup_seconds = std::chrono::duration<double>(Clock::now() - setup_begin).count();

  before = sent_count();
  const auto begin = Clock::now();
  if (request("multimedia.encode_start",
              L"{\"start_pos\":\"0\",\"end_pos\":\"-1\",\"des_file_name\":\"engine.mp4\","
              L"\"des_file_path\":\"" +
                  wide(folder) + L"\"}") != L"confirm") {
    run.failure = "the encode did not start";
    return run;
  }
  std::wstring final_state;
  if (!wait_state(before, "gui.livewindow.encode_state", L"0", std::chrono::seconds(600),
                  &final_state)) {
    run.failure = "the encode did not end within 600 s";
    request("multimedia.encode_stop", L"{}");
    return run;
  }
  run.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  if (!value(final_state, L"error").empty()) {
    run.failure = "the encode failed: " + bo::common::to_utf8_string(final_state);
    return run;
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  run.peak_kib = usage.ru_maxrss;
  run.ok = true;
  return run;
}

// ---- the same work with the ffmpeg tool ----

std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", v);  // the "C" locale: the program never sets one
  return text;
}

std::string tool_graph(const Output_Figures& like) {
  const std::string rate = std::to_string(like.sample_rate);
  const std::string layout = like.channels == 1 ? "mono" : "stereo";
  const std::string size = std::to_string(like.width) + ":" + std::to_string(like.height);
  const std::string shown = "enable='between(t,0," + std::to_string(SUBTITLE_S) + ")'";
  std::string g;
  // Pictures: the first clip holds its last picture while the second fades
  // in over it, so the project keeps its length.
  g += "[0:v]scale=" + size +
       ",setsar=1,fps=25,tpad=stop_mode=clone:stop_duration=" + number(TRANSITION_S) + "[v0];";
  g += "[1:v]scale=" + size + ",setsar=1,fps=25[v1];";
  g += "[2:v]scale=" + size + ",setsar=1,fps=25[v2];";
  g += "[v0][v1]xfade=transition=fade:duration=" + number(TRANSITION_S) +
       ":offset=" + std::to_string(CLIP_S) + "[v01];";
  g += "[v01][v2]concat=n=2:v=1:a=0[vc];";
  g += "[4:v]format=rgba[pic];";
  g += "[vc][pic]overlay=x=(W-w)/2:y=H-h-40:" + shown + ",drawtext=fontfile=" + FONT + ":text='" +
       SUBTITLE_TEXT + "':fontsize=36:fontcolor=0xff0000:x=(w-text_w)/2:y=h-100:" + shown +
       ",format=yuv420p[v];";
  // Sound: the clips' sound one after another with the music mixed in,
  // faded in and out.
  g += "[0:a][1:a][2:a]concat=n=3:v=0:a=1[ac];";
  g += "[3:a]aresample=" + rate + ",afade=t=in:d=2,afade=t=out:st=" + std::to_string(MUSIC_S - 2) +
       ":d=2[m];";
  g += "[ac][m]amix=inputs=2:duration=first:normalize=0,aresample=" + rate +
       ",aformat=channel_layouts=" + layout + "[a]";
  return g;
}

Tool_Run run_tool(const std::vector<fs::path>& clips, const fs::path& music,
                  const fs::path& picture, const fs::path& out, const Output_Figures& like) {
  std::vector<std::string> args = tool_head();
  for (const auto& clip : clips) {
    args.push_back("-i");
    args.push_back(clip.string());
  }
  const std::vector<std::string> rest = {"-i",
                                         music.string(),
                                         "-loop",
                                         "1",
                                         "-i",
                                         picture.string(),
                                         "-filter_complex",
                                         tool_graph(like),
                                         "-map",
                                         "[v]",
                                         "-map",
                                         "[a]",
                                         "-c:v",
                                         "libx264",
                                         "-b:v",
                                         std::to_string(mm::BIT_RATE_HIGH),
                                         "-g",
                                         "50",
                                         "-pix_fmt",
                                         "yuv420p",
                                         "-r",
                                         "25",
                                         "-threads",
                                         "auto",
                                         "-c:a",
                                         "aac",
                                         "-ar",
                                         std::to_string(like.sample_rate),
                                         "-ac",
                                         std::to_string(like.channels),
                                         "-t",
                                         std::to_string(3 * CLIP_S),
                                         out.string()};
  args.insert(args.end(), rest.begin(), rest.end());
  return run_ffmpeg(args);
}

void set_private_home(const fs::path& folder) {
  for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
    const fs::path path = folder / name;
    fs::create_directories(path);
    setenv(name, path.c_str(), 1);
  }
  // The effect-usage report goes to a local port nobody listens on.
  const fs::path settings = bo::config::deployment_settings_path();
  fs::create_directories(settings.parent_path());
  if (FILE* f = std::fopen(settings.c_str(), "w")) {
    std::fputs("{\"product_base\": \"http://127.0.0.1:1\"}", f);
    std::fclose(f);
  }
  bo::config::reload_deployment_settings();
}

}  // namespace

int main() {
  av_log_set_level(AV_LOG_ERROR);
  char pattern[] = "/tmp/aro-bench-project-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const fs::path folder = pattern;
  set_private_home(folder / "home");
  if (!fs::exists(FONT)) std::printf("note: %s is missing; the subtitle may be refused\n", FONT);

  const auto make_begin = Clock::now();
  std::vector<fs::path> clips;
  bool made = true;
  for (int i = 0; i < 3; ++i) {
    clips.push_back(folder / ("clip" + std::to_string(i) + ".mp4"));
    made = made && make_clip(clips.back(), i);
  }
  const fs::path music = folder / "music.m4a";
  const fs::path picture = folder / "subtitle.png";
  made = made && make_music(music) && make_picture(picture);
  if (!made) {
    std::printf("could not make the material with the ffmpeg tool\n");
    fs::remove_all(folder);
    return 1;
  }
  std::printf("material: 3 clips of %d s 1280x720 25 fps with sound, %d s music (made in %.1f s)\n",
              CLIP_S, MUSIC_S, std::chrono::duration<double>(Clock::now() - make_begin).count());

  const Engine_Run ours = run_engine(clips, music, picture, folder);
  Output_Figures engine_out;
  if (!ours.ok || !probe(folder / "engine.mp4", engine_out)) {
    std::printf("engine run failed: %s\n", ours.failure.c_str());
    fs::remove_all(folder);
    return 1;
  }
  const Tool_Run tool = run_tool(clips, music, picture, folder / "tool.mp4", engine_out);
  Output_Figures tool_out;
  const bool tool_probed = tool.ok && probe(folder / "tool.mp4", tool_out);
  fs::remove_all(folder);

  std::printf(
      "project: %.2f s; engine output %dx%d, %d Hz %d ch, video %.2f s, audio %.2f s, "
      "%lld bytes\n",
      ours.project_s, engine_out.width, engine_out.height, engine_out.sample_rate,
      engine_out.channels, engine_out.video_s, engine_out.audio_s,
      static_cast<long long>(engine_out.size_bytes));
  std::printf("settings: H.264 %lld bit/s, key frame every 50, libx264 default preset, AAC\n",
              static_cast<long long>(mm::BIT_RATE_HIGH));
  std::printf("engine:  %.2f s wall (project set up in %.2f s before), peak memory %ld KiB\n",
              ours.seconds, ours.setup_seconds, ours.peak_kib);
  if (!tool_probed) {
    std::printf("ffmpeg run failed (%.2f s)\n", tool.seconds);
    return 1;
  }
  std::printf(
      "ffmpeg:  %.2f s wall, peak memory %ld KiB; output video %.2f s, audio %.2f s, "
      "%lld bytes\n",
      tool.seconds, tool.peak_kib, tool_out.video_s, tool_out.audio_s,
      static_cast<long long>(tool_out.size_bytes));
  std::printf("wall-time ratio engine/ffmpeg: %.2f (goal <= 1.15)\n", ours.seconds / tool.seconds);
  return 0;
}
