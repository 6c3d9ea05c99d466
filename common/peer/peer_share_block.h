#pragma once
// The shared block through which this system and the companion download
// accelerator meet: the accelerator's state, heartbeat, local proxy port
// and the machine's peer id, 4096 bytes in the layout of peer_block_layout.h.
//
// The block is a POSIX shared-memory object named by the deployment setting
// "peer_block_name" (default "/shmVelmarPeer"), owner-only. The first
// process that opens it fills it once from the accelerator's registry key;
// an opener that finds no other opener holding the block treats it as new,
// since the object itself outlives the processes that used it.
//
// Every operation is safe from any thread of the process; readers and
// writers in other processes take no lock, as the accelerator does not.

#include <cstdint>
#include <mutex>
#include <string>

#include "common/platform/shared_memory.h"
#include "common/version/version.h"

namespace bo::common {

// The accelerator's peer endpoint record (block offsets 78, 80 and 84).
struct Peer_Endpoint {
  uint16_t value = 0;
  uint32_t low = 0;
  uint32_t high = 0;
};

class PeerShareBlock {
 public:
  // The process's block, named by the deployment setting.
  static PeerShareBlock& instance();
  // Removes the process's block when this process made it and no other
  // process holds it (Shared_Memory::remove_if_made_here): for the end of
  // a process whose modules each hold the block.
  static bool remove_if_made_here();

  // A block of the given object name ("/name"); the lock file defaults to
  // Shared_Memory::default_lock_path(name).
  explicit PeerShareBlock(std::string name, std::string lock_path = {});
  ~PeerShareBlock();
  PeerShareBlock(const PeerShareBlock&) = delete;
  PeerShareBlock& operator=(const PeerShareBlock&) = delete;

  // Maps the block and fills it when no process has filled it yet: 0 when
  // it was mapped already, else the result of fill (1 filled by this call,
  // 0 filled before); -100000 - errno when the object can be neither opened
  // nor created; -200000 - errno when the view cannot be mapped (an object
  // shorter than 4096 bytes gives -200000 - EINVAL).
  int open();
  // 1 filled, 0 filled before by some process, -1 without a view or with a
  // size field below 4096.
  int fill();
  // Unmaps; always 0.
  int close();
  bool is_mapped() const;

  // Copies the peer id (20 bytes), the endpoint record and the accelerator
  // version; every output may be null. -1 without a view, else 0.
  int read_peer(uint8_t* peer_id_out, Peer_Endpoint* endpoint_out, Version* version_out = nullptr);

  // Opens, then offers the remote endpoint when it is set (address and
  // port), else "127.0.0.1" and the local proxy port when the accelerator
  // is ready. Returns endpoint_out's text ("" when endpoint_out is null), or
  // null with port 0 and empty texts when there is no endpoint.
  const char* endpoint_text(unsigned* port_out, std::string* host_out, std::string* endpoint_out);
  // Opens; the 16-bit value the accelerator publishes beside its second
  // time stamp (its local message port), 0 without a view.
  uint16_t stamp_tag();
  // The heartbeat is less than 5 seconds old (one in the future is not).
  bool is_fresh() const;
  bool is_fresh(int64_t now) const;
  // Fresh and one of the four ready flags set.
  bool is_ready() const;
  bool is_ready(int64_t now) const;
  // Opens; the local proxy port when the accelerator is ready (or only
  // fresh, without require_ready), else 0.
  unsigned local_port(bool require_ready);
  // 0 <= now - second time stamp < seconds.
  bool is_recent(int seconds) const;
  bool is_recent(int seconds, int64_t now) const;
  // The accelerator holds its lock file ("eboacc.lock" beside the block's).
  static bool accelerator_running();
  // "-", or the selected short text (1 or 2) when it is not empty.
  void short_text(int which, std::string* out) const;

  // Setters of the fields the accelerator maintains; -1 without a view,
  // else 0. Nothing in this system calls them but tests and stand-ins.
  int set_heartbeat(int64_t time, int32_t transfer_count);
  int set_totals(uint64_t first, uint64_t second, uint32_t tag);
  int set_values(uint32_t at_70, uint32_t at_74);
  int set_position(uint32_t position);
  int set_state(uint32_t state);
  int set_remote_endpoint(const uint16_t address[4], uint16_t port);
  int set_peer_endpoint(const Peer_Endpoint& endpoint);
  int set_peer_id(const uint8_t peer_id[20], int64_t writer_pid);
  int set_version(const Version& version);
  int set_second_version(const Version& version);
  // The machine's IPv4 address, one octet in each part (the address
  // monitor's field).
  int set_address(const uint16_t address[4]);
  int set_local_port(uint16_t tag, uint16_t port);
  int set_second_stamp(int64_t time, uint16_t tag, uint16_t value);
  // Cut just after the second "|" when that comes within 30 bytes, else at
  // 30 bytes; ended by two NULs.
  int set_short_text(int which, const std::string& text);

  const std::string& name() const { return name_; }

 private:
  int fill_locked();
  void prepare_view(unsigned char* view, bool fresh);
  bool is_fresh_locked(int64_t now) const;
  bool is_ready_locked(int64_t now) const;
  // Runs the writes under the lock; -1 without a view, else 0.
  template <typename Writes>
  int write_fields(const Writes& writes) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!view_) return -1;
    writes();
    return 0;
  }

  std::string name_;
  std::string lock_path_;
  bo::platform::Shared_Memory memory_;
  unsigned char* view_ = nullptr;
  mutable std::mutex lock_;
};

}  // namespace bo::common
