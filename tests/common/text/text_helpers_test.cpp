/*
 * Checks small text helpers: splitting, trimming, option look-up in a command line, hex, time
 * text, bounded formatting, ASCII case, integer parsing and replacing. Most tests run a table
 * through one helper, with rows for null, empty or broken input. Where written memory must be told
 * from untouched memory, the target is preset with a known value. The time test changes the
 * process-wide TZ variable and puts it back, so no other thread should read the environment
 * meanwhile.
 */
#include "common/text/text_helpers.h"

#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/text/hex_digit.h"

namespace {

using namespace bo::utils;

TEST(TextHelpers, SplitDropsEmptyPieces) {
  const struct {
    std::string text, delimiters;
    std::vector<std::string> pieces;
  } cases[] = {
      {",,a,,b,", ",", {"a", "b"}},
      {"", ",", {}},
      {",,,", ",", {}},
      {"one", ",", {"one"}},
      {" a\tb\r\nc ", " \t\r\n", {"a", "b", "c"}},
      {"a|b=c|", "|=", {"a", "b", "c"}},
      {"abc", "", {"abc"}},
  };
  for (const auto& c : cases) {
    // The preset piece shows that split appends to the vector and that its result counts just the
    // new pieces.
    std::vector<std::string> out{"kept"};
    EXPECT_EQ(split(c.text, &out, c.delimiters), static_cast<int>(c.pieces.size())) << c.text;
    std::vector<std::string> expected{"kept"};
    expected.insert(expected.end(), c.pieces.begin(), c.pieces.end());
    EXPECT_EQ(out, expected) << c.text;
  }
}

TEST(TextHelpers, TrimChar) {
  const struct {
    const char* text;
    char c;
    const char* result;
  } cases[] = {
      {"xxabcxx", 'x', "abc"}, {"xxxx", 'x', ""},   {"", 'x', ""},
      {"axb", 'x', "axb"},     {"\"v\"", '"', "v"}, {nullptr, 'x', ""},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_char(c.text, c.c), c.result);
}

// The value runs from the end of the name to the next terminator or the end of the text, without
// the leading '=' and the blanks around it. Quotes stay, and a value may hold blanks, as "/a b/c"
// does.
TEST(TextHelpers, GetOptionFindsASubstringAndReadsToTheTerminator) {
  const struct {
    const char* command;
    const char* name;
    bool found;
    const char* value;
  } cases[] = {
      {"--id=5 --lock", "--id", true, "5"},
      {"--id=5 --lock", "--lock", true, ""},
      {"--id=5 --lock", "--x", false, ""},
      {"--arg= \"a=1|b\"  --x", "--arg", true, "\"a=1|b\""},
      {"--enable-log 11", "--enable-log", true, "11"},
      {"--idle=3", "--id", true, "le=3"},  // a substring match, by design
      {"x --path=/a b/c", "--path", true, "/a b/c"},
      {"", "--id", false, ""},
  };
  for (const auto& c : cases) {
    std::string value = "unset";
    EXPECT_EQ(get_option(c.command, c.name, "--", &value), c.found) << c.command << c.name;
    if (c.found) {
      EXPECT_EQ(value, c.value) << c.command << " " << c.name;
    }
  }
  std::string value;
  EXPECT_FALSE(get_option(nullptr, "--id", "--", &value));
  EXPECT_TRUE(get_option("a --id=7", "--id", nullptr, &value));
  EXPECT_EQ(value, "7");
}

// The name has to stand between blanks, '=' or the ends of the text. In the first row the search
// must go on past "--idle" to reach "--id=5", and "x--id" fails because a character touches the
// name.
TEST(TextHelpers, GetOptionWordMatchesWholeWordsOnly) {
  const struct {
    const char* command;
    const char* name;
    bool found;
    const char* value;
  } cases[] = {
      {"--idle=3 --id=5", "--id", true, "5"},  {"--idle=3", "--id", false, ""},
      {"x--id=3", "--id", false, ""},          {"--id", "--id", true, ""},
      {"a\t--id 9 --lock", "--id", true, "9"}, {"--lock --id=", "--id", true, ""},
  };
  for (const auto& c : cases) {
    std::string value = "unset";
    EXPECT_EQ(get_option_word(c.command, c.name, "--", &value), c.found) << c.command;
    if (c.found) {
      EXPECT_EQ(value, c.value) << c.command;
    }
  }
}

TEST(TextHelpers, JoinArgsEndsEveryArgumentWithABlank) {
  char a0[] = "Aro", a1[] = "--id=5", a2[] = "x y";
  char* argv[] = {a0, a1, a2, nullptr};
  // An argument with a blank inside is not quoted, so "x y" can't be told from two arguments in
  // the joined text.
  EXPECT_EQ(join_args(3, argv), "Aro --id=5 x y ");
  EXPECT_EQ(join_args(0, argv), "");
}

TEST(TextHelpers, HexEncodeAndDecode) {
  const uint8_t data[] = {0x00, 0x0A, 0x1B, 0xFF};
  EXPECT_EQ(hex_encode(data, 4), "000A1BFF");
  EXPECT_EQ(hex_encode(nullptr, 4), "");

  const struct {
    std::string text;
    // Room in the target, in bytes. "0A1b" decodes to 2 bytes, so a size of 1 gives -1, as do an
    // odd number of digits and a character that is not a hex digit.
    int size;
    int result;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"0A1b", 2, 2, {0x0A, 0x1B}}, {"0A1b", 1, -1, {}},
      {"0A1", 4, -1, {}},           {"0G", 4, -1, {}},
      {"0A1x", 4, -1, {}},          {"", 0, 0, {}},
      {"ffFF", 8, 2, {0xFF, 0xFF}},
  };
  for (const auto& c : cases) {
    uint8_t out[8];
    // In "0A1x" the first pair is good and the second is not. The marker in out[0] shows that the
    // text is checked before the first byte is stored.
    std::memset(out, 0xEE, sizeof out);
    EXPECT_EQ(hex_decode(c.text, out, c.size), c.result) << c.text;
    for (size_t i = 0; i < c.bytes.size(); ++i) EXPECT_EQ(out[i], c.bytes[i]) << c.text;
    if (c.result < 0) {
      EXPECT_EQ(out[0], 0xEE) << "a bad text writes nothing";
    }
  }
}

TEST(TextHelpers, HexValueReadsBothCasesAndRejectsTheNeighbours) {
  const std::string digits = "0123456789abcdef";
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(bo::utils::hex_value(digits[i]), i) << digits[i];
    EXPECT_EQ(bo::utils::hex_value(static_cast<char>(std::toupper(digits[i]))), i) << digits[i];
  }
  // The characters around each range, a blank, NUL and a byte above 0x7F.
  for (char c : {'/', ':', '@', 'G', '`', 'g', ' ', '\0', '\xB0'}) {
    EXPECT_EQ(bo::utils::hex_value(c), -1) << static_cast<int>(c);
  }
}

TEST(TextHelpers, MinuteTimeText) {
  const char* old = std::getenv("TZ");
  // Copied because setenv may invalidate the pointer that getenv returned.
  const std::string saved = old ? old : "";
  setenv("TZ", "UTC0", 1);
  // Makes the C library take up the new TZ value before a local time is formed.
  tzset();
  EXPECT_EQ(minute_time_text(0), "1970-01-01 00:00");
  EXPECT_EQ(minute_time_text(1700000000), "2023-11-14 22:13");
  // The text for a time that can't be shown has seconds, 19 characters against the usual 16.
  EXPECT_EQ(minute_time_text(-1), "0000-00-00 00:00:00");
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

TEST(TextHelpers, BoundedFormattingNeverPassesTheBuffer) {
  // The last 8 bytes are a guard behind the 32 the helper may use. Its result is the length of the
  // whole text, 100, although 31 characters and the NUL are stored.
  char small[32 + 8];
  std::memset(small, '#', sizeof small);
  const std::string long_text(100, 'x');
  EXPECT_EQ(vsprintf_32(small, "%s", long_text.c_str()), 100);
  EXPECT_EQ(std::strlen(small), 31u);
  EXPECT_EQ(small[32], '#');

  char big[200 + 8];
  std::memset(big, '#', sizeof big);
  const std::string longer(500, 'y');
  vsprintf_200(big, "%s", longer.c_str());
  EXPECT_EQ(std::strlen(big), 199u);
  EXPECT_EQ(big[200], '#');

  vsprintf_200(big, "%04d-%02d", 2024, 3);
  EXPECT_STREQ(big, "2024-03");
}

TEST(TextHelpers, CaseHelpersAreAscii) {
  char text[] = "AbC-\xC3\x89Z";
  // The length limits the change to the first three characters, so the Z stays. The second call
  // covers the whole text but leaves C3 89, a capital letter in UTF-8, as it is.
  to_lower(text, 3);
  EXPECT_STREQ(text, "abc-\xC3\x89Z");
  to_lower(text, static_cast<int>(std::strlen(text)));
  EXPECT_STREQ(text, "abc-\xC3\x89z");

  const struct {
    const char *a, *b;
    int sign;
  } cases[] = {
      {"IplImage", "iplimage", 0}, {"abc", "abd", -1}, {"b", "A", 1},
      {"ab", "abc", -1},           {"", "", 0},        {"Z", "a", 1},
  };
  for (const auto& c : cases) {
    const int r = stricmp(c.a, c.b);
    // Reduces the result to -1, 0 or 1, since its sign is what matters and not its size.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " " << c.b;
  }
}

// 0 means both the number 0 and a text that is not wholly an int, so a caller can't tell them
// apart. One past INT_MAX gives 0 too, not a clamped or wrapped number.
TEST(TextHelpers, LexicalCastToInt) {
  const struct {
    std::string text;
    int value;
  } cases[] = {
      {"0", 0},
      {"104", 104},
      {"-7", -7},
      {"+12", 12},
      {"", 0},
      {" 5", 0},
      {"5 ", 0},
      {"12a", 0},
      {"-", 0},
      {"+-1", 0},
      {"2147483647", INT_MAX},
      {"-2147483648", INT_MIN},
      {"2147483648", 0},
      {"1.5", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(lexical_cast_to_int(c.text), c.value) << c.text;
}

// The count is the number of matches replaced. An empty search text matches nothing and leaves the
// text alone.
TEST(TextHelpers, StringReplaceAll) {
  const struct {
    std::string text, what, with, result;
    int count;
  } cases[] = {
      {"a/b/c/", "/", "", "abc", 3},
      {"aaa", "a", "aa", "aaaaaa", 3},  // searching goes on after
                                        // the new text
      {"abab", "ab", "x", "xx", 2},
      {"abc", "", "x", "abc", 0},
      {"abc", "z", "x", "abc", 0},
      {"", "a", "b", "", 0},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(string_replace_all(text, c.what, c.with), c.count) << c.text;
    EXPECT_EQ(text, c.result) << c.text;
  }
}

}  // namespace
