#include "common/config/deployment_settings.h"

#include <gtest/gtest.h>

#include "tests/support/test_env.h"

namespace {

using bo::config::deployment_setting;

TEST(DeploymentSettings, MissingFileGivesTheDefaults) {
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

TEST(DeploymentSettings, MalformedFileGivesTheDefaults) {
  aro::test::write_file(bo::config::deployment_settings_path(), "{\"a\": \"1\",");
  bo::config::reload_deployment_settings();
  EXPECT_EQ(deployment_setting("a", "d"), "d");
}

}  // namespace
