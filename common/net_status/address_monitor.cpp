/*
 * Runs one loop on a pump worker that reads the adapters, sets the status, publishes an address
 * and then waits for the next change. start() makes the pump and hands it the loop; stop() raises
 * the flag, interrupts the wait and joins the worker. lock_ guards the settings, the pump and the
 * published text, and is released while the reader, the listeners and the join run, since the loop
 * itself needs it. Status, offset and pass count are atomics read without it.
 */
#include "common/net_status/address_monitor.h"

#include <chrono>
#include <ctime>

#include "common/log/log_manager.h"
#include "common/net_status/adapter_filter.h"
#include "common/net_status/ip_address_class.h"
#include "common/peer/peer_share_block.h"
#include "common/pump/mpm.h"
#include "common/version/version.h"

namespace bo::common {
namespace {

// When the change source cannot wait, the adapters are read again after
// this long instead.
constexpr int FALLBACK_POLL_MS = 30000;

int64_t local_time() { return static_cast<int64_t>(std::time(nullptr)); }

}  // namespace

Address_Monitor::Address_Monitor() : reader_(bo::platform::read_network_adapters) {
  // The block the loop writes to must outlive this object at exit: made
  // first, it is destroyed last.
  PeerShareBlock::instance();
}

Address_Monitor::~Address_Monitor() { stop(0); }

int Address_Monitor::init(std::intptr_t, std::intptr_t) { return 0; }

int Address_Monitor::fini() { return 0; }

int Address_Monitor::run() { return 0; }

int Address_Monitor::reserved() { return 0; }

void Address_Monitor::set_change_source(
    std::unique_ptr<bo::platform::Address_Change_Source> source) {
  std::lock_guard<std::mutex> guard(lock_);
  source_ = std::move(source);
}

void Address_Monitor::set_adapter_reader(Adapter_Reader reader) {
  std::lock_guard<std::mutex> guard(lock_);
  reader_ = std::move(reader);
}

void Address_Monitor::set_pause_ms(int pause_ms) {
  std::lock_guard<std::mutex> guard(lock_);
  pause_ms_ = pause_ms;
}

void Address_Monitor::set_peer_block(PeerShareBlock* block) {
  std::lock_guard<std::mutex> guard(lock_);
  block_ = block;
}

void Address_Monitor::subscribe(Listener listener) {
  std::lock_guard<std::mutex> guard(lock_);
  subscribers_.push_back(std::move(listener));
}

int Address_Monitor::status() const { return status_.load(); }

int Address_Monitor::clock_offset() const { return clock_offset_.load(); }

int64_t Address_Monitor::server_time() const { return local_time() + clock_offset_.load(); }

void Address_Monitor::set_server_time(int64_t t) {
  // Unsigned arithmetic: the difference wraps instead of overflowing.
  uint32_t offset = static_cast<uint32_t>(t) - static_cast<uint32_t>(local_time());
  // With t = 1000 and a local time of 1010 the difference wraps to 4294967286, which is stored as
  // -10.
  clock_offset_.store(static_cast<int32_t>(offset));
}

std::string Address_Monitor::published_address() const {
  std::lock_guard<std::mutex> guard(lock_);
  return published_;
}

std::vector<Address_Monitor::Adapter> Address_Monitor::adapter_list(
    const std::vector<bo::platform::Network_Adapter>& adapters) {
  std::vector<Adapter> list;
  for (const auto& a : adapters) {
    if (!bo::utils::adapter_passes(a, bo::utils::SKIP_ADAPTER_TYPES |
                                          bo::utils::SKIP_ADAPTER_DESCRIPTIONS |
                                          bo::utils::SKIP_ADAPTERS_WITHOUT_ADDRESS)) {
      continue;
    }
    list.push_back({a.address, a.mask});
  }
  return list;
}

std::string Address_Monitor::choose_published(const std::vector<Adapter>& list) {
  std::string chosen;
  for (const auto& a : list) {
    if (!bo::utils::is_usable_ip(a.address)) continue;
    chosen = a.address;
    if (bo::utils::is_public_ip(a.address)) break;
  }
  return chosen;
}

int Address_Monitor::start() {
  std::lock_guard<std::mutex> guard(lock_);
  if (state() == STARTING) return 0;
  if (!source_) source_ = std::make_unique<bo::platform::Netlink_Monitor>();
  source_->reset();
  // Cleared before the dispatch, or a loop started after a stop() would end at once.
  stopping_ = false;
  try {
    auto pump = std::make_unique<Mpm>(1);
    if (pump->prepare(1, 1, 1, "addr_mon") != 0 || pump->start() != 0) {
      bo_log(LM_ERROR, "Address_Monitor::start: %s\n", "the pump cannot be started");
      return -1;
    }
    // The loop's first step takes lock_, held here, so it goes no further until the pump and the
    // state are set.
    if (pump->dispatch([this] { loop(); }) != 0) {
      pump->stop(1);
      pump->fini();
      return -1;
    }
    pump_ = std::move(pump);
  } catch (...) {
    bo_log(LM_ERROR, "Address_Monitor::start: %s\n", "the pump cannot be started");
    return -1;
  }
  set_state(STARTING);
  return 0;
}

int Address_Monitor::stop(int) {
  std::unique_ptr<Mpm> pump;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (!pump_) {
      if (state() == STARTING) set_state(STOPPING);
      return 0;
    }
    set_state(STOPPING);
    // Set under lock_, so pause() cannot test the flag, miss the change and then sleep through the
    // notification.
    stopping_ = true;
    if (source_) source_->interrupt();
    // Taken out under the lock and joined outside it: the worker needs lock_ in pass() and
    // pause(), so joining with it held could wait for ever.
    pump = std::move(pump_);
  }
  stop_signal_.notify_all();
  // The loop has been told to end; wait for it.
  int result = pump->stop(1);
  pump->fini();
  return result;
}

bool Address_Monitor::pause(int pause_ms) {
  std::unique_lock<std::mutex> guard(lock_);
  stop_signal_.wait_for(guard, std::chrono::milliseconds(pause_ms),
                        [this] { return stopping_.load(); });
  return stopping_;
}

void Address_Monitor::pass() {
  std::vector<bo::platform::Network_Adapter> adapters;
  Adapter_Reader reader;
  PeerShareBlock* block;
  {
    std::lock_guard<std::mutex> guard(lock_);
    reader = reader_;
    block = block_ ? block_ : &PeerShareBlock::instance();
  }
  // The first pass compares with the initial UP, so subscribers hear of it only when the machine
  // is down.
  int before = status_.load();
  bool ok = false;
  try {
    ok = reader && reader(&adapters);
  } catch (...) {
    ok = false;
  }
  // A reader that is unset, fails or throws counts as no adapters, which makes the status DOWN.
  std::vector<Adapter> list = ok ? adapter_list(adapters) : std::vector<Adapter>();
  std::string text = "0.0.0.0";
  if (list.empty()) {
    status_ = DOWN;
  } else {
    status_ = UP;
    std::string chosen = choose_published(list);
    if (!chosen.empty()) text = chosen;
    // Only a block this process has mapped already; the monitor never opens it.
    Version parts;
    if (block->is_mapped() && parts.parse(text) == 0) {
      const uint16_t address[4] = {parts.major, parts.minor, parts.build, parts.revision};
      block->set_address(address);
    }
  }
  std::vector<Listener> subscribers;
  {
    std::lock_guard<std::mutex> guard(lock_);
    published_ = text;
    // Copied so the listeners run without lock_, which is not recursive: one may call subscribe()
    // or published_address().
    if (status_.load() != before) subscribers = subscribers_;
  }
  ++passes_;
  for (auto& listener : subscribers) {
    try {
      listener();
    } catch (const std::exception& e) {
      bo_log(LM_ERROR, "Address_Monitor::loop: subscriber failed: %s\n", e.what());
    } catch (...) {
      bo_log(LM_ERROR, "Address_Monitor::loop: %s\n", "subscriber failed");
    }
  }
}

void Address_Monitor::loop() {
  bo::platform::Address_Change_Source* source;
  int pause_ms;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // A bare pointer kept for the whole loop: the source must not be replaced while the monitor
    // runs.
    source = source_.get();
    pause_ms = pause_ms_;
  }
  while (!stopping_) {
    pass();
    int change = source->wait_for_change();
    // Zero ends the loop, a negative value makes this round wait for the timed reread, and a
    // positive one leads to the usual pause.
    if (change == 0 || stopping_) break;
    if (change < 0) {
      bo_log(LM_WARNING, "Address_Monitor::loop: %s\n",
             "no change notification; reading the adapters periodically");
      if (pause(FALLBACK_POLL_MS)) break;
      continue;
    }
    if (pause(pause_ms)) break;
  }
}

}  // namespace bo::common
