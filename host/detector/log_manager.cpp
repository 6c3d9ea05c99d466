/*
 * Collects, packs and sends the program's log records and feedback, upgrade and crash reports. The
 * public report methods either run a matching send method at once or post it to the pump; pulse,
 * called repeatedly, does the latter for the periodic log report. The send methods hold
 * report_lock_ throughout, so a slow server delays the next report, while flight_lock_ guards the
 * pointers through which a stop cancels the request under way. Records of a failed log report stay
 * in kept_records_ and, across runs, in a file. The order is add_class_flags, init, start, then
 * optionally begin_stop, stop and fini.
 */
#include "host/detector/log_manager.h"

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <sstream>
#include <vector>

#include <boost/property_tree/ptree.hpp>

#include "common/config/settings_catalogue.h"
#include "common/fs/data_folders.h"
#include "common/fs/directories.h"
#include "common/fs/file_utils.h"
#include "common/fs/path_utils.h"
#include "common/io/memory_io.h"
#include "common/json/json_reader.h"
#include "common/log/log_manager.h"
#include "common/net/http_client.h"
#include "common/net/tcp_client.h"
#include "common/net/tcp_io_context.h"
#include "common/peer/peer_share_block.h"
#include "common/platform/instance_channel.h"
#include "common/stat/stat_record.h"
#include "common/system/system_info.h"
#include "common/text/text_convert.h"
#include "common/text/text_helpers.h"
#include "common/text/url_escape.h"
#include "common/time/time_helpers.h"
#include "common/xml/xml_buffer_parser.h"
#include "common/xml/xml_node.h"
#include "common/zip/zip_utils.h"
#include "host/detector/detector_config.h"

namespace mev::svc::detector {
namespace {

const char* const PRODUCT = "Aro";
const char* const VERSION = "2.0.1.1200";
const char* const ZERO_PEER_ID = "0000000000000000000000000000000000000000";
const char* const DEFAULT_TRIGGER = "|user|";
const char* const KEPT_RECORDS_NAME = "log_report_records";
// Class bit that turns reporting on. With it init sets the report flags, start sets the report
// times and takes over the kept records, and stop sends the last report; without it report_flags_
// stays as it was, which is 0 at first. It must therefore be set before init runs.
constexpr int CLASS_CALLBACK = 0x10;
constexpr std::size_t MODULE_LIST_BYTES = 1024;
// 1 MiB, handed to the GET form of the permission query as its limit; the POST form is called
// without one.
constexpr int64_t QUERY_MAX_BYTES = 0x100000;

// A steady clock does not jump when the system time is set, so spans between reports stay right.
// Its values have meaning only as differences within a run, never as a time of day.
int64_t steady_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The time stamp of the reports: local time now as "%Y-%m-%d-%H-%M-%S";
// "" when it cannot be converted.
std::string time_stamp() {
  time_t now = time(nullptr);
  tm local{};
  if (!localtime_r(&now, &local)) return "";
  char text[64];
  // With a four-digit year the text takes 19 characters, well inside the 64. strftime answers 0
  // when a text does not fit, which would make the result empty too.
  const std::size_t n = strftime(text, sizeof(text), "%Y-%m-%d-%H-%M-%S", &local);
  return std::string(text, n);
}

// The peer id in hex and the accelerator's port, when the block can be read.
bool read_peer(std::string* hex, unsigned* port) {
  // Both outputs are written only after the block was opened and read, so on false the caller's
  // values are untouched. send_log_report relies on that order when it leaves out the "peer"
  // record.
  bo::common::PeerShareBlock& block = bo::common::PeerShareBlock::instance();
  if (block.open() < 0) return false;
  uint8_t id[20] = {};
  bo::common::Peer_Endpoint endpoint;
  if (block.read_peer(id, &endpoint) != 0) return false;
  *hex = bo::utils::hex_encode(id, 20);
  *port = endpoint.value;
  return true;
}

// Forty zeros stand in for the 20 bytes in hex, so a URL has a peer id of the same length when the
// block cannot be read.
std::string peer_id_or_zeros() {
  std::string hex;
  unsigned port = 0;
  return read_peer(&hex, &port) ? hex : std::string(ZERO_PEER_ID);
}

// A host name fit for a request head: no blanks, no control characters.
bool plain_host(const std::string& host) {
  // send_log_report pastes the host into the "Host:" line by hand. A carriage return or line feed
  // in it would end that line early and change the request, and a blank would break the header
  // value. The bytes are taken as unsigned, so those from 0x80 up pass instead of counting as
  // negative and so as below the blank.
  if (host.empty()) return false;
  for (unsigned char c : host)
    if (c <= ' ' || c == 0x7F) return false;
  return true;
}

std::string decimal(int64_t value) { return std::to_string(value); }

// A request's JSON payload; false (logged) when it is not JSON.
bool read_request(const std::wstring& json, const char* what, boost::property_tree::wptree& tree) {
  std::string error;
  if (bo::common::read_json_tree(json, tree, &error)) return true;
  bo_log(bo::common::LM_ERROR, "Log_Manager::%s: the request is not JSON (%s)\n", what,
         error.c_str());
  return false;
}

}  // namespace

// Walks the form field by field. For "a=1&b=2" and "b" the first field ends at 3 and its name "a"
// does not match; the next begins at 4, has its "=" at 5 and ends at 7, so the answer is the one
// character from 6, "2". The first of several fields with the same name wins, and values come back
// as they stand, without percent-decoding.
std::string form_field(const std::string& form, const std::string& name) {
  std::size_t at = 0;
  while (at <= form.size()) {
    std::size_t end = form.find('&', at);
    if (end == std::string::npos) end = form.size();
    const std::size_t eq = form.find('=', at);
    // The "=" must lie before the field's end: in "a&b=2" the first one found from position 0
    // belongs to "b", and without the check "a" would be read past its "&".
    if (eq != std::string::npos && eq < end && form.compare(at, eq - at, name) == 0 &&
        eq - at == name.size())
      return form.substr(eq + 1, end - eq - 1);
    at = end + 1;
  }
  return "";
}

Log_Manager::Log_Manager()
    : config_(&Config::instance()), log_(bo::common::current_log()), clock_(&steady_ms) {}

Log_Manager::~Log_Manager() = default;

void Log_Manager::attach(Config* config, bo::common::Log_Manager* log, Clock clock) {
  if (config) config_ = config;
  if (log) log_ = log;
  // Unlike the two pointers, where null keeps the present value, a null clock puts the steady
  // clock back. The clock is not guarded by a lock, so it must be replaced before other threads
  // read it.
  clock_ = clock ? std::move(clock) : Clock(&steady_ms);
}

// A null entry holds reports back: pulse and the send methods test it and return before they use
// the network.
void Log_Manager::set_host_entry(Host_Entry host_entry) { host_entry_ = host_entry; }

void Log_Manager::add_class_flags(int flags) { class_flags_ |= flags; }

void Log_Manager::set_report_timeouts(int report_ms, int stop_report_ms) {
  report_timeout_ms_ = report_ms;
  stop_report_timeout_ms_ = stop_report_ms;
}

// The spans between reports and the time left at a stop are measured with this clock, so a
// replaced clock moves them together. The age of a crash file is not; send_crash takes that from
// the system time.
int64_t Log_Manager::now_ms() const { return clock_(); }

// Reads the array up to its first zero byte, which init guarantees by clearing the field and
// filling at most 31 of its 32 characters.
std::string Log_Manager::start_trigger() const { return std::string(start_trigger_.data()); }

std::string Log_Manager::kept_records_file() {
  return bo::utils::path_join_utf8(bo::utils::feedback_folder_utf8(), KEPT_RECORDS_NAME);
}

std::size_t Log_Manager::kept_record_bytes() {
  std::lock_guard<std::mutex> guard(report_lock_);
  return kept_records_.size();
}

// Answers -1 unless the state is FINISHED, so a second init needs a fini first. The order inside
// matters: class flags decide the report flags, the command text may then narrow them or end the
// run, and the pump must be prepared before the log is given its io service.
int Log_Manager::init(int argc, char** argv, const std::string& text) {
  if (state() != FINISHED) return -1;
  set_state(INITIALIZING);
  set_name("mev-log");
  start_trigger_.fill('\0');
  report_flag_ = first_report_flag;
  stopping_ = false;
  if (class_flags_ & CLASS_CALLBACK) report_flags_ |= 0xF;

  // Modules get the log's address here, before its mask and sinks are set further down. The entry
  // is read again for the second call, so one cleared during the first is not used.
  if (Host_Entry host = host_entry()) {
    const auto log = reinterpret_cast<std::intptr_t>(log_);
    host("internal.logm", 0, 0, log, 0);
    if ((host = host_entry())) host("service-name.broadcast.logm", 0, 0, log, 0);
  }

  std::string value;
  if (bo::utils::get_option(text.c_str(), "--crash-report", "--", &value)) {
    std::string product_id;
    std::string crash_info;
    bo::utils::get_option(text.c_str(), "--pid=", "--", &product_id);
    bo::utils::get_option(text.c_str(), "--crashinfo=", "--", &crash_info);
    // Runs on the calling thread because the pump has not been prepared yet. The -1 that follows
    // does not tell whether the crash report succeeded; it ends the initialisation in both cases.
    report_crash(product_id, crash_info, false);
    return -1;
  }
  if (bo::utils::get_option(text.c_str(), "--utils", "--", &value)) {
    // A utility run sends no log report and no crash report.
    report_flags_ &= ~allow_log_and_crash;
  } else {
    std::string trigger = DEFAULT_TRIGGER;
    if (!text.empty() && bo::utils::get_option(text.c_str(), "Aro://", "--", &value))
      trigger = value;
    // The trigger is the part from the first bar to the second, both included: "x|abc|y" has bars
    // at 1 and 5 and gives "|abc|", and the default is kept whole. With fewer than two bars the
    // field stays empty, as cleared above.
    const std::size_t first_bar = trigger.find('|');
    const std::size_t second_bar =
        first_bar == std::string::npos ? std::string::npos : trigger.find('|', first_bar + 1);
    if (second_bar != std::string::npos) {
      // The field holds 31 characters; a longer trigger is cut there.
      const std::string kept = trigger.substr(first_bar, second_bar - first_bar + 1)
                                   .substr(0, start_trigger_.size() - 1);
      // Copies no final zero: the cut to 31 characters leaves at least the last byte of the
      // cleared array as the terminator start_trigger needs.
      std::copy(kept.begin(), kept.end(), start_trigger_.begin());
    }
  }

  const int log_output = config_->log_output;
  if (report_flags_ != 0 || log_output != 0) pump_.prepare(1, 1, 1, "mpm_log");
  if (log_output != 0) {
    const int level = config_->log_level;
    // Levels add up: 0 logs errors alone, 2 logs errors, warnings and information, and 3 or more
    // adds debug lines.
    int mask = bo::common::LM_ERROR;
    if (level >= 1) mask |= bo::common::LM_WARNING;
    if (level >= 2) mask |= bo::common::LM_INFO;
    if (level >= 3) mask |= bo::common::LM_DEBUG;
    // The log_output bits choose the sinks on top of standard output, which is on for any value
    // but 0. A value of 9, that is 1 and 8, gives standard output, FILE and DEBUGER, and also
    // ASYNC because bit 0x10 is clear; 0x19 would leave ASYNC out.
    int sinks = bo::common::STDOUT;
    if (log_output & 1) sinks |= bo::common::FILE;
    if (log_output & 2) sinks |= bo::common::FILE_APPEND;
    if (log_output & 8) sinks |= bo::common::DEBUGER;
    if (!(log_output & 0x10)) sinks |= bo::common::ASYNC;
    log_->set_mask(mask);
    log_->set_sinks(sinks);
    log_->set_options(bo::common::OPT_LEVEL | bo::common::OPT_TIME);
    log_->set_path(config_->log_path);
    log_->set_io_service(pump_.next_io_service());
    if (log_->init(argc, reinterpret_cast<std::intptr_t>(argv)) < 0) {
      bo_log(bo::common::LM_ERROR, "Log_Manager::init: initialize common Log_Manager error\n");
      return -3;
    }
  }
  if (Host_Entry host = host_entry())
    host("internal.config", 0, 0, reinterpret_cast<std::intptr_t>("--lock-sm=0"), 0);
  set_state(INITIALIZED);
  return 0;
}

int Log_Manager::start() {
  if (state() != INITIALIZED) {
    bo_log(bo::common::LM_ERROR, "Log_Manager::start: error, NOT INITIALIZED\n");
    return -1;
  }
  if (class_flags_ & CLASS_CALLBACK) {
    const int64_t now = now_ms();
    start_ms_ = now;
    // Counting from the start gives the first report a sensible span since the last one: there has
    // been none, and the initial 0 would yield the clock's whole value.
    last_report_ms_ = now;
    next_report_ms_ = now + first_report_delay_ms;
  }
  bo::common::nal::Tcp_Io_Context::instance().set(pump_.next_io_service(), false);
  // ASYNC is added whatever bit 0x10 of log_output chose in init, so that bit governs the lines
  // written between init and here.
  log_->set_sinks(log_->sinks() | bo::common::ASYNC);
  log_->set_state(STARTED);
  pump_.start();
  if ((class_flags_ & CLASS_CALLBACK) && (report_flags_ & allow_log_and_crash))
    take_kept_records_of_last_run();
  set_state(STARTED);
  return 0;
}

// Called often and cheap when nothing is due. The due time is counted from this pulse and not from
// the previous due time, so a long pause leads to one report instead of a burst: with an interval
// of 600 s, a pulse at 905,000 ms sets the next to 1,505,000 ms. Flags count up from
// first_report_flag, and the first one is what marks the start in send_log_report.
int Log_Manager::pulse() {
  if (!(report_flags_ & allow_log_and_crash) || !host_entry() || stopping_) return 0;
  const int64_t now = now_ms();
  if (now < next_report_ms_) return 0;
  const int flag = report_flag_.fetch_add(1);
  report(flag, 1, nullptr, true);
  next_report_ms_ = now + static_cast<int64_t>(config_->servers().report_interval_s) * 1000;
  return 0;
}

void Log_Manager::begin_stop() {
  int64_t none = -1;
  // Only the first call replaces -1, so calling again does not give the last report more time.
  stop_began_ms_.compare_exchange_strong(none, now_ms());
  // Setting stopping_ under this lock closes the gap with attach_http and send_log_report: a
  // request is either registered already and is cancelled here, or its thread sees stopping_ when
  // it comes to register.
  std::lock_guard<std::mutex> flight(flight_lock_);
  stopping_ = true;
  if (in_flight_) in_flight_->cancel();
  if (http_in_flight_) http_in_flight_->cancel();
}

int Log_Manager::stop(int) {
  if (state() != STARTED) return 0;
  set_state(STOPPING);
  // From here on the log writes on the caller's thread, so the last lines
  // of the run are written by the stopping thread.
  log_->set_sinks(log_->sinks() & ~bo::common::ASYNC);
  bo_log(bo::common::LM_DEBUG, "Log_Manager::stop ...[sm_class = %d]\n", class_flags_.load());
  {
    // A periodic report waiting on its server ends now and keeps its
    // records for the last report; queued ones keep theirs too.
    std::lock_guard<std::mutex> flight(flight_lock_);
    stopping_ = true;
    // The cancelled report still holds report_lock_, which the last report below needs. Without
    // the cancel, stop could wait out that report's full time-out before its own began.
    if (in_flight_) in_flight_->cancel();
    if (http_in_flight_) http_in_flight_->cancel();
  }
  if (class_flags_ & CLASS_CALLBACK) {
    report_flag_ = stop_report_flag;
    // Runs on this thread, so its outcome is settled before the save below: what it could not
    // deliver is back in kept_records_ by then. The pump is stopped afterwards.
    report(stop_report_flag, 1, nullptr, false);
    if (report_flags_ & allow_log_and_crash) save_kept_records_for_next_run();
  }
  pump_.stop(2 | 4);
  log_->set_state(STOPPED);
  set_state(STOPPED);
  bo_log(bo::common::LM_DEBUG, "Log_Manager::stoped[sm_class = %d]\n", class_flags_.load());
  return 0;
}

int Log_Manager::fini() {
  set_state(FINISHED);
  bo_log(bo::common::LM_DEBUG, "Log_Manager::fini:[sm_class = %d]\n", class_flags_.load());
  // Covers a run that was initialised but never went through stop, where the pump has not been
  // stopped yet.
  if (pump_.state() != STOPPED && pump_.state() != FINISHED) pump_.stop(2 | 4);
  pump_.fini();
  // The log and the Tcp_Io_Context were given the pump's io service by init and start. Both are
  // reset after the pump is finished, so neither keeps a pointer to it.
  log_->set_io_service(nullptr);
  bo::common::nal::Tcp_Io_Context::instance().set(nullptr, false);
  return log_->fini();
}

// The posted work captures this without owning it, so the object must outlive whatever is still
// queued on the pump.
int Log_Manager::post(std::function<void()> work) { return pump_.dispatch(std::move(work)); }

// --- the log report --------------------------------------------------------

int Log_Manager::report(int flag, int collect, const Memory_Buffer* extra, bool asynchronous) {
  // The bytes are copied at once because the caller's buffer may be gone when the pump runs the
  // work. A null or empty buffer becomes an empty string, which adds nothing to the report.
  std::string bytes = extra && extra->length() ? std::string(extra->begin, extra->length()) : "";
  if (asynchronous) {
    return post([this, flag, collect, bytes] { send_log_report(flag, collect, bytes); });
  }
  return send_log_report(flag, collect, bytes);
}

int Log_Manager::report_logs(const std::wstring& json, bool asynchronous) {
  boost::property_tree::wptree tree;
  if (!read_request(json, "report_logs", tree)) return -1;
  const auto logs = tree.get_child_optional(L"logs");
  if (!logs) return -1;
  // Elements without a key or data are skipped and do not fail the request. Even if none is left
  // the report is still made, and it may then carry the "peer" and "user-online" records alone.
  Memory_Buffer records;
  for (const auto& [unused, element] : *logs) {
    const std::wstring key = element.get<std::wstring>(L"key", L"");
    const std::wstring data = element.get<std::wstring>(L"data", L"");
    if (key.empty() || data.empty()) continue;
    bo::common::append_stat_record(&records, bo::common::to_utf8_string(key),
                                   bo::common::to_utf8_string(data));
  }
  // Flags begin at 9300000 and rise by one per call. That lies inside the range send_log_report
  // treats as periodic, so such a report can carry a "user-online" record too. Collect is 0, so
  // the modules are not asked for statistics.
  return report(reportlog_counter_.fetch_add(1), 0, &records, asynchronous);
}

int Log_Manager::report_initiative(const Memory_Buffer* records, bool asynchronous) {
  return report(initiative_counter_.fetch_add(1), 0, records, asynchronous);
}

// The host fills the local buffer through its address, passed as an integer, so the buffer must
// live until the call returns. A missing host and a negative answer both give an empty list.
std::string Log_Manager::module_list() {
  Host_Entry host = host_entry();
  if (!host) return "";
  Memory_Buffer list;
  list.reserve(MODULE_LIST_BYTES);
  if (host("internal.svc-list", 0, reinterpret_cast<std::intptr_t>(&list), 1, -1) < 0) return "";
  return list.str();
}

// Replaces kept_records_ instead of adding to it, so the argument has to hold everything worth
// keeping; in send_log_report it does, as the old records were moved into the buffer first. The
// caller must hold report_lock_.
void Log_Manager::keep_failed_records(const Memory_Buffer& records) {
  std::vector<bo::common::Stat_Record> parsed;
  bo::common::read_stat_records(records.begin, records.length(), &parsed);
  // The next report makes its own "peer" and "user-online" records; the
  // statistics of the modules would be lost.
  std::vector<std::string> kept;
  std::size_t total = 0;
  for (const auto& r : parsed) {
    if (r.name == "peer" || r.name == "user-online") continue;
    Memory_Buffer one;
    if (!bo::common::append_stat_record(&one, r.name, r.line)) continue;
    kept.push_back(one.str());
    total += kept.back().size();
  }
  // Whole records go from the front, where the oldest stand, until the rest fits 1,048,576 bytes.
  // Sizes of 600,000, 500,000 and 400,000 make 1,500,000; dropping the first leaves 900,000, and
  // the other two are kept. A single record above the limit is dropped as well.
  std::size_t drop = 0;
  while (total > kept_records_limit && drop < kept.size()) total -= kept[drop++].size();
  kept_records_.clear();
  for (std::size_t i = drop; i < kept.size(); ++i) kept_records_ += kept[i];
  if (drop > 0)
    bo_log(bo::common::LM_WARNING, "Log_Manager::report: %d old records dropped\n",
           static_cast<int>(drop));
}

// What the last run could not deliver goes with this run's first report.
void Log_Manager::take_kept_records_of_last_run() {
  const std::string path = kept_records_file();
  Memory_Buffer saved;
  if (bo::utils::read_file_to_buffer(path, &saved, false) < 0) return;
  // Removed before delivery is tried: from here the records live in kept_records_, and a run that
  // cannot deliver them writes the file anew at its stop. Left in place, the file would be read
  // and sent again by the next run.
  bo::utils::path_remove(path);
  std::lock_guard<std::mutex> guard(report_lock_);
  // Whatever of the file is whole; a run killed while writing it leaves a
  // cut last record.
  keep_failed_records(saved);
}

// Written without syncing: the records are statistics, and a stop on a
// busy disk must not wait for them.
void Log_Manager::save_kept_records_for_next_run() {
  std::lock_guard<std::mutex> guard(report_lock_);
  if (kept_records_.empty()) return;
  const std::string path = kept_records_file();
  bo::utils::create_directories(bo::utils::feedback_folder_utf8());
  if (bo::utils::write_file(kept_records_.data(), kept_records_.size(), path, false) < 0) {
    bo_log(bo::common::LM_WARNING,
           "Log_Manager::stop: the records no report delivered cannot be written to %s\n",
           path.c_str());
    return;
  }
  bo_log(bo::common::LM_INFO,
         "Log_Manager::stop: %d bytes of records no report delivered wait for the next start\n",
         static_cast<int>(kept_records_.size()));
}

// A successful call must be paired with detach_http before the http object goes out of scope,
// since a stop calls cancel through this pointer.
bool Log_Manager::attach_http(bo::common::WinInet_Http* http) {
  std::lock_guard<std::mutex> flight(flight_lock_);
  if (stopping_) return false;
  http_in_flight_ = http;
  return true;
}

void Log_Manager::detach_http() {
  std::lock_guard<std::mutex> flight(flight_lock_);
  http_in_flight_ = nullptr;
}

// Builds one buffer in a fixed order: kept records, "peer", "user-online", the modules'
// statistics, then the caller's extra records. It is zipped and posted with the flag in the URL.
// Once the kept records are moved in, the exits that fail with records in hand pass the buffer to
// keep_failed_records; a new early return has to do the same or they are lost.
int Log_Manager::send_log_report(int flag, int collect, const std::string& extra) {
  Host_Entry host = host_entry();
  if (!(report_flags_ & allow_log_and_crash) || !host) return 0;
  std::lock_guard<std::mutex> guard(report_lock_);

  Memory_Buffer records;
  records.reserve(record_buffer_bytes);
  if (!kept_records_.empty()) {
    records.append(kept_records_.data(), static_cast<uint32_t>(kept_records_.size()));
    kept_records_.clear();
  }
  std::string peer_id = ZERO_PEER_ID;
  std::string hex;
  unsigned port = 0;
  if (read_peer(&hex, &port)) {
    peer_id = hex;
    const std::string line = hex + "\t" + decimal(static_cast<uint32_t>(flag)) + "\t" +
                             decimal(port) + "\t0\t" + bo::utils::os_text(false) + "\t" +
                             bo::utils::platform_bits();
    bo::common::append_stat_record(&records, "peer", line);
  }

  // Taken before the request and stored as the last report's time on success, so the time spent on
  // the network counts towards the next span.
  const int64_t now = now_ms();
  const int64_t since_last_s = (now - last_report_ms_) / 1000;
  const int64_t since_start_s = (now - start_ms_) / 1000;
  const int64_t interval_s = config_->servers().report_interval_s;
  // The first and last reports always carry a "user-online" record. Others need more than half an
  // interval since the last delivered report: with 600 s, 300 s is not enough and 301 s is. This
  // keeps reports made on request shortly after a periodic one from adding further records.
  const bool first_or_last = flag == first_report_flag || flag == stop_report_flag;
  const bool online_due =
      flag > first_report_flag && flag <= last_periodic_flag && since_last_s * 2 > interval_s;
  if (first_or_last || online_due) {
    std::string modules = "-";
    if (flag == first_report_flag) {
      Memory_Buffer list;
      list.reserve(MODULE_LIST_BYTES);
      if (host("internal.svc-list", 0, reinterpret_cast<std::intptr_t>(&list), 1, -1) >= 0)
        modules = list.str();
    }
    const std::string trigger = first_or_last ? start_trigger() : "-";
    const std::string line = bo::utils::time_text() + "\t" + PRODUCT + "\t" + VERSION + "\t" +
                             decimal(since_last_s) + "\t" + decimal(since_start_s) + "\t" +
                             modules + "\t" + trigger + "\t-";
    bo::common::append_stat_record(&records, "user-online", line);
    bo_log(bo::common::LM_INFO, "Log_Manager::report:user-online:log:%s\n", line.c_str());
  }

  // The first report skips the statistics. Modules append to the buffer during this call, while
  // report_lock_ is held; since that mutex is not recursive, a handler must not make a synchronous
  // report on the same thread.
  if (collect >= 1 && flag > first_report_flag) {
    int flag_value = flag;
    host("service-name.broadcast.collect-stat", 0, reinterpret_cast<std::intptr_t>(&records),
         reinterpret_cast<std::intptr_t>(&flag_value), 0);
  }
  if (!extra.empty()) records.append(extra.data(), static_cast<uint32_t>(extra.size()));
  // Nothing is put back here because nothing was taken: kept records would have made the buffer
  // non-empty.
  if (records.length() == 0) {
    bo_log(bo::common::LM_INFO, "Log_Manager Report: no log need send\r\n");
    return -1;
  }
  // Tested after the statistics and extra records are in, so a queued report that meets a stop
  // hands them on through kept_records_ and does not drop them.
  if (stopping_ && flag != stop_report_flag) {
    keep_failed_records(records);
    return -1;
  }

  Memory_Buffer archive;
  const std::string password = bo::config::setting(bo::config::settings::log_report_zip_password);
  if (bo::utils::zip_buffer(records.begin, static_cast<int>(records.length()), &archive,
                            password) != 0) {
    bo_log(bo::common::LM_ERROR, "Log_Manager::report: the records cannot be packed\n");
    keep_failed_records(records);
    return -1;
  }
  // Taken once, so the checked host, the request head and the connection use the same server even
  // if the configuration changes meanwhile.
  const Config::Servers servers = config_->servers();
  if (!plain_host(servers.stat_address)) {
    bo_log(bo::common::LM_ERROR, "Log_Manager::report: unusable stat-address \"%s\"\n",
           servers.stat_address.c_str());
    keep_failed_records(records);
    return -1;
  }
  // The head is sized from itself, whatever the server's name.
  std::string request = "POST /ebo/log/acc?peerid=" + peer_id + "&ver=" + VERSION +
                        "&flag=" + decimal(static_cast<uint32_t>(flag)) +
                        " HTTP/1.1\r\nHost:" + servers.stat_address +
                        "\r\nUser-Agent:rirevazi\r\nContent-Length:" + decimal(archive.length()) +
                        "\r\nContent-Type: application/octet-stream\r\n\r\n";
  // Appended by length, since zipped data may contain zero bytes. Content-Length above counts this
  // archive alone, not the head.
  request.append(archive.begin, archive.length());

  int timeout = report_timeout_ms_.load();
  if (flag == stop_report_flag) {
    // The stop report's time is counted from the beginning of the stop.
    timeout = stop_report_timeout_ms_.load();
    const int64_t began = stop_began_ms_.load();
    // With 1500 ms allowed and the stop begun 400 ms ago, 1100 ms are left; after 2000 ms the
    // minimum takes off 1500 and leaves 0, so nothing is sent. The minimum also keeps the
    // difference within an int. Where begin_stop was not called the start is -1 and the full time
    // applies.
    if (began >= 0) timeout -= static_cast<int>(std::min<int64_t>(timeout, now_ms() - began));
    if (timeout <= 0) {
      bo_log(bo::common::LM_INFO,
             "Log_Manager::report: no time left for the last report, its records are kept\n");
      keep_failed_records(records);
      return -1;
    }
  }
  // The name is looked up within the report's time; a stop ends a periodic
  // report's look-up at once, as it ends its request.
  const bo::common::nal::Endpoint endpoint = bo::common::nal::TCP::make_endpoint(
      servers.stat_address, servers.stat_port,
      timeout > 0 ? timeout : bo::common::nal::TCP::default_io_timeout_ms,
      [this, flag] { return stopping_.load() && flag != stop_report_flag; });
  bo::common::nal::TCP tcp;
  {
    std::lock_guard<std::mutex> flight(flight_lock_);
    // A stop may have begun during the look-up, when in_flight_ did not yet point here and there
    // was nothing to cancel. The connection then cancels itself before the request; the last
    // report is exempt because it runs while stopping_ is set.
    if (stopping_ && flag != stop_report_flag) tcp.cancel();
    in_flight_ = &tcp;
  }
  const int result = tcp.request(endpoint, request.data(), request.size(), timeout);
  {
    // tcp is a local, so the pointer must be cleared under the lock before the function returns;
    // otherwise a stop could cancel a destroyed object.
    std::lock_guard<std::mutex> flight(flight_lock_);
    in_flight_ = nullptr;
  }
  // An endpoint that was not resolved has no address to print, so the configured name and port are
  // logged instead.
  const std::string where = endpoint.valid
                                ? bo::common::nal::TCP::endpoint_text(endpoint)
                                : servers.stat_address + ":" + decimal(servers.stat_port);
  bo_log(bo::common::LM_DEBUG,
         "REPORT LOG: %s to %s [report-size = %d, logsize = %d,zipped-logsize = %d, retry = %d] "
         "[flag = %d]\n",
         result >= 0 ? "success" : "failure", where.c_str(), static_cast<int>(request.size()),
         static_cast<int>(records.length()), static_cast<int>(archive.length()), 0, flag);
  if (result >= 0) {
    // Moves on success alone. If the report at 600 s fails, its "user-online" record is dropped,
    // but the one at 1200 s then states 1200 s since the last report, so the span is not lost.
    last_report_ms_ = now;
  } else {
    keep_failed_records(records);
  }

  // Reads the finished buffer back just to log it. A buffer that does not parse to its end is
  // noted in the log and does not change the result.
  if (config_->log_output >= 1) {
    std::vector<bo::common::Stat_Record> parsed;
    const bool whole = bo::common::read_stat_records(records.begin, records.length(), &parsed);
    for (const auto& r : parsed)
      bo_log(bo::common::LM_INFO, "\t%20s %s\r\n", r.name.c_str(), r.line.c_str());
    if (!whole) bo_log(bo::common::LM_ERROR, "LOG FORMAT ERROR\r\n");
  }
  return result >= 0 ? 0 : -1;
}

// --- feedback, upgrade and crash reports -----------------------------------

std::string Log_Manager::report_parameters() const {
  return "os=" + bo::utils::url_escape_once(bo::utils::os_text(false)) +
         "&pf=" + bo::utils::url_escape_once(bo::utils::platform_bits()) +
         "&peerid=" + peer_id_or_zeros() + "&time=" + bo::utils::url_escape_once(time_stamp()) +
         "&ver=" + VERSION;
}

int Log_Manager::query_feedback_config(const std::string& url, const std::string* body,
                                       std::string& permit_types) {
  // Cleared first, so a failed query leaves the types empty. Callers that look for a word in them
  // thereby treat failure as a refusal.
  permit_types.clear();
  bo::common::WinInet_Http http;
  http.set_timeouts(feedback_timeout_ms, feedback_timeout_ms, feedback_timeout_ms);
  if (!attach_http(&http)) {
    bo_log(bo::common::LM_INFO, "Feedback query_feedback_config: the program stops [url=%s]\n",
           url.c_str());
    return -1;
  }
  std::string reply;
  bool fetched = false;
  // The two calls report success differently: post_form by 1, get by 0. Both are reduced to
  // fetched here.
  if (body) {
    Memory_Buffer answer;
    std::wstring headers;
    fetched = http.post_form(bo::common::to_wide(url), body->data(), static_cast<int>(body->size()),
                             &answer, headers) == 1;
    reply = answer.str();
  } else {
    Memory_Buffer answer;
    bo::common::Memory_Io stream(&answer);
    fetched = http.get(bo::common::to_wide(url), &stream, QUERY_MAX_BYTES) == 0;
    reply = answer.str();
  }
  // Done on success and failure alike, before http is destroyed at the end of the function.
  detach_http();
  if (!fetched) {
    bo_log(bo::common::LM_ERROR,
           "Feedback query_feedback_config:: download config file error[url=%s]\n", url.c_str());
    return -1;
  }
  TARN::XML_Buffer_Parser parser;
  const int parsed = parser.parse(reply.data(), static_cast<int>(reply.size()));
  // Ownership of the tree is taken even when parsing failed, so whatever was built is freed on
  // both paths.
  std::unique_ptr<TARN::XML_Node> root(parser.take_root());
  if (parsed != 0 || !root) {
    bo_log(bo::common::LM_ERROR,
           "Feedback query_feedback_config::put: xml not parsed[ buffer size = %d,\r %s \n "
           "url=%s]\n",
           static_cast<int>(reply.size()), reply.c_str(), url.c_str());
    return -1;
  }
  // A missing or non-numeric "report" becomes 0, which callers read as not permitted.
  const int report = static_cast<int>(std::strtol(root->child_text("report").c_str(), nullptr, 10));
  permit_types = root->child_text("type");
  bo_log(bo::common::LM_INFO, "Feedback query_feedback_config: permit-types = %s, url = %s\n",
         permit_types.c_str(), url.c_str());
  // A "report" of 1 with an empty "type" still gives 0, since permission without a type allows
  // nothing.
  return permit_types.empty() ? 0 : report;
}

int Log_Manager::report_feedback_request(const std::wstring& json, bool asynchronous) {
  boost::property_tree::wptree tree;
  if (!read_request(json, "report_feedback", tree)) return -1;
  // Without "body" the feedback goes out empty.
  const std::string body = bo::common::to_utf8_string(tree.get<std::wstring>(L"body", L""));
  return report_feedback(body, asynchronous);
}

int Log_Manager::report_feedback(const std::string& body, bool asynchronous) {
  if (asynchronous) return post([this, body] { send_feedback(body); });
  return send_feedback(body);
}

// Two requests in turn: the query posts the whole feedback and asks for permission, and only a
// permitted "FEEDBACK" leads to the upload of a shortened, zipped copy. A stop is checked before
// the lock, so a late feedback does not wait behind another report.
int Log_Manager::send_feedback(const std::string& body) {
  if (!(report_flags_ & allow_feedback) || !host_entry()) return 0;
  if (stopping_) {
    bo_log(bo::common::LM_INFO, "Feedback Report: the program stops, the feedback is not sent\r\n");
    return -1;
  }
  std::lock_guard<std::mutex> guard(report_lock_);
  const Config::Servers servers = config_->servers();
  std::string types;
  const int permitted = query_feedback_config(
      servers.feedback_query_url + "qid=feedback&" + report_parameters(), &body, types);
  // A failed query answers -1, which is not 0; it is the empty list of types that stops it here.
  if (permitted == 0 || types.find("FEEDBACK") == std::string::npos) {
    bo_log(bo::common::LM_DEBUG, "Feedback Report: NOT ALLOWD TO FEEDBACK\r\n");
    return -1;
  }
  // The key is the form's "key" field, not whatever first reads "key=".
  const std::string key = bo::utils::url_escape_once(form_field(body, "key"));
  // At most 1000 bytes of the feedback plus the line end, so 1002 bytes before packing.
  const std::string upload = body.substr(0, feedback_upload_bytes) + "\r\n";
  Memory_Buffer archive;
  if (bo::utils::zip_buffer(upload.data(), static_cast<int>(upload.size()), &archive, "") != 0) {
    bo_log(bo::common::LM_ERROR, "Feedback Report: the feedback cannot be packed\r\n");
    return -1;
  }
  const std::string url = servers.feedback_upload_url + "qid=feedback&key=" + key;
  bo::common::WinInet_Http http;
  http.set_timeouts(feedback_timeout_ms, feedback_timeout_ms, feedback_timeout_ms);
  // Attached anew because the query detached its own object; a stop that began between the two
  // requests is noticed here.
  if (!attach_http(&http)) {
    bo_log(bo::common::LM_INFO, "Feedback Report: the program stops, the feedback is not sent\r\n");
    return -1;
  }
  const int posted =
      http.post_xml(bo::common::to_wide(url), archive.begin, static_cast<int>(archive.length()));
  detach_http();
  bo_log(bo::common::LM_INFO,
         "Feedback Report: UPLOAD result = %d [size = %d ,zipped-size=%d, url=%s]\r\n", posted,
         static_cast<int>(upload.size()), static_cast<int>(archive.length()), url.c_str());
  return posted == 1 ? 0 : -1;
}

int Log_Manager::report_upgrade(const std::string& text, bool asynchronous) {
  if (asynchronous) return post([this, text] { send_upgrade(text); });
  return send_upgrade(text);
}

// The query is the report itself: its body carries the text and its URL the module list, and no
// upload follows. It counts as taken when the answer is not 0 and names "UPGRADE"; after a failed
// query the types are empty, so that gives -1.
int Log_Manager::send_upgrade(const std::string& text) {
  if (!(report_flags_ & allow_upgrade) || !host_entry()) return 0;
  if (stopping_) {
    bo_log(bo::common::LM_INFO, "Upgrade Report: the program stops, the report is not sent\r\n");
    return -1;
  }
  std::lock_guard<std::mutex> guard(report_lock_);
  const std::string modules = module_list();
  const std::string body = text + "\r\n";
  const std::string url = config_->servers().feedback_query_url + "qid=upgrade&" +
                          report_parameters() + "&" + bo::utils::url_escape_once(modules, "&=");
  std::string types;
  const int permitted = query_feedback_config(url, &body, types);
  if (permitted != 0 && types.find("UPGRADE") != std::string::npos) return 0;
  bo_log(bo::common::LM_DEBUG, "Upgrade Report: NOT ALLOWD TO FEEDBACK UPGRADE \r\n");
  return -1;
}

int Log_Manager::report_crash(const std::string& product_id, const std::string& crash_info,
                              bool asynchronous) {
  if (asynchronous)
    return post([this, product_id, crash_info] { send_crash(product_id, crash_info); });
  return send_crash(product_id, crash_info);
}

// Looks for the crash file before asking the server, so without a file there is no request. What
// happens to the file is decided once at the end from three facts: uploaded, refused or too old.
// Reports switched off give -1 here, unlike the other reports, which give 0.
int Log_Manager::send_crash(const std::string& product_id, const std::string& crash_info) {
  bo_log(bo::common::LM_INFO, "report_crash : start\r\n");
  if (!(report_flags_ & allow_log_and_crash) || !host_entry()) return -1;
  std::lock_guard<std::mutex> guard(report_lock_);
  // A named lock on top of the mutex. When it is held elsewhere the report gives up at once
  // instead of waiting, and the file stays.
  bo::platform::Instance_Lock lock;
  if (lock.lock(crash_lock_name) != 0) {
    bo_log(bo::common::LM_INFO, "Feedback Report crash: busy now...\r\n");
    return -1;
  }
  bo_log(bo::common::LM_DEBUG, "Feedback Report crash...\n");
  const std::string dump = bo::utils::feedback_folder_utf8() + "/crash_minidump.zip";
  struct stat st {};
  if (::stat(dump.c_str(), &st) != 0) {
    bo_log(bo::common::LM_WARNING, "Feedback Report crash: no crash files found\r\n");
    return -1;
  }
  const std::string stamp = time_stamp();
  const Config::Servers servers = config_->servers();
  // Each value of the crash information is percent-encoded; one that
  // already is stays as it is.
  const std::string url = servers.feedback_query_url +
                          "qid=crash&pid=" + bo::utils::url_escape_once(product_id) + "&" +
                          report_parameters() + "&" + bo::utils::url_escape_once(crash_info, "&=");
  std::string types;
  const int permitted = query_feedback_config(url, nullptr, types);
  bool uploaded = false;
  bool refused = false;
  // 0 is a plain refusal and lets the file be deleted. Anything other than 0 and 1, such as the -1
  // of a failed query, counts as no decision, so the file is kept for another try.
  if (permitted == 0) {
    bo_log(bo::common::LM_WARNING, "Feedback Report crash: NOT ALLOWD\r\n");
    refused = true;
  } else if (permitted != 1) {
    bo_log(bo::common::LM_WARNING, "Feedback Report crash: COULD NOT VISIT CONFIG SERVER\r\n");
  } else {
    std::vector<std::string> pieces;
    // For types "LOG|DUMP" the first piece is passed over and the second starts the upload; for
    // "LOG" alone nothing is wanted, which counts as a refusal. One upload is tried at most,
    // whatever its result.
    bo::utils::split(types, &pieces, "|");
    bool wanted = false;
    for (const std::string& piece : pieces) {
      if (piece.find("DUMP") == std::string::npos) continue;
      wanted = true;
      const std::string type = "DUMP";
      Memory_Buffer raw;
      const int raw_size = bo::utils::read_file_to_buffer(dump, &raw, false);
      Memory_Buffer archive;
      // An unreadable or empty file, a failed packing or an archive above 10,240,000 bytes ends
      // this piece without an upload. wanted is already set, so this is no refusal and the file
      // stays unless it is too old.
      if (raw_size <= 0 || bo::utils::zip_buffer(raw.begin, raw_size, &archive, "") != 0 ||
          archive.length() > crash_max_archive_bytes) {
        bo_log(bo::common::LM_DEBUG,
               "Feedback Report crash: upload of %s cancelled [rawsize=%d,size=%u]\n FILE = %s\r\n",
               type.c_str(), raw_size, archive.length(), dump.c_str());
        continue;
      }
      const std::string key = peer_id_or_zeros() + "-" + product_id + "-" + type + "-" + stamp;
      const std::string upload_url =
          servers.feedback_upload_url + "qid=crash&key=" + bo::utils::url_escape_once(key);
      bo::common::WinInet_Http http;
      const int posted = http.post_xml(bo::common::to_wide(upload_url), archive.begin,
                                       static_cast<int>(archive.length()));
      bo_log(bo::common::LM_WARNING,
             "Feedback Report crash: upload %s [type=%s,rawsize=%d,size=%u]\n FILE = %s\n URL  = "
             "%s\r\n",
             posted == 1 ? "succ" : "fail", type.c_str(), raw_size, archive.length(), dump.c_str(),
             upload_url.c_str());
      uploaded = posted == 1;
      break;
    }
    // The server wants none of what there is: as good as a refusal.
    if (!wanted) refused = true;
  }
  // The limit is 604,800 s, or seven days, by the file's modification time. A file eight days old,
  // 691,200 s, is deleted even if the server could not be reached, so undeliverable files do not
  // stay for good.
  const bool stale = time(nullptr) - st.st_mtime > crash_record_max_age_s;
  if (uploaded || refused || stale) {
    bo_log(bo::common::LM_INFO, "Feedback Report crash: delete crash file and exit\r\n");
    bo::utils::path_remove(dump);
  } else {
    // Kept for a later report; a newer crash replaces it.
    bo_log(bo::common::LM_INFO, "Feedback Report crash: crash file kept for a later report\r\n");
  }
  lock.unlock();
  // Deletion for age alone still answers -1, because the crash was neither delivered nor refused.
  return uploaded || refused ? 0 : -1;
}

}  // namespace mev::svc::detector
