// main() of the widget tests: the private home first, then one
// QApplication on the main thread for the whole run.

#include <gtest/gtest.h>

#include <QApplication>

#include "tests/support/name_lookups.h"
#include "tests/support/started_name_lookups.h"
#include "tests/support/test_env.h"

int main(int argc, char** argv) {
  aro::test::setup_environment();
  testing::InitGoogleTest(&argc, argv);
  int rc = 0;
  {
    QApplication app(argc, argv);
    rc = RUN_ALL_TESTS();
  }
  rc = aro::test::report_started_programs_name_lookups(rc);
  aro::test::teardown_environment();
  return aro::test::report_name_lookups(rc);
}
