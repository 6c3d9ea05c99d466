/*
 * Checks which value deployment_setting answers with: a text in the deployment file wins, while a
 * missing file, an absent key, a value of another type or a damaged file gives the caller's
 * default. The tests share one file path, so each puts the file into the state it needs and then
 * reloads.
 */
#include "common/config/deployment_settings.h"

#include <gtest/gtest.h>

#include "tests/support/log_capture.h"
#include "tests/support/test_env.h"

namespace {

using bo::config::deployment_setting;

TEST(DeploymentSettings, MissingFileGivesTheDefaults) {
  // Removing an absent file is no error, so the test does not depend on what ran before it.
  std::filesystem::remove(bo::config::deployment_settings_path());
  bo::config::reload_deployment_settings();
  EXPECT_EQ(deployment_setting("product_base", "http://example.invalid"), "http://example.invalid");
}

TEST(DeploymentSettings, FileValuesOverrideAndOtherKeysKeepDefaults) {
  aro::test::write_file(bo::config::deployment_settings_path(),
                        R"({"product_base": "http://127.0.0.1:1234", "number": 5})");
  bo::config::reload_deployment_settings();
  EXPECT_EQ(deployment_setting("product_base", "x"), "http://127.0.0.1:1234");
  EXPECT_EQ(deployment_setting("number", "d"), "d");  // not a text
  EXPECT_EQ(deployment_setting("absent", "d"), "d");
}

TEST(DeploymentSettings, DamagedFileGivesTheDefaultsAndOneLogLine) {
  const struct {
    const char* label;
    std::string text;
  } cases[] = {
      {"cut short", "{\"a\": \"1\","},
      {"not an object", "[\"a\", \"1\"]"},
      // Deeper than the JSON reader's stack limit: it throws rather than
      // answers.
      {"nested arrays",
       "{\"a\": \"1\", \"b\": " + std::string(5000, '[') + std::string(5000, ']') + "}"},
      {"nested objects",
       [] {
         // Each round opens an object inside the previous one, so 5000 braces close them and one
         // more closes the outer object. The text is well formed and fails by its depth alone.
         std::string text = "{\"a\": \"1\"";
         for (int i = 0; i < 5000; ++i) text += ", \"x\": {\"y\": 1";
         return text + std::string(5000, '}') + "}";
       }()},
      {"larger than any store", "{\"a\": \"" + std::string(16 * 1024 * 1024, 'x') + "\"}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    aro::test::write_file(bo::config::deployment_settings_path(), c.text);
    bo::config::reload_deployment_settings();
    // Two lookups follow, and together they may report the damage just once.
    aro::test::Log_Capture log;
    EXPECT_EQ(deployment_setting("a", "d"), "d");
    EXPECT_EQ(deployment_setting("b", "e"), "e");
    EXPECT_EQ(log.lines_with("deployment.json is damaged"), 1u) << log.text();
  }
  std::filesystem::remove(bo::config::deployment_settings_path());
  bo::config::reload_deployment_settings();
}

}  // namespace
