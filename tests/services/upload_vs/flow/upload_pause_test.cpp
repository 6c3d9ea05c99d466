// 暂停 behind a line that holds what it carries: a proxy that takes the
// slices whole at once and hands them on to the gateway at its own pace,
// dropping what it still holds when the client's connection goes (as a
// buffering proxy abandons a request whose client went away). A pause ends
// the slices under way at once, also those whose bytes all left: what the
// line still holds of them never reaches the gateway.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <list>
#include <mutex>
#include <string>
#include <thread>

#include "tests/services/upload_vs/common/upload_vs_fixture.h"
#include "tests/support/test_env.h"

namespace aro::test {
namespace {

using sitesim::Peer;

// A relay on 127.0.0.1 to a port of this machine: every byte of a client
// is taken at once and carried on at bytes_per_second, one request at a
// time (a request has the line until its answer begins, so the slices of
// the workers arrive one after another, not all in the same moment);
// answers go back as they come. A client that resets or closes its connection has the
// gateway's side reset at once, and what was not carried yet is dropped.
class Buffering_Relay {
 public:
  Buffering_Relay(uint16_t target, uint64_t bytes_per_second)
      : target_(target), rate_(bytes_per_second) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof at;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &length) != 0) {
      return;
    }
    port_ = ntohs(at.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
  }
  ~Buffering_Relay() {
    ending_ = true;
    if (acceptor_.joinable()) acceptor_.join();
    for (std::thread& t : carriers_) t.join();
    ::close(listener_);
  }
  uint16_t port() const { return port_; }
  // Connections carried now.
  int open() const { return open_.load(); }

 private:
  static void reset(int fd) {
    const linger hard{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(fd);
  }

  void accept_loop() {
    while (!ending_) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_port = htons(target_);
      to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (::connect(server, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        reset(client);
        ::close(server);
        continue;
      }
      ++open_;
      carriers_.emplace_back([this, client, server] { carry(client, server); });
    }
  }

  void carry(int client, int server) {
    std::string held;
    char block[65536];
    auto last = std::chrono::steady_clock::now();
    double allowance = 0;
    bool client_gone = false;
    while (!ending_ && !client_gone) {
      pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
      if (::poll(fds, 2, 10) < 0) break;
      if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        const ssize_t n = ::recv(client, block, sizeof block, 0);
        if (n <= 0) client_gone = true;
        if (n > 0) held.append(block, static_cast<std::size_t>(n));
      }
      if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
        const ssize_t n = ::recv(server, block, sizeof block, 0);
        if (n <= 0 || ::send(client, block, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n) break;
        // Answered: the next request takes the line.
        int mine = client;
        line_holder_.compare_exchange_strong(mine, -1);
      }
      int free_line = -1;
      if (!held.empty()) line_holder_.compare_exchange_strong(free_line, client);
      const auto now = std::chrono::steady_clock::now();
      allowance = std::min<double>(allowance + std::chrono::duration<double>(now - last).count() *
                                                   static_cast<double>(rate_),
                                   static_cast<double>(rate_) / 10);
      last = now;
      const std::size_t go = std::min(held.size(), static_cast<std::size_t>(allowance));
      if (go > 0 && line_holder_.load() == client) {
        const ssize_t sent = ::send(server, held.data(), go, MSG_NOSIGNAL);
        if (sent < 0) break;
        held.erase(0, static_cast<std::size_t>(sent));
        allowance -= static_cast<double>(sent);
      }
    }
    int mine = client;
    line_holder_.compare_exchange_strong(mine, -1);
    reset(client);
    reset(server);
    --open_;
  }

  uint16_t target_;
  uint64_t rate_;
  uint16_t port_ = 0;
  int listener_ = -1;
  std::atomic<bool> ending_{false};
  std::atomic<int> open_{0};
  std::atomic<int> line_holder_{-1};  // the client whose request has the line
  std::thread acceptor_;
  std::list<std::thread> carriers_;  // the acceptor's own
};

class UploadPause : public Upload_Vs_Fixture {};

TEST_F(UploadPause, APauseEndsTheSlicesUnderWayAlsoWhenALineHoldsTheirBytes) {
  constexpr uint64_t SLICE = 131072;
  sim().set_value("site1_slice_bytes", std::to_string(SLICE));
  const uint16_t gateway =
      static_cast<uint16_t>(std::stoi(sim().settings().at("site1_upload_port")));
  // A slice takes the line two seconds; the workers' slices take it in turn.
  Buffering_Relay line(gateway, SLICE / 2);
  ASSERT_NE(line.port(), 0);
  use_settings(
      {{"upload_io_timeout_ms", "30000"}, {"site1_upload_port", std::to_string(line.port())}});
  const auto file = make_file("paused.bin", SLICE * 30 + 5, 80);
  const std::string id = add_one(file.string());
  ASSERT_FALSE(id.empty());
  // A slice arrived, and the workers' next ones are with the line.
  ASSERT_TRUE(
      pulse_until([&] { return only_upload().received_bytes >= SLICE; }, std::chrono::seconds(60)));
  send_packet(packet("upload.pauseupload", "<all>0</all><taskid><item>" + id + "</item></taskid>"));
  const uint64_t at_pause = only_upload().received_bytes;
  ASSERT_TRUE(wait_status(id, "5", std::chrono::seconds(60)));
  // Whatever the line still carries of the run ends with its connections.
  ASSERT_TRUE(wait_for([&] { return line.open() == 0; }, std::chrono::seconds(60)));
  // At most the slice that was arriving as the pause came: the slices the
  // line held for the other workers never arrive.
  EXPECT_LE(only_upload().received_bytes, at_pause + SLICE);
}

}  // namespace
}  // namespace aro::test
