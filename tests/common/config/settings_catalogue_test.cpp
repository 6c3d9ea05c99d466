/*
 * Compares the settings catalogue with what has to agree with it: the values read through the
 * deployment file, the loopback addresses used by tests and the table in the README.
 * settings_table builds the table's text from the catalogue, and the README test either compares
 * it with the part between two marker lines or writes it there.
 */
#include "common/config/settings_catalogue.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "common/config/deployment_settings.h"
#include "tests/support/scoped_settings.h"
#include "tests/support/test_env.h"

namespace {

using namespace bo::config;

// Both markers include their line break, so the text between them starts at a line's beginning and
// ends after the last row's break, just as settings_table's result does.
constexpr char k_begin[] = "<!-- settings-table:begin -->\n";
constexpr char k_end[] = "<!-- settings-table:end -->\n";

std::string settings_table() {
  std::ostringstream out;
  out << "| setting | default | meaning |\n|---|---|---|\n";
  for (const Setting& s : setting_catalogue()) {
    out << "| `" << s.name << "` | ";
    // An empty default gets a word of its own, as a pair of backticks with nothing between them
    // would not show as code.
    if (s.default_value.empty()) {
      out << "(empty)";
    } else {
      out << '`' << s.default_value << '`';
    }
    out << " | " << s.meaning << " |\n";
  }
  return out.str();
}

std::string read_all(const std::string& path) {
  // Binary mode keeps the line breaks as they are. A file that cannot be opened gives an empty
  // text, which the search for the markers then reports.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(SettingsCatalogue, NamesAreUniqueAndNonEmpty) {
  std::set<std::string_view> names;
  for (const Setting& s : setting_catalogue()) {
    EXPECT_FALSE(s.name.empty());
    EXPECT_FALSE(s.meaning.empty()) << s.name;
    EXPECT_TRUE(names.insert(s.name).second) << "declared twice: " << s.name;
  }
}

TEST(SettingsCatalogue, ValuesComeFromTheDeploymentFileElseTheDefault) {
  aro::test::write_file(deployment_settings_path(),
                        R"({"product_base": "http://127.0.0.1:9", "upload_io_timeout_ms": "x12",)"
                        R"( "allow_machine_shutdown": "Yes", "material_max_bytes": "42"})");
  reload_deployment_settings();
  EXPECT_EQ(setting(settings::product_base), "http://127.0.0.1:9");
  EXPECT_EQ(setting(settings::site1_video_host), settings::site1_video_host.default_value);
  EXPECT_EQ(setting_int(settings::upload_io_timeout_ms), 60000);  // not a number: the default
  EXPECT_EQ(setting_int(settings::material_max_bytes), 42);
  EXPECT_TRUE(setting_bool(settings::allow_machine_shutdown));
  std::filesystem::remove(deployment_settings_path());
  reload_deployment_settings();
  // The default is false, so this shows that the "Yes" from the removed file did not outlive the
  // reload.
  EXPECT_FALSE(setting_bool(settings::allow_machine_shutdown));
}

// Tests that reach no server point every server setting at this machine
// (keep_servers_local): a server setting added to the catalogue must be
// among them, or a test would look its default up in DNS.
TEST(SettingsCatalogue, EveryServerSettingHasALoopbackValueForTests) {
  // Needs at least one dot and allows a port: "a.example:80" matches and "localhost" does not.
  // Dotted numbers such as "1.5" match too, so a default of that form also counts as a server.
  const std::regex host_name("[a-z0-9-]+(\\.[a-z0-9-]+)+(:[0-9]+)?");
  const auto loopback = aro::test::loopback_server_settings();
  for (const Setting& s : setting_catalogue()) {
    const std::string name(s.name);
    const std::string value(s.default_value);
    // The name is tested besides the value, so that a server setting with an empty default is
    // found as well.
    const bool server = value.find("://") != std::string::npos ||
                        std::regex_match(value, host_name) || name.ends_with("_host") ||
                        name.ends_with("_port") || name.ends_with("_base");
    if (!server) continue;
    // Has to end the test on failure, because at() below throws for a missing name.
    ASSERT_TRUE(loopback.count(name)) << name << " (default \"" << value << "\")";
    // A port goes with a loopback host of its own setting.
    if (!name.ends_with("_port")) {
      EXPECT_NE(loopback.at(name).find("127.0.0.1"), std::string::npos) << name;
    }
  }
}

// The README's table is made from the catalogue; scripts/settings-table
// rewrites it (ARO_UPDATE_README=1) when a setting is added.
TEST(SettingsCatalogue, ReadmeTableIsCurrent) {
  const std::string path = (aro::test::source_dir() / "README.md").string();
  std::string readme = read_all(path);
  const auto begin = readme.find(k_begin);
  const auto end = readme.find(k_end);
  ASSERT_NE(begin, std::string::npos) << "README.md lacks " << k_begin;
  ASSERT_NE(end, std::string::npos) << "README.md lacks " << k_end;
  const auto from = begin + std::string(k_begin).size();
  const std::string table = settings_table();
  // The variable just has to exist, whatever its value. A table that is already current is not
  // rewritten and goes on to the comparison.
  if (readme.compare(from, end - from, table) != 0 && std::getenv("ARO_UPDATE_README")) {
    readme.replace(from, end - from, table);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << readme;
    return;
  }
  EXPECT_EQ(readme.substr(from, end - from), table) << "run scripts/settings-table";
}

}  // namespace
