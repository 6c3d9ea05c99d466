#pragma once
// What a route file sees: registration of handlers for one peer, access to
// the simulator's journal and values, and reset hooks for route state.
//
// A route file tools/sitesim/routes/<peer>/<area>.cpp defines
//   namespace sitesim::routes { void register_<peer>_<area>(Routes& routes); }
// and is picked up by the build on its own.

#include <httplib.h>

#include <functional>
#include <string>

#include "tools/sitesim/site_sim.h"

namespace sitesim {

class Routes {
 public:
  Routes(Site_Sim& sim, Peer peer, std::function<void(std::string, std::string, Handler)> add,
         std::function<void(std::function<void()>)> add_reset_hook)
      : sim_(sim), peer_(peer), add_(std::move(add)), add_reset_hook_(std::move(add_reset_hook)) {}

  // Exact paths (no patterns); the query is not part of the path.
  void get(const std::string& path, Handler handler) { add_("GET", path, std::move(handler)); }
  void post(const std::string& path, Handler handler) { add_("POST", path, std::move(handler)); }
  void put(const std::string& path, Handler handler) { add_("PUT", path, std::move(handler)); }
  void del(const std::string& path, Handler handler) { add_("DELETE", path, std::move(handler)); }
  // Called by Site_Sim::reset(), so state kept by a route file starts afresh.
  void on_reset(std::function<void()> hook) { add_reset_hook_(std::move(hook)); }

  Site_Sim& sim() { return sim_; }
  Peer peer() const { return peer_; }

 private:
  Site_Sim& sim_;
  Peer peer_;
  std::function<void(std::string, std::string, Handler)> add_;
  std::function<void(std::function<void()>)> add_reset_hook_;
};

namespace routes {
// Generated list: calls the registration function of every route file of peer.
void register_all(Peer peer, Routes& routes);
}  // namespace routes

// Helpers for handlers.
// Streams size bytes of a repeating, position-dependent pattern without
// holding them in memory (byte i is pattern_byte(i)).
void set_pattern_body(httplib::Response& res, std::uint64_t size,
                      const std::string& content_type = "application/octet-stream");
inline char pattern_byte(std::uint64_t i) {
  return static_cast<char>('a' + (i * 7 + i / 251) % 26);
}

}  // namespace sitesim
