#pragma once
// The detector's configuration: the report servers' addresses, the period
// of the log report, and the log and console settings that the command
// line gives. The keyed items are changed at run time by "put-config"
// messages; the others are set once from the command line.

#include <atomic>
#include <string>

#include "common/config/config_manager_json.h"
#include "common/module/singleton.h"

namespace mev::svc::detector {

class Config : public ebo::utils::Config_Manager_Json, public bo::common::Singleton<Config> {
 public:
  static constexpr unsigned int min_report_interval_s = 600;
  static constexpr int default_log_output = 11;

  // Keys of the items.
  static constexpr const wchar_t* feedback_query_url_key = L"feedback-query-url";
  static constexpr const wchar_t* feedback_upload_url_key = L"feedback-upload-url";
  static constexpr const wchar_t* report_interval_key = L"report-log-timeval";
  static constexpr const wchar_t* stat_address_key = L"stat-address";
  static constexpr const wchar_t* stat_port_key = L"stat-port";

  Config();
  ~Config() override;

  // The defaults: the URLs and the log report host from the deployment's
  // "product_base" (the host from "log_report_host" when that is set),
  // the port from "log_report_port", 600 s; the log and console values.
  int set_defaults() override;
  // Every merge ends here: the report period is raised to 600 s.
  int apply() override;
  int check();
  int register_items() override;
  // Log path (beside the executable when that folder is writable, else in
  // the data folder), "--enable-shell" and "--enable-log"; then check().
  int load_options(const std::string& command_text);

  // A copy of the keyed items, taken under the lock.
  struct Servers {
    std::string feedback_query_url;
    std::string feedback_upload_url;
    unsigned int report_interval_s = min_report_interval_s;
    std::string stat_address;
    unsigned short stat_port = 80;
  };
  Servers servers() const;

  // The keyed items (read them through servers() while others may merge).
  std::string feedback_query_url;
  std::string feedback_upload_url;
  unsigned int report_interval_s = min_report_interval_s;
  std::string stat_address;
  unsigned short stat_port = 80;

  // Set from the command line. Errors, warnings and information by
  // default; 3 and above ("--log-level=3") adds the debug lines (per-picture
  // positions, the codec libraries' own messages).
  static constexpr int default_log_level = 2;
  int log_level = default_log_level;
  std::atomic<int> shell_level{0};
  std::atomic<int> log_output{default_log_output};
  std::string log_path;  // UTF-8

  // The folder "Aro.log" goes into: the executable's when writable (the
  // data folder otherwise). Replaced by embedding code and tests.
  static std::string default_log_folder();
};

// The host part of an "http://host[:port]/..." address ("" when there is none).
std::string url_host(const std::string& url);

}  // namespace mev::svc::detector
