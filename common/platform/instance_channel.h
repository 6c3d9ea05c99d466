#pragma once
// The single-instance channel: one exclusive lock file tells whether the
// program already runs, and a Unix-domain socket beside it carries the
// command text of a second start to the running instance.
//
// Both live in $XDG_RUNTIME_DIR when that is a folder of the user's own
// that nobody else may enter, otherwise in the data folder's "temp" (also
// when the socket path would be too long). A frame is the code and the
// length (32-bit little-endian each) followed by the bytes; the receiver
// answers one 32-bit 0 once it has taken the text, and only then has the
// text arrived. A sender that gives up shuts its reading side first, so the
// receiver's answer fails and it drops the text: a text is either answered
// and run, or dropped with a log line, never run after its sender said it
// was not delivered. The receiver accepts only peers of its own user and frames
// up to a size cap, serves several peers at once with a deadline each (so
// a silent peer holds up nobody), and only the process holding the lock may
// replace a stale socket file.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bo::platform {

// The folder of the lock file and the socket (created, mode 0700, when it
// is the data folder's "temp").
std::string instance_channel_folder();
// "<folder>/<name>.lock" and "<folder>/<name>.sock".
std::string instance_lock_path(const std::string& name);
std::string instance_socket_path(const std::string& name);

class Instance_Lock {
 public:
  Instance_Lock() = default;
  Instance_Lock(const Instance_Lock&) = delete;
  Instance_Lock& operator=(const Instance_Lock&) = delete;
  ~Instance_Lock();

  // 0 when this object now holds the lock; -1 when another holder has it
  // or the lock file cannot be opened. Holding it already gives 0.
  int lock(const std::string& name);
  // Releases the lock; 0 (also when nothing was held).
  int unlock();
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// True when some object of this process holds the named lock (whichever
// deliverable of the process took it).
bool instance_lock_held_by_this_process(const std::string& name);

enum Send_Result : int {
  SEND_TAKEN = 0,         // the running instance answered: it has the frame
  SEND_NO_LISTENER = -1,  // nothing listens on the socket
  SEND_NO_ANSWER = -2,    // connected, but no answer came (the frame is not known to be taken)
  SEND_BUSY = -3,         // the listener took no new connection within the time-out
};

// Sends one frame to the running instance and waits at most timeout_ms in
// all (for room in a full listen queue, the writing and the answer).
int send_to_running_instance(const std::string& name, uint32_t code, const void* data,
                             uint32_t length, int timeout_ms);

class Instance_Listener {
 public:
  // Called on the listener's thread for every frame taken.
  using Handler = std::function<void(uint32_t code, std::string bytes)>;
  static constexpr uint32_t MAX_FRAME_BYTES = 1u << 20;
  // A peer must deliver its whole frame within this time of connecting.
  static constexpr int PEER_TIMEOUT_MS = 2000;
  // Peers served at once; a new one beyond this pushes out the oldest.
  static constexpr std::size_t MAX_PEERS = 32;

  Instance_Listener() = default;
  Instance_Listener(const Instance_Listener&) = delete;
  Instance_Listener& operator=(const Instance_Listener&) = delete;
  ~Instance_Listener();

  // Serves the named socket on an own thread. -1 when this process does
  // not hold the named lock, when already listening, or when the socket
  // cannot be set up.
  int start(const std::string& name, Handler handler);
  // Stops serving, removes the socket file and joins the thread. The
  // handler must not wait for a stop() running on another thread.
  void stop();
  bool listening() const { return listen_fd_ >= 0; }

 private:
  struct Peer;
  void serve();
  void accept_peers(std::vector<Peer>& peers);
  // Reads what peer sent; false when it is done with (answered or dropped).
  bool read_peer(Peer& peer);

  Handler handler_;
  std::string socket_path_;
  int listen_fd_ = -1;
  int wake_fd_ = -1;
  std::thread thread_;
  std::atomic<std::thread::id> serving_thread_{};
  std::mutex lock_;
};

}  // namespace bo::platform
