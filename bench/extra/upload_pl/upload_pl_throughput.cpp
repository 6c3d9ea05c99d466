// Uploads a file through mev_upload_pl to the simulated piece gateway on
// loopback (upload request to finish: the whole-file digest and the digest
// query before the first piece, pieces with their MD5s, at most three in
// flight, the finish call), and the same bytes in pieces of the same size
// with three curl processes, each sending its share of the pieces over its
// kept connection: the upload request, the digests as a script takes them
// (md5sum over the file beside md5sum over the pieces) and the digest
// query, one POST per piece with the same query and head lines, and the
// finish. The gateway does the same work for both. The sides take turns to
// go first, round after round (at least five); prints the load, the
// medians of bytes per second with their range, the ratio (goal: at least
// 0.95), the figure of curl's pieces and finish alone, and the plug-in
// process's peak memory growth against its budget (three pieces in flight
// + 16 MiB); the plug-in runs in a child process so that its memory is
// measured alone. Says when curl's figure is too low for a baseline (the
// machine too busy to compare). Prints figures only.
//
//   bench_upload_pl [size_mib] [piece_bytes] [rounds]

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/extra/md5sums.h"
#include "bench/extra/upload_pl/plugin_driver.h"
#include "common/fs/digest.h"
#include "common/platform/process.h"
#include "common/text/text_convert.h"
#include "tools/sitesim/site_sim.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr char k_version[] = "2.0.1.1200";
constexpr char k_app_key[] = "b93e05d8a2c7f610";
constexpr int k_workers = 3;

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool make_file(const std::string& path, uint64_t size) {
  std::ofstream out(path, std::ios::binary);
  std::mt19937_64 random(42);
  std::vector<uint64_t> block(1 << 17);
  for (uint64_t written = 0; written < size;) {
    for (auto& v : block) v = random();
    const uint64_t n = std::min<uint64_t>(size - written, block.size() * sizeof(uint64_t));
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
    written += n;
  }
  return static_cast<bool>(out);
}

// ---- the plug-in's side (a child process) ----

// Child: uploads the file, says when it begins ("added"), and once the
// task finished prints its peak memory growth ("peak <KiB>").
int run_child(const char* file) {
  upl_bench::Plugin plugin;
  if (!plugin.load(ARO_UPLOAD_PL_PLUGIN)) return 3;
  const std::wstring payload = L"{\"tasks\":[{\"file_name\":\"" + bo::common::to_wide(file) +
                               L"\",\"info_title\":\"bench\"}]}";
  upl_bench::reset_peak();
  const long base = upl_bench::status_kib("VmRSS:");
  std::printf("added\n");
  std::fflush(stdout);
  plugin.command("add", payload);
  // The host's pulse, every 1.5 s, until the task is no longer uploading.
  const auto give_up = Clock::now() + std::chrono::minutes(10);
  while (Clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    plugin.send("internal.pulse");
    const int state = plugin.last_state.load();
    if (state == 2 || state == 3 || state == 8) break;
  }
  std::printf("peak %ld state %d\n", upl_bench::status_kib("VmHWM:") - base,
              plugin.last_state.load());
  std::fflush(stdout);
  plugin.stop();
  return 0;
}

struct Plugin_Run {
  double seconds = -1;
  long peak_kib = -1;
};

std::string read_line(int fd) {
  std::string line;
  char c;
  while (::read(fd, &c, 1) == 1 && c != '\n') line.push_back(c);
  return line;
}

Plugin_Run plugin_upload(sitesim::Site_Sim& sim, const char* self, const std::string& file,
                         uint64_t piece_bytes) {
  sim.reset();
  sim.set_value("site2.piece_size", std::to_string(piece_bytes));
  Plugin_Run run;
  bo::platform::Child_Start start;
  start.argv = {self, "child", file};
  start.die_with_parent = true;
  int pid = 0, out = -1;
  if (bo::platform::start_child_captured(start, 0, &pid, &out) != 0) return run;
  std::string line;
  while ((line = read_line(out)) != "added" && !line.empty()) {
  }
  const auto begin = Clock::now();
  std::string item;
  const auto give_up = begin + std::chrono::minutes(10);
  while (Clock::now() < give_up) {
    if (item.empty()) {
      const auto progress = sim.journal().find(sitesim::Peer::site2, "/progress");
      if (!progress.empty()) item = progress.front().query_param("iid");
    } else if (sim.value("site2.finished." + item) == "1") {
      run.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  while (!(line = read_line(out)).empty()) {
    if (line.rfind("peak ", 0) == 0) run.peak_kib = std::strtol(line.c_str() + 5, nullptr, 10);
  }
  ::close(out);
  int status = 0;
  bo::platform::wait_child(pid, 60000, &status);
  return run;
}

// ---- curl's side ----

struct Pieces {
  std::vector<std::string> files;
  std::vector<std::string> md5s;
  std::string file_md5;
  uint64_t size = 0;
};

// md5sum over the file beside md5sum over the pieces: the digests by path,
// empty when one of the runs failed.
std::map<std::string, std::string> md5sums(const std::string& file, const Pieces& pieces) {
  return aro::bench::md5sums({{file}, pieces.files});
}

Pieces cut_pieces(const std::string& file, const std::string& folder, uint64_t piece_bytes) {
  Pieces p;
  std::filesystem::create_directories(folder);
  std::ifstream in(file, std::ios::binary);
  std::vector<char> buffer(piece_bytes);
  for (int i = 0;; ++i) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const std::streamsize n = in.gcount();
    if (n <= 0) break;
    const std::string path = folder + "/" + std::to_string(i);
    std::ofstream(path, std::ios::binary).write(buffer.data(), n);
    p.files.push_back(path);
    p.md5s.push_back(lower(bo::utils::file_md5_hex(path)));
    p.size += static_cast<uint64_t>(n);
  }
  p.file_md5 = lower(bo::utils::file_md5_hex(file));
  return p;
}

std::string json_value(const std::string& json, const std::string& key) {
  const std::size_t at = json.find("\"" + key + "\":\"");
  if (at == std::string::npos) return {};
  const std::size_t from = at + key.size() + 4;
  return json.substr(from, json.find('"', from) - from);
}

// Seconds from the upload request to the finish, and *transfer those of
// the pieces and the finish alone; negative when it failed.
double curl_upload(sitesim::Site_Sim& sim, const std::string& file, const Pieces& pieces,
                   uint64_t piece_bytes, const std::string& folder, double* transfer) {
  *transfer = -1;
  sim.reset();
  sim.set_value("site2.piece_size", std::to_string(piece_bytes));
  const std::string base = "http://" + sim.settings().at("site2_gateway");
  const std::string common = "si=2&ft=json&ver=" + std::string(k_version);
  const std::string config = folder + "/curl.config";
  const auto begin = Clock::now();
  bo::platform::Child_Start start;
  start.argv = {"curl", "-s", "--noproxy", "*",
                base + "/mps3/upreq?appKey=" + k_app_key +
                    "&ft=json&si=2&sid=" + upl_bench::k_user_id + "&ver=" + k_version +
                    "&fs=" + std::to_string(pieces.size)};
  const auto upreq = bo::platform::run_captured(start, 0, 30000, 1 << 16);
  const std::string token = json_value(upreq.output, "token");
  const std::string item = json_value(upreq.output, "itemid");
  const std::string md5query = json_value(upreq.output, "md5queryurl");
  if (token.empty() || item.empty()) return -1;
  const std::string ids = "&tk=" + token + "&iid=" + item + "&fs=" + std::to_string(pieces.size);
  // The digests the protocol needs, taken now, and the digest query.
  const auto digests = md5sums(file, pieces);
  if (digests.empty() || digests.count(file) == 0 || digests.at(file) != pieces.file_md5) {
    return -1;
  }
  for (std::size_t i = 0; i < pieces.files.size(); ++i) {
    if (digests.count(pieces.files[i]) == 0 || digests.at(pieces.files[i]) != pieces.md5s[i]) {
      return -1;
    }
  }
  start.argv = {"curl", "-s", "--noproxy", "*",
                md5query + "?" + common + "&tk=" + token + "&md5=" + digests.at(file)};
  const auto asked = bo::platform::run_captured(start, 0, 30000, 1 << 16);
  if (asked.output.find("\"result\":\"0\"") == std::string::npos) return -1;
  const auto transfer_begin = Clock::now();
  // One configuration per curl process, each with its share of the pieces.
  std::vector<std::string> configs;
  for (int c = 0; c < k_workers; ++c) {
    configs.push_back(config + std::to_string(c));
    std::ofstream out(configs.back());
    // Each piece is streamed from its file as the plug-in sends it
    // ("--data-binary @" would read every piece of the config into memory
    // before the first transfer).
    for (std::size_t i = c; i < pieces.files.size(); i += k_workers) {
      // Options end with each transfer ("next" between two).
      if (i != static_cast<std::size_t>(c)) out << "next\n";
      out << "url = \"" << base << "/upload?" << common << ids << "&bid=" << i
          << "&bmd5=" << pieces.md5s[i] << "\"\n"
          << "upload-file = \"" << pieces.files[i] << "\"\nrequest = \"POST\"\n"
          << "header = \"Agent:MEV/" << k_version << "\"\n"
          << "header = \"Referer: " << base
          << "/v3/gw?method=item.info.get&appKey=qvemra&format=xml&itemCodes=qvemra\"\n"
          << "header = \"Content-Type: application/x-www-form-urlencoded\"\n"
          << "header = \"Expect:\"\n"
          << "output = \"/dev/null\"\n";
    }
  }
  std::vector<int> status(configs.size(), -1);
  {
    std::vector<std::thread> curls;
    for (std::size_t c = 0; c < configs.size(); ++c) {
      curls.emplace_back([&, c] {
        bo::platform::Child_Start piece_start;
        piece_start.argv = {"curl", "-s", "-f", "--noproxy", "*", "-K", configs[c]};
        status[c] = bo::platform::run_captured(piece_start, 0, 600000, 1 << 16).exit_status;
      });
    }
    for (auto& curl : curls) curl.join();
  }
  start.argv = {
      "curl",      "-s",
      "-f",        "--noproxy",
      "*",         "-o",
      "/dev/null", base + "/finish?" + common + ids + "&md5=" + pieces.file_md5 + "&mc=0"};
  const auto sent = bo::platform::run_captured(start, 0, 600000, 1 << 16);
  const auto end = Clock::now();
  if (std::any_of(status.begin(), status.end(), [](int s) { return s != 0; }) ||
      sent.exit_status != 0 || sim.value("site2.finished." + item) != "1") {
    return -1;
  }
  *transfer = std::chrono::duration<double>(end - transfer_begin).count();
  return std::chrono::duration<double>(end - begin).count();
}

double load_per_core() {
  double load = 0;
  std::ifstream("/proc/loadavg") >> load;
  return load / std::max(1u, std::thread::hardware_concurrency());
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "child") return run_child(argv[2]);
  const uint64_t size_mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
  const uint64_t piece_bytes = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 262144;
  const int rounds = std::max(5, argc > 3 ? std::atoi(argv[3]) : 5);
  const uint64_t size = size_mib << 20;

  const std::string dir = upl_bench::make_home("upl");
  if (dir.empty()) return 1;
  sitesim::Site_Sim sim({dir, false});
  if (!sim.start()) {
    std::fprintf(stderr, "sitesim: %s\n", sim.error().c_str());
    return 1;
  }
  auto settings = sim.settings();
  upl_bench::write_settings(std::map<std::string, std::string>(settings.begin(), settings.end()));

  const std::string file = dir + "/upload.bin";
  if (!make_file(file, size)) return 1;
  const Pieces pieces = cut_pieces(file, dir + "/pieces", piece_bytes);

  std::vector<double> curl_s, transfer_s, plugin_s;
  long worst_peak = -1;
  bool failed = false;
  for (int round = 0; round < rounds; ++round) {
    double c = -1, transfer = -1;
    Plugin_Run p;
    // The sides take turns to go first.
    if (round % 2 == 0) {
      c = curl_upload(sim, file, pieces, piece_bytes, dir, &transfer);
      p = plugin_upload(sim, argv[0], file, piece_bytes);
    } else {
      p = plugin_upload(sim, argv[0], file, piece_bytes);
      c = curl_upload(sim, file, pieces, piece_bytes, dir, &transfer);
    }
    std::printf(
        "round %d: curl %.2f s (pieces and finish %.2f s), plug-in %.2f s, plug-in peak "
        "memory growth %ld KiB\n",
        round + 1, c, transfer, p.seconds, p.peak_kib);
    failed = failed || c <= 0 || p.seconds <= 0;
    curl_s.push_back(c);
    transfer_s.push_back(transfer);
    plugin_s.push_back(p.seconds);
    worst_peak = std::max(worst_peak, p.peak_kib);
  }
  sim.stop();
  std::filesystem::remove_all(dir);

  const double mib = static_cast<double>(size) / (1 << 20);
  const double budget_mib = k_workers * static_cast<double>(piece_bytes) / (1 << 20) + 16;
  std::printf("file %llu MiB, pieces of %llu bytes, medians of %d rounds; load %.2f a core\n",
              static_cast<unsigned long long>(size_mib),
              static_cast<unsigned long long>(piece_bytes), rounds, load_per_core());
  if (failed) {
    std::printf("a run failed\n");
    return 1;
  }
  const auto rate = [mib](const std::vector<double>& s) {
    char text[96];
    std::snprintf(text, sizeof text, "%8.1f MiB/s (%.1f-%.1f)", mib / median(s),
                  mib / *std::max_element(s.begin(), s.end()),
                  mib / *std::min_element(s.begin(), s.end()));
    return std::string(text);
  };
  std::printf("3 curl processes, with the digests     : %s\n", rate(curl_s).c_str());
  std::printf("mev_upload_pl                          : %s\n", rate(plugin_s).c_str());
  std::printf("ratio plug-in / curl                   : %8.2f (goal >= 0.95)\n",
              median(curl_s) / median(plugin_s));
  // Not like for like: the plug-in's figure takes in its digests.
  std::printf(
      "curl's pieces and finish alone         : %s, ratio %.2f (the digests left out of "
      "curl's side only)\n",
      rate(transfer_s).c_str(), median(transfer_s) / median(plugin_s));
  std::printf(
      "peak memory growth                     : %8.1f MiB (goal <= %.1f MiB: %d pieces + "
      "16 MiB)\n",
      worst_peak / 1024.0, budget_mib, k_workers);
  // Curl on loopback moves hundreds of MiB a second on a machine with room.
  if (mib / median(curl_s) < 50) {
    std::printf(
        "curl's %.1f MiB/s is too low for a baseline: the machine is too busy to "
        "compare\n",
        mib / median(curl_s));
  }
  return 0;
}
