/*
 * Drives the address monitor's worker with a change source and an adapter table that the tests
 * control. A test fills the table, reports a change, waits until the count of passes has grown,
 * and then looks at the status, the published address and the calls to subscribers. The table has
 * to be set before the change is reported, or the pass may still read the old one. Both fakes are
 * shared between the test and the worker and guard their state with a mutex. The tests of the
 * clock, the adapter list and the real system notification do without the fakes.
 */
#include "common/net_status/address_monitor.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <condition_variable>
#include <ctime>
#include <mutex>

#include "common/peer/peer_block_layout.h"
#include "common/peer/peer_share_block.h"
#include "common/platform/shared_memory.h"
#include "tests/support/test_env.h"

namespace {

using bo::common::Address_Monitor;
using bo::platform::Network_Adapter;

// Changes of the address table on demand.
class Fake_Change_Source : public bo::platform::Address_Change_Source {
 public:
  // Changes are counted, so one reported while nobody waits is not lost: after two calls of
  // change(), the next two waits return 1 at once. An interruption goes first and returns 0,
  // leaving the count as it was.
  int wait_for_change() override {
    std::unique_lock<std::mutex> lock(lock_);
    wake_.wait(lock, [&] { return pending_ > 0 || interrupted_; });
    if (interrupted_) return 0;
    --pending_;
    return 1;
  }
  void interrupt() override {
    std::lock_guard<std::mutex> lock(lock_);
    interrupted_ = true;
    wake_.notify_all();
  }
  // The interruption lasts until this call, and until then each wait returns 0 at once. Pending
  // changes are kept.
  void reset() override {
    std::lock_guard<std::mutex> lock(lock_);
    interrupted_ = false;
  }
  void change() {
    std::lock_guard<std::mutex> lock(lock_);
    ++pending_;
    wake_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable wake_;
  int pending_ = 0;
  bool interrupted_ = false;
};

// The adapter table the monitor reads.
class Fake_Adapters {
 public:
  // Table and flag change under one lock, so a pass cannot see the new table with the old flag.
  void set(std::vector<Network_Adapter> adapters, bool readable = true) {
    std::lock_guard<std::mutex> lock(lock_);
    adapters_ = std::move(adapters);
    readable_ = readable;
  }
  // Fills the table even when it reports a failure, so a monitor that ignored the result would go
  // on with adapters that look good. The function holds a pointer to this object, which therefore
  // has to outlive its use.
  Address_Monitor::Adapter_Reader reader() {
    return [this](std::vector<Network_Adapter>* out) {
      std::lock_guard<std::mutex> lock(lock_);
      *out = adapters_;
      return readable_;
    };
  }

 private:
  std::mutex lock_;
  std::vector<Network_Adapter> adapters_;
  bool readable_ = true;
};

Network_Adapter adapter(const char* description, unsigned type, unsigned char last_mac_byte,
                        const char* address) {
  Network_Adapter a;
  a.name = description;
  a.description = description;
  a.type = type;
  // Keeps the hardware address from being all zero, even with a last byte of 0; loopback() clears
  // it again.
  a.mac[0] = 0x02;
  a.mac[5] = last_mac_byte;
  a.address = address;
  a.mask = "255.255.255.0";
  return a;
}

Network_Adapter loopback() {
  Network_Adapter a = adapter("lo", Network_Adapter::LOOPBACK, 0, "127.0.0.1");
  std::fill(std::begin(a.mac), std::end(a.mac), 0);
  return a;
}

Network_Adapter eth(const char* address, unsigned char n = 1) {
  return adapter("eth", Network_Adapter::ETHERNET, n, address);
}

class AddressMonitor : public ::testing::Test {
 protected:
  void SetUp() override {
    auto source = std::make_unique<Fake_Change_Source>();
    // The pointer is taken before the monitor gets ownership, so that the tests can still report
    // changes through it.
    source_ = source.get();
    monitor_.set_change_source(std::move(source));
    monitor_.set_adapter_reader(adapters_.reader());
    monitor_.set_pause_ms(0);
    monitor_.set_peer_block(&block_);
  }
  void TearDown() override {
    // The worker uses the block and the fakes, so it has to be stopped before the block is closed
    // and its name removed.
    monitor_.stop(0);
    block_.close();
    ::shm_unlink(block_.name().c_str());
    ::unlink(bo::platform::Shared_Memory::default_lock_path(block_.name()).c_str());
  }
  // Reports a change and waits for the pass it causes.
  void change_and_wait() {
    // Read before the change is reported: a quick pass could otherwise be counted already, and the
    // wait would look for one more that does not come.
    int before = monitor_.passes();
    source_->change();
    ASSERT_TRUE(aro::test::wait_for([&] { return monitor_.passes() > before; }));
  }
  void start_and_wait() {
    // No change is reported here: a start makes a first pass by itself.
    int before = monitor_.passes();
    ASSERT_EQ(monitor_.start(), 0);
    ASSERT_TRUE(aro::test::wait_for([&] { return monitor_.passes() > before; }));
  }

  Fake_Adapters adapters_;
  Fake_Change_Source* source_ = nullptr;
  // The process id keeps test processes that run at the same time from sharing a block.
  bo::common::PeerShareBlock block_{"/aro-monitor-test-" + std::to_string(::getpid())};
  // Declared last and so destroyed first, while the adapters and the block it points to still
  // exist.
  Address_Monitor monitor_;
};

TEST_F(AddressMonitor, PublishesTheFirstPublicElseTheLastUsableAddress) {
  struct Case {
    std::vector<Network_Adapter> adapters;
    int status;
    const char* published;
  };
  const Case cases[] = {
      {{eth("192.168.1.5", 1), eth("8.8.4.4", 2)}, Address_Monitor::UP, "8.8.4.4"},
      {{eth("192.168.1.5", 1), eth("10.0.0.2", 2)}, Address_Monitor::UP, "10.0.0.2"},
      {{eth("8.8.8.8", 1), eth("1.1.1.1", 2)}, Address_Monitor::UP, "8.8.8.8"},
      {{eth("127.0.0.1", 1), eth("224.0.0.1", 2)}, Address_Monitor::UP, "0.0.0.0"},
      {{loopback(), eth("0.0.0.0", 1)}, Address_Monitor::DOWN, "0.0.0.0"},
      {{}, Address_Monitor::DOWN, "0.0.0.0"},
  };
  adapters_.set({});
  start_and_wait();
  for (const auto& c : cases) {
    adapters_.set(c.adapters);
    change_and_wait();
    EXPECT_EQ(monitor_.status(), c.status) << c.published;
    EXPECT_EQ(monitor_.published_address(), c.published);
  }
}

TEST_F(AddressMonitor, OnlyLoopbackAndVirtualAdaptersMeanDownAndSubscribersHearItOnce) {
  // The virtual adapter has the Ethernet type and a usable address, so only its name or
  // description can rule it out.
  adapters_.set({loopback(), adapter("VMware Virtual Ethernet Adapter", Network_Adapter::ETHERNET,
                                     7, "192.168.56.1")});
  std::vector<int> calls;
  std::mutex calls_lock;
  for (int id : {1, 2}) {
    monitor_.subscribe([&, id] {
      std::lock_guard<std::mutex> lock(calls_lock);
      calls.push_back(id);
    });
  }
  // The status starts as UP, which makes the DOWN of the first pass a change that subscribers are
  // told of.
  EXPECT_EQ(monitor_.status(), Address_Monitor::UP) << "before the first pass";
  start_and_wait();
  EXPECT_EQ(monitor_.status(), Address_Monitor::DOWN);
  change_and_wait();
  std::lock_guard<std::mutex> lock(calls_lock);
  // Two passes found the machine down, but each subscriber was called once, in the order they
  // subscribed.
  EXPECT_EQ(calls, (std::vector<int>{1, 2}));
}

TEST_F(AddressMonitor, AnAdapterLosingAndRegainingItsAddressTogglesTheStatus) {
  int calls = 0;
  monitor_.subscribe([&] { ++calls; });
  struct Step {
    std::vector<Network_Adapter> adapters;
    bool readable;
    int status;
    int calls;
  };
  // The steps build on each other, and the calls are a running total. A new address while the
  // status stays up adds none, so the third step remains at 2; a table that cannot be read counts
  // as down and makes it 3.
  const Step steps[] = {
      {{eth("0.0.0.0")}, true, Address_Monitor::DOWN, 1},
      {{eth("192.168.1.5")}, true, Address_Monitor::UP, 2},
      {{eth("192.168.1.6")}, true, Address_Monitor::UP, 2},
      {{eth("192.168.1.6")}, false, Address_Monitor::DOWN, 3},  // the table cannot be read
  };
  adapters_.set({eth("192.168.1.5")});
  start_and_wait();
  EXPECT_EQ(monitor_.status(), Address_Monitor::UP);
  EXPECT_EQ(calls, 0) << "the status starts up, so an up machine hears nothing";
  for (const auto& s : steps) {
    adapters_.set(s.adapters, s.readable);
    change_and_wait();
    EXPECT_EQ(monitor_.status(), s.status);
    EXPECT_EQ(calls, s.calls);
  }
}

TEST_F(AddressMonitor, WritesTheAddressOnlyIntoABlockThisProcessHasMapped) {
  adapters_.set({eth("192.168.1.5", 1), eth("8.8.4.4", 2)});
  start_and_wait();
  EXPECT_FALSE(block_.is_mapped()) << "the monitor never opens the block";

  // The test maps the block itself; the pass after that is the first that can write the address
  // into it.
  ASSERT_EQ(block_.open(), 1);
  change_and_wait();
  std::string raw = aro::test::read_file("/dev/shm" + block_.name());
  ASSERT_EQ(raw.size(), bo::common::peer_block::SIZE);
  EXPECT_EQ(raw.substr(bo::common::peer_block::LOCAL_ADDRESS, 8),
            std::string("\x08\0\x08\0\x04\0\x04\0", 8));
}

TEST_F(AddressMonitor, StopEndsTheLoopAndAStartAfterStopRunsItAgain) {
  adapters_.set({eth("192.168.1.5")});
  EXPECT_EQ(monitor_.stop(0), 0) << "stop before start";
  start_and_wait();
  EXPECT_EQ(monitor_.state(), bo::common::Module::STARTING);
  // Neither the second start nor the stop may add a pass, so the count has to be the same once the
  // worker is joined.
  int passes = monitor_.passes();
  EXPECT_EQ(monitor_.start(), 0) << "a second start while running does nothing";
  EXPECT_EQ(monitor_.stop(0), 0);  // returns once the worker has been joined
  EXPECT_EQ(monitor_.state(), bo::common::Module::STOPPING);
  EXPECT_EQ(monitor_.passes(), passes);

  adapters_.set({});
  start_and_wait();
  EXPECT_EQ(monitor_.status(), Address_Monitor::DOWN);
  // The first pass after a restart does not show that the loop still hears changes. This one does:
  // the source reports them again only once its interruption has been reset.
  change_and_wait();
  EXPECT_EQ(monitor_.stop(0), 0);
}

TEST(AddressMonitorClock, ServerTimeRunsAtTheOffsetThatWasSet) {
  Address_Monitor monitor;
  EXPECT_EQ(monitor.clock_offset(), 0);
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  const int offsets[] = {120, -3600, 0};
  for (int offset : offsets) {
    // The offset is the server's time less the local time, so -3600 makes server_time() run an
    // hour behind. The final 0 checks that an earlier offset is replaced, not added to.
    monitor.set_server_time(now + offset);
    // The local clock may tick between the two reads.
    EXPECT_NEAR(monitor.clock_offset(), offset, 1);
    EXPECT_NEAR(
        static_cast<double>(monitor.server_time() - static_cast<int64_t>(std::time(nullptr))),
        offset, 1);
  }
}

TEST(AddressMonitorList, AdapterListKeepsOnlyAdaptersThatCount) {
  // Each entry but the last fails for a different reason: loopback, the PPP type, a Bluetooth
  // description on an Ethernet type, and no address. The first three do have an address, so having
  // one is not enough.
  std::vector<Network_Adapter> adapters = {
      loopback(),
      adapter("ppp0", Network_Adapter::PPP, 1, "10.64.0.2"),
      adapter("Bluetooth PAN", Network_Adapter::ETHERNET, 2, "192.168.44.2"),
      eth("0.0.0.0", 3),
      eth("192.168.1.5", 4),
  };
  auto list = Address_Monitor::adapter_list(adapters);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].address, "192.168.1.5");
  EXPECT_EQ(list[0].mask, "255.255.255.0");
}

}  // namespace

namespace {

TEST(AddressMonitorSystem, StopEndsAWaitOnTheRealChangeNotification) {
  bo::common::PeerShareBlock block("/aro-monitor-system-" + std::to_string(::getpid()));
  // No change source or adapter reader is set, so the monitor works with the system's own.
  Address_Monitor monitor;
  monitor.set_peer_block(&block);
  ASSERT_EQ(monitor.start(), 0);
  ASSERT_TRUE(aro::test::wait_for([&] { return monitor.passes() > 0; }));
  EXPECT_FALSE(monitor.published_address().empty());
  // The worker now blocks on netlink; stop must wake it and join it.
  EXPECT_EQ(monitor.stop(0), 0);
  ASSERT_EQ(monitor.start(), 0);
  // The count runs on across a restart and the first run left at least one pass, hence more than 1
  // here.
  ASSERT_TRUE(aro::test::wait_for([&] { return monitor.passes() > 1; }));
  EXPECT_EQ(monitor.stop(0), 0);
}

}  // namespace
