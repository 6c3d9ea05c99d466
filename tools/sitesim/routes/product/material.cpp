// Effect materials and logos: GET "/aro/material?name=<name>" answers the
// bytes a test registered under that name, else the file of the starter
// effect pack at that path below its effects folder (the addresses its
// catalogue files give), with Content-Length, or without one (chunked)
// when the query also has "chunked=1". An unknown name is answered 404
// with an HTML page, as a web server would.
//
// Values a test sets: "material:<name>" (the bytes), and
// "material.stall:<name>" = milliseconds: half of the body is sent, then
// the answer stalls that long (or until the client goes) and is cut off.
// The simulator's per-path faults (status, delay, truncation) apply too.

#include <algorithm>
#include <memory>
#include <string>

#include <fstream>
#include <iterator>

#include "tools/sitesim/routes.h"
#include "tools/sitesim/starter_effect_pack.h"

namespace sitesim::routes {
namespace {

constexpr int kStallStepMs = 20;

std::string query_value(const httplib::Request& req, const char* key) {
  return req.has_param(key) ? req.get_param_value(key) : std::string();
}

// The starter pack's file of that name, or missing. Only names the pack
// lists are looked up, so no name reaches outside its folder.
std::string starter_material(Site_Sim& sim, const std::shared_ptr<const Starter_Effect_Pack>& pack,
                             const std::string& name, const std::string& missing) {
  if (sim.value("effect.starter") == "0" || !pack) return missing;
  const auto found = pack->files.find(name);
  if (found == pack->files.end()) return missing;
  std::ifstream in(found->second, std::ios::binary);
  if (!in) return missing;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

void register_product_material(Routes& routes) {
  Site_Sim& sim = routes.sim();
  const auto pack = load_starter_effect_pack();
  routes.get("/aro/material", [&sim, pack](const httplib::Request& req, httplib::Response& res) {
    const std::string name = query_value(req, "name");
    const std::string missing = "\x01";
    auto bytes = std::make_shared<std::string>(sim.value("material:" + name, missing));
    if (*bytes == missing && !name.empty()) *bytes = starter_material(sim, pack, name, missing);
    if (name.empty() || *bytes == missing) {
      res.status = 404;
      res.set_content(
          "<html><head><title>404 Not Found</title></head><body><h1>Not Found</h1>"
          "</body></html>",
          "text/html");
      return;
    }
    const int stall_ms = std::atoi(sim.value("material.stall:" + name, "0").c_str());
    const bool chunked = query_value(req, "chunked") == "1";
    if (stall_ms <= 0 && !chunked) {
      res.set_content(*bytes, "application/octet-stream");
      return;
    }
    auto provider = [bytes, stall_ms, &sim](std::size_t offset, httplib::DataSink& sink) {
      const std::size_t half = bytes->size() / 2;
      if (stall_ms > 0 && offset >= half) {
        for (int waited = 0; waited < stall_ms && sink.is_writable(); waited += kStallStepMs)
          if (!sim.pause(kStallStepMs)) break;
        return false;
      }
      const std::size_t end = stall_ms > 0 ? half : bytes->size();
      if (offset >= end) {
        sink.done();
        return true;
      }
      const std::size_t n = std::min<std::size_t>(end - offset, 16384);
      return sink.write(bytes->data() + offset, n);
    };
    if (chunked) {
      res.set_chunked_content_provider("application/octet-stream", provider);
    } else {
      res.set_content_provider(
          bytes->size(), "application/octet-stream",
          [provider](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            return provider(offset, sink);
          });
    }
  });
}

}  // namespace sitesim::routes
