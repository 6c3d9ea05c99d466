// Both upload plug-ins against the simulated sites beside a plain client
// making the same calls to the same routes over the same number of
// connections. On loopback and through a relay that delays every byte by
// 20 ms each way. Each plug-in runs in a child process of its own (so its
// memory is measured alone).
//
// The first site's baseline is a libcurl client (site1_client.h) making
// the plug-in's calls in its order: the create request, the gateway's
// create_file, new_slice and upload_slice on three kept-alive connections
// (each slice with its CRC-32) until finished, the check and the commit.
// Both sides go through the same simulator routes, slices included, and
// both are timed by the simulator, from the create request's arrival to
// the commit's; the file's digest is taken beforehand on both sides.
//
// The second site's baseline is three curl processes at once, each sending
// its share of the pieces one after another over its kept connection.
//
// The second site's curl side makes the plug-in's calls, to the same gateway
// routes, as a script would: the upload request, the progress query, the
// file's MD5 (md5sum) beside the pieces' MD5s (three md5sum processes at
// once), the digest query, the pieces, the progress query again and the
// finish; the plug-in does the same, and no piece may go before the digest
// query has answered. (The plug-in's item update goes to the web host
// beside the upload, which waits for no answer of it.) Each piece's time
// from its head to its last byte at the gateway is printed for both.
// Like the first site's, its like-for-like figure is timed by the
// simulator over the same span on both sides, every digest taken before
// it: from the digest query's arrival to the finish's (the pieces, the
// progress query and the finish; the plug-in takes the pieces' digests
// beside the file's), and the pieces alone, from the first piece's head
// to the last piece's answer. The whole, from the upload request, with
// the digests taken on each side, is printed beside them.
//
// Rounds alternate which side goes first; the figures are the medians of
// the rounds (at least five), with their spread. Prints MiB/s, the ratio to
// curl (goal: at least 0.95 on both lines), the share of the time with no
// piece at the gateway, the plug-ins' peak memory growth, the load at the
// start and after each line, and says when curl's own figure is too low
// for a baseline (the machine too busy to compare). Prints figures only.
//
// The first site's plug-in is driven through its messages only, so the
// benchmark follows that service's changes.
//
//   bench_upload_throughput [MiB on loopback] [MiB through the relay] [rounds] [site1|site2]

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/extra/md5sums.h"
#include "bench/extra/upload_pl/plugin_driver.h"
#include "bench/extra/upload_vs/child_figures.h"
#include "bench/extra/upload_vs/site1_plugin.h"
#include "bench/extra/uploads/delay_relay.h"
#include "bench/extra/uploads/site1_client.h"
#include "common/config/settings_catalogue.h"
#include "common/config/deployment_settings.h"
#include "common/fs/digest.h"
#include "common/io/memory_buffer.h"
#include "common/platform/process.h"
#include "common/text/text_convert.h"
#include "common/user/login_info.h"
#include "common/xml/command_packet.h"
#include "tests/support/plugin_harness.h"
#include "tests/support/test_env.h"
#include "tools/sitesim/routes/site1/upload_store.h"
#include "tools/sitesim/site_sim.h"

namespace {

using Clock = std::chrono::steady_clock;
using upload_bench::value_of;

constexpr int k_connections = 3;
constexpr uint64_t k_piece_bytes = 262144;  // the simulated second-site gateway's piece
constexpr uint64_t k_slice_bytes = 524288;  // the first site's slice
constexpr char k_version[] = "2.0.1.1200";
constexpr char k_app_key[] = "b93e05d8a2c7f610";
constexpr auto k_one_way = std::chrono::milliseconds(20);

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The file cut into pieces of piece_bytes, each a file of its own.
std::vector<std::filesystem::path> cut(const std::filesystem::path& file, uint64_t piece_bytes,
                                       const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  std::vector<std::filesystem::path> pieces;
  std::ifstream in(file, std::ios::binary);
  std::vector<char> buffer(piece_bytes);
  for (;;) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto got = in.gcount();
    if (got <= 0) break;
    pieces.push_back(folder / std::to_string(pieces.size()));
    std::ofstream(pieces.back(), std::ios::binary).write(buffer.data(), got);
  }
  return pieces;
}

void write_settings(const std::map<std::string, std::string>& values) {
  std::string text = "{";
  for (const auto& [key, value] : values) {
    text += (text.size() > 1 ? ",\"" : "\"") + key + "\":\"" + value + "\"";
  }
  aro::test::write_file(bo::config::deployment_settings_path(), text + "}");
  bo::config::reload_deployment_settings();
}

// curl with the given arguments; seconds, or -1 when it failed.
double run_curl(const std::vector<std::string>& args, std::string* output = nullptr) {
  bo::platform::Child_Start curl;
  curl.argv = {"curl", "-s", "-f", "--noproxy", "*"};
  curl.argv.insert(curl.argv.end(), args.begin(), args.end());
  const auto start = Clock::now();
  const auto out = bo::platform::run_captured(curl, 0, 30 * 60 * 1000, 1 << 16);
  if (output) *output = out.output;
  return out.exit_status == 0 ? seconds(Clock::now() - start) : -1.0;
}

// One curl process per connection, all at once, each sending its share of
// the transfers one after another over its kept connection (as the
// plug-ins' connections do): write(i, out) writes transfer i's options.
// Seconds until the last process ended, or -1 when one failed.
double run_curls(std::size_t transfers, const std::filesystem::path& folder,
                 const std::function<void(std::size_t, std::ostream&)>& write) {
  std::vector<std::filesystem::path> configs;
  for (std::size_t c = 0; c < std::min<std::size_t>(k_connections, transfers); ++c) {
    configs.push_back(folder / ("curl" + std::to_string(c) + ".conf"));
    std::ofstream out(configs.back());
    bool first = true;
    for (std::size_t i = c; i < transfers; i += k_connections) {
      // Options end with each transfer ("next"): every one has its own.
      if (!first) out << "next\n";
      first = false;
      write(i, out);
    }
  }
  std::vector<double> took(configs.size(), -1.0);
  std::vector<std::thread> runs;
  const auto start = Clock::now();
  for (std::size_t c = 0; c < configs.size(); ++c) {
    runs.emplace_back([&, c] { took[c] = run_curl({"-K", configs[c].string()}); });
  }
  for (auto& run : runs) run.join();
  if (std::any_of(took.begin(), took.end(), [](double t) { return t < 0; })) return -1;
  return seconds(Clock::now() - start);
}

std::string self_path() {
  char self[4096] = {};
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  return std::string(self, n > 0 ? static_cast<std::size_t>(n) : 0);
}

struct Figures {
  double seconds = -1;
  // From the digest query to the finish, as the gateway saw them (second
  // site).
  double pieces_seconds = -1;
  // From the first piece's head to the last piece's answer at the gateway.
  double span_seconds = -1;
  long growth_kib = -1;
  // The share of the pieces' time with no piece at the gateway (second
  // site; -1 when unknown).
  double idle_share = -1;
  // The mean time from a piece's head to its last byte at the gateway, in
  // ms (second site; -1 when unknown).
  double arrival_ms = -1;
};

// ---- the second site ----

// Child: the plug-in uploads the file; its peak memory growth once the task
// ended.
int run_site2_child(const char* file) {
  upl_bench::Plugin plugin;
  if (!plugin.load(ARO_UPLOAD_PL_PLUGIN)) return 3;
  const long before = upload_bench::peak_rss_kib();
  plugin.command("add", L"{\"tasks\":[{\"file_name\":\"" + bo::common::to_wide(file) +
                            L"\",\"info_title\":\"bench\"}]}");
  const auto give_up = Clock::now() + std::chrono::minutes(30);
  while (Clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    plugin.send("internal.pulse");
    const int state = plugin.last_state.load();
    if (state == 2 || state == 3 || state == 8) break;
  }
  std::printf("state=%d\ngrowth_kib=%ld\n", plugin.last_state.load(),
              upload_bench::peak_rss_kib() - before);
  std::fflush(stdout);
  plugin.stop();
  return 0;
}

class Site2 {
 public:
  Site2(sitesim::Site_Sim& sim, const std::filesystem::path& file, const std::string& folder)
      : sim_(sim),
        file_(file),
        pieces_(cut(file, k_piece_bytes, folder + "/pieces2")),
        folder_(folder),
        file_md5_(lower(bo::utils::file_md5_hex(file.string()))),
        size_(std::filesystem::file_size(file)) {
    for (const auto& p : pieces_) md5s_.push_back(lower(bo::utils::file_md5_hex(p.string())));
  }

  // gateway: "host:port" of the gateway as the client sees it.
  Figures plugin(const std::string& gateway) {
    prepare(gateway);
    bo::platform::Child_Start start;
    start.argv = {self_path(), "site2", file_.string()};
    start.die_with_parent = true;
    int pid = 0, out = -1;
    Figures f;
    if (bo::platform::start_child_captured(start, 0, &pid, &out) != 0) return f;
    // From the upload request to the finish, as the gateway sees them.
    Clock::time_point begin{};
    std::string item;
    const auto give_up = Clock::now() + std::chrono::minutes(30);
    while (Clock::now() < give_up) {
      if (begin == Clock::time_point{}) {
        if (sim_.journal().count(sitesim::Peer::site2, "/mps3/upreq") > 0) begin = Clock::now();
      } else if (item.empty()) {
        const auto progress = sim_.journal().find(sitesim::Peer::site2, "/progress");
        if (!progress.empty()) item = progress.front().query_param("iid");
      } else if (sim_.value("site2.finished." + item) == "1") {
        f.seconds = seconds(Clock::now() - begin);
        f.pieces_seconds = query_to_finish();
        f.span_seconds = piece_span(item);
        f.idle_share = idle_share(item);
        f.arrival_ms = arrival_ms(item);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::string output;
    char buffer[4096];
    for (ssize_t n; (n = ::read(out, buffer, sizeof buffer)) > 0;) output.append(buffer, n);
    ::close(out);
    int status = 0;
    bo::platform::wait_child(pid, 60000, &status);
    const std::string growth = value_of(output, "growth_kib");
    if (!growth.empty()) f.growth_kib = std::stol(growth);
    return f;
  }

  // The same calls with curl: the upload request, the digests (the file's
  // and the pieces' at once, with md5sum) and the digest query, the pieces,
  // the finish. Its seconds in all, and *transfer those from the digest
  // query to the finish as the gateway saw them (as the plug-in's).
  double curl(const std::string& gateway, double* transfer) {
    *transfer = -1;
    prepare(gateway);
    const std::string base = "http://" + gateway;
    const auto begin = Clock::now();
    std::string answer;
    if (run_curl({base + "/mps3/upreq?appKey=" + k_app_key + "&ft=json&si=2&sid=" +
                  upl_bench::k_user_id + "&ver=" + k_version + "&fs=" + std::to_string(size_)},
                 &answer) < 0) {
      return -1;
    }
    const std::string token = json_value(answer, "token");
    const std::string item = json_value(answer, "itemid");
    const std::string finish = json_value(answer, "finupurl");
    const std::string upload = json_value(answer, "uploadingurl");
    const std::string md5query = json_value(answer, "md5queryurl");
    const std::string progress = json_value(answer, "progurl");
    if (token.empty() || item.empty()) return -1;
    const std::string ids = "&tk=" + token + "&iid=" + item + "&fs=" + std::to_string(size_);
    const std::string common = "si=2&ft=json&ver=" + std::string(k_version);
    // The progress query, before the pieces and once they are all sent, as
    // the plug-in asks it.
    const auto ask_progress = [&] {
      return run_curl({progress + "?" + common + ids, "-o", "/dev/null"}) >= 0;
    };
    if (!ask_progress()) return -1;

    std::vector<std::vector<std::string>> groups(1 + k_connections);
    groups[0] = {file_.string()};
    for (std::size_t i = 0; i < pieces_.size(); ++i) {
      groups[1 + i % k_connections].push_back(pieces_[i].string());
    }
    const auto digests = aro::bench::md5sums(groups);
    if (digests.empty()) return -1;
    const std::string file_md5 = digests.count(file_.string()) ? digests.at(file_.string()) : "";
    if (file_md5 != file_md5_ ||
        run_curl({md5query + "?" + common + "&tk=" + token + "&md5=" + file_md5}, &answer) < 0 ||
        answer.find("\"result\":\"0\"") == std::string::npos) {
      return -1;
    }
    std::vector<std::string> md5s;
    for (const auto& p : pieces_) {
      md5s.push_back(digests.count(p.string()) ? digests.at(p.string()) : "");
    }
    if (md5s != md5s_) return -1;
    // Each piece is streamed from its file as the plug-in sends it
    // ("--data-binary @" would read every piece of the config into memory
    // before the first transfer).
    auto piece = [&](std::size_t i, std::ostream& out) {
      out << "fail\nnoproxy = \"*\"\n"
          << "url = \"" << upload << "?" << common << ids << "&bid=" << i << "&bmd5=" << md5s_[i]
          << "\"\n"
          << "upload-file = \"" << pieces_[i].string() << "\"\nrequest = \"POST\"\n"
          << "header = \"Agent:MEV/" << k_version << "\"\n"
          << "header = \"Referer: http://api.pallo.com"
          << "/v3/gw?method=item.info.get&appKey=qvemra&format=xml&itemCodes=qvemra\"\n"
          << "header = \"Content-Type: application/x-www-form-urlencoded\"\n"
          << "header = \"Expect:\"\n"
          << "output = \"/dev/null\"\n";
    };
    if (run_curls(pieces_.size(), folder_, piece) < 0 || !ask_progress()) return -1;
    if (run_curl({finish + "?" + common + ids + "&md5=" + file_md5_ + "&mc=0", "-o", "/dev/null"}) <
        0) {
      return -1;
    }
    const auto end = Clock::now();
    curl_idle_share_ = idle_share(item);
    curl_span_ = piece_span(item);
    curl_arrival_ms_ = arrival_ms(item);
    if (sim_.value("site2.finished." + item) != "1") return -1;
    *transfer = query_to_finish();
    return seconds(end - begin);
  }

 private:
  static std::string json_value(const std::string& json, const std::string& key) {
    const std::size_t at = json.find("\"" + key + "\":\"");
    if (at == std::string::npos) return {};
    const std::size_t from = at + key.size() + 4;
    return json.substr(from, json.find('"', from) - from);
  }

  // Seconds from the last digest query's head to the finish's at the
  // gateway: the pieces, the progress query and the finish, every digest
  // taken before (the plug-in takes the pieces' beside the file's); -1 when
  // one of them is missing.
  double query_to_finish() const {
    const auto queries = sim_.journal().find(sitesim::Peer::site2, "/md5query");
    const auto finishes = sim_.journal().find(sitesim::Peer::site2, "/finish");
    if (queries.empty() || finishes.empty()) return -1;
    return seconds(finishes.back().at - queries.back().at);
  }

  double arrival_ms(const std::string& item) const {
    const std::string us = sim_.value("site2.piece_arrival_us." + item);
    return us.empty() ? -1 : std::atof(us.c_str()) / 1000;
  }

  double piece_span(const std::string& item) const {
    const double span_ms = std::atof(sim_.value("site2.piece_span_ms." + item).c_str());
    return span_ms > 0 ? span_ms / 1000 : -1;
  }

  double idle_share(const std::string& item) const {
    const double span = std::atof(sim_.value("site2.piece_span_ms." + item).c_str());
    if (span <= 0) return -1;
    return std::atof(sim_.value("site2.idle_ms." + item).c_str()) / span;
  }

  void prepare(const std::string& gateway) {
    sim_.reset();
    sim_.set_value("site2.piece_size", std::to_string(k_piece_bytes));
    sim_.set_value("site2.upload_host", gateway);
    auto settings = sim_.settings();
    std::map<std::string, std::string> values(settings.begin(), settings.end());
    values["site2_gateway"] = gateway;
    write_settings(values);
  }

  sitesim::Site_Sim& sim_;
  std::filesystem::path file_;
  std::vector<std::filesystem::path> pieces_;
  std::string folder_;
  std::vector<std::string> md5s_;
  std::string file_md5_;
  uint64_t size_;

 public:
  // Of the last curl run.
  double curl_idle_share_ = -1;
  double curl_span_ = -1;
  double curl_arrival_ms_ = -1;
};

// ---- the first site ----

// Child: the plug-in under the harness, one upload, then its figures.
int run_site1_child(const char* file) {
  aro::test::Plugin_Harness h;
  std::string status;
  upload_bench::watch_site1_status(h, &status);
  if (!upload_bench::start_site1(h, ARO_UPLOAD_VS_PLUGIN, "bench", "sim-access-token")) return 3;
  upload_bench::site1_command(h, "<p><k>1</k><s>upload.init-check</s><d><a>a</a></d></p>");
  const long before = upload_bench::peak_rss_kib();
  upload_bench::site1_command(h, std::string("<p><k>2</k><s>upload.addupload</s><d><videos><item "
                                             "file='") +
                                     file + "' title='bench' description='d'/></videos></d></p>");
  const auto deadline = Clock::now() + std::chrono::minutes(30);
  while (status != "9" && status != "11" && Clock::now() < deadline) {
    h.send("internal.pulse");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::printf("status=%s\ngrowth_kib=%ld\n", status.c_str(), upload_bench::peak_rss_kib() - before);
  std::fflush(stdout);
  h.send("internal.stop");
  h.send("internal.fini");
  return 0;
}

class Site1 {
 public:
  Site1(sitesim::Site_Sim& sim, const std::filesystem::path& file)
      : sim_(sim),
        file_(file),
        md5_(bo::utils::file_md5_hex(file.string())),
        size_(std::filesystem::file_size(file)) {
    for (char& c : md5_) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }

  // port: the gateway's port as the client sees it.
  Figures plugin(uint16_t port) {
    prepare(port);
    bo::platform::Child_Start start;
    start.argv = {self_path(), "site1", file_.string()};
    const auto out = bo::platform::run_captured(start, 0, 30 * 60 * 1000, 1 << 16);
    Figures f;
    if (value_of(out.output, "status") != "9") return f;
    f.seconds = created_to_committed();
    const std::string growth = value_of(out.output, "growth_kib");
    if (!growth.empty()) f.growth_kib = std::stol(growth);
    return f;
  }

  // The same calls with the plain client; timed the same way.
  double client(uint16_t port) {
    prepare(port);
    upload_bench::Site1_Client_Setup setup;
    setup.api_base = sim_.settings().at("site1_api_base");
    setup.ca_file = sim_.ca_file();
    setup.client_id = bo::config::setting(bo::config::settings::site1_client_id);
    setup.access_token = "sim-access-token";
    setup.gateway_port = port;
    setup.connections = k_connections;
    if (!upload_bench::site1_client_upload(setup, file_.string(), md5_)) return -1;
    return created_to_committed();
  }

 private:
  // From the create request's arrival to the commit's, as the simulator
  // saw them; -1 when nothing was committed.
  static double created_to_committed() {
    for (const auto& r : sitesim::site1::upload_store().all()) {
      if (r.committed) return seconds(r.committed_at - r.created_at);
    }
    return -1;
  }

  void prepare(uint16_t port) {
    sim_.reset();
    sitesim::site1::upload_store().clear();
    sim_.set_value("site1_slice_bytes", std::to_string(k_slice_bytes));
    sim_.set_value("site1_gupload_discard", "1");
    sim_.set_value("site1_max_file_size", std::to_string(size_ * 2));
    auto settings = sim_.settings();
    std::map<std::string, std::string> values(settings.begin(), settings.end());
    values["site1_upload_port"] = std::to_string(port);
    write_settings(values);
  }

  sitesim::Site_Sim& sim_;
  std::filesystem::path file_;
  std::string md5_;  // upper-case, as the create request sends it
  uint64_t size_;
};

// ---- the rounds ----

// A side's figures over the rounds: seconds (negative: the run failed).
struct Runs {
  std::vector<double> seconds;
  void add(double s) { seconds.push_back(s); }
  bool whole() const {
    return !seconds.empty() &&
           std::none_of(seconds.begin(), seconds.end(), [](double s) { return s <= 0; });
  }
  double median() const { return median_of(seconds); }
  double fastest() const { return *std::min_element(seconds.begin(), seconds.end()); }
  double slowest() const { return *std::max_element(seconds.begin(), seconds.end()); }

  static double median_of(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  }
};

struct Line_Figures {
  Runs curl, curl_transfer, plugin, plugin_transfer, curl_span, plugin_span;
  std::vector<double> curl_idle, plugin_idle, curl_arrival, plugin_arrival;
  long growth_kib = -1;
};

// MiB/s of the median, with the range of the rounds.
std::string rate_text(double mib, const Runs& r) {
  char text[96];
  std::snprintf(text, sizeof text, "%7.1f MiB/s (%.1f-%.1f)", mib / r.median(), mib / r.slowest(),
                mib / r.fastest());
  return text;
}

void print(const char* site, const char* line, double goal, uint64_t bytes, uint64_t unit,
           double floor_mib_s, const Line_Figures& f, bool with_transfer, double load) {
  const double mib = static_cast<double>(bytes) / (1 << 20);
  std::printf("%-12s %-22s %6.0f MiB in %4llu KiB pieces, medians of %zu rounds:\n", site, line,
              mib, static_cast<unsigned long long>(unit / 1024), f.plugin.seconds.size());
  if (!f.curl.whole() || !f.plugin.whole()) {
    std::printf("  a run failed\n");
    return;
  }
  // Like for like on both sites: the same span, timed by the gateway,
  // every digest taken before it on both sides.
  if (with_transfer && f.curl_transfer.whole() && f.plugin_transfer.whole()) {
    std::printf("  %-64s %s\n", "3 curl processes, digest query to finish",
                rate_text(mib, f.curl_transfer).c_str());
    std::printf("  %-64s %s, ratio %5.2f (goal >= %.2f)\n", "plug-in, digest query to finish",
                rate_text(mib, f.plugin_transfer).c_str(),
                f.curl_transfer.median() / f.plugin_transfer.median(), goal);
  }
  if (with_transfer && f.curl_span.whole() && f.plugin_span.whole()) {
    std::printf("  %-64s %s\n", "3 curl processes, first piece to last piece's answer",
                rate_text(mib, f.curl_span).c_str());
    std::printf(
        "  %-64s %s, ratio %5.2f (goal >= %.2f)\n", "plug-in, first piece to last piece's answer",
        rate_text(mib, f.plugin_span).c_str(), f.curl_span.median() / f.plugin_span.median(), goal);
  }
  const char* curl_line = with_transfer
                              ? "3 curl processes, upload request to finish, the digests included"
                              : "libcurl client, the same calls on 3 connections, create to commit";
  const char* plugin_line = with_transfer
                                ? "plug-in, upload request to finish, the digests included"
                                : "plug-in, create to commit";
  std::printf("  %-64s %s\n", curl_line, rate_text(mib, f.curl).c_str());
  std::printf("  %-64s %s, ratio %5.2f (goal >= %.2f)\n", plugin_line,
              rate_text(mib, f.plugin).c_str(), f.curl.median() / f.plugin.median(), goal);
  const double curl_idle = Runs::median_of(f.curl_idle),
               plugin_idle = Runs::median_of(f.plugin_idle);
  if (curl_idle >= 0 && plugin_idle >= 0) {
    std::printf("  no piece at the gateway: curl %4.1f%% of the time, plug-in %4.1f%%\n",
                100 * curl_idle, 100 * plugin_idle);
  }
  const double curl_arrival = Runs::median_of(f.curl_arrival),
               plugin_arrival = Runs::median_of(f.plugin_arrival);
  if (curl_arrival >= 0 && plugin_arrival >= 0) {
    std::printf(
        "  a piece from its head to its last byte at the gateway: curl %.2f ms, plug-in %.2f ms\n",
        curl_arrival, plugin_arrival);
  }
  std::printf("  plug-in peak memory growth %.1f MiB; load %.2f a core at the end\n",
              f.growth_kib / 1024.0, load);
  if (mib / f.curl.median() < floor_mib_s) {
    std::printf(
        "  curl's %.1f MiB/s is below the %.0f MiB/s this line carries on a machine with room: "
        "the machine is too busy for a baseline; the ratio compares nothing\n",
        mib / f.curl.median(), floor_mib_s);
  }
}

// Runs a round's two sides, the first of them first.
void both(bool curl_first, const std::function<void()>& curl, const std::function<void()>& plugin) {
  if (curl_first) {
    curl();
    plugin();
  } else {
    plugin();
    curl();
  }
}

double load_per_core() {
  double load = 0;
  std::ifstream("/proc/loadavg") >> load;
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  return load / cores;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "site2") return run_site2_child(argv[2]);
  if (argc == 3 && std::string(argv[1]) == "site1") return run_site1_child(argv[2]);
  const uint64_t loopback_mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 512;
  const uint64_t relay_mib = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 64;
  const int rounds = std::max(5, argc > 3 ? std::atoi(argv[3]) : 5);
  // "site1" or "site2": that site alone.
  const std::string only = argc > 4 ? argv[4] : "";

  aro::test::setup_environment();
  sitesim::Site_Sim sim({aro::test::make_temp_subdir("sitesim").string(), true});
  if (!sim.start()) {
    std::fprintf(stderr, "sitesim: %s\n", sim.error().c_str());
    return 1;
  }
  const std::string gateway2 = sim.settings().at("site2_gateway");
  const auto port2 = static_cast<uint16_t>(std::stoi(gateway2.substr(gateway2.find(':') + 1)));
  const auto port1 = static_cast<uint16_t>(std::stoi(sim.settings().at("site1_upload_port")));
  upload_bench::Delay_Relay relay2(port2, k_one_way), relay1(port1, k_one_way);
  if (!relay2.start() || !relay1.start()) {
    std::fprintf(stderr, "the relay does not start\n");
    return 1;
  }

  struct Line {
    const char* name;
    double goal;
    uint64_t bytes;
    std::string gateway2;
    uint16_t port1;
    // Below this, curl's figure says more about the machine than the line.
    double floor_mib_s;
  };
  const Line lines[] = {
      {"loopback", 0.95, loopback_mib << 20, gateway2, port1, 50},
      {"relay, 20 ms each way", 0.95, relay_mib << 20, "127.0.0.1:" + std::to_string(relay2.port()),
       relay1.port(), 5},
  };
  std::printf(
      "%d connections each; %d rounds, the sides taking turns to go first; load %.2f a core\n",
      k_connections, rounds, load_per_core());
  for (const Line& line : lines) {
    const std::string folder = aro::test::make_temp_subdir("line").string();
    const auto file = std::filesystem::path(folder) / "bench.bin";
    upload_bench::write_random_file(file, line.bytes);
    Site2 site2(sim, file, folder);
    Line_Figures f2;
    for (int round = 0; only != "site1" && round < rounds; ++round) {
      both(
          round % 2 == 0,
          [&] {
            double transfer = -1;
            f2.curl.add(site2.curl(line.gateway2, &transfer));
            f2.curl_transfer.add(transfer);
            f2.curl_span.add(site2.curl_span_);
            f2.curl_idle.push_back(site2.curl_idle_share_);
            f2.curl_arrival.push_back(site2.curl_arrival_ms_);
          },
          [&] {
            const Figures p = site2.plugin(line.gateway2);
            f2.plugin.add(p.seconds);
            f2.plugin_transfer.add(p.pieces_seconds);
            f2.plugin_span.add(p.span_seconds);
            f2.plugin_idle.push_back(p.idle_share);
            f2.plugin_arrival.push_back(p.arrival_ms);
            f2.growth_kib = std::max(f2.growth_kib, p.growth_kib);
          });
    }
    if (only != "site1") {
      print("second site", line.name, line.goal, line.bytes, k_piece_bytes, line.floor_mib_s, f2,
            true, load_per_core());
    }
    Site1 site1(sim, file);
    Line_Figures f1;
    for (int round = 0; only != "site2" && round < rounds; ++round) {
      both(
          round % 2 == 0, [&] { f1.curl.add(site1.client(line.port1)); },
          [&] {
            const Figures p = site1.plugin(line.port1);
            f1.plugin.add(p.seconds);
            f1.growth_kib = std::max(f1.growth_kib, p.growth_kib);
          });
    }
    if (only != "site2") {
      print("first site", line.name, line.goal, line.bytes, k_slice_bytes, line.floor_mib_s, f1,
            false, load_per_core());
    }
    std::filesystem::remove_all(folder);
  }
  relay1.stop();
  relay2.stop();
  sim.stop();
  aro::test::teardown_environment();
  return 0;
}
