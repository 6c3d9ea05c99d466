#pragma once
// The local site simulator: one HTTP and one HTTPS listener per peer (the
// product's servers and the two sites) on 127.0.0.1 ephemeral ports, plus
// raw-TCP listeners, a journal of every request and per-route fault
// injection. Routes come from tools/sitesim/routes/<peer>/<area>.cpp.
//
// This header stays free of cpp-httplib so that test files including it
// compile quickly; route files include tools/sitesim/routes.h.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tools/sitesim/journal.h"
#include "tools/sitesim/peer.h"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace sitesim {

class Raw_Connection;

// What goes wrong with the answers of one route.
enum class Fault_Kind {
  none,
  truncate_body,         // full Content-Length announced, half the body sent, then closed
  wrong_content_length,  // Content-Length 64 bytes larger than the body, then closed
  drop_mid_body,         // chunked, half the body sent, then closed without the last chunk
  garbage_json,          // the body replaced by JSON that does not parse
  deep_json,             // the body replaced by well-formed JSON nested 1,100 levels deep
  // Raw-TCP routes only (see Raw_Connection::answer):
  drop_mid_request,     // half the request body read, then the connection reset
  reset,                // the request read, then the connection reset without an answer
  huge_content_length,  // a head announcing a body far larger than any answer, then silence
  no_header_end,        // head lines that never end with a blank line
  offset_past_end,      // a route that hands out byte ranges names one past the end
  trickle,              // the whole answer a byte at a time, trickle_ms apart
  twice,                // the whole answer written twice, one right after the other
};

// The body of a deep_json fault.
std::string deep_json_body();

struct Fault {
  int delay_ms = 0;  // wait before answering
  int status = 0;    // non-zero: answer this status (with a short body) instead of the route
  Fault_Kind kind = Fault_Kind::none;
  int times = -1;         // how many requests it applies to; -1 for every one
  int trickle_ms = 5000;  // trickle: the pause before each byte
  // With a status: the value of a Retry-After header it carries (none when
  // empty).
  std::string retry_after;
};

using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
using Raw_Handler = std::function<void(Raw_Connection&)>;

class Site_Sim {
 public:
  struct Options {
    std::string work_dir;  // certificates go here; must exist
    bool https = true;
  };

  explicit Site_Sim(Options options);
  ~Site_Sim();
  Site_Sim(const Site_Sim&) = delete;
  Site_Sim& operator=(const Site_Sim&) = delete;

  // Binds every listener and starts serving; false (with error()) when any
  // listener or the certificate could not be made.
  bool start();
  // Stops every listener and joins every thread. Idempotent.
  void stop();
  const std::string& error() const;

  // "http://127.0.0.1:<port>" and "https://127.0.0.1:<port>" (no trailing "/").
  std::string base(Peer peer) const;
  std::string base_https(Peer peer) const;
  int port(Peer peer) const;
  int https_port(Peer peer) const;
  // The CA certificate (PEM) that signed the listeners' certificate.
  std::string ca_file() const;
  // The folder given at construction; routes keep their files below it.
  const std::string& work_dir() const;

  Journal& journal();

  // Faults are looked up by peer and exact path (any method).
  void set_fault(Peer peer, const std::string& path, const Fault& fault);
  void clear_faults();
  // The fault for one request of a raw-TCP route (counted like an HTTP
  // route's); false when there is none.
  bool take_fault(Peer peer, const std::string& path, Fault* fault);

  // A route added at run time; it takes precedence over the routes of the
  // route files. method is "GET", "POST", "PUT", "DELETE" or "HEAD".
  void add_route(Peer peer, const std::string& method, const std::string& path, Handler handler);

  // A raw-TCP listener on 127.0.0.1; each connection runs handler on a
  // thread of its own. Returns the port, or -1.
  int add_raw_listener(Peer peer, const std::string& name, Raw_Handler handler);
  int raw_port(const std::string& name) const;
  // Stops the listener of that name and waits for its connections' threads:
  // its handler never runs again. Nothing happens when there is none.
  void remove_raw_listener(const std::string& name);

  // An extra entry of settings(): a route file that serves a raw listener
  // names the catalogue setting that reaches it ("site2_gateway" ->
  // "127.0.0.1:<port>"). Kept across reset().
  void set_setting(const std::string& key, const std::string& value);

  // Named values that routes read (tokens a test expects and the like).
  void set_value(const std::string& key, const std::string& value);
  std::string value(const std::string& key, const std::string& default_value = "") const;

  // Waits ms milliseconds, or less when the simulator stops meanwhile
  // (routes that answer slowly use it, so stopping is never held up).
  // False when it stopped.
  bool pause(int ms);

  // A peer that has gone away for a while: while it is down every request
  // of its HTTP and HTTPS listeners and every connection of its raw
  // listeners is dropped without an answer (a reset), those already in
  // flight included, even midway through a body. Its ports, routes and
  // everything the routes keep stay as they were, so once it is up again
  // it answers as before. Settable while requests run.
  void set_down(Peer peer, bool down);
  bool down(Peer peer) const;
  // Requests and connections the peer dropped while it was down, since the
  // start: how often a client tried it meanwhile.
  uint64_t dropped(Peer peer) const;

  // A slow line to a peer: its raw listeners together read at most this
  // many bytes per second (0, the default: as fast as they come).
  // Settable while requests run.
  void set_read_rate(Peer peer, uint64_t bytes_per_second);
  // Bytes the peer's raw listeners have read since the start, requests
  // and bodies alike: what reached it over the network.
  uint64_t raw_bytes_received(Peer peer) const;
  // Bytes that reached the peer's raw connections and wait there unread
  // (a slow line holds them): what it receives later without a client
  // sending anything more.
  uint64_t raw_bytes_unread(Peer peer) const;

  // Back to a fresh state between tests: journal, faults, run-time routes,
  // values, and whatever the route files registered as reset hooks; every
  // peer up and unlimited. Raw listeners stay.
  void reset();

  // The settings a client needs to reach the simulator (peer bases,
  // "ca_file", the catalogue's server settings and what route files added
  // with set_setting), as one flat JSON object of texts.
  std::map<std::string, std::string> settings() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace sitesim
