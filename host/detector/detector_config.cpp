/*
 * Keeps the report servers' settings and the log and console settings. The constructor fills in
 * defaults from the deployment's settings, register_items() ties keys to the members that later
 * merges change, and apply() ends a merge by enforcing the limits through check(). load_options()
 * then lays the command line over the defaults, so it relies on set_defaults() having run. Readers
 * on other threads take a copy through servers(), under the same lock.
 */
#include "host/detector/detector_config.h"

#include <unistd.h>

#include "common/config/settings_catalogue.h"
#include "common/fs/data_folders.h"
#include "common/fs/module_path.h"
#include "common/text/text_helpers.h"

namespace mev::svc::detector {
namespace {

// Both paths begin with "/" and end with "&": the base loses its trailing slashes before they are
// joined, and further key=value pairs can follow directly.
const char* const QUERY_PATH = "/pcclient/log/stat.php?product=mev&";
const char* const UPLOAD_PATH = "/pcclient/log/upload.php?product=mev&";
const char* const LOG_FILE = "Aro.log";

// The leading decimal digits of an option's value (0 when there are none).
int option_number(const std::string& text, const char* name, int fallback) {
  std::string value;
  if (!bo::utils::get_option(text.c_str(), name, "--", &value)) return fallback;
  long number = 0;
  for (char c : value) {
    if (c < '0' || c > '9') break;
    number = number * 10 + (c - '0');
    // Stops before a long run of digits can overflow: the result is at most 10000009, which fits
    // an int.
    if (number > 1000000) break;
  }
  return static_cast<int>(number);
}

std::string without_trailing_slash(std::string text) {
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace

std::string url_host(const std::string& url) {
  std::size_t start = url.find("://");
  // Without a scheme the host starts at 0, so "host:80/x" gives "host".
  start = start == std::string::npos ? 0 : start + 3;
  std::size_t end = url.find_first_of(":/?#", start);
  if (end == std::string::npos) end = url.size();
  // A bracketed IPv6 literal keeps its colons.
  if (start < url.size() && url[start] == '[') {
    // The brackets are dropped from the result. If the closing one is absent, the plain cut below
    // applies.
    const std::size_t close = url.find(']', start);
    if (close != std::string::npos) return url.substr(start + 1, close - start - 1);
  }
  return url.substr(start, end - start);
}

// A virtual call in a constructor reaches this class's own version, so an override in a derived
// class would not run here.
Config::Config() { set_defaults(); }

Config::~Config() = default;

int Config::set_defaults() {
  std::lock_guard<std::recursive_mutex> guard(mutex());
  namespace s = bo::config::settings;
  const std::string base = without_trailing_slash(bo::config::setting(s::product_base));
  feedback_query_url = base + QUERY_PATH;
  feedback_upload_url = base + UPLOAD_PATH;
  report_interval_s = min_report_interval_s;
  const std::string host = bo::config::setting(s::log_report_host);
  stat_address = host.empty() ? url_host(base) : host;
  const int64_t port = bo::config::setting_int(s::log_report_port, 80);
  // The range is tested on the 64-bit value, before narrowing: 65536 would otherwise turn into
  // port 0.
  stat_port = port > 0 && port <= 65535 ? static_cast<unsigned short>(port) : 80;
  log_level = default_log_level;
  shell_level = 0;
  log_output = default_log_output;
  return 0;
}

int Config::apply() { return check(); }

int Config::check() {
  std::lock_guard<std::recursive_mutex> guard(mutex());
  // A period of 60 becomes 600, while longer ones are kept as given.
  if (report_interval_s < min_report_interval_s) report_interval_s = min_report_interval_s;
  return 0;
}

int Config::register_items() {
  add_item(feedback_query_url_key, &feedback_query_url);
  add_item(feedback_upload_url_key, &feedback_upload_url);
  add_item(report_interval_key, &report_interval_s);
  add_item(stat_address_key, &stat_address);
  add_item(stat_port_key, &stat_port);
  return 0;
}

std::string Config::default_log_folder() {
  // Trailing slashes go, but a lone "/" is kept, so the root folder does not become an empty path.
  std::string folder = bo::utils::module_folder();
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (!folder.empty() && ::access(folder.c_str(), W_OK) == 0) return folder;
  return bo::utils::app_data_folder_utf8();
}

int Config::load_options(const std::string& command_text) {
  log_path = default_log_folder() + "/" + LOG_FILE;
  // The current value serves as the fallback, so an absent option changes nothing, whereas one
  // given without leading digits sets 0.
  shell_level = option_number(command_text, "--enable-shell", shell_level);
  log_output = option_number(command_text, "--enable-log", log_output);
  log_level = option_number(command_text, "--log-level", log_level);
  return check();
}

Config::Servers Config::servers() const {
  // Holding the lock for the whole copy keeps a merge on another thread from changing a string
  // midway or mixing old and new values.
  std::lock_guard<std::recursive_mutex> guard(mutex());
  Servers s;
  s.feedback_query_url = feedback_query_url;
  s.feedback_upload_url = feedback_upload_url;
  s.report_interval_s = report_interval_s;
  s.stat_address = stat_address;
  s.stat_port = stat_port;
  return s;
}

}  // namespace mev::svc::detector
