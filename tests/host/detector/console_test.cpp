// The developer console: its levels, and its commands through a pipe.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "host/detector/console.h"
#include "host/detector/detector_config.h"
#include "tests/support/plugin_harness.h"
#include "tests/support/test_env.h"

namespace {

using bo::common::Module;
using mev::svc::detector::Config;
using mev::svc::detector::Console;

// Drives a Console over two pipes: type() feeds the read end the shell was given, output()
// collects what the shell wrote. config_ and host_ are declared before console_, so they outlive
// it when the fixture is destroyed.
class DetectorConsole : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::pipe2(in_, O_CLOEXEC), 0);
    // Non-blocking, so that output() can drain the pipe and return. With a blocking pipe its read
    // would wait as soon as the console had nothing more to say.
    ASSERT_EQ(::pipe2(out_, O_CLOEXEC | O_NONBLOCK), 0);
    host_.answer("internal.svc-list", [](const aro::test::Recorded_Message& m) {
      const std::string list = "<svc-list><svc id='101' name='detector'/></svc-list>";
      reinterpret_cast<Memory_Buffer*>(m.p2)->append(list.data(),
                                                     static_cast<uint32_t>(list.size()));
      return 0;
    });
    console_.attach(&config_);
    console_.set_host_entry(host_.host_entry());
  }
  // The console is stopped before its descriptors are closed, since its thread may still be
  // reading them. Several tests have already called stop or fini themselves, so both have to bear
  // being called again.
  void TearDown() override {
    console_.stop(0);
    console_.fini();
    for (int fd : {in_[0], in_[1], out_[0], out_[1]})
      if (fd >= 0) ::close(fd);
  }
  // The streams are replaced between init and start, before the loop can read. The result is that
  // of init alone; what start returns is dropped.
  int start(int level) {
    config_.shell_level = level;
    static char program[] = "Aro";
    static char* argv[] = {program, nullptr};
    const int result = console_.init(1, argv);
    console_.shell().set_streams(in_[0], out_[1]);
    console_.start();
    return result;
  }
  void type(const std::string& text) {
    ASSERT_EQ(::write(in_[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // Closing the one write end is what the reader sees as the end of input. The -1 keeps TearDown
  // from closing the same number twice, which could by then belong to another descriptor.
  void end_input() {
    ::close(in_[1]);
    in_[1] = -1;
  }
  // Returns everything read since the test began, not just the new part, so waiting for a text
  // that has appeared before succeeds at once.
  std::string output() {
    char chunk[4096];
    for (ssize_t n; (n = ::read(out_[0], chunk, sizeof(chunk))) > 0;) text_.append(chunk, n);
    return text_;
  }
  bool wait_output(const std::string& part) {
    return aro::test::wait_for([&] { return output().find(part) != std::string::npos; });
  }

  Config config_;
  aro::test::Plugin_Harness host_;
  Console console_;
  int in_[2] = {-1, -1};
  int out_[2] = {-1, -1};
  std::string text_;
};

// One console goes through init, start, stop and fini four times, so the table also checks that a
// finished console can be started again at another level.
TEST_F(DetectorConsole, Levels) {
  const struct {
    int level;
    int state;
    int shell_state;
    int pump_state;
  } cases[] = {
      {0, Module::INITIALIZING, Module::FINISHED, Module::FINISHED},
      {1, Module::STARTED, Module::FINISHED, Module::FINISHED},
      {2, Module::STARTED, Module::STARTED, Module::FINISHED},
      {3, Module::STARTED, Module::RUNNING, Module::STARTED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    EXPECT_EQ(start(c.level), 0);
    // start() can return before the loop's thread has got going. Waiting for the prompt keeps the
    // state from being read too early.
    if (c.shell_state == Module::RUNNING) {
      ASSERT_TRUE(wait_output("[desktop]"));
    }
    EXPECT_EQ(console_.state(), c.state);
    EXPECT_EQ(console_.shell().state(), c.shell_state);
    console_.stop(0);
    console_.fini();
    EXPECT_EQ(console_.state(), Module::FINISHED);
  }
}

// The commands are handled in the order typed, so once internal.exit has arrived the earlier lines
// have been dealt with too.
TEST_F(DetectorConsole, CommandsThroughAPipe) {
  std::string handed;
  host_.answer("service-name.nosuch.handle-command",
               [&handed](const aro::test::Recorded_Message& m) {
                 handed = m.p3 ? reinterpret_cast<const char*>(m.p3) : "(null)";
                 return -1;
               });
  ASSERT_EQ(start(3), 0);
  ASSERT_TRUE(wait_output("[desktop]"));
  EXPECT_NE(output().find("Welcome"), std::string::npos);
  type("sm list\n");
  ASSERT_TRUE(wait_output("<svc-list><svc id='101' name='detector'/></svc-list>\n"));
  // Five lines in one write: a module command with two further words, "sm" alone, an unknown word,
  // a line of 2000 characters that is too long, and exit with words after it.
  type("sm nosuch a b\nsm\nhello\n" + std::string(2000, 'x') + "\nexit now please\n");
  ASSERT_TRUE(host_.wait_for_message("internal.exit"));
  ASSERT_TRUE(wait_output(bo::common::Command_Interpretor::long_line_text));
  const std::string out = output();
  EXPECT_NE(out.find(bo::common::Command_Interpretor::unknown_command_text), std::string::npos);

  ASSERT_TRUE(host_.wait_for_message("service-name.nosuch.handle-command"));
  EXPECT_EQ(handed, "a b ") << "the words after the second";
  const auto sent = host_.messages();
  EXPECT_EQ(sent.size(), 3u) << "svc-list, handle-command, exit; \"sm\" alone sends nothing";
  EXPECT_EQ(sent.back().name, "internal.exit");

  // The harness merely answers internal.exit and does not stop the console, so it is the closed
  // pipe that has to end the loop.
  end_input();
  ASSERT_TRUE(aro::test::wait_for([&] { return console_.shell().state() == Module::STOPPED; }))
      << "the end of the input ends the loop";
  console_.stop(0);
  EXPECT_EQ(console_.state(), Module::STOPPED);
}

// The write end stays open and nothing is typed, so the reader gets neither data nor an end of
// input. The shell's state is checked without waiting, so its loop must be over when stop returns.
TEST_F(DetectorConsole, StopWakesAWaitingReadAndJoinsItsThread) {
  ASSERT_EQ(start(3), 0);
  ASSERT_TRUE(wait_output("[desktop]"));
  EXPECT_EQ(console_.stop(0), 0);
  EXPECT_EQ(console_.shell().state(), Module::STOPPED);
  EXPECT_EQ(console_.fini(), 0);
  EXPECT_EQ(console_.state(), Module::FINISHED);
}

// Calls command() directly, without init or a thread, so answers and output can be checked right
// after each call.
TEST_F(DetectorConsole, ArgumentsAfterTheSecondWordGoAlongAsText) {
  std::string seen;
  host_.answer("internal.exit", [&seen](const aro::test::Recorded_Message& m) {
    seen = m.p3 ? reinterpret_cast<const char*>(m.p3) : "(null)";
    return 0;
  });
  host_.answer("service-name.gui.handle-command", [](const aro::test::Recorded_Message& m) {
    reinterpret_cast<Memory_Buffer*>(m.p2)->append("done", 4);
    return 0;
  });
  std::ostringstream out;
  char* exit_words[] = {const_cast<char*>("exit"), const_cast<char*>("a"), const_cast<char*>("b"),
                        const_cast<char*>("c")};
  EXPECT_EQ(console_.command(4, exit_words, out), 0);
  // The first two words are dropped and each remaining one is followed by a space: "exit a b c"
  // gives "b c ".
  EXPECT_EQ(seen, "b c ");
  char* short_exit[] = {const_cast<char*>("exit"), const_cast<char*>("a")};
  EXPECT_EQ(console_.command(2, short_exit, out), 0);
  // With no third word the handler gets a null pointer, not an empty text, so handlers must check
  // p3 before reading it.
  EXPECT_EQ(seen, "(null)");
  char* sm_gui[] = {const_cast<char*>("sm"), const_cast<char*>("gui"), const_cast<char*>("x")};
  EXPECT_EQ(console_.command(3, sm_gui, out), 0);
  // The module wrote "done" into the buffer; the console adds the line end.
  EXPECT_EQ(out.str(), "done\n");
  char* sm_alone[] = {const_cast<char*>("sm")};
  EXPECT_EQ(console_.command(1, sm_alone, out), -1);
  char* other[] = {const_cast<char*>("other")};
  EXPECT_EQ(console_.command(1, other, out), -1);
}

}  // namespace
