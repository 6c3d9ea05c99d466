// The bounded raw connection: every wait ends at its time-out, when the
// peer closes, or at once when another thread shuts it down.

#include "common/net/deadline_socket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// A listening socket on 127.0.0.1 that accepts and then does what a test
// asks with the accepted connection.
class Local_Listener {
 public:
  Local_Listener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 4);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~Local_Listener() {
    if (peer_ >= 0) ::close(peer_);
    ::close(fd_);
  }
  uint16_t port() const { return port_; }
  int accept_one() { return peer_ = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC); }
  int peer() const { return peer_; }
  void close_peer() {
    ::close(peer_);
    peer_ = -1;
  }

 private:
  int fd_ = -1;
  int peer_ = -1;
  uint16_t port_ = 0;
};

TEST(DeadlineSocket, BytesGoBothWays) {
  Local_Listener l;
  bo::net::Deadline_Socket s;
  ASSERT_EQ(s.connect_ipv4("127.0.0.1", l.port(), 2000), 0);
  ASSERT_GE(l.accept_one(), 0);
  ASSERT_EQ(s.send_all("ping", 4, 2000), 0);
  char buf[8] = {};
  ASSERT_EQ(::recv(l.peer(), buf, 4, MSG_WAITALL), 4);
  EXPECT_EQ(std::string(buf, 4), "ping");
  ASSERT_EQ(::send(l.peer(), "pong", 4, 0), 4);
  EXPECT_EQ(s.receive_some(buf, sizeof buf, 2000), 4);
}

TEST(DeadlineSocket, ASilentPeerEndsTheReceiveAtItsTimeOut) {
  Local_Listener l;
  bo::net::Deadline_Socket s;
  ASSERT_EQ(s.connect_ipv4("127.0.0.1", l.port(), 2000), 0);
  ASSERT_GE(l.accept_one(), 0);
  char buf[8];
  const auto start = Clock::now();
  EXPECT_EQ(s.receive_some(buf, sizeof buf, 150), -ETIMEDOUT);
  const auto took = Clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(140));
  EXPECT_LT(took, std::chrono::seconds(3));
}

TEST(DeadlineSocket, APeerThatClosesGivesZero) {
  Local_Listener l;
  bo::net::Deadline_Socket s;
  ASSERT_EQ(s.connect_ipv4("127.0.0.1", l.port(), 2000), 0);
  ASSERT_GE(l.accept_one(), 0);
  l.close_peer();
  char buf[8];
  EXPECT_EQ(s.receive_some(buf, sizeof buf, 2000), 0);
}

TEST(DeadlineSocket, ShutDownFromAnotherThreadEndsAWaitAtOnce) {
  Local_Listener l;
  bo::net::Deadline_Socket s;
  ASSERT_EQ(s.connect_ipv4("127.0.0.1", l.port(), 2000), 0);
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
  EXPECT_EQ(s.connect_ipv4("127.0.0.1", l.port(), 2000), ESHUTDOWN);
}

TEST(DeadlineSocket, ConnectFailuresAreErrnoValues) {
  bo::net::Deadline_Socket s;
  EXPECT_EQ(s.connect_ipv4("not-an-address", 80, 1000), EINVAL);
  EXPECT_EQ(s.connect_ipv4("::1", 80, 1000), EINVAL);
  uint16_t closed_port;
  {
    Local_Listener l;
    closed_port = l.port();
  }
  EXPECT_EQ(s.connect_ipv4("127.0.0.1", closed_port, 1000), ECONNREFUSED);
  EXPECT_FALSE(s.is_open());
  char buf[4];
  EXPECT_EQ(s.receive_some(buf, sizeof buf, 100), -ENOTCONN);
  EXPECT_EQ(s.send_all("x", 1, 100), ENOTCONN);
}

}  // namespace
