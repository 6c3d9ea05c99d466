/*
 * Accepts loopback TCP connections and runs the handler for each on a thread of its own, polling
 * in short slices so that a stop or a time-out is noticed. Incoming bytes pass through read_some()
 * into buffered_, from which read_request() cuts whole requests and journals them; the reply then
 * sets the status on that journal entry. A connection's lock_ guards its descriptor, which the
 * listener may shut down from another thread while closing is left to the handler's thread. The
 * listener's lock_ guards the worker list shared by accepting, drop_all(), unread() and stop().
 */
#include "tools/sitesim/raw_listener.h"

#include "tools/sitesim/site_sim.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace sitesim {
namespace {

// Upper bound asked of a single poll or sleep, and so roughly how late a waiting thread notices a
// stop.
constexpr int slice_ms = 50;

// The back is trimmed first, so text made of blanks alone is already empty when the front is
// scanned. A carriage return is dropped only at the back.
std::string trim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.pop_back();
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  return s.substr(i);
}

}  // namespace

// Books the bytes on the clock shared by the peer's connections, then sleeps in slices until that
// booking has passed. The rate is read once, so a change made during the wait counts from the next
// call on.
bool Peer_Line::pace(std::size_t bytes, const std::atomic<bool>& stopping) {
  const uint64_t rate = read_rate.load();
  if (rate == 0 || bytes == 0) return true;
  std::chrono::steady_clock::time_point until;
  {
    std::lock_guard<std::mutex> guard(pace_lock);
    const auto now = std::chrono::steady_clock::now();
    // Starting from the later of the two times queues concurrent readers one after another and
    // gives no credit for idle time. At 1000 bytes per second, 500 bytes move the mark half a
    // second on.
    paced_until = std::max(paced_until, now) +
                  std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                      std::chrono::duration<double>(static_cast<double>(bytes) / rate));
    until = paced_until;
  }
  // Slept outside pace_lock, so other connections can book their bytes meanwhile.
  while (!stopping && !down) {
    const auto left = until - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return true;
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(slice_ms)));
  }
  // A line that went down ends the wait early but still gives true; only a stop gives false.
  return !stopping;
}

// At 100000 bytes per second a read of 65536 is cut to 5000. At 1000 the twentieth would be 50, so
// the floor of 512 applies.
std::size_t Peer_Line::read_size(std::size_t wanted) const {
  const uint64_t rate = read_rate.load();
  // About a twentieth of a second's worth at a time.
  return rate == 0 ? wanted : std::clamp<std::size_t>(rate / 20, 512, wanted);
}

// Names compare without regard to case and the first match wins. A missing header and one with an
// empty value both give an empty string.
std::string Raw_Request::header(const std::string& name) const {
  for (const auto& [k, v] : headers) {
    if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
  }
  return "";
}

Raw_Connection::Raw_Connection(int fd, Peer peer, Journal& journal,
                               const std::atomic<bool>& stopping, Peer_Line* line)
    : fd_(fd), peer_(peer), journal_(journal), stopping_(stopping), line_(line) {}

Raw_Connection::~Raw_Connection() { close(); }

// Asks the kernel through FIONREAD, so bytes already moved into buffered_ are not counted. A
// closed connection or a failed query counts as 0.
std::size_t Raw_Connection::unread() const {
  std::lock_guard<std::mutex> guard(lock_);
  int bytes = 0;
  if (fd_ < 0 || ::ioctl(fd_, FIONREAD, &bytes) != 0 || bytes < 0) return 0;
  return static_cast<std::size_t>(bytes);
}

bool Raw_Connection::is_open() const {
  std::lock_guard<std::mutex> guard(lock_);
  return fd_ >= 0;
}

// Polls in slices until data, a close or the deadline, then does a single recv. The descriptor is
// copied under lock_ but polled without it, so that shutdown() and drop() can get in during a
// wait.
long Raw_Connection::read_some(char* buffer, std::size_t size, int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  int fd;
  {
    std::lock_guard<std::mutex> guard(lock_);
    fd = fd_;
  }
  if (fd < 0) return -1;
  while (!stopping_) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) return -1;
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(std::min<long>(left, slice_ms)));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) continue;
    if (pace_ > 0) {
      // A tenth of a second's worth at a time, a tenth of a second apart.
      const auto now = std::chrono::steady_clock::now();
      // Data is already waiting here, so poll would return at once; sleeping keeps the loop from
      // spinning until the next read is due.
      if (now < next_read_) {
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            next_read_ - now, std::chrono::milliseconds(slice_ms)));
        continue;
      }
      // With pace_ at 20000 a read takes at most 2000 bytes every 100 ms. The floor of one byte
      // matters because a recv of zero bytes returns 0, which callers take for a close.
      size = std::min(size, std::max<std::size_t>(pace_ / 10, 1));
      next_read_ = now + std::chrono::milliseconds(100);
    }
    long n = ::recv(fd, buffer, line_ ? line_->read_size(size) : size, 0);
    if (n < 0 && errno == EINTR) continue;
    // A reset by the peer is reported like an orderly close, which is what lets wait_closed()
    // accept either.
    if (n < 0) return errno == ECONNRESET ? 0 : -1;
    if (line_ && n > 0) {
      // Counted before the pacing wait, so received includes bytes whose wait is still running.
      line_->received += static_cast<uint64_t>(n);
      if (!line_->pace(static_cast<std::size_t>(n), stopping_)) return -1;
    }
    return n;
  }
  return -1;
}

void Raw_Connection::pace_reads(std::size_t bytes_per_second) {
  pace_ = bytes_per_second;
  if (pace_ == 0) return;
  std::lock_guard<std::mutex> guard(lock_);
  if (fd_ < 0) return;
  // Without a small buffer the kernel would go on accepting data far ahead of the paced reads, and
  // the sender would not feel the slow line.
  const int window = 16384;
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
}

void Raw_Connection::set_receive_buffer(int bytes) {
  std::lock_guard<std::mutex> guard(lock_);
  if (fd_ >= 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

// Searches before reading, so text left over from an earlier read succeeds without touching the
// socket. The deadline covers the whole loop, not each read.
bool Raw_Connection::read_until(std::string_view text, int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  char chunk[16384];
  while (buffered_.find(text) == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) return false;
    long n = read_some(chunk, sizeof(chunk), static_cast<int>(left));
    if (n <= 0) return false;
    buffered_.append(chunk, static_cast<std::size_t>(n));
  }
  return true;
}

std::string Raw_Connection::take_buffered() { return std::exchange(buffered_, std::string()); }

// Head and body share one deadline. The head is taken out of buffered_ before it is parsed, so
// after a false return the same request cannot be read again.
bool Raw_Connection::read_request(Raw_Request& out, int timeout_ms, std::size_t max_body) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  if (!read_until("\r\n\r\n", timeout_ms)) return false;
  std::size_t head_end = buffered_.find("\r\n\r\n");
  std::string head = buffered_.substr(0, head_end);
  buffered_.erase(0, head_end + 4);

  out = Raw_Request();
  std::size_t line_end = head.find("\r\n");
  std::string request_line = head.substr(0, line_end);
  std::size_t sp1 = request_line.find(' ');
  // The first and last spaces bound the target: in "GET /a?b=1 HTTP/1.1" they are at 3 and 10,
  // giving the target "/a?b=1", the path "/a" and the query "b=1".
  std::size_t sp2 = request_line.rfind(' ');
  if (sp1 == std::string::npos || sp2 == sp1) return false;
  out.method = request_line.substr(0, sp1);
  out.target = request_line.substr(sp1 + 1, sp2 - sp1 - 1);
  out.version = request_line.substr(sp2 + 1);
  if (out.version.rfind("HTTP/", 0) != 0) return false;
  std::size_t q = out.target.find('?');
  out.path = out.target.substr(0, q);
  if (q != std::string::npos) out.query = out.target.substr(q + 1);

  // A head without headers has no line break left, so the loop below is skipped.
  std::size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
  while (pos < head.size()) {
    std::size_t e = head.find("\r\n", pos);
    if (e == std::string::npos) e = head.size();
    std::string line = head.substr(pos, e - pos);
    std::size_t colon = line.find(':');
    if (colon == std::string::npos) return false;
    out.headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
    pos = e + 2;
  }

  std::string length_text = out.header("Content-Length");
  std::uint64_t length = 0;
  if (!length_text.empty()) {
    char* end = nullptr;
    length = std::strtoull(length_text.c_str(), &end, 10);
    // Trailing characters such as in "12x" are refused, and the limit is checked before any more
    // of the body is read. Without the header the length stays 0 and the body is empty.
    if (*end != '\0' || length > max_body) return false;
  }
  char chunk[65536];
  while (buffered_.size() < length) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) return false;
    long n = read_some(chunk, sizeof(chunk), static_cast<int>(left));
    if (n <= 0) return false;
    buffered_.append(chunk, static_cast<std::size_t>(n));
  }
  // Only length bytes are taken; what follows belongs to the next request on a kept-alive
  // connection.
  out.body = buffered_.substr(0, length);
  buffered_.erase(0, length);

  Journal_Entry entry;
  entry.peer = peer_;
  entry.raw = true;
  entry.method = out.method;
  entry.path = out.path;
  entry.query = out.query;
  entry.headers = out.headers;
  entry.body_size = out.body.size();
  // The digest covers the whole body even when the body is too long to be kept in the entry.
  if (journal_bodies_) {
    entry.body_sha256 = sha256_hex(out.body);
    if (out.body.size() <= Journal_Entry::kept_body_limit) entry.body = out.body;
  }
  // last_seq_ ties the replies that follow to this entry; it changes only when another request has
  // been read in full.
  out.seq = last_seq_ = journal_.add(std::move(entry));
  return true;
}

// send may take only part of the bytes, so the view is advanced until nothing is left. Empty input
// succeeds on an open connection.
bool Raw_Connection::write_all(std::string_view bytes) {
  int fd;
  {
    std::lock_guard<std::mutex> guard(lock_);
    fd = fd_;
  }
  if (fd < 0) return false;
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE that
    // would end the process.
    long n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The wait comes before each byte, the first included, so 100 bytes at 50 ms take about five
// seconds. A negative interval counts as 0.
bool Raw_Connection::trickle(std::string_view bytes, int interval_ms) {
  int fd;
  {
    std::lock_guard<std::mutex> guard(lock_);
    fd = fd_;
  }
  if (fd < 0) return false;
  for (char c : bytes) {
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(interval_ms, 0));
    for (;;) {
      if (stopping_) return false;
      // Rounded up, so a remainder below a millisecond still waits instead of ending the interval
      // early.
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now())
              .count();
      if (left <= 0) break;
      // A client that gives up and closes is noticed at once, as a server would.
      pollfd p{fd, POLLRDHUP, 0};
      const int r = ::poll(&p, 1, static_cast<int>(std::min<long>(left, slice_ms)));
      if (r > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) return false;
    }
    if (!write_all(std::string_view(&c, 1))) return false;
  }
  return true;
}

bool Raw_Connection::respond(int status, const std::string& reason, const std::string& body,
                             const std::string& extra_headers) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n" +
                     "Content-Length: " + std::to_string(body.size()) + "\r\n" + extra_headers +
                     "\r\n";
  // The initial value of last_seq_ means no request was read yet, so there is no entry to mark.
  if (last_seq_ != static_cast<std::size_t>(-1)) journal_.set_status(last_seq_, status);
  return write_all(head + body);
}

bool Raw_Connection::answer(int status, const std::string& reason, const std::string& body,
                            const Fault* fault) {
  const Fault_Kind kind = fault ? fault->kind : Fault_Kind::none;
  // A fault with a status wins over its kind: the error page goes out and the journal gets that
  // status, not the route's.
  if (fault && fault->status != 0) {
    const std::string name = fault->status == 429   ? "Too Many Requests"
                             : fault->status == 503 ? "Service Unavailable"
                                                    : "Internal Server Error";
    const std::string page = "<html><head><title>" + std::to_string(fault->status) + " " + name +
                             "</title></head><body><h1>" + name + "</h1></body></html>";
    std::string headers = "Content-Type: text/html\r\n";
    if (!fault->retry_after.empty()) headers += "Retry-After: " + fault->retry_after + "\r\n";
    respond(fault->status, name, page, headers);
    return true;
  }
  // Recorded here because most cases below write their bytes without respond(). After a reset the
  // journal therefore shows the route's status although no answer was sent.
  if (last_seq_ != static_cast<std::size_t>(-1)) journal_.set_status(last_seq_, status);
  const std::string status_line = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
  switch (kind) {
    case Fault_Kind::reset: reset(); return false;
    case Fault_Kind::truncate_body:
    case Fault_Kind::drop_mid_body:
      // For a body of 100 bytes the head announces 100, 50 follow, and the close makes the
      // shortfall final.
      write_all(status_line + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                body.substr(0, body.size() / 2));
      close();
      return false;
    case Fault_Kind::wrong_content_length:
      // The reverse of a cut: the whole body arrives, but the client is left waiting for 64 bytes
      // more until the close.
      write_all(status_line + "Content-Length: " + std::to_string(body.size() + 64) + "\r\n\r\n" +
                body);
      close();
      return false;
    case Fault_Kind::garbage_json:
    case Fault_Kind::deep_json: {
      // The length sent is that of the junk itself, so the HTTP framing holds and only the JSON is
      // bad.
      const std::string junk = kind == Fault_Kind::deep_json
                                   ? deep_json_body()
                                   : "{\"result\": [1, 2, {\"code\": 10\"\x01";
      return write_all(status_line + "Content-Length: " + std::to_string(junk.size()) + "\r\n\r\n" +
                       junk);
    }
    case Fault_Kind::huge_content_length:
      // A body that never comes; the client must give up on the length.
      write_all(status_line + "Content-Length: 99999999999\r\n\r\n" + body);
      return true;
    case Fault_Kind::trickle:
      return trickle(
          status_line + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body,
          fault->trickle_ms);
    case Fault_Kind::twice:
      // A line or a relay that repeats what it carries.
      return respond(status, reason, body) && respond(status, reason, body);
    case Fault_Kind::no_header_end: {
      // Each filler line is 76 bytes, added until the head reaches 200000. The blank line that
      // would end it is never written.
      std::string lines = status_line;
      while (lines.size() < 200000) lines += "X-Filler: " + std::string(64, 'x') + "\r\n";
      write_all(lines);
      return true;
    }
    default: return respond(status, reason, body);
  }
}

// Bytes that arrive meanwhile are kept in buffered_, so the caller can still look at them.
bool Raw_Connection::wait_closed(int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  char chunk[4096];
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0 || stopping_) return false;
    long n = read_some(chunk, sizeof(chunk), static_cast<int>(left));
    if (n == 0) return true;
    // read_some() gives -1 for a time-out as well as for an error; only a descriptor closed on
    // this side counts as closed here.
    if (n < 0) return !is_open() ? true : false;
    buffered_.append(chunk, static_cast<std::size_t>(n));
  }
}

// Linger with a time of zero makes close discard unsent data and send a reset instead of an
// orderly end.
void Raw_Connection::reset() {
  std::lock_guard<std::mutex> guard(lock_);
  if (fd_ < 0) return;
  linger l{1, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof(l));
  ::close(fd_);
  fd_ = -1;
}

void Raw_Connection::close() {
  std::lock_guard<std::mutex> guard(lock_);
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
}

// Leaves the descriptor open, since the handler's thread may be using a copy of its number;
// closing here could let a new socket take that number under it.
void Raw_Connection::shutdown() {
  std::lock_guard<std::mutex> guard(lock_);
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

void Raw_Connection::drop() {
  std::lock_guard<std::mutex> guard(lock_);
  if (fd_ < 0) return;
  // The close that follows (by the handler's thread) then resets.
  linger l{1, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof(l));
  ::shutdown(fd_, SHUT_RDWR);
}

Raw_Listener::Raw_Listener(Peer peer, Journal& journal, Raw_Connection_Handler handler,
                           Peer_Line* line)
    : peer_(peer), journal_(journal), handler_(std::move(handler)), line_(line) {}

Raw_Listener::~Raw_Listener() { stop(); }

// Port 0 lets the system pick a free port, which getsockname then writes into addr. The thread
// starts last, when the socket and the pipe it polls exist.
int Raw_Listener::start() {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) return -1;
  int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = 0;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(addr);
  // The pipe is made last in the chain, so on a failure only the socket needs closing.
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      ::listen(listen_fd_, 64) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
      ::pipe2(wake_pipe_, O_CLOEXEC) != 0) {
    ::close(listen_fd_);
    listen_fd_ = -1;
    return -1;
  }
  port_ = ntohs(addr.sin_port);
  accept_thread_ = std::thread([this] { accept_loop(); });
  return port_;
}

void Raw_Listener::accept_loop() {
  while (!stopping_) {
    // The poll has no time-out; the pipe is there so that stop() can wake it.
    pollfd p[2] = {{listen_fd_, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
    int r = ::poll(p, 2, -1);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 || stopping_ || (p[1].revents & POLLIN)) break;
    if (!(p[0].revents & POLLIN)) continue;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Held until the new worker is in the list, so drop_all() cannot run between the check of the
    // line and the insertion.
    std::lock_guard<std::mutex> guard(lock_);
    // Looked at under the lock that drop_all takes: a connection is either
    // refused here or among those drop_all resets.
    if (line_ && line_->down.load()) {
      ++line_->dropped;
      linger l{1, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof(l));
      ::close(fd);
      continue;
    }
    // Join the workers that have finished, so a long run does not pile them up.
    for (auto it = workers_.begin(); it != workers_.end();) {
      if (*it->done) {
        it->thread.join();
        it = workers_.erase(it);
      } else {
        ++it;
      }
    }
    Worker w;
    // Shared by the worker's thread and the list, so the listener can reach the connection while
    // the handler runs.
    w.conn = std::make_shared<Raw_Connection>(fd, peer_, journal_, stopping_, line_);
    w.done = std::make_shared<std::atomic<bool>>(false);
    w.thread = std::thread([conn = w.conn, done = w.done, this] {
      // An exception leaving a thread's function would terminate the process, so a failing handler
      // only loses its connection.
      try {
        handler_(*conn);
      } catch (...) {
      }
      // Closed before done is set, so a worker marked done no longer holds a socket and joining it
      // in accept_loop() hardly waits.
      conn->close();
      *done = true;
    });
    workers_.push_back(std::move(w));
  }
}

std::size_t Raw_Listener::unread() {
  std::lock_guard<std::mutex> guard(lock_);
  std::size_t bytes = 0;
  for (auto& w : workers_) {
    if (!*w.done) bytes += w.conn->unread();
  }
  return bytes;
}

void Raw_Listener::drop_all() {
  std::lock_guard<std::mutex> guard(lock_);
  for (auto& w : workers_) {
    if (!*w.done) w.conn->drop();
  }
}

void Raw_Listener::stop() {
  // Only the first call does the work, so the destructor can follow an explicit stop(). The flag
  // also ends the waits of the connections, which hold a reference to it.
  if (stopping_.exchange(true)) return;
  if (wake_pipe_[1] >= 0) {
    char c = 1;
    [[maybe_unused]] auto n = ::write(wake_pipe_[1], &c, 1);
  }
  // Joined before the list is taken, so no worker can be added afterwards.
  if (accept_thread_.joinable()) accept_thread_.join();
  // Moved out so that the joins run without lock_, and unread() or drop_all() need not wait for
  // the handlers.
  std::vector<Worker> workers;
  {
    std::lock_guard<std::mutex> guard(lock_);
    workers.swap(workers_);
  }
  // All connections are shut down before the first join, so the handlers wind up side by side.
  // This also wakes a send blocked on a full buffer, which does not look at stopping_.
  for (auto& w : workers) w.conn->shutdown();
  for (auto& w : workers) w.thread.join();
  // Closed last, once no thread polls them any more.
  for (int* fd : {&listen_fd_, &wake_pipe_[0], &wake_pipe_[1]}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

}  // namespace sitesim
