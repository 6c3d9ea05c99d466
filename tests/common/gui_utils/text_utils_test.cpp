/*
 * Checks small text helpers against tables of inputs and results, and the random range helper by
 * repeated draws. Each table test walks its rows and compares the results; the text tests print
 * the input or the value on a mismatch. The page address test also changes shared state: it
 * rewrites the deployment settings file and reloads it, so it has to put neutral settings back
 * before it ends.
 */
#include "common/gui_utils/text_utils.h"

#include <climits>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "common/codec/base64.h"
#include "common/config/deployment_settings.h"
#include "common/gui_utils/random_range.h"
#include "tests/support/test_env.h"

namespace {

using namespace bo::utils;

TEST(TextUtils, TextBetweenMarkers) {
  // A stop marker that is empty or not in the text lets the result run to the end of the text. The
  // start marker must be present, but the text after it may be empty: "key=" is found with the
  // result "".
  const struct {
    const char* text;
    const char* start;
    const char* stop;
    bool found;
    const char* out;
  } cases[] = {
      {"<a>x</a><a>y</a>", "<a>", "</a>", true, "x"},
      {"key=value;rest", "key=", ";", true, "value"},
      {"key=value", "key=", ";", true, "value"},
      {"key=value", "key=", "", true, "value"},
      {";key=value", "key=", ";", true, "value"},
      {"nothing here", "key=", ";", false, ""},
      {"key=", "key=", ";", true, ""},
  };
  for (const auto& c : cases) {
    // Filled beforehand, so a row without a match also proves that the output is cleared.
    std::string out = "stale";
    EXPECT_EQ(text_between(c.text, c.start, c.stop, out), c.found) << c.text;
    EXPECT_EQ(out, c.out) << c.text;
  }
}

TEST(TextUtils, LoopbackTexts) {
  // Only the number at the front decides, and it must be 127: leading blanks, leading zeros and
  // trailing letters are accepted, while a 127 in last place does not count. Digits too long for
  // an integer must not wrap into a match.
  const struct {
    const char* text;
    bool loopback;
  } cases[] = {{"127.0.0.1", true},
               {"127", true},
               {" 127.1", true},
               {"127abc", true},
               {"0127.0.0.1", true},
               {"128.0.0.1", false},
               {"10.0.0.127", false},
               {"", false},
               {"localhost", false},
               {"-127.0.0.1", false},
               {"99999999999999999999999", false}};
  for (const auto& c : cases) EXPECT_EQ(is_loopback_text(c.text), c.loopback) << c.text;
}

TEST(TextUtils, MinutesSecondsText) {
  // Minutes are not split into hours: 7199 = 119 * 60 + 59 gives "119:59". LLONG_MIN has no
  // positive counterpart in long long, so simply negating it would overflow; its digits are
  // 153722867280912930 minutes and 8 seconds.
  const struct {
    long long seconds;
    const char* text;
  } cases[] = {{125, "2:05"},
               {0, "0:00"},
               {59, "0:59"},
               {60, "1:00"},
               {7199, "119:59"},
               {-65, "-1:05"},
               {LLONG_MIN, "-153722867280912930:08"}};
  for (const auto& c : cases) EXPECT_EQ(minutes_seconds_text(c.seconds), c.text) << c.seconds;
}

TEST(TextUtils, DurationSeconds) {
  // With colons the fields weigh 3600, 60 and 1 from the left of three: "01:02:03" is 3600 + 120 +
  // 3 = 3723, and empty fields count as 0. Without a colon the text needs a dot to be read as
  // seconds, cut toward zero, so "90" gives 0 but "90.9" gives 90. More than three fields give 0,
  // and values outside int end at its limits.
  const struct {
    const char* text;
    int seconds;
  } cases[] = {
      {"01:02:03", 3723}, {"1:30", 90},
      {"90", 0},          {"90.9", 90},
      {"-2.5", -2},       {" 3.99", 3},
      {"1:2:3:4", 0},     {"1::", 3600},
      {"abc", 0},         {"x.5", 0},
      {"inf.", 0},        {"", 0},
      {"1e3.", 1000},     {"99999999999:00", INT_MAX},
      {"1e99.", INT_MAX}, {"-99999999999999999999:0:0", INT_MIN},
  };
  for (const auto& c : cases) EXPECT_EQ(duration_seconds(c.text), c.seconds) << c.text;
}

TEST(TextUtils, VideoIdFromPageAddress) {
  // The 12 characters carry four times the id as decimal text.
  const std::string token = base64_encode(std::string("000049380"));
  // Base64 turns 3 bytes into 4 characters, so the nine digits with their leading zeros give 12
  // characters without padding. The value is 49380 / 4 = 12345.
  ASSERT_EQ(token.size(), 12u);
  const struct {
    std::string text;
    int id;
  } cases[] = {
      {"http://v.vesto.com/v_play/id_X" + token + ".html", 12345},
      {"v.vesto.com/v_play/id_X" + token, 12345},
      {"v.vesto.com/v_play/id_X" + token.substr(0, 11), 0},
      {"http://v.other.com/v_play/id_X" + token, 0},
      {"", 0},
      {"v.vesto.com/v_play/id_X!!!!!!!!!!!!", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(video_id_from_page_address(c.text), c.id) << c.text;

  // The host name is a value of the deployment.
  aro::test::write_file(bo::config::deployment_settings_path(),
                        R"({"site1_video_host": "video.example.test"})");
  // The written file takes effect with the reload.
  bo::config::reload_deployment_settings();
  EXPECT_EQ(video_id_from_page_address("http://video.example.test/v_play/id_X" + token), 12345);
  // The configured host replaces the built-in one; it is not added to it.
  EXPECT_EQ(video_id_from_page_address("http://v.vesto.com/v_play/id_X" + token), 0);
  // An empty object removes the override, so tests that run later in this process see the defaults
  // again.
  aro::test::write_file(bo::config::deployment_settings_path(), "{}");
  bo::config::reload_deployment_settings();
}

TEST(RandomRange, StaysInsideTheBoundsAndReachesEachValue) {
  // The bounds may come in either order, and both belong to the range.
  const struct {
    int low;
    int high;
  } ranges[] = {{3, 7}, {7, 3}, {-2, 2}, {5, 5}};
  for (const auto& r : ranges) {
    std::set<int> seen;
    // The widest range here has five values, so with even draws the chance of missing one in 2000
    // tries is practically nil.
    for (int i = 0; i < 2000; ++i) {
      const int v = random_in_range(r.low, r.high);
      ASSERT_GE(v, std::min(r.low, r.high));
      ASSERT_LE(v, std::max(r.low, r.high));
      seen.insert(v);
    }
    EXPECT_EQ(static_cast<int>(seen.size()), std::abs(r.high - r.low) + 1);
  }
  // The span of this range does not fit an int. Any int is a valid answer, so the call only has to
  // get through.
  const int any = random_in_range(INT_MIN, INT_MAX);
  (void)any;
}

}  // namespace
