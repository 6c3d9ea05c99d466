#pragma once
// Reading the first site's open-API parameters as the site does: the
// decoded pairs of a query or form body in their order, and the check of
// their order (the site refuses parameters out of order).

#include <httplib.h>

#include <string>
#include <utility>
#include <vector>

#include "tools/sitesim/journal.h"

namespace sitesim::site1 {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The pairs of a form or query text in their order, decoded.
inline Pairs pairs_of(const std::string& text) {
  Pairs out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('&', start);
    if (end == std::string::npos) end = text.size();
    const std::string piece = text.substr(start, end - start);
    const auto eq = piece.find('=');
    if (eq != std::string::npos) {
      out.emplace_back(url_decode(piece.substr(0, eq)), url_decode(piece.substr(eq + 1)));
    }
    start = end + 1;
  }
  return out;
}

inline std::string query_of(const httplib::Request& req) {
  const auto q = req.target.find('?');
  return q == std::string::npos ? std::string() : req.target.substr(q + 1);
}

inline std::string value_of(const Pairs& pairs, const std::string& name) {
  for (const auto& [k, v] : pairs) {
    if (k == name) return v;
  }
  return {};
}

// True when the keys come in exactly this order (optional ones, marked
// with a leading "?", may be missing; with no_empty_optional a present one
// must not be empty).
inline bool in_order(const Pairs& pairs, const std::vector<std::string>& keys,
                     bool no_empty_optional = false) {
  std::size_t i = 0;
  for (const std::string& key : keys) {
    const bool optional = key[0] == '?';
    const std::string name = optional ? key.substr(1) : key;
    if (i < pairs.size() && pairs[i].first == name) {
      if (optional && no_empty_optional && pairs[i].second.empty()) return false;
      ++i;
    } else if (!optional) {
      return false;
    }
  }
  return i == pairs.size();
}

}  // namespace sitesim::site1
