/*
 * Fills the shared options from the program's folders and fixed defaults, then from the command
 * text. set_defaults has to run before parse, which changes only the options it finds; run
 * afterwards it would wipe them.
 */
#include "host/sm/host_options.h"

#include <filesystem>
#include <limits>

#include "common/fs/data_folders.h"
#include "common/fs/module_path.h"
#include "common/text/text_helpers.h"

namespace mev::sm {

void Host_Options::set_defaults() {
  upgrade_folder = bo::utils::upgrade_folder_utf8();
  exe_folder = std::filesystem::path(bo::utils::module_file_name()).parent_path().string();
  service_id = 0;
  single_instance = 1;
  check_dll = 1;
  plugin_flags = 16;
  lock_sm = true;
}

bool Host_Options::find_option(const char* text, const char* name, std::string* value) {
  return bo::utils::get_option_before_link(text, name, value);
}

uint32_t Host_Options::read_number(const std::string& value) {
  uint64_t number = 0;
  for (char c : value) {
    if (c < '0' || c > '9') break;
    number = number * 10 + static_cast<uint64_t>(c - '0');
    // Tested after each digit, so number is at most 4294967295 before the next multiplication and
    // cannot overflow 64 bits; "12ab" gives 12.
    if (number > std::numeric_limits<uint32_t>::max()) return std::numeric_limits<uint32_t>::max();
  }
  return static_cast<uint32_t>(number);
}

void Host_Options::parse(const char* text) {
  if (!text) return;
  std::string value;
  if (find_option(text, "--utils", &value)) service_id = SERVICE_UTILS;
  if (find_option(text, "--crash-report", &value)) service_id = SERVICE_CRASH_REPORT;
  if (find_option(text, "--single-instance", &value)) single_instance = read_number(value);
  if (find_option(text, "--check-dll", &value)) check_dll = read_number(value);
  // Read after --utils and --crash-report, so an explicit id wins over both wherever it stands in
  // the text.
  if (find_option(text, "--service-id", &value)) service_id = read_number(value);
  if (find_option(text, "--lock-sm", &value)) lock_sm = read_number(value) != 0;
  // Comes last, so a chosen service overrides even an explicit --single-instance 1.
  if (service_id != 0) single_instance = 0;
}

}  // namespace mev::sm
