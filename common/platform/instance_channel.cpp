/*
 * Lets one process hold a named flock and serve a Unix-domain socket, and lets other processes
 * hand it frames through that socket. A process takes the lock first, because the listener's start
 * looks for that lock in /proc/locks before it replaces the socket file. One thread then polls the
 * listening socket, an eventfd and the connected peers, gathers each frame piece by piece, answers
 * it and runs the handler. The sending side works against a single deadline, and its result code
 * records how far it got. Descriptors are non-blocking while frames move, so the waiting happens
 * in poll, where the time left can be applied.
 */
#include "common/platform/instance_channel.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "common/log/log_manager.h"
#include "common/platform/runtime_folder.h"

namespace bo::platform {
namespace {

using Clock = std::chrono::steady_clock;

// Counts the terminating NUL too, so a path must be shorter than this, not equal to it.
constexpr std::size_t SOCKET_PATH_ROOM = sizeof(sockaddr_un{}.sun_path);

// Shifting fixes the byte order whatever the host uses: 258 (0x102) is written as 02 01 00 00.
void put_u32(unsigned char* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(value >> (8 * i));
}

uint32_t get_u32(const unsigned char* in) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | in[i];
  return value;
}

// Never negative, since poll would take a negative time as "wait without limit". Parts of a
// millisecond are cut off, so 0 can come back just before the deadline.
int remaining_ms(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits for the descriptor to become ready; false on time-out or error.
bool wait_ready(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    int n = poll(&p, 1, remaining_ms(deadline));
    // A hang-up or error counts as ready, so that the caller's next send or recv meets the
    // condition and reports it.
    if (n > 0) return (p.revents & (events | POLLHUP | POLLERR)) != 0;
    if (n == 0) return false;
    // After a signal the loop polls again with the time left until the same deadline, so signals
    // do not stretch the wait.
    if (errno != EINTR) return false;
  }
}

// Tries to send first and polls only when the socket is full, so the deadline matters only once
// progress stops. On false, part of the data may already have gone out.
bool write_all(int fd, const void* data, std::size_t size, Clock::time_point deadline) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error; without it SIGPIPE could
    // end the process.
    ssize_t n = send(fd, p, size, MSG_NOSIGNAL);
    if (n > 0) {
      p += n;
      size -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait_ready(fd, POLLOUT, deadline))
      continue;
    return false;
  }
  return true;
}

// True only when all size bytes came; a peer that closes earlier gives false. With a deadline of
// now it still collects what is already queued, because recv is tried before any wait.
bool read_all(int fd, void* data, std::size_t size, Clock::time_point deadline) {
  char* p = static_cast<char*>(data);
  while (size > 0) {
    ssize_t n = recv(fd, p, size, 0);
    if (n > 0) {
      p += n;
      size -= static_cast<std::size_t>(n);
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    if ((errno == EAGAIN || errno == EWOULDBLOCK) && wait_ready(fd, POLLIN, deadline)) continue;
    return false;
  }
  return true;
}

bool make_address(const std::string& path, sockaddr_un* address) {
  if (path.size() >= SOCKET_PATH_ROOM) return false;
  std::memset(address, 0, sizeof(*address));
  address->sun_family = AF_UNIX;
  std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
  return true;
}

}  // namespace

// The 17 bytes kept back cover the slash, ".sock", the NUL and a name of up to 10 characters (1 +
// 5 + 1 + 10).
std::string instance_channel_folder() {
  // The longest file name placed here is "<name>.sock"; keep room for it.
  return private_runtime_folder(SOCKET_PATH_ROOM - 17);
}

std::string instance_lock_path(const std::string& name) {
  return instance_channel_folder() + "/" + name + ".lock";
}

std::string instance_socket_path(const std::string& name) {
  return instance_channel_folder() + "/" + name + ".sock";
}

Instance_Lock::~Instance_Lock() { unlock(); }

// The flock belongs to the open file description, so a second Instance_Lock in the same process is
// refused just like another process. LOCK_NB makes that refusal immediate, and it is not logged.
int Instance_Lock::lock(const std::string& name) {
  if (fd_ >= 0) return 0;
  std::string path = instance_lock_path(name);
  // Never through a link: that would create or lock a file elsewhere.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    bo_log(bo::common::LM_ERROR, "Instance_Lock::lock: cannot open %s: %s\n", path.c_str(),
           std::strerror(errno));
    return -1;
  }
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    close(fd);
    return -1;
  }
  fd_ = fd;
  return 0;
}

// Closing the descriptor releases the flock. The lock file stays on disk: were it unlinked,
// another process could lock a new file of that name while someone still held the old inode.
int Instance_Lock::unlock() {
  if (fd_ < 0) return 0;
  close(fd_);
  fd_ = -1;
  return 0;
}

// Trying the flock again would show only that somebody holds it, not who. So the lock is looked up
// by owner pid and by the file's device and inode.
bool instance_lock_held_by_this_process(const std::string& name) {
  struct stat st {};
  if (stat(instance_lock_path(name).c_str(), &st) != 0) return false;
  // Every flock of the system is listed with its owner and the file's
  // device and inode: "1: FLOCK  ADVISORY  WRITE 1234 08:01:56789 0 EOF".
  std::ifstream locks("/proc/locks");
  std::string line;
  const long own_pid = static_cast<long>(getpid());
  while (std::getline(locks, line)) {
    if (line.find("->") != std::string::npos) continue;  // a waiter, not a holder
    std::istringstream words(line);
    std::string index, kind, mode, access, pid, file;
    if (!(words >> index >> kind >> mode >> access >> pid >> file)) continue;
    if (kind != "FLOCK" || access != "WRITE") continue;
    if (std::strtol(pid.c_str(), nullptr, 10) != own_pid) continue;
    unsigned major_id = 0, minor_id = 0;
    unsigned long inode = 0;
    // Device numbers are hexadecimal and the inode is decimal: "08:01:56789" gives major 8, minor
    // 1, inode 56789.
    if (std::sscanf(file.c_str(), "%x:%x:%lu", &major_id, &minor_id, &inode) != 3) continue;
    if (major_id == major(st.st_dev) && minor_id == minor(st.st_dev) && inode == st.st_ino)
      return true;
  }
  return false;
}

int send_to_running_instance(const std::string& name, uint32_t code, const void* data,
                             uint32_t length, int timeout_ms) {
  sockaddr_un address;
  if (!make_address(instance_socket_path(name), &address)) return SEND_NO_LISTENER;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms > 0 ? timeout_ms : 0);
  // A blocking connect waits, up to the send time-out, for room in a full
  // listen queue; a non-blocking one would fail at once and leave the
  // socket unconnected.
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return SEND_NO_LISTENER;
  // The result moves on with each stage reached, and every break leads to the one close below.
  int result = SEND_NO_LISTENER;
  do {
    // At least 1 ms, because a zero SO_SNDTIMEO means no time-out at all. 2500 ms becomes 2 s and
    // 500000 µs.
    const int wait_ms = std::max(remaining_ms(deadline), 1);
    timeval wait{wait_ms / 1000, (wait_ms % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof(wait));
    int connected;
    while ((connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address))) != 0 &&
           errno == EINTR && remaining_ms(deadline) > 0) {
    }
    if (connected != 0) {
      if (errno == EAGAIN || errno == EINPROGRESS || errno == EINTR) result = SEND_BUSY;
      break;
    }
    // From here the socket is non-blocking, so write_all and read_all wait in poll and keep to the
    // deadline instead of hanging in send or recv.
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
      result = SEND_BUSY;
      break;
    }
    result = SEND_NO_ANSWER;
    unsigned char header[8];
    put_u32(header, code);
    // Null data announces length 0, matching the body that is then not sent; otherwise the
    // listener would wait for bytes that never come.
    put_u32(header + 4, data ? length : 0);
    // A failed write leaves the frame incomplete, and the listener does not run an incomplete
    // frame.
    if (!write_all(fd, header, sizeof(header), deadline)) break;
    if (data && length && !write_all(fd, data, length, deadline)) break;
    unsigned char answer[4];
    if (read_all(fd, answer, sizeof(answer), deadline)) {
      result = SEND_TAKEN;
      break;
    }
    // Giving up: once the reading side is shut, the running instance can
    // no longer answer and drops the text instead of running it; an answer
    // that came before still counts.
    shutdown(fd, SHUT_RD);
    if (read_all(fd, answer, sizeof(answer), Clock::now())) result = SEND_TAKEN;
  } while (false);
  close(fd);
  return result;
}

Instance_Listener::~Instance_Listener() { stop(); }

int Instance_Listener::start(const std::string& name, Handler handler) {
  std::lock_guard<std::mutex> guard(lock_);
  if (listen_fd_ >= 0 || !handler) return -1;
  // This check must come before the unlink below, which would otherwise take the socket file away
  // from a running instance.
  if (!instance_lock_held_by_this_process(name)) {
    bo_log(bo::common::LM_WARNING,
           "Instance_Listener::start: another instance owns the channel, not listening\n");
    return -1;
  }
  std::string path = instance_socket_path(name);
  sockaddr_un address;
  if (!make_address(path, &address)) return -1;
  // Only the lock holder gets here, so a socket file left by a dead
  // instance can go.
  unlink(path.c_str());
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      chmod(path.c_str(), 0600) != 0 || listen(fd, SOMAXCONN) != 0) {
    bo_log(bo::common::LM_ERROR, "Instance_Listener::start: cannot serve %s: %s\n", path.c_str(),
           std::strerror(errno));
    close(fd);
    unlink(path.c_str());
    return -1;
  }
  // The serving thread may sit in poll without a time limit; this descriptor is how stop() gets it
  // out.
  int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) {
    close(fd);
    unlink(path.c_str());
    return -1;
  }
  // These members are set before the thread starts, because serve() reads them without taking
  // lock_.
  handler_ = std::move(handler);
  socket_path_ = path;
  listen_fd_ = fd;
  wake_fd_ = wake;
  thread_ = std::thread([this] { serve(); });
  return 0;
}

void Instance_Listener::stop() {
  // Tested before lock_ is taken: a thread cannot join itself, and another stop() may hold lock_
  // while it joins this thread.
  if (serving_thread_.load() == std::this_thread::get_id()) {
    // Asked from the handler: end the loop; a later stop() or the
    // destructor joins the thread.
    uint64_t one = 1;
    (void)!write(wake_fd_, &one, sizeof(one));
    return;
  }
  std::lock_guard<std::mutex> guard(lock_);
  if (listen_fd_ < 0) return;
  uint64_t one = 1;
  (void)!write(wake_fd_, &one, sizeof(one));
  // Joined before the descriptors are closed, since serve() uses them until it returns.
  if (thread_.joinable()) thread_.join();
  close(listen_fd_);
  close(wake_fd_);
  listen_fd_ = -1;
  wake_fd_ = -1;
  unlink(socket_path_.c_str());
  socket_path_.clear();
}

// The reading state of one connection, kept between polls. Once header_bytes reaches 8, bytes is
// sized to the announced length and body_bytes counts how much of it has arrived.
struct Instance_Listener::Peer {
  int fd = -1;
  Clock::time_point deadline;
  unsigned char header[8] = {};
  std::size_t header_bytes = 0;
  std::string bytes;
  std::size_t body_bytes = 0;
};

void Instance_Listener::serve() {
  serving_thread_.store(std::this_thread::get_id());
  std::vector<Peer> peers;
  const auto drop = [](Peer& peer) {
    close(peer.fd);
    peer.fd = -1;
  };
  for (;;) {
    // Slots 0 and 1 are fixed, and peers[i] sits in slot 2 + i. That match must hold until the
    // read loop is done, so dropped peers are only marked with fd -1 and erased later, and new
    // ones are accepted last.
    std::vector<pollfd> fds = {{listen_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    int wait_ms = -1;
    for (const Peer& peer : peers) {
      fds.push_back({peer.fd, POLLIN, 0});
      const int left = remaining_ms(peer.deadline);
      // Sleeps until the nearest deadline: with 1500 ms and 300 ms left it waits 300. Without
      // peers it stays at -1, no limit.
      if (wait_ms < 0 || left < wait_ms) wait_ms = left;
    }
    int n = poll(fds.data(), fds.size(), wait_ms);
    if (n < 0 && errno != EINTR) break;
    // The eventfd is never read, so a stop request stays visible until this poll sees it. Peers
    // still waiting are then closed without an answer.
    if (n > 0 && fds[1].revents) break;
    for (std::size_t i = 0; n > 0 && i < peers.size(); ++i) {
      if (fds[2 + i].revents && !read_peer(peers[i])) drop(peers[i]);
    }
    const auto now = Clock::now();
    for (Peer& peer : peers) {
      if (peer.fd >= 0 && now >= peer.deadline) {
        bo_log(bo::common::LM_WARNING,
               "Instance_Listener::serve: a peer sent no whole frame in time, dropped\n");
        drop(peer);
      }
    }
    std::erase_if(peers, [](const Peer& peer) { return peer.fd < 0; });
    if (n > 0 && (fds[0].revents & POLLIN)) accept_peers(peers);
  }
  for (Peer& peer : peers) drop(peer);
}

// Takes connections until accept4 has no more to give, which relies on the listening socket being
// non-blocking.
void Instance_Listener::accept_peers(std::vector<Peer>& peers) {
  for (;;) {
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    ucred credentials{};
    socklen_t size = sizeof(credentials);
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
        credentials.uid != geteuid()) {
      bo_log(bo::common::LM_WARNING, "Instance_Listener::serve: peer of another user refused\n");
      close(fd);
      continue;
    }
    if (peers.size() >= MAX_PEERS) {
      bo_log(bo::common::LM_WARNING,
             "Instance_Listener::serve: %zu peers waiting, the oldest is dropped\n", peers.size());
      // New peers are appended and erasing keeps their order, so the front is the oldest.
      close(peers.front().fd);
      peers.erase(peers.begin());
    }
    Peer peer;
    peer.fd = fd;
    peer.deadline = Clock::now() + std::chrono::milliseconds(PEER_TIMEOUT_MS);
    peers.push_back(std::move(peer));
  }
}

// Reads until the socket runs dry (true, call again later) or the peer is finished (false, the
// caller closes it). A header arriving as 5 and then 3 bytes is completed across two calls.
bool Instance_Listener::read_peer(Peer& peer) {
  for (;;) {
    char* into;
    std::size_t want;
    if (peer.header_bytes < sizeof(peer.header)) {
      into = reinterpret_cast<char*>(peer.header) + peer.header_bytes;
      want = sizeof(peer.header) - peer.header_bytes;
    } else {
      into = peer.bytes.data() + peer.body_bytes;
      want = peer.bytes.size() - peer.body_bytes;
    }
    if (want > 0) {
      ssize_t n = recv(peer.fd, into, want, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
      if (n <= 0) return false;  // gone before its frame was whole
      if (peer.header_bytes < sizeof(peer.header)) {
        peer.header_bytes += static_cast<std::size_t>(n);
        if (peer.header_bytes < sizeof(peer.header)) continue;
        const uint32_t length = get_u32(peer.header + 4);
        // Checked before the buffer is allocated, so an announced length cannot claim more than
        // MAX_FRAME_BYTES.
        if (length > MAX_FRAME_BYTES) {
          bo_log(bo::common::LM_WARNING, "Instance_Listener::serve: frame of %u bytes refused\n",
                 length);
          return false;
        }
        peer.bytes.assign(length, '\0');
      } else {
        peer.body_bytes += static_cast<std::size_t>(n);
      }
      // A frame of length 0 passes straight on to the answer, as there is no body to wait for.
      if (peer.body_bytes < peer.bytes.size()) continue;
    }
    // Answered before it is run: a sender that gave up (and said so) has
    // shut its side, the answer fails, and the text is dropped, so a retry
    // cannot make it run twice.
    const unsigned char answer[4] = {0, 0, 0, 0};
    if (!write_all(peer.fd, answer, sizeof(answer),
                   Clock::now() + std::chrono::milliseconds(100))) {
      bo_log(bo::common::LM_WARNING,
             "Instance_Listener::serve: the sender gave up before its frame was taken, dropped\n");
      return false;
    }
    try {
      // Runs on the serving thread, so no other peer is read or accepted until it returns, while
      // their deadlines keep running. An exception is caught here because one leaving the thread
      // would terminate the process.
      handler_(get_u32(peer.header), std::move(peer.bytes));
    } catch (const std::exception& e) {
      bo_log(bo::common::LM_ERROR, "Instance_Listener::serve: handler failed: %s\n", e.what());
    } catch (...) {
      bo_log(bo::common::LM_ERROR, "Instance_Listener::serve: handler failed\n");
    }
    return false;
  }
}

}  // namespace bo::platform
