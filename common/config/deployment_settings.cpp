#include "common/config/deployment_settings.h"

#include <json/value.h>

#include <sys/stat.h>

#include <charconv>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>

#include "common/config/settings_catalogue.h"
#include "common/fs/data_folders.h"
#include "common/fs/path_utils.h"
#include "common/json/json_reader.h"
#include "common/log/log_manager.h"

namespace bo::config {
namespace {

// Never destroyed: threads still running while the process exits (a pump
// worker, a detached request) may read a setting after static destructors
// ran.
struct Store {
  std::mutex lock;
  std::optional<std::map<std::string, std::string>> values;
};

Store& store() {
  static Store* const s = new Store;
  return *s;
}

// The store cap cannot come from the file it guards: its default applies.
uint64_t size_cap() {
  const std::string_view text = settings::store_max_bytes.default_value;
  uint64_t cap = 0;
  std::from_chars(text.data(), text.data() + text.size(), cap);
  return cap;
}

// The settings of the file at path; empty when it is missing. A file that
// is not one flat JSON object (or is far too large for one) gives the
// defaults too, and problem says why.
std::map<std::string, std::string> load(const std::string& path, std::string& problem) {
  std::map<std::string, std::string> values;
  std::ifstream in(path, std::ios::binary);
  if (!in) return values;
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && static_cast<uint64_t>(st.st_size) > size_cap()) {
    problem = "larger than " + std::to_string(size_cap()) + " bytes";
    return values;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  bo::common::Json_Read_Options options;
  options.max_length = size_cap();
  Json::Value root;
  if (!bo::common::read_json_value(text, root, &problem, options)) return values;
  if (!root.isObject()) {
    problem = "not a JSON object";
    return values;
  }
  for (const auto& key : root.getMemberNames()) {
    const Json::Value& v = root[key];
    if (v.isString()) values[key] = v.asString();
  }
  return values;
}

}  // namespace

std::string deployment_settings_path() {
  return bo::utils::path_join_utf8(bo::utils::config_folder_utf8(), "deployment.json");
}

std::string deployment_setting(const std::string& key, const std::string& default_value) {
  std::string problem, path, value = default_value;
  {
    Store& s = store();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.values) {
      path = deployment_settings_path();
      s.values = load(path, problem);
    }
    auto it = s.values->find(key);
    if (it != s.values->end()) value = it->second;
  }
  // Logged outside the lock: the log may read settings of its own.
  if (!problem.empty()) {
    for (char& c : problem) {
      if (c == '\n') c = ' ';
    }
    while (!problem.empty() && problem.back() == ' ') problem.pop_back();
    bo_log(bo::common::LM_ERROR,
           "deployment_setting: %s is damaged (%s); every setting keeps its default\n",
           path.c_str(), problem.c_str());
  }
  return value;
}

void reload_deployment_settings() {
  Store& s = store();
  std::lock_guard<std::mutex> guard(s.lock);
  s.values.reset();
}

}  // namespace bo::config
