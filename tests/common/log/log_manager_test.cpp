/*
 * Tests the log from formatting a line to delivering it to its sinks: standard output, a file, a
 * bounded tail in memory, and a pump thread that does the writing later. Most tests configure
 * sinks, options, mask and path first, then open the file through init and read back what arrived.
 * The file tests cover truncation, appending, rotation into numbered files and many threads
 * writing at once. The final test covers the process-wide current log, including who deletes a log
 * when another one replaces it.
 */
#include "common/log/log_manager.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <clocale>
#include <cstdio>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "common/pump/mpm.h"
#include "tests/support/comma_locale.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;
using bo::common::Log_Manager;
using namespace std::chrono_literals;

// Has the low four bits set, which lets through each level logged in these tests, including those
// with higher bits added such as 0x41.
constexpr int ALL_LEVELS = 0xF;

// The kernel's id of the calling thread, so it has to be taken on the thread whose lines are being
// checked.
std::string tid_text() { return std::to_string(gettid()); }

TEST(LogManager, PrefixAndMask) {
  // The time of logging is not known in advance, so the date is matched by shape.
  const std::string date = "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}";
  struct Case {
    int level;
    int options;
    int mask;
    int result;
    std::string expected;  // regular expression for the whole tail
  };
  // The option bits add up: 1 adds the level, 2 the date and 8 the thread id, so 11 gives all
  // three in that order inside one pair of brackets. A level outside the mask returns -1 and
  // stores nothing. Level 3 matches no named level and gets the "unkown" tag, while 0x28 is
  // written without a prefix although options 3 ask for one.
  const Case cases[] = {
      {bo::common::LM_INFO, 3, 0, -1, ""},
      {bo::common::LM_WARNING, 1, 0x3, -1, ""},
      {bo::common::LM_INFO, 0, ALL_LEVELS, 0, "hello 7\n"},
      {bo::common::LM_DEBUG, 1, ALL_LEVELS, 0, "\\[debg\\] hello 7\n"},
      {bo::common::LM_INFO, 1, ALL_LEVELS, 0, "\\[info\\] hello 7\n"},
      {bo::common::LM_WARNING, 1, ALL_LEVELS, 0, "\\[warn\\] hello 7\n"},
      {bo::common::LM_ERROR, 1, ALL_LEVELS, 0, "\\[erro\\] hello 7\n"},
      {3, 1, ALL_LEVELS, 0, "\\[unkown\\] hello 7\n"},
      {0x28, 3, ALL_LEVELS, 0, "hello 7\n"},
      {bo::common::LM_INFO, 3, ALL_LEVELS, 0, "\\[info " + date + "\\] hello 7\n"},
      {bo::common::LM_INFO, 2, ALL_LEVELS, 0, "\\[" + date + "\\] hello 7\n"},
      {bo::common::LM_INFO, 8, ALL_LEVELS, 0, "\\[" + tid_text() + "\\] hello 7\n"},
      {bo::common::LM_ERROR, 9, ALL_LEVELS, 0, "\\[erro " + tid_text() + "\\] hello 7\n"},
      {bo::common::LM_INFO, 11, ALL_LEVELS, 0,
       "\\[info " + date + " " + tid_text() + "\\] hello 7\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "level " << c.level << " options " << c.options);
    Log_Manager log;
    log.set_sinks(bo::common::MEM);
    log.set_options(c.options);
    log.set_mask(c.mask);
    EXPECT_EQ(log.log(c.level, "hello %d\n", 7), c.result);
    // regex_match needs the whole text to match, so extra output fails too, and the empty pattern
    // of the refused cases demands an empty tail.
    EXPECT_TRUE(std::regex_match(log.memory_text(), std::regex(c.expected))) << log.memory_text();
  }
}

TEST(LogManager, NumbersIgnoreACommaDecimalLocale) {
  const std::string name = aro::test::comma_decimal_locale();
  ASSERT_FALSE(name.empty()) << "no comma-decimal locale could be made";
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  ASSERT_NE(std::setlocale(LC_ALL, name.c_str()), nullptr);
  Log_Manager log;
  log.set_sinks(bo::common::MEM);
  log.set_options(0);
  log.set_mask(ALL_LEVELS);
  // The apostrophe in %'d asks for the locale's digit grouping. The expected text has neither a
  // grouping mark nor a decimal comma.
  log.log(bo::common::LM_INFO, "%.2f %'d\n", 1234.5, 1234567);
  // The locale itself is in force: it would have changed both numbers.
  char sample[32];
  std::snprintf(sample, sizeof(sample), "%.2f", 1234.5);
  // Restored before the checks, and no ASSERT stands between the change and this line, so a failed
  // check cannot leave the comma locale in place for later tests.
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_STREQ(sample, "1234,50");
  EXPECT_EQ(log.memory_text(), "1234.50 1234567\n");
}

class LogFile : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = aro::test::make_temp_subdir("log");
    path_ = dir_ / "Aro.log";
  }
  // Names a rotated file: numbered(2) is the log path followed by ".2". Number 1 is the most
  // recent.
  std::string numbered(int n) const { return path_.string() + "." + std::to_string(n); }

  fs::path dir_;
  fs::path path_;
};

TEST_F(LogFile, StdoutOnlyLinesSkipTheOtherSinks) {
  struct Case {
    int level;
    bool elsewhere;
  };
  // Bit 0x40 restricts a line to standard output: 0x41 reaches neither the file nor the memory
  // tail, while plain 0x01 reaches all three sinks.
  for (Case c : {Case{0x41, false}, Case{0x01, true}, Case{0x48, false}}) {
    SCOPED_TRACE(c.level);
    Log_Manager log;
    log.set_sinks(bo::common::STDOUT | bo::common::FILE | bo::common::MEM);
    log.set_mask(ALL_LEVELS);
    log.set_path(path_.string());
    // Without the append flag, init empties the file, so each round can compare the complete
    // contents although the path is reused.
    ASSERT_EQ(log.init(0, 0), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(log.log(c.level, "%s\n", "to the console"), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "to the console\n");
    std::string expected_elsewhere = c.elsewhere ? "to the console\n" : "";
    EXPECT_EQ(aro::test::read_file(path_), expected_elsewhere);
    EXPECT_EQ(log.memory_text(), expected_elsewhere);
    log.fini();
  }
}

TEST_F(LogFile, LongMessagesAreWrittenWhole) {
  // The sizes lie on both sides of 2048 and go far beyond it. The line is ten bytes longer than
  // the message, so 2040 characters already give 2050 bytes: seven for "[info] ", two for the
  // angle brackets and one for the newline.
  for (std::size_t size : {0u, 2040u, 2041u, 2047u, 2048u, 3000u, 100000u}) {
    SCOPED_TRACE(size);
    Log_Manager log;
    log.set_sinks(bo::common::FILE);
    log.set_options(1);
    log.set_mask(ALL_LEVELS);
    log.set_path(path_.string());
    ASSERT_EQ(log.init(0, 0), 0);
    std::string message(size, 'm');
    // Every 97th character differs from the filler ('a' at 0, 't' at 97), so a chunk that is
    // dropped, repeated or moved shows up even if the length is right.
    for (std::size_t i = 0; i < size; i += 97) message[i] = static_cast<char>('a' + i % 26);
    EXPECT_EQ(log.log(bo::common::LM_INFO, "<%s>\n", message.c_str()), 0);
    log.fini();
    EXPECT_EQ(aro::test::read_file(path_), "[info] <" + message + ">\n");
  }
}

TEST_F(LogFile, InitOpensTheFileAndReportsWhenItCannot) {
  Log_Manager log;
  log.set_sinks(bo::common::FILE);
  log.set_mask(ALL_LEVELS);
  // The directory "missing" is not created, so opening the file must fail.
  log.set_path((dir_ / "missing" / "Aro.log").string());
  testing::internal::CaptureStderr();
  EXPECT_EQ(log.open_file(), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "open log file error: " + (dir_ / "missing" / "Aro.log").string() + "\n");
  // Logging still returns 0 with no file open; the line is dropped without an error to the caller.
  EXPECT_EQ(log.log(bo::common::LM_INFO, "dropped\n"), 0);

  // Leaves old content in place so that the read after init can show the file was emptied.
  aro::test::write_file(path_, "earlier\n");
  log.set_path(path_.string());
  ASSERT_EQ(log.init(0, 0), 0);
  EXPECT_EQ(log.state(), bo::common::Module::INITIALIZED);
  EXPECT_STREQ(log.name(), "log");
  EXPECT_EQ(log.log(bo::common::LM_INFO, "first\n"), 0);
  // Without the append flag the file starts empty.
  EXPECT_EQ(aro::test::read_file(path_), "first\n");
  EXPECT_EQ(log.fini(), 0);
  // After fini the call still reports 0, but the file must stay as it was.
  EXPECT_EQ(log.log(bo::common::LM_INFO, "after fini\n"), 0);
  EXPECT_EQ(aro::test::read_file(path_), "first\n");

  // A second log on the same path, opened through open_file without init. The append flag must
  // keep "first" in the file.
  Log_Manager appending;
  appending.set_sinks(bo::common::FILE | bo::common::FILE_APPEND);
  appending.set_mask(ALL_LEVELS);
  appending.set_path(path_.string());
  ASSERT_EQ(appending.open_file(), 0);
  EXPECT_EQ(appending.log(bo::common::LM_INFO, "second\n"), 0);
  EXPECT_EQ(aro::test::read_file(path_), "first\nsecond\n");
}

TEST_F(LogFile, RotationShiftsTheNumberedFilesAndDropsTheOldest) {
  // Fills all nine numbered slots, so the coming rotation has to discard one: gen9 goes, and gen1
  // to gen8 each move up a number.
  for (int n = 1; n <= 9; ++n) aro::test::write_file(numbered(n), "gen" + std::to_string(n));
  aro::test::write_file(path_, "old\n");

  Log_Manager log;
  log.set_sinks(bo::common::FILE | bo::common::FILE_APPEND);
  log.set_mask(ALL_LEVELS);
  log.set_path(path_.string());
  log.set_rotate_bytes(64);
  ASSERT_EQ(log.init(0, 0), 0);

  const std::string small = "small\n";
  const std::string big = std::string(63, 'b') + "\n";
  EXPECT_EQ(log.log(bo::common::LM_INFO, "%s", small.c_str()), 0);
  EXPECT_EQ(aro::test::read_file(path_), "old\n" + small);
  // The limit counts what this process wrote: 6 + 64 bytes reach it.
  EXPECT_EQ(log.log(bo::common::LM_INFO, "%s", big.c_str()), 0);

  EXPECT_TRUE(fs::exists(path_));
  EXPECT_EQ(aro::test::read_file(path_), "");
  // Rotation follows the write that reaches the limit, so the big line stays in the old file and
  // the new one starts empty.
  EXPECT_EQ(aro::test::read_file(numbered(1)), "old\n" + small + big);
  for (int n = 2; n <= 9; ++n)
    EXPECT_EQ(aro::test::read_file(numbered(n)), "gen" + std::to_string(n - 1));
  EXPECT_FALSE(fs::exists(numbered(10)));
  // Ten entries are the current file and its nine numbered predecessors; nothing else may be left
  // in the directory.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 10);

  EXPECT_EQ(log.log(bo::common::LM_INFO, "next\n"), 0);
  EXPECT_EQ(aro::test::read_file(path_), "next\n");
}

TEST_F(LogFile, EachRotationStartsAnEmptyFile) {
  Log_Manager log;
  log.set_sinks(bo::common::FILE);
  log.set_mask(ALL_LEVELS);
  log.set_path(path_.string());
  log.set_rotate_bytes(10);
  ASSERT_EQ(log.init(0, 0), 0);
  // Each line is 11 bytes, one more than the limit of 10, so each write triggers a rotation and
  // every numbered file holds exactly one line.
  for (int i = 1; i <= 3; ++i) log.log(bo::common::LM_INFO, "line %d....\n", i);
  EXPECT_EQ(aro::test::read_file(path_), "");
  EXPECT_EQ(aro::test::read_file(numbered(1)), "line 3....\n");
  EXPECT_EQ(aro::test::read_file(numbered(2)), "line 2....\n");
  EXPECT_EQ(aro::test::read_file(numbered(3)), "line 1....\n");
  EXPECT_FALSE(fs::exists(numbered(4)));
}

TEST_F(LogFile, ADuplicateDescriptorAppendsToTheCurrentFileUntilItRotates) {
  Log_Manager log;
  log.set_sinks(bo::common::FILE);
  log.set_mask(ALL_LEVELS);
  log.set_path(path_.string());
  log.set_rotate_bytes(40);
  EXPECT_EQ(log.duplicate_file_descriptor(), -1) << "no file open yet";
  ASSERT_EQ(log.init(0, 0), 0);
  // The generation changes when a new file is opened. A holder of a duplicate descriptor can
  // compare it to learn that the descriptor no longer refers to the current file.
  const uint64_t generation = log.file_generation();
  log.log(bo::common::LM_INFO, "from the log\n");
  // The duplicate belongs to the caller, who closes it separately from the log.
  const int fd = log.duplicate_file_descriptor();
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "by hand\n", 8), 8);
  log.log(bo::common::LM_INFO, "log again\n");
  // The three lines follow each other in writing order: neither descriptor overwrites what the
  // other wrote.
  EXPECT_EQ(aro::test::read_file(path_), "from the log\nby hand\nlog again\n");
  EXPECT_EQ(log.file_generation(), generation);

  // The log's earlier lines come to 13 + 10 = 23 bytes; these 31 more take it past the limit of
  // 40.
  log.log(bo::common::LM_INFO, "%s\n", std::string(30, 'x').c_str());
  EXPECT_EQ(log.file_generation(), generation + 1) << "the rotation opened a new file";
  // The descriptor follows the file, not the name, so after the rename this text lands in the
  // first numbered file.
  ASSERT_EQ(::write(fd, "late\n", 5), 5);
  EXPECT_EQ(aro::test::read_file(path_), "");
  EXPECT_NE(aro::test::read_file(numbered(1)).find("late\n"), std::string::npos);
  ::close(fd);
  log.fini();
  EXPECT_EQ(log.duplicate_file_descriptor(), -1);
}

TEST(LogManager, MemoryTailStaysBelowTheLimitAndKeepsTheNewest) {
  Log_Manager log;
  log.set_sinks(bo::common::MEM);
  log.set_mask(ALL_LEVELS);
  std::string all;
  // A thousand lines of 100 bytes make 100,000 in total, so the tail has to be trimmed many times
  // during ordinary growth.
  std::vector<std::size_t> sizes(1000, 99);
  // With the newline added, 65534 gives a line of exactly 65535 bytes, the largest tail allowed,
  // and 65535 gives one byte too many. 70000 is longer than the whole tail by itself.
  sizes.insert(sizes.end(), {70000, 10, 65534, 65535, 65536, 1, 30000, 30000, 30000});
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    std::string line(sizes[i], static_cast<char>('a' + i % 26));
    line += '\n';
    log.log(bo::common::LM_INFO, "%s", line.c_str());
    all += line;
    std::string tail = log.memory_text();
    ASSERT_LE(tail.size(), 65535u) << i;
    // Whatever was trimmed must have come from the front: the tail has to equal the end of
    // everything logged so far.
    ASSERT_EQ(tail, all.substr(all.size() - tail.size())) << i;
    // At least the newest line (or its end) is there.
    ASSERT_GE(tail.size(), std::min<std::size_t>(line.size(), 65535u)) << i;
  }
}

// Every line of every writer lands exactly once and whole, also while the
// file rotates underneath them.
TEST_F(LogFile, ConcurrentWritersLoseAndInterleaveNoLine) {
  constexpr int WRITERS = 8;
  constexpr int LINES = 2000;
  // The smaller limit forces rotations during the writing. 16,000 lines of at most 80 bytes are
  // about 1.28 MB, or around four rotations at 300,000 bytes, so the nine numbered files lose
  // nothing.
  for (uint64_t limit : {Log_Manager::ROTATE_BYTES, uint64_t{300000}}) {
    SCOPED_TRACE(limit);
    // Clears the files of the previous round, which would otherwise be counted again when the
    // numbered files are read.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    Log_Manager log;
    log.set_sinks(bo::common::FILE | bo::common::MEM);
    log.set_options(8);
    log.set_mask(ALL_LEVELS);
    log.set_path(path_.string());
    log.set_rotate_bytes(limit);
    ASSERT_EQ(log.init(0, 0), 0);

    std::vector<std::thread> writers;
    // Sized before the threads start: each writer fills its own slot, and the slots are read after
    // the join, so no lock is needed.
    std::vector<std::string> prefixes(WRITERS);
    // Works as a starting gate: each writer spins until all eight have arrived, which makes their
    // writes overlap.
    std::atomic<int> ready{0};
    for (int w = 0; w < WRITERS; ++w) {
      writers.emplace_back([&, w] {
        prefixes[w] = "[" + tid_text() + "] ";
        ++ready;
        while (ready < WRITERS) std::this_thread::yield();
        std::string payload(60, static_cast<char>('A' + w));
        for (int i = 0; i < LINES; ++i) {
          log.log(bo::common::LM_INFO, "w%d n%d %s\n", w, i, payload.c_str());
        }
      });
    }
    for (auto& t : writers) t.join();
    log.fini();

    std::string text;
    for (int n = 9; n >= 1; --n) text += aro::test::read_file(numbered(n));
    text += aro::test::read_file(path_);
    std::map<std::string, int> seen;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) ++seen[line];
    // A lost line lowers this count, and a torn or merged line adds an unexpected key. The lookups
    // below then require each expected line exactly once.
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(WRITERS * LINES));
    for (int w = 0; w < WRITERS; ++w) {
      std::string payload(60, static_cast<char>('A' + w));
      for (int i = 0; i < LINES; ++i) {
        std::string expected =
            prefixes[w] + "w" + std::to_string(w) + " n" + std::to_string(i) + " " + payload;
        auto it = seen.find(expected);
        ASSERT_TRUE(it != seen.end()) << expected;
        ASSERT_EQ(it->second, 1) << expected;
      }
    }
    if (limit < Log_Manager::ROTATE_BYTES) {
      // Makes sure the run with the smaller limit really rotated at least twice while the writers
      // were busy.
      EXPECT_TRUE(fs::exists(numbered(2)));
    }
  }
}

TEST(LogManager, AsyncLinesAreWrittenOnThePumpThreadInOrder) {
  Log_Manager log;
  log.set_sinks(bo::common::MEM | bo::common::ASYNC);
  log.set_mask(ALL_LEVELS);
  bo::common::Mpm pump;
  ASSERT_EQ(pump.prepare(1, 1, 1, "mpm_log"), 0);
  ASSERT_EQ(pump.start(), 0);
  boost::asio::io_context* io = pump.next_io_service();
  log.set_io_service(io);

  // While the pump thread is held, nothing may reach the sinks.
  std::mutex lock;
  std::condition_variable changed;
  bool release = false;
  // Occupies the pump thread until released. The 30 second bound keeps a failing test from hanging
  // forever.
  ASSERT_EQ(pump.dispatch([&] {
    std::unique_lock<std::mutex> guard(lock);
    changed.wait_for(guard, 30s, [&] { return release; });
  }),
            0);
  std::string expected;
  for (int i = 0; i < 500; ++i) {
    ASSERT_EQ(log.log(bo::common::LM_INFO, "line %d\n", i), 0);
    expected += "line " + std::to_string(i) + "\n";
  }
  // The calls above have returned 0, yet nothing is stored: the lines are waiting for the blocked
  // thread.
  EXPECT_EQ(log.memory_text(), "");
  {
    // The flag is set under the same mutex the waiting task uses, and the task tests it before
    // sleeping, so a release that comes first is not missed.
    std::lock_guard<std::mutex> guard(lock);
    release = true;
    changed.notify_all();
  }
  // The pump thread drains its queue in its own time, so the text is polled until all 500 lines
  // have arrived in order.
  EXPECT_TRUE(aro::test::wait_for([&] { return log.memory_text() == expected; }))
      << log.memory_text();

  // Once the pump has stopped, lines are written on the caller's thread
  // instead of being queued where nothing runs them.
  ASSERT_EQ(pump.stop(1), 0);
  EXPECT_EQ(log.log(bo::common::LM_INFO, "late\n"), 0);
  EXPECT_EQ(log.memory_text(), expected + "late\n");
  log.fini();
  EXPECT_EQ(pump.fini(), 0);
}

class Tracked_Log : public Log_Manager {
 public:
  explicit Tracked_Log(bool* destroyed) : destroyed_(destroyed) {}
  // Records the deletion in a flag owned by the test, which must outlive the log.
  ~Tracked_Log() override { *destroyed_ = true; }

 private:
  bool* destroyed_;
};

TEST(LogManager, InstallingDeletesOnlyAnOwnedPredecessor) {
  // With nothing installed there is still a log to write to. The test later expects this same
  // object back.
  Log_Manager* fallback = bo::common::current_log();
  ASSERT_NE(fallback, nullptr);
  EXPECT_EQ(bo::common::current_log(), fallback);

  bool first_gone = false;
  bool second_gone = false;
  auto* first = new Tracked_Log(&first_gone);
  auto* second = new Tracked_Log(&second_gone);
  // True hands ownership over: the log is deleted when another replaces it, so "first" must not be
  // used after the next install.
  bo::common::install_log(first, true);
  EXPECT_EQ(bo::common::current_log(), first);
  first->set_sinks(bo::common::MEM);
  first->set_mask(ALL_LEVELS);
  // The macro writes through whichever log is installed at that moment.
  bo_log(bo::common::LM_INFO, "Test::run: %s\n", "through the macro");
  EXPECT_EQ(first->memory_text(), "Test::run: through the macro\n");

  bo::common::install_log(second, false);
  EXPECT_TRUE(first_gone);
  EXPECT_EQ(bo::common::current_log(), second);
  // Installing null returns to the fallback. The second log was installed without ownership, so it
  // survives and is deleted by the test.
  bo::common::install_log(nullptr, false);
  EXPECT_FALSE(second_gone);
  EXPECT_EQ(bo::common::current_log(), fallback);
  delete second;
  EXPECT_TRUE(second_gone);

  // A log destroyed while installed is no longer handed out.
  {
    // Lives on the stack and is installed without ownership. Its destructor at the end of the
    // block must withdraw it, or current_log would return a dangling pointer.
    Log_Manager scoped;
    bo::common::install_log(&scoped, false);
    EXPECT_EQ(bo::common::current_log(), &scoped);
  }
  EXPECT_EQ(bo::common::current_log(), fallback);
}

}  // namespace
