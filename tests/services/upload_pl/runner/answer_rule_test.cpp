// One rule for what the gateway answers: no answer, a cut connection, a
// time-out, a name that finds no address, a server error (5xx) or a Too
// Many Requests (429) is a gateway out of reach, waited for (the row says
// so) until the give-up time, no sooner than a Retry-After asks; an answer
// that refuses or does not hold (a length no answer has, one that never
// ends within its time, a bitmap of another file, another item) fails the
// task at once with its reason.

#include <gtest/gtest.h>

#include <curl/curl.h>

#include <cerrno>

#include "tests/services/upload_pl/support/upl_fixture.h"
#include "tests/support/test_env.h"

namespace aro::test::upl {
namespace {

struct Rule_Case {
  const char* name;
  // Simulator values; "{gateway}" stands for the gateway's port.
  std::vector<std::pair<std::string, std::string>> values;
  bool waits;
  int code;     // the reported error code
  int code_to;  // when not 0, the code lies in [code, code_to)
  // The row shows a wait while the answer is overdue, though the task then
  // fails at once.
  bool overdue = false;
};

std::ostream& operator<<(std::ostream& out, const Rule_Case& c) { return out << c.name; }

class AnswerRule : public Upload_Fixture, public ::testing::WithParamInterface<Rule_Case> {
 protected:
  bool ever_waited(int id) {
    for (const auto& m : sent("service-name.gui.uploading-update")) {
      for (const Entry& e : entries_of(m.payload)) {
        if (e.at("id") == std::to_string(id) && e.at("state") == "1" && e.at("waiting") == "1") {
          return true;
        }
      }
    }
    return false;
  }
};

TEST_P(AnswerRule, WaitsForAGatewayOutOfReachAndFailsAtOnceOnAnAnswerThatDoesNotHold) {
  const Rule_Case& c = GetParam();
  const int give_up_ms = c.waits ? 1500 : 600000;
  use_settings(
      {{"upload_retry_pause_ms", "50"}, {"upload_give_up_ms", std::to_string(give_up_ms)}});
  const std::string gateway = sim().settings().at("site2_gateway");
  const std::string port = gateway.substr(gateway.find(':') + 1);
  for (auto [key, text] : c.values) {
    const std::size_t at = text.find("{gateway}");
    if (at != std::string::npos) text.replace(at, 9, port);
    sim().set_value(key, text);
  }
  const auto start = std::chrono::steady_clock::now();
  const int id = add(make_file("rule.mp4", 2 * 262144, 71));
  ASSERT_TRUE(pulse_until_state(id, 3, std::chrono::seconds(30)));
  const auto took = std::chrono::steady_clock::now() - start;
  Entry e;
  ASSERT_TRUE(latest_update(id, &e));
  EXPECT_TRUE(code_as_expected(std::stoi(e["error_code"]), c.code, c.code_to));
  EXPECT_EQ(ever_waited(id), c.waits || c.overdue);
  if (c.waits) {
    EXPECT_GE(took, std::chrono::milliseconds(give_up_ms));
  }
}

const std::vector<std::pair<std::string, std::string>> every_call(const std::string& fault) {
  std::vector<std::pair<std::string, std::string>> values;
  for (const char* call : {"upreq", "progress", "md5query", "piece", "finish", "isfinish"}) {
    values.emplace_back(std::string("site2.fault.") + call, fault);
  }
  return values;
}

INSTANTIATE_TEST_SUITE_P(
    Gateway, AnswerRule,
    ::testing::Values(
        // The give-up time may end the wait after either form of the upload
        // request: the library form's 500, or the socket form's page that
        // holds no answer.
        Rule_Case{"every_call_answers_500", every_call("kind=status500"), true, 303011000,
                  303013000},
        Rule_Case{"no_call_is_answered", every_call("kind=drop"), true, 302800000, 302900000},
        Rule_Case{"the_upload_host_is_not_found",
                  {{"site2.upload_host", "no-such-host.invalid:{gateway}"}},
                  true,
                  302100000 + EHOSTUNREACH,
                  0},
        Rule_Case{"every_call_asks_to_come_back_later",
                  every_call("kind=status;code=429;retry_after=1"), true,
                  303011000 + CURLE_HTTP_RETURNED_ERROR, 0},
        Rule_Case{"every_call_is_one_too_many", every_call("kind=status;code=429"), true,
                  303011000 + CURLE_HTTP_RETURNED_ERROR, 0},
        Rule_Case{"pieces_are_cut_short",
                  {{"site2.fault.piece", "kind=short"}},
                  true,
                  302500000,
                  302600000},
        Rule_Case{"the_upload_is_refused",
                  {{"site2.fault.upreq", "kind=body;body={\"result\":\"false\"}"}},
                  false,
                  303013000,
                  0},
        Rule_Case{"the_upload_answer_is_not_json", every_call("kind=nonjson"), false, 303012000, 0},
        Rule_Case{"the_upload_answer_has_a_length_no_answer_has",
                  {{"site2.fault.upreq", "kind=hugelength"}},
                  false,
                  302800000,
                  0},
        Rule_Case{"the_upload_answer_never_ends",
                  {{"site2.fault.upreq", "kind=trickle;delay=200"}},
                  false,
                  303011000 + CURLE_OPERATION_TIMEDOUT,
                  0},
        Rule_Case{"the_piece_answer_never_ends",
                  {{"site2.fault.piece", "kind=trickle;delay=200"}},
                  false,
                  303049000,
                  0,
                  true},
        Rule_Case{"the_bitmap_is_another_files",
                  {{"site2.fault.progress",
                    "kind=body;body={\"result\":\"true\",\"content\":\"262144,3,010\"}"}},
                  false,
                  303022000,
                  0},
        Rule_Case{"the_progress_is_another_items",
                  {{"site2.fault.progress",
                    "kind=body;body={\"result\":\"error\",\"error\":\"item does not match\"}"}},
                  false,
                  303020000,
                  0},
        Rule_Case{"a_piece_is_refused",
                  {{"site2.fault.piece", "kind=body;body={\"result\":\"error\",\"error\":\"x\"}"}},
                  false,
                  303043000,
                  0}),
    [](const auto& info) { return std::string(info.param.name); });

// A gateway that asks to be left alone for a while (429, or a 5xx with a
// Retry-After) is waited for as long as it asked, however short the
// pauses: the row counts the seconds down, and the upload goes on after.
struct Ask_Case {
  const char* name;
  const char* call;  // the gateway call that is asked to wait, once
  int status;
};

std::ostream& operator<<(std::ostream& out, const Ask_Case& c) { return out << c.name; }

class AskedToWait : public Upload_Fixture, public ::testing::WithParamInterface<Ask_Case> {};

TEST_P(AskedToWait, TheGatewayIsAskedAgainNoSoonerThanItSaid) {
  const Ask_Case& c = GetParam();
  use_settings({{"upload_retry_pause_ms", "20"}});
  sim().set_value(std::string("site2.fault.") + c.call,
                  "kind=status;code=" + std::to_string(c.status) + ";retry_after=3;times=1");
  const auto file = make_file("asked.mp4", 2 * 262144, 72);
  const int id = add(file);
  // Three seconds asked for: the row says so (a pause of its own would
  // show a second at most).
  ASSERT_TRUE(pulse_until(
      id,
      [](const Entry& e) {
        return e.at("state") == "1" && e.at("waiting") == "1" && std::stoi(e.at("retry_in")) >= 2;
      },
      std::chrono::seconds(10)));
  ASSERT_TRUE(pulse_until_state(id, 2));
  EXPECT_EQ(sha256_of(sim().value("site2.file." + item_id_of(id))), sha256_of(file));
}

INSTANTIATE_TEST_SUITE_P(
    Gateway, AskedToWait,
    ::testing::Values(Ask_Case{"too_many_progress_queries", "progress", 429},
                      Ask_Case{"progress_unavailable_for_a_while", "progress", 503},
                      Ask_Case{"too_many_pieces", "piece", 429},
                      Ask_Case{"pieces_unavailable_for_a_while", "piece", 503}),
    [](const auto& info) { return std::string(info.param.name); });

// A gateway that asks for a wait reaching past the give-up time, and
// serves again by then: the run tries once more at the give-up time (not
// when the ask ends) and the upload goes on.
class AskedPastTheGiveUp : public Upload_Fixture, public ::testing::WithParamInterface<Ask_Case> {};

TEST_P(AskedPastTheGiveUp, TheRunTriesOnceMoreAtTheGiveUpTime) {
  const Ask_Case& c = GetParam();
  constexpr int GIVE_UP_MS = 1500;
  use_settings(
      {{"upload_retry_pause_ms", "20"}, {"upload_give_up_ms", std::to_string(GIVE_UP_MS)}});
  // A minute asked for, once: the gateway serves again at once.
  sim().set_value(std::string("site2.fault.") + c.call,
                  "kind=status;code=" + std::to_string(c.status) + ";retry_after=60;times=1");
  const auto file = make_file("asked_past.mp4", 2 * 262144, 73);
  const auto start = std::chrono::steady_clock::now();
  const int id = add(file);
  Entry last;
  ASSERT_TRUE(pulse_until(
      id,
      [&](const Entry& e) {
        last = e;
        return e.at("state") == "2" || e.at("state") == "3";
      },
      std::chrono::seconds(45)));
  ASSERT_EQ(last.at("state"), "2") << "failed with " << last.at("error_code");
  // The ask held until the give-up time.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(GIVE_UP_MS));
  EXPECT_EQ(sha256_of(sim().value("site2.file." + item_id_of(id))), sha256_of(file));
}

INSTANTIATE_TEST_SUITE_P(Gateway, AskedPastTheGiveUp,
                         ::testing::Values(Ask_Case{"too_many_progress_queries", "progress", 429},
                                           Ask_Case{"progress_unavailable", "progress", 503},
                                           Ask_Case{"too_many_pieces", "piece", 429},
                                           Ask_Case{"the_finish_unavailable", "finish", 503}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace aro::test::upl
