// A project encoded through the engine's dispatcher against the ffmpeg tool
// doing the same work. The project: three 10 s 1280x720 25 fps clips with
// sound joined one after another, the second fading in from black (the
// engine's transition 0 over nine pictures), a subtitle (a picture box with
// text, the first 5 s) laid over them in the embellish mode, and 30 s of
// music mixed under the clips' sound and faded out over its last 2 s. The
// tool runs the same graph: the clips concatenated, the same fade, the box
// picture read by a movie source, scaled and overlaid, the same drawtext,
// the music faded and mixed with amix; the same encoder settings (H.264 at
// the engine's bit rate, the engine's key-picture interval, libx264's default
// preset and threads, AAC at the sound format the engine wrote). The engine's
// output is checked for the subtitle (a picture grabbed inside its time
// matches the tool's in the subtitle's box, and differs from what shows there
// after it). The two sides alternate over
// several rounds; medians of the wall and CPU times, the peak memories and
// their ratios are printed, the engine with and without its project set-up.
// With "long", one round of a project of MINUTES minutes (three clips of a
// third of it each, 640x360) prints how fast each side's resident memory
// grows through the encode.
// With "join-cpu", the engine's processor time joining 5 and 20 different
// 2 s clips against the tool's concat demuxer, over ROUNDS rounds, on the
// machine as it is and with four more cores kept busy; beside them, as the
// control, one 10 s clip (as long as the 5 clips) encoded by each side.
// Without arguments all are run, the rounds first.
// With "joins", the engine joins 5, 60 and 150 short clips against the
// tool's concat demuxer (peak memory, its ratio, its growth per clip), then
// adds, saves and clears a project of 60 clips three times (resident memory
// after each clear).
// Usage: bench_project_encode [ROUNDS, 5]
//        bench_project_encode long [MINUTES, 10]
//        bench_project_encode joins
//        bench_project_encode join-cpu [ROUNDS, 5]

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/extra/multimedia/burners.h"
#include "bench/extra/multimedia/engine_messages.h"
#include "bench/extra/multimedia/output_figures.h"
#include "bench/extra/multimedia/tool_run.h"
#include "common/io/memory_buffer.h"
#include "common/json/json_document.h"
#include "common/text/text_convert.h"
#include "services/multimedia/encoder/encode_rules.h"
#include "services/multimedia/engine/media_engine2.h"
#include "services/multimedia/module/manager.h"
#include "services/multimedia/module/reply_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

namespace {

namespace mm = mev::svc::multimedia;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int CLIPS = 3;
constexpr int SUBTITLE_S = 5;
// The material: each clip's length and its pictures' size (the long run's
// are smaller, so that minutes of it are made and encoded in reasonable time).
struct Material {
  int clip_s = 10;
  int width = 1280;
  int height = 720;
  int music_s() const { return CLIPS * clip_s; }
};
Material g_material;
// The engine's transition 0 darkens the first nine pictures of the clip.
constexpr double FADE_S = 9 / 25.0;
// The engine's key-picture interval in the embellish mode: one per second.
constexpr int GOP = 25;
// The subtitle's box, in fractions of the output width as the engine keeps
// them, and its text.
constexpr double BOX_W = 0.5, BOX_H = 0.1, BOX_X = 0.25, BOX_Y = 0.4, FONT_SIZE = 0.04;
const char* const FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const SUBTITLE_TEXT = "Hello world";
// The box picture's colour.
constexpr uint8_t BOX_R = 0x20, BOX_G = 0x30, BOX_B = 0x60;

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

using aro::bench::Burners;
using aro::bench::cpu_seconds;
using aro::bench::load_average;
using aro::bench::median;
using aro::bench::Output_Figures;
using aro::bench::probe;
using aro::bench::record;
using aro::bench::sent_count;
using aro::bench::set_private_home;
using aro::bench::Tool_Run;
using aro::bench::value;
using aro::bench::wait_state;
using aro::bench::wide;

// Runs the ffmpeg tool; its messages stay on the terminal.
Tool_Run run_ffmpeg(const std::vector<std::string>& args) {
  return aro::bench::run_tool(args, false);
}

std::vector<std::string> tool_head() { return {"ffmpeg", "-nostdin", "-y", "-loglevel", "error"}; }

bool make(std::vector<std::string> rest) {
  std::vector<std::string> args = tool_head();
  args.insert(args.end(), rest.begin(), rest.end());
  return run_ffmpeg(args).ok;
}

bool make_clip(const fs::path& out, int index) {
  const std::string length = std::to_string(g_material.clip_s);
  const std::string pattern = index == 0 ? "testsrc2" : index == 1 ? "smptehdbars" : "rgbtestsrc";
  return make({"-f",
               "lavfi",
               "-i",
               pattern + "=size=" + std::to_string(g_material.width) + "x" +
                   std::to_string(g_material.height) + ":rate=25:duration=" + length,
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
               out.string()});
}

bool make_music(const fs::path& out) {
  return make({"-f", "lavfi", "-i",
               "aevalsrc=0.3*sin(2*PI*220*t)*(0.6+0.4*sin(2*PI*0.5*t))|0.3*sin(2*PI*277*t):s=44100:"
               "d=" +
                   std::to_string(g_material.music_s()),
               "-c:a", "aac", "-b:a", "160000", out.string()});
}

bool make_box(const fs::path& out) {
  char colour[16];
  std::snprintf(colour, sizeof colour, "0x%02X%02X%02X", BOX_R, BOX_G, BOX_B);
  return make({"-f", "lavfi", "-i", std::string("color=c=") + colour + ":size=320x64", "-frames:v",
               "1", out.string()});
}

// The picture of a file at (or just after) at_s as RGB24; empty when none.
std::vector<uint8_t> grab_rgb(const fs::path& file, double at_s, int& width, int& height) {
  std::vector<uint8_t> rgb;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) < 0) return rgb;
  if (avformat_find_stream_info(format, nullptr) < 0) {
    avformat_close_input(&format);
    return rgb;
  }
  const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  const AVCodec* codec =
      index >= 0 ? avcodec_find_decoder(format->streams[index]->codecpar->codec_id) : nullptr;
  AVCodecContext* context = codec ? avcodec_alloc_context3(codec) : nullptr;
  if (!context || avcodec_parameters_to_context(context, format->streams[index]->codecpar) < 0 ||
      avcodec_open2(context, codec, nullptr) < 0) {
    avcodec_free_context(&context);
    avformat_close_input(&format);
    return rgb;
  }
  const AVRational base = format->streams[index]->time_base;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  bool found = false;
  auto take = [&] {
    while (!found && avcodec_receive_frame(context, frame) >= 0) {
      if (frame->best_effort_timestamp * av_q2d(base) + 1e-6 >= at_s) {
        width = frame->width;
        height = frame->height;
        rgb.resize(static_cast<size_t>(width) * height * 3);
        SwsContext* sws =
            sws_getContext(width, height, static_cast<AVPixelFormat>(frame->format), width, height,
                           AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr, nullptr);
        uint8_t* planes[4] = {rgb.data(), nullptr, nullptr, nullptr};
        int strides[4] = {width * 3, 0, 0, 0};
        sws_scale(sws, frame->data, frame->linesize, 0, height, planes, strides);
        sws_freeContext(sws);
        found = true;
      }
      av_frame_unref(frame);
    }
  };
  while (!found && av_read_frame(format, packet) >= 0) {
    if (packet->stream_index == index && avcodec_send_packet(context, packet) >= 0) take();
    av_packet_unref(packet);
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&context);
  avformat_close_input(&format);
  return rgb;
}

// The mean difference of two pictures inside the subtitle's box (0 to 255);
// 255 when either is missing.
double box_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int width) {
  if (a.empty() || a.size() != b.size()) return 255;
  const int x0 = static_cast<int>(width * BOX_X), y0 = static_cast<int>(width * BOX_Y);
  const int w = static_cast<int>(width * BOX_W), h = static_cast<int>(width * BOX_H);
  double sum = 0;
  for (int y = y0; y < y0 + h; ++y) {
    for (int x = x0; x < x0 + w; ++x) {
      for (int c = 0; c < 3; ++c) {
        const size_t at = (static_cast<size_t>(y) * width + x) * 3 + c;
        sum += std::abs(a[at] - b[at]);
      }
    }
  }
  return sum / (3.0 * w * h);
}

// ---- the engine behind its dispatcher ----

std::wstring number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);  // the "C" locale: the program never sets one
  return bo::common::to_wide(text);
}

using Request = std::function<std::wstring(const std::string& name, const std::wstring& payload)>;

// Adds the clips in their order; their ids (fewer when the add failed).
std::vector<int> add_clips(const Request& request, const std::vector<fs::path>& clips) {
  std::wstring payload = L"{\"count\":\"" + std::to_wstring(clips.size()) + L"\",\"clips\":[";
  for (size_t i = 0; i < clips.size(); ++i) {
    if (i) payload += L",";
    payload +=
        L"{\"file_name\":\"" + wide(clips[i]) + L"\",\"sort_id\":\"" + std::to_wstring(i) + L"\"}";
  }
  payload += L"]}";
  const size_t before = sent_count();
  request("multimedia.add_clips", payload);
  std::wstring list;
  std::vector<int> ids;
  if (!wait_state(before, "gui.operationcontainer.add_clip_state", L"1", std::chrono::seconds(600),
                  &list))
    return ids;
  bo::common::Json_Document document;
  if (document.parse(list) && document.select(L"clips")) {
    do {
      ids.push_back(document.item_int(L"id"));
    } while (document.next());
  }
  return ids;
}

// Encodes the whole project into out and waits (bounded) for its end: null,
// or why it failed to end; final_state is the last encode state sent.
const char* encode(const Request& request, const fs::path& out, std::chrono::seconds limit,
                   std::wstring& final_state) {
  const size_t before = sent_count();
  if (request("multimedia.encode_start",
              L"{\"start_pos\":\"0\",\"end_pos\":\"-1\",\"des_file_name\":\"" +
                  bo::common::to_wide(out.filename().string()) + L"\",\"des_file_path\":\"" +
                  wide(out.parent_path()) + L"\"}") != L"confirm")
    return "the encode did not start";
  if (!wait_state(before, "gui.livewindow.encode_state", L"0", limit, &final_state)) {
    request("multimedia.encode_stop", L"{}");
    return "the encode did not end in time";
  }
  return nullptr;
}

struct Engine_Run {
  bool ok = false;
  double setup_seconds = 0;
  double seconds = -1;
  double setup_cpu_seconds = 0;
  double cpu_seconds = 0;
  long peak_kib = 0;
  std::vector<aro::bench::Rss_Sample> rss;  // through the encode
  double project_s = 0;
  std::string failure;
};

Engine_Run run_engine(const std::vector<fs::path>& clips, const fs::path& music,
                      const fs::path& box, const fs::path& out) {
  Engine_Run run;
  mm::Manager manager;
  manager.set_host_entry(&record);
  auto request = [&](const std::string& name, const std::wstring& payload) {
    return aro::bench::request(manager, name, payload);
  };
  const auto fail = [&run](const char* why) {
    run.failure = why;
    return run;
  };
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const double cpu_begin = cpu_seconds(usage);
  const auto setup_begin = Clock::now();
  manager.on_init();

  request("multimedia.set_mode", L"{\"mode\":\"1\"}");
  const std::vector<int> ids = add_clips(request, clips);
  if (ids.size() != clips.size()) return fail("the clips were not added");
  if (request("multimedia.set_image_fade", L"{\"fade_id\":\"0\",\"clip_id\":\"" +
                                               std::to_wstring(ids[1]) + L"\"}") != L"confirm")
    return fail("the transition was refused");
  // Subtitles are laid over the project in the embellish mode.
  if (request("multimedia.jump_to_other_mode", L"{\"src_mode\":\"1\",\"dst_mode\":\"2\"}") !=
      L"confirm")
    return fail("the embellish mode was refused");
  const std::wstring id =
      request("multimedia.add_overlay",
              L"{\"effect_type\":\"510\",\"uuid\":\"s1\",\"overlay_file_name\":\"" + wide(box) +
                  L"\",\"overlay_w\":\"" + number(BOX_W) + L"\",\"duration\":\"" +
                  std::to_wstring(SUBTITLE_S) + L"\",\"font_name\":\"" + bo::common::to_wide(FONT) +
                  L"\",\"text\":\"\",\"font_size\":\"" + number(FONT_SIZE) +
                  L"\",\"font_color\":\"0xFF0000\"}");
  if (id == L"error" || id.empty()) return fail("the subtitle was refused");
  const std::wstring placed = request(
      "multimedia.set_overlay",
      L"{\"id\":\"" + id + L"\",\"effect_type\":\"510\",\"duration\":\"" +
          std::to_wstring(SUBTITLE_S * 1000000LL) + L"\",\"text\":\"" +
          bo::common::to_wide(SUBTITLE_TEXT) + L"\",\"font_color\":\"0xFF0000\",\"font_size\":\"" +
          number(FONT_SIZE) + L"\",\"from\":\"0\",\"overlay_w\":\"" + number(BOX_W) +
          L"\",\"overlay_h\":\"" + number(BOX_H) + L"\",\"overlay_x\":\"" + number(BOX_X) +
          L"\",\"overlay_y\":\"" + number(BOX_Y) + L"\"}");
  if (placed.find(L"error") != std::wstring::npos) return fail("the subtitle was not placed");
  if (request("multimedia.set_effects",
              L"{\"global\":\"1\",\"effect_name\":\"music\",\"uuid\":\"m1\",\"file_path\":\"" +
                  wide(music) + L"\"}") != L"confirm")
    return fail("the music was refused");
  const auto laid_out = static_cast<mm::MediaEngine2&>(manager.control()).clip_entries(true);
  run.project_s = laid_out.empty() ? 0 : laid_out.back().end_us / 1e6;
  run.setup_seconds = seconds_since(setup_begin);
  getrusage(RUSAGE_SELF, &usage);
  run.setup_cpu_seconds = cpu_seconds(usage) - cpu_begin;

  const auto begin = Clock::now();
  std::atomic<bool> encoded{false};
  std::vector<aro::bench::Rss_Sample> samples;
  std::thread sampler([&] {
    while (!encoded.load()) {
      samples.push_back({seconds_since(begin), aro::bench::status_kib(0, "VmRSS:")});
      std::this_thread::sleep_for(std::chrono::milliseconds(aro::bench::RSS_SAMPLE_MS));
    }
  });
  // A long project takes long to encode on a busy machine: the wait grows
  // with it.
  const auto limit = std::chrono::seconds(600 + 4 * static_cast<long>(run.project_s));
  std::wstring final_state;
  const char* failure = encode(request, out, limit, final_state);
  run.seconds = seconds_since(begin);
  // The sampler ends with the encode, whichever way it ended.
  encoded.store(true);
  sampler.join();
  run.rss = std::move(samples);
  if (failure) return fail(failure);
  getrusage(RUSAGE_SELF, &usage);
  run.cpu_seconds = cpu_seconds(usage) - cpu_begin - run.setup_cpu_seconds;
  run.peak_kib = usage.ru_maxrss;
  if (!value(final_state, L"error").empty()) return fail("the encode failed");
  manager.on_stop();
  run.ok = true;
  return run;
}

// ---- the same work with the ffmpeg tool ----

std::string num(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", v);
  return text;
}

std::string tool_graph(const Output_Figures& like, const fs::path& box) {
  const std::string rate = std::to_string(like.sample_rate);
  const std::string layout = like.channels == 1 ? "mono" : "stereo";
  const int W = like.width;
  const int bw = static_cast<int>(W * BOX_W), bh = static_cast<int>(W * BOX_H);
  const int bx = static_cast<int>(W * BOX_X), by = static_cast<int>(W * BOX_Y);
  const std::string shown = "enable='between(t,0," + std::to_string(SUBTITLE_S) + ")'";
  std::string g;
  // Each clip's sound resampled to the output format, as the engine does per
  // clip; the second clip's pictures fade in from black.
  for (int i = 0; i < CLIPS; ++i) {
    const std::string n = std::to_string(i);
    g += "[" + n + ":v]" + (i == 1 ? "fade=t=in:st=0:d=" + num(FADE_S) : std::string("null")) +
         "[v" + n + "];";
    g += "[" + n + ":a]aresample=" + rate + ",aformat=sample_fmts=s16:channel_layouts=" + layout +
         "[a" + n + "];";
  }
  g += "[v0][a0][v1][a1][v2][a2]concat=n=3:v=1:a=1[vc][ac];";
  g += "movie=" + box.string() + ",scale=" + std::to_string(bw) + ":" + std::to_string(bh) +
       "[box];";
  g += "[vc][box]overlay=x=" + std::to_string(bx) + ":y=" + std::to_string(by) + ":" + shown +
       ",drawtext=fontfile=" + FONT + ":text='" + SUBTITLE_TEXT + "':expansion=none:x=(" +
       std::to_string(bw) + "-text_w)/2+" + std::to_string(bx) + ":y=(" + std::to_string(bh) +
       "-text_h)/2+" + std::to_string(by) +
       ":fontsize=" + std::to_string(static_cast<int>(W * FONT_SIZE * 1.35)) +
       ":fontcolor=0xFF0000:" + shown + ",format=yuv420p[v];";
  g += "[" + std::to_string(CLIPS) + ":a]aresample=" + rate +
       ",afade=t=out:st=" + std::to_string(g_material.music_s() - 2) + ":d=2[m];";
  g += "[ac][m]amix=inputs=2[a]";
  return g;
}

// The encoder settings both sides use: H.264 at the engine's bit rate and
// key-picture interval, AAC at the sound format the engine wrote.
std::vector<std::string> encoder_args(const Output_Figures& like,
                                      int64_t bit_rate = mm::BIT_RATE_HIGH, int gop = GOP) {
  return {"-c:v",     "libx264",
          "-b:v",     std::to_string(bit_rate),
          "-g",       std::to_string(gop),
          "-pix_fmt", "yuv420p",
          "-c:a",     "aac",
          "-ar",      std::to_string(like.sample_rate),
          "-ac",      std::to_string(like.channels)};
}

Tool_Run run_tool(const std::vector<fs::path>& clips, const fs::path& music, const fs::path& box,
                  const fs::path& out, const Output_Figures& like) {
  std::vector<std::string> args = tool_head();
  for (const auto& clip : clips) {
    args.push_back("-i");
    args.push_back(clip.string());
  }
  const std::vector<std::string> rest = {
      "-i", music.string(), "-filter_complex", tool_graph(like, box), "-map", "[v]", "-map", "[a]"};
  args.insert(args.end(), rest.begin(), rest.end());
  const std::vector<std::string> settings = encoder_args(like);
  args.insert(args.end(), settings.begin(), settings.end());
  args.push_back(out.string());
  return run_ffmpeg(args);
}

// A run's resident memory at each fifth of it, in MiB.
std::string rss_course(const std::vector<aro::bench::Rss_Sample>& samples) {
  std::string text;
  if (samples.empty()) return text;
  for (int fifth = 1; fifth <= 5; ++fifth) {
    const size_t at = std::min(samples.size() - 1, samples.size() * fifth / 5);
    char part[32];
    std::snprintf(part, sizeof part, "%s%.1f", fifth > 1 ? " " : "", samples[at].kib / 1024.0);
    text += part;
  }
  return text;
}

// Makes g_material in folder and encodes it rounds times on each side;
// prints the figures. False when a side failed.
bool run_rounds(const fs::path& folder, int rounds, bool long_run) {
  fs::create_directories(folder);
  const auto make_begin = Clock::now();
  std::vector<fs::path> clips;
  bool made = true;
  for (int i = 0; i < CLIPS; ++i) {
    clips.push_back(folder / ("clip" + std::to_string(i) + ".mp4"));
    made = made && make_clip(clips.back(), i);
  }
  const fs::path music = folder / "music.m4a";
  const fs::path box = folder / "box.png";
  made = made && make_music(music) && make_box(box);
  if (!made) {
    std::printf("could not make the material with the ffmpeg tool\n");
    fs::remove_all(folder);
    return false;
  }
  std::printf(
      "material: %d clips of %d s %dx%d 25 fps with sound, %d s music (made in %.1f s)\n"
      "project: joined, the second clip fading in, a %d s subtitle box with text, music; "
      "%d rounds, the sides alternating\n",
      CLIPS, g_material.clip_s, g_material.width, g_material.height, g_material.music_s(),
      seconds_since(make_begin), SUBTITLE_S, rounds);

  std::vector<double> engine_wall, engine_total, engine_cpu, tool_wall, tool_cpu, setup;
  long engine_peak = 0, tool_peak = 0;
  double engine_growth = 0, tool_growth = 0;
  Output_Figures engine_out, tool_out;
  for (int round = 0; round < rounds; ++round) {
    const fs::path engine_file = folder / "engine.mp4";
    const fs::path tool_file = folder / "tool.mp4";
    fs::remove(engine_file);
    fs::remove(tool_file);
    const Engine_Run ours = run_engine(clips, music, box, engine_file);
    if (!ours.ok || !probe(engine_file, engine_out)) {
      std::printf("engine run failed: %s\n", ours.failure.c_str());
      fs::remove_all(folder);
      return false;
    }
    const Tool_Run tool = run_tool(clips, music, box, tool_file, engine_out);
    if (!tool.ok || !probe(tool_file, tool_out)) {
      std::printf("ffmpeg run failed (%.2f s)\n", tool.seconds);
      fs::remove_all(folder);
      return false;
    }
    // (The long run's small pictures are framed larger by the engine than by
    // the tool, so their pictures are not held against each other.)
    if (round == 0 && !long_run) {
      // The engine's output holds the subtitle where the tool's does: their
      // boxes match inside its time, and the engine's box differs from what
      // shows there after it.
      int width = 0, height = 0;
      const auto engine_in = grab_rgb(engine_file, 2.0, width, height);
      const auto tool_in = grab_rgb(tool_file, 2.0, width, height);
      const auto engine_after = grab_rgb(engine_file, SUBTITLE_S + 2.0, width, height);
      const double same = box_difference(engine_in, tool_in, width);
      const double changed = box_difference(engine_in, engine_after, width);
      const bool shown = same < 12 && changed > 30;
      std::printf(
          "subtitle in the engine's output: %s (box against the tool's %.1f, against the "
          "engine's after it %.1f)\n",
          shown ? "yes" : "NO", same, changed);
      if (!shown) {
        fs::remove_all(folder);
        return false;
      }
    }
    std::printf(
        "round %d: engine %.2f s (+ %.2f s set-up), CPU %.2f s; ffmpeg %.2f s, CPU %.2f s\n",
        round + 1, ours.seconds, ours.setup_seconds, ours.cpu_seconds, tool.seconds,
        tool.cpu_seconds);
    engine_wall.push_back(ours.seconds);
    engine_total.push_back(ours.seconds + ours.setup_seconds);
    engine_cpu.push_back(ours.cpu_seconds);
    setup.push_back(ours.setup_seconds);
    tool_wall.push_back(tool.seconds);
    tool_cpu.push_back(tool.cpu_seconds);
    engine_peak = std::max(engine_peak, ours.peak_kib);
    tool_peak = std::max(tool_peak, tool.peak_kib);
    engine_growth = aro::bench::growth_mib_per_minute(ours.rss);
    tool_growth = aro::bench::growth_mib_per_minute(tool.rss);
    if (long_run) {
      std::printf("resident MiB at each fifth of the encode: engine %s; ffmpeg %s\n",
                  rss_course(ours.rss).c_str(), rss_course(tool.rss).c_str());
    }
  }
  fs::remove_all(folder);

  std::printf(
      "engine output %dx%d, %d Hz %d ch, video %.2f s, audio %.2f s, %lld bytes; ffmpeg output "
      "video %.2f s, audio %.2f s, %lld bytes\n",
      engine_out.width, engine_out.height, engine_out.sample_rate, engine_out.channels,
      engine_out.video_s, engine_out.audio_s, static_cast<long long>(engine_out.size_bytes),
      tool_out.video_s, tool_out.audio_s, static_cast<long long>(tool_out.size_bytes));
  std::printf("settings: H.264 %lld bit/s, key picture every %d, libx264 default preset, AAC\n",
              static_cast<long long>(mm::BIT_RATE_HIGH), GOP);
  if (long_run) {
    // Growth per minute of the encode's own time, each side's; and per
    // minute of the project, which does not depend on the machine's speed.
    const double minutes = g_material.music_s() / 60.0;
    std::printf(
        "memory growth through the encode: engine %.2f MiB/min (%.2f MiB per project minute, "
        "goal <= 0.5), ffmpeg %.2f MiB/min (%.2f MiB per project minute)\n",
        engine_growth, engine_growth * median(engine_wall) / 60 / minutes, tool_growth,
        tool_growth * median(tool_wall) / 60 / minutes);
    return true;
  }
  std::printf("medians: engine %.2f s wall (set-up %.2f s before), CPU %.2f s, peak %ld KiB\n",
              median(engine_wall), median(setup), median(engine_cpu), engine_peak);
  std::printf("         ffmpeg %.2f s wall, CPU %.2f s, peak %ld KiB\n", median(tool_wall),
              median(tool_cpu), tool_peak);
  std::printf("wall-time ratio engine/ffmpeg: %.2f (goal <= 1.15); with the set-up: %.2f\n",
              median(engine_wall) / median(tool_wall), median(engine_total) / median(tool_wall));
  std::printf("CPU-time ratio engine/ffmpeg: %.2f (goal <= 1.0)\n",
              median(engine_cpu) / median(tool_cpu));
  std::printf("peak-memory ratio engine/ffmpeg: %.2f (goal <= 1.1)\n",
              static_cast<double>(engine_peak) / std::max(tool_peak, 1L));
  return true;
}

// ---- joins of many short clips ----

constexpr int JOIN_MODE = 4;
const int JOIN_COUNTS[] = {5, 60, 150};
constexpr int CLEAR_ROUNDS = 3;
constexpr int CLEAR_CLIPS = 60;

// count copies of one 1 s 1280x720 25 fps clip with sound, each its own file.
std::vector<fs::path> join_clips(const fs::path& folder, int count) {
  std::vector<fs::path> clips;
  const fs::path first = folder / "join_0.mp4";
  if (!fs::exists(first) &&
      !make({"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25:duration=1", "-f", "lavfi", "-i",
             "sine=frequency=440:sample_rate=48000:duration=1", "-c:v", "libx264", "-g", "25",
             "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", first.string()}))
    return clips;
  for (int i = 0; i < count; ++i) {
    const fs::path clip = folder / ("join_" + std::to_string(i) + ".mp4");
    std::error_code error;
    if (!fs::exists(clip)) fs::copy_file(first, clip, error);
    if (error) return {};
    clips.push_back(clip);
  }
  return clips;
}

// The engine behind its dispatcher, started in the join mode.
struct Join_Engine {
  Join_Engine() {
    manager.set_host_entry(&record);
    manager.on_init();
    request("multimedia.set_mode", L"{\"mode\":\"" + std::to_wstring(JOIN_MODE) + L"\"}");
  }
  ~Join_Engine() { manager.on_stop(); }

  mm::Manager manager;
  const Request request = [this](const std::string& name, const std::wstring& payload) {
    return aro::bench::request(manager, name, payload);
  };
};

// In a process of its own (its peak is the run's): the engine joins the
// clips into out. 0 when it did. With a report file, the processor time the
// process had taken when the encode began (its start and the add) goes there.
int join_child(int count, const fs::path& folder, const fs::path& out, const char* report) {
  const std::vector<fs::path> clips = join_clips(folder, count);
  if (clips.size() != static_cast<size_t>(count)) return 1;
  Join_Engine engine;
  const Request& request = engine.request;
  if (add_clips(request, clips).size() != clips.size()) return 1;
  if (report) {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    FILE* file = std::fopen(report, "w");
    if (!file) return 1;
    std::fprintf(file, "%.6f\n", cpu_seconds(usage));
    std::fclose(file);
  }
  std::wstring final_state;
  const char* failure = encode(request, out, std::chrono::seconds(1800), final_state);
  return failure == nullptr && value(final_state, L"error").empty() ? 0 : 1;
}

// In a process of its own: rounds of add, save and clear; the resident
// memory after each clear goes to report, one KiB figure a line.
int clear_child(const fs::path& folder, const fs::path& report) {
  const std::vector<fs::path> clips = join_clips(folder, CLEAR_CLIPS);
  if (clips.size() != static_cast<size_t>(CLEAR_CLIPS)) return 1;
  Join_Engine engine;
  const Request& request = engine.request;
  FILE* file = std::fopen(report.c_str(), "w");
  if (!file) return 1;
  std::fprintf(file, "%ld\n", aro::bench::status_kib(0, "VmRSS:"));
  int result = 0;
  for (int round = 0; round < CLEAR_ROUNDS && result == 0; ++round) {
    std::wstring final_state;
    if (add_clips(request, clips).size() != clips.size() ||
        encode(request, folder / ("clear_" + std::to_string(round) + ".mp4"),
               std::chrono::seconds(1800), final_state) != nullptr) {
      result = 1;
      break;
    }
    request("multimedia.clear", L"{}");
    if (!static_cast<mm::MediaEngine2&>(engine.manager.control()).clip_entries(false).empty()) {
      result = 1;
      break;
    }
    std::fprintf(file, "%ld\n", aro::bench::status_kib(0, "VmRSS:"));
  }
  std::fclose(file);
  return result;
}

std::string self_path() { return fs::read_symlink("/proc/self/exe").string(); }

// The settings libx264 wrote into a file's first pictures ("cabac=1 ref=3
// ... bitrate=2048 ..."); empty when there are none.
std::string x264_settings(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string head(4 << 20, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<size_t>(in.gcount()));
  const size_t at = head.find("options: ", head.find("x264 - core"));
  if (at == std::string::npos) return {};
  const size_t begin = at + 9;
  return head.substr(begin, head.find('\0', begin) - begin);
}

// One numeric setting of x264_settings ("bitrate"); 0 when absent.
int64_t x264_setting(const std::string& settings, const std::string& name) {
  const size_t at = (" " + settings).find(" " + name + "=");
  return at == std::string::npos ? 0 : std::atoll(settings.c_str() + at + name.size() + 1);
}

// The ffmpeg tool's concat demuxer joining the count clips into out with the
// engine's output format (like) and the encoder settings of the engine's file
// (engine_x264, from x264_settings).
std::vector<std::string> concat_args(const fs::path& folder, int count, const Output_Figures& like,
                                     const std::string& engine_x264, const fs::path& out) {
  const fs::path list = folder / ("list_" + std::to_string(count) + ".txt");
  if (FILE* f = std::fopen(list.c_str(), "w")) {
    for (const fs::path& clip : join_clips(folder, count))
      std::fprintf(f, "file '%s'\n", clip.c_str());
    std::fclose(f);
  }
  std::vector<std::string> args = tool_head();
  const std::vector<std::string> rest = {
      "-f", "concat",      "-safe", "0",
      "-i", list.string(), "-s",    std::to_string(like.width) + "x" + std::to_string(like.height)};
  args.insert(args.end(), rest.begin(), rest.end());
  // (Without the engine's settings, the ones the project rounds use.)
  const int64_t bit_rate = x264_setting(engine_x264, "bitrate") * 1000;
  const auto gop = static_cast<int>(x264_setting(engine_x264, "keyint"));
  const std::vector<std::string> settings =
      encoder_args(like, bit_rate > 0 ? bit_rate : mm::BIT_RATE_HIGH, gop > 0 ? gop : GOP);
  args.insert(args.end(), settings.begin(), settings.end());
  args.push_back(out.string());
  return args;
}

// The peak memory of the engine's join of 5, 60 and 150 clips against the
// ffmpeg tool's concat demuxer joining the same files with the engine's
// output format; then the resident memory after clearing a project.
bool run_joins(const fs::path& folder) {
  fs::create_directories(folder);
  std::printf("-- joins of 1 s 1280x720 clips: peak memory, engine (mode %d) and ffmpeg concat\n",
              JOIN_MODE);
  double engine_first = 0, tool_first = 0, engine_last = 0, tool_last = 0;
  for (int count : JOIN_COUNTS) {
    const fs::path out = folder / ("engine_" + std::to_string(count) + ".mp4");
    const Tool_Run ours = aro::bench::run_tool(
        {self_path(), "join-child", std::to_string(count), folder.string(), out.string()}, false);
    Output_Figures like;
    if (!ours.ok || !probe(out, like)) {
      std::printf("the engine's join of %d clips failed\n", count);
      return false;
    }
    const Tool_Run tool =
        run_ffmpeg(concat_args(folder, count, like, x264_settings(out),
                               folder / ("tool_" + std::to_string(count) + ".mp4")));
    if (!tool.ok) return false;
    const double engine_mib = ours.peak_kib / 1024.0;
    const double tool_mib = tool.peak_kib / 1024.0;
    std::printf(
        "%3d clips: engine %.0f MiB (%.1f s), ffmpeg %.0f MiB (%.1f s), ratio %.2f (goal <= 1.2)\n",
        count, engine_mib, ours.seconds, tool_mib, tool.seconds,
        engine_mib / std::max(tool_mib, 1.0));
    if (count == JOIN_COUNTS[0]) engine_first = engine_mib, tool_first = tool_mib;
    engine_last = engine_mib;
    tool_last = tool_mib;
  }
  const int span = JOIN_COUNTS[2] - JOIN_COUNTS[0];
  std::printf("growth per clip: engine %.2f MiB, ffmpeg %.2f MiB (goal <= 0.5)\n",
              (engine_last - engine_first) / span, (tool_last - tool_first) / span);

  const fs::path report = folder / "clears.txt";
  const Tool_Run clears =
      aro::bench::run_tool({self_path(), "clear-child", folder.string(), report.string()}, false);
  std::vector<long> kib;
  if (FILE* f = std::fopen(report.c_str(), "r")) {
    long value = 0;
    while (std::fscanf(f, "%ld", &value) == 1) kib.push_back(value);
    std::fclose(f);
  }
  if (!clears.ok || kib.size() != CLEAR_ROUNDS + 1) {
    std::printf("the rounds of add, save and clear failed\n");
    return false;
  }
  std::printf("resident after clearing %d clips (add, save, clear): idle %.0f MiB;", CLEAR_CLIPS,
              kib[0] / 1024.0);
  for (int round = 1; round <= CLEAR_ROUNDS; ++round)
    std::printf(" round %d %.0f MiB", round, kib[round] / 1024.0);
  std::printf("\nlast round against the first: %+.0f MB (goal within 100 MB)\n",
              (kib[CLEAR_ROUNDS] - kib[1]) * 1024.0 / 1e6);
  return true;
}

// ---- the processor time of joins ----

const int JOIN_CPU_COUNTS[] = {5, 20};
constexpr int VARIED_CLIP_S = 2;
// The control: one clip as long as the first join, encoded by each side
// alone; what the sides cost besides the joining itself.
constexpr int CONTROL_CLIP_S = 5 * VARIED_CLIP_S;
const char* const CONTROL_FOLDER = "control";

// How a join's rounds are named in what is printed.
std::string join_cpu_what(int count, const fs::path& folder) {
  if (folder.filename() == CONTROL_FOLDER)
    return "1 clip of " + std::to_string(CONTROL_CLIP_S) + " s (control)";
  return std::to_string(count) + " clips";
}
// Cores kept busy by the busy runs.
constexpr int BURNERS = 4;

// The picture source of the index-th clip of a join: a different pattern or
// seed for each, all made at (or scaled to) 1280x720 25 fps, so that every
// clip is a file of its own content, as a camera's clips are.
std::string varied_source(int index) {
  const std::string seed = std::to_string(1000 + 7919 * index);
  const std::string i = std::to_string(index);
  switch (index % 6) {
    case 0: return "testsrc2=size=1280x720:rate=25";
    case 1:
      return "mandelbrot=size=1280x720:rate=25:maxiter=256:start_x=-0.7" + i +
             ":start_scale=2:end_scale=0.5";
    case 2:
      return "cellauto=size=1280x720:rate=25:rule=" + std::to_string(18 + 12 * index) +
             ":seed=" + seed;
    case 3:
      return "life=size=640x360:rate=25:mold=10:ratio=0.3:seed=" + seed +
             ",scale=1280:720:flags=neighbor";
    case 4: return "gradients=size=1280x720:rate=25:speed=0.05:seed=" + seed;
    default: return "sierpinski=size=1280x720:rate=25:jump=5:seed=" + seed;
  }
}

// count different length_s 1280x720 25 fps clips with sound (different
// tones), each its own file named as join_clips names them, so that the join
// children, which list the folder's clips with join_clips, take these.
bool make_varied_clips(const fs::path& folder, int count, int length_s = VARIED_CLIP_S) {
  fs::create_directories(folder);
  for (int i = 0; i < count; ++i) {
    const fs::path clip = folder / ("join_" + std::to_string(i) + ".mp4");
    if (fs::exists(clip)) continue;
    const std::string length = std::to_string(length_s);
    if (!make(
            {"-f",         "lavfi",
             "-i",         varied_source(i),
             "-f",         "lavfi",
             "-i",         "sine=frequency=" + std::to_string(220 + 37 * i) + ":sample_rate=48000",
             "-t",         length,
             "-c:v",       "libx264",
             "-preset",    "veryfast",
             "-g",         "25",
             "-pix_fmt",   "yuv420p",
             "-c:a",       "aac",
             "-ac",        "2",
             clip.string()}))
      return false;
  }
  return true;
}

struct Join_Cpu_Ratio {
  std::string load;
  std::string what;   // the clips joined
  double whole = 0;   // the engine's whole processor time over the tool's
  double encode = 0;  // its encode alone over the tool's
  double wall = 0;
};

// The processor time of the engine's join of count clips against the
// ffmpeg tool's concat demuxer writing the same size, rate, picture format
// and sound format with the x264 settings the engine's file holds: each
// side a process of its own, its user and system time taken by wait4 (all
// its threads), the sides alternating which goes first, medians of rounds.
// The engine's time is given whole (its start and the add, which reads each
// clip and makes its thumbnail) and for the encode alone.
bool run_join_cpu_rounds(const fs::path& folder, int count, int rounds, const std::string& load,
                         std::vector<Join_Cpu_Ratio>& ratios) {
  const std::string n = std::to_string(count);
  const std::string what = join_cpu_what(count, folder);
  const fs::path engine_file = folder / ("engine_" + n + ".mp4");
  const fs::path tool_file = folder / ("tool_" + n + ".mp4");
  const fs::path report = folder / "setup.txt";
  std::vector<double> engine_cpu, engine_encode_cpu, engine_wall, tool_cpu, tool_wall, loads;
  Output_Figures like, tool_like;
  std::string engine_x264, tool_x264;
  const auto run_engine_side = [&]() {
    fs::remove(engine_file);
    const Tool_Run run = aro::bench::run_tool(
        {self_path(), "join-child", n, folder.string(), engine_file.string(), report.string()},
        false);
    double setup_cpu = -1;
    if (FILE* f = std::fopen(report.c_str(), "r")) {
      if (std::fscanf(f, "%lf", &setup_cpu) != 1) setup_cpu = -1;
      std::fclose(f);
    }
    if (!run.ok || setup_cpu < 0 || !probe(engine_file, like)) return false;
    engine_x264 = x264_settings(engine_file);
    engine_cpu.push_back(run.cpu_seconds);
    engine_encode_cpu.push_back(run.cpu_seconds - setup_cpu);
    engine_wall.push_back(run.seconds);
    return true;
  };
  const auto run_tool_side = [&]() {
    fs::remove(tool_file);
    const Tool_Run run =
        aro::bench::run_tool(concat_args(folder, count, like, engine_x264, tool_file), true);
    if (!run.ok || !probe(tool_file, tool_like)) return false;
    tool_x264 = x264_settings(tool_file);
    tool_cpu.push_back(run.cpu_seconds);
    tool_wall.push_back(run.seconds);
    return true;
  };
  for (int round = 0; round < rounds; ++round) {
    // The tool needs the engine's output format: the engine goes first in
    // the first round, then every other round.
    const bool engine_first = round % 2 == 0;
    const bool ok =
        engine_first ? run_engine_side() && run_tool_side() : run_tool_side() && run_engine_side();
    if (!ok) {
      std::printf("%s: the join failed on one side\n", what.c_str());
      return false;
    }
    loads.push_back(load_average());
    std::printf(
        "%s, %s round %d (load %.1f): engine CPU %.2f s (encode %.2f s), wall %.2f s; "
        "ffmpeg CPU %.2f s, wall %.2f s\n",
        load.c_str(), what.c_str(), round + 1, loads.back(), engine_cpu.back(),
        engine_encode_cpu.back(), engine_wall.back(), tool_cpu.back(), tool_wall.back());
    std::fflush(stdout);
  }
  std::printf(
      "%s, %s: engine %dx%d %d/%d fps, %d Hz %d ch, video %.2f s, audio %.2f s; "
      "ffmpeg %dx%d %d/%d fps, %d Hz %d ch, video %.2f s, audio %.2f s\n",
      load.c_str(), what.c_str(), like.width, like.height, like.rate.num, like.rate.den,
      like.sample_rate, like.channels, like.video_s, like.audio_s, tool_like.width,
      tool_like.height, tool_like.rate.num, tool_like.rate.den, tool_like.sample_rate,
      tool_like.channels, tool_like.video_s, tool_like.audio_s);
  if (engine_x264 != tool_x264 || engine_x264.empty()) {
    std::printf("%s, %s: x264 settings DIFFER\n  engine: %s\n  ffmpeg: %s\n", load.c_str(),
                what.c_str(), engine_x264.c_str(), tool_x264.c_str());
    return false;
  }
  std::printf("%s, %s: the same x264 settings: %s\n", load.c_str(), what.c_str(),
              engine_x264.c_str());
  std::printf(
      "%s, %s medians (load %.1f): engine CPU %.2f s (encode %.2f s), wall %.2f s; "
      "ffmpeg CPU %.2f s, wall %.2f s\n",
      load.c_str(), what.c_str(), median(loads), median(engine_cpu), median(engine_encode_cpu),
      median(engine_wall), median(tool_cpu), median(tool_wall));
  Join_Cpu_Ratio ratio{
      load + " (load " + std::to_string(static_cast<int>(median(loads) + 0.5)) + ")", what,
      median(engine_cpu) / median(tool_cpu), median(engine_encode_cpu) / median(tool_cpu),
      median(engine_wall) / median(tool_wall)};
  ratios.push_back(ratio);
  return true;
}

// The joins of 5 and 20 different 2 s clips, on the machine as it is
// (quiet) and with BURNERS more cores kept busy; the ratios last.
bool run_join_cpu(const fs::path& folder, int rounds) {
  fs::create_directories(folder);
  const auto make_begin = Clock::now();
  const fs::path control = folder / CONTROL_FOLDER;
  if (!make_varied_clips(folder, JOIN_CPU_COUNTS[1]) ||
      !make_varied_clips(control, 1, CONTROL_CLIP_S)) {
    std::printf("could not make the clips with the ffmpeg tool\n");
    return false;
  }
  std::printf(
      "-- processor time of joins of different %d s 1280x720 clips (made in %.1f s): engine "
      "(mode %d) and ffmpeg concat, %d rounds, the sides alternating; quiet, then with %d "
      "cores kept busy\n",
      VARIED_CLIP_S, seconds_since(make_begin), JOIN_MODE, rounds, BURNERS);
  std::vector<Join_Cpu_Ratio> ratios;
  for (const bool busy : {false, true}) {
    std::unique_ptr<Burners> burners;
    if (busy) burners = std::make_unique<Burners>(BURNERS);
    const char* const load = busy ? "busy" : "quiet";
    if (!run_join_cpu_rounds(control, 1, rounds, load, ratios)) return false;
    for (int count : JOIN_CPU_COUNTS) {
      if (!run_join_cpu_rounds(folder, count, rounds, load, ratios)) return false;
    }
  }
  for (const Join_Cpu_Ratio& r : ratios) {
    std::printf(
        "%-16s %-24s CPU-time ratio engine/ffmpeg %.2f (goal <= 1.1), the encode alone "
        "%.2f; wall-time ratio %.2f\n",
        r.load.c_str(), (r.what + ":").c_str(), r.whole, r.encode, r.wall);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  av_log_set_level(AV_LOG_ERROR);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  const std::string mode = argc > 1 ? argv[1] : "";
  // The join runs' own processes, started by run_joins.
  if (mode == "join-child" && argc > 4)
    return join_child(std::atoi(argv[2]), argv[3], argv[4], argc > 5 ? argv[5] : nullptr);
  if (mode == "clear-child" && argc > 3) return clear_child(argv[2], argv[3]);
  // No arguments: the ratios over 5 rounds, a 10-minute project's memory
  // growth, the joins' memory, then their processor time.
  const bool long_only = mode == "long";
  const bool joins = mode.empty() || mode == "joins";
  const bool join_cpu_only = mode == "join-cpu";
  const int join_cpu_rounds = join_cpu_only  ? (argc > 2 ? std::max(1, std::atoi(argv[2])) : 5)
                              : mode.empty() ? 3
                                             : 0;
  const int rounds = long_only || mode == "joins" || join_cpu_only ? 0
                     : argc > 1                                    ? std::max(1, std::atoi(argv[1]))
                                                                   : 5;
  const int minutes = long_only  ? (argc > 2 ? std::max(1, std::atoi(argv[2])) : 10)
                      : argc > 1 ? 0
                                 : 10;
  char pattern[] = "/tmp/aro-bench-project-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const fs::path folder = pattern;
  set_private_home(folder / "home");
  if (!fs::exists(FONT)) std::printf("note: %s is missing; the subtitle may be refused\n", FONT);

  bool ok = true;
  if (rounds > 0) ok = run_rounds(folder / "ratios", rounds, false);
  if (ok && minutes > 0) {
    g_material = Material{minutes * 60 / CLIPS, 640, 360};
    std::printf("-- a long encode's memory\n");
    ok = run_rounds(folder / "long", 1, true);
  }
  if (ok && joins) ok = run_joins(folder / "joins");
  if (ok && join_cpu_rounds > 0) ok = run_join_cpu(folder / "join-cpu", join_cpu_rounds);
  fs::remove_all(folder);
  return ok ? 0 : 1;
}
