/*
 * Relays TCP connections from a loopback port to a target port through one accepting thread and
 * one pump thread per connection. The accept loop pairs each client with a fresh connection to the
 * target, or resets it when the line is down, and the pump moves bytes until an end closes or the
 * line drops. A cut just shuts the sockets down; the pump then wakes, closes them and marks its
 * pair done, and the accept loop joins and erases it later. lock_ guards the pairs, pace_lock_ the
 * shared rate, and turn_lock_ the order of held requests.
 */
#include "tests/support/flapping_relay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace aro::test {
namespace {

// Bounds how long a thread sits in poll before it looks at ending_ again.
constexpr int POLL_MS = 200;
constexpr int PACE_SLICE_MS = 20;

// Closed with a reset, as a connection the line lost.
void reset(int fd) {
  if (fd < 0) return;
  // Linger on with zero seconds makes close discard unsent data and send a reset instead of an
  // orderly end.
  linger hard{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  ::close(fd);
}

// send may take part of the data, so the loop goes on from where it stopped. MSG_NOSIGNAL turns a
// vanished peer into an error return; otherwise SIGPIPE could end the whole process.
bool write_all(int fd, const char* data, std::size_t length) {
  while (length > 0) {
    const ssize_t n = ::send(fd, data, length, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

int connect_loopback(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

Flapping_Relay::Flapping_Relay(uint16_t target_port) : target_port_(target_port) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof at;
  // The port was left 0, so bind picks a free one and getsockname reads it back. On a failure
  // port_ stays 0 and no thread starts; the destructor closes whatever was opened.
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
      ::listen(listener_, 64) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &length) != 0 ||
      ::pipe2(wake_, O_CLOEXEC) != 0) {
    return;
  }
  port_ = ntohs(at.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

Flapping_Relay::~Flapping_Relay() {
  ending_ = true;
  if (wake_[1] >= 0) (void)!::write(wake_[1], "x", 1);
  // The acceptor ends first, so no pair can be added while the pumps are cut and joined. The joins
  // run without lock_, because each pump takes it on its way out.
  if (acceptor_.joinable()) acceptor_.join();
  cut_all();
  for (Pair& p : pairs_) {
    if (p.pump.joinable()) p.pump.join();
  }
  if (listener_ >= 0) ::close(listener_);
  for (int fd : wake_) {
    if (fd >= 0) ::close(fd);
  }
}

void Flapping_Relay::set_up(bool up) {
  up_ = up;
  if (!up) cut_all();
}

void Flapping_Relay::cut_all() {
  std::lock_guard<std::mutex> guard(lock_);
  for (Pair& p : pairs_) {
    // A pump closes its sockets and sets done under this same lock, so a pair not done still owns
    // its descriptors and shutdown cannot hit a reused number.
    if (p.done) continue;
    // The pump sees both ends go and resets them.
    ::shutdown(p.client, SHUT_RDWR);
    ::shutdown(p.server, SHUT_RDWR);
    ++cut_;
  }
}

void Flapping_Relay::reap() {
  std::lock_guard<std::mutex> guard(lock_);
  for (auto it = pairs_.begin(); it != pairs_.end();) {
    if (!it->done) {
      ++it;
      continue;
    }
    // Joining under lock_ cannot deadlock: done is set while the pump holds the lock, so seeing it
    // here means the pump has already let go.
    it->pump.join();
    it = pairs_.erase(it);
  }
}

void Flapping_Relay::accept_loop() {
  while (!ending_) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, POLL_MS) <= 0) continue;
    reap();
    if (!(fds[0].revents & POLLIN)) continue;
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    // A line that is down takes no connection through.
    const int server = up_ ? connect_loopback(target_port_) : -1;
    if (server < 0) {
      reset(client);
      continue;
    }
    // Held until the thread is stored, so a pump that ends at once cannot mark a half-built pair
    // done. The list keeps the pair's address steady for the reference the pump holds.
    std::lock_guard<std::mutex> guard(lock_);
    Pair& p = pairs_.emplace_back();
    p.client = client;
    p.server = server;
    p.pump = std::thread([this, &p] { pump(p); });
  }
}

bool Flapping_Relay::pace(std::size_t bytes) {
  const uint64_t rate = rate_.load();
  if (rate == 0) return up_;
  std::chrono::steady_clock::time_point until;
  {
    std::lock_guard<std::mutex> guard(pace_lock_);
    // Each caller books its time after the last booking: at 10000 bytes a second, two connections
    // sending 500 bytes together wait 50 ms and 100 ms. Taking the later of now and the last
    // booking keeps idle time from adding up to a burst.
    paced_until_ = std::max(paced_until_, std::chrono::steady_clock::now()) +
                   std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                       std::chrono::duration<double>(static_cast<double>(bytes) / rate));
    until = paced_until_;
  }
  // The line's own time: the bytes are on their way meanwhile.
  for (auto now = std::chrono::steady_clock::now(); now < until && up_ && !ending_;
       now = std::chrono::steady_clock::now()) {
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
        until - now, std::chrono::milliseconds(PACE_SLICE_MS)));
  }
  return up_ && !ending_;
}

bool Flapping_Relay::pass(int fd, const char* data, std::size_t length) {
  const uint64_t rate = rate_.load();
  // At 100000 bytes a second a piece is 5000 bytes, or 50 ms; the floor of 512 keeps very low
  // rates from sending tiny pieces.
  const std::size_t most =
      rate == 0 ? length : std::max<std::size_t>(static_cast<std::size_t>(rate / 20), 512);
  while (length > 0) {
    const std::size_t n = std::min(length, most);
    if ((rate != 0 && !pace(n)) || !write_all(fd, data, n)) return false;
    data += n;
    length -= n;
  }
  return true;
}

bool Flapping_Relay::hold_and_pass(Pair& p, std::string& held, const char* data,
                                   std::size_t length) {
  held.append(data, length);
  for (;;) {
    // A request is whole with its head and the body its Content-Length says.
    const std::size_t head_end = held.find("\r\n\r\n");
    if (head_end == std::string::npos) return true;
    std::size_t body = 0;
    std::string head = held.substr(0, head_end);
    for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::size_t at = head.find("\r\ncontent-length:");
    // 17 is the length of the searched text, line break included. With head_end 60 and a length of
    // 10, the whole request is 74 bytes; without the header the body counts as 0.
    if (at != std::string::npos) body = std::strtoull(head.c_str() + at + 17, nullptr, 10);
    const std::size_t whole = head_end + 4 + body;
    if (held.size() < whole) return true;
    std::unique_lock<std::mutex> turn(turn_lock_);
    const uint64_t ticket = tickets_++;
    while (serving_ != ticket) {
      if (!up_ || ending_) {
        // A line that drops loses what it holds; the turn is not kept.
        turn_.wait(turn, [&] { return serving_ == ticket; });
        ++serving_;
        turn_.notify_all();
        return false;
      }
      turn_.wait_for(turn, std::chrono::milliseconds(PACE_SLICE_MS));
    }
    // Unlocked while sending, so other connections can still take tickets; serving_ stands still
    // meanwhile and keeps them waiting. It advances even when the pass fails.
    turn.unlock();
    const bool passed = pass(p.server, held.data(), whole);
    turn.lock();
    ++serving_;
    turn_.notify_all();
    turn.unlock();
    if (!passed) return false;
    // One read may bring several requests, so the loop looks at what remains.
    held.erase(0, whole);
  }
}

void Flapping_Relay::pump(Pair& p) {
  std::vector<char> block(65536);
  std::string held;
  while (!ending_) {
    if (silent_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(PACE_SLICE_MS));
      continue;
    }
    pollfd fds[2] = {{p.client, POLLIN, 0}, {p.server, POLLIN, 0}};
    const int ready = ::poll(fds, 2, POLL_MS);
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    bool over = false;
    for (int i = 0; i < 2 && !over; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      if (i == 0 && holding_) {
        const ssize_t n = ::recv(p.client, block.data(), block.size(), 0);
        over = n <= 0 || !hold_and_pass(p, held, block.data(), static_cast<std::size_t>(n));
        continue;
      }
      // Towards the port, a twentieth of a second's worth at a time.
      const uint64_t rate = i == 0 ? rate_.load() : 0;
      const std::size_t most =
          rate == 0
              ? block.size()
              : std::clamp<std::size_t>(static_cast<std::size_t>(rate / 20), 512, block.size());
      const ssize_t n = ::recv(fds[i].fd, block.data(), most, 0);
      // The wait comes before the write, so bytes caught by a drop are lost.
      over = n <= 0 || (rate != 0 && !pace(static_cast<std::size_t>(n))) ||
             !write_all(fds[1 - i].fd, block.data(), static_cast<std::size_t>(n));
    }
    if (over) break;
  }
  std::lock_guard<std::mutex> guard(lock_);
  reset(p.client);
  reset(p.server);
  p.client = p.server = -1;
  p.done = true;
}

}  // namespace aro::test
