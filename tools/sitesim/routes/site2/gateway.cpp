// The second site's piece upload gateway: one raw listener (published as
// the setting "site2_gateway") that speaks to both forms of the client's
// calls, the libcurl GETs and the hand-written socket GETs, and takes the
// piece POSTs.
//
//   GET  /mps3/upreq?appKey&ft=json&si=2&sid&ver&fs   register an upload
//   GET  /progress?si=2&ft=json&tk&ver&iid&fs          piece size and bitmap
//   GET  /md5query or /mps3/md5query?...&tk&md5        does it have the file
//   POST /upload?si=2&ft=json&tk&ver&iid&fs&bid&bmd5   one piece
//   GET  /finish?si=2&ft=json&tk&iid&ver&fs&md5&mc     complete the upload
//   GET  /mps3/isfinish?sid&ip=&ft=json&si=2&ver&tk    is it complete
//   GET  /mps3/usercancel?si=2&tk                      drop it
//   POST or PUT /sink                                  a plain body, stored like a piece
//
// Strict as the real gateway: app key, token, item id, sizes, piece index,
// the piece's length and MD5, the head lines of a piece POST; a finish only
// when every piece is there and the file's MD5 matches (or the gateway
// already had a file of that MD5). Pieces are stored at their place in a
// file per upload, so a test can compare the result with the original.
//
// Values a test sets (Site_Sim::set_value):
//   site2.piece_size      bytes per piece (default 262144)
//   site2.known_md5       comma-separated MD5s of files the gateway has
//   site2.upload_host     "host:port" handed out for the piece POSTs instead
//   site2.fault.<call>    call: upreq progress md5query finish isfinish
//                         usercancel piece (".lib" or ".raw" added: that
//                         form only); "kind=K[;form=lib|raw][;times=N]
//                         [;delay=MS][;body=TEXT]" (body last). Kinds: drop
//                         (close without an answer; a piece: after half its
//                         body), dropanswer (close without an answer; a
//                         piece: after its whole body), status500 (an HTML
//                         error page), status (a page of the status
//                         ";code=N" says, 503 by default, with the
//                         Retry-After ";retry_after=V" says, if any), delay
//                         (answer after MS), trickle (the true answer, a
//                         byte every MS; the connection closes after it),
//                         nonjson, body (answer TEXT),
//                         nolength (no Content-Length), short (a
//                         Content-Length larger than the body), hugelength
//                         (a Content-Length of 99999999999, part of a body,
//                         a close), hold (the true answer, held until
//                         site2.release is "1"; a piece: after its whole
//                         body, in flight all the while), twice (the true
//                         answer, and the same answer again when the next
//                         request's head came on the connection, that
//                         request's body read only MS later). The socket
//                         form is told by its "Agent:" head line.
//   site2.close_after_piece  "1": a connection closes after a piece's answer
//                         (without saying so in the answer)
//   site2.receive_window  bytes a new connection takes ahead of what the
//                         gateway read (its receive buffer), so that a
//                         client cannot hand a large piece over whole
//                         before the gateway reads it
// Values it publishes: site2.piece_connections (connections that carried a
// piece POST), site2.item.<id> (the user id that made the item),
// site2.file.<id> (the stored file), site2.finished.<id>, site2.posts.<id>
// (piece POSTs begun), site2.resent.<id> (POSTs of pieces begun before),
// site2.received.<id> (pieces stored), site2.body_bytes.<id> (piece body
// bytes read, of every POST, those cut off too), site2.stored_again.<id>
// (POSTs of pieces the gateway held already when the POST began),
// site2.max_in_flight.<id>, site2.piece_span_ms.<id> (from the first piece's
// head to the last answer), site2.idle_ms.<id> (the time within it with
// no piece in flight) and site2.piece_arrival_us.<id> (the mean time from a
// piece's head to the last byte of its body, of the pieces that came whole).

#include <fcntl.h>
#include <openssl/evp.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tools/sitesim/json_text.h"
#include "tools/sitesim/raw_listener.h"
#include "tools/sitesim/routes.h"

namespace sitesim::routes {
namespace {

constexpr char k_app_key[] = "b93e05d8a2c7f610";
constexpr char k_version[] = "2.0.1.1200";
constexpr char k_referer_tail[] =
    "/v3/gw?method=item.info.get&appKey=qvemra&format=xml&itemCodes=qvemra";
constexpr uint64_t k_default_piece_size = 262144;
constexpr std::size_t k_max_head = 64 * 1024;
constexpr int k_read_timeout_ms = 30000;

uint64_t u64(const std::string& text, uint64_t fallback = 0) {
  uint64_t v = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  return text.empty() || ec != std::errc() || p != text.data() + text.size() ? fallback : v;
}

std::string hex(const unsigned char* data, std::size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    out.push_back(digits[data[i] >> 4]);
    out.push_back(digits[data[i] & 15]);
  }
  return out;
}

class Md5 {
 public:
  Md5() : ctx_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(ctx_, EVP_md5(), nullptr); }
  ~Md5() { EVP_MD_CTX_free(ctx_); }
  void update(const void* p, std::size_t n) { EVP_DigestUpdate(ctx_, p, n); }
  std::string hex_digest() {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_DigestFinal_ex(ctx_, out, &n);
    return hex(out, n);
  }

 private:
  EVP_MD_CTX* ctx_;
};

bool is_md5_text(const std::string& s) {
  if (s.size() != 32) return false;
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string error_answer(const std::string& result, const std::string& error) {
  return "{\"result\":" + json_text(result) + ",\"error\":" + json_text(error) + "}";
}

// ---- one request as read from the connection ----

struct Request {
  std::string method, path, query;
  std::vector<std::pair<std::string, std::string>> headers;
  std::size_t seq = 0;

  std::string header(const std::string& name) const {
    for (const auto& [k, v] : headers) {
      if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
    }
    return "";
  }
  bool has_header(const std::string& name) const {
    return std::any_of(headers.begin(), headers.end(), [&](const auto& h) {
      return strcasecmp(h.first.c_str(), name.c_str()) == 0;
    });
  }
  std::string param(const std::string& name) const { return form_value(query, name); }
  bool socket_form() const { return has_header("Agent"); }
};

class Reader {
 public:
  explicit Reader(Raw_Connection& c) : c_(c) {}

  // The next request head; false at close, time-out or a malformed head.
  bool head(Request& r) {
    std::size_t end;
    while ((end = buffered_.find("\r\n\r\n")) == std::string::npos) {
      if (buffered_.size() > k_max_head) return false;
      char chunk[16384];
      const long n = c_.read_some(chunk, sizeof(chunk), k_read_timeout_ms);
      if (n <= 0) return false;
      buffered_.append(chunk, static_cast<std::size_t>(n));
    }
    const std::string text = buffered_.substr(0, end);
    buffered_.erase(0, end + 4);
    std::size_t line_end = text.find("\r\n");
    const std::string first = text.substr(0, line_end);
    const std::size_t sp1 = first.find(' ');
    const std::size_t sp2 = first.rfind(' ');
    if (sp1 == std::string::npos || sp2 == sp1 || first.compare(sp2 + 1, 5, "HTTP/") != 0) {
      return false;
    }
    r = Request();
    r.method = first.substr(0, sp1);
    const std::string target = first.substr(sp1 + 1, sp2 - sp1 - 1);
    const std::size_t q = target.find('?');
    r.path = target.substr(0, q);
    if (q != std::string::npos) r.query = target.substr(q + 1);
    std::size_t pos = line_end == std::string::npos ? text.size() : line_end + 2;
    while (pos < text.size()) {
      std::size_t e = text.find("\r\n", pos);
      if (e == std::string::npos) e = text.size();
      const std::string line = text.substr(pos, e - pos);
      const std::size_t colon = line.find(':');
      if (colon == std::string::npos) return false;
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      r.headers.emplace_back(line.substr(0, colon), value);
      pos = e + 2;
    }
    return true;
  }

  // Up to n body bytes into out (what is buffered first); 0 at close.
  long body(char* out, std::size_t n) {
    if (!buffered_.empty()) {
      const std::size_t m = std::min(n, buffered_.size());
      std::memcpy(out, buffered_.data(), m);
      buffered_.erase(0, m);
      return static_cast<long>(m);
    }
    return c_.read_some(out, n, k_read_timeout_ms);
  }

 private:
  Raw_Connection& c_;
  std::string buffered_;
};

// ---- faults ----

struct Fault_Spec {
  std::string kind;
  std::string form = "any";
  int times = -1;
  int delay_ms = 0;
  int code = 503;
  std::string retry_after;
  std::string body;
};

Fault_Spec parse_fault(const std::string& text) {
  Fault_Spec f;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find(';', pos);
    const std::size_t eq = text.find('=', pos);
    if (eq == std::string::npos) break;
    const std::string key = text.substr(pos, eq - pos);
    if (key == "body") {
      f.body = text.substr(eq + 1);
      break;
    }
    if (end == std::string::npos) end = text.size();
    const std::string value = text.substr(eq + 1, end - eq - 1);
    if (key == "kind") f.kind = value;
    if (key == "form") f.form = value;
    if (key == "times") f.times = static_cast<int>(u64(value, 1));
    if (key == "delay") f.delay_ms = static_cast<int>(u64(value, 0));
    if (key == "code") f.code = static_cast<int>(u64(value, 503));
    if (key == "retry_after") f.retry_after = value;
    pos = end + 1;
  }
  return f;
}

// ---- the gateway's uploads ----

struct Upload {
  uint64_t item_id = 0;
  std::string token;
  std::string sid;
  uint64_t size = 0;
  uint64_t piece_size = 0;
  std::string bitmap;
  std::vector<int> posts;   // piece POSTs begun, per piece
  int stored_again = 0;     // POSTs begun for a piece already stored
  uint64_t body_bytes = 0;  // piece body bytes read
  // From the head of each piece that came whole to the last byte of its body.
  double arrival_us = 0;
  int arrivals = 0;
  int in_flight = 0;
  int max_in_flight = 0;
  // From the first piece's head to the last answer, and the time within it
  // with no piece in flight.
  std::chrono::steady_clock::time_point first_piece{}, idle_since{};
  double idle_ms = 0;
  int fd = -1;
  std::string path;
  bool finished = false;

  ~Upload() {
    if (fd >= 0) ::close(fd);
  }
};

class Gateway : public std::enable_shared_from_this<Gateway> {
 public:
  // The stored pieces lie in a folder of their own inside the simulator's
  // work folder, so that whoever removes that folder removes them too, also
  // after the simulator was killed; the temporary folder serves only a
  // simulator without one.
  explicit Gateway(Site_Sim& sim) : sim_(sim) {
    std::string parent = sim.work_dir();
    if (parent.empty()) {
      const char* tmp = getenv("TMPDIR");
      parent = tmp && *tmp ? tmp : "/tmp";
    }
    std::string templ = parent + "/site2-gateway-XXXXXX";
    if (mkdtemp(templ.data())) store_ = templ;
  }
  ~Gateway() {
    reset();
    if (store_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(store_, ignored);
  }

  void set_port(int port) { port_ = port; }

  void reset() {
    std::lock_guard<std::mutex> guard(lock_);
    for (auto& [token, upload] : uploads_) {
      if (!upload->path.empty()) ::unlink(upload->path.c_str());
    }
    uploads_.clear();
    finished_md5_.clear();
  }

  void serve(Raw_Connection& c) {
    Reader reader(c);
    Request r;
    bool carried_piece = false;
    t_answer_again.clear();
    if (const uint64_t window = u64(sim_.value("site2.receive_window"))) {
      c.set_receive_buffer(static_cast<int>(std::min<uint64_t>(window, 1u << 30)));
    }
    while (reader.head(r)) {
      // An answer that comes twice: the second copy as the next request
      // begins.
      if (!t_answer_again.empty()) {
        const bool sent = c.write_all(t_answer_again);
        t_answer_again.clear();
        if (!sent || (t_again_delay_ms > 0 && !sim_.pause(t_again_delay_ms))) return;
      }
      Journal_Entry entry;
      entry.peer = Peer::site2;
      entry.raw = true;
      entry.method = r.method;
      entry.path = r.path;
      entry.query = r.query;
      entry.headers = r.headers;
      r.seq = sim_.journal().add(std::move(entry));
      const bool piece = r.method == "POST" && r.path == "/upload";
      if (piece && !carried_piece) {
        carried_piece = true;
        std::lock_guard<std::mutex> guard(lock_);
        sim_.set_value("site2.piece_connections",
                       std::to_string(u64(sim_.value("site2.piece_connections")) + 1));
      }
      if (!dispatch(c, reader, r)) return;
      // A server that drops an idle connection without saying so.
      if (piece && sim_.value("site2.close_after_piece") == "1") return;
    }
  }

 private:
  // ---- answering ----

  bool reply(Raw_Connection& c, const Request& r, int status, const std::string& body,
             const std::string& type = "application/json", const std::string& extra_head = "") {
    if (t_hold) {
      t_hold = false;
      if (!held_until_released()) return false;
    }
    sim_.journal().set_status(r.seq, status);
    // A piece stops counting before its answer leaves: the client may start
    // its next piece as soon as it has read this answer.
    if (t_piece_in_flight != nullptr) t_piece_in_flight->reset();
    const std::string head = "HTTP/1.1 " + std::to_string(status) +
                             (status == 200 ? " OK" : " Error") + "\r\nContent-Type: " + type +
                             "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
                             extra_head + "\r\n";
    if (t_twice) {
      t_twice = false;
      t_answer_again = head + body;
    }
    if (t_trickle_ms > 0) {
      const int interval = t_trickle_ms;
      t_trickle_ms = 0;
      c.trickle(head + body, interval);
      return false;
    }
    return c.write_all(head + body);
  }

  // The pause before each byte of this thread's next answer (a trickle
  // fault), 0 for none.
  static inline thread_local int t_trickle_ms = 0;
  // This thread's next answer waits for site2.release (a hold fault).
  static inline thread_local bool t_hold = false;
  // This thread's next answer comes twice (a twice fault): the copy to send
  // when the connection's next request begins, and the pause after it.
  static inline thread_local bool t_twice = false;
  static inline thread_local std::string t_answer_again;
  static inline thread_local int t_again_delay_ms = 0;

  // Waits until a test sets site2.release to "1"; false when the simulator
  // stops first, or after longer than any test waits.
  bool held_until_released() {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (sim_.value("site2.release") != "1") {
      if (std::chrono::steady_clock::now() > give_up || !sim_.pause(2)) return false;
    }
    return true;
  }

  // The fault for this call and form, used up by one request. A fault set
  // for one form ("site2.fault.<call>.lib" or ".raw") comes before one for
  // both.
  bool take_fault(const std::string& call, const Request& r, Fault_Spec& out) {
    std::lock_guard<std::mutex> guard(lock_);
    const std::string form = r.socket_form() ? "raw" : "lib";
    for (const std::string& key : {"site2.fault." + call + "." + form, "site2.fault." + call}) {
      const std::string text = sim_.value(key);
      if (text.empty()) continue;
      Fault_Spec f = parse_fault(text);
      if (f.kind.empty() || (f.form != "any" && f.form != form)) continue;
      if (f.times > 0) {
        const int left = f.times - 1;
        const std::size_t at = text.find("times=");
        const std::size_t end = text.find(';', at);
        const std::string rest = text.substr(0, at) + "times=" + std::to_string(left) +
                                 (end == std::string::npos ? "" : text.substr(end));
        sim_.set_value(key, left == 0 ? "" : rest);
      }
      out = f;
      return true;
    }
    return false;
  }

  // Answers as the fault says; false when the connection must close. Sets
  // *handled when nothing else is to be answered.
  bool apply_fault(Raw_Connection& c, const Request& r, const Fault_Spec& f, bool* handled) {
    *handled = true;
    if (f.kind == "drop" || f.kind == "dropanswer") {
      sim_.journal().set_status(r.seq, -1);
      c.reset();
      return false;
    }
    if (f.kind == "status500") {
      return reply(c, r, 500, "<html><body>500 Internal Server Error</body></html>", "text/html");
    }
    if (f.kind == "status") {
      return reply(
          c, r, f.code, "<html><body>" + std::to_string(f.code) + " Try Again Later</body></html>",
          "text/html", f.retry_after.empty() ? "" : "Retry-After: " + f.retry_after + "\r\n");
    }
    if (f.kind == "nonjson") {
      return reply(c, r, 200, "<html><body>busy</body></html>", "text/html");
    }
    if (f.kind == "body") return reply(c, r, 200, f.body);
    if (f.kind == "nolength") {
      sim_.journal().set_status(r.seq, 200);
      c.write_all("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n{\"result\":\"true\"}");
      c.close();
      return false;
    }
    if (f.kind == "short") {
      sim_.journal().set_status(r.seq, 200);
      c.write_all("HTTP/1.1 200 OK\r\nContent-Length: 400\r\n\r\n{\"result\":");
      c.close();
      return false;
    }
    if (f.kind == "hugelength") {
      sim_.journal().set_status(r.seq, 200);
      c.write_all("HTTP/1.1 200 OK\r\nContent-Length: 99999999999\r\n\r\n{\"result\":");
      c.close();
      return false;
    }
    if (f.kind == "delay") {
      *handled = false;
      return sim_.pause(f.delay_ms);
    }
    if (f.kind == "trickle") {
      *handled = false;
      t_trickle_ms = std::max(f.delay_ms, 1);
      return true;
    }
    if (f.kind == "hold") {
      *handled = false;
      t_hold = true;
      return true;
    }
    if (f.kind == "twice") {
      *handled = false;
      t_twice = true;
      t_again_delay_ms = f.delay_ms;
      return true;
    }
    *handled = false;
    return true;
  }

  // ---- dispatch ----

  bool dispatch(Raw_Connection& c, Reader& reader, const Request& r) {
    t_trickle_ms = 0;
    t_hold = false;
    t_twice = false;
    struct Route {
      const char* method;
      const char* path;
      const char* call;
      bool (Gateway::*handler)(Raw_Connection&, Reader&, const Request&);
    };
    static const Route routes[] = {
        {"GET", "/mps3/upreq", "upreq", &Gateway::upreq},
        {"GET", "/progress", "progress", &Gateway::progress},
        {"GET", "/md5query", "md5query", &Gateway::md5query},
        {"GET", "/mps3/md5query", "md5query", &Gateway::md5query},
        {"GET", "/finish", "finish", &Gateway::finish},
        {"GET", "/mps3/isfinish", "isfinish", &Gateway::isfinish},
        {"GET", "/mps3/usercancel", "usercancel", &Gateway::usercancel},
        {"POST", "/upload", "piece", &Gateway::piece},
        {"POST", "/sink", "sink", &Gateway::sink},
        {"PUT", "/sink", "sink", &Gateway::sink},
    };
    bool path_known = false;
    for (const Route& route : routes) {
      if (r.path != route.path) continue;
      path_known = true;
      if (r.method != route.method) continue;
      const bool is_piece = std::string(route.call) == "piece";
      // A piece counts from its head on, however it ends.
      std::unique_ptr<In_Flight> in_flight;
      if (is_piece) in_flight = count_piece(r);
      const Piece_Scope piece_scope(&in_flight);
      Fault_Spec f;
      if (take_fault(route.call, r, f)) {
        if (is_piece && f.kind == "drop") return drop_piece(c, reader, r);
        // A piece's answer comes after its body, whatever the answer is.
        if (is_piece && f.kind != "delay" && f.kind != "trickle" && f.kind != "hold" &&
            f.kind != "twice" && !skip_body(reader, r)) {
          return false;
        }
        bool handled = false;
        const bool open = apply_fault(c, r, f, &handled);
        if (handled || !open) return open;
      }
      return (this->*route.handler)(c, reader, r);
    }
    // A body the gateway does not want is still read off the connection.
    if (!skip_body(reader, r)) return false;
    if (path_known) return reply(c, r, 405, error_answer("error", "method"));
    return reply(c, r, 404, error_answer("error", "no such path"));
  }

  bool skip_body(Reader& reader, const Request& r) {
    uint64_t left = u64(r.header("Content-Length"));
    char chunk[65536];
    while (left > 0) {
      const long n = reader.body(chunk, std::min<uint64_t>(left, sizeof(chunk)));
      if (n <= 0) return false;
      left -= static_cast<uint64_t>(n);
    }
    return true;
  }

  bool common_params_ok(const Request& r) const {
    return r.param("si") == "2" && r.param("ft") == "json" && r.param("ver") == k_version;
  }

  std::shared_ptr<Upload> find(const std::string& token) {
    auto it = uploads_.find(token);
    return it == uploads_.end() ? nullptr : it->second;
  }

  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // ---- the calls ----

  bool upreq(Raw_Connection& c, Reader&, const Request& r) {
    if (r.param("appKey") != k_app_key)
      return reply(c, r, 200, error_answer("false", "bad appKey"));
    if (!common_params_ok(r)) return reply(c, r, 200, error_answer("false", "bad parameters"));
    const std::string sid = r.param("sid");
    const uint64_t size = u64(r.param("fs"));
    // "0" is how a client writes an account without a second-site id.
    if (sid.empty() || sid == "0") return reply(c, r, 200, error_answer("false", "no sid"));
    if (size == 0) return reply(c, r, 200, error_answer("false", "bad fs"));
    auto upload = std::make_shared<Upload>();
    upload->sid = sid;
    upload->size = size;
    upload->piece_size = u64(sim_.value("site2.piece_size"), k_default_piece_size);
    if (upload->piece_size == 0) upload->piece_size = k_default_piece_size;
    const uint64_t n = (size + upload->piece_size - 1) / upload->piece_size;
    upload->bitmap.assign(n, '0');
    upload->posts.assign(n, 0);
    {
      std::lock_guard<std::mutex> guard(lock_);
      // Item ids are 64-bit: above 2^32, so a client that cuts them shows.
      upload->item_id = (uint64_t{1} << 32) + 1000 + (++item_counter_);
      std::mt19937_64 random(upload->item_id ^ static_cast<uint64_t>(::getpid()));
      upload->token = "tk" + std::to_string(random()) + std::to_string(upload->item_id);
      if (!store_.empty()) {
        upload->path = store_ + "/" + std::to_string(upload->item_id) + ".bin";
        upload->fd = ::open(upload->path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (upload->fd >= 0 && ::ftruncate(upload->fd, static_cast<off_t>(size)) != 0) {
          ::close(upload->fd);
          upload->fd = -1;
        }
      }
      uploads_[upload->token] = upload;
    }
    const std::string id = std::to_string(upload->item_id);
    sim_.set_value("site2.item." + id, sid);
    sim_.set_value("site2.file." + id, upload->path);
    const std::string b = base();
    const std::string host = sim_.value("site2.upload_host");
    const std::string upload_base = host.empty() ? b : "http://" + host;
    return reply(c, r, 200,
                 "{\"result\":\"true\",\"itemid\":\"" + id + "\",\"token\":\"" + upload->token +
                     "\",\"uploadingurl\":\"" + upload_base + "/upload\",\"progurl\":\"" + b +
                     "/progress\",\"finupurl\":\"" + b + "/finish\",\"checktcpurl\":\"" + b +
                     "/checktcp\",\"itemurl\":\"" + b + "/item\",\"queryurl\":\"" + b +
                     "/query\",\"md5queryurl\":\"" + b + "/md5query\"}");
  }

  bool progress(Raw_Connection& c, Reader&, const Request& r) {
    if (!common_params_ok(r)) return reply(c, r, 200, error_answer("error", "bad parameters"));
    std::string answer;
    {
      std::lock_guard<std::mutex> guard(lock_);
      auto u = find(r.param("tk"));
      if (!u) {
        answer = error_answer("error", "token is expired");
      } else if (u64(r.param("iid")) != u->item_id || u64(r.param("fs")) != u->size) {
        answer = error_answer("error", "item does not match");
      } else if (u->finished) {
        answer = error_answer("error", "is finished");
      } else {
        answer = "{\"result\":\"true\",\"content\":\"" + std::to_string(u->piece_size) + "," +
                 std::to_string(u->bitmap.size()) + "," + u->bitmap + "\"}";
      }
    }
    return reply(c, r, 200, answer);
  }

  bool known(const std::string& md5) {
    if (finished_md5_.count(md5)) return true;
    const std::string list = "," + sim_.value("site2.known_md5") + ",";
    return list.find("," + md5 + ",") != std::string::npos;
  }

  bool md5query(Raw_Connection& c, Reader&, const Request& r) {
    if (!common_params_ok(r)) return reply(c, r, 200, error_answer("error", "bad parameters"));
    const std::string md5 = r.param("md5");
    std::string answer;
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (!find(r.param("tk"))) {
        answer = error_answer("error", "token is expired");
      } else if (!is_md5_text(md5)) {
        answer = error_answer("error", "bad md5");
      } else {
        answer = std::string("{\"result\":\"") + (known(md5) ? "1" : "0") + "\"}";
      }
    }
    return reply(c, r, 200, answer);
  }

  std::string stored_md5(const Upload& u) {
    if (u.fd < 0) return "";
    Md5 md5;
    std::vector<char> buffer(1 << 20);
    uint64_t offset = 0;
    while (offset < u.size) {
      const ssize_t n =
          ::pread(u.fd, buffer.data(), std::min<uint64_t>(buffer.size(), u.size - offset),
                  static_cast<off_t>(offset));
      if (n <= 0) return "";
      md5.update(buffer.data(), static_cast<std::size_t>(n));
      offset += static_cast<uint64_t>(n);
    }
    return md5.hex_digest();
  }

  bool finish(Raw_Connection& c, Reader&, const Request& r) {
    if (!common_params_ok(r)) return reply(c, r, 200, error_answer("false", "bad parameters"));
    std::shared_ptr<Upload> u;
    {
      std::lock_guard<std::mutex> guard(lock_);
      u = find(r.param("tk"));
    }
    if (!u) return reply(c, r, 200, error_answer("error", "token is expired"));
    if (u64(r.param("iid")) != u->item_id || u64(r.param("fs")) != u->size) {
      return reply(c, r, 200, error_answer("false", "item does not match"));
    }
    const std::string md5 = r.param("md5");
    std::string answer;
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (u->finished) return reply(c, r, 200, error_answer("error", "is finished"));
      if (r.param("mc") == "1") {
        if (!known(md5)) answer = error_answer("false", "no file of that md5");
      } else if (u->bitmap.find('0') != std::string::npos) {
        answer = error_answer("false", "pieces missing");
      } else if (!is_md5_text(md5) || md5 != stored_md5(*u)) {
        answer = error_answer("false", "md5 does not match");
      }
      if (answer.empty()) {
        u->finished = true;
        if (is_md5_text(md5)) finished_md5_.insert(md5);
        answer = "{\"result\":\"true\"}";
        sim_.set_value("site2.finished." + std::to_string(u->item_id), "1");
      }
    }
    return reply(c, r, 200, answer);
  }

  bool isfinish(Raw_Connection& c, Reader&, const Request& r) {
    if (r.param("si") != "2" || r.param("ft") != "json" || r.param("ver") != k_version ||
        r.param("sid").empty()) {
      return reply(c, r, 200, error_answer("error", "bad parameters"));
    }
    std::string answer;
    {
      std::lock_guard<std::mutex> guard(lock_);
      auto u = find(r.param("tk"));
      if (!u || u->sid != r.param("sid")) {
        answer = error_answer("error", "token is expired");
      } else {
        answer = std::string("{\"result\":\"") + (u->finished ? "1" : "0") + "\"}";
      }
    }
    return reply(c, r, 200, answer);
  }

  bool usercancel(Raw_Connection& c, Reader&, const Request& r) {
    std::shared_ptr<Upload> u;
    {
      std::lock_guard<std::mutex> guard(lock_);
      u = find(r.param("tk"));
      if (u && !u->finished) uploads_.erase(u->token);
    }
    if (u) sim_.set_value("site2.cancelled." + std::to_string(u->item_id), "1");
    return reply(c, r, 200,
                 u ? "{\"result\":\"true\"}" : error_answer("error", "token is expired"));
  }

  // ---- pieces ----

  // The checks of a piece POST's head; "" when it is acceptable.
  std::string piece_head_problem(const Request& r, const Upload& u, uint64_t bid) const {
    if (!common_params_ok(r)) return "bad parameters";
    if (u64(r.param("iid")) != u.item_id || u64(r.param("fs")) != u.size)
      return "item does not match";
    if (bid >= u.bitmap.size()) return "bad bid";
    if (!is_md5_text(r.param("bmd5"))) return "bad bmd5";
    if (r.header("Agent") != std::string("MEV/") + k_version) return "bad agent";
    if (r.header("Content-Type") != "application/x-www-form-urlencoded") return "bad content type";
    const std::string referer = r.header("Referer");
    if (referer.size() < sizeof(k_referer_tail) - 1 ||
        referer.compare(referer.size() - (sizeof(k_referer_tail) - 1), std::string::npos,
                        k_referer_tail) != 0) {
      return "bad referer";
    }
    const uint64_t length = bid + 1 < u.bitmap.size() ? u.piece_size : u.size - bid * u.piece_size;
    if (!r.has_header("Content-Length") || u64(r.header("Content-Length"), ~0ull) != length) {
      return "bad length";
    }
    return "";
  }

  struct In_Flight;
  // The piece being answered on this connection's thread, if any.
  static inline thread_local std::unique_ptr<In_Flight>* t_piece_in_flight = nullptr;
  struct Piece_Scope {
    explicit Piece_Scope(std::unique_ptr<In_Flight>* p) { t_piece_in_flight = p; }
    ~Piece_Scope() { t_piece_in_flight = nullptr; }
    Piece_Scope(const Piece_Scope&) = delete;
    Piece_Scope& operator=(const Piece_Scope&) = delete;
  };

  struct In_Flight {
    Gateway& g;
    std::shared_ptr<Upload> u;
    In_Flight(Gateway& gw, std::shared_ptr<Upload> up) : g(gw), u(std::move(up)) {
      const auto now = std::chrono::steady_clock::now();
      std::lock_guard<std::mutex> guard(g.lock_);
      if (u->first_piece == std::chrono::steady_clock::time_point{}) {
        u->first_piece = now;
      } else if (u->in_flight == 0) {
        u->idle_ms += std::chrono::duration<double, std::milli>(now - u->idle_since).count();
      }
      u->max_in_flight = std::max(u->max_in_flight, ++u->in_flight);
    }
    ~In_Flight() {
      const auto now = std::chrono::steady_clock::now();
      std::lock_guard<std::mutex> guard(g.lock_);
      if (--u->in_flight > 0) return;
      u->idle_since = now;
      const std::string id = std::to_string(u->item_id);
      g.sim_.set_value(
          "site2.piece_span_ms." + id,
          std::to_string(static_cast<long long>(
              std::chrono::duration<double, std::milli>(now - u->first_piece).count())));
      g.sim_.set_value("site2.idle_ms." + id, std::to_string(static_cast<long long>(u->idle_ms)));
    }
  };

  // Counts a piece POST of a known upload and keeps it in flight while the
  // returned guard lives.
  std::unique_ptr<In_Flight> count_piece(const Request& r) {
    std::shared_ptr<Upload> u;
    {
      std::lock_guard<std::mutex> guard(lock_);
      u = find(r.param("tk"));
      if (!u) return nullptr;
    }
    auto in_flight = std::make_unique<In_Flight>(*this, u);
    std::lock_guard<std::mutex> guard(lock_);
    const uint64_t bid = u64(r.param("bid"), ~0ull);
    if (bid < u->posts.size()) ++u->posts[bid];
    if (bid < u->bitmap.size() && u->bitmap[bid] == '1') ++u->stored_again;
    publish_counts(*u);
    return in_flight;
  }

  void publish_counts(const Upload& u) {
    int posts = 0, resent = 0;
    for (int n : u.posts) {
      posts += n;
      resent += n > 1 ? n - 1 : 0;
    }
    const std::string id = std::to_string(u.item_id);
    sim_.set_value("site2.posts." + id, std::to_string(posts));
    sim_.set_value("site2.resent." + id, std::to_string(resent));
    sim_.set_value("site2.stored_again." + id, std::to_string(u.stored_again));
    sim_.set_value("site2.max_in_flight." + id, std::to_string(u.max_in_flight));
  }

  // Reads length body bytes: stored at offset of fd (when >= 0) and hashed.
  // *read_out (when given) gets the bytes read, whole or not.
  bool read_body(Reader& reader, uint64_t length, int fd, uint64_t offset, std::string* md5_out,
                 uint64_t stop_after = ~0ull, uint64_t* read_out = nullptr) {
    Md5 md5;
    std::vector<char> chunk(256 * 1024);
    uint64_t done = 0;
    while (done < length) {
      if (read_out) *read_out = done;
      if (done >= stop_after) return false;
      const long n = reader.body(chunk.data(), std::min<uint64_t>(chunk.size(), length - done));
      if (n <= 0) return false;
      md5.update(chunk.data(), static_cast<std::size_t>(n));
      if (fd >= 0 && ::pwrite(fd, chunk.data(), static_cast<std::size_t>(n),
                              static_cast<off_t>(offset + done)) != n) {
        return false;
      }
      done += static_cast<uint64_t>(n);
    }
    if (read_out) *read_out = done;
    if (md5_out) *md5_out = md5.hex_digest();
    return true;
  }

  bool piece(Raw_Connection& c, Reader& reader, const Request& r) {
    std::shared_ptr<Upload> u;
    {
      std::lock_guard<std::mutex> guard(lock_);
      u = find(r.param("tk"));
    }
    if (!u) {
      if (!skip_body(reader, r)) return false;
      return reply(c, r, 200, error_answer("error", "token is expired"));
    }
    const uint64_t bid = u64(r.param("bid"), ~0ull);
    const std::string problem = piece_head_problem(r, *u, bid);
    if (!problem.empty()) {
      reply(c, r, 200, error_answer("error", problem));
      return false;
    }
    const uint64_t length = u64(r.header("Content-Length"));
    std::string md5;
    uint64_t read = 0;
    const auto head_at = std::chrono::steady_clock::now();
    const bool whole = read_body(reader, length, u->fd, bid * u->piece_size, &md5, ~0ull, &read);
    const double arrival_us =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - head_at)
            .count();
    {
      std::lock_guard<std::mutex> guard(lock_);
      u->body_bytes += read;
      sim_.set_value("site2.body_bytes." + std::to_string(u->item_id),
                     std::to_string(u->body_bytes));
      if (whole) {
        u->arrival_us += arrival_us;
        ++u->arrivals;
        sim_.set_value("site2.piece_arrival_us." + std::to_string(u->item_id),
                       std::to_string(static_cast<long long>(u->arrival_us / u->arrivals)));
      }
    }
    if (!whole) return false;
    if (md5 != r.param("bmd5"))
      return reply(c, r, 200, error_answer("error", "bmd5 does not match"));
    {
      std::lock_guard<std::mutex> guard(lock_);
      u->bitmap[bid] = '1';
      sim_.set_value("site2.received." + std::to_string(u->item_id),
                     std::to_string(std::count(u->bitmap.begin(), u->bitmap.end(), '1')));
    }
    return reply(c, r, 200, "{\"result\":\"ok\"}");
  }

  bool drop_piece(Raw_Connection& c, Reader& reader, const Request& r) {
    const uint64_t length = u64(r.header("Content-Length"));
    read_body(reader, length, -1, 0, nullptr, length / 2);
    sim_.journal().set_status(r.seq, -1);
    c.reset();
    return false;
  }

  // A plain body stored and hashed like a piece, then the whole file hashed
  // like a finish: the same work as an upload, for comparisons.
  bool sink(Raw_Connection& c, Reader& reader, const Request& r) {
    const uint64_t length = u64(r.header("Content-Length"));
    if (store_.empty()) return false;
    Upload u;
    u.size = length;
    u.path = store_ + "/sink-" + std::to_string(r.seq) + ".bin";
    u.fd = ::open(u.path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (u.fd < 0 && !skip_body(reader, r)) return false;
    if (r.header("Expect") == "100-continue") c.write_all("HTTP/1.1 100 Continue\r\n\r\n");
    std::string md5;
    const bool whole = read_body(reader, length, u.fd, 0, &md5);
    const std::string file_md5 = whole ? stored_md5(u) : "";
    ::unlink(u.path.c_str());
    if (!whole) return false;
    return reply(c, r, 200, "{\"result\":\"ok\",\"md5\":\"" + file_md5 + "\"}");
  }

  Site_Sim& sim_;
  int port_ = 0;
  std::mutex lock_;
  std::map<std::string, std::shared_ptr<Upload>> uploads_;
  std::set<std::string> finished_md5_;
  uint64_t item_counter_ = 0;
  std::string store_;
};

}  // namespace

void register_site2_gateway(Routes& routes) {
  Site_Sim& sim = routes.sim();
  auto gateway = std::make_shared<Gateway>(sim);
  const int port = sim.add_raw_listener(Peer::site2, "site2_gateway",
                                        [gateway](Raw_Connection& c) { gateway->serve(c); });
  if (port <= 0) return;
  gateway->set_port(port);
  sim.set_setting("site2_gateway", "127.0.0.1:" + std::to_string(port));
  routes.on_reset([gateway] { gateway->reset(); });
}

}  // namespace sitesim::routes
