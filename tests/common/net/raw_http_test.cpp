// Hand-written HTTP answers read with bounded waits, against a scripted
// listener on 127.0.0.1.

#include "common/net/raw_http.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <thread>

#include "tests/support/test_env.h"

namespace bo::common::nal {
namespace {

// Accepts one connection and plays a script on it.
class Scripted_Peer {
 public:
  // The address is zeroed, so the bind asks for port 0 and the kernel picks a free one, which
  // getsockname reads back. The socket listens before the thread starts, so a client can connect
  // as soon as the constructor returns.
  explicit Scripted_Peer(std::function<void(int fd)> script) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    ::listen(listen_fd_, 1);
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // The script is copied into the thread, since the constructor's parameter may be gone before a
    // client connects.
    thread_ = std::thread([this, script] {
      const int fd = ::accept(listen_fd_, nullptr, nullptr);
      if (fd < 0) return;
      // The request is read first: closing on unread bytes would reset the
      // connection and lose what was sent.
      std::string request;
      char chunk[256];
      // A client that closes without a full request ends this loop too, and the script still
      // plays.
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(fd, chunk, sizeof(chunk), 0);
        if (n <= 0) break;
        request.append(chunk, static_cast<std::size_t>(n));
      }
      script(fd);
      ::close(fd);
    });
  }
  // The shutdown wakes a thread still blocked in accept, so a peer nobody connected to can end.
  // The join then waits for the script, so one that blocks has to be released first. The socket is
  // closed last, while no thread uses its number.
  ~Scripted_Peer() {
    ::shutdown(listen_fd_, SHUT_RDWR);
    thread_.join();
    ::close(listen_fd_);
  }
  uint16_t port() const { return port_; }

 private:
  int listen_fd_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
};

// Without MSG_NOSIGNAL, writing to a client that has already closed would raise SIGPIPE and end
// the test process.
void send_text(int fd, const std::string& text) {
  ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
}

// The timeout bounds the reading of the answer; connecting and sending have their own two seconds.
// The request ends in the blank line the peer waits for before it plays its script.
Raw_Http_Answer exchange(Scripted_Peer& peer, int timeout_ms = 2000,
                         Raw_Http_Connection::Interrupt interrupt = {}) {
  Raw_Http_Connection c;
  c.set_interrupt(std::move(interrupt));
  EXPECT_EQ(c.create(), 0);
  EXPECT_EQ(c.connect("127.0.0.1", peer.port(), 2000), 0);
  const std::string request = "GET / HTTP/1.1\r\n\r\n";
  EXPECT_EQ(c.send_all(request.data(), request.size(), 2000), 0);
  return read_http_answer(c, timeout_ms);
}

TEST(RawHttp, ReadsHeadAndBodyAcrossManySmallWrites) {
  Scripted_Peer peer([](int fd) {
    // Mixed case in the header's name and spaces around the 5 must not matter.
    const std::string answer = "HTTP/1.1 200 OK\r\ncontent-LENGTH:  5 \r\n\r\nhello";
    for (char c : answer) send_text(fd, std::string(1, c));
  });
  const auto a = exchange(peer);
  EXPECT_EQ(a.status, Raw_Http_Answer::Status::ok);
  EXPECT_EQ(a.body, "hello");
}

TEST(RawHttp, AnswersThatCannotBeReadGiveTheirStep) {
  using S = Raw_Http_Answer::Status;
  struct Case {
    const char* name;
    std::string answer;
    S status;
  };
  // The last two fail on size alone: 2000000 bytes are announced but none sent, and 70000 header
  // bytes come with no blank line, yet neither counts as a peer that closed early.
  const Case cases[] = {
      {"no length", "HTTP/1.1 200 OK\r\n\r\n{}", S::no_length},
      {"length not a number", "HTTP/1.1 200 OK\r\nContent-Length: 1x\r\n\r\n{}", S::no_length},
      {"closed in the head", "HTTP/1.1 200 OK\r\nContent-Le", S::head_failed},
      {"closed in the body", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n{}", S::body_failed},
      {"body too large", "HTTP/1.1 200 OK\r\nContent-Length: 2000000\r\n\r\n", S::no_length},
      {"head too large", "HTTP/1.1 200 OK\r\nX: " + std::string(70000, 'a'), S::no_length},
  };
  for (const Case& c : cases) {
    Scripted_Peer peer([&](int fd) { send_text(fd, c.answer); });
    const auto a = exchange(peer);
    EXPECT_EQ(a.status, c.status) << c.name;
    // The peer closing in good order is no system error, so the error stays 0.
    EXPECT_EQ(a.error, 0) << c.name;
  }
}

TEST(RawHttp, SilentPeerTimesOutAndInterruptionEndsTheWaitEarly) {
  std::atomic<bool> release{false};
  {
    // The script holds the connection open in silence; returning would close it, and the read
    // would end by that instead of by its timeout.
    Scripted_Peer peer([&](int) { aro::test::wait_for([&] { return release.load(); }); });
    const auto a = exchange(peer, 150);
    EXPECT_EQ(a.status, Raw_Http_Answer::Status::head_failed);
    EXPECT_EQ(a.error, ETIMEDOUT);
    release = true;
  }
  release = false;
  {
    Scripted_Peer peer([&](int) { aro::test::wait_for([&] { return release.load(); }); });
    // Asked once a slice: the second ask gives up.
    int asked = 0;
    const auto started = std::chrono::steady_clock::now();
    // The first ask gives 1 > 1, false, and the second 2 > 1, true. With a minute allowed for the
    // answer, an end within five seconds comes from the interrupt.
    const auto a = exchange(peer, 60000, [&] { return ++asked > 1; });
    EXPECT_EQ(a.status, Raw_Http_Answer::Status::interrupted);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    release = true;
  }
}

TEST(RawHttp, ConnectingToAClosedPortIsRefused) {
  int port;
  {
    // A peer that has come and gone leaves a port number with no listener. The connection is
    // declared after it and so destroyed first, which ends the peer's wait for a request before
    // its destructor joins the thread.
    Scripted_Peer peer([](int) {});
    port = peer.port();
    Raw_Http_Connection c;
    ASSERT_EQ(c.create(), 0);
    ASSERT_EQ(c.connect("127.0.0.1", peer.port(), 2000), 0);
  }
  Raw_Http_Connection c;
  ASSERT_EQ(c.create(), 0);
  EXPECT_EQ(c.connect("127.0.0.1", static_cast<uint16_t>(port), 2000), ECONNREFUSED);
  // The host must be a numeric address here; other text is refused as an argument.
  EXPECT_EQ(c.connect("not an address", 80, 2000), EINVAL);
}

TEST(RawHttp, HostsAndPortsAreSplitAndResolved) {
  std::string host;
  uint16_t port = 0;
  // The port starts at 0, so the 80 can only come from the default passed in.
  EXPECT_TRUE(split_host_port("upload.pallo.com", host, port, 80));
  EXPECT_EQ(host, "upload.pallo.com");
  EXPECT_EQ(port, 80);
  EXPECT_TRUE(split_host_port("127.0.0.1:8080", host, port, 80));
  EXPECT_EQ(host, "127.0.0.1");
  EXPECT_EQ(port, 8080);
  // Port 0 is refused, and so is 65536, one more than 16 bits hold.
  for (const char* bad : {"", ":80", "h:", "h:0", "h:65536", "h:8o"}) {
    EXPECT_FALSE(split_host_port(bad, host, port, 80)) << bad;
  }
  EXPECT_EQ(resolve_ipv4("127.0.0.1"), "127.0.0.1");
  EXPECT_EQ(resolve_ipv4("localhost"), "127.0.0.1");
  EXPECT_EQ(resolve_ipv4(""), "");
  // The whole header name has to match: X-Content-Length merely ends the same way, so the answer
  // is 7 and not 3. A negative length gives -1, not its own value.
  EXPECT_EQ(http_content_length("HTTP/1.1 200 OK\r\nX-Content-Length: 3\r\nContent-Length: 7"), 7);
  EXPECT_EQ(http_content_length("HTTP/1.1 200 OK\r\nContent-Length: -7"), -1);
}

}  // namespace
}  // namespace bo::common::nal
