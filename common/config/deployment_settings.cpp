#include "common/config/deployment_settings.h"

#include <json/json.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>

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
  std::string base;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::string(home) + "/.local/share";
  } else {
    base = ".";
  }
  return base + "/Aro/config/deployment.json";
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
