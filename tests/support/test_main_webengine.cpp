// main() of the tests that run the real embedded browser: the private home
// first, then a private X display (Xvfb), then one QApplication on it for
// the whole run. Without a display the run fails; it is never skipped.

#include <stdlib.h>

#include <cstdio>

#include <gtest/gtest.h>

#include <QApplication>

#include "tests/support/name_lookups.h"
#include "tests/support/started_name_lookups.h"
#include "tests/support/test_env.h"
#include "tests/support/xvfb_display.h"

int main(int argc, char** argv) {
  aro::test::setup_environment();
  testing::InitGoogleTest(&argc, argv);
  int rc = 1;
  {
    aro::test::Xvfb_Display xvfb;
    std::string why;
    if (!xvfb.start(&why)) {
      std::fprintf(stderr, "test_main_webengine: no X display: %s\n", why.c_str());
      aro::test::teardown_environment();
      return 1;
    }
    setenv("DISPLAY", xvfb.display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    // No GPU process work and no outbound requests of the engine's own.
    setenv("QTWEBENGINE_CHROMIUM_FLAGS",
           "--disable-gpu --disable-dev-shm-usage --disable-background-networking "
           "--disable-component-update",
           0);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    {
      QApplication app(argc, argv);
      rc = RUN_ALL_TESTS();
    }
    xvfb.stop();
  }
  rc = aro::test::report_started_programs_name_lookups(rc);
  aro::test::teardown_environment();
  return aro::test::report_name_lookups(rc);
}
