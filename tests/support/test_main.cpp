// main() of every test executable without Qt: the private home first, then
// the tests.

#include <gtest/gtest.h>

#include "tests/support/test_env.h"

int main(int argc, char** argv) {
  aro::test::setup_environment();
  testing::InitGoogleTest(&argc, argv);
  int rc = RUN_ALL_TESTS();
  aro::test::teardown_environment();
  return rc;
}
