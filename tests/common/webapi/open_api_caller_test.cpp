/*
 * Runs VestoOpenApiCaller against a simulated site and checks its reply cache, its repeats and the
 * error record it fills. The site numbers its replies and the journal counts requests, so a stored
 * reply shows itself by an old number and an unchanged count. The cache lives in files that
 * outlast a caller object, which is why the fixture empties it before a test starts. Tests steer
 * the site by assigning reply_ between calls, as the route reads that field when a request
 * arrives.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>

#include "common/gui_utils/maker_folder.h"
#include "common/webapi/vesto_open_api_caller.h"
#include "tests/support/sitesim_fixture.h"
#include "tests/support/test_env.h"
#include "tools/sitesim/routes.h"

namespace {

using bo::utils::VestoHttpFileLoader;
using bo::utils::VestoOpenApiCaller;
using sitesim::Peer;
namespace fs = std::filesystem;

constexpr const char* API = "/v2/open/api";

// The reply of every request to API: the text set by the test with "%n"
// replaced by the request's number, so tests can tell replies apart.
class OpenApi : public aro::test::Sitesim_Fixture {
 protected:
  void SetUp() override {
    Sitesim_Fixture::SetUp();
    VesTo_Api_Caller::set_default_retry_pause_ms(1);
    VestoHttpFileLoader::clear_cache();
    reply_ = R"({"n": %n})";
    for (const char* method : {"GET", "POST"}) {
      sim().add_route(Peer::site1, method, API,
                      [this](const httplib::Request&, httplib::Response& res) {
                        // Works on a copy so that reply_ keeps its "%n" for the next request. A
                        // text without "%n" goes out as it is and leaves served_ unchanged.
                        std::string text = reply_;
                        const auto at = text.find("%n");
                        if (at != std::string::npos) {
                          text.replace(at, 2, std::to_string(++served_));
                        }
                        res.set_content(text, "application/json");
                      });
    }
  }
  std::string url(const std::string& query = "") {
    return base_https(Peer::site1) + API + (query.empty() ? "" : "?" + query);
  }
  // Counts from the last journal().clear(), so a test either clears the journal first or adds up
  // its earlier calls.
  std::size_t requests() { return journal().count(Peer::site1, API); }

  std::string reply_;
  std::atomic<int> served_{0};
  unsigned retries_ = 3;
  int timeout_ = 5;
};

TEST_F(OpenApi, SameDayCacheAnswersTheSameRequestOnly) {
  // A separate object for each call, so a repeated reply has to come from the cache file and not
  // from something kept in the caller.
  VestoOpenApiCaller a, b, c, d, e, f;
  Open_Api_Error error;
  const bool cache = true, no_cache = false;
  EXPECT_EQ(a.call_get(url("q=1"), error, retries_, timeout_, cache), R"({"n": 1})");
  EXPECT_EQ(b.call_get(url("q=1"), error, retries_, timeout_, cache), R"({"n": 1})");
  EXPECT_EQ(requests(), 1u);
  // Without the cache flag the stored reply is not read, but it is still replaced: the next cached
  // call gets number 2, not 1, and adds no request.
  EXPECT_EQ(c.call_get(url("q=1"), error, retries_, timeout_, no_cache), R"({"n": 2})");
  EXPECT_EQ(d.call_get(url("q=1"), error, retries_, timeout_, cache), R"({"n": 2})");
  EXPECT_EQ(requests(), 2u);

  // A POST always reaches the server, even with the body of an earlier one,
  // and its reply never answers a later GET.
  EXPECT_EQ(e.call_post(url("q=1"), "a=1", error, retries_, timeout_, cache), R"({"n": 3})");
  EXPECT_EQ(f.call_post(url("q=1"), "a=1", error, retries_, timeout_, cache), R"({"n": 4})");
  EXPECT_EQ(requests(), 4u);
  VestoOpenApiCaller g;
  EXPECT_EQ(g.call_get(url("q=1"), error, retries_, timeout_, cache), R"({"n": 2})");
  EXPECT_EQ(requests(), 4u);
  EXPECT_EQ(error.code, 0);

  // Files are private and named by a digest, never by the address.
  const std::string folder = bo::utils::maker_data_folder(1, false) + "/cache";
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  int files = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    ++files;
    // 64 characters is the length of a 256-bit digest written in hex.
    EXPECT_EQ(entry.path().filename().string().size(), 64u);
    ASSERT_EQ(::stat(entry.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  // Two GETs and two POSTs reached the server, yet one file exists: the second GET overwrote the
  // first one's file and the POSTs left none.
  EXPECT_EQ(files, 1);
  EXPECT_NE(VestoHttpFileLoader::cache_file_path(url("q=1")),
            VestoHttpFileLoader::cache_file_path(url("q=1"), "a=1"));
  VestoHttpFileLoader::clear_cache();
  EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(OpenApi, YesterdaysFileIsNotUsed) {
  VestoOpenApiCaller a, b;
  Open_Api_Error error;
  const bool cache = true;
  a.call_get(url(), error, retries_, timeout_, cache);
  const std::string file = VestoHttpFileLoader::existing_cache_file(url());
  ASSERT_FALSE(file.empty());
  // 23:59 of the day before.
  time_t now = time(nullptr);
  tm day{};
  localtime_r(&now, &day);
  day.tm_hour = 0;
  day.tm_min = 0;
  day.tm_sec = 0;
  // Lets mktime find out whether daylight saving applies at midnight, which can differ from the
  // present hour on a day when the clocks change.
  day.tm_isdst = -1;
  // Age is judged by calendar day and not by hours: at 00:05 this file would be six minutes old
  // and must still be refused.
  const time_t yesterday = mktime(&day) - 60;
  const timespec times[2] = {{yesterday, 0}, {yesterday, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  EXPECT_EQ(b.call_get(url(), error, retries_, timeout_, cache), R"({"n": 2})");
  EXPECT_EQ(requests(), 2u);
}

TEST_F(OpenApi, BusyCodeRepeatsWhileTheCountLastsAndDropsTheCache) {
  const bool cache = true;
  VestoOpenApiCaller warm;
  Open_Api_Error error;
  warm.call_get(url(), error, retries_, timeout_, cache);
  ASSERT_FALSE(VestoHttpFileLoader::existing_cache_file(url()).empty());
  // Drops the warming request so that the counts below start from zero.
  journal().clear();

  reply_ = R"({"error": {"code": 1002, "type": "busy", "description": "try %n"}})";
  struct Case {
    unsigned retries;
    // Here the count is the total number of attempts, with a minimum of one: 3 gives three
    // requests, while 1 and 0 both give one.
    std::size_t requests;
  } cases[] = {{3, 3}, {1, 1}, {0, 1}};
  for (const auto& c : cases) {
    journal().clear();
    VestoOpenApiCaller caller;
    const bool no_cache = false;
    // The flag is off so that the first case goes past the warm file and reaches the server.
    const std::string reply = caller.call_get(url(), error, c.retries, timeout_, no_cache);
    EXPECT_EQ(requests(), c.requests) << c.retries;
    EXPECT_EQ(error.code, 1002);
    EXPECT_EQ(error.type, "busy");
    // The record comes from the last attempt. Warming used number 1, so three attempts take 2, 3
    // and 4 and the text is "try 4"; the next two cases give 5 and 6.
    EXPECT_EQ(error.description, "try " + std::to_string(served_.load()));
    EXPECT_NE(reply.find(error.description), std::string::npos);
    EXPECT_TRUE(VestoHttpFileLoader::existing_cache_file(url()).empty());
  }

  journal().clear();
  reply_ = R"({"error": {"code": 1008, "type": "auth", "description": "login"}})";
  VestoOpenApiCaller caller;
  // Code 1008 is not repeated although three attempts are allowed.
  caller.call_post(url(), "token=t", error, retries_, timeout_, cache);
  EXPECT_EQ(requests(), 1u);
  EXPECT_EQ(error.code, 1008);
  EXPECT_TRUE(VestoHttpFileLoader::existing_cache_file(url(), "token=t").empty());
}

TEST_F(OpenApi, ErrorRecordFromTheReply) {
  struct Case {
    const char* reply;
    int code;
    const char* type;
    const char* description;
  } cases[] = {
      {R"({"n": 1})", 0, "before", "before"},
      {R"({})", 0, "before", "before"},
      {R"({"error": {}})", 0, "before", "before"},
      {R"({"error": {"code": 7, "type": "t", "description": "d"}})", 7, "t", "d"},
      {R"({"error": {"code": "1009", "type": "t"}})", -3, "before", "before"},
      {R"([1, 2])", -3, "before", "before"},
      {R"("text")", -3, "before", "before"},
      {"<html>", -1, "Json", "JsonParseFailed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    VestoOpenApiCaller caller;
    // The preset values show what parse_error writes. A reply without a filled error object sets
    // the code to 0 and leaves both texts alone. A quoted code, or JSON that is not an object,
    // gives -3 and also leaves them. Text that is not JSON gives -1 and replaces both.
    Open_Api_Error error{99, "before", "before"};
    caller.parse_error(c.reply, error);
    EXPECT_EQ(error.code, c.code);
    EXPECT_EQ(error.type, c.type);
    EXPECT_EQ(error.description, c.description);
  }
}

TEST_F(OpenApi, TransferFailuresAndEmptyRepliesAreErrors) {
  Open_Api_Error error;
  const bool cache = true;
  reply_ = "";
  VestoOpenApiCaller empty;
  // The transfer itself succeeds here, but an empty body counts as an error and is not stored.
  EXPECT_EQ(empty.call_get(url(), error, retries_, timeout_, cache), "");
  EXPECT_EQ(error.code, -2);
  EXPECT_EQ(error.description, "EMPTY_REPLY");
  EXPECT_TRUE(VestoHttpFileLoader::existing_cache_file(url()).empty());

  set_fault(Peer::site1, API, sitesim::Fault{0, 0, sitesim::Fault_Kind::truncate_body, -1});
  reply_ = R"({"n": "a long enough reply to be cut in half"})";
  VestoOpenApiCaller cut;
  // For failed transfers the number means repeats after the first attempt, so 1 gives two
  // requests, whereas with the busy code 1 gave a single one. The journal still holds the request
  // for the empty reply, hence three in total.
  const unsigned one_repeat = 1;
  EXPECT_EQ(cut.call_get(url(), error, one_repeat, timeout_, cache), "");
  EXPECT_EQ(error.code, CURLE_PARTIAL_FILE);
  EXPECT_EQ(error.type, "CURL");
  EXPECT_EQ(error.description, "CURL_ERROR");
  EXPECT_EQ(requests(), 3u);  // 1 + 2 attempts (one repeat)
  EXPECT_TRUE(VestoHttpFileLoader::existing_cache_file(url()).empty());

  VestoHttpFileLoader loader;
  EXPECT_EQ(loader.get_with_cache("", 0, 5, true), "");
  // An empty first argument is enough to get an empty reply, even with a working address as the
  // second.
  EXPECT_EQ(loader.post_with_cache("", url(), 0, 5, true), "");
}

}  // namespace
