#include "host/sm/host_options.h"

#include <cstring>
#include <filesystem>
#include <limits>

#include "common/fs/data_folders.h"
#include "common/fs/module_path.h"

namespace mev::sm {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Length of the text that options may be read from: up to the first word
// that starts a link argument.
std::size_t option_stretch(const char* text) {
  std::size_t n = std::strlen(text);
  for (std::size_t i = 0; i + 6 <= n; ++i) {
    if (i > 0 && !is_blank(text[i - 1])) continue;
    if (strncasecmp(text + i, "aro://", 6) == 0) return i;
  }
  return n;
}

}  // namespace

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
  if (!text || !name || !*name) return false;
  const std::string stretch(text, option_stretch(text));
  const std::size_t name_length = std::strlen(name);
  std::size_t at = 0;
  for (;;) {
    at = stretch.find(name, at);
    if (at == std::string::npos) return false;
    if (at == 0 || is_blank(stretch[at - 1])) break;
    ++at;
  }
  std::size_t begin = at + name_length;
  while (begin < stretch.size() && (stretch[begin] == ' ' || stretch[begin] == '=')) ++begin;
  std::size_t end = stretch.find("--", begin);
  if (end == std::string::npos) end = stretch.size();
  while (end > begin && stretch[end - 1] == ' ') --end;
  if (value) value->assign(stretch, begin, end - begin);
  return true;
}

uint32_t Host_Options::read_number(const std::string& value) {
  uint64_t number = 0;
  for (char c : value) {
    if (c < '0' || c > '9') break;
    number = number * 10 + static_cast<uint64_t>(c - '0');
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
  if (find_option(text, "--service-id", &value)) service_id = read_number(value);
  if (find_option(text, "--lock-sm", &value)) lock_sm = read_number(value) != 0;
  if (service_id != 0) single_instance = 0;
}

}  // namespace mev::sm
