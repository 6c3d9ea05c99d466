/*
 * Drives the HTTP callers against a local simulator and compares results, attempt counts and the
 * requests noted in the simulator's journal. A transfer gives 0 on success, a positive libcurl
 * code when it failed, and a negative value for refused input or an empty answer; the V2 caller
 * can also return the error code found in a reply. Faults, raw listeners and a relay before the
 * HTTPS port play the broken peers. The journal goes on growing within a test, so loops that count
 * requests per case clear it first.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "common/webapi/pallo_api_caller.h"
#include "common/webapi/vesto_api_caller.h"
#include "common/webapi/vesto_v2api_caller.h"
#include "tests/support/ipv6_loopback.h"
#include "tests/support/name_lookups.h"
#include "tests/support/sitesim_fixture.h"
#include "tests/support/test_env.h"
#include "tools/sitesim/raw_listener.h"
#include "tools/sitesim/routes.h"

namespace {

using sitesim::Fault;
using sitesim::Fault_Kind;
using sitesim::Peer;
namespace fs = std::filesystem;

// Builds the bytes that the simulator's /test/bytes route answers with, so a body can be compared
// in full and not just by its length.
std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = sitesim::pattern_byte(i);
  return s;
}

class ApiCaller : public aro::test::Sitesim_Fixture {
 protected:
  void SetUp() override {
    Sitesim_Fixture::SetUp();
    // Keeps the tests short in which a request is tried three times.
    VesTo_Api_Caller::set_default_retry_pause_ms(1);
  }
  std::string url(const std::string& path) { return base(Peer::product) + path; }
};

// A good status without a body is judged differently by the callers' methods: get returns -2,
// while get_to_file returns 0 and leaves an empty file.
void add_empty_route(sitesim::Site_Sim& sim) {
  sim.add_route(
      Peer::product, "GET", "/test/empty",
      [](const httplib::Request&, httplib::Response& res) { res.set_content("", "text/plain"); });
}

TEST_F(ApiCaller, GetResults) {
  add_empty_route(sim());
  const std::string refused =
      "http://127.0.0.1:" + std::to_string(aro::test::refused_loopback_port()) + "/x";
  struct Case {
    std::string url;
    int result;
    long status;
    std::string body;
    // An empty address is refused before a transfer starts, so it counts 0. A refused connection
    // may succeed later and is tried 3 times; an unsupported scheme would fail again in the same
    // way and is tried once.
    int attempts;
  } cases[] = {
      {url("/test/bytes?size=1000"), 0, 200, pattern(1000), 1},
      {url("/test/bytes?size=3000&chunked=1"), 0, 200, pattern(3000), 1},
      {url("/test/empty"), -2, 200, "", 1},
      // The body of an error status stays readable for callers that parse it.
      {url("/test/status?code=404"), 0, 404, "status 404\n", 1},
      {url("/test/redirect?to=/test/bytes%3Fsize%3D5"), 0, 200, pattern(5), 1},
      {base_https(Peer::product) + "/test/bytes?size=10", 0, 200, pattern(10), 1},
      {"", -1, 0, "", 0},
      {refused, CURLE_COULDNT_CONNECT, 0, "", 3},
      {"ftp://127.0.0.1:1/x", CURLE_UNSUPPORTED_PROTOCOL, 0, "", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    Pallo_Api_Caller caller;
    EXPECT_EQ(caller.get(c.url), c.result);
    EXPECT_EQ(caller.response_code(), c.status);
    EXPECT_EQ(caller.response_text(), c.body);
    EXPECT_EQ(caller.attempts_made(), c.attempts);
  }
}

TEST_F(ApiCaller, HttpsPeerIsVerified) {
  // Without a CA file the simulator's certificate can't be verified. The handshake then fails
  // before a request is sent, which is why the journal stays empty, and a repeat would not change
  // the outcome.
  write_settings({{"ca_file", ""}});
  VesTo_V2Api_Caller caller;
  EXPECT_EQ(caller.get_checked(base_https(Peer::site1) + "/test/bytes?size=10", false),
            CURLE_PEER_FAILED_VERIFICATION);
  EXPECT_EQ(caller.attempts_made(), 1);
  EXPECT_EQ(journal().size(), 0u);
}

TEST_F(ApiCaller, HttpsRedirectsStayOnHttps) {
  // '?' and '=' are encoded so that they reach the redirect route as part of its "to" value and
  // become a query only at the target.
  const std::string bytes = "/test/bytes%3Fsize%3D5";
  const struct {
    std::string to;
    int result;
  } cases[] = {
      {base_https(Peer::product) + bytes, 0},
      {base(Peer::product) + bytes, CURLE_UNSUPPORTED_PROTOCOL},
  };
  for (const auto& c : cases) {
    // The count below is per case: 2 for the redirect and its target, or 1 when the plain target
    // is refused and just the redirect was asked for.
    journal().clear();
    VesTo_Api_Caller caller;
    EXPECT_EQ(caller.get(base_https(Peer::product) + "/test/redirect?to=" + c.to), c.result)
        << c.to;
    // Nothing of the request ever travels in the clear.
    EXPECT_EQ(journal().size(), c.result == 0 ? 2u : 1u) << c.to;
  }
}

TEST_F(ApiCaller, RepeatedGetCarriesTheSameRequest) {
  // The last number says how often the fault strikes. With 2, two attempts are cut short and the
  // third gets the whole body; with -1, as in other tests, it does not stop.
  set_fault(Peer::product, "/test/bytes", Fault{0, 0, Fault_Kind::truncate_body, 2});
  VesTo_Api_Caller caller;
  // The cookie from this answer stays with the caller, so it has to be in all three tries below,
  // next to the header line.
  ASSERT_EQ(caller.get(url("/test/cookie?name=sid&value=42")), 0);
  ASSERT_TRUE(caller.set_headers("X-Client: aro"));
  EXPECT_EQ(caller.get(url("/test/bytes?size=2048")), 0);
  EXPECT_EQ(caller.response_text(), pattern(2048));
  EXPECT_EQ(caller.attempts_made(), 3);
  auto tries = journal().find(Peer::product, "/test/bytes");
  ASSERT_EQ(tries.size(), 3u);
  for (const auto& t : tries) {
    EXPECT_EQ(t.method, "GET");
    EXPECT_EQ(t.query, "size=2048");
    EXPECT_EQ(t.header("X-Client"), "aro");
    EXPECT_EQ(t.header("Cookie"), "sid=42");
  }
}

TEST_F(ApiCaller, TruncatedOrDroppedBodyFailsAfterTheLastAttempt) {
  for (Fault_Kind kind :
       {Fault_Kind::truncate_body, Fault_Kind::wrong_content_length, Fault_Kind::drop_mid_body}) {
    journal().clear();
    clear_faults();
    set_fault(Peer::product, "/test/bytes", Fault{0, 0, kind, -1});
    VesTo_Api_Caller caller;
    const int rc = caller.get(url("/test/bytes?size=4096"));
    // The kinds of break may surface as different libcurl codes, so the test asks just for a
    // positive one.
    EXPECT_GT(rc, 0) << static_cast<int>(kind);
    EXPECT_EQ(caller.attempts_made(), 3);
    EXPECT_EQ(journal().count(Peer::product, "/test/bytes"), 3u);
  }
}

TEST_F(ApiCaller, AnAnswerThatOverranItsTimeIsToldFromNoneAndNeedNotBeAskedForAgain) {
  // One server answers a byte every 200 ms, one reads the request and says
  // nothing: both outlast the transfer's time.
  const int trickling =
      sim().add_raw_listener(Peer::site2, "overrun-trickle", [](sitesim::Raw_Connection& c) {
        sitesim::Raw_Request r;
        if (c.read_request(r, 5000))
          c.trickle("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}", 200);
      });
  const int silent =
      sim().add_raw_listener(Peer::site2, "overrun-silent", [](sitesim::Raw_Connection& c) {
        sitesim::Raw_Request r;
        if (c.read_request(r, 5000)) c.wait_closed(5000);
      });
  ASSERT_GT(trickling, 0);
  ASSERT_GT(silent, 0);
  struct Case {
    const char* name;
    int port;
    // Whether an answer that had begun but ran out of time is asked for again. It has no effect on
    // a peer that said nothing: that case is tried 3 times although this is false.
    bool repeats;
    bool overran;
    int attempts;
  } cases[] = {{"trickled, not repeated", trickling, false, true, 1},
               {"trickled, repeated", trickling, true, true, 3},
               {"silent", silent, false, false, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VesTo_Api_Caller caller;
    // The transfer may take 600 ms. At one byte every 200 ms only the first few bytes of the
    // status line arrive by then, so the answer has begun but is far from whole.
    caller.set_timeouts_ms(1000, 600);
    caller.set_repeats_overrun(c.repeats);
    EXPECT_EQ(caller.get("http://127.0.0.1:" + std::to_string(c.port) + "/x"),
              CURLE_OPERATION_TIMEDOUT);
    EXPECT_EQ(caller.answer_overran(), c.overran);
    EXPECT_EQ(caller.attempts_made(), c.attempts);
  }
  sim().remove_raw_listener("overrun-trickle");
  sim().remove_raw_listener("overrun-silent");
}

// Stands between the client and the simulator's HTTPS listener: the first
// `refusals` connections fail in the TLS handshake (no request was sent);
// later ones are relayed unchanged. Its listener goes with it, so its
// handler never runs on a relay that is gone (a test that ends early).
class Flaky_Tls_Relay {
 public:
  Flaky_Tls_Relay(sitesim::Site_Sim& sim, int refusals) : sim_(sim) {
    // Gives each relay its own listener name, since the destructor removes the listener by that
    // name.
    static std::atomic<int> n{0};
    name_ = "flaky-tls-" + std::to_string(n++);
    const int upstream = sim.https_port(Peer::product);
    // The handler gets its own share of the counter and copies of the two numbers, so it does not
    // use this object at all.
    auto counted = connections_;
    port_ = sim.add_raw_listener(Peer::site2, name_,
                                 [counted, refusals, upstream](sitesim::Raw_Connection& c) {
                                   if ((*counted)++ < refusals) {
                                     char hello[512];
                                     // Takes in the client's first handshake bytes before it
                                     // answers with plain text, which the client can't read as
                                     // TLS. The connection itself has succeeded by then; the
                                     // handshake is what fails.
                                     c.read_some(hello, sizeof hello, 2000);
                                     c.write_all("not tls\r\n\r\n");
                                     c.close();
                                     return;
                                   }
                                   relay(c, upstream);
                                 });
  }
  ~Flaky_Tls_Relay() { sim_.remove_raw_listener(name_); }
  Flaky_Tls_Relay(const Flaky_Tls_Relay&) = delete;
  Flaky_Tls_Relay& operator=(const Flaky_Tls_Relay&) = delete;
  int port() const { return port_; }
  int connections() const { return *connections_; }

 private:
  static void relay(sitesim::Raw_Connection& c, int upstream_port) {
    int up = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(upstream_port));
    if (::connect(up, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(up);
      return;
    }
    // Both directions block while they read, so each has its own thread: this one carries the
    // answer back, the loop below carries the request on. It uses c by reference and must be
    // joined before relay returns.
    std::thread back([&c, up] {
      char buf[16384];
      ssize_t n;
      while ((n = ::recv(up, buf, sizeof buf, 0)) > 0) {
        if (!c.write_all(std::string_view(buf, static_cast<std::size_t>(n)))) break;
      }
      c.shutdown();
    });
    char buf[16384];
    long n;
    while ((n = c.read_some(buf, sizeof buf, 5000)) > 0) {
      // Fewer bytes sent than given also ends the relay, as going on would leave a gap in the
      // stream.
      if (::send(up, buf, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n) break;
    }
    ::shutdown(up, SHUT_RDWR);
    // The shutdown above ends the recv in the other thread. The socket is closed only after the
    // join, because its number could otherwise be given to a new socket while recv still uses it.
    back.join();
    ::close(up);
  }

  sitesim::Site_Sim& sim_;
  std::string name_;
  std::shared_ptr<std::atomic<int>> connections_ = std::make_shared<std::atomic<int>>(0);
  int port_ = -1;
};

TEST_F(ApiCaller, PostIsRepeatedOnlyWhileItNeverReachedThePeer) {
  // Refused connections: every attempt is made.
  {
    VesTo_Api_Caller caller;
    const std::string refused =
        "http://127.0.0.1:" + std::to_string(aro::test::refused_loopback_port()) + "/x";
    EXPECT_EQ(caller.post_with_auth(refused, "", "", "a=1"), CURLE_COULDNT_CONNECT);
    EXPECT_EQ(caller.attempts_made(), 3);
  }
  // Failed TLS handshakes: repeated, and the repeat is the same POST.
  {
    // Two of the three attempts fail before a request can be sent and the third goes through. So
    // there are 3 connections, but just one POST in the journal.
    Flaky_Tls_Relay relay(sim(), 2);
    ASSERT_GT(relay.port(), 0);
    VesTo_Api_Caller caller;
    ASSERT_TRUE(caller.set_headers("X-One: 1\r\nX-Two: 2\r\n"));
    // The NUL and the byte 0xFF show that the body is sent by its length and not up to the first
    // NUL.
    const std::string body = std::string("k=v&bin=") + '\0' + "\xff";
    EXPECT_EQ(
        caller.post_with_auth("https://127.0.0.1:" + std::to_string(relay.port()) + "/test/echo",
                              "user", "pa:ss", body),
        0);
    EXPECT_EQ(caller.attempts_made(), 3);
    EXPECT_EQ(relay.connections(), 3);
    EXPECT_EQ(caller.response_text(), body);
    auto posts = journal().find(Peer::product, "/test/echo");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].method, "POST");
    EXPECT_EQ(posts[0].body, body);
    EXPECT_EQ(posts[0].header("X-One"), "1");
    EXPECT_EQ(posts[0].header("X-Two"), "2");
    // Basic authentication encodes the name, a colon and the password. The password may hold a
    // colon itself, as the name ends at the first one.
    EXPECT_EQ(posts[0].header("Authorization"), "Basic dXNlcjpwYTpzcw==");
  }
  // A POST that reached the peer is not sent again.
  {
    journal().clear();
    set_fault(Peer::product, "/test/echo", Fault{0, 0, Fault_Kind::truncate_body, -1});
    VesTo_Api_Caller caller;
    // The peer may have acted on the order although its answer was cut short, so a repeat could
    // carry it out twice.
    EXPECT_GT(caller.post_with_auth(url("/test/echo"), "", "", "order=1"), 0);
    EXPECT_EQ(caller.attempts_made(), 1);
    EXPECT_EQ(journal().count(Peer::product, "/test/echo", "POST"), 1u);
  }
}

TEST_F(ApiCaller, BodyBelongsToOneRequestOnly) {
  VesTo_Api_Caller caller;
  ASSERT_EQ(caller.post_with_auth(url("/test/echo"), "", "", "x=1"), 0);
  // The echo route sends back the request's body. A GET has none, so the answer is empty and gives
  // -2; had "x=1" been left over from the POST, it would show here.
  ASSERT_EQ(caller.get(url("/test/echo?second")), -2);
  auto entries = journal().find(Peer::product, "/test/echo");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].method, "POST");
  EXPECT_EQ(entries[1].method, "GET");
  EXPECT_EQ(entries[1].body_size, 0u);
  EXPECT_EQ(caller.post_with_auth(url("/test/echo"), "u", "p", ""), -1);
}

TEST_F(ApiCaller, CredentialsNeverTravelInTheClear) {
  VesTo_Api_Caller caller;
  // A name and password for a plain http address outside loopback are refused before an attempt is
  // made.
  EXPECT_EQ(caller.post_with_auth("http://example.invalid/api", "user", "secret", "a=1"), -1);
  EXPECT_EQ(caller.attempts_made(), 0);
  // Loopback is allowed (the simulator).
  EXPECT_EQ(caller.post_with_auth(url("/test/echo"), "user", "secret", "a=1"), 0);
  EXPECT_EQ(journal().find(Peer::product, "/test/echo")[0].header("Authorization"),
            "Basic dXNlcjpzZWNyZXQ=");
}

// Ends a transfer once the first bytes of the body have arrived: the comparison turns into 1, and
// a progress result other than 0 makes libcurl abort.
class Cancelling_Caller : public VesTo_Api_Caller {
 public:
  int progress(double, double downloaded, double, double) override { return downloaded > 0; }
};

// A caller that a stop ends: its progress callback says so.
class Stopped_Caller : public VesTo_Api_Caller {
 public:
  explicit Stopped_Caller(bool stopped) : stopped_(stopped) {}
  int progress(double, double, double, double) override { return stopped_ ? 1 : 0; }

 private:
  bool stopped_;
};

TEST_F(ApiCaller, ANameServerThatNeverAnswersHoldsNoCaller) {
  // libcurl's own look-up would hold the caller until the resolver gives
  // up, whatever the time-outs; here the look-up ends with the connect
  // time-out, or at once on a stop, and is not tried again.
  const std::string address = "http://" + aro::test::never_answered_name("api-caller") + ":8080/x";
  struct Case {
    const char* name;
    bool stopped;
    int result;
  } cases[] = {{"out of time", false, CURLE_COULDNT_RESOLVE_HOST},
               {"stopped", true, CURLE_ABORTED_BY_CALLBACK}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Stopped_Caller caller(c.stopped);
    // In the stopped case both limits are a minute, so an end within 3 seconds can only come from
    // the callback. In the other case the connect limit of 300 ms ends the look-up.
    caller.set_timeouts_ms(c.stopped ? 60000 : 300, 60000);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(caller.get(address), c.result);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
    EXPECT_EQ(caller.attempts_made(), 1);
  }
}

// A site known by IPv6 only, or by both families with the first address
// refusing, answers the caller (a log-in, an upload's request) at once.
TEST_F(ApiCaller, ReachesASiteByEitherFamilyPastAnAddressThatRefuses) {
  if (const std::string why = aro::test::ipv6_loopback_missing(); !why.empty()) GTEST_SKIP() << why;
  const auto port = static_cast<uint16_t>(sim().port(Peer::product));
  for (const aro::test::Known_By known_by : aro::test::k_every_way_known) {
    SCOPED_TRACE(aro::test::describe(known_by));
    const aro::test::Server_Name server("api.aro.test", port, known_by);
    ASSERT_TRUE(server.ok());
    Pallo_Api_Caller caller;
    EXPECT_EQ(
        caller.get("http://api.aro.test:" + std::to_string(server.port()) + "/test/bytes?size=10"),
        0);
    EXPECT_EQ(caller.response_text(), pattern(10));
    EXPECT_EQ(caller.attempts_made(), 1);
    // The count is 0 where the IPv6 address refuses and the caller has to go on to IPv4. In the
    // other cases the one connection arrives by IPv6.
    EXPECT_EQ(server.by_ipv6(), known_by == aro::test::Known_By::ipv6_refusing_then_ipv4 ? 0 : 1);
  }
}

TEST_F(ApiCaller, GetToFileKeepsOnlyAWholeSuccessfulBody) {
  const fs::path dir = aro::test::make_temp_subdir("download");
  struct Case {
    std::string path;
    // An error status is a failure here, unlike with get, so the text of an error page does not
    // end up in the file.
    int result;
    std::string content;  // expected file content when result is 0
  } cases[] = {
      {"/test/bytes?size=70000", 0, pattern(70000)},
      {"/test/empty", 0, ""},
      {"/test/status?code=404", CURLE_HTTP_RETURNED_ERROR, ""},
      {"/test/status?code=500", CURLE_HTTP_RETURNED_ERROR, ""},
      {"/test/truncated", CURLE_PARTIAL_FILE, ""},
  };
  add_empty_route(sim());
  set_fault(Peer::product, "/test/truncated", Fault{0, 0, Fault_Kind::truncate_body, -1});
  sim().add_route(Peer::product, "GET", "/test/truncated",
                  [](const httplib::Request&, httplib::Response& res) {
                    res.set_content(pattern(5000), "application/octet-stream");
                  });
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const fs::path target = dir / ("file" + std::to_string(i++));
    // A failed download must leave this content in place, so the target may be replaced only after
    // the whole body has arrived with a good status.
    aro::test::write_file(target, "old");
    VesTo_Api_Caller caller;
    EXPECT_EQ(caller.get_to_file(url(c.path), target.string()), c.result);
    EXPECT_EQ(aro::test::read_file(target), c.result == 0 ? c.content : "old");
  }
  Cancelling_Caller cancelling;
  const fs::path cancelled = dir / "cancelled";
  EXPECT_EQ(cancelling.get_to_file(url("/test/bytes?size=200000"), cancelled.string()),
            CURLE_ABORTED_BY_CALLBACK);
  // A cancelled transfer is not tried again, unlike one that broke off by itself.
  EXPECT_EQ(cancelling.attempts_made(), 1);
  VesTo_Api_Caller caller;
  // The directory does not exist, so the file can't be created. That gives -1 and not a libcurl
  // code.
  EXPECT_EQ(caller.get_to_file(url("/test/bytes?size=1"), (dir / "missing/x").string()), -1);
  // Nothing but the finished files is left behind.
  int files = 0;
  for (const auto& e : fs::directory_iterator(dir)) files += e.is_regular_file() ? 1 : 0;
  // One file for each of the 5 table rows, three of them still holding "old". The cancelled
  // download and the one into the missing directory add none, and no partial file is left beside
  // them.
  EXPECT_EQ(files, 5);
}

TEST_F(ApiCaller, CookiesAndHeaderLines) {
  VesTo_Api_Caller caller;
  EXPECT_EQ(caller.cookies_text(), "");
  ASSERT_EQ(caller.get(url("/test/cookie?name=a&value=1")), 0);
  ASSERT_EQ(caller.get(url("/test/cookie?name=b&value=2")), 0);
  // The text has a ';' after every cookie and no blank, unlike the Cookie header that is sent,
  // which puts "; " between them.
  EXPECT_EQ(caller.cookies_text(), "a=1;b=2;");
  ASSERT_EQ(caller.get(url("/test/cookies")), 0);
  const std::string sent = caller.response_text();  // in the engine's order
  EXPECT_TRUE(sent == "a=1; b=2" || sent == "b=2; a=1") << sent;

  EXPECT_FALSE(caller.set_headers(""));
  // Blank lines alone are no header, so this fails like an empty text; a blank line between two
  // headers is accepted.
  EXPECT_FALSE(caller.set_headers("\r\n\r\n"));
  ASSERT_TRUE(caller.set_headers("X-A: 1\r\n\r\nX-B: 2"));
  ASSERT_TRUE(caller.set_headers("X-C: 3"));  // replaces the earlier lines
  caller.get(url("/test/echo"));
  auto e = journal().find(Peer::product, "/test/echo").back();
  EXPECT_EQ(e.header("X-A"), "");
  EXPECT_EQ(e.header("X-C"), "3");
}

TEST_F(ApiCaller, DateHeaderSetsTheClockOffsetOnce) {
  char date[64];
  const time_t ahead = time(nullptr) + 3600;
  tm g{};
  gmtime_r(&ahead, &g);
  // Spelled out because strftime takes such names from the locale, while an HTTP date has English
  // ones.
  static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // "%%20" is printed as "%20": the date travels in the query of an address, where a blank may not
  // stand as it is.
  std::snprintf(date, sizeof date, "%s,%%20%02d%%20%s%%20%04d%%20%02d:%02d:%02d%%20GMT",
                days[g.tm_wday], g.tm_mday, months[g.tm_mon], g.tm_year + 1900, g.tm_hour, g.tm_min,
                g.tm_sec);
  // Receives the server's time minus the local time in seconds, so a server one hour ahead gives
  // 3600. A date that can't be read leaves it alone.
  int offset = 0;
  {
    VesTo_Api_Caller caller(url("/test/date?date=not-a-date"), &offset);
    EXPECT_EQ(caller.get(url("/test/date?date=not-a-date")), 0);  // ignored, not a failure
    EXPECT_EQ(offset, 0);
  }
  VesTo_Api_Caller caller(url("/test/date"), &offset);
  EXPECT_EQ(caller.get(url(std::string("/test/date?date=") + date)), 0);
  // Some time passes between building the date and reading the answer, which makes the offset a
  // little smaller; 5 seconds leave room for that.
  EXPECT_NEAR(offset, 3600, 5);
}

// Only an "error" object at the top level counts, so one inside "data" or an array gives 0. A code
// given as text must consist of digits alone, and a number too large for an int gives 0 instead of
// a cut-off value.
TEST(V2ApiErrorCode, ReadsTheCodeOfTheErrorObject) {
  struct Case {
    const char* reply;
    int code;
  } cases[] = {
      {R"({"error": {"code": 1008, "type": "auth"}})", 1008},
      {R"({"error": {"type": "auth", "code": 1008}})", 1008},  // last member
      {R"({"error":{"code":   1009}})", 1009},                 // blanks
      {R"({"error": {"code": "1009", "type": "x"}})", 1009},   // decimal text
      {R"({"error": {"code": " 1009"}})", 0},
      {R"({"error": {"code": "10x"}})", 0},
      {R"({"error": {"type": "x"}})", 0},
      {R"({"error": "1008"})", 0},
      {R"({"data": {"error": {"code": 5}}})", 0},
      {R"([{"error": {"code": 5}}])", 0},
      {"<html>error code 1008</html>", 0},
      {R"({"error": {"code": 99999999999}})", 0},
      {"", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VesTo_V2Api_Caller::error_code_of(c.reply), c.code) << c.reply;
  }
}

TEST_F(ApiCaller, V2CallerChecksTheReply) {
  sim().add_route(Peer::site1, "POST", "/v2/videos/show",
                  [](const httplib::Request& req, httplib::Response& res) {
                    res.status = req.body == "token=stale" ? 401 : 200;
                    res.set_content(req.body == "token=stale"
                                        ? R"({"error":{"description":"expired","code":1008}})"
                                        : R"({"id": 1})",
                                    "application/json");
                  });
  const std::string address = base_https(Peer::site1) + "/v2/videos/show";
  VesTo_V2Api_Caller caller;
  EXPECT_EQ(caller.get_json(address, "token=stale", true), 1008);
  // The last argument asks for the check of the reply. Without it the same 401 answer passes as 0,
  // and finding the error is left to the caller.
  EXPECT_EQ(caller.get_json(address, "token=stale", false), 0);
  EXPECT_EQ(caller.get_json(address, "token=good", true), 0);
  EXPECT_EQ(caller.get_json(address, "", true), -1);
  EXPECT_EQ(caller.get_checked("", true), -1);
  // The three calls with a token each sent one request, so an answer with an error code is not
  // asked for again. The empty body and the empty address were refused before anything was sent.
  EXPECT_EQ(journal().count(Peer::site1, "/v2/videos/show", "POST"), 3u);
}

}  // namespace
