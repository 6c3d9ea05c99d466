#pragma once
// A raw-TCP listener on 127.0.0.1 with a pluggable handler per connection,
// for protocols spoken over plain sockets (HTTP written by hand, keep-alive,
// resets) and for faults that a ready-made HTTP server cannot produce.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "tools/sitesim/journal.h"

namespace sitesim {

struct Fault;

// What a peer's raw listeners share: the switches a test sets while they
// run (Site_Sim::set_down, Site_Sim::set_read_rate) and the count of bytes
// they received.
struct Peer_Line {
  std::atomic<bool> down{false};
  std::atomic<uint64_t> read_rate{0};  // bytes per second for all connections; 0: no limit
  std::atomic<uint64_t> received{0};
  std::atomic<uint64_t> dropped{0};  // connections and requests refused while down
  // Reads of all connections are paced against one clock.
  std::mutex pace_lock;
  std::chrono::steady_clock::time_point paced_until{};

  // Waits until bytes more fit the rate (at once without one); false when
  // stopping was set meanwhile.
  bool pace(std::size_t bytes, const std::atomic<bool>& stopping);
  // How much one read may take, so that the pace stays smooth.
  std::size_t read_size(std::size_t wanted) const;
};

struct Raw_Request {
  std::size_t seq = 0;  // journal position
  std::string method;
  std::string target;  // as on the request line
  std::string path;
  std::string query;
  std::string version;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  std::string header(const std::string& name) const;
};

class Raw_Connection {
 public:
  // line: the peer's (counted and paced); may be null.
  Raw_Connection(int fd, Peer peer, Journal& journal, const std::atomic<bool>& stopping,
                 Peer_Line* line = nullptr);
  ~Raw_Connection();
  Raw_Connection(const Raw_Connection&) = delete;
  Raw_Connection& operator=(const Raw_Connection&) = delete;

  // Bytes read (> 0), 0 when the peer closed, -1 on error, time-out or stop.
  long read_some(char* buffer, std::size_t size, int timeout_ms);
  // One request: the head up to the blank line, then a body of
  // Content-Length bytes. Journaled. False at close, time-out, stop or a
  // malformed head. Bytes after the request stay buffered for the next one.
  bool read_request(Raw_Request& out, int timeout_ms = 10000, std::size_t max_body = 1 << 28);
  // Whether journal entries keep request bodies (and their digest); when
  // off only the size is recorded, for routes that take bulk data.
  void set_journal_bodies(bool keep) { journal_bodies_ = keep; }
  // Reads until the buffered bytes contain text (kept buffered); false at
  // close, time-out or stop.
  bool read_until(std::string_view text, int timeout_ms);
  // Takes what is buffered.
  std::string take_buffered();
  // What is buffered, left in place.
  const std::string& buffered() const { return buffered_; }

  bool write_all(std::string_view bytes);
  // Writes the bytes one at a time with interval_ms before each, as a
  // server that holds a client with a trickle does; false when the peer
  // went away or the listener stops first.
  bool trickle(std::string_view bytes, int interval_ms);
  // Writes a complete reply with Content-Length and records the status of
  // the last request read.
  bool respond(int status, const std::string& reason, const std::string& body,
               const std::string& extra_headers = "");

  // Answers the last request read as fault asks (the route's status and
  // body when it asks nothing of them): a page of the fault's status (with
  // its Retry-After), a cut or lengthened body, garbage instead of JSON, a
  // reset without an answer, a head that announces a huge body or never
  // ends, an answer that trickles. True when the connection may serve
  // another request afterwards.
  bool answer(int status, const std::string& reason, const std::string& body, const Fault* fault);

  // True when the peer closed (or reset) within the time.
  bool wait_closed(int timeout_ms);
  // Closes so that the peer sees a reset (SO_LINGER 0).
  void reset();
  void close();
  bool is_open() const;
  // Bytes that reached the connection and wait unread in its receive
  // queue.
  std::size_t unread() const;

  // Called by the listener at stop: wakes a blocked read.
  void shutdown();
  // Called by the listener when its peer goes down: the client sees a reset
  // whatever the handler is doing, and the handler's next read or write
  // fails.
  void drop();

  // From now on takes at most bytes_per_second from the peer, through a
  // small receive window, as a server behind a slow line does: the peer's
  // bytes wait on its side. 0 takes them as they come.
  void pace_reads(std::size_t bytes_per_second);
  // Takes at most about bytes ahead of what the handler read (the socket's
  // receive buffer), as a server with a small window does.
  void set_receive_buffer(int bytes);

 private:
  int fd_ = -1;
  mutable std::mutex lock_;
  Peer peer_;
  Journal& journal_;
  const std::atomic<bool>& stopping_;
  Peer_Line* line_;
  std::string buffered_;
  std::size_t last_seq_ = static_cast<std::size_t>(-1);
  bool journal_bodies_ = true;
  std::size_t pace_ = 0;  // bytes per second; 0: no pace
  std::chrono::steady_clock::time_point next_read_{};
};

using Raw_Connection_Handler = std::function<void(Raw_Connection&)>;

class Raw_Listener {
 public:
  // line, when given, is the peer's: while it is down, connections are
  // reset as soon as they are accepted; reads are counted and paced.
  Raw_Listener(Peer peer, Journal& journal, Raw_Connection_Handler handler,
               Peer_Line* line = nullptr);
  ~Raw_Listener();

  // Binds 127.0.0.1:0 and starts accepting; the port, or -1.
  int start();
  void stop();
  int port() const { return port_; }
  Peer peer() const { return peer_; }
  // Resets every connection in flight (the peer went down).
  void drop_all();
  // The unread bytes of every connection in flight.
  std::size_t unread();

 private:
  void accept_loop();

  Peer peer_;
  Journal& journal_;
  Raw_Connection_Handler handler_;
  Peer_Line* line_;
  int listen_fd_ = -1;
  int wake_pipe_[2] = {-1, -1};
  int port_ = -1;
  std::atomic<bool> stopping_{false};
  std::thread accept_thread_;
  std::mutex lock_;
  struct Worker {
    std::shared_ptr<Raw_Connection> conn;
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<Worker> workers_;
};

}  // namespace sitesim
