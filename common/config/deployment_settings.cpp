#include "common/config/deployment_settings.h"

#include <json/json.h>

#include <fstream>
#include <map>
#include <mutex>
#include <optional>

#include "common/fs/data_folders.h"
#include "common/fs/path_utils.h"

namespace bo::config {
namespace {

std::mutex g_lock;
std::optional<std::map<std::string, std::string>> g_values;

std::map<std::string, std::string> load(const std::string& path) {
  std::map<std::string, std::string> values;
  std::ifstream in(path, std::ios::binary);
  if (!in) return values;
  Json::CharReaderBuilder builder;
  Json::CharReaderBuilder::strictMode(&builder.settings_);
  Json::Value root;
  std::string errors;
  if (!Json::parseFromStream(builder, in, &root, &errors) || !root.isObject()) return values;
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
  std::lock_guard<std::mutex> guard(g_lock);
  if (!g_values) g_values = load(deployment_settings_path());
  auto it = g_values->find(key);
  return it == g_values->end() ? default_value : it->second;
}

void reload_deployment_settings() {
  std::lock_guard<std::mutex> guard(g_lock);
  g_values.reset();
}

}  // namespace bo::config
