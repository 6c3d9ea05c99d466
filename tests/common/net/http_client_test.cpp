// The simple HTTP client against the site simulator: bodies to memory and
// file, failures of every kind, progress, cancel, posts, server date, TLS.

#include "common/net/http_client.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <vector>

#include "common/io/memory_buffer.h"
#include "common/io/memory_io.h"
#include "common/text/text_convert.h"
#include "tests/support/ipv6_loopback.h"
#include "tests/support/name_lookups.h"
#include "tests/support/sitesim_fixture.h"
#include "tests/support/test_env.h"
#include "tools/sitesim/routes.h"

namespace {

using bo::common::Memory_Io;
using bo::common::to_wide;
using bo::common::WinInet_Http;
using sitesim::Fault;
using sitesim::Fault_Kind;
using sitesim::Peer;

// Builds the expected body from the same byte function as the simulator, so a body of any size can
// be compared whole, without a stored sample.
std::string pattern(std::size_t size) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = sitesim::pattern_byte(i);
  return s;
}

struct Progress_Log {
  std::vector<std::pair<int, int>> calls;  // kind, value
  // No percentage reaches 1000, so by default the log only records.
  int cancel_at_percent = 1000;            // answer -1 once a percentage reaches it
  WinInet_Http* flag_client = nullptr;     // set its cancel flag instead of answering -1

  // Matches the client's plain function callback, with the log passed through user. At the
  // threshold it either answers -1 or calls cancel() on the client and still answers 0, which lets
  // one log exercise both ways of stopping a transfer.
  static int record(int kind, int value, void* user) {
    auto* log = static_cast<Progress_Log*>(user);
    log->calls.emplace_back(kind, value);
    if (kind == WinInet_Http::progress_kind && value >= log->cancel_at_percent) {
      if (!log->flag_client) return -1;
      log->flag_client->cancel();
    }
    return 0;
  }
  int count(int kind) const {
    int n = 0;
    // The comparison adds 1 for a match and 0 otherwise.
    for (const auto& c : calls) n += c.first == kind;
    return n;
  }
};

class HttpClient : public aro::test::Sitesim_Fixture {
 protected:
  std::wstring url(const std::string& target, Peer peer = Peer::product) const {
    return to_wide(base(peer) + target);
  }
  // One test counts the entries of this file's directory and expects exactly one, so nothing else
  // may be written beside it.
  std::filesystem::path file_ = aro::test::make_temp_subdir("http") / "download.bin";
};

TEST(HttpClientUrl, ParsesHostPortAndPath) {
  struct Case {
    const wchar_t* url;
    bool ok;
    const wchar_t* host;
    int port;
    const wchar_t* path;
    bool https;
  };
  // The accepted rows fix the defaults (80 for http, 443 for https), keep the brackets of an IPv6
  // host and leave the query in the path. The refused rows are a URL without a path, another
  // scheme, an empty host, a port above 65535 and a port with a letter in it.
  const Case cases[] = {
      {L"http://example.org:8080/a/b?c=d", true, L"example.org", 8080, L"/a/b?c=d", false},
      {L"http://example.org/x", true, L"example.org", 80, L"/x", false},
      {L"https://example.org/x", true, L"example.org", 443, L"/x", true},
      {L"http://[::1]:81/x", true, L"[::1]", 81, L"/x", false},
      {L"http://example.org", false, L"", 0, L"", false},
      {L"ftp://example.org/x", false, L"", 0, L"", false},
      {L"http:///x", false, L"", 0, L"", false},
      {L"http://example.org:99999/x", false, L"", 0, L"", false},
      {L"http://example.org:8a/x", false, L"", 0, L"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(bo::common::to_utf8_string(c.url));
    std::wstring host, path;
    int port = 0;
    bool https = false;
    ASSERT_EQ(WinInet_Http::parse_url(c.url, host, port, path, https), c.ok);
    // For a refused URL just the result counts; the outputs are not checked.
    if (!c.ok) continue;
    EXPECT_EQ(host, c.host);
    EXPECT_EQ(port, c.port);
    EXPECT_EQ(path, c.path);
    EXPECT_EQ(https, c.https);
  }
}

TEST_F(HttpClient, GetsBodiesToMemoryAndFileWithProgress) {
  struct Case {
    const char* query;
    bool announced;
  };
  // The same body is sent twice, once with its length announced and once chunked, where the client
  // learns the size only at the end.
  for (const Case& c : {Case{"", true}, Case{"&chunked=1", false}}) {
    SCOPED_TRACE(c.query);
    // Not a multiple of 32768: nine such chunks make 294912, so reads of that size end with a
    // partial one of 5089 bytes.
    const std::size_t size = 300001;
    std::string target = "/test/bytes?size=" + std::to_string(size) + c.query;

    Memory_Buffer buffer;
    Memory_Io stream(&buffer);
    stream.write("keep", 4);  // appended after what the stream holds
    Progress_Log log;
    WinInet_Http http;
    http.set_progress_callback(&Progress_Log::record, &log);
    ASSERT_EQ(http.get(url(target), &stream, 0), 0);
    EXPECT_EQ(buffer.str(), "keep" + pattern(size));
    // Holds for the chunked body as well, so total() must end as the number of bytes that arrived
    // even when no length was announced. The four bytes already in the stream are not counted.
    EXPECT_EQ(http.total(), static_cast<int64_t>(size));
    EXPECT_EQ(http.received(), static_cast<int64_t>(size));
    // Percentages only while the length is known; one finished call last.
    EXPECT_EQ(log.count(WinInet_Http::progress_kind) > 0, c.announced);
    if (c.announced) {
      // The finished call is the last entry, so the last percentage is the one before it, at
      // size() - 2.
      EXPECT_EQ(log.calls.at(log.calls.size() - 2).second, 100);
    }
    ASSERT_FALSE(log.calls.empty());
    EXPECT_EQ(log.calls.back(), std::make_pair(WinInet_Http::finished_kind, 0));
    EXPECT_EQ(log.count(WinInet_Http::finished_kind), 1);

    // With a null stream the body goes to the save path instead.
    WinInet_Http to_file;
    to_file.set_save_path(to_wide(file_.string()));
    ASSERT_EQ(to_file.get(url(target), nullptr, 0), 0);
    EXPECT_EQ(aro::test::read_file(file_), pattern(size));
  }
  auto request = journal().find(Peer::product, "/test/bytes").at(0);
  EXPECT_EQ(request.header("User-Agent"), "EBO/3.0");
  EXPECT_EQ(request.header("Accept"), "*/*");
}

// Each case runs once to a file and once to memory. Both must answer -1 and leave the target as it
// was: the old file's content stays, and bytes already appended to the stream are taken back.
TEST_F(HttpClient, FailedTransfersFailAndLeaveNothingBehind) {
  struct Case {
    const char* name;
    std::string target;
    Fault fault;
    int64_t max_bytes;
  };
  // At 2000000 bytes the body exceeds the limit of 0x100000 (1048576) in the last two cases. The
  // first of them can be refused on the announced length; the chunked one must be caught by
  // counting. A limit of 0 means none.
  const std::string big = "/test/bytes?size=2000000";
  const Case cases[] = {
      {"404", "/test/status?code=404", {}, 0},
      {"500", "/test/status?code=500", {}, 0},
      {"missing route", "/no/such/file", {}, 0},
      {"injected 503", big, {0, 503, Fault_Kind::none, -1}, 0},
      {"truncated", big, {0, 0, Fault_Kind::truncate_body, -1}, 0},
      {"wrong length", big, {0, 0, Fault_Kind::wrong_content_length, -1}, 0},
      {"dropped", big, {0, 0, Fault_Kind::drop_mid_body, -1}, 0},
      {"announced above max", big, {}, 0x100000},
      {"counted above max", big + "&chunked=1", {}, 0x100000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The faults are set on one shared route, so one left from the previous case would decide this
    // one.
    clear_faults();
    if (c.fault.status || c.fault.kind != Fault_Kind::none) {
      set_fault(Peer::product, "/test/bytes", c.fault);
    }
    // An existing file shows whether the client touches the target before the download is
    // complete.
    aro::test::write_file(file_, "previous");
    WinInet_Http to_file;
    to_file.set_save_path(to_wide(file_.string()));
    EXPECT_EQ(to_file.get(url(c.target), nullptr, c.max_bytes), -1);
    EXPECT_EQ(aro::test::read_file(file_), "previous");
    // No temporary file is left beside the target.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file_.parent_path()),
                            std::filesystem::directory_iterator()),
              1);

    Memory_Buffer buffer;
    Memory_Io stream(&buffer);
    // The stream must go back to these four bytes, not to empty, so the client has to remember
    // where its own output began.
    stream.write("keep", 4);
    WinInet_Http to_memory;
    EXPECT_EQ(to_memory.get(url(c.target), &stream, c.max_bytes), -1);
    EXPECT_EQ(buffer.str(), "keep");
    // The object is usable again at once.
    clear_faults();
    // The same object is used on purpose: a failure must leave no state that spoils its next
    // request.
    EXPECT_EQ(to_memory.get(url("/test/bytes?size=10"), &stream, 0), 0);
  }
  WinInet_Http http;
  Memory_Buffer buffer;
  Memory_Io stream(&buffer);
  // The body of an error reply is kept apart from the download: it is read through error_body(),
  // while the stream gets none of it.
  ASSERT_EQ(http.get(url("/test/status?code=404"), &stream, 0), -1);
  EXPECT_EQ(http.status(), 404);
  EXPECT_EQ(http.error_body(), "status 404\n");
}

// The expected mode is 0666 with the umask's bits removed: 027 gives 0640, and 002 gives 0664. A
// fixed mode could satisfy only one of the rows.
TEST_F(HttpClient, DownloadedFileGetsTheModeTheUmaskGives) {
  const struct {
    mode_t umask;
    std::filesystem::perms mode;
  } cases[] = {{022, std::filesystem::perms(0644)},
               {027, std::filesystem::perms(0640)},
               {077, std::filesystem::perms(0600)},
               {002, std::filesystem::perms(0664)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "umask 0" << std::oct << c.umask);
    // The file must be created anew, or the mode of the previous row's file could be what is
    // measured.
    std::filesystem::remove(file_);
    // The umask belongs to the whole process. It is put back right after the download and before
    // the ASSERT, which would otherwise return early and leave it changed for later tests.
    const mode_t saved = ::umask(c.umask);
    WinInet_Http to_file;
    to_file.set_save_path(to_wide(file_.string()));
    const int result = to_file.get(url("/test/bytes?size=10"), nullptr, 0);
    ::umask(saved);
    ASSERT_EQ(result, 0);
    EXPECT_EQ(std::filesystem::status(file_).permissions() & std::filesystem::perms::all, c.mode);
  }
}

// The limit is inclusive: exactly 1000 bytes pass a limit of 1000, whether announced or counted.
TEST_F(HttpClient, MaxBytesAllowsBodiesUpToTheLimit) {
  for (const char* extra : {"", "&chunked=1"}) {
    Memory_Buffer buffer;
    Memory_Io stream(&buffer);
    WinInet_Http http;
    EXPECT_EQ(http.get(url(std::string("/test/bytes?size=1000") + extra), &stream, 1000), 0);
    EXPECT_EQ(buffer.length(), 1000u);
  }
}

// Both ways to cancel must give the cancelled code rather than the -1 of other failures, and the
// callback must see no finished call.
TEST_F(HttpClient, CancelIsADistinctFailureAndKeepsTheOldFile) {
  for (bool by_flag : {false, true}) {
    SCOPED_TRACE(by_flag ? "flag" : "callback");
    aro::test::write_file(file_, "previous");
    WinInet_Http http;
    Progress_Log log;
    // Ten percent of 3000000 is 300000 bytes, so the stop comes long before the body is complete.
    log.cancel_at_percent = 10;
    // The flag is then set from inside the callback, which answers 0, so the transfer has to
    // notice the flag by itself.
    if (by_flag) log.flag_client = &http;
    http.set_progress_callback(&Progress_Log::record, &log);
    http.set_save_path(to_wide(file_.string()));
    EXPECT_EQ(http.get(url("/test/bytes?size=3000000"), nullptr, 0), WinInet_Http::cancelled);
    EXPECT_EQ(log.count(WinInet_Http::finished_kind), 0);
    EXPECT_LT(http.received(), 3000000);
    EXPECT_EQ(aro::test::read_file(file_), "previous");
  }
}

TEST_F(HttpClient, StalledBodyTimesOut) {
  WinInet_Http http;
  // The server's delay of 20000 ms is far above each of these limits, and the 300 ms one keeps the
  // test short.
  http.set_timeouts(2000, 2000, 300);
  Memory_Buffer buffer;
  Memory_Io stream(&buffer);
  EXPECT_EQ(http.get(url("/test/slow?size=4096&chunk=1024&delay_ms=20000"), &stream, 0), -1);
  // Whatever part of the body came before the stall must not stay in the stream.
  EXPECT_EQ(buffer.length(), 0u);
}

TEST_F(HttpClient, ServerDateBecomesServerTime) {
  WinInet_Http http;
  Memory_Buffer buffer;
  Memory_Io stream(&buffer);
  // The spaces are percent-encoded so that the date fits in the query.
  ASSERT_EQ(http.get(url("/test/date?date=Sun,%2006%20Nov%201994%2008:49:37%20GMT"), &stream, 0),
            0);
  EXPECT_EQ(http.server_date(), "Sun, 06 Nov 1994 08:49:37 GMT");
  // The same moment in seconds since 1970, in UTC.
  EXPECT_EQ(http.server_time(), 784111777);
  // A date that does not parse leaves the time as it was.
  ASSERT_EQ(http.get(url("/test/date?date=yesterday"), &stream, 0), 0);
  // The request itself still succeeds; an unreadable date is no failure, and the value from the
  // earlier reply stays.
  EXPECT_EQ(http.server_time(), 784111777);
}

// The posting calls answer 1 for success, unlike get, which answers 0; failure is -1 for both.
TEST_F(HttpClient, PostXmlSucceedsOnlyWhenTheServerTakesIt) {
  WinInet_Http http;
  const std::string xml = "<report><n>1</n></report>";
  EXPECT_EQ(http.post_xml(url("/test/xml"), xml.data(), static_cast<int>(xml.size())), 1);
  auto got = journal().find(Peer::product, "/test/xml").at(0);
  EXPECT_EQ(got.method, "POST");
  EXPECT_EQ(got.body, xml);
  EXPECT_EQ(got.header("Content-Type"), "text/xml");
  EXPECT_EQ(got.header("User-Agent"), "EBO/3.0");

  set_fault(Peer::product, "/test/xml", Fault{0, 500, Fault_Kind::none, 1});
  EXPECT_EQ(http.post_xml(url("/test/xml"), xml.data(), static_cast<int>(xml.size())), -1);
  // This one needs no fault: the simulator has no such route, and the error status alone makes the
  // post fail.
  EXPECT_EQ(http.post_xml(url("/missing"), xml.data(), static_cast<int>(xml.size())), -1);
}

TEST_F(HttpClient, PostFormReadsTheWholeReply) {
  WinInet_Http http;
  const std::string form = "issuetype=1&content=a%20b";
  // An empty reply, one a byte longer than the 16 given to the buffer, and one far too large for a
  // single read.
  for (std::size_t size : {std::size_t(0), std::size_t(17), std::size_t(3000000)}) {
    SCOPED_TRACE(size);
    Memory_Buffer reply(nullptr, 16, 1);
    std::wstring headers;
    ASSERT_EQ(http.post_form(url("/test/form?reply_size=" + std::to_string(size)), form.data(),
                             static_cast<int>(form.size()), &reply, headers),
              1);
    EXPECT_EQ(reply.str(), pattern(size));
    // The capacity is the reply's length plus 64, so 17 bytes give 81. The spare room keeps the
    // terminator checked next inside the buffer, though it is not part of the length.
    EXPECT_EQ(reply.capacity, size + 64);
    EXPECT_EQ(reply.end[0], '\0');
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The headers come back as raw text, status line first, with CRLF line ends.
    EXPECT_EQ(headers.rfind(L"HTTP/1.1 200", 0), 0u);
    EXPECT_NE(headers.find(L"Content-Length: " + std::to_wstring(size) + L"\r\n"),
              std::wstring::npos);
  }
  auto got = journal().find(Peer::product, "/test/form").at(0);
  EXPECT_EQ(got.header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(got.body, form);
}

TEST_F(HttpClient, PostFormRefusesRepliesItCannotTrust) {
  // The chunked provider sends no Content-Length. The reply is complete and well formed, yet
  // post_form must refuse it, whereas get accepts chunked bodies.
  sim().add_route(Peer::product, "POST", "/form/unsized",
                  [](const httplib::Request&, httplib::Response& res) {
                    res.set_chunked_content_provider(
                        "text/plain", [](std::size_t offset, httplib::DataSink& sink) {
                          // The first call writes three bytes; the next comes with offset 3 and
                          // ends the body.
                          if (offset == 0) return sink.write("abc", 3);
                          sink.done();
                          return true;
                        });
                  });
  struct Case {
    const char* name;
    const char* path;
    Fault fault;
  };
  const Case cases[] = {
      {"no Content-Length", "/form/unsized", {}},
      {"error status", "/test/form", {0, 503, Fault_Kind::none, -1}},
      {"truncated", "/test/form", {0, 0, Fault_Kind::truncate_body, -1}},
      {"wrong length", "/test/form", {0, 0, Fault_Kind::wrong_content_length, -1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clear_faults();
    // The unsized route fails by its own nature, so no fault is set for it.
    if (c.fault.status || c.fault.kind != Fault_Kind::none)
      set_fault(Peer::product, c.path, c.fault);
    WinInet_Http http;
    std::string form = "a=" + std::string(2000, 'y');
    Memory_Buffer reply;
    std::wstring headers;
    EXPECT_EQ(
        http.post_form(url(c.path), form.data(), static_cast<int>(form.size()), &reply, headers),
        -1);
  }
}

TEST_F(HttpClient, HttpsIsVerifiedAgainstTheConfiguredCa) {
  Memory_Buffer buffer;
  Memory_Io stream(&buffer);
  WinInet_Http http;
  std::wstring secure = to_wide(base_https(Peer::site1) + "/test/none");
  sim().add_route(Peer::site1, "GET", "/test/none",
                  [](const httplib::Request&, httplib::Response& res) {
                    res.set_content("secret", "text/plain");
                  });
  ASSERT_EQ(http.get(secure, &stream, 0), 0);
  EXPECT_EQ(buffer.str(), "secret");
  EXPECT_TRUE(journal().find(Peer::site1, "/test/none").at(0).https);

  // The client that has just succeeded must now fail on the same URL, so the setting has to take
  // effect after construction, and an earlier accepted connection must not carry over.
  write_settings({{"ca_file", ""}});
  EXPECT_EQ(http.get(secure, &stream, 0), -1);
  // The stream still holds the first reply alone; a second copy would show that the body was taken
  // despite the failure.
  EXPECT_EQ(buffer.str(), "secret");
}

TEST_F(HttpClient, FollowsRedirectsButNeverToAnotherScheme) {
  Memory_Buffer buffer;
  Memory_Io stream(&buffer);
  WinInet_Http http;
  // The target's question mark and equals sign are encoded, so size=10 stays part of the
  // redirect's destination and is not read as a parameter of the redirect route.
  ASSERT_EQ(http.get(url("/test/redirect?to=/test/bytes%3Fsize%3D10"), &stream, 0), 0);
  EXPECT_EQ(buffer.str(), pattern(10));
  // This path normally exists on Linux, so a client that followed the redirect would succeed and
  // add to the stream; the unchanged buffer rules that out.
  std::wstring to_file = url("/test/redirect?to=file:///etc/passwd");
  EXPECT_EQ(http.get(to_file, &stream, 0), -1);
  EXPECT_EQ(buffer.str(), pattern(10));
}

// All three kinds of request must report -1 when the name has no address. The 3 passed to the
// posts is the length of "a=1".
TEST_F(HttpClient, UnresolvableHostFails) {
  Memory_Buffer buffer;
  Memory_Io stream(&buffer);
  WinInet_Http http;
  http.set_timeouts(2000, 2000, 2000);
  EXPECT_EQ(http.get(L"http://no-such-host.invalid/x", &stream, 0), -1);
  std::string form = "a=1";
  Memory_Buffer reply;
  std::wstring headers;
  EXPECT_EQ(http.post_form(L"http://no-such-host.invalid/x", form.data(), 3, &reply, headers), -1);
  EXPECT_EQ(http.post_xml(L"http://no-such-host.invalid/x", form.data(), 3), -1);
}

// Every address of a name goes to libcurl, of either family: a server
// known only by IPv6 is reached, and so is one whose first address
// refuses.
TEST_F(HttpClient, ReachesAServerByEitherFamilyPastAnAddressThatRefuses) {
  if (const std::string why = aro::test::ipv6_loopback_missing(); !why.empty()) GTEST_SKIP() << why;
  const auto port = static_cast<uint16_t>(sim().port(Peer::product));
  for (const aro::test::Known_By known_by : aro::test::k_every_way_known) {
    SCOPED_TRACE(aro::test::describe(known_by));
    const aro::test::Server_Name server("web.aro.test", port, known_by);
    ASSERT_TRUE(server.ok());
    Memory_Buffer buffer;
    Memory_Io stream(&buffer);
    WinInet_Http http;
    http.set_timeouts(10000, 10000, 10000);
    ASSERT_EQ(
        http.get(L"http://web.aro.test:" + std::to_wstring(server.port()) + L"/test/bytes?size=10",
                 &stream, 0),
        0);
    EXPECT_EQ(buffer.str(), pattern(10));
    // Checks which address served the request, not just that one did: by_ipv6() is 0 where the
    // IPv6 address refuses and IPv4 takes over, and 1 in the other ways.
    EXPECT_EQ(server.by_ipv6(), known_by == aro::test::Known_By::ipv6_refusing_then_ipv4 ? 0 : 1);
  }
}

TEST_F(HttpClient, ANameServerThatNeverAnswersHoldsNoRequest) {
  // Bounded by the connect time-out, and ended at once by a cancel.
  const std::wstring address =
      L"http://" + to_wide(aro::test::never_answered_name("http-client")) + L":8080/x";
  for (const bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "cancelled" : "out of time");
    Memory_Buffer buffer;
    Memory_Io stream(&buffer);
    WinInet_Http http;
    // With 60000 ms in the cancelled pass, the time-out cannot be what ends the requests within
    // the three seconds allowed below.
    http.set_timeouts(cancel ? 60000 : 300, 2000, 2000);
    // Set before the request starts, so get must not clear the flag on its way in.
    if (cancel) http.cancel();
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(http.get(address, &stream, 0), cancel ? WinInet_Http::cancelled : -1);
    std::string form = "a=1";
    // A post has no separate code for a cancel and answers -1 in both passes. In the cancelled one
    // it must also end early, so the flag still holds after get has returned.
    EXPECT_EQ(http.post_xml(address, form.data(), 3), -1);
    // Covers both requests together: out of time, they need about 300 ms each.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
  }
}

}  // namespace
