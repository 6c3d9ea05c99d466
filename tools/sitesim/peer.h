#pragma once
// The peers the simulator stands in for.

#include <array>
#include <string>

namespace sitesim {

enum class Peer { product, site1, site2 };

inline constexpr std::array<Peer, 3> all_peers{Peer::product, Peer::site1, Peer::site2};

inline const char* peer_name(Peer peer) {
  switch (peer) {
    case Peer::product: return "product";
    case Peer::site1: return "site1";
    case Peer::site2: return "site2";
  }
  return "?";
}

}  // namespace sitesim
