// A test process that ends while the simulator still answers requests: the
// simulator stops and joins its request threads at exit, and no answer
// uses state that the end of the process destroys before that.

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/sitesim_fixture.h"

namespace {

using sitesim::Peer;

// One GET on a thread of its own, left running: written and read on a
// plain socket, so that the asking uses nothing the end of the process
// destroys.
void ask(int port, const std::string& target) {
  const std::string request = "GET " + target +
                              " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: EBO/3.0\r\n"
                              "Connection: close\r\n\r\n";
  std::thread([port, request] {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) return;
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) < 0) return;
    char buffer[65536];
    while (::recv(fd, buffer, sizeof(buffer), 0) > 0) {
    }
    ::close(fd);
  }).detach();
}

// Asks once and waits for the answer (whatever the simulator makes on first
// use is made), then asks for the targets many times over, waits until the
// simulator has every request, and ends the process as a test program
// ends: exit, with the simulator's threads still at work.
[[noreturn]] void end_while_answering(const std::vector<std::string>& targets,
                                      const sitesim::Fault& strategy_fault) {
  sitesim::Site_Sim& sim = aro::test::shared_sitesim();
  const int port = sim.port(Peer::product);
  httplib::Client first("127.0.0.1", port);
  first.set_read_timeout(60, 0);
  if (!first.Get("/onlineconfig/aroeffect?", httplib::Headers{{"User-Agent", "EBO/3.0"}}))
    std::_Exit(5);
  sim.journal().clear();
  sim.set_fault(Peer::product, "/onlineconfig/aroeffect", strategy_fault);
  constexpr int kRounds = 8;
  for (int round = 0; round < kRounds; ++round)
    for (const std::string& target : targets) ask(port, target);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (sim.journal().entries().size() < kRounds * targets.size()) {
    if (std::chrono::steady_clock::now() > deadline) std::_Exit(4);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::exit(0);
}

TEST(SitesimExitDeathTest, AProcessEndingDuringAnswersEndsCleanly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Memory freed by the end of the process is overwritten at once, so that
  // an answer still using it shows.
  ::setenv("GLIBC_TUNABLES", "glibc.malloc.tcache_count=0:glibc.malloc.perturb=165", 1);
  // The effect pack's strategy, the pack and its material pages, as a
  // program asks for them right before a journey ends; and strategy
  // answers held back.
  EXPECT_EXIT(end_while_answering({"/onlineconfig/aroeffect?", "/onlineconfig/effects.zip",
                                   "/aro/material?name=border.cfg"},
                                  {}),
              testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      end_while_answering({"/onlineconfig/aroeffect?"}, {60000, 0, sitesim::Fault_Kind::none, -1}),
      testing::ExitedWithCode(0), "");
  ::unsetenv("GLIBC_TUNABLES");
}

}  // namespace
