#include "common/system/system_info.h"

#include <gtest/gtest.h>

#include "common/platform/os_info.h"

namespace {

TEST(SystemInfo, VersionIsTakenBeforeTheLastDotOfTheNumericRelease) {
  const std::pair<const char*, const char*> cases[] = {
      {"10.0.19045", "10.0"},
      {"6.1.7601", "6.1"},
      {"6.1.0-13-amd64", "6.1"},
      {"5.15.0-91-generic", "5.15"},
      {"6.18.44-fc-v1607", "6.18"},
      {"1.2.3.4", "1.2.3"},
      {"6.1", ""},
      {"12", ""},
      {"", ""},
      {"abc.d.e", ""},
  };
  for (const auto& [release, version] : cases) {
    EXPECT_EQ(bo::utils::os_version_from_release(release), version) << release;
  }
}

TEST(SystemInfo, OsTextNamesTheKernelVersionAndIsCached) {
  std::string text = bo::utils::os_text(true);
  ASSERT_EQ(text.rfind("linux_", 0), 0u) << text;
  EXPECT_GT(text.size(), std::string("linux_").size());
  std::string expected = bo::utils::os_version_from_release(bo::platform::kernel_release());
  EXPECT_EQ(text, "linux_" + (expected.empty() ? std::string("unknown") : expected));
  EXPECT_EQ(bo::utils::os_text(false), text);
}

TEST(SystemInfo, PlatformBitsFollowTheSystem) {
  EXPECT_FALSE(bo::utils::is_wow64() && sizeof(void*) == 8);
  EXPECT_EQ(bo::utils::platform_bits(),
            sizeof(void*) == 8 ? "64" : (bo::utils::is_wow64() ? "64" : "32"));
  EXPECT_FALSE(bo::platform::machine_name().empty());
}

TEST(SystemInfo, OsReleaseValuesAreUnquoted) {
  const char* text =
      "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"
      "ID=debian\n"
      "VERSION_ID='12'\n"
      "NAME=\"A \\\"quoted\\\" name\"\n";
  EXPECT_EQ(bo::platform::os_release_value(text, "PRETTY_NAME"), "Debian GNU/Linux 12 (bookworm)");
  EXPECT_EQ(bo::platform::os_release_value(text, "ID"), "debian");
  EXPECT_EQ(bo::platform::os_release_value(text, "VERSION_ID"), "12");
  EXPECT_EQ(bo::platform::os_release_value(text, "NAME"), "A \"quoted\" name");
  EXPECT_EQ(bo::platform::os_release_value(text, "VERSION"), "");
  EXPECT_EQ(bo::platform::os_release_value(text, "PRETTY"), "");
}

}  // namespace
