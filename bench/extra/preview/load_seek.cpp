// Loading a video and showing the first picture after a seek, through the
// engine as the window layer drives it, against bare libavformat and
// libavcodec doing the same work in the same run: open the file, read its
// stream information, open the picture decoder, seek to the target, decode
// to the first picture at or after it, scale it to the play window's size
// as the preview's picture graph does (bicubic) and convert it to BGRA.
//
// The engine's side: "multimedia.add_clips" until the project is reported
// loaded, then "multimedia.play_start" at the target until the frame
// receiver gets the target's picture (the cold first seek), then further
// seeks. The bare side: the steps above on one new thread with the
// decoder's threads as the engine's movie decoder opens them, the later
// seeks on the same opened file. The engine opens a file on a worker thread
// (the command thread answers at once), and a player on the bare libraries
// opens it on its own reading thread too; a new thread's first allocations
// find fresh memory, where the main thread would reuse what the rounds
// before it freed (its stream analysis then takes a quarter as long).
// The two sides run in turn, each first in every other round, and each
// starts from memory given back to the system (start_from_given_back_memory);
// the medians and their ratios are printed, and beside them the processor
// time each side spends on load and first picture (all its threads), which
// a machine busy with other work changes far less than the elapsed time,
// the engine's add alone (probing, the decoder and the thumbnail: what each
// added clip costs), and the minor page faults of load and first picture
// (fresh memory, dear on a virtual machine).
// The files: 1080p H.264 with a key picture every 2 s and AAC sound, 20 s,
// made with the ffmpeg tool; and to show what the file's length costs, a
// 1-minute file of small pictures (640x360, the same key pictures and sound)
// and a 2-hour one, the 1-minute file copied 120 times over (stream copy:
// made in seconds), whose seeks go to its middle hour. Prints figures,
// per file, and the ratios of the 2-hour file's load to the 1-minute
// file's; checks nothing. The files live in a temporary folder for the run.
//
// Usage: bench_load_seek [ROUNDS, 11] [SIDE: both, engine, bare] [SEEKS, 5]
//                        [FILE: all, 20s, 1min, 2h]
// One side alone with fewer seeks is for a profiler (valgrind --tool=callgrind
// counts instructions, which a busy machine does not change): SEEKS 1 is the
// load and the first picture only, SEEKS 0 the load alone.

#include <malloc.h>
#include <stdlib.h>

#include <QImage>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/extra/multimedia/tool_run.h"
#include "common/io/memory_buffer.h"
#include "common/json/json_document.h"
#include "common/media/itransfer_live.h"
#include "common/text/text_convert.h"
#include "services/multimedia/decoder/movie_decoder2.h"
#include "services/multimedia/media/av_handles.h"
#include "bench/extra/preview/engine_clip.h"
#include "services/multimedia/module/manager.h"
#include "services/multimedia/module/reply_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace {

namespace mm = mev::svc::multimedia;
namespace fs = std::filesystem;
using bench_preview::request;
using Clock = std::chrono::steady_clock;

constexpr int64_t SECOND_US = 1000000;
constexpr int64_t FRAME_US = 40000;
constexpr int PLAY_WIDTH = 960;
constexpr int PLAY_HEIGHT = 540;
constexpr auto TIMEOUT = std::chrono::seconds(20);
// The first target (cold) and the later ones.
const std::vector<double> TARGETS = {7.3, 13.9, 3.1, 16.04, 9.9};

// A file of the run: what it is called in the figures, where it is and
// where its seeks go (TARGETS after seek_base_us).
struct Bench_File {
  std::string label;
  fs::path path;
  int64_t seek_base_us = 0;
};

double ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Each side's round starts with nothing free held in the process's memory
// pools: as a program that has just started, or one that gave its memory
// back when its project was cleared (the engine does). Without this the
// side after the engine's round (whose end gives its memory back) starts
// cold and the side after bare's finds bare's freed pages: its file opening
// alone (the index of a long file) then varies by half.
void start_from_given_back_memory() { malloc_trim(0); }

// The pictures the receiver gets; waits for one within a frame of a target.
class Receiver : public ITransferLive {
 public:
  void transferFrame(QImage*, int* time) override {
    const int64_t time_us = static_cast<int64_t>(static_cast<uint32_t>(time[0])) |
                            (static_cast<int64_t>(time[1]) << 32);
    const auto now = Clock::now();
    std::lock_guard<std::mutex> guard(lock_);
    if (got_ || time_us < target_us_ || time_us >= target_us_ + FRAME_US) return;
    got_ = true;
    at_ = now;
    cpu_ms_ = bench_preview::process_cpu_ms();
    faults_ = bench_preview::process_minor_faults();
    cond_.notify_all();
  }
  void arm(int64_t target_us) {
    std::lock_guard<std::mutex> guard(lock_);
    got_ = false;
    target_us_ = target_us;
  }
  bool wait(Clock::time_point& at, double& cpu_ms, long& faults) {
    std::unique_lock<std::mutex> lock(lock_);
    if (!cond_.wait_for(lock, TIMEOUT, [&] { return got_; })) return false;
    at = at_;
    cpu_ms = cpu_ms_;
    faults = faults_;
    return true;
  }

 private:
  std::mutex lock_;
  std::condition_variable cond_;
  bool got_ = false;
  int64_t target_us_ = 0;
  Clock::time_point at_;
  double cpu_ms_ = 0;
  long faults_ = 0;
};

struct Figures {
  double load_and_first_ms = -1;      // open (add) and the first picture after the first seek
  double load_and_first_cpu_ms = -1;  // the processor time of the same, every thread
  long load_and_first_faults = -1;    // the minor page faults of the same, every thread
  double add_ms = -1;                 // the engine's add alone: probe, decoder and thumbnail
  std::vector<double> later_ms;       // first pictures after the later seeks
};

Figures engine_round(const Bench_File& file, size_t seeks) {
  start_from_given_back_memory();
  Figures figures;
  mm::Manager manager;
  Receiver receiver;
  Clock::time_point t0;
  double cpu0 = 0;
  long faults0 = 0;
  const bool loaded = bench_preview::open_with_clip(
      manager, static_cast<ITransferLive*>(&receiver), PLAY_WIDTH, PLAY_HEIGHT, file.path,
      std::chrono::duration_cast<std::chrono::milliseconds>(TIMEOUT), &t0, &cpu0, &faults0);
  if (loaded) figures.add_ms = ms_between(t0, Clock::now());
  for (size_t i = 0; loaded && i < seeks; ++i) {
    const int64_t target_us = file.seek_base_us + static_cast<int64_t>(TARGETS[i] * SECOND_US);
    receiver.arm(target_us);
    const auto s0 = Clock::now();
    if (request(manager, "multimedia.play_start",
                L"{\"start_pos\":\"" + std::to_wstring(target_us) + L"\",\"end_pos\":\"-1\"}") !=
        L"confirm")
      break;
    Clock::time_point shown;
    double cpu = 0;
    long faults = 0;
    if (!receiver.wait(shown, cpu, faults)) break;
    if (i == 0) {
      figures.load_and_first_ms = ms_between(t0, shown);
      figures.load_and_first_cpu_ms = cpu - cpu0;
      figures.load_and_first_faults = faults - faults0;
    } else {
      figures.later_ms.push_back(ms_between(s0, shown));
    }
  }
  request(manager, "multimedia.play_stop", L"{}");
  request(manager, "multimedia.set_livewindow", L"{\"ptr_addr\":\"0\"}");
  manager.on_stop();
  return figures;
}

// The bare libraries: open, analyse, open the picture decoder, then per
// target seek, decode to the target's picture and convert it.
Figures bare_round(const Bench_File& file, size_t seeks) {
  Figures figures;
  const double cpu0 = bench_preview::process_cpu_ms();
  const long faults0 = bench_preview::process_minor_faults();
  const auto t0 = Clock::now();
  AVFormatContext* raw = nullptr;
  if (avformat_open_input(&raw, file.path.c_str(), nullptr, nullptr) < 0) return figures;
  mm::Input_Ptr input(raw);
  if (avformat_find_stream_info(raw, nullptr) < 0) return figures;
  const int index = av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (index < 0) return figures;
  AVStream* stream = raw->streams[index];
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  mm::Codec_Context_Ptr context(avcodec_alloc_context3(codec));
  avcodec_parameters_to_context(context.get(), stream->codecpar);
  context->pkt_timebase = stream->time_base;
  AVDictionary* options = nullptr;
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  av_dict_set_int(&options, "threads", std::min(cores, mm::CMovieDecoder2::MAX_VIDEO_THREADS), 0);
  const int opened = avcodec_open2(context.get(), codec, &options);
  av_dict_free(&options);
  if (opened < 0) return figures;
  mm::Packet_Ptr packet(av_packet_alloc());
  mm::Av_Frame_Ptr frame(av_frame_alloc());
  SwsContext* scaler = nullptr;
  QImage picture(PLAY_WIDTH, PLAY_HEIGHT, QImage::Format_ARGB32);

  for (size_t i = 0; i < seeks; ++i) {
    const auto s0 = Clock::now();
    const int64_t target_us = file.seek_base_us + static_cast<int64_t>(TARGETS[i] * SECOND_US);
    const int64_t target = av_rescale_q(target_us, AVRational{1, 1000000}, stream->time_base);
    avcodec_flush_buffers(context.get());
    if (av_seek_frame(raw, index, target, AVSEEK_FLAG_BACKWARD) < 0) break;
    bool shown = false;
    while (!shown && av_read_frame(raw, packet.get()) >= 0) {
      if (packet->stream_index == index) avcodec_send_packet(context.get(), packet.get());
      av_packet_unref(packet.get());
      while (!shown && avcodec_receive_frame(context.get(), frame.get()) == 0) {
        if (frame->best_effort_timestamp >= target) {
          scaler = sws_getCachedContext(
              scaler, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
              PLAY_WIDTH, PLAY_HEIGHT, AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr, nullptr);
          uint8_t* planes[4] = {picture.bits(), nullptr, nullptr, nullptr};
          int lines[4] = {static_cast<int>(picture.bytesPerLine()), 0, 0, 0};
          sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, lines);
          shown = true;
        }
        av_frame_unref(frame.get());
      }
    }
    if (!shown) break;
    const auto now = Clock::now();
    if (i == 0) {
      figures.load_and_first_ms = ms_between(t0, now);
      figures.load_and_first_cpu_ms = bench_preview::process_cpu_ms() - cpu0;
      figures.load_and_first_faults = bench_preview::process_minor_faults() - faults0;
    } else {
      figures.later_ms.push_back(ms_between(s0, now));
    }
  }
  sws_freeContext(scaler);
  return figures;
}

Figures bare_round_on_new_thread(const Bench_File& file, size_t seeks) {
  start_from_given_back_memory();
  Figures figures;
  std::thread reader([&] { figures = bare_round(file, seeks); });
  reader.join();
  return figures;
}

// Makes the files of the run (which: all, or one label) in folder; none when
// the ffmpeg tool fails.
std::vector<Bench_File> make_files(const fs::path& folder, const std::string& which) {
  const auto run = [](std::vector<std::string> args) {
    std::vector<std::string> command = {"ffmpeg", "-hide_banner", "-nostdin",
                                        "-y",     "-loglevel",    "error"};
    command.insert(command.end(), args.begin(), args.end());
    return aro::bench::run_tool(command).ok;
  };
  // quality: the encoder's options that keep the long file small, or none.
  const auto made = [&](const fs::path& path, const std::string& size, int seconds,
                        std::vector<std::string> quality) {
    const std::string length = std::to_string(seconds);
    std::vector<std::string> args = {
        "-f",       "lavfi",
        "-i",       "testsrc2=size=" + size + ":rate=25:duration=" + length,
        "-f",       "lavfi",
        "-i",       "sine=frequency=440:sample_rate=44100:duration=" + length,
        "-c:v",     "libx264",
        "-pix_fmt", "yuv420p",
        "-g",       "50",
        "-c:a",     "aac",
        "-shortest"};
    args.insert(args.end(), quality.begin(), quality.end());
    args.push_back(path.string());
    return run(args);
  };
  std::vector<Bench_File> files;
  if (which == "all" || which == "20s") {
    Bench_File file{"20s", folder / "gop2s_1080p.mp4", 0};
    if (!made(file.path, "1920x1080", 20, {})) return {};
    files.push_back(file);
  }
  if (which == "all" || which == "1min" || which == "2h") {
    Bench_File minute{"1min", folder / "gop2s_360p_1min.mp4", 0};
    // About 2.6 MB a minute: 320 MB for the 2-hour file.
    if (!made(minute.path, "640x360", 60, {"-preset", "veryfast", "-crf", "32", "-b:a", "32k"}))
      return {};
    if (which != "2h") files.push_back(minute);
    if (which != "1min") {
      // The minute 120 times over, by the concat reader: a copy, no encode.
      const fs::path list = folder / "two_hours.txt";
      {
        std::FILE* out = std::fopen(list.c_str(), "w");
        if (out == nullptr) return {};
        for (int i = 0; i < 120; ++i) std::fprintf(out, "file '%s'\n", minute.path.c_str());
        std::fclose(out);
      }
      Bench_File hours{"2h", folder / "gop2s_360p_2h.mp4", 3600 * SECOND_US};
      if (!run({"-f", "concat", "-safe", "0", "-i", list.string(), "-c", "copy",
                hours.path.string()}))
        return {};
      files.push_back(hours);
    }
  }
  return files;
}

// The medians of one file's rounds.
struct Medians {
  double engine_first = 0;
  double bare_first = 0;
};

Medians run_file(const Bench_File& file, int rounds, size_t seeks) {
  std::printf("\n%s: %s\n", file.label.c_str(), file.path.filename().c_str());
  std::printf(
      "round  engine load+first  bare load+first  engine later  bare later  "
      "engine cpu  bare cpu (ms)\n");
  std::vector<double> engine_first, bare_first, engine_later, bare_later, engine_cpu, bare_cpu;
  std::vector<double> engine_add, engine_faults, bare_faults;
  for (int round = 0; round < rounds; ++round) {
    // Each side goes first in every other round: the side that follows
    // finds the process's memory already grown by the one before.
    Figures engine, bare;
    if (round % 2 == 0) {
      engine = engine_round(file, seeks);
      bare = bare_round_on_new_thread(file, seeks);
    } else {
      bare = bare_round_on_new_thread(file, seeks);
      engine = engine_round(file, seeks);
    }
    if (engine.load_and_first_ms < 0 || bare.load_and_first_ms < 0) {
      std::printf("%5d  no picture\n", round + 1);
      continue;
    }
    engine_first.push_back(engine.load_and_first_ms);
    bare_first.push_back(bare.load_and_first_ms);
    const double e_later = median(engine.later_ms);
    const double b_later = median(bare.later_ms);
    engine_later.push_back(e_later);
    bare_later.push_back(b_later);
    engine_cpu.push_back(engine.load_and_first_cpu_ms);
    engine_add.push_back(engine.add_ms);
    bare_cpu.push_back(bare.load_and_first_cpu_ms);
    engine_faults.push_back(static_cast<double>(engine.load_and_first_faults));
    bare_faults.push_back(static_cast<double>(bare.load_and_first_faults));
    std::printf("%5d  %17.1f  %15.1f  %12.1f  %10.1f  %10.1f  %8.1f\n", round + 1,
                engine.load_and_first_ms, bare.load_and_first_ms, e_later, b_later,
                engine.load_and_first_cpu_ms, bare.load_and_first_cpu_ms);
  }
  Medians medians;
  if (engine_first.empty()) return medians;
  medians.engine_first = median(engine_first);
  medians.bare_first = median(bare_first);
  std::printf(
      "%s median load + first picture after a seek: engine %.1f ms, bare %.1f ms: %.2fx "
      "(goal <= 1.2x)\n",
      file.label.c_str(), medians.engine_first, medians.bare_first,
      medians.engine_first / medians.bare_first);
  std::printf("%s median later seeks: engine %.1f ms, bare %.1f ms: %.2fx\n", file.label.c_str(),
              median(engine_later), median(bare_later), median(engine_later) / median(bare_later));
  std::printf(
      "%s median processor time of load + first picture: engine %.1f ms, bare %.1f ms: %.2fx\n",
      file.label.c_str(), median(engine_cpu), median(bare_cpu),
      median(engine_cpu) / median(bare_cpu));
  std::printf("%s median engine add (probe, decoder and thumbnail): %.1f ms\n", file.label.c_str(),
              median(engine_add));
  std::printf(
      "%s median minor page faults of load + first picture (fresh memory): engine %.0f, bare "
      "%.0f\n",
      file.label.c_str(), median(engine_faults), median(bare_faults));
  return medians;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
  const std::string side = argc > 2 ? argv[2] : "both";
  const size_t seeks =
      argc > 3 ? std::min<size_t>(std::max(0, std::atoi(argv[3])), TARGETS.size()) : TARGETS.size();
  const std::string which = argc > 4 ? argv[4] : "all";
  if ((side != "both" && side != "engine" && side != "bare") ||
      (which != "all" && which != "20s" && which != "1min" && which != "2h")) {
    std::printf("usage: bench_load_seek [ROUNDS] [both|engine|bare] [SEEKS] [all|20s|1min|2h]\n");
    return 2;
  }
  char folder_template[] = "/tmp/aro_bench_load_seek_XXXXXX";
  if (!mkdtemp(folder_template)) return 0;
  const fs::path folder = folder_template;
  const std::vector<Bench_File> files = make_files(folder, which);
  if (files.empty()) {
    std::printf("cannot make the test files with the ffmpeg tool\n");
    fs::remove_all(folder);
    return 0;
  }
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  std::printf(
      "files: 20s 1920x1080, 1min and 2h 640x360; H.264, 25 fps, key picture every 2 s, AAC; "
      "play window %dx%d\n",
      PLAY_WIDTH, PLAY_HEIGHT);
  if (side != "both") {
    // One side alone, for a profiler.
    for (const Bench_File& file : files) {
      for (int round = 0; round < rounds; ++round) {
        const Figures figures =
            side == "engine" ? engine_round(file, seeks) : bare_round_on_new_thread(file, seeks);
        std::printf(
            "%s %5d  %s load+first %.1f ms, cpu %.1f ms, faults %ld, later %.1f ms, add %.1f ms\n",
            file.label.c_str(), round + 1, side.c_str(), figures.load_and_first_ms,
            figures.load_and_first_cpu_ms, figures.load_and_first_faults, median(figures.later_ms),
            figures.add_ms);
      }
    }
    fs::remove_all(folder);
    return 0;
  }
  std::map<std::string, Medians> medians;
  for (const Bench_File& file : files) medians[file.label] = run_file(file, rounds, seeks);
  const auto minute = medians.find("1min");
  const auto hours = medians.find("2h");
  if (minute != medians.end() && hours != medians.end() && minute->second.bare_first > 0 &&
      hours->second.bare_first > 0) {
    // What each further minute of file adds to the load and first picture.
    const double minutes = 119;
    std::printf(
        "\nload + first picture per minute of file (2h less 1min): engine %.2f ms, bare %.2f ms\n",
        (hours->second.engine_first - minute->second.engine_first) / minutes,
        (hours->second.bare_first - minute->second.bare_first) / minutes);
    std::printf(
        "load + first picture against bare: 1min %.2fx, 2h %.2fx (goal: 2h <= 1.2x, not growing "
        "with the length)\n",
        minute->second.engine_first / minute->second.bare_first,
        hours->second.engine_first / hours->second.bare_first);
  }
  fs::remove_all(folder);
  return 0;
}
