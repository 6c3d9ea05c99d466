// Effect packs: GET "/onlineconfig/aroeffect?" (no parameters) answers the
// strategy list, and GET "/onlineconfig/effects.zip" the pack, always with
// Content-Length and an ETag, a Range asked for answered with its part.
//
// Without a pack of the test's own, the starter pack the build made is
// offered (starter_effect_pack.h), with its version range; its material
// files are the material pages of material.cpp. It is read while the
// simulator starts, so no answer waits for it.
//
// Values a test sets: "effect.pack" (the pack's bytes instead of the
// starter pack), "effect.starter" = "0" (no starter pack: with no pack of
// the test's own the pack answers 404), "effect.reply" (answered as it is
// instead of the strategy list), "effect.min" / "effect.max" (the version
// range), "effect.md5" (instead of the pack's upper-case MD5).
//
// An offer that changes at every query: "effect.vary" = "address" gives
// each strategy answer an address of its own (the pack's path with
// "?offer=N"), "md5" an MD5 of its own (which the pack never matches),
// "both" both.
//
// A pack server that misbehaves: "effect.mode" sends the strategy's
// address to a raw listener of its own ("effect_pack") that answers
//   "endless"   a body without Content-Length that never ends;
//   "cut"       every answer cut after "effect.cut_bytes" body bytes (half
//               the pack when not set), the connection closed; a Range
//               (with an If-Range that matches its ETag) is honoured;
//   "cut_whole" the same, but every answer the whole pack from its start
//               whatever Range asks.
// With "effect.wrong_range" = "1" a Range is answered (in "cut") with a
// part that begins a byte before the one asked for, as its Content-Range
// says.
// Switchable while the program runs: the next strategy answer and the next
// pack request follow the value. "effect.sent" counts the pack's body
// bytes sent since the last reset, on every route.
//
// A slow answer is the per-path fault with a delay: set_fault(product,
// "/onlineconfig/aroeffect", {delay_ms, 0, none, 1}) makes the next
// strategy answer wait that long (cut short when the simulator stops).

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "tools/sitesim/raw_listener.h"
#include "tools/sitesim/routes.h"
#include "tools/sitesim/routes/product/product_checks.h"
#include "tools/sitesim/starter_effect_pack.h"

namespace sitesim::routes {
namespace {

using Pack = std::shared_ptr<const Starter_Effect_Pack>;

constexpr char kPackPath[] = "/onlineconfig/effects.zip";

// The starter pack when it is offered now (null when there is none or the
// test switched it off).
Pack starter(Site_Sim& sim, const Pack& pack) {
  return sim.value("effect.starter") == "0" ? nullptr : pack;
}

// The pack's bytes offered now; empty when there is none.
std::string offered_pack(Site_Sim& sim, const Pack& pack) {
  std::string own = sim.value("effect.pack");
  if (own.empty()) {
    if (const Pack offered = starter(sim, pack)) own = offered->archive;
  }
  return own;
}

std::string etag_of(const std::string& bytes) { return "\"" + product::md5_upper(bytes) + "\""; }

// Counts the pack's body bytes sent, for the tests to read.
struct Sent_Counter {
  std::atomic<uint64_t> bytes{0};
  void add(Site_Sim& sim, uint64_t n) { sim.set_value("effect.sent", std::to_string(bytes += n)); }
};

// The first byte a "bytes=N-" Range asks for; 0 for none or another form.
uint64_t range_start(const std::string& range, uint64_t size) {
  if (range.rfind("bytes=", 0) != 0 || range.back() != '-') return 0;
  char* end = nullptr;
  const unsigned long long first = std::strtoull(range.c_str() + 6, &end, 10);
  return end && *end == '-' && first < size ? first : 0;
}

void serve_misbehaving(Site_Sim& sim, const Pack& pack, Sent_Counter& sent, Raw_Connection& conn) {
  Raw_Request req;
  if (!conn.read_request(req)) return;
  if (req.header("User-Agent") != "EBO/3.0") {
    conn.respond(403, "Forbidden", "unknown client", "Connection: close\r\n");
    return;
  }
  const std::string bytes = offered_pack(sim, pack);
  if (bytes.empty()) {
    conn.respond(404, "Not Found", "no pack", "Connection: close\r\n");
    return;
  }
  const std::string mode = sim.value("effect.mode");
  if (mode == "endless") {
    if (!conn.write_all("HTTP/1.1 200 OK\r\nContent-Type: application/zip\r\nConnection: "
                        "close\r\n\r\n"))
      return;
    char block[16384];
    for (uint64_t at = 0;; at += sizeof(block)) {
      for (std::size_t i = 0; i < sizeof(block); ++i) block[i] = pattern_byte(at + i);
      if (!conn.write_all(std::string_view(block, sizeof(block)))) return;
      sent.add(sim, sizeof(block));
    }
  }
  const uint64_t size = bytes.size();
  const std::string etag = etag_of(bytes);
  const std::string if_range = req.header("If-Range");
  uint64_t first = mode != "cut_whole" && (if_range.empty() || if_range == etag)
                       ? range_start(req.header("Range"), size)
                       : 0;
  const bool partial = first > 0;
  if (partial && sim.value("effect.wrong_range") == "1") --first;
  const uint64_t cut =
      std::strtoull(sim.value("effect.cut_bytes", std::to_string(size / 2)).c_str(), nullptr, 10);
  std::string head = partial ? "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " +
                                   std::to_string(first) + "-" + std::to_string(size - 1) + "/" +
                                   std::to_string(size) + "\r\n"
                             : "HTTP/1.1 200 OK\r\n";
  head += "Content-Type: application/zip\r\nContent-Length: " + std::to_string(size - first) +
          "\r\nETag: " + etag + "\r\nAccept-Ranges: " + (mode == "cut_whole" ? "none" : "bytes") +
          "\r\nConnection: close\r\n\r\n";
  const std::string body = bytes.substr(first, std::min(cut, size - first));
  if (conn.write_all(head) && conn.write_all(body)) sent.add(sim, body.size());
  conn.close();
}

}  // namespace

void register_product_effect(Routes& routes) {
  Site_Sim& sim = routes.sim();
  const Pack pack = load_starter_effect_pack();
  auto sent = std::make_shared<Sent_Counter>();
  auto offers = std::make_shared<std::atomic<uint64_t>>(0);
  routes.on_reset([sent] { sent->bytes = 0; });
  const int raw_port = sim.add_raw_listener(
      Peer::product, "effect_pack",
      [&sim, pack, sent](Raw_Connection& conn) { serve_misbehaving(sim, pack, *sent, conn); });
  routes.get("/onlineconfig/aroeffect",
             [&sim, pack, raw_port, offers](const httplib::Request& req, httplib::Response& res) {
               if (!product::from_client(req)) return product::refuse(res, 403, "unknown client");
               const auto q = req.target.find('?');
               if (q != std::string::npos && q + 1 < req.target.size())
                 return product::refuse(res, 400, "no parameters expected");
               const std::string reply = sim.value("effect.reply");
               if (!reply.empty()) {
                 res.set_content(reply, "application/json");
                 return;
               }
               std::string own = sim.value("effect.pack");
               const std::string* bytes = &own;
               std::string min = "2.0.0.0", max = "2.0.9.9999", version = "3";
               if (own.empty()) {
                 if (const Pack offered = starter(sim, pack)) {
                   bytes = &offered->archive;
                   min = offered->min_version;
                   max = offered->max_version;
                   version = offered->version;
                 }
               }
               std::string md5 = sim.value("effect.md5", product::md5_upper(*bytes));
               const std::string base = sim.value("effect.mode").empty() || raw_port <= 0
                                            ? product::own_base(req)
                                            : "http://127.0.0.1:" + std::to_string(raw_port);
               std::string path = kPackPath;
               const std::string vary = sim.value("effect.vary");
               if (!vary.empty()) {
                 const std::string n = std::to_string(++*offers);
                 if (vary == "address" || vary == "both") path += "?offer=" + n;
                 if (vary == "md5" || vary == "both") md5 = product::md5_upper("offer " + n);
               }
               res.set_content("{\"strategies\":[{\"arominver\":\"" + sim.value("effect.min", min) +
                                   "\",\"aromaxver\":\"" + sim.value("effect.max", max) +
                                   "\",\"effectver\":\"" + version + "\",\"url\":\"" + base + path +
                                   "\",\"filemd5\":\"" + md5 + "\"}]}",
                               "application/json");
             });
  routes.get(kPackPath, [&sim, pack, sent](const httplib::Request& req, httplib::Response& res) {
    if (!product::from_client(req)) return product::refuse(res, 403, "unknown client");
    auto bytes = std::make_shared<const std::string>(offered_pack(sim, pack));
    if (bytes->empty()) return product::refuse(res, 404, "no pack");
    res.set_header("ETag", etag_of(*bytes));
    // The server cuts a Range asked for out of what this provider gives,
    // and says so.
    if (req.ranges.size() == 1 && req.ranges[0].first >= 0 &&
        static_cast<std::size_t>(req.ranges[0].first) < bytes->size())
      res.status = 206;
    res.set_content_provider(
        bytes->size(), "application/zip",
        [&sim, bytes, sent](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          const std::size_t n = std::min({length, bytes->size() - offset, std::size_t(65536)});
          if (!sink.write(bytes->data() + offset, n)) return false;
          sent->add(sim, n);
          return true;
        });
  });
}

}  // namespace sitesim::routes
