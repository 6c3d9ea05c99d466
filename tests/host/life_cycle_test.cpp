/*
 * Drives a host through init, start, run, stop and fini and compares the messages its modules
 * logged with the expected order. The modules are test plug-ins whose behaviour comes from keys
 * set in a Module_Folder before the host is made, such as which message they answer with an exit
 * request or an exception. A module that accepts the run test gets the main thread in run();
 * without one, the host sends its pulse from there. Stopping and finishing are checked after
 * failed starts as well as good ones.
 */
#include <gtest/gtest.h>

#include <thread>

#include "host/sm/sm.h"
#include "tests/host/host_test_support.h"
#include "tests/support/test_env.h"

namespace {

using aro::test::make_host;
using aro::test::Module_Folder;
using Names = std::vector<std::string>;
using bo::common::Module;

// The messages whose order is compared. The pulse is left out because how often it arrives depends
// on timing.
const Names LIFE_CYCLE = {"internal.init", "internal.run-test", "internal.start",
                          "internal.run",  "internal.pre-stop", "internal.stop",
                          "internal.fini"};

// True once some module, whichever it is, has logged the message. It reads the log anew on each
// call, so it can be polled while the host runs.
bool logged(const Module_Folder& folder, const std::string& message) {
  for (const auto& m : folder.log())
    if (m.message == message) return true;
  return false;
}

TEST(LifeCycle, RunModuleOwnsTheMainThreadAndAnExitRequestStopsEachModuleOnce) {
  for (const bool exit_from_pump : {false, true}) {
    SCOPED_TRACE(exit_from_pump ? "exit asked by a pulse handler" : "exit asked by another thread");
    Module_Folder folder;
    folder.add("mev_a", {{"order", "100"}});
    if (exit_from_pump) folder.set("mev_a.exit_on", "internal.pulse");
    // b accepts the run test and becomes the run module. The question ends there, so c gets its
    // init but no run test, whatever its own setting says.
    folder.add("mev_b", {{"order", "200"}, {"run_test", "1"}});
    folder.add("mev_c", {{"order", "300"}, {"run_test", "2"}});
    auto sm = make_host(folder);

    // The real argument vector reaches the modules whole.
    std::string a0 = "Aro", a1 = "--single-instance=0", a2 = "/tmp/my clip.mp4";
    // Shaped like the vector of main(): writable strings closed by a null pointer that the count
    // of 3 leaves out.
    char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
    ASSERT_EQ(sm->init(3, argv, "--single-instance=0 /tmp/my clip.mp4"), 0);
    EXPECT_STREQ(sm->run_module().name, "b");
    ASSERT_EQ(sm->start(), 0);

    // Pulses come from the pump's worker; a module thread asks to exit.
    std::thread exit_sender([&] {
      if (exit_from_pump) return;
      // Waiting for a first pulse makes sure that run() is under way before the exit request
      // arrives from this thread.
      ASSERT_TRUE(aro::test::wait_for([&] { return logged(folder, "internal.pulse"); }));
      EXPECT_EQ(mev::sm::host_entry("internal.exit", 0, 0, 0, 0), 0);
    });
    EXPECT_EQ(sm->run(), 0);
    exit_sender.join();
    EXPECT_EQ(sm->stop(0), 0);
    EXPECT_EQ(sm->fini(), 0);
    EXPECT_EQ(sm->state(), Module::FINISHED);

    // Init and start follow the table order a, b, c; pre-stop and fini go backwards. Stop goes
    // backwards too, except that the run module comes first: b, then c and a. Both ways of asking
    // for the exit must give this same list, with each message once per module.
    EXPECT_EQ(
        folder.sequence(LIFE_CYCLE),
        (Names{"a internal.init", "a internal.run-test", "b internal.init", "b internal.run-test",
               "c internal.init", "a internal.start", "b internal.start", "c internal.start",
               "b internal.run", "c internal.pre-stop", "b internal.pre-stop",
               "a internal.pre-stop", "b internal.stop", "c internal.stop", "a internal.stop",
               "c internal.fini", "b internal.fini", "a internal.fini"}));
    for (const auto& m : folder.log()) {
      if (m.message == "internal.pulse") {
        EXPECT_FALSE(m.main_thread);
      }
      if (m.message == "internal.run") {
        EXPECT_TRUE(m.main_thread);
      }
      if (m.message == "internal.init") {
        EXPECT_EQ(m.fields.at("argc"), "3");
        // The path keeps its blank because the vector is handed on as it came. Splitting the text
        // at blanks would have given "/tmp/my" and "clip.mp4" as two arguments.
        EXPECT_EQ(m.fields.at("argv"), "Aro|--single-instance=0|/tmp/my clip.mp4");
        EXPECT_EQ(m.fields.at("text"), "--single-instance=0 /tmp/my clip.mp4");
      }
      if (m.message == "internal.start") {
        EXPECT_EQ(m.fields.at("argv_last"), "/tmp/my clip.mp4");
      }
    }
  }
}

TEST(LifeCycle, WithoutRunModuleThePulseRunsOnTheMainThread) {
  Module_Folder folder;
  folder.add("mev_a", {{"order", "100"}, {"exit_on", "internal.pulse"}});
  auto sm = make_host(folder);
  // Without arguments the text is split into a vector of its own.
  ASSERT_EQ(sm->init(0, nullptr, "--single-instance=0"), 0);
  ASSERT_EQ(sm->start(), 0);
  EXPECT_EQ(sm->run(), 0);  // returns once the pulse handler asked to exit
  sm->stop(0);
  sm->fini();
  EXPECT_EQ(sm->state(), Module::FINISHED);
  // Exactly one pulse is expected: the exit request made in its handler ends the loop before a
  // second one is sent.
  EXPECT_EQ(folder.sequence({"internal.pulse", "internal.pre-stop", "internal.stop"}),
            (Names{"a internal.pulse", "a internal.pre-stop", "a internal.stop"}));
  for (const auto& m : folder.log()) {
    if (m.message == "internal.pulse") {
      EXPECT_TRUE(m.main_thread);
    }
    if (m.message == "internal.init") {
      // The text holds just the option, so the program name in front is put there by the host.
      // Modules thus find their first option at index 1 in both forms of init().
      EXPECT_EQ(m.fields.at("argv"), "Aro|--single-instance=0");
    }
  }
}

// b refuses its init, so c is not asked to init at all. Even so, all three get pre-stop, stop and
// fini, which means a module must cope with being stopped without having been initialised. start()
// returns 0 here but sends no "internal.start", and run() gives -1.
TEST(LifeCycle, RefusedInitStopsAndFinishesEveryModule) {
  Module_Folder folder;
  folder.add("mev_a", {{"order", "100"}});
  // b would accept the run test, but the refusal comes first and the question is not put to it.
  // With no run module, stop keeps the plain backward order c, b, a.
  folder.add("mev_b", {{"order", "200"}, {"init", "-1"}, {"run_test", "1"}});
  folder.add("mev_c", {{"order", "300"}});
  auto sm = make_host(folder);
  EXPECT_EQ(sm->init(0, nullptr, "--single-instance=0"), -1);
  EXPECT_EQ(sm->init_outcome(), mev::sm::SM::INIT_FAILED);
  EXPECT_EQ(sm->start(), 0);
  EXPECT_EQ(sm->run(), -1);
  EXPECT_EQ(sm->stop(0), 0);
  EXPECT_EQ(sm->fini(), 0);
  EXPECT_EQ(
      folder.sequence(LIFE_CYCLE),
      (Names{"a internal.init", "a internal.run-test", "b internal.init", "c internal.pre-stop",
             "b internal.pre-stop", "a internal.pre-stop", "c internal.stop", "b internal.stop",
             "a internal.stop", "c internal.fini", "b internal.fini", "a internal.fini"}));
}

// An empty folder makes init() fail, and stop() and fini() must still succeed with no module to
// call.
TEST(LifeCycle, NoModuleFailsInit) {
  Module_Folder folder;
  auto sm = make_host(folder);
  EXPECT_EQ(sm->init(0, nullptr, "--single-instance=0"), -1);
  EXPECT_EQ(sm->init_outcome(), mev::sm::SM::INIT_FAILED);
  EXPECT_EQ(sm->stop(0), 0);
  EXPECT_EQ(sm->fini(), 0);
}

TEST(LifeCycle, AModuleThrowingDoesNotStopTheOthers) {
  Module_Folder folder;
  // The exception from a must end inside the host: start() still returns 0, b still gets its
  // start, and a is stopped later like the others.
  folder.add("mev_a", {{"order", "100"}, {"throw_on", "internal.start"}});
  folder.add("mev_b", {{"order", "200"}, {"exit_on", "internal.start"}});
  auto sm = make_host(folder);
  ASSERT_EQ(sm->init(0, nullptr, "--single-instance=0"), 0);
  EXPECT_EQ(sm->start(), 0);
  // b asked to exit while starting: run has nothing to do.
  EXPECT_EQ(sm->run(), -1);
  sm->stop(0);
  EXPECT_EQ(sm->fini(), 0);
  EXPECT_EQ(folder.sequence({"internal.start", "internal.stop"}),
            (Names{"a internal.start", "b internal.start", "b internal.stop", "a internal.stop"}));
}

}  // namespace
