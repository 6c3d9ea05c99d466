#pragma once
// What the product's report servers took in, as the routes of
// feedback.cpp (permission queries and uploads) and log_report.cpp (the
// raw log report listener) parsed it, for tests to read; and the faults of
// the log report listener.
//
// The permission query answers the XML a test sets as the value
// "feedback.answer.<qid>" (or "feedback.answer" for every kind); without
// one it permits every kind.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tools/sitesim/site_sim.h"

namespace sitesim::product_reports {

inline constexpr const char* answer_value = "feedback.answer";
// The first line of the crash record that a crash upload must carry.
inline constexpr const char* crash_record_mark = "Aro crash record 1\n";

struct Stat_Record {
  std::string name;
  std::string line;
};

struct Log_Report {
  std::size_t seq = 0;  // journal entry
  std::string peerid;
  uint32_t flag = 0;
  std::string host;  // the Host header's value
  std::vector<Stat_Record> records;
};

enum class Log_Report_Fault {
  none,
  status_500,  // answers "HTTP/1.1 500"
  no_answer,   // reads the request and never answers
  reset,       // resets the connection after reading the request
};

// The tab-separated fields of a record's line (empty fields kept).
std::vector<std::string> fields(const std::string& line);

// The state a route file keeps for one simulator, made on first use.
template <typename State>
std::shared_ptr<State> state_of(Site_Sim& sim) {
  static std::mutex lock;
  static std::map<Site_Sim*, std::shared_ptr<State>> states;
  std::lock_guard<std::mutex> guard(lock);
  auto& state = states[&sim];
  if (!state) state = std::make_shared<State>();
  return state;
}

// Log reports answered 200, in arrival order.
std::vector<Log_Report> log_reports(Site_Sim& sim);
// Why refused log reports were refused (answered 400).
std::vector<std::string> log_report_problems(Site_Sim& sim);
bool wait_log_reports(Site_Sim& sim, std::size_t count,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10));
// The next `times` log reports (every one for -1) meet the fault.
void set_log_report_fault(Site_Sim& sim, Log_Report_Fault fault, int times = -1);

struct Upload {
  std::string qid;
  std::string key;
  std::string entry;  // the archive's one entry, unpacked
};

// Uploads that passed every check, in arrival order.
std::vector<Upload> uploads(Site_Sim& sim);
// Why refused queries and uploads were refused.
std::vector<std::string> feedback_problems(Site_Sim& sim);

}  // namespace sitesim::product_reports
