/*
 * Gives the whole test executable one fixed look before its first test, so sizes and pixels do not
 * vary with the desktop.
 */
#include "tests/services/gui/widgets/widget_look.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QStyleFactory>

#include "services/gui/widgets/skin_paths.h"

const char* const kPinnedFont = "WenQuanYi Micro Hei";

void applyWidgetLook() {
  QApplication::setStyle(QStyleFactory::create("Fusion"));
  QApplication::setFont(QFont(kPinnedFont, 9));
  setSkinRoot(QString::fromUtf8(ARO_TEST_SKIN_ROOT));
}

namespace {

class WidgetLook : public testing::Environment {
 public:
  void SetUp() override { applyWidgetLook(); }
};

// Registered during static initialisation, ahead of the test run; gtest takes ownership of the
// environment.
const testing::Environment* const g_look = testing::AddGlobalTestEnvironment(new WidgetLook);

}  // namespace
