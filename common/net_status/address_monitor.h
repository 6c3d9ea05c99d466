#pragma once
// Watches the machine's network adapters: whether the machine has a usable
// address (the internet status), which IPv4 address to publish in the
// accelerator's peer block, and the offset between the product server's
// clock and ours.
//
// The monitor runs on its own pump ("addr_mon", one worker). Each pass
// reads the adapter list, publishes the chosen address, calls the
// subscribers when the status changed, then waits for the next change of
// the address table and pauses (2000 ms) before the next pass. stop() ends
// the wait and joins the worker; start() after stop() runs the monitor
// again.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/module/module.h"
#include "common/module/singleton.h"
#include "common/platform/netlink_monitor.h"
#include "common/platform/network_adapters.h"

namespace bo::common {

class Mpm;
class PeerShareBlock;

class Address_Monitor : public Module, public Singleton<Address_Monitor> {
 public:
  enum Status : int { UP = 1, DOWN = 3 };

  // One adapter of the list: its first address and mask, dotted.
  struct Adapter {
    std::string address;
    std::string mask;
  };

  using Listener = std::function<void()>;
  using Adapter_Reader = std::function<bool(std::vector<bo::platform::Network_Adapter>*)>;

  Address_Monitor();
  ~Address_Monitor() override;

  int init(std::intptr_t p1, std::intptr_t p2) override;
  int fini() override;
  int start() override;
  int stop(int flag) override;
  int run() override;
  int reserved() override;

  // 1 (up) or 3 (down); 1 until the first pass says otherwise.
  virtual int status() const;
  // Local time plus the clock offset, in seconds since 1970.
  virtual int64_t server_time() const;
  // The offset becomes the low 32 bits of t minus those of the local time.
  virtual void set_server_time(int64_t t);
  // Subscribers are called in order on the monitor's thread when the status
  // changes; they hand longer work to their own pumps.
  virtual void subscribe(Listener listener);
  // Server time minus local time, in seconds.
  virtual int clock_offset() const;

  // Replacements for tests and stand-ins; set before start().
  void set_change_source(std::unique_ptr<bo::platform::Address_Change_Source> source);
  void set_adapter_reader(Adapter_Reader reader);
  void set_pause_ms(int pause_ms);
  void set_peer_block(PeerShareBlock* block);

  // The address of the last pass ("0.0.0.0" when no adapter qualified,
  // empty before the first pass) and the number of passes made.
  std::string published_address() const;
  int passes() const { return passes_.load(); }

  // The adapters that count, in the system's order.
  static std::vector<Adapter> adapter_list(
      const std::vector<bo::platform::Network_Adapter>& adapters);
  // The first public address, else the last usable one, else empty.
  static std::string choose_published(const std::vector<Adapter>& list);

 private:
  void loop();
  void pass();
  // Waits for the stop request at most pause_ms; true when stopping.
  bool pause(int pause_ms);

  std::atomic<int> status_{UP};
  std::atomic<int> clock_offset_{0};
  std::atomic<int> passes_{0};
  std::atomic<bool> stopping_{false};
  std::vector<Listener> subscribers_;
  std::unique_ptr<Mpm> pump_;
  std::unique_ptr<bo::platform::Address_Change_Source> source_;
  Adapter_Reader reader_;
  PeerShareBlock* block_ = nullptr;
  int pause_ms_ = 2000;
  std::string published_;
  mutable std::mutex lock_;
  std::condition_variable stop_signal_;
};

}  // namespace bo::common
