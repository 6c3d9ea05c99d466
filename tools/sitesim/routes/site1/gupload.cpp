// The first site's sliced upload gateway: one raw keep-alive listener that
// serves create_file and check (which the client sends through its HTTP
// library) and new_slice and upload_slice (written by hand on its own
// connections). The gateway cuts the file into slices of its own size and
// hands them out per connection; a slice still out when its connection
// closes is handed out again. Offsets, lengths, Content-Length and CRC-32
// are checked; the assembled file is kept below the simulator's folder.
// Its port is the "site1_upload_port" setting. Switches: "site1_gupload_down"
// resets every request while it is "1"; "site1_refuse_slices" refuses
// every slice; "site1_false_finished" has every new-slice answer say that
// the upload is finished.

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>

#include "tools/sitesim/raw_listener.h"
#include "tools/sitesim/routes.h"
#include "tools/sitesim/routes/site1/upload_store.h"

namespace sitesim::routes {
namespace {

constexpr int IDLE_TIMEOUT_MS = 30000;
constexpr std::size_t MAX_SLICE_BODY = 64u << 20;

struct Answer {
  int status = 200;
  std::string reason = "OK";
  std::string body;
};

std::string error_body(long long code, const std::string& description) {
  return "{\"error\":{\"code\":" + std::to_string(code) +
         ",\"type\":\"gupload\",\"description\":\"" + description + "\"}}";
}

// The record of an upload token that was neither cancelled nor never
// made; under the store's lock.
site1::Upload_Record* live_record(site1::Upload_Store& store, const std::string& token) {
  auto it = store.by_token.find(token);
  return it == store.by_token.end() || it->second.cancelled ? nullptr : &it->second;
}

struct Gateway {
  explicit Gateway(Site_Sim& s) : sim(s) {}

  Site_Sim& sim;
  std::atomic<uint64_t> next_connection{1};

  uint64_t slice_bytes() const {
    const uint64_t v = std::stoull(sim.value("site1_slice_bytes", "524288"));
    return v == 0 ? 524288 : v;
  }

  // The slice answer for a connection: its next slice, finished, or "no
  // slice now" while the rest are with other connections. Under the lock.
  std::string next_slice(site1::Upload_Record& r, uint64_t connection, bool hostile_offset) {
    if (sim.value("site1_gupload_hold") == "1") return error_body(120010205, "no slice now");
    bool in_flight = false;
    for (std::size_t i = 0; i < r.slice_state.size(); ++i) {
      if (r.slice_state[i] == 1) in_flight = true;
      if (r.slice_state[i] != 0) continue;
      r.slice_state[i] = 1;
      r.assigned[connection].insert(i);
      const uint64_t offset = i * r.slice_bytes;
      const uint64_t length = std::min<uint64_t>(r.slice_bytes, r.size - offset);
      return "{\"slice_task_id\":" + std::to_string(i + 1) +
             ",\"offset\":" + std::to_string(hostile_offset ? r.size + 4096 : offset) +
             ",\"length\":" + std::to_string(length) +
             ",\"transferred\":" + std::to_string(r.received_bytes) + ",\"finished\":false}";
    }
    if (in_flight) return error_body(120010205, "no slice now");
    return "{\"transferred\":" + std::to_string(r.received_bytes) + ",\"finished\":true}";
  }

  void release(uint64_t connection) {
    auto& store = site1::upload_store();
    std::lock_guard<std::mutex> guard(store.lock);
    for (auto& [token, r] : store.by_token) {
      auto it = r.assigned.find(connection);
      if (it == r.assigned.end()) continue;
      for (std::size_t i : it->second) {
        if (r.slice_state[i] == 1) r.slice_state[i] = 0;
      }
      r.assigned.erase(it);
    }
  }

  Answer create_file(const Raw_Request& req) {
    const std::string token = form_value(req.body, "upload_token");
    const std::string size = form_value(req.body, "file_size");
    if (req.body.rfind("upload_token=", 0) != 0 ||
        req.body.find("&file_size=") == std::string::npos ||
        req.body.find("&ext=") == std::string::npos ||
        req.body.find("&slice_length=") == std::string::npos) {
      return {200, "OK", error_body(120010100, "parameters missing")};
    }
    auto& store = site1::upload_store();
    std::lock_guard<std::mutex> guard(store.lock);
    site1::Upload_Record* live = live_record(store, token);
    if (!live) return {200, "OK", error_body(120010223, "upload token expired")};
    site1::Upload_Record& r = *live;
    if (size != std::to_string(r.size)) return {200, "OK", error_body(120010103, "bad file size")};
    if (r.file_created) return {200, "OK", error_body(120010211, "file exists")};
    r.file_created = true;
    r.file_created_at = std::chrono::steady_clock::now();
    r.slice_bytes = slice_bytes();
    const std::size_t count =
        static_cast<std::size_t>((r.size + r.slice_bytes - 1) / r.slice_bytes);
    // The site already holding the file has nothing left to receive.
    r.slice_state.assign(count, r.instant ? 2 : 0);
    r.receive_count.assign(count, 0);
    if (r.instant) r.received_bytes = r.size;
    if (sim.value("site1_gupload_discard") != "1" && !r.instant) {
      const auto folder = std::filesystem::path(sim.work_dir()) / "site1-uploads";
      std::error_code ec;
      std::filesystem::create_directories(folder, ec);
      r.assembled_path = (folder / (r.video_id + ".bin")).string();
      std::FILE* f = std::fopen(r.assembled_path.c_str(), "wb");
      if (f) std::fclose(f);
      ::truncate(r.assembled_path.c_str(), static_cast<off_t>(r.size));
    }
    return {200, "OK", "{}"};
  }

  Answer check(const Raw_Request& req) {
    const std::string token = form_value(req.query, "upload_token");
    auto& store = site1::upload_store();
    std::lock_guard<std::mutex> guard(store.lock);
    site1::Upload_Record* live = live_record(store, token);
    if (!live) return {200, "OK", error_body(120010223, "upload token expired")};
    const site1::Upload_Record& r = *live;
    const uint64_t percent = r.size ? r.received_bytes * 100 / r.size : 0;
    const bool finished = r.complete() && sim.value("site1_check_unfinished") != "1";
    return {200, "OK",
            "{\"transferred_percent\":" + std::to_string(percent) + ",\"finished\":" +
                (finished ? "true" : "false") + ",\"upload_server_ip\":\"127.0.0.1\"}"};
  }

  Answer new_slice(const Raw_Request& req, uint64_t connection, bool hostile_offset) {
    // The Host names the address the client reached: this machine's, of
    // either family (an IPv6 one in brackets).
    const std::string host = req.header("Host");
    const bool loopback = host.rfind("127.0.0.1", 0) == 0 || host.rfind("[::1]", 0) == 0;
    if (!loopback || req.header("Connection") != "keep-alive") {
      return {400, "Bad Request", error_body(120010100, "bad request head")};
    }
    const std::string token = form_value(req.query, "upload_token");
    auto& store = site1::upload_store();
    std::lock_guard<std::mutex> guard(store.lock);
    site1::Upload_Record* live = live_record(store, token);
    if (!live) return {200, "OK", error_body(120010223, "upload token expired")};
    if (!live->file_created) return {200, "OK", error_body(120010209, "file not created")};
    if (sim.value("site1_false_finished") == "1") {
      return {200, "OK", "{\"transferred\":" + std::to_string(live->size) + ",\"finished\":true}"};
    }
    return {200, "OK", next_slice(*live, connection, hostile_offset)};
  }

  Answer upload_slice(const Raw_Request& req, uint64_t connection, bool hostile_offset) {
    const std::string q = req.query;
    if (q.rfind("upload_token=", 0) != 0 || q.find("&slice_task_id=") == std::string::npos ||
        q.find("&offset=") == std::string::npos || q.find("&length=") == std::string::npos ||
        q.find("&crc=") == std::string::npos) {
      return {400, "Bad Request", error_body(120010100, "parameters missing")};
    }
    const std::string token = form_value(q, "upload_token");
    uint64_t id = 0, offset = 0, length = 0;
    try {
      id = std::stoull(form_value(q, "slice_task_id"));
      offset = std::stoull(form_value(q, "offset"));
      length = std::stoull(form_value(q, "length"));
    } catch (...) {
      return {400, "Bad Request", error_body(120010100, "bad numbers")};
    }
    // Worked out before the store is locked: the slices of every
    // connection are checked side by side, as a gateway would.
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08lx",
                  ::crc32(::crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(req.body.data()),
                          static_cast<uInt>(req.body.size())) &
                      0xffffffffUL);
    auto& store = site1::upload_store();
    std::lock_guard<std::mutex> guard(store.lock);
    site1::Upload_Record* live = live_record(store, token);
    if (!live) return {200, "OK", error_body(120010223, "upload token expired")};
    site1::Upload_Record& r = *live;
    if (id == 0 || id > r.slice_state.size())
      return {200, "OK", error_body(120010207, "no such slice")};
    const std::size_t i = static_cast<std::size_t>(id - 1);
    auto& mine = r.assigned[connection];
    if (!mine.count(i)) return {200, "OK", error_body(120010208, "slice not assigned")};
    const uint64_t want_offset = i * r.slice_bytes;
    const uint64_t want_length = std::min<uint64_t>(r.slice_bytes, r.size - want_offset);
    if (offset != want_offset || length != want_length || req.body.size() != length ||
        req.header("Content-Length") != std::to_string(length)) {
      return {200, "OK", error_body(120010206, "slice range differs")};
    }
    // "site1_refuse_slices": every slice is refused as if its checksum
    // were wrong.
    if (form_value(q, "crc") != crc || sim.value("site1_refuse_slices") == "1") {
      ++r.crc_errors;
      mine.erase(i);
      r.slice_state[i] = 0;
      return {200, "OK", error_body(120010206, "crc differs")};
    }
    if (!r.assembled_path.empty()) {
      const int fd = ::open(r.assembled_path.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd >= 0) {
        ::pwrite(fd, req.body.data(), req.body.size(), static_cast<off_t>(offset));
        ::close(fd);
      }
    }
    mine.erase(i);
    if (++r.receive_count[i] > 1) ++r.duplicates;
    if (r.slice_state[i] != 2) r.received_bytes += length;
    r.slice_state[i] = 2;
    return {200, "OK", next_slice(r, connection, hostile_offset)};
  }

  // Reads half of a request body, then resets: a slice dropped midway.
  void drop_mid_request(Raw_Connection& c) {
    const std::string head = c.take_buffered();
    const auto head_end = head.find("\r\n\r\n") + 4;
    const auto at = head.find("Content-Length: ");
    const std::size_t length =
        at == std::string::npos ? 0 : std::strtoull(head.c_str() + at + 16, nullptr, 10);
    std::size_t got = head.size() - head_end;
    char block[16384];
    while (got < length / 2) {
      const long n = c.read_some(block, sizeof block, 2000);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    c.reset();
  }

  void serve(Raw_Connection& c) {
    const uint64_t connection = next_connection++;
    // Discarded slices are not kept in the journal either (bulk runs).
    c.set_journal_bodies(sim.value("site1_gupload_discard") != "1");
    c.pace_reads(std::stoull(sim.value("site1_gupload_read_bps", "0")));
    for (;;) {
      if (!c.read_until("\r\n\r\n", IDLE_TIMEOUT_MS)) break;
      // "site1_gupload_down": the gateway is away. Every request is met
      // with a reset until the switch goes off again; what it holds stays.
      if (sim.value("site1_gupload_down") == "1") {
        c.reset();
        break;
      }
      const std::string head = c.buffered().substr(0, c.buffered().find("\r\n\r\n"));
      const auto sp1 = head.find(' ');
      const auto sp2 = head.find_first_of(" ?", sp1 + 1);
      const std::string path = sp1 == std::string::npos || sp2 == std::string::npos
                                   ? ""
                                   : head.substr(sp1 + 1, sp2 - sp1 - 1);
      Fault fault;
      const bool faulty = sim.take_fault(Peer::site1, path, &fault);
      if (faulty && fault.kind == Fault_Kind::drop_mid_request) {
        drop_mid_request(c);
        break;
      }
      Raw_Request req;
      if (!c.read_request(req, IDLE_TIMEOUT_MS, MAX_SLICE_BODY)) {
        if (path == "/gupload/upload_slice") note_partial(head);
        break;
      }
      if (faulty && fault.delay_ms > 0 && !sim.pause(fault.delay_ms)) break;
      const bool hostile_offset = faulty && fault.kind == Fault_Kind::offset_past_end;
      Answer a;
      if (req.method == "POST" && req.path == "/gupload/create_file") {
        a = create_file(req);
      } else if (req.method == "GET" && req.path == "/gupload/check") {
        a = check(req);
      } else if (req.method == "GET" && req.path == "/gupload/new_slice") {
        a = new_slice(req, connection, hostile_offset);
      } else if (req.method == "POST" && req.path == "/gupload/upload_slice") {
        a = upload_slice(req, connection, hostile_offset);
      } else {
        a = {404, "Not Found", "no such route\n"};
      }
      if (!c.answer(a.status, a.reason, a.body, faulty ? &fault : nullptr)) break;
    }
    release(connection);
  }

  // A slice whose connection closed before its body was whole.
  void note_partial(const std::string& head) {
    const auto q = head.find('?');
    const auto end = head.find(' ', q == std::string::npos ? 0 : q);
    if (q == std::string::npos || end == std::string::npos) return;
    const std::string token = form_value(head.substr(q + 1, end - q - 1), "upload_token");
    auto& store = site1::upload_store();
    std::lock_guard<std::mutex> guard(store.lock);
    auto it = store.by_token.find(token);
    if (it != store.by_token.end()) ++it->second.partial_bodies;
  }
};

}  // namespace

void register_site1_gupload(Routes& routes) {
  auto gateway = std::make_shared<Gateway>(routes.sim());
  const int port = routes.sim().add_raw_listener(
      Peer::site1, "site1_upload", [gateway](Raw_Connection& c) { gateway->serve(c); });
  if (port > 0) routes.sim().set_setting("site1_upload_port", std::to_string(port));
}

}  // namespace sitesim::routes
