// A peer that goes away for a while and comes back: while it is down
// nothing of it answers, requests in flight included; afterwards it
// answers as before, on the same ports and with the same state. A slow
// line to a peer, and the bytes that reached it.

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "tests/support/sitesim_fixture.h"
#include "tools/sitesim/raw_listener.h"

namespace {

using sitesim::Peer;
using namespace std::chrono_literals;

// A plain socket to 127.0.0.1:port, or -1.
int connect_to(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0)
    return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

bool send_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// What the server sent until it closed (bounded); "timeout" when it neither
// answered nor closed in time.
std::string answer_until_closed(int fd, std::chrono::milliseconds bound = 20s) {
  std::string got;
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return "timeout";
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return got;
    got.append(buffer, static_cast<std::size_t>(n));
  }
}

class PeerSwitches : public aro::test::Sitesim_Fixture {
 protected:
  void SetUp() override {
    Sitesim_Fixture::SetUp();
    sim().add_route(Peer::site2, "GET", "/hello",
                    [](const httplib::Request&, httplib::Response& res) {
                      res.set_content("hello", "text/plain");
                    });
    raw_port_ = sim().add_raw_listener(Peer::site2, "down-test", [](sitesim::Raw_Connection& c) {
      sitesim::Raw_Request req;
      while (c.read_request(req, 10000)) c.respond(200, "OK", "raw " + req.path);
    });
    ASSERT_GT(raw_port_, 0);
  }
  void TearDown() override {
    sim().set_down(Peer::site2, false);
    sim().set_read_rate(Peer::site2, 0);
    Sitesim_Fixture::TearDown();
  }

  // The answers of the peer's three listeners to one request each ("" for
  // none).
  std::vector<std::string> answers() {
    std::vector<std::string> out;
    httplib::Client http("127.0.0.1", sim().port(Peer::site2));
    httplib::SSLClient https("127.0.0.1", sim().https_port(Peer::site2));
    https.set_ca_cert_path(ca_file().c_str());
    https.enable_server_certificate_verification(true);
    httplib::Client raw("127.0.0.1", raw_port_);
    auto r1 = http.Get("/hello");
    out.push_back(r1 ? r1->body : "");
    auto r2 = https.Get("/hello");
    out.push_back(r2 ? r2->body : "");
    auto r3 = raw.Get("/hello");
    out.push_back(r3 ? r3->body : "");
    return out;
  }

  int raw_port_ = -1;
};

TEST_F(PeerSwitches, NothingAnswersWhileDownAndAllAnswersAsBeforeWhenUp) {
  const int http_port = sim().port(Peer::site2);
  sim().set_value("kept", "yes");
  const std::vector<std::string> up = {"hello", "hello", "raw /hello"};
  EXPECT_EQ(answers(), up);

  sim().set_down(Peer::site2, true);
  EXPECT_TRUE(sim().down(Peer::site2));
  EXPECT_EQ(answers(), std::vector<std::string>({"", "", ""}));
  // The other peers are not touched.
  httplib::Client product("127.0.0.1", sim().port(Peer::product));
  auto echo = product.Get("/test/echo");
  ASSERT_TRUE(echo);
  EXPECT_EQ(echo->status, 200);

  sim().set_down(Peer::site2, false);
  EXPECT_EQ(answers(), up);
  EXPECT_EQ(sim().port(Peer::site2), http_port);
  EXPECT_EQ(sim().raw_port("down-test"), raw_port_);
  EXPECT_EQ(sim().value("kept"), "yes");
  // The dropped requests are journaled as unanswered.
  const auto hello = journal().find(Peer::site2, "/hello");
  int unanswered = 0;
  for (const auto& e : hello) unanswered += e.status == -1;
  EXPECT_EQ(unanswered, 2);
}

// A body half sent when the peer goes down is cut off: the client is reset
// instead of waiting for an answer, on both kinds of listener.
TEST_F(PeerSwitches, ARequestInFlightIsCutMidBody) {
  std::mutex lock;
  std::condition_variable changed;
  int reading = 0;
  sim().add_route(Peer::site2, "POST", "/slow",
                  [&](const httplib::Request&, httplib::Response& res) {
                    res.set_content("late", "text/plain");
                  });
  const int port =
      sim().add_raw_listener(Peer::site2, "down-body", [&](sitesim::Raw_Connection& c) {
        {
          std::lock_guard<std::mutex> guard(lock);
          ++reading;
        }
        changed.notify_all();
        sitesim::Raw_Request req;
        if (c.read_request(req, 20000)) c.respond(200, "OK", "whole");
      });
  ASSERT_GT(port, 0);

  const std::string head =
      "POST /slow HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100000\r\n\r\n";
  const int raw = connect_to(port);
  const int http = connect_to(sim().port(Peer::site2));
  ASSERT_GE(raw, 0);
  ASSERT_GE(http, 0);
  ASSERT_TRUE(send_all(raw, head + std::string(50000, 'x')));
  ASSERT_TRUE(send_all(http, head + std::string(50000, 'x')));
  {
    std::unique_lock<std::mutex> guard(lock);
    ASSERT_TRUE(changed.wait_for(guard, 20s, [&] { return reading == 1; }));
  }

  sim().set_down(Peer::site2, true);
  // The raw connection ends at once; the HTTP one when its body is whole.
  EXPECT_EQ(answer_until_closed(raw), "");
  send_all(http, std::string(50000, 'x'));
  EXPECT_EQ(answer_until_closed(http), "");
  ::close(raw);
  ::close(http);
}

// A connection opened while the peer was up and kept alive gets no answer
// to the request it sends while the peer is down.
TEST_F(PeerSwitches, AKeptAliveConnectionIsDroppedAtItsNextRequest) {
  httplib::Client c("127.0.0.1", sim().port(Peer::site2));
  c.set_keep_alive(true);
  auto first = c.Get("/hello");
  ASSERT_TRUE(first);
  sim().set_down(Peer::site2, true);
  EXPECT_FALSE(c.Get("/hello"));
  sim().set_down(Peer::site2, false);
  auto again = c.Get("/hello");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->body, "hello");
}

// The peer's raw listeners together read no faster than the rate, and
// count what they read.
TEST_F(PeerSwitches, ASlowLineReadsAtItsRateAndCountsTheBytes) {
  const uint64_t before = sim().raw_bytes_received(Peer::site2);
  sim().set_read_rate(Peer::site2, 200000);
  httplib::Client raw("127.0.0.1", raw_port_);
  raw.set_read_timeout(30, 0);
  raw.set_write_timeout(30, 0);
  const auto start = std::chrono::steady_clock::now();
  auto answer = raw.Post("/body", std::string(400000, 'b'), "application/octet-stream");
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body, "raw /body");
  EXPECT_GE(took, 1500ms);
  EXPECT_GE(sim().raw_bytes_received(Peer::site2) - before, 400000u);
  // Unlimited again.
  sim().set_read_rate(Peer::site2, 0);
  const auto again = std::chrono::steady_clock::now();
  ASSERT_TRUE(raw.Post("/body", std::string(400000, 'b'), "application/octet-stream"));
  EXPECT_LT(std::chrono::steady_clock::now() - again, took);
}

}  // namespace
