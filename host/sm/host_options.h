#pragma once
// The host's options: set to their defaults at start-up, then read from
// the command text (and, at run time, from "internal.config").

#include <atomic>
#include <cstdint>
#include <string>

#include "common/module/singleton.h"

namespace mev::sm {

class Host_Options : public bo::common::Singleton<Host_Options> {
 public:
  static constexpr uint32_t SERVICE_UTILS = 1001;
  static constexpr uint32_t SERVICE_CRASH_REPORT = 101;

  std::string upgrade_folder;  // UTF-8; the data folder's "upgrade"
  std::string exe_folder;      // UTF-8; the folder of the executable
  std::atomic<uint32_t> service_id{0};
  std::atomic<uint32_t> single_instance{1};
  std::atomic<uint32_t> check_dll{1};
  std::atomic<int> plugin_flags{16};
  std::atomic<bool> lock_sm{true};

  void set_defaults();
  void parse(const char* text);

  // Finds an option of the host in a command text. The name counts only at
  // the start of a word (the text start or after a blank or tab; the word
  // may go on after the name), and nothing from a link argument ("aro://",
  // any case) onwards is read, so a file name or link cannot switch the
  // host's options. The value follows the name after any run of ' ' and
  // '=', up to the next "--" or the end, without trailing blanks.
  static bool find_option(const char* text, const char* name, std::string* value);
  // Leading decimal digits as an unsigned number (0 when there are none;
  // saturates at the largest value).
  static uint32_t read_number(const std::string& value);

 private:
  friend class bo::common::Singleton<Host_Options>;
  Host_Options() = default;
};

}  // namespace mev::sm
