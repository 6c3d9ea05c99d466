/*
 * Checks percent-encoding of text byte by byte, the way back, and a second kind of escaping that
 * lets finished escapes through unchanged. Every row of the first table is run in both directions.
 */
#include "common/text/url_escape.h"

#include <gtest/gtest.h>

namespace {

struct Escape_Case {
  std::string in;
  bool keep_dot;
  std::string out;
};

TEST(UrlEscape, KeepsOnlyLettersDigitsUnderscoreAndHyphen) {
  const Escape_Case cases[] = {
      {"", false, ""},
      {"abcXYZ019_-", false, "abcXYZ019_-"},
      {"a b.c", false, "a%20b%2Ec"},
      {"a b.c", true, "a%20b.c"},
      {"/home/u/my clip.mp4", false, "%2Fhome%2Fu%2Fmy%20clip%2Emp4"},
      {"x=1&y=2+3", false, "x%3D1%26y%3D2%2B3"},
      {"\xE4\xBD\xA0", false, "%E4%BD%A0"},
      {std::string("a\0b", 3), false, "a%00b"},
      {"~*'()", false, "%7E%2A%27%28%29"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bo::utils::url_escape(c.in, c.keep_dot), c.out) << c.in;
    // The way back needs no keep_dot, as a dot that was not escaped stands for itself.
    EXPECT_EQ(bo::utils::url_unescape(c.out, false), c.in) << c.out;
  }
}

TEST(UrlEscape, UnescapeReadsPlusAsBlankOnlyWhenAsked) {
  EXPECT_EQ(bo::utils::url_unescape("a+b%20c", true), "a b c");
  EXPECT_EQ(bo::utils::url_unescape("a+b%20c", false), "a+b c");
}

// A '%' without two hex digits after it is copied alone, and reading goes on with the next
// character. So in "%%41" the first '%' stays and "%41" still becomes 'A'.
TEST(UrlEscape, UnescapeLeavesBrokenEscapesAsTheyAre) {
  EXPECT_EQ(bo::utils::url_unescape("100%", true), "100%");
  EXPECT_EQ(bo::utils::url_unescape("%4", true), "%4");
  EXPECT_EQ(bo::utils::url_unescape("%zz%41", true), "%zzA");
  EXPECT_EQ(bo::utils::url_unescape("%%41", true), "%A");
}

TEST(UrlEscapeOnce, EscapesWhatIsNotYetEscapedAndKeepsTheGivenSeparators) {
  const struct {
    std::string in;
    // Characters let through besides the fixed set, which here includes '.' and '~' as well. With
    // "&=" a whole query keeps its structure; without it both are escaped as part of a value.
    std::string keep;
    std::string out;
  } cases[] = {
      {"", "", ""},
      {"Debian GNU/Linux 12 (x~y)", "", "Debian%20GNU%2FLinux%2012%20%28x~y%29"},
      {"2026-12-14-16-02-26_a.b", "", "2026-12-14-16-02-26_a.b"},
      // A value already encoded goes out as it came; a lone or broken "%" does not.
      {"k%2B1%2b", "", "k%2B1%2b"},
      {"100%", "", "100%25"},
      {"%4", "", "%254"},
      {"%zz", "", "%25zz"},
      {"a=%41 b&c=d", "&=", "a=%41%20b&c=d"},
      {"a=b&c=d", "", "a%3Db%26c%3Dd"},
      {"\xE4\xBD\xA0", "", "%E4%BD%A0"},
      {std::string("a\0b", 3), "&=", "a%00b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bo::utils::url_escape_once(c.in, c.keep), c.out) << c.in;
  }
}

}  // namespace
