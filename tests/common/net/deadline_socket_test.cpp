// The bounded raw connection and the HTTP answers read from it: every wait
// ends at its time-out, when the peer closes, at once when another thread
// shuts the connection down, or early when the interruption test gives up.
// Answers come from a scripted listener on 127.0.0.1.

#include "common/net/deadline_socket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "tests/support/ipv6_loopback.h"
#include "tests/support/test_env.h"

namespace bo::net {
namespace {

using Clock = std::chrono::steady_clock;

// A listening socket on 127.0.0.1 (or ::1, at a given port). The test
// either accepts on its own thread and works the accepted connection
// itself, or has a script played on it once the request's head has
// arrived.
class Local_Peer {
 public:
  Local_Peer() {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listen_fd_, 4);
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  Local_Peer(int family, uint16_t port) : port_(port) {
    listen_fd_ = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    v4.sin_port = htons(port);
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    v6.sin6_addr = in6addr_loopback;
    v6.sin6_port = htons(port);
    const bool bound = family == AF_INET6
                           ? ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&v6), sizeof v6) == 0
                           : ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&v4), sizeof v4) == 0;
    listening_ = bound && ::listen(listen_fd_, 4) == 0;
  }
  bool listening() const { return listening_; }
  ~Local_Peer() {
    ::shutdown(listen_fd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    if (peer_ >= 0) ::close(peer_);
    ::close(listen_fd_);
  }
  uint16_t port() const { return port_; }
  int accept_one() { return peer_ = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC); }
  int peer() const { return peer_; }
  void close_peer() {
    ::close(peer_);
    peer_ = -1;
  }

  void play(std::function<void(int fd)> script) {
    thread_ = std::thread([this, script] {
      const int fd = ::accept(listen_fd_, nullptr, nullptr);
      if (fd < 0) return;
      // The request is read first: closing on unread bytes would reset the
      // connection and lose what was sent.
      std::string request;
      char chunk[256];
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(fd, chunk, sizeof(chunk), 0);
        if (n <= 0) break;
        request.append(chunk, static_cast<std::size_t>(n));
      }
      script(fd);
      ::close(fd);
    });
  }

 private:
  int listen_fd_ = -1;
  int peer_ = -1;
  uint16_t port_ = 0;
  bool listening_ = true;
  std::thread thread_;
};

void send_text(int fd, const std::string& text) {
  ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
}

Http_Answer exchange(Local_Peer& peer, int timeout_ms = 2000,
                     Deadline_Socket::Interrupt interrupt = {}) {
  Deadline_Socket s;
  s.set_interrupt(std::move(interrupt));
  EXPECT_EQ(s.connect({"127.0.0.1"}, peer.port(), 2000), 0);
  const std::string request = "GET / HTTP/1.1\r\n\r\n";
  EXPECT_EQ(s.send_all(request.data(), request.size(), 2000), 0);
  return read_http_answer(s, timeout_ms);
}

Http_Answer_Reader::Status feed_in_pieces(Http_Answer_Reader& r, const std::string& bytes,
                                          std::size_t piece) {
  Http_Answer_Reader::Status s = Http_Answer_Reader::NEED_MORE;
  for (std::size_t i = 0; i < bytes.size() && s == Http_Answer_Reader::NEED_MORE; i += piece) {
    s = r.feed(bytes.data() + i, std::min(piece, bytes.size() - i));
  }
  return s;
}

TEST(DeadlineSocket, BytesGoBothWays) {
  Local_Peer l;
  Deadline_Socket s;
  ASSERT_EQ(s.connect({"127.0.0.1"}, l.port(), 2000), 0);
  ASSERT_GE(l.accept_one(), 0);
  ASSERT_EQ(s.send_all("ping", 4, 2000), 0);
  char buf[8] = {};
  ASSERT_EQ(::recv(l.peer(), buf, 4, MSG_WAITALL), 4);
  EXPECT_EQ(std::string(buf, 4), "ping");
  ASSERT_EQ(::send(l.peer(), "pong", 4, 0), 4);
  EXPECT_EQ(s.receive_some(buf, sizeof buf, 2000), 4);
}

TEST(DeadlineSocket, ASilentPeerEndsTheReceiveAtItsTimeOut) {
  Local_Peer l;
  Deadline_Socket s;
  ASSERT_EQ(s.connect({"127.0.0.1"}, l.port(), 2000), 0);
  ASSERT_GE(l.accept_one(), 0);
  char buf[8];
  const auto start = Clock::now();
  EXPECT_EQ(s.receive_some(buf, sizeof buf, 150), -ETIMEDOUT);
  const auto took = Clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(140));
  EXPECT_LT(took, std::chrono::seconds(3));
}

TEST(DeadlineSocket, APeerThatClosesGivesZero) {
  Local_Peer l;
  Deadline_Socket s;
  ASSERT_EQ(s.connect({"127.0.0.1"}, l.port(), 2000), 0);
  ASSERT_GE(l.accept_one(), 0);
  l.close_peer();
  char buf[8];
  EXPECT_EQ(s.receive_some(buf, sizeof buf, 2000), 0);
}

TEST(DeadlineSocket, ShutDownFromAnotherThreadEndsAWaitAtOnce) {
  Local_Peer l;
  Deadline_Socket s;
  ASSERT_EQ(s.connect({"127.0.0.1"}, l.port(), 2000), 0);
  ASSERT_GE(l.accept_one(), 0);
  auto waiting = std::async(std::launch::async, [&] {
    char buf[8];
    return s.receive_some(buf, sizeof buf, 60000);
  });
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  s.shut_down();
  ASSERT_EQ(waiting.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_LE(waiting.get(), 0);
  // Nothing starts again on a connection that was shut down.
  EXPECT_EQ(s.connect({"127.0.0.1"}, l.port(), 2000), ESHUTDOWN);
}

// An exchange given up (shut down from another thread, its wait
// interrupted, or abandoned between two calls) sends nothing more once it
// is closed: the peer gets a reset instead of the bytes still queued for
// it. One closed in the ordinary way delivers them all.
TEST(DeadlineSocket, AGivenUpExchangeSendsNothingMoreOnceClosed) {
  enum class End { closed, shut_down, interrupted, abandoned };
  const struct {
    End end;
    const char* name;
  } cases[] = {{End::closed, "closed"},
               {End::shut_down, "shut down"},
               {End::interrupted, "interrupted"},
               {End::abandoned, "abandoned"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Local_Peer l;
    Deadline_Socket s;
    std::atomic<bool> give_up{false};
    s.set_interrupt([&] { return give_up.load(); });
    ASSERT_EQ(s.connect({"127.0.0.1"}, l.port(), 2000), 0);
    ASSERT_GE(l.accept_one(), 0);
    // The peer reads nothing yet: the bytes wait in its window and in the
    // sending side's queue.
    const std::vector<char> block(65536, 'x');
    uint64_t queued = 0;
    while (s.send_all(block.data(), block.size(), 300) == 0) queued += block.size();
    ASSERT_GT(queued, 0u);
    switch (c.end) {
      case End::closed: break;
      case End::shut_down: s.shut_down(); break;
      case End::interrupted: {
        give_up = true;
        // A send the queue still had room for goes out whole; the next
        // wait gives up.
        int sent = 0;
        while ((sent = s.send_all(block.data(), block.size(), 300)) == 0) queued += block.size();
        EXPECT_EQ(sent, ECANCELED);
        break;
      }
      case End::abandoned: s.abandon(); break;
    }
    s.close();
    uint64_t got = 0;
    bool reset = false;
    std::vector<char> chunk(65536);
    for (;;) {
      const ssize_t n = ::recv(l.peer(), chunk.data(), chunk.size(), 0);
      if (n > 0) {
        got += static_cast<uint64_t>(n);
        continue;
      }
      reset = n < 0 && errno == ECONNRESET;
      break;
    }
    if (c.end == End::closed) {
      EXPECT_FALSE(reset);
      EXPECT_GE(got, queued);
    } else {
      EXPECT_TRUE(reset);
      EXPECT_LT(got, queued);
    }
  }
}

TEST(DeadlineSocket, ConnectFailuresAreErrnoValues) {
  Deadline_Socket s;
  EXPECT_EQ(s.connect({"not-an-address"}, 80, 1000), EINVAL);
  EXPECT_EQ(s.connect({"not an address"}, 80, 1000), EINVAL);
  EXPECT_EQ(s.connect({}, 80, 1000), EINVAL);
  uint16_t closed_port;
  {
    Local_Peer l;
    closed_port = l.port();
    // The port did take a connection while it listened.
    Deadline_Socket once;
    ASSERT_EQ(once.connect({"127.0.0.1"}, l.port(), 2000), 0);
  }
  EXPECT_EQ(s.connect({"127.0.0.1"}, closed_port, 1000), ECONNREFUSED);
  EXPECT_FALSE(s.is_open());
  char buf[4];
  EXPECT_EQ(s.receive_some(buf, sizeof buf, 100), -ENOTCONN);
  EXPECT_EQ(s.send_all("x", 1, 100), ENOTCONN);
}

// A host's addresses are tried in turn, of either family, until one takes
// the connection: a server known only by IPv6 is reached, and so is one
// whose first address refuses.
TEST(DeadlineSocket, EachAddressIsTriedInTurnWhicheverItsFamily) {
  if (const std::string why = aro::test::ipv6_loopback_missing(); !why.empty()) GTEST_SKIP() << why;
  struct Case {
    const char* name;
    int listening;  // the family whose loopback address takes the connection
    std::vector<std::string> addresses;
  } cases[] = {
      {"IPv6 only", AF_INET6, {"::1"}},
      {"IPv6 refuses, IPv4 takes it", AF_INET, {"::1", "127.0.0.1"}},
      {"IPv4 refuses, IPv6 takes it", AF_INET6, {"127.0.0.1", "::1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One port: refused by the other family's loopback address.
    const aro::test::Refusing_Port refused(c.listening == AF_INET ? AF_INET6 : AF_INET);
    ASSERT_TRUE(refused.ok());
    Local_Peer l(c.listening, refused.port());
    ASSERT_TRUE(l.listening());
    Deadline_Socket s;
    ASSERT_EQ(s.connect(c.addresses, l.port(), 2000), 0);
    EXPECT_EQ(s.connected_address(), c.listening == AF_INET ? "127.0.0.1" : "::1");
    ASSERT_GE(l.accept_one(), 0);
    ASSERT_EQ(s.send_all("ping", 4, 2000), 0);
    char buf[8] = {};
    ASSERT_EQ(::recv(l.peer(), buf, 4, MSG_WAITALL), 4);
    EXPECT_EQ(std::string(buf, 4), "ping");
  }
  // When none takes it, the last one's refusal is the answer.
  const aro::test::Refusing_Port refused(AF_INET);
  const aro::test::Refusing_Port refused_too(AF_INET6, refused.port());
  Deadline_Socket s;
  EXPECT_EQ(s.connect({"::1", "127.0.0.1"}, refused.port(), 2000), ECONNREFUSED);
  EXPECT_EQ(s.connected_address(), "");
}

TEST(DeadlineSocket, ReadsHeadAndBodyAcrossManySmallWrites) {
  Local_Peer peer;
  peer.play([](int fd) {
    const std::string answer = "HTTP/1.1 200 OK\r\ncontent-LENGTH:  5 \r\n\r\nhello";
    for (char c : answer) send_text(fd, std::string(1, c));
  });
  const auto a = exchange(peer);
  EXPECT_EQ(a.status, Http_Answer::Status::ok);
  EXPECT_EQ(a.head, "HTTP/1.1 200 OK\r\ncontent-LENGTH:  5 ");
  EXPECT_EQ(a.body, "hello");
}

TEST(DeadlineSocket, AnswersThatCannotBeReadGiveTheirStep) {
  using S = Http_Answer::Status;
  struct Case {
    const char* name;
    std::string answer;
    S status;
  };
  const Case cases[] = {
      {"no length", "HTTP/1.1 200 OK\r\n\r\n{}", S::no_length},
      {"length not a number", "HTTP/1.1 200 OK\r\nContent-Length: 1x\r\n\r\n{}", S::no_length},
      {"closed in the head", "HTTP/1.1 200 OK\r\nContent-Le", S::head_failed},
      {"closed in the body", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n{}", S::body_failed},
      {"body too large", "HTTP/1.1 200 OK\r\nContent-Length: 2000000\r\n\r\n", S::too_large},
      {"head too large", "HTTP/1.1 200 OK\r\nX: " + std::string(70000, 'a'), S::too_large},
  };
  for (const Case& c : cases) {
    Local_Peer peer;
    peer.play([&](int fd) { send_text(fd, c.answer); });
    const auto a = exchange(peer);
    EXPECT_EQ(a.status, c.status) << c.name;
    EXPECT_EQ(a.error, 0) << c.name;
  }
}

TEST(DeadlineSocket, SilentPeerTimesOutAndInterruptionEndsTheWaitEarly) {
  std::atomic<bool> release{false};
  {
    Local_Peer peer;
    peer.play([&](int) { aro::test::wait_for([&] { return release.load(); }); });
    const auto a = exchange(peer, 150);
    EXPECT_EQ(a.status, Http_Answer::Status::head_failed);
    EXPECT_EQ(a.error, ETIMEDOUT);
    release = true;
  }
  release = false;
  {
    Local_Peer peer;
    peer.play([&](int) { aro::test::wait_for([&] { return release.load(); }); });
    // Asked once a slice: the second ask gives up.
    int asked = 0;
    const auto started = Clock::now();
    const auto a = exchange(peer, 60000, [&] { return ++asked > 1; });
    EXPECT_EQ(a.status, Http_Answer::Status::interrupted);
    EXPECT_EQ(a.error, ECANCELED);
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(5));
    release = true;
  }
}

// The bounds below are told by what they do, not by a stopwatch: the peer
// keeps every single wait far below its time-out and would go on for
// minutes, so only the bound of the whole answer or exchange can end the
// wait with ETIMEDOUT, and the peer has sent only part of what it would.

TEST(DeadlineSocket, AnAnswerTrickledAByteAtATimeEndsAtTheTimeOutOfTheWholeAnswer) {
  std::atomic<bool> release{false};
  std::atomic<int> sent{0};
  Local_Peer peer;
  constexpr int kBody = 4000;  // 40 ms a byte: nearly three minutes
  peer.play([&](int fd) {
    // Every byte comes well within the time-out; the whole answer does not.
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kBody) +
                               "\r\n\r\n" + std::string(kBody, 'x');
    for (char c : answer) {
      if (release) return;
      send_text(fd, std::string(1, c));
      ++sent;
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
  });
  const auto a = exchange(peer, 600);
  release = true;
  EXPECT_EQ(a.status, Http_Answer::Status::head_failed);
  EXPECT_EQ(a.error, ETIMEDOUT);
  EXPECT_LT(sent.load(), kBody) << "the whole answer was waited for";
}

TEST(DeadlineSocket, AnExchangeEndsWhenNothingMovesForItsTimeOut) {
  // A peer that sends a byte every 40 ms for far longer than the exchange's
  // time-out: every byte is progress, so everything arrives.
  {
    Local_Peer peer;
    peer.play([&](int fd) {
      for (int i = 0; i < 25; ++i) {
        send_text(fd, "H");
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
      }
    });
    Deadline_Socket s;
    ASSERT_EQ(s.connect({"127.0.0.1"}, peer.port(), 300), 0);
    const std::string request = "GET / HTTP/1.1\r\n\r\n";
    ASSERT_EQ(s.send_all(request.data(), request.size(), 30000), 0);
    char buf[16];
    long got = 0;
    long n = 0;
    while ((n = s.receive_some(buf, sizeof buf, 5000)) > 0) got += n;
    EXPECT_EQ(n, 0);
    EXPECT_EQ(got, 25);
  }
  // A peer that never reads: once the buffers are full nothing moves, and
  // the request ends at the exchange's time-out, whatever the call allows.
  {
    Local_Peer peer;
    Deadline_Socket s;
    ASSERT_EQ(s.connect({"127.0.0.1"}, peer.port(), 400), 0);
    ASSERT_GE(peer.accept_one(), 0);
    const std::string big(64u << 20, 'x');
    const auto started = Clock::now();
    EXPECT_EQ(s.send_all(big.data(), big.size(), 60000), ETIMEDOUT);
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(10));
  }
}

TEST(DeadlineSocket, ASlowButSteadyPeerTakesABodyLargerThanTheTimeOutAllows) {
  // The peer reads 256 KiB every 50 ms through a small receive buffer: the
  // body needs several times the exchange's time-out, and never stalls for
  // as long as one.
  constexpr std::size_t body_bytes = 16u << 20;
  Local_Peer peer;
  std::atomic<std::size_t> received{0};
  std::thread reader;
  Deadline_Socket s;
  ASSERT_EQ(s.connect({"127.0.0.1"}, peer.port(), 800), 0);
  ASSERT_GE(peer.accept_one(), 0);
  const int small = 16384;
  ::setsockopt(peer.peer(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  reader = std::thread([&] {
    std::vector<char> block(256 * 1024);
    while (received < body_bytes) {
      std::size_t round = 0;
      while (round < block.size() && received < body_bytes) {
        const ssize_t n = ::recv(peer.peer(), block.data(), block.size() - round, 0);
        if (n <= 0) return;
        round += static_cast<std::size_t>(n);
        received += static_cast<std::size_t>(n);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  const std::string body(body_bytes, 'b');
  const auto started = Clock::now();
  EXPECT_EQ(s.send_all(body.data(), body.size(), 800), 0);
  const auto took = Clock::now() - started;
  // The reader ends when all came, or at the close when the send gave up.
  s.close();
  reader.join();
  EXPECT_EQ(received.load(), body_bytes);
  // Slower than one time-out, or the test shows nothing.
  EXPECT_GT(took, std::chrono::milliseconds(800));
}

TEST(DeadlineSocket, ARequestStillOnItsWayKeepsTheWaitForTheAnswerAlive) {
  // The request leaves into the kernel's buffers at once; the peer takes it
  // in 64 KiB every 60 ms through a small window and answers only then, far
  // later than one time-out after the last byte was written. The bytes it
  // takes meanwhile are progress.
  constexpr std::size_t body_bytes = 2u << 20;
  Local_Peer peer;
  Deadline_Socket s;
  ASSERT_EQ(s.connect({"127.0.0.1"}, peer.port(), 800), 0);
  ASSERT_GE(peer.accept_one(), 0);
  const int small = 16384;
  ::setsockopt(peer.peer(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  std::thread server([&] {
    std::vector<char> block(64 * 1024);
    std::size_t got = 0;
    while (got < body_bytes) {
      const ssize_t n = ::recv(peer.peer(), block.data(), block.size(), MSG_WAITALL);
      if (n <= 0) return;
      got += static_cast<std::size_t>(n);
      std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
    send_text(peer.peer(), "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}");
  });
  const std::string body(body_bytes, 'b');
  const auto started = Clock::now();
  ASSERT_EQ(s.send_all(body.data(), body.size(), 800), 0);
  const Http_Answer a = read_http_answer(s, 800);
  const auto took = Clock::now() - started;
  s.close();
  server.join();
  EXPECT_EQ(a.status, Http_Answer::Status::ok) << a.error;
  EXPECT_EQ(a.body, "{}");
  EXPECT_GT(took, std::chrono::milliseconds(800));
}

TEST(DeadlineSocket, AnAnswerThatCameTwiceIsLeftForTheNextReadAndMarksItsRequestsAnswerEarly) {
  // One write holds the answer and its copy: one read takes both.
  Local_Peer peer;
  const std::string one = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
  peer.play([&](int fd) {
    send_text(fd, one + one);
    // Held open until the client is done with the copy.
    char byte;
    (void)!::recv(fd, &byte, 1, 0);
  });
  Deadline_Socket s;
  ASSERT_EQ(s.connect({"127.0.0.1"}, peer.port(), 2000), 0);
  const std::string request = "GET / HTTP/1.1\r\n\r\n";
  ASSERT_EQ(s.send_all(request.data(), request.size(), 2000), 0);
  const auto first = read_http_answer(s, 2000);
  EXPECT_EQ(first.status, Http_Answer::Status::ok);
  EXPECT_EQ(first.body, "ok");
  EXPECT_TRUE(first.surplus);
  EXPECT_FALSE(first.early);
  // The next request's answer is there before it leaves: not its own.
  s.start_exchange(2000);
  ASSERT_EQ(s.send_all(request.data(), request.size(), 2000), 0);
  const auto copy = read_http_answer(s, 2000);
  EXPECT_EQ(copy.status, Http_Answer::Status::ok);
  EXPECT_EQ(copy.body, "ok");
  EXPECT_FALSE(copy.surplus);
  EXPECT_TRUE(copy.early);
}

TEST(DeadlineSocket, AKeptAliveConnectionGetsAFreshExchangePerRequest) {
  Local_Peer peer;
  Deadline_Socket s;
  ASSERT_EQ(s.connect({"127.0.0.1"}, peer.port(), 300), 0);
  ASSERT_GE(peer.accept_one(), 0);
  // Longer than the first exchange lasted.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  char buf[8];
  const auto started = Clock::now();
  EXPECT_EQ(s.receive_some(buf, sizeof buf, 5000), -ETIMEDOUT);
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(1));
  s.start_exchange(2000);
  ASSERT_EQ(::send(peer.peer(), "pong", 4, 0), 4);
  EXPECT_EQ(s.receive_some(buf, sizeof buf, 5000), 4);
  EXPECT_EQ(s.send_all("ping", 4, 5000), 0);
}

TEST(DeadlineSocket, HostsAndPortsAreSplitAndResolved) {
  std::string host;
  uint16_t port = 0;
  EXPECT_TRUE(split_host_port("upload.pallo.com", host, port, 80));
  EXPECT_EQ(host, "upload.pallo.com");
  EXPECT_EQ(port, 80);
  EXPECT_TRUE(split_host_port("127.0.0.1:8080", host, port, 80));
  EXPECT_EQ(host, "127.0.0.1");
  EXPECT_EQ(port, 8080);
  for (const char* bad : {"", ":80", "h:", "h:0", "h:65536", "h:8o"}) {
    EXPECT_FALSE(split_host_port(bad, host, port, 80)) << bad;
  }
  EXPECT_EQ(resolve_addresses("127.0.0.1"), std::vector<std::string>{"127.0.0.1"});
  EXPECT_EQ(resolve_addresses("localhost"), std::vector<std::string>{"127.0.0.1"});
  EXPECT_EQ(resolve_addresses(""), std::vector<std::string>{});
  // Back together as a Host header writes them.
  EXPECT_EQ(authority("upload.pallo.com", 80, 80), "upload.pallo.com");
  EXPECT_EQ(authority("127.0.0.1", 8080, 80), "127.0.0.1:8080");
  EXPECT_EQ(authority("::1", 8080, 80), "[::1]:8080");
  EXPECT_EQ(authority("::1", 80, 80), "[::1]");
  EXPECT_EQ(http_content_length("HTTP/1.1 200 OK\r\nX-Content-Length: 3\r\nContent-Length: 7"), 7);
  EXPECT_EQ(http_content_length("HTTP/1.1 200 OK\r\nContent-Length: -7"), -1);
}

TEST(HttpAnswerReader, AnAnswerSplitAnywhereIsPutTogetherWhole) {
  const std::string body = "{\"slice_task_id\":3,\"offset\":0,\"length\":5,\"finished\":false}";
  const std::string answer =
      "HTTP/1.1 200 OK\r\nServer: x\r\nContent-Length: " + std::to_string(body.size()) +
      "\r\n\r\n" + body + "TRAILING";
  for (std::size_t piece : {1, 2, 3, 17, 255, 4096}) {
    Http_Answer_Reader r;
    EXPECT_EQ(feed_in_pieces(r, answer, piece), Http_Answer_Reader::COMPLETE) << piece;
    EXPECT_EQ(r.body(), body) << piece;
  }
}

TEST(HttpAnswerReader, HeadsAreJudgedBeforeAnyBody) {
  struct Case {
    std::string bytes;
    Http_Answer_Reader::Status status;
    std::string body;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\ncontent-length:  2\r\n\r\n{}", Http_Answer_Reader::COMPLETE, "{}"},
      {"HTTP/1.1 404 Not Found\r\nCONTENT-LENGTH: 3\r\n\r\nabc", Http_Answer_Reader::COMPLETE,
       "abc"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", Http_Answer_Reader::COMPLETE, ""},
      {"HTTP/1.1 200 OK\r\n\r\n{}", Http_Answer_Reader::NO_CONTENT_LENGTH, ""},
      {"HTTP/1.1 200 OK\r\nX-Content-Length: 2\r\n\r\n{}", Http_Answer_Reader::NO_CONTENT_LENGTH,
       ""},
      {"HTTP/1.1 200 OK\r\nContent-Length: 2x\r\n\r\n{}", Http_Answer_Reader::NO_CONTENT_LENGTH,
       ""},
      {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999\r\n\r\n{}", Http_Answer_Reader::TOO_LARGE,
       ""},
      {"HTTP/1.1 200 OK\r\nContent-Length: 1048577\r\n\r\n", Http_Answer_Reader::TOO_LARGE, ""},
      {"HTTP/1.1 200 OK\r\n" + std::string(70000, 'x'), Http_Answer_Reader::TOO_LARGE, ""},
      {"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n{}", Http_Answer_Reader::NEED_MORE, ""},
  };
  for (const auto& c : cases) {
    Http_Answer_Reader r;
    EXPECT_EQ(feed_in_pieces(r, c.bytes, 255), c.status) << c.bytes.substr(0, 60);
    if (c.status == Http_Answer_Reader::COMPLETE) {
      EXPECT_EQ(r.body(), c.body);
    }
  }
}

}  // namespace
}  // namespace bo::net
