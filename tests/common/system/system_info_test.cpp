#include "common/system/system_info.h"

#include <dlfcn.h>
#include <sys/utsname.h>

#include <atomic>
#include <cstdio>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "common/platform/os_info.h"

namespace {

// The kernel's answers as this test program sees them: counted, and
// another release when asked for.
std::atomic<int> g_uname_calls{0};
std::atomic<bool> g_other_release{false};

}  // namespace

extern "C" int uname(struct utsname* names) {
  using Real = int (*)(struct utsname*);
  static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "uname"));
  ++g_uname_calls;
  const int result = real(names);
  if (result == 0 && g_other_release)
    std::snprintf(names->release, sizeof names->release, "9.8.7-x");
  return result;
}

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

// The kernel's own answer, read here apart from the code under test.
utsname kernel() {
  utsname names{};
  EXPECT_EQ(uname(&names), 0);
  return names;
}

TEST(SystemInfo, OsTextNamesTheKernelVersionAndIsCached) {
  // "6.1.0-13-amd64": the numeric start "6.1.0" without its last part.
  const std::string release = kernel().release;
  std::smatch numbers;
  ASSERT_TRUE(std::regex_search(release, numbers, std::regex(R"(^(\d+(\.\d+)+)\.\d+)"))) << release;
  const std::string text = bo::utils::os_text(true);
  EXPECT_EQ(text, "linux_" + numbers[1].str());
  // Once known, the kernel is not asked again: another release it would
  // now give changes nothing.
  g_other_release = true;
  const int asked = g_uname_calls.load();
  EXPECT_EQ(bo::utils::os_text(false), text);
  EXPECT_EQ(bo::utils::os_text(true), text);
  EXPECT_EQ(g_uname_calls.load(), asked);
  g_other_release = false;
}

TEST(SystemInfo, PlatformBitsFollowTheSystem) {
  const std::string machine = kernel().machine;
  const bool wide = machine.find("64") != std::string::npos;
  EXPECT_EQ(bo::utils::platform_bits(), wide ? "64" : "32") << machine;
  EXPECT_EQ(bo::platform::machine_name(), machine);
  // This test runs as a process of the machine's own width.
  EXPECT_FALSE(bo::utils::is_wow64());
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
