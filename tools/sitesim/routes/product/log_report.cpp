// The product's log report server: a raw TCP listener that takes the one
// hand-written POST "/ebo/log/acc" of the log report. The head must be
// exactly what the client writes (header names, order, spacing), the body a
// one-entry zip encrypted with the log report password, and the entry a
// run of well-formed statistics records; the "peer" and "user-online"
// records are checked field by field. A good report is answered 200 and
// kept for the test, a bad one 400 with the reason. Its address reaches
// clients as the settings "log_report_host" and "log_report_port".

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <regex>

#include "common/config/settings_catalogue.h"
#include "tools/sitesim/raw_listener.h"
#include "tools/sitesim/routes.h"
#include "tools/sitesim/routes/product/product_reports.h"
#include "tools/sitesim/zip_reader.h"

namespace sitesim::product_reports {
namespace {

// 16 << 20 is 16777216 bytes. It bounds the announced Content-Length and, separately, the unpacked
// entry.
constexpr std::size_t max_body_bytes = 16 << 20;
// This applies to each single read, not to the whole request, so a client that keeps sending small
// pieces is not cut off.
constexpr int read_timeout_ms = 10000;

// lock guards every other member. changed is notified after a request has been judged, and
// wait_log_reports() sleeps on it.
struct Log_Report_State {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<Log_Report> reports;
  std::vector<std::string> problems;
  Log_Report_Fault fault = Log_Report_Fault::none;
  // Number of requests still to get the fault: 0 means none, a positive count goes down by one per
  // request, and a negative one is never reduced, so it lasts until changed or reset.
  int fault_times = 0;
};

// The caller must make sure that four bytes exist at at. The uint8_t casts keep bytes from 0x80 up
// from being sign-extended. Bytes 00 00 01 02 give 258.
uint32_t be32(const std::string& s, std::size_t at) {
  return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 |
         uint32_t(uint8_t(s[at + 2])) << 8 | uint32_t(uint8_t(s[at + 3]));
}

bool matches(const std::string& text, const char* pattern) {
  return std::regex_match(text, std::regex(pattern));
}

std::string check_peer(const std::string& line, const Log_Report& report) {
  auto f = fields(line);
  if (f.size() != 6) return "peer: not 6 fields";
  if (f[0] != report.peerid) return "peer: peer id differs from the query's";
  // The flag is compared as the number written back in decimal, so a query with flag=007 needs "7"
  // in this field.
  if (f[1] != std::to_string(report.flag)) return "peer: flag differs from the query's";
  // The pattern admits at most five digits before stoul runs, so the conversion can't throw. 65535
  // passes and 65536 is refused.
  if (!matches(f[2], R"(\d{1,5})") || std::stoul(f[2]) > 65535) return "peer: port";
  if (f[3] != "0") return "peer: user is not 0";
  if (f[4].empty()) return "peer: no system text";
  if (f[5] != "32" && f[5] != "64") return "peer: bits";
  return "";
}

// What is allowed depends on the flag of the query. Flag 9000000 requires a module list in f[5],
// and all other flags require "-" there. A trigger in f[6] is free text for 9000000 and 10000000
// and must be "-" otherwise.
std::string check_user_online(const std::string& line, const Log_Report& report) {
  auto f = fields(line);
  if (f.size() != 8) return "user-online: not 8 fields";
  if (!matches(f[0], R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")) return "user-online: time";
  if (f[1] != "Aro" || f[2] != "2.0.1.1200") return "user-online: product or version";
  if (!matches(f[3], R"(\d+)") || !matches(f[4], R"(\d+)")) return "user-online: seconds";
  if (report.flag == 9000000) {
    if (!matches(f[5], R"([^=&]+=\d+\.\d+\.\d+\.\d+(&[^=&]+=\d+\.\d+\.\d+\.\d+)*)"))
      return "user-online: module list";
  } else if (f[5] != "-") {
    return "user-online: a module list outside the first report";
  }
  if (report.flag != 9000000 && report.flag != 10000000 && f[6] != "-")
    return "user-online: a trigger outside the first and last report";
  if (f[7] != "-") return "user-online: reserved field";
  return "";
}

// Each record is 'K' 'L', a big-endian 32-bit name length, the name, a 32-bit count that must be
// 1, a 32-bit line length and the line. The fixed parts take 2 + 4 + 4 + 4 = 14 bytes, so "peer"
// with a 20-byte line takes 38. Empty data yields no records and no problem.
std::string parse_records(const std::string& data, Log_Report& report) {
  std::size_t at = 0;
  while (at < data.size()) {
    if (data.size() - at < 14) return "record cut short";
    if (data[at] != 'K' || data[at + 1] != 'L') return "record without its marks";
    const std::size_t name_length = be32(data, at + 2);
    // The 14-byte check above keeps the left side from wrapping below zero. The extra 8 covers the
    // count and line length, which be32 reads next without a check of its own.
    if (data.size() - at - 6 < name_length + 8) return "record name cut short";
    Stat_Record record;
    record.name = data.substr(at + 6, name_length);
    at += 6 + name_length;
    if (be32(data, at) != 1) return "record count is not 1";
    const std::size_t line_length = be32(data, at + 4);
    if (data.size() - at - 8 < line_length) return "record line cut short";
    record.line = data.substr(at + 8, line_length);
    at += 8 + line_length;
    if (record.name.empty()) return "record without a name";
    std::string problem;
    // Records with other names are accepted whatever their line holds.
    if (record.name == "peer") problem = check_peer(record.line, report);
    if (record.name == "user-online") problem = check_user_online(record.line, report);
    if (!problem.empty()) return problem;
    report.records.push_back(std::move(record));
  }
  return "";
}

// "" when the head is exactly the client's.
std::string parse_head(const std::string& head, Log_Report& report, std::size_t& length) {
  // Being static, the pattern is compiled once. Ten digits always fit stoull, but 9999999999
  // exceeds 32 bits, so the flag is range-checked before it is narrowed.
  static const std::regex request_line(
      R"(POST /ebo/log/acc\?peerid=([0-9A-F]{40})&ver=2\.0\.1\.1200&flag=(\d{1,10}) HTTP/1\.1)");
  std::vector<std::string> lines;
  std::size_t at = 0;
  for (;;) {
    std::size_t end = head.find("\r\n", at);
    // The head arrives without its closing blank line, so the last header has no CR LF and is
    // taken up to the end of the string.
    lines.push_back(head.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 2;
  }
  std::smatch m;
  // The count of five, the request line and four headers, also guards the fixed indexes 1 to 4
  // below.
  if (lines.size() != 5 || !std::regex_match(lines[0], m, request_line))
    return "request line or header count";
  report.peerid = m[1];
  const unsigned long long flag = std::stoull(m[2]);
  if (flag > 0xFFFFFFFFull) return "flag beyond 32 bits";
  report.flag = static_cast<uint32_t>(flag);
  // The size test must precede the look at index 5. "Host:x" is accepted and "Host: x" is refused,
  // as no space may follow the colon.
  if (lines[1].rfind("Host:", 0) != 0 || lines[1].size() == 5 || lines[1][5] == ' ')
    return "Host header";
  report.host = lines[1].substr(5);
  if (lines[2] != "User-Agent:rirevazi") return "User-Agent header";
  if (!matches(lines[3], R"(Content-Length:\d{1,9})")) return "Content-Length header";
  // "Content-Length:" is 15 characters long, and the pattern has already limited the number to
  // nine digits, so stoul can't fail.
  length = std::stoul(lines[3].substr(15));
  if (length > max_body_bytes) return "body too large";
  if (lines[4] != "Content-Type: application/octet-stream") return "Content-Type header";
  return "";
}

// Handles one request per connection: read head and body, journal it, apply an armed fault, then
// judge the body and answer. parse_head() must come before the body is read, since it supplies the
// length.
void serve(Site_Sim& sim, Log_Report_State& state, Raw_Connection& conn) {
  if (!conn.read_until("\r\n\r\n", read_timeout_ms)) return;
  std::string bytes = conn.take_buffered();
  const std::size_t head_end = bytes.find("\r\n\r\n");
  const std::string head = bytes.substr(0, head_end);
  // The read that found the end of the head may have brought part of the body along, so the rest
  // of the buffer starts it.
  std::string body = bytes.substr(head_end + 4);

  Log_Report report;
  std::size_t length = 0;
  std::string problem = parse_head(head, report, length);
  char chunk[65536];
  // After a bad head the length can't be relied on, so the body isn't awaited and the 400 goes out
  // directly. A timeout or a close in mid-body ends the request with no journal entry and no
  // answer.
  while (problem.empty() && body.size() < length) {
    long n = conn.read_some(chunk, sizeof(chunk), read_timeout_ms);
    if (n <= 0) return;
    body.append(chunk, static_cast<std::size_t>(n));
  }
  if (problem.empty() && body.size() != length) problem = "more bytes than Content-Length";

  Journal_Entry entry;
  entry.peer = Peer::product;
  entry.raw = true;
  entry.method = "POST";
  entry.path = "/ebo/log/acc";
  const std::size_t q = head.find('?');
  const std::size_t q_end = head.find(' ', q);
  if (q != std::string::npos && q_end != std::string::npos)
    entry.query = head.substr(q + 1, q_end - q - 1);
  entry.body_size = body.size();
  entry.body_sha256 = sha256_hex(body);
  if (body.size() <= Journal_Entry::kept_body_limit) entry.body = body;
  // The entry is added before faults and content checks, so faulted and refused requests are
  // journaled too. The returned number is needed later to set the status.
  report.seq = sim.journal().add(std::move(entry));

  Log_Report_Fault fault = Log_Report_Fault::none;
  {
    // The fault is copied and the lock released before it is acted on, because no_answer can wait
    // 30000 ms and would block the tests and other connections. With a count of 2, two requests
    // get the fault and the third is handled normally.
    std::lock_guard<std::mutex> guard(state.lock);
    if (state.fault_times != 0) {
      fault = state.fault;
      if (state.fault_times > 0) --state.fault_times;
    }
  }
  // A faulted request returns from here, so it is added to neither reports nor problems and wakes
  // no waiter.
  switch (fault) {
    case Log_Report_Fault::status_500:
      sim.journal().set_status(report.seq, 500);
      conn.write_all("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n");
      return;
    case Log_Report_Fault::no_answer: conn.wait_closed(read_timeout_ms * 3); return;
    case Log_Report_Fault::reset: conn.reset(); return;
    case Log_Report_Fault::none: break;
  }

  if (problem.empty()) {
    Zip_Entry zipped;
    const std::string password(bo::config::settings::log_report_zip_password.default_value);
    if (!read_single_entry_zip(body, sim.value("log_report.password", password), max_body_bytes,
                               zipped, problem)) {
      problem = "archive: " + problem;
    } else if (zipped.name != "-") {
      problem = "the entry is not named -";
    } else {
      problem = parse_records(zipped.data, report);
    }
  }
  // The lock is held until the answer is written. A test woken by wait_log_reports() thus finds
  // the journal status already set.
  std::lock_guard<std::mutex> guard(state.lock);
  if (!problem.empty()) {
    state.problems.push_back(problem);
    sim.journal().set_status(report.seq, 400);
    conn.write_all("HTTP/1.1 400 Bad Request\r\nContent-Length: " + std::to_string(problem.size()) +
                   "\r\n\r\n" + problem);
  } else {
    state.reports.push_back(report);
    sim.journal().set_status(report.seq, 200);
    conn.write_all("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  }
  state.changed.notify_all();
}

}  // namespace

// Splits at tabs and keeps empty fields, so the count is always the number of tabs plus one:
// "a\t\tb" gives three fields and "" gives one empty field. The record checks depend on this for
// their exact counts.
std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out(1);
  for (char c : line) {
    if (c == '\t') {
      out.emplace_back();
    } else {
      out.back() += c;
    }
  }
  return out;
}

std::vector<Log_Report> log_reports(Site_Sim& sim) {
  auto state = state_of<Log_Report_State>(sim);
  std::lock_guard<std::mutex> guard(state->lock);
  return state->reports;
}

std::vector<std::string> log_report_problems(Site_Sim& sim) {
  auto state = state_of<Log_Report_State>(sim);
  std::lock_guard<std::mutex> guard(state->lock);
  return state->problems;
}

// Counts all good reports since the last reset, not just new ones, so it returns true at once if
// enough are there. Refused reports wake it, but the condition sends it back to waiting. False
// means the timeout passed.
bool wait_log_reports(Site_Sim& sim, std::size_t count, std::chrono::milliseconds timeout) {
  auto state = state_of<Log_Report_State>(sim);
  std::unique_lock<std::mutex> guard(state->lock);
  return state->changed.wait_for(guard, timeout, [&] { return state->reports.size() >= count; });
}

void set_log_report_fault(Site_Sim& sim, Log_Report_Fault fault, int times) {
  auto state = state_of<Log_Report_State>(sim);
  std::lock_guard<std::mutex> guard(state->lock);
  state->fault = fault;
  // Fault none forces the count to 0, whatever times says, so that serve() skips the fault step.
  state->fault_times = fault == Log_Report_Fault::none ? 0 : times;
}

}  // namespace sitesim::product_reports

namespace sitesim::routes {

void register_product_log_report(Routes& routes) {
  using namespace product_reports;
  Site_Sim& sim = routes.sim();
  auto state = state_of<Log_Report_State>(sim);
  const int port =
      sim.add_raw_listener(Peer::product, "log_report",
                           [&sim, state](Raw_Connection& conn) { serve(sim, *state, conn); });
  // The address is published only if the listener got a port. Otherwise both settings stay as they
  // were.
  if (port > 0) {
    sim.set_setting(std::string(bo::config::settings::log_report_host.name), "127.0.0.1");
    sim.set_setting(std::string(bo::config::settings::log_report_port.name), std::to_string(port));
  }
  // A reset also disarms the fault, so a count left over from one test can't hit the next.
  routes.on_reset([state] {
    std::lock_guard<std::mutex> guard(state->lock);
    state->reports.clear();
    state->problems.clear();
    state->fault = Log_Report_Fault::none;
    state->fault_times = 0;
  });
}

}  // namespace sitesim::routes
