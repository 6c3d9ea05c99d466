/*
 * Drives an interactive command shell through real pipes and checks its answers, return codes and
 * states. Piped_Shell gives the shell the read end of one pipe and the write end of another, runs
 * its loop on a second thread and collects what it writes. A test adds its commands, starts the
 * loop, types, and then closes the input or calls stop(), because the loop otherwise goes on
 * waiting for a line. The last two tests need no thread: they call the shell directly and pass
 * execute() a string stream for the answers.
 */
#include "common/console/command_interpretor.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <future>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

using bo::common::Command_Interpretor;
using bo::common::Module;
using namespace std::chrono_literals;

// A shell reading from one pipe and answering into another.
class Piped_Shell {
 public:
  Piped_Shell() {
    // gtest's ASSERT_ macros cannot be used in a constructor, so a failure here is recorded and
    // the test goes on.
    EXPECT_EQ(::pipe2(in_, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(out_, O_CLOEXEC), 0);
    shell.set_streams(in_[0], out_[1]);
    EXPECT_EQ(shell.init(0, 0), 0);
    EXPECT_EQ(shell.start(), 0);
  }
  ~Piped_Shell() {
    // The order matters: closing the input gives the loop its end of file, the wait lets it
    // finish, and only then are the descriptors it uses closed.
    close_input();
    if (loop_.valid()) loop_.wait();
    for (int fd : {in_[0], out_[0], out_[1]}) ::close(fd);
  }

  void start_loop() {
    // Without the async policy the call could be deferred; wait_for() would then never report
    // ready and nothing would read the pipe.
    loop_ = std::async(std::launch::async, [this] { return shell.run(); });
  }
  void type(const std::string& text) {
    // A blocking write returns only when the whole text is in the pipe, so text larger than the
    // pipe holds needs a running loop to drain it.
    ASSERT_EQ(::write(in_[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  void close_input() {
    if (in_[1] >= 0) ::close(in_[1]);
    // The -1 keeps the destructor from closing the same number again after a test has closed the
    // input itself.
    in_[1] = -1;
  }
  // True when the loop ended within the time; its result in *result.
  bool loop_ended(int* result, std::chrono::milliseconds timeout = 10s) {
    // On a timeout *result is left untouched and the call may be repeated. After success get() has
    // emptied the future, which is why the destructor asks valid() first.
    if (loop_.wait_for(timeout) != std::future_status::ready) return false;
    *result = loop_.get();
    return true;
  }
  // Everything written so far.
  std::string output() {
    // This object keeps the write end open, so the pipe never reports its end and a plain read
    // would block. Polling with a zero timeout reads only what is already there.
    for (;;) {
      pollfd p{out_[0], POLLIN, 0};
      if (::poll(&p, 1, 0) <= 0) break;
      char chunk[4096];
      ssize_t n = ::read(out_[0], chunk, sizeof(chunk));
      if (n <= 0) break;
      text_.append(chunk, static_cast<std::size_t>(n));
    }
    // Bytes taken from the pipe cannot be read twice, so they pile up in text_ and each call
    // returns the whole output from the start.
    return text_;
  }
  bool wait_output(const std::string& part) {
    // Up to 1000 rounds of 10 ms give about ten seconds. The search covers all the text so far, so
    // a part split over two reads is still found.
    for (int i = 0; i < 1000; ++i) {
      if (output().find(part) != std::string::npos) return true;
      pollfd p{out_[0], POLLIN, 0};
      ::poll(&p, 1, 10);
    }
    return false;
  }

  Command_Interpretor shell;

 private:
  int in_[2] = {-1, -1};
  int out_[2] = {-1, -1};
  std::future<int> loop_;
  std::string text_;
};

// The output without the banner, prompts replaced by "> ".
std::string answers(const std::string& output) {
  std::string text = output;
  const std::string banner_end = "---\n\n";
  std::size_t at = text.find(banner_end);
  if (at != std::string::npos) text.erase(0, at + banner_end.size());
  // The time in the prompt differs on each run, so the stamp and name together become "> " and the
  // answers can be compared as fixed text.
  return std::regex_replace(text, std::regex(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] \[Vesto\])"),
                            "> ");
}

TEST(CommandInterpretor, AnswersEachLineAfterAPromptUntilTheInputEnds) {
  Piped_Shell p;
  std::vector<std::string> seen;
  ASSERT_EQ(p.shell.add_command("echo",
                                [&seen](int argc, char** argv, std::ostream& out) {
                                  for (int i = 1; i < argc; ++i) out << argv[i] << ";";
                                  out << "\n";
                                  // This runs on the loop's thread. The test reads seen only after
                                  // loop_ended() has fetched the result, so the two accesses
                                  // cannot overlap.
                                  seen.emplace_back(argv[0]);
                                  return 0;
                                }),
            0);
  p.start_loop();
  // Spaces and tabs both separate words, and the carriage return must not end up in an argument.
  // The last line has no newline and must still run when the input ends.
  p.type("echo  a\tb\r\n\n   \nnosuch 1\nhelp\nhelp more\nmodule\necho last");
  p.close_input();
  int result = -1;
  ASSERT_TRUE(p.loop_ended(&result)) << "the end of the input ends the loop";
  EXPECT_EQ(result, 0);
  EXPECT_EQ(p.shell.state(), Module::STOPPED);
  const std::string out = p.output();
  // Searching backwards from position 0 can only match at the very start, so this is a prefix
  // test.
  EXPECT_EQ(out.rfind("----------------------------------------------------\n", 0), 0u)
      << "the banner comes first";
  // Eight lines give nine prompts: the last one is written before the read that finds the end of
  // the input.
  EXPECT_EQ(answers(out),
            "> a;b;\n"
            "> "  // empty line: nothing
            "> "  // blanks only: nothing
            "> unkown command, see help command for all supported now.\n"
            "> allowed commands:\n\necho\nhelp\nmodule\n\n"
            "> "  // help with an argument writes nothing
            "> module manager is not useable.\n\n"
            "> last;\n"
            "> ");
  EXPECT_EQ(seen, (std::vector<std::string>{"echo", "echo"}));
}

TEST(CommandInterpretor, AnOverlongLineIsDroppedWithAMessageAndReadingGoesOn) {
  // The limit counts the whole line without its ending: "e " plus 1021 characters is 1023 and
  // runs, one more is 1024 and is dropped. However long the line is, the message comes once and
  // the next line is read normally.
  struct Case {
    const char* label;
    std::string input;
    std::string expected;
  } cases[] = {
      {"1023 characters fit", "e " + std::string(1021, 'x') + "\ne ok\n",
       "> " + std::string(1021, 'x') + "\n> ok\n> "},
      {"1024 do not", "e " + std::string(1022, 'x') + "\ne ok\n",
       std::string("> ") + Command_Interpretor::long_line_text + "> ok\n> "},
      {"far longer, arriving in pieces", "e " + std::string(20000, 'y') + "\r\ne ok\n",
       std::string("> ") + Command_Interpretor::long_line_text + "> ok\n> "},
      {"too long and never ended", "e ok\ne " + std::string(5000, 'z'),
       std::string("> ok\n> ") + Command_Interpretor::long_line_text + "> "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Piped_Shell p;
    p.shell.add_command("e", [](int argc, char** argv, std::ostream& out) {
      out << (argc > 1 ? argv[1] : "") << "\n";
      return 0;
    });
    p.start_loop();
    p.type(c.input);
    p.close_input();
    int result = -1;
    ASSERT_TRUE(p.loop_ended(&result));
    EXPECT_EQ(answers(p.output()), c.expected);
  }
}

TEST(CommandInterpretor, StopFromAnotherThreadWakesAWaitingRead) {
  Piped_Shell p;
  p.start_loop();
  p.type("help\n");
  // Seeing the answer proves that the loop has handled the first line, so the next check meets it
  // on its way to, or in, the following read.
  ASSERT_TRUE(p.wait_output("allowed commands"));
  int result = -1;
  EXPECT_FALSE(p.loop_ended(&result, 100ms)) << "it waits for the next line";
  // The input is still open and empty, so only stop() can end the loop here.
  EXPECT_EQ(p.shell.stop(), 0);
  ASSERT_TRUE(p.loop_ended(&result));
  EXPECT_EQ(p.shell.state(), Module::STOPPED);
  EXPECT_EQ(p.shell.fini(), 0);
  EXPECT_EQ(p.shell.state(), Module::FINISHED);
}

TEST(CommandInterpretor, AStopBeforeTheLoopBeginsEndsItAtOnce) {
  Piped_Shell p;
  p.shell.stop();
  p.start_loop();
  int result = -1;
  ASSERT_TRUE(p.loop_ended(&result));
  EXPECT_EQ(result, 0);
}

TEST(CommandInterpretor, LifeCycleRules) {
  Command_Interpretor shell;
  EXPECT_EQ(shell.state(), Module::FINISHED);
  EXPECT_EQ(shell.run(), -1) << "not started";
  EXPECT_EQ(shell.start(), -1) << "not initialised, but the commands are registered";
  std::ostringstream out;
  // The built-in commands answer before init(), so execute() does not depend on the life cycle
  // state.
  EXPECT_EQ(shell.execute("help", out), 0);
  EXPECT_EQ(out.str(), "allowed commands:\n\nhelp\nmodule\n\n");
  EXPECT_EQ(shell.init(0, 0), 0);
  EXPECT_STREQ(shell.name(), "shell");
  EXPECT_EQ(shell.prompt(), "[Vesto]");
  EXPECT_EQ(shell.init(0, 0), -1) << "only from FINISHED";
  EXPECT_EQ(shell.start(), 0);
  EXPECT_EQ(shell.state(), Module::STARTED);
  // fini() is accepted straight from STARTED, without a stop() before it.
  EXPECT_EQ(shell.fini(), 0);
  EXPECT_EQ(shell.init(0, 0), 0) << "again after fini";
}

TEST(CommandInterpretor, ExecuteTakesTheFirstWordAndKeepsTheFirstCommandOfAName) {
  Command_Interpretor shell;
  int first = 0;
  EXPECT_EQ(shell.add_command("go",
                              [&](int, char**, std::ostream& out) {
                                ++first;
                                out << "first";
                                // The 7 does not reach the caller: execute() gives 0 in the cases
                                // below once a command has run.
                                return 7;
                              }),
            0);
  // A second command of the same name is reported as added, yet the first one keeps answering.
  EXPECT_EQ(shell.add_command("go",
                              [](int, char**, std::ostream& out) {
                                out << "second";
                                return 0;
                              }),
            0);
  EXPECT_EQ(shell.add_command("", [](int, char**, std::ostream&) { return 0; }), -1);
  EXPECT_EQ(shell.add_command("none", nullptr), -1);
  // A line without a word gives -1 and no output; an unknown name gives 0 and a message. "gone"
  // shows that the whole word is compared, and "GO" that case matters.
  const struct {
    const char* line;
    int result;
    const char* out;
  } cases[] = {
      {"", -1, ""},
      {" \t\r\n", -1, ""},
      {"go", 0, "first"},
      {"  go extra words", 0, "first"},
      {"gone", 0, Command_Interpretor::unknown_command_text},
      {"GO", 0, Command_Interpretor::unknown_command_text},
  };
  for (const auto& c : cases) {
    std::ostringstream out;
    EXPECT_EQ(shell.execute(c.line, out), c.result) << c.line;
    EXPECT_EQ(out.str(), c.out) << c.line;
  }
  // Two of the lines, "go" and "  go extra words", reach the first handler.
  EXPECT_EQ(first, 2);
}

}  // namespace
