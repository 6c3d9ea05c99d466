#pragma once
// The detector's main component (module name "mev-log"): it configures the
// program's one common log and hands it to every module, sends the
// periodic log report with every module's statistics, uploads feedback,
// upgrade and crash reports when the product's servers permit, and in a
// "--crash-report" run performs the crash report of the process that
// crashed. Reports run one at a time on its pump "mpm_log", which is also
// the thread of the common log's asynchronous writes.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "common/io/memory_buffer.h"
#include "common/module/module.h"
#include "common/module/module_descriptor.h"
#include "common/module/singleton.h"
#include "common/pump/mpm.h"

namespace bo::common {
class Log_Manager;
}

namespace bo::common {
class WinInet_Http;
}

namespace bo::common::nal {
class TCP;
}

namespace mev::svc::detector {

class Config;

class Log_Manager : public bo::common::Module, public bo::common::Singleton<Log_Manager> {
 public:
  // Flags of the reports, as the log server counts them.
  static constexpr int first_report_flag = 9000000;
  static constexpr int last_periodic_flag = 9999999;
  static constexpr int reportlog_flag_base = 9300000;
  static constexpr int initiative_flag_base = 9600000;
  static constexpr int stop_report_flag = 10000000;
  // Report flags: which reports are allowed.
  static constexpr int allow_log_and_crash = 1;
  static constexpr int allow_feedback = 4;
  static constexpr int allow_upgrade = 8;
  static constexpr int64_t first_report_delay_ms = 5000;
  static constexpr std::size_t record_buffer_bytes = 10240;
  // Records of failed log reports kept for the next one, at most.
  static constexpr std::size_t kept_records_limit = 1 << 20;
  static constexpr int report_timeout_ms = 30000;
  // The last report's time, counted from the beginning of the program's
  // stop: well inside the stop's own bound, whatever the machine's load.
  static constexpr int stop_report_timeout_ms = 1500;
  static constexpr int feedback_timeout_ms = 5000;
  static constexpr std::size_t feedback_upload_bytes = 1000;
  static constexpr int64_t crash_max_raw_bytes = 0xA00000;
  static constexpr std::size_t crash_max_archive_bytes = 10240000;
  // A crash record no report could deliver is dropped at this age.
  static constexpr int64_t crash_record_max_age_s = 7 * 24 * 3600;
  static constexpr const char* crash_lock_name = "vesto-mev-crash";

  // Milliseconds of a steady clock.
  using Clock = std::function<int64_t()>;

  Log_Manager();
  ~Log_Manager() override;

  // What the component works with: the configuration, the common log it
  // configures and the clock (Config::instance(), the process's log and
  // the steady clock unless replaced, before init).
  void attach(Config* config, bo::common::Log_Manager* log, Clock clock = nullptr);
  void set_host_entry(Host_Entry host_entry);
  Host_Entry host_entry() const { return host_entry_.load(); }
  // ORs the descriptor's flags (after the host's prefill) into the class flags.
  void add_class_flags(int flags);
  int class_flags() const { return class_flags_.load(); }
  // Time-outs of the log report's answer (tests shorten them).
  void set_report_timeouts(int report_ms, int stop_report_ms);

  using bo::common::Module::init;
  // From FINISHED only: the start trigger, the log and the log pump; a
  // "--crash-report" text runs the crash report and answers -1; -3 when the
  // common log fails; else 0.
  virtual int init(int argc, char** argv, const std::string& command_text);
  int start() override;
  // The program's stop has begun ("internal.pre-stop"): no report starts
  // any more but the last log report, a report on the network ends now
  // (a log report's records go with the last one), and the last log report
  // waits for its server only for what is left of its time-out counted
  // from here, so the modules stopping before this one do not lengthen the
  // program's stop.
  void begin_stop();
  // From STARTED only: the last log report (synchronous, short time-out,
  // none when no time is left of it), then the pump stops; writes of the
  // log go to the caller's thread. Records no report delivered are written
  // to kept_records_file() for the first report of the next start.
  int stop(int flag) override;
  int fini() override;
  // On every pulse: hands the periodic log report to the pump when due.
  virtual int pulse();

  // The reports. With asynchronous set they copy their arguments, go to
  // the log pump and answer 0 (-1 when that fails); otherwise they run on
  // the calling thread.
  //
  // Log report: 0 when delivered or when log reports are off, -1 when
  // there was nothing to send or delivery failed (its records are then
  // kept for the next report).
  int report(int flag, int collect, const Memory_Buffer* extra, bool asynchronous);
  // "detector.reportlog": {"logs": [{"key", "data"}, ...]} as records.
  int report_logs(const std::wstring& json, bool asynchronous);
  // "internal.initiative-report": ready records.
  int report_initiative(const Memory_Buffer* records, bool asynchronous);
  // Feedback: 0 when uploaded or when feedback is off, -1 when refused or
  // failed.
  int report_feedback(const std::string& body, bool asynchronous);
  // "detector.feedback": {"body": the feedback form}.
  int report_feedback_request(const std::wstring& json, bool asynchronous);
  // Upgrade report: 0 when the server took it (or the report is off).
  int report_upgrade(const std::string& text, bool asynchronous);
  // Crash report (the "--crash-report" run): 0 when the record was
  // uploaded or the server refused it (both delete the record), else -1.
  int report_crash(const std::string& product_id, const std::string& crash_info, bool asynchronous);

  // The permission query: the "report" value when the permitted types are
  // not empty, 0 when they are, -1 when the query or its answer failed.
  int query_feedback_config(const std::string& url, const std::string* body,
                            std::string& permit_types);

  // "os=..&pf=..&peerid=..&time=..&ver=.." with the time stamp of now.
  std::string report_parameters() const;

  // State for the console and tests.
  int report_flags() const { return report_flags_.load(); }
  int report_flag() const { return report_flag_.load(); }
  std::string start_trigger() const;
  int64_t next_report_ms() const { return next_report_ms_.load(); }
  int64_t last_report_ms() const { return last_report_ms_.load(); }
  std::size_t kept_record_bytes();
  // Where the records of a run that ended with undelivered ones wait for
  // the next start, which sends them with its first report.
  static std::string kept_records_file();
  bo::common::Mpm& pump() { return pump_; }
  Config& config() const { return *config_; }

 private:
  int64_t now_ms() const;
  int post(std::function<void()> work);
  int send_log_report(int flag, int collect, const std::string& extra);
  int send_feedback(const std::string& body);
  int send_upgrade(const std::string& text);
  int send_crash(const std::string& product_id, const std::string& crash_info);
  std::string module_list();
  void keep_failed_records(const Memory_Buffer& records);
  void take_kept_records_of_last_run();
  void save_kept_records_for_next_run();
  // The HTTP report on the network, ended by a stop like the log report;
  // false (nothing attached) once the stop has begun.
  bool attach_http(bo::common::WinInet_Http* http);
  void detach_http();

  Config* config_;
  bo::common::Log_Manager* log_;
  Clock clock_;
  std::atomic<Host_Entry> host_entry_{nullptr};
  bo::common::Mpm pump_;

  std::atomic<int> report_flags_{0};
  std::atomic<int> class_flags_{0};
  std::atomic<int> report_flag_{first_report_flag};
  std::atomic<int> reportlog_counter_{reportlog_flag_base};
  std::atomic<int> initiative_counter_{initiative_flag_base};
  std::atomic<int64_t> next_report_ms_{0};
  std::atomic<int64_t> start_ms_{0};
  std::atomic<int64_t> last_report_ms_{0};
  std::atomic<int> report_timeout_ms_{report_timeout_ms};
  std::atomic<int> stop_report_timeout_ms_{stop_report_timeout_ms};
  std::atomic<int64_t> stop_began_ms_{-1};  // -1: no stop has begun
  std::array<char, 32> start_trigger_{};    // written by init only
  std::atomic<bool> stopping_{false};

  // One report at a time: the pump's and the last one at stop.
  std::mutex report_lock_;
  // The log report on the network, so that a stop can end it at once
  // instead of waiting for a server that does not answer.
  std::mutex flight_lock_;
  bo::common::nal::TCP* in_flight_ = nullptr;
  bo::common::WinInet_Http* http_in_flight_ = nullptr;
  std::string kept_records_;  // records of failed log reports
};

// The value of the field name in an "a=1&b=2" form ("" when missing).
std::string form_field(const std::string& form, const std::string& name);

}  // namespace mev::svc::detector
