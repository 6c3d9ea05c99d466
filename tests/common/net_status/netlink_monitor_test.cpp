/*
 * Checks that a blocked Netlink_Monitor wait ends with 0 on an interrupt and with 1 on an address
 * change, and that the loopback adapter is listed. The change is made by a hand-built netlink
 * request on a worker thread in its own network namespace. That thread hands its monitor and then
 * its wait result to the test through two promises.
 */
#include "common/platform/netlink_monitor.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>
#include <thread>

#include "common/platform/network_adapters.h"

namespace {

using bo::platform::Netlink_Monitor;

TEST(NetlinkMonitor, InterruptWakesTheWaiterUntilReset) {
  Netlink_Monitor monitor;
  ASSERT_EQ(monitor.open(), 0);
  // The interrupt may come before or after this wait has begun; both orders end in 0, because the
  // interrupt stays set until reset.
  auto waiting = std::async(std::launch::async, [&] { return monitor.wait_for_change(); });
  monitor.interrupt();
  ASSERT_EQ(waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(waiting.get(), 0);
  EXPECT_EQ(monitor.wait_for_change(), 0) << "the interrupt stays until reset";
  monitor.reset();
  waiting = std::async(std::launch::async, [&] { return monitor.wait_for_change(); });
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  // The zero timeout above only polls, so the waiter is still pending here and get() would block
  // without this second interrupt.
  monitor.interrupt();
  EXPECT_EQ(waiting.get(), 0);
}

// Adds an IPv4 address to the loopback interface of the calling thread's
// network namespace; true when the kernel acknowledged it.
bool add_loopback_address(const char* address) {
  int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd < 0) return false;
  struct {
    nlmsghdr header;
    ifaddrmsg message;
    char attributes[64];
  } request{};
  // The length starts at 24 bytes, 16 of header and 8 of message. Each pass of the loop below
  // appends an 8-byte attribute at the current end, so it grows to 32 and then 40.
  request.header.nlmsg_len = NLMSG_LENGTH(sizeof(ifaddrmsg));
  request.header.nlmsg_type = RTM_NEWADDR;
  // NLM_F_ACK makes the kernel answer on success too; without it the recv below would block.
  // NLM_F_EXCL turns an address that exists already into an error.
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_CREATE | NLM_F_EXCL | NLM_F_ACK;
  request.message.ifa_family = AF_INET;
  request.message.ifa_prefixlen = 8;
  request.message.ifa_index = ::if_nametoindex("lo");
  in_addr value{};
  ::inet_pton(AF_INET, address, &value);
  for (unsigned short type : {IFA_LOCAL, IFA_ADDRESS}) {
    auto* attribute = reinterpret_cast<rtattr*>(reinterpret_cast<char*>(&request) +
                                                NLMSG_ALIGN(request.header.nlmsg_len));
    attribute->rta_type = type;
    attribute->rta_len = RTA_LENGTH(sizeof value);
    std::memcpy(RTA_DATA(attribute), &value, sizeof value);
    request.header.nlmsg_len =
        NLMSG_ALIGN(request.header.nlmsg_len) + RTA_ALIGN(attribute->rta_len);
  }
  bool ok = ::send(fd, &request, request.header.nlmsg_len, 0) ==
            static_cast<ssize_t>(request.header.nlmsg_len);
  char answer[512];
  ssize_t got = ok ? ::recv(fd, answer, sizeof answer, 0) : -1;
  ::close(fd);
  // Covers a failed send or recv (-1) and a short answer, so the error field is read only when it
  // has arrived.
  if (got < static_cast<ssize_t>(NLMSG_LENGTH(sizeof(nlmsgerr)))) return false;
  auto* header = reinterpret_cast<nlmsghdr*>(answer);
  return header->nlmsg_type == NLMSG_ERROR &&
         reinterpret_cast<nlmsgerr*>(NLMSG_DATA(header))->error == 0;
}

TEST(NetlinkMonitor, ReportsAnAddressAddedInAPrivateNetworkNamespace) {
  // The namespace belongs to one thread only, and goes with it.
  Netlink_Monitor* monitor = nullptr;
  std::promise<Netlink_Monitor*> ready;
  std::promise<int> result;
  std::thread worker([&] {
    if (::unshare(CLONE_NEWNET) != 0) {
      ready.set_value(nullptr);
      return;
    }
    Netlink_Monitor local;
    // The monitor opens after unshare, so its socket belongs to the new namespace, and before the
    // address is added, so the change is there for it to see.
    if (local.open() != 0 || !add_loopback_address("127.0.0.2")) {
      ready.set_value(nullptr);
      return;
    }
    ready.set_value(&local);
    result.set_value(local.wait_for_change());
  });
  monitor = ready.get_future().get();
  if (!monitor) {
    // A joinable std::thread ends the program when destroyed, so the join must come before the
    // skip returns.
    worker.join();
    GTEST_SKIP() << "no private network namespace here";
  }
  auto change = result.get_future();
  // Without a notification in ten seconds the interrupt makes the result 0, so the test fails
  // instead of blocking in get().
  if (change.wait_for(std::chrono::seconds(10)) != std::future_status::ready) monitor->interrupt();
  EXPECT_EQ(change.get(), 1);
  worker.join();
}

TEST(NetworkAdapters, LoopbackIsListedAsALoopbackAdapter) {
  std::vector<bo::platform::Network_Adapter> adapters;
  ASSERT_TRUE(bo::platform::read_network_adapters(&adapters));
  auto lo =
      std::find_if(adapters.begin(), adapters.end(), [](const auto& a) { return a.name == "lo"; });
  ASSERT_NE(lo, adapters.end());
  EXPECT_EQ(lo->type, bo::platform::Network_Adapter::LOOPBACK);
  EXPECT_EQ(lo->description, "lo");
}

}  // namespace
