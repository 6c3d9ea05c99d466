/*
 * Checks how one line of text is split into arguments: blanks separate, quotes group, and shell
 * characters stay plain text.
 */
#include "common/system/command_line_args.h"

#include <gtest/gtest.h>

namespace {

struct Split_Case {
  const char* text;
  std::vector<std::string> args;
};

TEST(CommandLineArgs, SplitsLikeAWindowsCommandLineWithoutInterpretingAnythingElse) {
  // Backslashes are special only before a quote: two become one and the quote still opens or
  // closes, while a third makes the quote literal. Elsewhere they stay as written, as in
  // back\slash\\.
  const Split_Case cases[] = {
      {"", {}},
      {"   \t ", {}},
      {"a b  c", {"a", "b", "c"}},
      {"\"C:/Program Files/x.exe\" --id=5", {"C:/Program Files/x.exe", "--id=5"}},
      {"--crashinfo=\"/tmp/a b/c.txt\" --pid=7", {"--crashinfo=/tmp/a b/c.txt", "--pid=7"}},
      {R"(a\"b)", {"a\"b"}},
      {R"("a\\" b)", {"a\\", "b"}},
      {R"(a\\\"b)", {"a\\\"b"}},
      {R"(back\slash\\ x)", {"back\\slash\\\\", "x"}},
      {R"("say ""hi""")", {"say \"hi\""}},
      {R"("" x)", {"", "x"}},
      {"\"unclosed quote", {"unclosed quote"}},
      {"$HOME `id` ; rm -rf * | tee", {"$HOME", "`id`", ";", "rm", "-rf", "*", "|", "tee"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bo::utils::split_command_line(c.text), c.args) << c.text;
  }
}

}  // namespace
