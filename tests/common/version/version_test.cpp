/*
 * Checks a version of four 16-bit parts: reading it from several text forms, printing it and
 * comparing two of them. Parsing is all or nothing, so a refused text leaves the earlier value in
 * place.
 */
#include "common/version/version.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Version, ParsesEveryAcceptedForm) {
  const struct {
    std::string text;
    int result;
    Version expected;  // the starting value is 9.9.9.9
  } cases[] = {
      {"2.0.1.1200", 0, {2, 0, 1, 1200}},
      {"Peer 1.2.3.4 (build: 2014)", 0, {1, 2, 3, 4}},
      {"Version 3,4,5,6", 0, {3, 4, 5, 6}},
      {"1.2.3", 0, {1, 2, 3, 9}},  // the revision is kept
      {"65535.0.0.65535", 0, {65535, 0, 0, 65535}},
      {"", -1, {9, 9, 9, 9}},
      {"abc", -1, {9, 9, 9, 9}},
      {"1.2", -1, {9, 9, 9, 9}},  // a half-read text changes nothing
      {"Peer 1.2.3.4 (build:", -1, {9, 9, 9, 9}},
      {"70000.1.2.3", -1, {9, 9, 9, 9}},  // no silent 16-bit wrap
      {"-1.0.0.0", -1, {9, 9, 9, 9}},
      {"Peer 1.2.3.4 (build: " + std::string(5000, 'b') + ")", 0, {1, 2, 3, 4}},
      {std::string(5000, 'w') + " 1,2,3,4", -1, {9, 9, 9, 9}},
  };
  for (const auto& c : cases) {
    // Cut to 40 characters, as two of the rows hold texts of more than 5000. Of these, the long
    // build note is accepted and the long leading word is refused.
    SCOPED_TRACE(c.text.substr(0, 40));
    Version v{9, 9, 9, 9};
    EXPECT_EQ(v.parse(c.text), c.result);
    EXPECT_EQ(v.to_string(), c.expected.to_string());
  }
}

TEST(Version, PrintsFourDecimalParts) {
  EXPECT_EQ(Version(2, 0, 1, 1200).to_string(), "2.0.1.1200");
  EXPECT_EQ(Version(65535, 65535, 65535, 65535).to_string(), "65535.65535.65535.65535");
  EXPECT_EQ(Version().to_string(), "0.0.0.0");
}

TEST(Version, ComparesPartsAsNumbers) {
  const struct {
    Version a, b;
    bool less, equals, not_newer;
  } cases[] = {
      {{2, 0, 9, 65535}, {2, 0, 10, 0}, true, false, true},
      {{2, 0, 10, 0}, {2, 0, 9, 65535}, false, false, false},
      {{2, 0, 1, 1200}, {2, 0, 1, 1200}, false, true, true},
      {{1, 65535, 65535, 65535}, {2, 0, 0, 0}, true, false, true},
      {{2, 0, 1, 1199}, {2, 0, 1, 1200}, true, false, true},
      {{3, 0, 0, 0}, {2, 9, 9, 9}, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a.to_string() + " vs " + c.b.to_string());
    EXPECT_EQ(Version::less(c.a, c.b), c.less);
    EXPECT_EQ(Version::equals(c.a, c.b), c.equals);
    // True for equal versions too, so it is the same as less or equals.
    EXPECT_EQ(Version::not_newer(c.a, c.b), c.not_newer);
  }
}

}  // namespace
