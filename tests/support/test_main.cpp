// main() of every test executable without Qt: the private home first, then
// the tests.

#include <gtest/gtest.h>

#include "tests/support/name_lookups.h"
#include "tests/support/started_name_lookups.h"
#include "tests/support/test_env.h"

#if defined(__SANITIZE_THREAD__)
// GLib (under libsecret and GDBus) is not built for ThreadSanitizer and
// locks with futexes of its own, which it cannot see: what GLib's threads do
// with GLib's memory is not reported.
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libglib-2.0.so.0\n"
         "called_from_lib:libgobject-2.0.so.0\n"
         "called_from_lib:libgio-2.0.so.0\n"
         "called_from_lib:libsecret-1.so.0\n";
}
#endif

int main(int argc, char** argv) {
  aro::test::setup_environment();
  testing::InitGoogleTest(&argc, argv);
  int rc = RUN_ALL_TESTS();
  rc = aro::test::report_started_programs_name_lookups(rc);
  aro::test::teardown_environment();
  return aro::test::report_name_lookups(rc);
}
