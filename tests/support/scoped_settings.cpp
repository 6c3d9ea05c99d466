/*
 * Puts deployment settings in place for tests by writing the settings file and having the reader
 * load it again. The scoped object replaces the whole file with its own values and removes it at
 * its end, while keep_servers_local() merges loopback addresses into what is there. Both use the
 * one path from deployment_settings_path(), so order matters: a scoped object made later
 * overwrites the merged file, and its end leaves no file.
 */
#include "tests/support/scoped_settings.h"

#include <json/json.h>

#include <filesystem>

#include "common/config/deployment_settings.h"
#include "common/json/json_reader.h"
#include "tests/support/test_env.h"

namespace aro::test {
namespace {

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

Scoped_Settings::Scoped_Settings(
    std::initializer_list<std::pair<std::string, std::string>> values) {
  std::string text = "{";
  for (const auto& [key, value] : values) {
    // Just the opening brace is there before the first pair, so commas go between pairs only; an
    // empty list gives {}.
    if (text.size() > 1) text += ", ";
    text += quoted(key) + ": " + quoted(value);
  }
  write_file(bo::config::deployment_settings_path(), text + "}");
  bo::config::reload_deployment_settings();
}

Scoped_Settings::~Scoped_Settings() {
  std::error_code ignored;
  // With an error_code the removal reports a failure without throwing, which a destructor must not
  // do.
  std::filesystem::remove(bo::config::deployment_settings_path(), ignored);
  bo::config::reload_deployment_settings();
}

std::map<std::string, std::string> loopback_server_settings() {
  // Chosen once per process, so repeated calls return the same addresses.
  static const std::string port = std::to_string(refused_loopback_port());
  const std::string host = "127.0.0.1:" + port;
  const std::string http = "http://" + host;
  const std::string https = "https://" + host;
  return {
      {"product_base", http},
      {"log_report_host", "127.0.0.1"},
      {"log_report_port", port},
      {"home_page_url", https + "/Aro/index20"},
      {"site1_api_base", https},
      {"site1_upload_port", port},
      {"site1_passport_base", https},
      {"site1_help_base", http},
      {"site1_user_base", http},
      {"site1_video_host", host},
      {"site1_photo_help_url", http + "/video/mv"},
      {"site1_join_help_url", http + "/video/join"},
      {"site1_cut_help_url", http + "/video/cut"},
      {"site1_cutjoin_help_url", http + "/video/cutjoin"},
      {"site1_embellish_help_url", http + "/video/embellish"},
      {"site2_gateway", host},
      {"site2_web_base", http},
      {"site2_login_base", https},
      {"site2_api_base", http},
  };
}

void keep_servers_local() {
  const std::filesystem::path path = bo::config::deployment_settings_path();
  Json::Value settings(Json::objectValue);
  if (std::filesystem::exists(path)) {
    Json::Value read;
    // A file that does not parse, or whose top level is not an object, leaves settings as the
    // empty object, and the write below replaces its content.
    if (bo::common::read_json_value(read_file(path), read) && read.isObject()) settings = read;
  }
  for (const auto& [key, value] : loopback_server_settings()) {
    if (!settings.isMember(key)) settings[key] = value;
  }
  if (!settings.isMember("peer_block_name")) settings["peer_block_name"] = private_block_name();
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "  ";
  write_file(path, Json::writeString(builder, settings) + "\n");
  bo::config::reload_deployment_settings();
}

}  // namespace aro::test
