// The order in which a task's main thread tries the forms of each gateway
// call: the library form up to twice, then the socket form; the finish
// step through finish, isfinish and their socket forms.

#include <gtest/gtest.h>

#include "tests/services/upload_pl/support/upl_fixture.h"
#include "tests/support/test_env.h"

namespace aro::test::upl {
namespace {

// Makes chosen gateway calls fail, uploads a small file and reads from the simulator's journal
// which form of each call was tried, and in what order. A fault key ending in ".lib" strikes the
// library form alone, so the socket form can still save the task; a key without it strikes both.
// The cancel test at the end does the same for a deleted task, outside the table of cases.
struct Order_Case {
  const char* name;
  std::vector<std::pair<std::string, std::string>> faults;  // value key, fault text
  std::vector<std::string> paths;     // the gateway paths the sequence is read from
  std::vector<std::string> expected;  // "<path> <form>" of the first requests
  // 2 where a later form gets through, 3 where the last one fails as well.
  int final_state;
};

// Lets gtest print a failing case by its name instead of as raw bytes.
std::ostream& operator<<(std::ostream& out, const Order_Case& c) { return out << c.name; }

// Serves the table and the single cancel test alike; the latter has no parameter and must not call
// GetParam.
class FallbackOrder : public Upload_Fixture, public ::testing::WithParamInterface<Order_Case> {};

TEST_P(FallbackOrder, TriesTheFormsInOrder) {
  const Order_Case& c = GetParam();
  for (const auto& [key, text] : c.faults) sim().set_value(key, text);
  const int id = add(make_file("order.mp4", 2 * 262144 + 10, 29));
  ASSERT_TRUE(pulse_until_state(id, c.final_state));
  std::vector<std::string> seen;
  for (const auto& e : sim().journal().entries()) {
    if (!e.raw) continue;
    if (std::find(c.paths.begin(), c.paths.end(), e.path) == c.paths.end()) continue;
    // The form is told by the Agent header, which the socket form sends and the library form does
    // not. The raw flag tested above just picks the entries and does not decide this word.
    seen.push_back(e.path + (e.header("Agent").empty() ? " lib" : " raw"));
  }
  // Comes before the resize, which would fill a short sequence with empty strings. Requests past
  // the expected ones are cut off and not compared.
  ASSERT_GE(seen.size(), c.expected.size()) << ::testing::PrintToString(seen);
  seen.resize(c.expected.size());
  EXPECT_EQ(seen, c.expected);
}

const std::string k_not_finished = "kind=body;body={\"result\":\"0\"}";

// An error page is an answer, so each of the two library calls makes one request; a dropped
// connection is tried three times per call, which gives 2 x 3 = 6 before the socket form. The
// digest query gets one call of each form, on two different paths. In the last case finish fails
// in both forms, so the chain runs through all eight requests and the task fails.
INSTANTIATE_TEST_SUITE_P(
    Calls, FallbackOrder,
    ::testing::Values(
        Order_Case{"upreq_error_page",
                   {{"site2.fault.upreq.lib", "kind=status500"}},
                   {"/mps3/upreq"},
                   {"/mps3/upreq lib", "/mps3/upreq lib", "/mps3/upreq raw"},
                   2},
        Order_Case{"upreq_dropped",
                   {{"site2.fault.upreq.lib", "kind=drop"}},
                   {"/mps3/upreq"},
                   // Each library call makes three attempts.
                   {"/mps3/upreq lib", "/mps3/upreq lib", "/mps3/upreq lib", "/mps3/upreq lib",
                    "/mps3/upreq lib", "/mps3/upreq lib", "/mps3/upreq raw"},
                   2},
        Order_Case{"progress_not_json",
                   {{"site2.fault.progress.lib", "kind=nonjson"}},
                   {"/progress"},
                   {"/progress lib", "/progress lib", "/progress raw"},
                   2},
        Order_Case{"md5query_once_each",
                   {{"site2.fault.md5query.lib", "kind=body;body={\"result\":\"error\"}"},
                    {"site2.fault.piece", "kind=delay;delay=400"}},
                   {"/md5query", "/mps3/md5query"},
                   {"/md5query lib", "/mps3/md5query raw"},
                   2},
        Order_Case{"finish_chain",
                   {{"site2.fault.finish.lib", "kind=nonjson"}},
                   {"/finish", "/mps3/isfinish"},
                   {"/finish lib", "/finish lib", "/mps3/isfinish lib", "/mps3/isfinish lib",
                    "/finish raw"},
                   2},
        Order_Case{"finish_chain_to_the_end",
                   {{"site2.fault.finish", "kind=status500"}},
                   {"/finish", "/mps3/isfinish"},
                   {"/finish lib", "/finish lib", "/mps3/isfinish lib", "/mps3/isfinish lib",
                    "/finish raw", "/finish raw", "/mps3/isfinish raw", "/mps3/isfinish raw"},
                   3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FallbackOrder, CancelTriesTheLibraryFormThenTheSocketFormOnce) {
  // Holds the first progress answer back for 600 ms, so that the stop below comes while the upload
  // is still under way.
  sim().set_value("site2.fault.progress", "kind=delay;delay=600;times=1");
  sim().set_value("site2.fault.usercancel.lib", "kind=drop");
  const int id = add(make_file("cancel.mp4", 262144, 31));
  ASSERT_TRUE(wait_for([&] { return !gateway_requests("/progress").empty(); }));
  command("stop", L"{\"all\":\"1\"}");
  // The delete waits for the stopped state, so the cancel requests belong to a task that no longer
  // runs.
  ASSERT_TRUE(pulse_until_state(id, 4));
  command("delete", L"{\"all\":\"0\",\"taskids\":[{\"id\":\"" + std::to_wstring(id) + L"\"}]}");
  ASSERT_TRUE(wait_for([&] { return gateway_requests("/mps3/usercancel").size() >= 4; }));
  const auto cancels = gateway_requests("/mps3/usercancel");
  // One library call with its three dropped attempts, then one socket request: unlike the upload
  // request, the library form is not called a second time.
  ASSERT_EQ(cancels.size(), 4u);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(cancels[i].header("Agent").empty());
  EXPECT_EQ(cancels[3].header("Agent"), "MEV/2.0.1.1200");
}

}  // namespace
}  // namespace aro::test::upl
