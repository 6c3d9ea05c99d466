// What an answer's status and Retry-After say about asking again: a server
// error and a Too Many Requests ask to wait, nothing else does; the pause a
// Retry-After asks for, in seconds or as a date.

#include "common/net/answer_rule.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <ctime>
#include <string>

namespace bo::net {
namespace {

TEST(AnswerRule, AServerErrorOrTooManyRequestsAsksToWait) {
  // Only the status line's code counts, so the 500 in a later header of a 200 answer changes
  // nothing. The code must be exactly three digits: 4290 and 5000 do not pass for 429 and 500, and
  // a line without the HTTP version is refused.
  const std::pair<const char*, bool> cases[] = {
      {"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 3", true},
      {"HTTP/1.0 503 Service Unavailable", true},
      {"HTTP/1.1 599", true},
      {"HTTP/1.1 429 Too Many Requests\r\nRetry-After: 3", true},
      {"HTTP/1.1 429", true},
      {"HTTP/1.1 200 OK\r\nX: 500", false},
      {"HTTP/1.1 404 Not Found", false},
      {"HTTP/1.1 428 Precondition Required", false},
      {"HTTP/1.1 4290 Odd", false},
      {"HTTP/1.1 5000 Odd", false},
      {"HTTP/1.1 5x0 Odd", false},
      {"500 Internal Server Error", false},
      {"", false},
  };
  for (const auto& [head, expected] : cases) {
    EXPECT_EQ(head_asks_to_wait(head), expected) << head;
  }
  EXPECT_TRUE(asks_to_wait(429));
  EXPECT_TRUE(asks_to_wait(502));
  EXPECT_FALSE(asks_to_wait(400));
  EXPECT_FALSE(asks_to_wait(600));
  EXPECT_FALSE(asks_to_wait(0));
}

TEST(AnswerRule, RetryAfterIsReadInSecondsOrAsADate) {
  // A fixed clock makes the date rows exact: 07:28:30 lies 30 seconds after it and gives 30000 ms,
  // while 07:27:00 has already passed and gives 0. Oversized waits are cut to MAX_RETRY_AFTER_MS,
  // and negative, fractional or unreadable values mean no wait.
  const std::time_t now = curl_getdate("Wed, 21 Oct 2015 07:28:00 GMT", nullptr);
  // curl_getdate returns -1 for a date it cannot parse, which would spoil the date rows.
  ASSERT_GT(now, 0);
  const std::pair<const char*, int64_t> cases[] = {
      {"120", 120000},
      {" 3 \r\n", 3000},
      {"0", 0},
      {"Wed, 21 Oct 2015 07:28:30 GMT", 30000},
      {"Wed, 21 Oct 2015 07:27:00 GMT", 0},
      {"99999999999999999999999", MAX_RETRY_AFTER_MS},
      {"86401", MAX_RETRY_AFTER_MS},
      {"-5", 0},
      {"1.5", 0},
      {"soon", 0},
      {"", 0},
  };
  for (const auto& [value, ms] : cases) EXPECT_EQ(retry_after_ms(value, now), ms) << value;
}

TEST(AnswerRule, TheRetryAfterLineIsFoundInAHeadInAnyCase) {
  EXPECT_EQ(retry_after_ms_of_head("HTTP/1.1 429 Too Many Requests\r\nContent-Length: 0\r\n"
                                   "retry-AFTER: 7"),
            7000);
  EXPECT_EQ(retry_after_ms_of_head("HTTP/1.1 503 Busy\r\nRetry-After: 2\r\nX: y"), 2000);
  // The header name must match from the start of its line, so a longer name ending in Retry-After
  // is not taken.
  EXPECT_EQ(retry_after_ms_of_head("HTTP/1.1 503 Busy\r\nX-Retry-After: 2"), 0);
  // The first line of a head is its status line, so a header standing there is not read. The
  // single-line form below has no such line and takes the header directly.
  EXPECT_EQ(retry_after_ms_of_head("Retry-After: 2"), 0);
  EXPECT_EQ(retry_after_ms_of_line("Retry-After: 4\r\n"), 4000);
  EXPECT_EQ(retry_after_ms_of_line("Content-Length: 4\r\n"), 0);
}

}  // namespace
}  // namespace bo::net
