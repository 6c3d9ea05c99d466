// The add of a big joined camera file: two 15-minute 1080p recordings
// joined byte for byte (cat), the second's clock starting again (about
// 2 GB, made once with the ffmpeg tool and kept under /tmp). Each add is a
// probe of the file in a fresh process (nothing remembered from the one
// before), its processor time (user and system, all its threads) held
// against ffprobe's reading every packet of the same file
// (`ffprobe -count_packets`) and against ffprobe's own look at it; the
// sides alternate over several rounds and medians are printed with the
// load beside them, with what the transport walk alone costs and what
// reading the file's bytes and nothing more costs (the floor of any reading
// of the whole file). Then the add is made again and again on a machine
// made slow (four more cores kept busy; then on one core beside a process
// that keeps that core busy), and each length found is printed: it must be
// the same every time. Prints figures; checks nothing.
// Usage: bench_multimedia_joined_add [ROUNDS, 5] [FOLDER, /tmp/aro-bench-joined]

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>
#include <sys/resource.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/extra/multimedia/burners.h"
#include "bench/extra/multimedia/tool_run.h"
#include "services/multimedia/media/media_probe.h"
#include "services/multimedia/media/transport_walk.h"

namespace {

namespace fs = std::filesystem;
namespace mm = mev::svc::multimedia;
using aro::bench::Burners;
using aro::bench::load_average;
using aro::bench::median;
using aro::bench::run_tool;
using aro::bench::Tool_Run;

constexpr int RECORDING_S = 900;
constexpr int SEGMENT_S = 10;
constexpr int BURNERS = 4;
constexpr int SLOW_ADDS = 5;

std::string self_path() { return fs::read_symlink("/proc/self/exe").string(); }

// One recording of RECORDING_S seconds: 1080p at 25 pictures a second,
// H.264 at a camera's rate, AAC sound; its own pattern and tone. A segment
// of SEGMENT_S is coded and then repeated by stream copy (its times going
// on), which costs the machine next to nothing.
bool make_recording(const fs::path& out, int index) {
  if (fs::exists(out)) return true;
  const fs::path segment = out.string() + ".segment.ts";
  const fs::path part = out.string() + ".part";
  const bool made =
      run_tool({"ffmpeg",
                "-hide_banner",
                "-nostdin",
                "-y",
                "-f",
                "lavfi",
                "-i",
                std::string("testsrc2=size=1920x1080:rate=25") + (index == 0 ? "" : ",negate"),
                "-f",
                "lavfi",
                "-i",
                "sine=frequency=" + std::to_string(440 + 220 * index) + ":sample_rate=48000",
                "-t",
                std::to_string(SEGMENT_S),
                "-c:v",
                "libx264",
                "-preset",
                "ultrafast",
                "-b:v",
                "9M",
                "-g",
                "50",
                "-c:a",
                "aac",
                "-f",
                "mpegts",
                segment.string()})
          .ok &&
      run_tool({"ffmpeg", "-hide_banner", "-nostdin", "-y", "-stream_loop", "-1", "-i",
                segment.string(), "-c", "copy", "-t", std::to_string(RECORDING_S), "-f", "mpegts",
                part.string()})
          .ok;
  std::error_code error;
  fs::remove(segment, error);
  if (!made) return false;
  fs::rename(part, out);
  return true;
}

bool make_joined(const fs::path& folder, fs::path& joined) {
  fs::create_directories(folder);
  joined = folder / "joined_2x15min.ts";
  if (fs::exists(joined)) return true;
  const fs::path first = folder / "first.ts";
  const fs::path second = folder / "second.ts";
  if (!make_recording(first, 0) || !make_recording(second, 1)) return false;
  const fs::path part = joined.string() + ".part";
  std::FILE* out = std::fopen(part.c_str(), "wb");
  if (out == nullptr) return false;
  std::vector<char> buffer(1 << 20);
  bool ok = true;
  for (const fs::path& from : {first, second}) {
    std::FILE* in = std::fopen(from.c_str(), "rb");
    if (in == nullptr) {
      ok = false;
      break;
    }
    size_t got = 0;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), in)) > 0)
      ok = ok && std::fwrite(buffer.data(), 1, got, out) == got;
    std::fclose(in);
  }
  ok = std::fclose(out) == 0 && ok;
  if (ok) fs::rename(part, joined);
  return ok;
}

double own_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return aro::bench::cpu_seconds(usage);
}

// The child: probes the file and writes the length found (µs) to `report`,
// and the processor time of the probe alone (the program's start, its
// libraries loaded, is no part of an add in the running program).
int probe_child(const std::string& file, const std::string& report) {
  mm::MediaProbe probe;
  const double before = own_cpu_seconds();
  const int r = probe.probe(file);
  const double probe_cpu = own_cpu_seconds() - before;
  std::FILE* out = std::fopen(report.c_str(), "w");
  if (out == nullptr) return 1;
  std::fprintf(out, "%d %lld %d %.6f\n", r, static_cast<long long>(probe.duration_us),
               probe.damaged ? 1 : 0, probe_cpu);
  std::fclose(out);
  return r == 0 ? 0 : 1;
}

// The child's other reading: the floor under the walk (the file's bytes
// read into one buffer and nothing done with them), then the transport
// walk alone; the processor time of each, written to `report`.
int parts_child(const std::string& file, const std::string& report) {
  double before = own_cpu_seconds();
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 1;
  std::vector<uint8_t> buffer(size_t{1} << 20);
  while (::read(fd, buffer.data(), buffer.size()) > 0) {
  }
  ::close(fd);
  const double read_cpu = own_cpu_seconds() - before;
  before = own_cpu_seconds();
  const mm::Transport_Reading reading = mm::walk_transport_file(file, -1, -1);
  const double walk_cpu = own_cpu_seconds() - before;
  std::FILE* out = std::fopen(report.c_str(), "w");
  if (out == nullptr) return 1;
  std::fprintf(out, "%.6f %.6f %zu\n", read_cpu, walk_cpu, reading.recordings.size());
  std::fclose(out);
  return reading.whole ? 0 : 1;
}

struct Parts {
  double read_cpu_seconds = 0;
  double walk_cpu_seconds = 0;
};

Parts parts(const fs::path& file, const fs::path& folder) {
  const fs::path report = folder / "parts.txt";
  fs::remove(report);
  run_tool({self_path(), "parts-child", file.string(), report.string()}, false);
  Parts p;
  if (std::FILE* in = std::fopen(report.c_str(), "r")) {
    size_t recordings = 0;
    if (std::fscanf(in, "%lf %lf %zu", &p.read_cpu_seconds, &p.walk_cpu_seconds, &recordings) != 3)
      p = Parts{};
    std::fclose(in);
  }
  return p;
}

struct Add {
  Tool_Run run;
  long long duration_us = -1;
  bool damaged = false;
  double probe_cpu_seconds = 0;  // the probe's own, without the process's start
};

// An add in a fresh process; with one_core, on core 0 alone (where a
// Core_Burner keeps it busy).
Add add(const fs::path& file, const fs::path& folder, bool one_core) {
  const fs::path report = folder / "probe.txt";
  fs::remove(report);
  std::vector<std::string> args = {self_path(), "probe-child", file.string(), report.string()};
  if (one_core) args.insert(args.begin(), {"taskset", "-c", "0"});
  Add a;
  a.run = run_tool(args, false);
  if (std::FILE* in = std::fopen(report.c_str(), "r")) {
    int r = -1;
    int damaged = 0;
    if (std::fscanf(in, "%d %lld %d %lf", &r, &a.duration_us, &damaged, &a.probe_cpu_seconds) !=
            4 ||
        r != 0)
      a.duration_us = -1;
    a.damaged = damaged != 0;
    std::fclose(in);
  }
  return a;
}

// A process that keeps core 0 busy while it lives.
class Core_Burner {
 public:
  Core_Burner() {
    pid_ = fork();
    if (pid_ == 0) {
      cpu_set_t set;
      CPU_ZERO(&set);
      CPU_SET(0, &set);
      sched_setaffinity(0, sizeof set, &set);
      volatile unsigned long spins = 0;
      for (;;) spins = spins + 1;
    }
  }
  ~Core_Burner() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  Core_Burner(const Core_Burner&) = delete;
  Core_Burner& operator=(const Core_Burner&) = delete;

 private:
  pid_t pid_ = -1;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "probe-child") return probe_child(argv[2], argv[3]);
  if (argc == 4 && std::string(argv[1]) == "parts-child") return parts_child(argv[2], argv[3]);
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const fs::path folder = argc > 2 ? fs::path(argv[2]) : fs::path("/tmp/aro-bench-joined");
  fs::path file;
  std::printf("making (or finding) two %d s 1080p recordings joined by cat in %s\n", RECORDING_S,
              folder.c_str());
  std::fflush(stdout);
  if (!make_joined(folder, file)) {
    std::printf("could not make the file (is ffmpeg installed? room under %s?)\n", folder.c_str());
    return 1;
  }
  const double gib = static_cast<double>(fs::file_size(file)) / (1 << 30);
  std::printf("%s: %.2f GiB\n", file.c_str(), gib);
  std::printf("-- processor time of an add against ffprobe, %d rounds, the sides alternating\n",
              rounds);
  std::vector<double> engine, probe_only, packets, look, loads, bare_read, walk;
  std::vector<long long> lengths;
  for (int round = 0; round < rounds; ++round) {
    const auto run_engine = [&] {
      const Add a = add(file, folder, false);
      engine.push_back(a.run.cpu_seconds);
      probe_only.push_back(a.probe_cpu_seconds);
      lengths.push_back(a.duration_us);
      return a;
    };
    const auto run_ffprobe = [&] {
      const Tool_Run counted =
          run_tool({"ffprobe", "-v", "error", "-count_packets", "-show_entries",
                    "stream=nb_read_packets", "-of", "csv", file.string()});
      const Tool_Run looked = run_tool({"ffprobe", "-v", "error", "-show_format", file.string()});
      packets.push_back(counted.cpu_seconds);
      look.push_back(looked.cpu_seconds);
    };
    Add a;
    if (round % 2 == 0) {
      a = run_engine();
      run_ffprobe();
    } else {
      run_ffprobe();
      a = run_engine();
    }
    const Parts p = parts(file, folder);
    bare_read.push_back(p.read_cpu_seconds);
    walk.push_back(p.walk_cpu_seconds);
    loads.push_back(load_average());
    std::printf(
        "round %d (load %.1f): add %.2f s CPU (the probe alone %.2f s; %.2f s wall), length "
        "%.3f s%s; ffprobe -count_packets %.2f s CPU; ffprobe %.2f s CPU; the walk alone %.2f s "
        "CPU, a bare read of the file %.2f s CPU\n",
        round + 1, loads.back(), engine.back(), probe_only.back(), a.run.seconds,
        a.duration_us / 1e6, a.damaged ? " (marked damaged)" : "", packets.back(), look.back(),
        walk.back(), bare_read.back());
    std::fflush(stdout);
  }
  std::printf(
      "medians (load %.1f): add %.2f s CPU; ffprobe -count_packets %.2f s CPU (ratio %.2f); "
      "ffprobe %.2f s CPU (ratio %.2f)\n",
      median(loads), median(engine), median(packets), median(engine) / median(packets),
      median(look), median(engine) / median(look));
  std::printf(
      "medians (load %.1f), the probe alone in its process: %.2f s CPU; against ffprobe "
      "-count_packets %.2f, against ffprobe %.2f\n",
      median(loads), median(probe_only), median(probe_only) / median(packets),
      median(probe_only) / median(look));
  std::printf(
      "medians (load %.1f): the walk alone %.2f s CPU; a bare read of the file %.2f s CPU\n",
      median(loads), median(walk), median(bare_read));

  std::printf("-- the length found on a machine made slow, %d adds each\n", SLOW_ADDS);
  for (const bool one_core : {false, true}) {
    std::unique_ptr<Burners> burners;
    std::unique_ptr<Core_Burner> core;
    if (one_core) {
      core = std::make_unique<Core_Burner>();
    } else {
      burners = std::make_unique<Burners>(BURNERS);
    }
    for (int i = 0; i < SLOW_ADDS; ++i) {
      const Add a = add(file, folder, one_core);
      lengths.push_back(a.duration_us);
      std::printf("%s (load %.1f): add %d: length %.3f s, %.2f s CPU, %.2f s wall\n",
                  one_core ? "one core beside a burner" : "four more cores busy", load_average(),
                  i + 1, a.duration_us / 1e6, a.run.cpu_seconds, a.run.seconds);
      std::fflush(stdout);
    }
  }
  const bool same = std::all_of(lengths.begin(), lengths.end(),
                                [&](long long l) { return l == lengths.front() && l > 0; });
  std::printf("the same length on every add (%zu adds): %s (%.3f s)\n", lengths.size(),
              same ? "yes" : "NO", lengths.front() / 1e6);
  return 0;
}
