#include "common/module/module.h"

#include <gtest/gtest.h>

#include <sstream>

#include "common/module/module_manager.h"

namespace {

using bo::common::Module;

TEST(Module, FreshModuleIsFinishedAndUnnamed) {
  Module m;
  EXPECT_EQ(m.state(), Module::FINISHED);
  EXPECT_STREQ(m.name(), "");
  EXPECT_EQ(m.type(), 0);
}

TEST(Module, BasePrintWritesNothingAndReturnsTheStream) {
  Module m;
  std::ostringstream s;
  for (int arg : {0, 1, -7}) {
    EXPECT_EQ(&m.print(s, arg), &s);
  }
  EXPECT_TRUE(s.str().empty());
}

TEST(Module, StateNamesMatchTheListingTable) {
  const struct {
    int state;
    const char* text;
  } cases[] = {
      {0, "INITIALIZING"}, {1, "INITIALIZED\t"}, {2, "STARTING\t"},  {3, "STARTED\t\t"},
      {4, "RUNNING\t\t"},  {5, "STOPPING\t"},    {6, "STOPPED\t\t"}, {7, "FINISHING\t"},
      {8, "FINISHED\t"},   {9, "Unknown"},       {-1, "Unknown"},
  };
  for (const auto& c : cases) EXPECT_STREQ(Module::state_name(c.state), c.text) << c.state;
}

TEST(ModuleManager, ListingSaysTheManagerIsUnusable) {
  for (const char* name : {static_cast<const char*>(nullptr), "log"}) {
    std::ostringstream s;
    bo::common::Module_Manager::instance().print(s, name, 0);
    EXPECT_EQ(s.str(), "module manager is not useable.\n\n");
  }
}

}  // namespace
