#include "common/text/url_escape.h"

#include <gtest/gtest.h>

namespace bo::utils {
namespace {

TEST(UrlEscape, KeepsPlainBytesAndEncodesEveryOther) {
  struct Case {
    std::string in;
    bool keep_dot;
    std::string out;
  };
  const Case cases[] = {
      {"", false, ""},
      {"abcXYZ019_-", false, "abcXYZ019_-"},
      {"a b", false, "a%20b"},
      {"a.b", false, "a%2Eb"},
      {"a.b", true, "a.b"},
      {"1,2&x=y+z/?#%", false, "1%2C2%26x%3Dy%2Bz%2F%3F%23%25"},
      {"\xD6\xD0\xCE\xC4", false, "%D6%D0%CE%C4"},
      {std::string("\0\x7F", 2), false, "%00%7F"},
      {"~*'()", false, "%7E%2A%27%28%29"},
  };
  for (const Case& c : cases) EXPECT_EQ(url_escape(c.in, c.keep_dot), c.out) << c.in;
}

}  // namespace
}  // namespace bo::utils
