/*
 * Runs local HTTP and HTTPS servers for a fixed set of peers and lets a test steer and observe
 * them. Each server passes its requests to one dispatcher, which journals the request, applies a
 * pending fault or a peer's down state, and calls the handler found among run-time routes first
 * and registered file routes second. Handlers run on server threads and share named values with
 * the test under one mutex. A second mutex with a condition variable ends waits at shutdown.
 * start() registers routes before a peer's listener threads run, and stop() wakes waiting handlers
 * before joining those threads.
 */
#include "tools/sitesim/site_sim.h"

#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include "tools/sitesim/raw_listener.h"
#include "tools/sitesim/routes.h"
#include "tools/sitesim/test_cert.h"

namespace sitesim {

namespace {

struct Route {
  std::string method;
  std::string path;
  Handler handler;
};

// A server and its thread belong together: the thread runs the accept loop of the server it points
// to, so it must be joined before the server is replaced or destroyed. A port of -1 means never
// bound, and settings() uses that to tell whether HTTPS is there.
struct Peer_State {
  std::unique_ptr<httplib::Server> http;
  std::unique_ptr<httplib::Server> https;
  int port = -1;
  int https_port = -1;
  std::thread http_thread;
  std::thread https_thread;
  std::vector<Route> file_routes;  // fixed after start
  Peer_Line line;                  // its switches, shared with its raw listeners
};

// Used directly as a position in the three-element peers array, so a further peer needs a larger
// array.
std::size_t index(Peer peer) { return static_cast<std::size_t>(peer); }

// Stops a listener and joins its thread. httplib forgets a stop() that
// comes before the thread has entered its accept loop: the loop would then
// run for ever and the join never return. A test process that ends soon
// after the simulator started, on a busy machine, does exactly that, so
// the stop first waits (bounded) until the loop runs.
void stop_listener(httplib::Server* server, std::thread& thread) {
  // There is no server when HTTPS is off or when start() failed before reaching this peer.
  if (!server) return;
  if (thread.joinable()) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    auto pause = std::chrono::microseconds(100);
    // Without a started thread this wait is skipped, as after a failed bind or on a second stop.
    // The pause doubles from 100 microseconds to at most 10 ms, so the usual short wait costs
    // little.
    while (!server->is_running() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(pause);
      pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(10));
    }
  }
  server->stop();
  if (thread.joinable()) thread.join();
}

// Gives the port in host byte order, as httplib's request holds it; -1 for a socket that is not
// IP.
int port_of(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET)
    return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  if (address.ss_family == AF_INET6)
    return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
  return -1;
}

// Ends the connection a request came on without an answer: the client sees
// a reset. The HTTP server hands its handlers no socket, so it is found
// among the process's descriptors by its two ports; it stays open (and
// found) while the handler runs, and the server closes it once its answer
// fails to leave.
void drop_connection(const httplib::Request& req) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    const std::string name = entry.path().filename().string();
    int fd = -1;
    // Skips directory entries whose name is no number.
    if (std::from_chars(name.data(), name.data() + name.size(), fd).ec != std::errc()) continue;
    sockaddr_storage local{}, remote{};
    socklen_t local_size = sizeof(local), remote_size = sizeof(remote);
    // Files and pipes fail getsockname, and listening sockets fail getpeername because they have
    // no peer. When the client lives in this same process, its end of the connection has the two
    // ports the other way round and so doesn't match.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_size) != 0 ||
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &remote_size) != 0 ||
        port_of(local) != req.local_port || port_of(remote) != req.remote_port) {
      continue;
    }
    // Lingering for zero seconds makes the later close send a reset instead of an orderly end.
    linger l{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof(l));
    ::shutdown(fd, SHUT_RDWR);
    return;
  }
}

// Wraps a response's body or content provider so that it stops early as
// the fault asks.
void apply_body_fault(httplib::Response& res, Fault_Kind kind) {
  if (kind == Fault_Kind::none) return;
  if (kind == Fault_Kind::garbage_json || kind == Fault_Kind::deep_json) {
    // The provider fields are cleared first, so that the new body is sent and not the route's
    // provider. The length announced for it is correct: only the JSON is broken or too deep, not
    // the HTTP framing.
    res.content_provider_ = nullptr;
    res.content_length_ = 0;
    res.is_chunked_content_provider_ = false;
    res.set_content(kind == Fault_Kind::deep_json ? deep_json_body()
                                                  : "{\"result\": [1, 2, {\"code\": 10\"\x01",
                    "application/json");
    return;
  }

  httplib::ContentProvider inner;
  std::size_t total = 0;
  if (res.content_provider_) {
    // From here on, a plain body and a provider are handled alike: inner yields the bytes, and
    // total is their number, or 0 when it is unknown.
    inner = res.content_provider_;
    total = res.content_length_;
  } else {
    // The server asks for the bytes after this function has returned, so the body moves into
    // shared storage that the lambda keeps alive.
    auto body = std::make_shared<std::string>(std::move(res.body));
    res.body.clear();
    total = body->size();
    // Hands out at most 16384 bytes a call; at the end of the body n is 0 and false ends the
    // transfer.
    inner = [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
      std::size_t n =
          std::min({length, body->size() - std::min(offset, body->size()), std::size_t(16384)});
      return n == 0 ? false : sink.write(body->data() + offset, n);
    };
  }
  std::string content_type = res.get_header_value("Content-Type");
  if (content_type.empty()) content_type = "application/octet-stream";
  // A body of unknown length is cut after its first kilobyte.
  std::size_t limit =
      total == 0 ? 1024 : (kind == Fault_Kind::wrong_content_length ? total : total / 2);

  // Passes inner's bytes on until limit. For a 20000-byte body cut in half, limit is 10000: the
  // first call offers 16384 bytes, 10000 leave, and the cut makes the call return false, which
  // breaks off the answer.
  auto wrapped = [inner, limit](std::size_t offset, std::size_t length,
                                httplib::DataSink& sink) -> bool {
    if (offset >= limit) return false;
    std::size_t written = 0;
    bool cut = false;
    httplib::DataSink proxy;
    proxy.write = [&](const char* data, std::size_t n) {
      // What may still leave, counting earlier writes of this same call; offset covers only the
      // calls before it.
      std::size_t room = limit - offset - written;
      std::size_t m = std::min(n, room);
      if (m > 0 && !sink.write(data, m)) return false;
      written += m;
      if (m < n) {
        cut = true;
        return false;
      }
      return true;
    };
    proxy.is_writable = [&] { return sink.is_writable ? sink.is_writable() : true; };
    proxy.done = [&] {
      // The end of the body never comes.
      cut = true;
    };
    bool ok = inner(offset, length, proxy);
    // Also false when inner itself was content but was cut or called done, so the server never
    // finishes the answer properly.
    return ok && !cut;
  };

  res.content_provider_ = nullptr;
  res.content_length_ = 0;
  res.is_chunked_content_provider_ = false;
  // Sent chunked, so no length is announced and the client can notice the break only by the
  // missing final chunk.
  if (kind == Fault_Kind::drop_mid_body) {
    res.set_chunked_content_provider(content_type,
                                     [wrapped](std::size_t offset, httplib::DataSink& sink) {
                                       // A chunked provider is given no length, so a number too
                                       // large to ever be the smallest bound stands in for it.
                                       return wrapped(offset, std::size_t(-1) / 2, sink);
                                     });
    return;
  }
  // For a 20000-byte body, a wrong length announces 20064 and sends all 20000, so the client waits
  // for 64 bytes that never come. The other case announces 20000 and sends half.
  std::size_t announced = total + (kind == Fault_Kind::wrong_content_length ? 64 : 0);
  // An empty body still has to fall short of something.
  if (announced == 0) announced = 64;
  res.set_content_provider(announced, content_type, wrapped);
}

}  // namespace

std::string deep_json_body() {
  // Deeper than any JSON library recurses safely without a limit of its own.
  constexpr std::size_t depth = 1100;
  // 1100 arrays inside one object, closed properly: the text is valid JSON of 2212 bytes, and only
  // its depth is unusual.
  return "{\"result\": " + std::string(depth, '[') + std::string(depth, ']') + "}";
}

// State shared by the test's thread and the server threads. What lock guards may be touched only
// while holding it, and lock is never held while a route handler runs, because handlers call
// value() and set_value(), which take it themselves.
struct Site_Sim::Impl {
  explicit Impl(Site_Sim& owner, Options o) : self(owner), options(std::move(o)) {}

  Site_Sim& self;
  Options options;
  std::string error;
  Test_Certificates certs;
  Journal journal;
  std::array<Peer_State, 3> peers;
  // Not guarded by a mutex, so start() and stop() belong on one thread.
  bool started = false;

  mutable std::mutex lock;  // faults, run-time routes, values, reset hooks, raw listeners
  // Keyed by peer and path without the method, so a fault set for a path hits a GET and a POST
  // alike.
  std::map<std::pair<Peer, std::string>, Fault> faults;
  std::vector<std::pair<Peer, Route>> runtime_routes;
  std::map<std::string, std::string> values;
  std::vector<std::function<void()>> reset_hooks;
  // The name identifies a listener for replacing, removing and asking its port.
  std::map<std::string, std::unique_ptr<Raw_Listener>> raw;
  std::map<std::string, std::string> raw_settings;  // setting name -> value for settings()

  // Separate from lock, so a handler waiting in pause() doesn't keep others from reading or
  // changing values.
  std::mutex stop_lock;
  std::condition_variable stop_cv;
  bool stopping = false;

  // Waits, but gives up when the simulator stops.
  bool pause(int ms) {
    std::unique_lock<std::mutex> guard(stop_lock);
    // True when the full time passed, false when the simulator is stopping; the predicate also
    // catches a stop that came before the wait began.
    return !stop_cv.wait_for(guard, std::chrono::milliseconds(ms), [this] { return stopping; });
  }

  std::optional<Fault> take_fault(Peer peer, const std::string& path) {
    std::lock_guard<std::mutex> guard(lock);
    auto it = faults.find({peer, path});
    if (it == faults.end()) return std::nullopt;
    Fault f = it->second;
    // A positive count goes down with each use and the fault is gone after the last: with times 2,
    // two requests are hit and the third is normal. A negative count is never lowered, so that
    // fault stays until it is cleared.
    if (it->second.times > 0 && --it->second.times == 0) faults.erase(it);
    return f;
  }

  // Returns a copy of the handler, so the caller runs it without the lock and a reset() meanwhile
  // can't destroy it. A HEAD request uses the GET route.
  Handler find_route(Peer peer, const std::string& method, const std::string& path) {
    std::string m = method == "HEAD" ? "GET" : method;
    {
      std::lock_guard<std::mutex> guard(lock);
      // Searched from the newest, so a route added again for the same path replaces the earlier
      // one, and run-time routes hide those from files.
      for (auto it = runtime_routes.rbegin(); it != runtime_routes.rend(); ++it) {
        if (it->first == peer && it->second.method == m && it->second.path == path) {
          return it->second.handler;
        }
      }
    }
    // Read without the lock: the list is filled before this peer's listener threads start and
    // cleared only after they were joined.
    for (const auto& r : peers[index(peer)].file_routes) {
      if (r.method == m && r.path == path) return r.handler;
    }
    return nullptr;
  }

  // Handles one request from journal to answer. The entry is added first with its status open, and
  // each way out of this function then sets the status, so a request that is dropped or fails is
  // still on record.
  void dispatch(Peer peer, bool https, const httplib::Request& req, httplib::Response& res) {
    Journal_Entry entry;
    entry.peer = peer;
    entry.https = https;
    entry.method = req.method;
    entry.path = req.path;
    // Taken from the raw request target, so the query keeps its percent escapes.
    if (auto q = req.target.find('?'); q != std::string::npos)
      entry.query = req.target.substr(q + 1);
    for (const auto& [k, v] : req.headers) {
      // Added by the server itself, not sent by the client.
      if (k == "REMOTE_ADDR" || k == "REMOTE_PORT" || k == "LOCAL_ADDR" || k == "LOCAL_PORT") {
        continue;
      }
      entry.headers.emplace_back(k, v);
    }
    entry.body_size = req.body.size();
    entry.body_sha256 = sha256_hex(req.body);
    // A larger body is journaled by its size and hash alone.
    if (req.body.size() <= Journal_Entry::kept_body_limit) entry.body = req.body;
    std::size_t seq = journal.add(std::move(entry));

    // Checked before the fault is taken, so a request to a peer that is down doesn't use up a
    // counted fault.
    if (peers[index(peer)].line.down) {
      drop(peer, seq, req);
      return;
    }
    std::optional<Fault> fault = take_fault(peer, req.path);
    // The delay ends early when the simulator stops, so that it can't hold up the shutdown.
    if (fault && fault->delay_ms > 0) pause(fault->delay_ms);
    // A fault with a status replaces the route, which doesn't run; one without a status lets the
    // route run and may spoil its body further down.
    if (fault && fault->status != 0) {
      res.status = fault->status;
      res.set_content("simulated failure\n", "text/plain");
      journal.set_status(seq, res.status);
      return;
    }

    Handler handler = find_route(peer, req.method, req.path);
    if (!handler) {
      res.status = 404;
      res.set_content("no such route\n", "text/plain");
    } else {
      try {
        handler(req, res);
      } catch (const std::exception& e) {
        // Throws away whatever the route had set before it failed, so no half-built headers or
        // body go out with the 500.
        res = httplib::Response();
        res.status = 500;
        res.set_content(std::string("route failed: ") + e.what() + "\n", "text/plain");
      }
      // A handler that sets no status leaves httplib's -1, which in the journal would read as an
      // unanswered request.
      if (res.status == -1) res.status = 200;
    }
    // A peer that went down while the route worked answers nothing either.
    if (peers[index(peer)].line.down) {
      drop(peer, seq, req);
      return;
    }
    if (fault) apply_body_fault(res, fault->kind);
    journal.set_status(seq, res.status);
  }

  // A request of a peer that is down: journaled as unanswered (-1).
  void drop(Peer peer, std::size_t seq, const httplib::Request& req) {
    ++peers[index(peer)].line.dropped;
    journal.set_status(seq, -1);
    drop_connection(req);
  }

  // One pattern for each method leads to dispatch, so routes can be added and removed while the
  // server runs. HEAD needs no line of its own, as httplib serves it through the GET handlers.
  void install_catch_all(httplib::Server& server, Peer peer, bool https) {
    auto h = [this, peer, https](const httplib::Request& req, httplib::Response& res) {
      dispatch(peer, https, req, res);
    };
    server.Get(".*", h);
    server.Post(".*", h);
    server.Put(".*", h);
    server.Delete(".*", h);
    server.Patch(".*", h);
    server.Options(".*", h);
    // Headers and body leave in separate writes: without this each answer
    // waits for the client's delayed acknowledgement (40 ms).
    server.set_tcp_nodelay(true);
    // The short limits keep an idle or stuck client from occupying a worker thread, and with it
    // the shutdown, for long.
    server.set_keep_alive_timeout(2);
    server.set_read_timeout(10, 0);
    server.set_write_timeout(10, 0);
  }
};

Site_Sim::Site_Sim(Options options) : impl_(std::make_unique<Impl>(*this, std::move(options))) {}

// The threads use Impl and its servers, so they have to be joined before the members go;
// destroying a joinable std::thread would end the process.
Site_Sim::~Site_Sim() { stop(); }

const std::string& Site_Sim::error() const { return impl_->error; }

// Starts every peer, or none: a failure after the first listener runs stops those already started
// and leaves the reason in error(). A call while running changes nothing and returns true.
bool Site_Sim::start() {
  Impl& im = *impl_;
  if (im.started) return true;
  {
    std::lock_guard<std::mutex> guard(im.stop_lock);
    // Left true by an earlier stop(); without this, each pause() after a restart would return at
    // once.
    im.stopping = false;
  }
  // Registration below adds hooks and routes anew, so those of an earlier start would otherwise be
  // there twice.
  im.reset_hooks.clear();
  for (auto& ps : im.peers) ps.file_routes.clear();
  // No listener exists yet, so this failure needs no stop().
  if (im.options.https && !make_test_certificates(im.options.work_dir, im.certs, im.error)) {
    return false;
  }
  for (Peer peer : all_peers) {
    Peer_State& ps = im.peers[index(peer)];
    Routes routes(
        *this, peer,
        [&ps](std::string method, std::string path, Handler h) {
          ps.file_routes.push_back({std::move(method), std::move(path), std::move(h)});
        },
        [&im](std::function<void()> hook) { im.reset_hooks.push_back(std::move(hook)); });
    routes::register_all(peer, routes);

    ps.http = std::make_unique<httplib::Server>();
    im.install_catch_all(*ps.http, peer, false);
    // The system chooses a free port, so several simulators can run side by side.
    ps.port = ps.http->bind_to_any_port("127.0.0.1");
    if (ps.port <= 0) {
      im.error = std::string("cannot bind the HTTP listener of ") + peer_name(peer);
      stop();
      return false;
    }
    // The thread gets the plain pointer; the server stays owned by the peer state, which stop()
    // leaves in place until the join.
    ps.http_thread = std::thread([s = ps.http.get()] { s->listen_after_bind(); });

    if (!im.options.https) continue;
    auto ssl =
        std::make_unique<httplib::SSLServer>(im.certs.cert_file.c_str(), im.certs.key_file.c_str());
    // Checked before the server is stored, so a rejected one never reaches stop().
    if (!ssl->is_valid()) {
      im.error = "the HTTPS listener rejected the certificate";
      stop();
      return false;
    }
    ps.https = std::move(ssl);
    im.install_catch_all(*ps.https, peer, true);
    ps.https_port = ps.https->bind_to_any_port("127.0.0.1");
    if (ps.https_port <= 0) {
      im.error = std::string("cannot bind the HTTPS listener of ") + peer_name(peer);
      stop();
      return false;
    }
    ps.https_thread = std::thread([s = ps.https.get()] { s->listen_after_bind(); });
  }
  // The sockets listen from bind on, so clients may connect at once.
  im.started = true;
  return true;
}

void Site_Sim::stop() {
  Impl& im = *impl_;
  {
    std::lock_guard<std::mutex> guard(im.stop_lock);
    // Set under the mutex and before any join: a handler still waiting in pause() would otherwise
    // keep its server from finishing. Calling stop() again, as the destructor does, finds nothing
    // left to join.
    im.stopping = true;
  }
  im.stop_cv.notify_all();
  for (auto& ps : im.peers) {
    stop_listener(ps.http.get(), ps.http_thread);
    stop_listener(ps.https.get(), ps.https_thread);
  }
  std::map<std::string, std::unique_ptr<Raw_Listener>> raw;
  {
    std::lock_guard<std::mutex> guard(im.lock);
    // Taken out under the lock but stopped after it is released, so the lock isn't held while the
    // listeners shut down.
    raw.swap(im.raw);
  }
  for (auto& [name, listener] : raw) listener->stop();
  im.started = false;
}

std::string Site_Sim::base(Peer peer) const {
  return "http://127.0.0.1:" + std::to_string(port(peer));
}

std::string Site_Sim::base_https(Peer peer) const {
  return "https://127.0.0.1:" + std::to_string(https_port(peer));
}

int Site_Sim::port(Peer peer) const { return impl_->peers[index(peer)].port; }
int Site_Sim::https_port(Peer peer) const { return impl_->peers[index(peer)].https_port; }
std::string Site_Sim::ca_file() const { return impl_->certs.ca_file; }
Journal& Site_Sim::journal() { return impl_->journal; }

void Site_Sim::set_fault(Peer peer, const std::string& path, const Fault& fault) {
  std::lock_guard<std::mutex> guard(impl_->lock);
  // A count of zero means no fault, so it removes the one that was set; otherwise the new fault
  // replaces the old one together with its remaining count.
  if (fault.times == 0) {
    impl_->faults.erase({peer, path});
    return;
  }
  impl_->faults[{peer, path}] = fault;
}

bool Site_Sim::take_fault(Peer peer, const std::string& path, Fault* fault) {
  // Uses up one count even when the caller passes a null pointer and only asks whether a fault was
  // due.
  std::optional<Fault> f = impl_->take_fault(peer, path);
  if (!f) return false;
  if (fault) *fault = *f;
  return true;
}

const std::string& Site_Sim::work_dir() const { return impl_->options.work_dir; }

void Site_Sim::clear_faults() {
  std::lock_guard<std::mutex> guard(impl_->lock);
  impl_->faults.clear();
}

void Site_Sim::add_route(Peer peer, const std::string& method, const std::string& path,
                         Handler handler) {
  std::lock_guard<std::mutex> guard(impl_->lock);
  impl_->runtime_routes.push_back({peer, Route{method, path, std::move(handler)}});
}

// Starts the new listener before touching the map, so a failure returns -1 and leaves a listener
// already registered under that name running.
int Site_Sim::add_raw_listener(Peer peer, const std::string& name, Raw_Handler handler) {
  auto listener = std::make_unique<Raw_Listener>(peer, impl_->journal, std::move(handler),
                                                 &impl_->peers[index(peer)].line);
  int port = listener->start();
  if (port < 0) return -1;
  std::unique_ptr<Raw_Listener> previous;
  {
    std::lock_guard<std::mutex> guard(impl_->lock);
    previous = std::move(impl_->raw[name]);
    impl_->raw[name] = std::move(listener);
  }
  // The replaced listener is stopped outside the lock, and only after the new one can be found by
  // name.
  if (previous) previous->stop();
  return port;
}

void Site_Sim::remove_raw_listener(const std::string& name) {
  std::unique_ptr<Raw_Listener> listener;
  {
    // Only the removal from the map needs the lock; an unknown name is ignored.
    std::lock_guard<std::mutex> guard(impl_->lock);
    auto it = impl_->raw.find(name);
    if (it == impl_->raw.end()) return;
    listener = std::move(it->second);
    impl_->raw.erase(it);
  }
  if (listener) listener->stop();
}

int Site_Sim::raw_port(const std::string& name) const {
  std::lock_guard<std::mutex> guard(impl_->lock);
  auto it = impl_->raw.find(name);
  return it == impl_->raw.end() ? -1 : it->second->port();
}

void Site_Sim::set_setting(const std::string& key, const std::string& value) {
  std::lock_guard<std::mutex> guard(impl_->lock);
  impl_->raw_settings[key] = value;
}

bool Site_Sim::pause(int ms) { return impl_->pause(ms); }

void Site_Sim::set_value(const std::string& key, const std::string& value) {
  std::lock_guard<std::mutex> guard(impl_->lock);
  impl_->values[key] = value;
}

std::string Site_Sim::value(const std::string& key, const std::string& default_value) const {
  std::lock_guard<std::mutex> guard(impl_->lock);
  auto it = impl_->values.find(key);
  // The default stands in only for a missing key; a value set to "" comes back as "".
  return it == impl_->values.end() ? default_value : it->second;
}

void Site_Sim::set_read_rate(Peer peer, uint64_t bytes_per_second) {
  impl_->peers[index(peer)].line.read_rate = bytes_per_second;
}

uint64_t Site_Sim::raw_bytes_received(Peer peer) const {
  return impl_->peers[index(peer)].line.received;
}

// Adds up the peer's listeners registered at this moment; the lock keeps them from being removed
// during the walk.
uint64_t Site_Sim::raw_bytes_unread(Peer peer) const {
  std::lock_guard<std::mutex> guard(impl_->lock);
  uint64_t bytes = 0;
  for (const auto& [name, listener] : impl_->raw) {
    if (listener->peer() == peer) bytes += listener->unread();
  }
  return bytes;
}

uint64_t Site_Sim::dropped(Peer peer) const { return impl_->peers[index(peer)].line.dropped; }

void Site_Sim::set_down(Peer peer, bool down) {
  // The flag is set before the connections are cut, so dispatch already refuses requests that
  // arrive meanwhile. Bringing a peer back up changes only the flag.
  impl_->peers[index(peer)].line.down = down;
  if (!down) return;
  std::lock_guard<std::mutex> guard(impl_->lock);
  for (auto& [name, listener] : impl_->raw) {
    if (listener->peer() == peer) listener->drop_all();
  }
}

bool Site_Sim::down(Peer peer) const { return impl_->peers[index(peer)].line.down; }

// Returns the simulator to a fresh state between tests without restarting it: ports, file routes,
// raw listeners and settings stay as they are.
void Site_Sim::reset() {
  for (Peer peer : all_peers) {
    set_down(peer, false);
    set_read_rate(peer, 0);
  }
  std::vector<std::function<void()>> hooks;
  {
    std::lock_guard<std::mutex> guard(impl_->lock);
    impl_->faults.clear();
    impl_->runtime_routes.clear();
    impl_->values.clear();
    // Copied so that the hooks run after the lock is released; a hook that calls set_value() would
    // otherwise block on the mutex its own thread holds.
    hooks = impl_->reset_hooks;
  }
  impl_->journal.clear();
  for (auto& hook : hooks) hook();
}

// Builds the names and addresses a client needs to reach the simulator. It reads the bound ports,
// so it is of use only after a successful start().
std::map<std::string, std::string> Site_Sim::settings() const {
  std::map<std::string, std::string> s;
  for (Peer peer : all_peers) {
    std::string name = peer_name(peer);
    s[name + "_base"] = base(peer);
    // Left out when HTTPS is off, so a client can tell by the missing key.
    if (https_port(peer) > 0) s[name + "_base_https"] = base_https(peer);
  }
  if (!ca_file().empty()) s["ca_file"] = ca_file();
  // The catalogue's names for the peers. HTTPS where the deployment's
  // default is HTTPS, so clients keep their scheme checks.
  auto secure = [&](Peer peer) { return https_port(peer) > 0 ? base_https(peer) : base(peer); };
  s["product_base"] = base(Peer::product);
  s["home_page_url"] = secure(Peer::product) + "/Aro/index20";
  s["site1_api_base"] = secure(Peer::site1);
  s["site1_passport_base"] = secure(Peer::site1);
  s["site1_help_base"] = base(Peer::site1);
  s["site1_user_base"] = base(Peer::site1);
  s["site2_web_base"] = base(Peer::site2);
  s["site2_login_base"] = secure(Peer::site2);
  s["site2_api_base"] = base(Peer::site2);
  // Pages only a browser opens: on this machine too.
  const std::string site1 = base(Peer::site1);
  s["site1_video_host"] = site1.substr(site1.find("://") + 3);
  for (const char* page : {"photo", "join", "cut", "cutjoin", "embellish"}) {
    // The photo page is the one whose path differs from its name: site1_photo_help_url ends in
    // /video/mv, site1_join_help_url in /video/join.
    const std::string path = std::string(page) == "photo" ? "mv" : page;
    s["site1_" + std::string(page) + "_help_url"] = site1 + "/video/" + path;
  }
  {
    // Raw listeners a route file registered under a catalogue name answer
    // for that setting as "127.0.0.1:<port>" (gateways) or the bare port.
    std::lock_guard<std::mutex> guard(impl_->lock);
    // Copied last, so a setting stored under one of the names above takes its place.
    for (const auto& [key, value] : impl_->raw_settings) s[key] = value;
  }
  return s;
}

}  // namespace sitesim
