/*
 * Checks url_escape against a table: letters, digits, underscore and hyphen stay, the other bytes
 * tried become a percent sign and two upper-case hex digits, and a flag decides about the dot.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/webapi/url_escape.h"

namespace {

TEST(UrlEscape, KeepsPlainCharactersAndEncodesEveryOtherByte) {
  const struct {
    // A std::string and not a pointer, so that the last row can hold a zero byte.
    std::string text;
    bool keep_dot;
    std::string escaped;
  } cases[] = {
      {"", false, ""},
      {"Az09_-", false, "Az09_-"},
      {"9c41f07e6a5d1b32", true, "9c41f07e6a5d1b32"},
      {"a.b", true, "a.b"},
      {"a.b", false, "a%2Eb"},
      {"a b&c=d+e%f", true, "a%20b%26c%3Dd%2Be%25f"},
      {"~/?#", true, "%7E%2F%3F%23"},
      {"Zo\xc3\xab", false, "Zo%C3%AB"},
      {std::string("\0\xff", 2), false, "%00%FF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bo::utils::url_escape(c.text, c.keep_dot), c.escaped) << c.text;
  }
}

}  // namespace
