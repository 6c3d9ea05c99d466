// The blocking TCP client against raw listeners of the site simulator.

#include "common/net/tcp_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "tests/support/ipv6_loopback.h"
#include "tests/support/name_lookups.h"
#include "tests/support/sitesim_fixture.h"
#include "tools/sitesim/raw_listener.h"

namespace {

using bo::common::nal::TCP;
using sitesim::Peer;

// Content-Length says 5 because the body is "hello". The two must change together, since the tests
// compare the body the listener recorded with that word.
const std::string report_request =
    "POST /ebo/log/acc HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 5\r\n\r\nhello";

class TcpClient : public aro::test::Sitesim_Fixture {
 protected:
  // Makes a new TCP object for each call, so no case can pass on what an earlier request left in
  // the object. The tests expect 1 for an answer with status 200, -1 for a failure and 0 when
  // timeout_ms is 0.
  int request(int port, int timeout_ms) {
    TCP tcp;
    return tcp.request(TCP::make_endpoint("127.0.0.1", static_cast<uint16_t>(port)),
                       report_request.data(), report_request.size(), timeout_ms);
  }
};

// Each case gets a listener of its own that reads the request, writes the pieces and then ends as
// told. A status counts as 200 only as the whole second word of an HTTP status line: "2000", "500
// Error 200" and "SSH-2.0 200" all have to give -1.
TEST_F(TcpClient, JudgesTheStatusLineOfTheAnswer) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;  // written one after the other
    // What the listener does after the last piece. With wait_for_client the connection stays open,
    // so the client has to decide from the bytes it has and not from the end of the stream.
    enum End { wait_for_client, close, reset } end;
    int expected;
  };
  const Case cases[] = {
      {"200", {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"}, Case::wait_for_client, 1},
      {"200 then reset", {"HTTP/1.1 200 OK\r\n"}, Case::reset, 1},
      {"200 in pieces", {"HTT", "P/1.1 20", "0 OK\r\n\r\n"}, Case::wait_for_client, 1},
      {"404", {"HTTP/1.1 404 Not Found\r\n\r\n"}, Case::wait_for_client, -1},
      {"500 mentioning 200", {"HTTP/1.1 500 Error 200\r\n\r\n"}, Case::wait_for_client, -1},
      {"2000", {"HTTP/1.1 2000 OK\r\n\r\n"}, Case::wait_for_client, -1},
      {"not HTTP", {"SSH-2.0 200\r\n"}, Case::wait_for_client, -1},
      {"closed without answer", {}, Case::close, -1},
      {"reset without answer", {}, Case::reset, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case sends the same path, so without this the count of one below would fail from the
    // second case on.
    journal().clear();
    // The handler gets its own copy: its thread may still run when the
    // test has gone on (after a reset, the client does not wait for it).
    int port = sim().add_raw_listener(Peer::product, "log", [c](sitesim::Raw_Connection& conn) {
      sitesim::Raw_Request req;
      if (!conn.read_request(req, 5000)) return;
      // A case with no pieces skips the loop, so back() is not reached on an empty vector. For
      // "200 in pieces" there are two pauses, after "HTT" and after "P/1.1 20"; the cuts fall
      // inside the protocol name and inside the status number, so a client that judged its first
      // read alone would fail.
      for (const auto& piece : c.pieces) {
        conn.write_all(piece);
        // Paced, so the pieces travel as separate segments.
        if (&piece != &c.pieces.back()) conn.wait_closed(50);
      }
      // The reset comes after the writes: in "200 then reset" the status line has gone out by
      // then, and the client still has to report 1.
      if (c.end == Case::reset) conn.reset();
      if (c.end == Case::close) conn.close();
      if (c.end == Case::wait_for_client) conn.wait_closed(5000);
    });
    ASSERT_GT(port, 0);
    EXPECT_EQ(request(port, 5000), c.expected);
    auto got = journal().find(Peer::product, "/ebo/log/acc");
    // Holds for the failing cases too: a bad or absent answer must not make the client send the
    // report a second time.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].body, "hello");
  }
}

TEST_F(TcpClient, TimesOutWhenTheServerNeverAnswers) {
  int port = sim().add_raw_listener(Peer::product, "mute", [](sitesim::Raw_Connection& conn) {
    sitesim::Raw_Request req;
    if (conn.read_request(req, 5000)) conn.wait_closed(30000);
  });
  // The listener keeps the connection open for far longer than the client's 200 ms, so the -1
  // comes from the client's own time-out and not from a close.
  EXPECT_EQ(request(port, 200), -1);
  EXPECT_EQ(journal().count(Peer::product, "/ebo/log/acc"), 1u);
}

TEST_F(TcpClient, WithoutTimeoutItOnlySends) {
  int port = sim().add_raw_listener(Peer::product, "sink", [](sitesim::Raw_Connection& conn) {
    sitesim::Raw_Request req;
    if (conn.read_request(req, 5000)) conn.wait_closed(5000);
  });
  EXPECT_EQ(request(port, 0), 0);
  // With a time-out of 0 the client returns without an answer, perhaps before the listener has
  // read the request. Hence the wait here, where the other tests look in the journal at once.
  EXPECT_TRUE(journal().wait_count(Peer::product, "/ebo/log/acc", 1));
  EXPECT_EQ(journal().find(Peer::product, "/ebo/log/acc").at(0).body, "hello");
}

// The handler answers one request and then waits for the close, so a second request on the same
// connection would get no answer. Three successes from one object therefore need a new connection
// each time.
TEST_F(TcpClient, OneObjectServesRequestsOneAfterAnother) {
  int port = sim().add_raw_listener(Peer::product, "ok", [](sitesim::Raw_Connection& conn) {
    sitesim::Raw_Request req;
    if (conn.read_request(req, 5000)) conn.respond(200, "OK", "");
    conn.wait_closed(5000);
  });
  TCP tcp;
  auto endpoint = TCP::make_endpoint("127.0.0.1", static_cast<uint16_t>(port));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(tcp.request(endpoint, report_request.data(), report_request.size(), 5000), 1);
  }
  // Searching backwards from position 0 can match only at the very start, so this tests the prefix
  // of the answer to the last request.
  EXPECT_EQ(std::string(tcp.answer()).rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
}

// The report's server may be known by IPv6 only, or by both families with
// the first address refusing: each address is tried in turn.
TEST_F(TcpClient, ReachesItsServerByEitherFamilyPastAnAddressThatRefuses) {
  if (const std::string why = aro::test::ipv6_loopback_missing(); !why.empty()) GTEST_SKIP() << why;
  const int port =
      sim().add_raw_listener(Peer::product, "named", [](sitesim::Raw_Connection& conn) {
        sitesim::Raw_Request req;
        if (conn.read_request(req, 5000)) conn.respond(200, "OK", "");
        conn.wait_closed(5000);
      });
  ASSERT_GT(port, 0);
  for (const aro::test::Known_By known_by : aro::test::k_every_way_known) {
    SCOPED_TRACE(aro::test::describe(known_by));
    journal().clear();
    // Built before the endpoint and kept until the end of the pass, so that the name is known in
    // the chosen way while the client looks it up and connects.
    const aro::test::Server_Name server("report.aro.test", static_cast<uint16_t>(port), known_by);
    ASSERT_TRUE(server.ok());
    TCP tcp;
    EXPECT_EQ(tcp.request(TCP::make_endpoint("report.aro.test", server.port()),
                          report_request.data(), report_request.size(), 5000),
              1);
    EXPECT_EQ(journal().count(Peer::product, "/ebo/log/acc"), 1u);
    // Shows which family was used: one arrival by IPv6 for each way of being known, except where
    // the IPv6 address refuses and the request has to come by IPv4.
    EXPECT_EQ(server.by_ipv6(), known_by == aro::test::Known_By::ipv6_refusing_then_ipv4 ? 0 : 1);
  }
}

TEST_F(TcpClient, RefusedConnectionFails) {
  // A port that nothing listens on: bound, read, then closed.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays zero, which lets bind pick a free one; getsockname then tells which it was, in
  // network byte order.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(addr);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  ::close(fd);
  EXPECT_EQ(request(ntohs(addr.sin_port), 1000), -1);
}

TEST(TcpEndpoint, LiteralsNamesAndFailures) {
  EXPECT_EQ(TCP::endpoint_text(TCP::make_endpoint("127.0.0.1", 8080)), "127.0.0.1:8080");
  // The text puts no brackets around an IPv6 address, so the port simply follows one more colon.
  EXPECT_EQ(TCP::endpoint_text(TCP::make_endpoint("::1", 443)), "::1:443");
  // Which address localhost gives depends on the machine, so only the validity is checked.
  auto named = TCP::make_endpoint("localhost", 80);
  EXPECT_TRUE(named.valid);

  // Neither a name that does not resolve nor the unspecified address is
  // ever connected to.
  auto unresolved = TCP::make_endpoint("no-such-host.invalid", 80);
  EXPECT_FALSE(unresolved.valid);
  auto empty = TCP::make_endpoint("", 80);
  // An empty name still makes an endpoint, with the unspecified address and the port kept; it is
  // the request on it that fails, below.
  EXPECT_EQ(TCP::endpoint_text(empty), "0.0.0.0:80");
  TCP tcp;
  EXPECT_EQ(tcp.request(unresolved, report_request.data(), report_request.size(), 1000), -1);
  EXPECT_EQ(tcp.request(empty, report_request.data(), report_request.size(), 1000), -1);

  // A name server that never answers holds the look-up for its time-out
  // at most, and a stop not at all.
  for (const bool stop : {false, true}) {
    // The first pass has 200 ms and no stop, so the time-out ends it. The second has 60000 ms and
    // a stop that is already true, so it can stay under two seconds only if the look-up heeds the
    // stop while it waits.
    const auto started = std::chrono::steady_clock::now();
    auto unanswered = TCP::make_endpoint(aro::test::never_answered_name("report"), 80,
                                         stop ? 60000 : 200, [stop] { return stop; });
    EXPECT_FALSE(unanswered.valid);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  }
}

}  // namespace
