#include "tests/support/scoped_settings.h"

#include <filesystem>

#include "common/config/deployment_settings.h"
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
    if (text.size() > 1) text += ", ";
    text += quoted(key) + ": " + quoted(value);
  }
  write_file(bo::config::deployment_settings_path(), text + "}");
  bo::config::reload_deployment_settings();
}

Scoped_Settings::~Scoped_Settings() {
  std::error_code ignored;
  std::filesystem::remove(bo::config::deployment_settings_path(), ignored);
  bo::config::reload_deployment_settings();
}

}  // namespace aro::test
