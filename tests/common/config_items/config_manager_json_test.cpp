/*
 * Exercises the JSON configuration manager through one small subclass, first in memory and then
 * with files. Values come in by put or load, land in the variables bound with add_item, and leave
 * by get or save as one object of texts. Tests that save first load a file, often just "{}",
 * because load gives the manager the path that save writes to. The later tests cover damaged
 * files, a save that is killed half way and use from two threads.
 */
#include "common/config/config_manager_json.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "common/json/json_document.h"
#include "common/text/text_convert.h"
#include "tests/support/log_capture.h"
#include "tests/support/scoped_settings.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;
using ebo::utils::Config_Manager_Json;

// One variable for each type bound here. The initial values act as the defaults, and many tests
// look for them, count 7 above all, to show that a refused text changed nothing.
struct Test_Config : Config_Manager_Json {
  bool flag = false;
  unsigned int count = 7;
  unsigned short port = 80;
  unsigned long long big = 1;
  std::string name = "default";
  std::wstring title = L"title";
  int applied = 0;

  // The tests do not call this themselves; the base class does. It cannot do so in its
  // constructor, where the override is not yet reachable, so it happens on a later call.
  int register_items() override {
    add_item(L"flag", &flag);
    add_item(L"count", &count);
    add_item(L"port", &port);
    add_item(L"big", &big);
    add_item(L"name", &name);
    add_item(L"title", &title);
    return 0;
  }
  int apply() override {
    // Counts the calls, which shows that each put applies once, even when its text is malformed,
    // and that get does not apply.
    ++applied;
    return 0;
  }
};

std::wstring get_text(Config_Manager_Json& config) {
  std::wstring out;
  EXPECT_EQ(config.get(out), 0);
  return out;
}

TEST(ConfigItems, TextsConvertToTheBoundTypes) {
  // Numbers out of range give 0 rather than a wrapped value: "-1" would otherwise become
  // 4294967295 in count. Blanks before or after the digits make the text no number either.
  const struct {
    const wchar_t* json;
    bool flag;
    unsigned int count;
    unsigned short port;
    unsigned long long big;
  } cases[] = {
      {LR"({"flag": "true", "count": "42", "port": "65535", "big": "18446744073709551615"})", true,
       42, 65535, 18446744073709551615ULL},
      {LR"({"flag": true, "count": 42, "port": 443, "big": 0})", true, 42, 443, 0},
      // Anything but "true" is false; anything but a whole number in range is 0.
      {LR"({"flag": "True", "count": "-1", "port": "65536", "big": "18446744073709551616"})", false,
       0, 0, 0},
      {LR"({"flag": "1", "count": " 5", "port": "5 ", "big": "1e3"})", false, 0, 0, 0},
      {LR"({"flag": {"a": "true"}, "count": [1], "port": "", "big": null})", false, 0, 0, 0},
  };
  for (const auto& c : cases) {
    Test_Config config;
    // Starts from the opposite value, so a put that left the flag alone would be noticed. The
    // other defaults, 7, 80 and 1, differ from every expected number for the same reason.
    config.flag = !c.flag;
    EXPECT_EQ(config.put(c.json, false), 0) << c.json;
    EXPECT_EQ(config.flag, c.flag) << c.json;
    EXPECT_EQ(config.count, c.count) << c.json;
    EXPECT_EQ(config.port, c.port) << c.json;
    EXPECT_EQ(config.big, c.big) << c.json;
  }
}

TEST(ConfigItems, WritesOneIndentedObjectOfTextsInKeyOrder) {
  Test_Config config;
  // Holds each character that needs an escape in the output: slash, quote, backslash and tab. The
  // accented letter in the title stays as it is, since get gives wide text.
  config.name = "a/b \"q\" \\ \t";
  config.title = L"caf\u00e9";
  // The keys come out sorted, although flag was registered first.
  EXPECT_EQ(get_text(config),
            L"{\n"
            L"    \"big\": \"1\",\n"
            L"    \"count\": \"7\",\n"
            L"    \"flag\": \"false\",\n"
            L"    \"name\": \"a\\/b \\\"q\\\" \\\\ \\t\",\n"
            L"    \"port\": \"80\",\n"
            L"    \"title\": \"caf\u00e9\"\n"
            L"}\n");
  // With persist at 0 the item is left out of the text altogether.
  config.item(L"big")->persist = 0;
  EXPECT_EQ(get_text(config).find(L"big"), std::wstring::npos);
}

TEST(ConfigItems, UnknownKeysAreKeptOnlyWhenAsked) {
  Test_Config config;
  const std::wstring before = get_text(config);
  // An unknown key is no error: the result is 0 and the known key beside it is still taken.
  EXPECT_EQ(config.put(LR"({"other": "x", "count": "3"})", false), 0);
  EXPECT_EQ(config.count, 3u);
  // Puts the default back, so that comparing the whole text shows whether "other" left any trace.
  config.count = 7;
  EXPECT_EQ(get_text(config), before);

  // Now the unknown key is kept. It also survives the load of an empty object below, and save
  // writes it out with the registered items.
  EXPECT_EQ(config.put(LR"({"other": "x"})", true), 0);
  const fs::path file = aro::test::make_temp_subdir("unknown") / "cf.dat";
  aro::test::write_file(file, "{}");
  ASSERT_EQ(config.load(file.string()), 0);
  ASSERT_EQ(config.save(), 0);
  EXPECT_NE(aro::test::read_file(file).find("\"other\": \"x\""), std::string::npos);
}

TEST(ConfigItems, LockedItemKeepsItsValue) {
  Test_Config config;
  // Gives the base class a call in which to register the items before one is looked up and locked.
  config.put(L"{}", false);
  config.item(L"count")->locked = 1;
  // A locked item is passed over without an error, and the other items of the same text still
  // change.
  EXPECT_EQ(config.put(LR"({"count": "99", "port": "8080"})", false), 0);
  EXPECT_EQ(config.count, 7u);
  EXPECT_EQ(config.port, 8080);
}

TEST(ConfigItems, WideCharactersRoundTripThroughTheOneByteFile) {
  const fs::path file = aro::test::make_temp_subdir("wide") / "cf.dat";
  {
    Test_Config config;
    aro::test::write_file(file, "{}");
    ASSERT_EQ(config.load(file.string()), 0);
    // Covers the three ways a character reaches the file: the accented letter fits one byte and is
    // written as 0xE9, the Chinese ones become one escape each, and U+1F600 becomes a surrogate
    // pair. Less 0x10000 it is 0xF600, whose upper ten bits, 0x3D, give D83D and whose lower ten,
    // 0x200, give DE00.
    config.title = L"\u4e2d\u6587 caf\u00e9 \U0001F600";
    config.name = "\xe4\xb8\xad \xf0\x9f\x98\x80";  // UTF-8
    ASSERT_EQ(config.save(), 0);
  }
  const std::string bytes = aro::test::read_file(file);
  EXPECT_NE(bytes.find("\"title\": \"\\u4E2D\\u6587 caf\xe9 \\uD83D\\uDE00\""), std::string::npos)
      << bytes;
  // The narrow text was UTF-8 in memory, yet gives the same escapes as the wide title: it is
  // decoded before it is written, not copied byte by byte.
  EXPECT_NE(bytes.find("\"name\": \"\\u4E2D \\uD83D\\uDE00\""), std::string::npos) << bytes;

  Test_Config loaded;
  ASSERT_EQ(loaded.load(file.string()), 0);
  EXPECT_EQ(loaded.title, L"\u4e2d\u6587 caf\u00e9 \U0001F600");
  EXPECT_EQ(loaded.name, "\xe4\xb8\xad \xf0\x9f\x98\x80");
  // Lower-case escapes and a lone surrogate are read too.
  EXPECT_EQ(loaded.put(LR"({"title": "\u4e2d\ud83d\ude00\ud83d."})", false), 0);
  // The first two halves join to one character; the lone one becomes U+FFFD, and the dot after it
  // is not swallowed.
  EXPECT_EQ(loaded.title, L"\u4e2d\U0001F600\uFFFD.");
}

TEST(ConfigItems, LoneSurrogateIsWrittenAsAReplacementSoEveryReaderTakesTheText) {
  // The text goes to the other modules as the get-config answer; a lone half
  // of a pair would make the whole answer unreadable to them.
  const struct {
    const char* label;
    std::wstring title;
  } cases[] = {
      {"lone high", std::wstring(L"a") + wchar_t(0xD83D) + L"b"},
      {"lone low", std::wstring(L"a") + wchar_t(0xDE00) + L"b"},
      {"high at the end", std::wstring(L"a") + wchar_t(0xD83D)},
  };
  for (const auto& c : cases) {
    Test_Config config;
    config.title = c.title;
    const std::wstring text = get_text(config);
    EXPECT_EQ(text.find(L"\\uD8"), std::wstring::npos) << c.label;
    EXPECT_EQ(text.find(L"\\uDE"), std::wstring::npos) << c.label;
    // Reads the answer with a parser other than the manager's own put. The replacement must stand
    // at index 1, right after the "a", and the manager must read the same title back.
    bo::common::Json_Document document;
    ASSERT_TRUE(document.parse(text)) << c.label;
    EXPECT_EQ(document.get_string(L"title").find(L'\uFFFD'), 1u) << c.label;
    Test_Config reread;
    ASSERT_EQ(reread.put(text, false), 0) << c.label;
    EXPECT_EQ(reread.title, document.get_string(L"title")) << c.label;
  }
}

TEST(ConfigItems, SaveWithoutPathFails) {
  Test_Config config;
  // No load has given the manager a path yet.
  EXPECT_EQ(config.save(), -1);
  EXPECT_EQ(config.load(std::string("/nonexistent/folder/cf.dat")), -1);
  EXPECT_EQ(config.save(), -1);  // the path is kept, but its folder is missing
}

TEST(ConfigItems, MalformedTextMergesNothing) {
  // 300 nested arrays are too deep for put, while the few levels in the text at the end of this
  // test are accepted.
  const std::wstring deep =
      std::wstring(L"{\"a\": ") + std::wstring(300, L'[') + std::wstring(300, L']') + L"}";
  // Several texts have a valid count before the fault, so they show that the whole text must parse
  // before any value is stored.
  const wchar_t* texts[] = {
      L"",
      L"{",
      LR"({"count": "5",})",
      LR"({"count": "5"} x)",
      LR"({"count": "5", "port": })",
      LR"({"count": "5", "port": tru})",
      L"{\"count\": \"5\", \"title\": \"a\x01\"}",
      LR"({"count": "5", "title": "\x"})",
      LR"({"count": "5", "title": "\u12G4"})",
      LR"({"count": 05})",
      LR"(["count", "5"])",
      LR"("count")",
      deep.c_str(),
  };
  for (const wchar_t* text : texts) {
    Test_Config config;
    EXPECT_EQ(config.put(text, true), -1) << text;
    EXPECT_EQ(config.count, 7u) << text;
    // A failed put still runs apply once, and the items are registered all the same.
    EXPECT_EQ(config.applied, 1) << text;
    EXPECT_FALSE(config.item(L"count") == nullptr);
  }
  // The same nesting, kept shallow, is fine; the member's text is empty.
  Test_Config config;
  EXPECT_EQ(
      config.put(LR"({"title": [[{"x": [1, -2.5e+3, true, null, "s"]}]], "count": "5"})", false),
      0);
  // An array has no text form for a string item, so the title becomes empty instead of keeping its
  // default.
  EXPECT_EQ(config.title, L"");
  EXPECT_EQ(config.count, 5u);
}

TEST(ConfigItems, DamagedFileIsKeptAsideAndNeverOverwritten) {
  // Lowers the cap, so that a name of 5000 characters is too large although its JSON is well
  // formed.
  aro::test::Scoped_Settings settings({{"store_max_bytes", "4096"}});
  const struct {
    const char* label;
    std::string text;
  } cases[] = {
      {"cut short", "{\"count\": \"5\", \"name\": \"x\""},
      {"not an object", "[\"count\", \"5\"]"},
      {"nested deeper than the reader goes",
       "{\"count\": \"5\", \"x\": " + std::string(3000, '[') + std::string(3000, ']') + "}"},
      {"larger than the cap", "{\"count\": \"5\", \"name\": \"" + std::string(5000, 'x') + "\"}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path file = aro::test::make_temp_subdir("bad") / "cf.dat";
    aro::test::write_file(file, c.text);
    aro::test::Log_Capture log;
    Test_Config config;
    EXPECT_EQ(config.load(file.string()), -1);
    // None of the file's values is taken, not even the readable count of 5.
    EXPECT_EQ(config.count, 7u);
    EXPECT_EQ(config.name, "default");
    EXPECT_EQ(log.lines_with("cf.dat is damaged"), 1u) << log.text();
    EXPECT_NE(log.text().find("kept aside as " + file.string() + ".damaged"), std::string::npos);

    config.count = 9;
    // The save succeeds because the damaged file now has another name. That copy must keep its
    // exact bytes, while the new file under the old name loads normally.
    ASSERT_EQ(config.save(), 0);
    EXPECT_EQ(aro::test::read_file(file.string() + ".damaged"), c.text);
    Test_Config reloaded;
    EXPECT_EQ(reloaded.load(file.string()), 0);
    EXPECT_EQ(reloaded.count, 9u);
  }
}

TEST(ConfigItems, FileUpToTheCapIsRead) {
  aro::test::Scoped_Settings settings({{"store_max_bytes", "4096"}});
  const fs::path file = aro::test::make_temp_subdir("cap") / "cf.dat";
  const std::string head = "{\"name\": \"";
  const std::string tail = "\"}";
  // Fills the file to exactly the cap: the head has 10 bytes and the tail 2, so 4084 letters make
  // 4096. A file of that size must still be read.
  aro::test::write_file(file, head + std::string(4096 - head.size() - tail.size(), 'n') + tail);
  Test_Config config;
  EXPECT_EQ(config.load(file.string()), 0);
  EXPECT_EQ(config.name.size(), 4096 - head.size() - tail.size());
  EXPECT_FALSE(fs::exists(file.string() + ".damaged"));
}

// Saves the configuration in a child process whose file size limit lies
// below the file's size, so the kernel kills it in the middle of writing.
int save_in_child(const fs::path& file, char fill, size_t length, rlim_t size_limit) {
  // The limits are set in a child because they hold for a whole process, and an ordinary process
  // cannot raise a hard limit again.
  const pid_t child = ::fork();
  if (child == 0) {
    // The signal for exceeding the file size would by default also dump core; this keeps such
    // files away.
    const struct rlimit no_core = {0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    const struct rlimit limit = {size_limit, size_limit};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    Test_Config config;
    config.load(file.string());
    config.name.assign(length, fill);
    ::_exit(config.save() == 0 ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // This is the raw wait status: 0 means that the child ended normally after a good save, and a
  // killed child is told apart with WIFSIGNALED.
  return status;
}

TEST(ConfigItems, SaveKilledMidWriteLeavesTheOldFileWhole) {
  const fs::path file = aro::test::make_temp_subdir("atomic") / "cf.dat";
  constexpr size_t k_length = 1 << 20;
  aro::test::write_file(file, "{}");
  ASSERT_EQ(save_in_child(file, 'A', k_length, RLIM_INFINITY), 0);

  // The name alone takes 1048576 bytes and the limit is half of that, so the write cannot finish.
  const int status = save_in_child(file, 'B', k_length, k_length / 2);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
  const auto files_in_folder = [&] {
    return std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator());
  };
  // The two entries are the old file and the temporary, so save writes beside the old file and
  // leaves it whole until the new content is complete.
  EXPECT_EQ(files_in_folder(), 2) << "the killed save left its temporary";
  Test_Config loaded;
  ASSERT_EQ(loaded.load(file.string()), 0);
  EXPECT_EQ(loaded.name, std::string(k_length, 'A'));
  EXPECT_EQ(files_in_folder(), 1) << "the next load removed it";

  // A killed save must not block later ones: without the limit the new content replaces the old.
  ASSERT_EQ(save_in_child(file, 'B', k_length, RLIM_INFINITY), 0);
  ASSERT_EQ(loaded.load(file.string()), 0);
  EXPECT_EQ(loaded.name, std::string(k_length, 'B'));
}

TEST(ConfigItems, MergesAndReadsFromSeveralThreads) {
  Test_Config config;
  constexpr int k_keys = 2000;
  // Each put adds one new key, so the configuration grows while the main thread reads it. Every
  // get during that time has to succeed.
  std::thread writer([&] {
    for (int i = 0; i < k_keys; ++i)
      config.put(L"{\"key" + std::to_wstring(i) + L"\": \"v\"}", true);
  });
  size_t longest = 0;
  for (int i = 0; i < 200; ++i) {
    std::wstring text;
    ASSERT_EQ(config.get(text), 0);
    longest = std::max(longest, text.size());
  }
  writer.join();
  std::wstring text;
  config.get(text);
  EXPECT_NE(text.find(L"\"key1999\": \"v\""), std::wstring::npos);
  // applied is a plain int, so it is read after the join. The 201 calls of get do not count
  // towards it.
  EXPECT_EQ(config.applied, k_keys);
}

}  // namespace
