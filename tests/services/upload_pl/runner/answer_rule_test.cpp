// One rule for what the gateway answers: no answer, a cut connection, a
// time-out, a name that finds no address or a server error (5xx) is a
// gateway out of reach, waited for (the row says so) until the give-up
// time; an answer that refuses or does not hold (a length no answer has, a
// bitmap of another file, another item) fails the task at once with its
// reason.

#include <gtest/gtest.h>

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
  const int code = std::stoi(e["error_code"]);
  if (c.code_to == 0) {
    EXPECT_EQ(code, c.code);
  } else {
    EXPECT_GE(code, c.code);
    EXPECT_LT(code, c.code_to);
  }
  EXPECT_EQ(ever_waited(id), c.waits);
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
        Rule_Case{"every_call_answers_500", every_call("kind=status500"), true, 303012000, 0},
        Rule_Case{"no_call_is_answered", every_call("kind=drop"), true, 302800000, 302900000},
        Rule_Case{"the_upload_host_is_not_found",
                  {{"site2.upload_host", "no-such-host.invalid:{gateway}"}},
                  true,
                  302100000 + EHOSTUNREACH,
                  0},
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

}  // namespace
}  // namespace aro::test::upl
