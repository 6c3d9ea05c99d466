#pragma once
// The record of every request the simulator received, in arrival order.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tools/sitesim/peer.h"

namespace sitesim {

struct Journal_Entry {
  static constexpr std::size_t kept_body_limit = 1 << 20;  // bodies up to 1 MiB are kept

  std::size_t seq = 0;  // position in the journal (0-based)
  Peer peer = Peer::product;
  bool https = false;
  bool raw = false;  // came through a raw-TCP listener
  std::string method;
  std::string path;                                          // without the query
  std::string query;                                         // the raw text after "?", or empty
  std::vector<std::pair<std::string, std::string>> headers;  // as received
  std::string body;                                          // empty when larger than the limit
  std::uint64_t body_size = 0;
  std::string body_sha256;  // lower-case hex
  int status = 0;           // the status answered; 0 while unanswered
  // When it was journaled (its head had arrived).
  std::chrono::steady_clock::time_point at{};

  // The first header of that name (any case), or "".
  std::string header(const std::string& name) const;
  // The first query parameter of that name, percent-decoded, or "".
  std::string query_param(const std::string& name) const;
};

class Journal {
 public:
  // Adds an entry (seq is set) and returns its seq.
  std::size_t add(Journal_Entry entry);
  void set_status(std::size_t seq, int status);

  std::vector<Journal_Entry> entries() const;
  // Entries of one peer and path (method empty: any).
  std::vector<Journal_Entry> find(Peer peer, const std::string& path,
                                  const std::string& method = "") const;
  std::size_t count(Peer peer, const std::string& path, const std::string& method = "") const;
  std::size_t size() const;
  void clear();

  // Waits until at least n entries of that peer and path exist (bounded).
  bool wait_count(Peer peer, const std::string& path, std::size_t n,
                  std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

 private:
  mutable std::mutex lock_;
  std::vector<Journal_Entry> entries_;
  std::size_t next_seq_ = 0;
};

// Lower-case hex SHA-256 of bytes.
std::string sha256_hex(const std::string& bytes);
// Percent-decoding with "+" as a blank (forms and queries).
std::string url_decode(const std::string& text);
// The value of name in an "a=1&b=2" text, decoded; "" when missing.
std::string form_value(const std::string& form, const std::string& name);

}  // namespace sitesim
