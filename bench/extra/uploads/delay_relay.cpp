/*
 * Relays local TCP connections to a target port and holds each piece of data back for a fixed
 * time. An acceptor thread pairs every client it takes with a new connection to the target and
 * keeps the two as a Pipe. A Pipe runs two Directions, each with a reader thread that stamps and
 * queues data and a writer thread that sends it when due. The two threads share a queue, a byte
 * count and end flags under one lock. stop() must end the acceptor before it takes the pipes down,
 * so that none is added behind it.
 */
#include "bench/extra/uploads/delay_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <string>

namespace upload_bench {

using Clock = std::chrono::steady_clock;

namespace {

// Returns a connected socket that the caller must close, or -1. TCP_NODELAY keeps the kernel from
// holding small writes back, which would add to the delay being simulated.
int connect_local(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// send may take only part of the data, so it repeats until all is gone. MSG_NOSIGNAL turns a
// broken connection into an error return instead of a SIGPIPE that would end the process.
bool write_all(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// One direction: a reader that stamps what arrives and a writer that hands
// it on once its time has come.
class Direction {
 public:
  Direction(int from, int to, std::chrono::milliseconds delay, std::size_t window)
      : from_(from), to_(to), delay_(delay), window_(window) {}

  void start() {
    reader_ = std::thread([this] { read_loop(); });
    writer_ = std::thread([this] { write_loop(); });
  }
  void join() {
    if (reader_.joinable()) reader_.join();
    if (writer_.joinable()) writer_.join();
  }

 private:
  struct Chunk {
    Clock::time_point due;
    std::string bytes;
  };

  void read_loop() {
    std::string buffer(64 * 1024, '\0');
    for (;;) {
      {
        std::unique_lock<std::mutex> guard(lock_);
        // Room is tested before the read, so the read that follows may carry the count past the
        // window by less than one 64 KiB buffer. While this waits nothing is received, and TCP's
        // own flow control slows the sender.
        room_.wait(guard, [this] { return queued_ < window_ || closed_; });
        if (closed_) break;
      }
      const ssize_t n = ::recv(from_, buffer.data(), buffer.size(), 0);
      if (n < 0 && errno == EINTR) continue;
      std::lock_guard<std::mutex> guard(lock_);
      if (n <= 0) {
        ended_ = true;
        ready_.notify_all();
        break;
      }
      // The due time counts from arrival, not from the previous send. With a 20 ms delay, pieces
      // arriving at 0 and 1 ms leave at 20 and 21 ms, so the delay adds latency without spacing
      // the data out.
      queue_.push_back({Clock::now() + delay_, buffer.substr(0, static_cast<std::size_t>(n))});
      queued_ += static_cast<std::size_t>(n);
      ready_.notify_all();
    }
  }

  void write_loop() {
    for (;;) {
      Chunk chunk;
      {
        std::unique_lock<std::mutex> guard(lock_);
        ready_.wait(guard, [this] { return !queue_.empty() || ended_ || closed_; });
        // An ended stream still drains: the loop leaves on an empty queue, not as soon as the
        // reader reports the end.
        if (closed_ || queue_.empty()) break;
        const Clock::time_point due = queue_.front().due;
        // Each chunk gets the same delay, so the front one is always due first. The predicate
        // keeps the reader's notifications from cutting the wait short.
        if (ready_.wait_until(guard, due, [this] { return closed_; })) break;
        chunk = std::move(queue_.front());
        queue_.pop_front();
      }
      const bool written = write_all(to_, chunk.bytes.data(), chunk.bytes.size());
      std::lock_guard<std::mutex> guard(lock_);
      // Bytes count against the window until they are written, including the chunk this thread has
      // already taken off the queue.
      queued_ -= chunk.bytes.size();
      room_.notify_all();
      if (!written) {
        closed_ = true;
        break;
      }
    }
    // The end of the stream follows the last byte, as late as it.
    ::shutdown(to_, SHUT_WR);
    ::shutdown(from_, SHUT_RD);
    std::lock_guard<std::mutex> guard(lock_);
    // Releases a reader waiting for room; one blocked in recv is woken by the shutdown of its
    // socket above.
    closed_ = true;
    room_.notify_all();
  }

  const int from_, to_;
  const std::chrono::milliseconds delay_;
  const std::size_t window_;
  std::mutex lock_;
  std::condition_variable ready_, room_;
  std::deque<Chunk> queue_;
  std::size_t queued_ = 0;
  bool ended_ = false;
  bool closed_ = false;
  std::thread reader_, writer_;
};

}  // namespace

struct Delay_Relay::Pipe {
  Pipe(int client, int server, std::chrono::milliseconds delay, std::size_t window)
      : client_fd(client),
        server_fd(server),
        up(client, server, delay, window),
        down(server, client, delay, window) {
    up.start();
    down.start();
  }
  // Shutting both sockets down wakes blocked reads and makes further writes fail, so the joins can
  // finish. The descriptors are closed only after that, since a closed number could be reused
  // while a thread still held it.
  ~Pipe() {
    ::shutdown(client_fd, SHUT_RDWR);
    ::shutdown(server_fd, SHUT_RDWR);
    up.join();
    down.join();
    ::close(client_fd);
    ::close(server_fd);
  }
  int client_fd, server_fd;
  Direction up, down;
};

Delay_Relay::Delay_Relay(uint16_t target_port, std::chrono::milliseconds one_way,
                         std::size_t window_bytes)
    : target_port_(target_port), one_way_(one_way), window_bytes_(window_bytes) {}

Delay_Relay::~Delay_Relay() { stop(); }

bool Delay_Relay::start() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // The port was left at 0, so the kernel picks a free one and getsockname reads it back. On
  // failure the socket stays in listener_ for stop() to close.
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(listener_, 64) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    return false;
  }
  port_ = ntohs(a.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
  return true;
}

void Delay_Relay::accept_loop() {
  for (;;) {
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      if (errno == EINTR) continue;
      return;
    }
    const int one = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const int server = connect_local(target_port_);
    if (server < 0) {
      ::close(client);
      continue;
    }
    std::lock_guard<std::mutex> guard(lock_);
    // A connection can be accepted just as stop() begins. The flag is read under the same lock
    // that guards pipes_, so such a late pair is closed here instead of being kept.
    if (stopping_) {
      ::close(client);
      ::close(server);
      return;
    }
    pipes_.push_back(std::make_unique<Pipe>(client, server, one_way_, window_bytes_));
  }
}

void Delay_Relay::stop() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Makes a second call harmless, as when the destructor follows an explicit stop().
    if (stopping_) return;
    stopping_ = true;
  }
  // The shutdown makes the blocked accept4 fail, which ends the acceptor; the descriptor is closed
  // only once that thread has been joined.
  if (listener_ >= 0) ::shutdown(listener_, SHUT_RDWR);
  if (acceptor_.joinable()) acceptor_.join();
  if (listener_ >= 0) ::close(listener_);
  std::vector<std::unique_ptr<Pipe>> pipes;
  {
    std::lock_guard<std::mutex> guard(lock_);
    pipes.swap(pipes_);
  }
  // Destroys the pipes outside the lock, because each destructor waits for four threads.
  pipes.clear();
}

}  // namespace upload_bench
