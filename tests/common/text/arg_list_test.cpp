/*
 * Checks that parsing a command line gives a counted, null-ended vector of words owned by the
 * record, that a second parse replaces the first, and that a record wrapped around an existing
 * vector leaves it to the caller.
 */
#include "common/text/arg_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using bo::utils::Arg_List;

std::vector<std::string> words(const Arg_List& a) {
  std::vector<std::string> out;
  for (int i = 0; i < a.count; ++i) out.emplace_back(a.arguments[i]);
  return out;
}

TEST(ArgList, ParseSplitsAtBlanksAndEndsWithNull) {
  const struct {
    const char* text;
    std::vector<std::string> words;
  } cases[] = {
      {"Aro --id=5\t--lock\r\n", {"Aro", "--id=5", "--lock"}},
      {"help", {"help"}},
      {"  \t\r\n ", {}},
      {"", {}},
      {nullptr, {}},
  };
  for (const auto& c : cases) {
    Arg_List a;
    EXPECT_EQ(a.parse(c.text), static_cast<int>(c.words.size()));
    EXPECT_EQ(words(a), c.words);
    if (c.words.empty()) {
      // Text without a word gives no vector at all, so code that reads the closing null must check
      // the count or the pointer first.
      EXPECT_EQ(a.arguments, nullptr);
      EXPECT_EQ(a.owns, 0);
    } else {
      EXPECT_EQ(a.arguments[a.count], nullptr);
      EXPECT_EQ(a.owns, 1);
    }
  }
}

TEST(ArgList, ReparseReplacesAndWrappingDoesNotOwn) {
  Arg_List a("one two");
  EXPECT_EQ(a.parse("three"), 1);
  EXPECT_EQ(words(a), std::vector<std::string>{"three"});

  char a0[] = "x";
  char* argv[] = {a0, nullptr};
  {
    Arg_List wrapped(1, argv);
    EXPECT_EQ(wrapped.owns, 0);
  }
  EXPECT_STREQ(argv[0], "x");  // the caller's vector survives the record
}

}  // namespace
