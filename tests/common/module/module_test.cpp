/*
 * Checks the module base class through its public calls: the state, name and type it stores, the
 * text for each state number, and what it prints. The base prints nothing by itself, while a
 * subclass that overrides status_text has its text written by the inherited print. One test moves
 * the state on in one thread and follows it from another, using an atomic as acknowledgement. The
 * last asks the shared manager for its listing, which is a fixed message.
 */
#include "common/module/module.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>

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

TEST(Module, KeepsTheNameStateAndTypeItIsGiven) {
  Module m;
  const struct {
    const char* given;
    const char* kept;
  } names[] = {
      {"log", "log"}, {nullptr, ""}, {"a much longer module name", "a much longer module name"}};
  // The null entry follows "log", so it shows that null replaces an earlier name with an empty one
  // instead of leaving it in place.
  for (const auto& n : names) {
    m.set_name(n.given);
    EXPECT_STREQ(m.name(), n.kept);
  }
  for (int state = Module::INITIALIZING; state <= Module::FINISHED; ++state) {
    m.set_state(state);
    EXPECT_EQ(m.state(), state);
  }
  m.set_type(7);
  EXPECT_EQ(m.type(), 7);
  EXPECT_EQ(m.size(), sizeof(Module));
}

TEST(Module, AStateSetOnOneThreadIsSeenOnAnother) {
  // Pump workers and timers read the state while the owner's thread moves
  // it on; each step must be seen, in order (a thread sanitizer build
  // checks the access too).
  Module m;
  // A fresh module is already FINISHED. Without this reset the reader could take that as its first
  // step and end its loop at once.
  m.set_state(Module::INITIALIZING);
  std::atomic<int> acknowledged{Module::INITIALIZING};
  std::thread reader([&] {
    int seen = Module::INITIALIZING;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (seen != Module::FINISHED && std::chrono::steady_clock::now() < give_up) {
      const int now = m.state();
      if (now < seen) break;  // a step seen out of order
      if (now != seen) {
        seen = now;
        acknowledged = seen;
      }
    }
  });
  // Each state is held until the reader acknowledges it. Otherwise several could pass between two
  // reads, and the skipped ones would go unchecked.
  for (int state = Module::INITIALIZED; state <= Module::FINISHED; ++state) {
    m.set_state(state);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (acknowledged.load() != state && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::yield();
    }
    ASSERT_EQ(acknowledged.load(), state);
  }
  reader.join();
}

class Reporting_Module : public Module {
 public:
  std::string status_text(int arg) override { return "state " + std::to_string(arg) + "\n"; }
};

TEST(Module, PrintWritesWhatTheModuleReports) {
  Reporting_Module m;
  std::ostringstream s;
  Module& base = m;
  EXPECT_EQ(&base.print(s, 3), &s);
  base.print(s, 4);
  EXPECT_EQ(s.str(), "state 3\nstate 4\n");
}

TEST(ModuleManager, ListingSaysTheManagerIsUnusable) {
  // The cast gives both list elements the type const char*; a bare nullptr beside a string literal
  // would leave the list's element type undeducible.
  for (const char* name : {static_cast<const char*>(nullptr), "log"}) {
    std::ostringstream s;
    bo::common::Module_Manager::instance().print(s, name, 0);
    EXPECT_EQ(s.str(), "module manager is not useable.\n\n");
  }
}

}  // namespace
