// A run that cannot go on ends failed, and the code of what stopped it is
// the task's reported error code.

#include <gtest/gtest.h>

#include <cerrno>

#include "tests/services/upload_pl/support/upl_fixture.h"
#include "tests/support/test_env.h"

namespace aro::test::upl {
namespace {

struct Failure_Case {
  const char* name;
  std::vector<std::pair<std::string, std::string>> faults;
  int code;     // the reported error code
  int code_to;  // when not 0, the code lies in [code, code_to)
};

std::ostream& operator<<(std::ostream& out, const Failure_Case& c) { return out << c.name; }

class RunFailure : public Upload_Fixture, public ::testing::WithParamInterface<Failure_Case> {};

TEST_P(RunFailure, EndsFailedWithTheCode) {
  const Failure_Case& c = GetParam();
  // A gateway that fails in transport is waited for this long: long enough
  // for a busy machine to make one round of the forms, whose last failure
  // names the run's.
  use_settings({{"upload_give_up_ms", "3000"}});
  for (const auto& [key, text] : c.faults) sim().set_value(key, text);
  const int id = add(make_file("failing.mp4", 4 * 262144, 37));
  ASSERT_TRUE(pulse_until_state(id, 3));
  Entry e;
  ASSERT_TRUE(latest_update(id, &e));
  EXPECT_TRUE(code_as_expected(std::stoi(e["error_code"]), c.code, c.code_to));
}

const std::string refused = "kind=body;body={\"result\":\"false\",\"error\":\"no\"}";

INSTANTIATE_TEST_SUITE_P(
    Answers, RunFailure,
    ::testing::Values(
        Failure_Case{"upreq_refused", {{"site2.fault.upreq", refused}}, 303013000, 0},
        Failure_Case{"upreq_without_token",
                     {{"site2.fault.upreq",
                       "kind=body;body={\"result\":\"true\",\"itemid\":\"5\",\"token\":\"\"}"}},
                     303013000,
                     0},
        Failure_Case{
            "upreq_not_json",
            {{"site2.fault.upreq.lib", "kind=nonjson"}, {"site2.fault.upreq.raw", "kind=nonjson"}},
            303012000,
            0},
        Failure_Case{"socket_get_without_length",
                     {{"site2.fault.upreq.lib", "kind=status500"},
                      {"site2.fault.upreq.raw", "kind=nolength"}},
                     302800000,
                     0},
        Failure_Case{
            "socket_get_closed_before_the_head",
            {{"site2.fault.upreq.lib", "kind=status500"}, {"site2.fault.upreq.raw", "kind=drop"}},
            302800000,
            302900000},
        Failure_Case{
            "socket_get_body_cut_short",
            {{"site2.fault.upreq.lib", "kind=status500"}, {"site2.fault.upreq.raw", "kind=short"}},
            302900000,
            303000000},
        Failure_Case{"progress_with_two_fields",
                     {{"site2.fault.progress",
                       "kind=body;body={\"result\":\"true\",\"content\":\"262144,4\"}"}},
                     303022000,
                     0},
        Failure_Case{"progress_bitmap_of_another_length",
                     {{"site2.fault.progress",
                       "kind=body;body={\"result\":\"true\",\"content\":\"262144,3,010\"}"}},
                     303022000,
                     0},
        Failure_Case{"progress_piece_size_zero",
                     {{"site2.fault.progress",
                       "kind=body;body={\"result\":\"true\",\"content\":\"0,4,0000\"}"}},
                     303022000,
                     0},
        Failure_Case{
            "progress_unknown_error",
            {{"site2.fault.progress", "kind=body;body={\"result\":\"error\",\"error\":\"busy\"}"}},
            303020000,
            0},
        Failure_Case{
            "piece_refused",
            {{"site2.fault.piece", "kind=body;body={\"result\":\"error\",\"error\":\"x\"}"}},
            303043000,
            0},
        Failure_Case{
            "piece_answer_not_json", {{"site2.fault.piece", "kind=nonjson"}}, 303042000, 0},
        Failure_Case{
            "piece_answer_without_length", {{"site2.fault.piece", "kind=nolength"}}, 303042000, 0},
        Failure_Case{
            "piece_dropped_midway", {{"site2.fault.piece", "kind=drop"}}, 302300000, 302600000},
        Failure_Case{"finish_not_json_and_isfinish_error",
                     {{"site2.fault.finish", "kind=nonjson"},
                      {"site2.fault.isfinish", "kind=body;body={\"result\":\"error\"}"}},
                     303063000,
                     0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RunFailure, ARefusedUploadHostFailsWithTheConnectCode) {
  use_settings({{"upload_give_up_ms", "600"}});
  sim().set_value("site2.upload_host", "127.0.0.1:" + std::to_string(closed_port()));
  const int id = add(make_file("refused.mp4", 262144, 41));
  ASSERT_TRUE(pulse_until_state(id, 3));
  Entry e;
  ASSERT_TRUE(latest_update(id, &e));
  EXPECT_EQ(e["error_code"], std::to_string(302100000 + ECONNREFUSED));
}

TEST_F(RunFailure, AnUploadHostWithHeadLinesInItIsRefusedBeforeAnyPiece) {
  // The upload answer's address carries CR LF (JSON escapes): once decoded
  // it would end the request line of every piece and add a head line.
  const std::string port = sim().settings().at("site2_gateway").substr(10);
  sim().set_value("site2.upload_host", "127.0.0.1:" + port + "/upload\\r\\nX-Injected: yes");
  const int id = add(make_file("injected.mp4", 262144, 42));
  ASSERT_TRUE(pulse_until_state(id, 3));
  Entry e;
  ASSERT_TRUE(latest_update(id, &e));
  EXPECT_EQ(e["error_code"], "303015000");
  EXPECT_TRUE(gateway_requests("/upload").empty());
  for (const auto& entry : sim().journal().entries()) {
    for (const auto& [name, value] : entry.headers) EXPECT_NE(name, "X-Injected");
  }
}

// A file cut short after it was added is another file than the one the
// upload began with: the run fails saying so, before any digest of it.
TEST_F(RunFailure, AFileCutShortFailsAsAChangedFile) {
  sim().set_value("site2.fault.upreq", "kind=delay;delay=500;times=1");
  const auto file = make_file("short.mp4", 4 * 262144, 43);
  const int id = add(file);
  std::filesystem::resize_file(file, 262144 + 5);
  ASSERT_TRUE(pulse_until_state(id, 3));
  Entry e;
  ASSERT_TRUE(latest_update(id, &e));
  EXPECT_EQ(e["error_code"], "301700002");
}

TEST_F(RunFailure, AFileRemovedDuringTheRunFailsWithTheMissingFileCode) {
  sim().set_value("site2.fault.upreq", "kind=delay;delay=500;times=1");
  const auto file = make_file("removed.mp4", 4 * 262144, 47);
  const int id = add(file);
  std::filesystem::remove(file);
  ASSERT_TRUE(pulse_until_state(id, 3));
  Entry e;
  ASSERT_TRUE(latest_update(id, &e));
  EXPECT_EQ(e["error_code"], "301700001");
}

}  // namespace
}  // namespace aro::test::upl
