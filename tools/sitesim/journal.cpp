/*
 * Keeps a mutex-guarded list of requests that server threads can fill while other threads query
 * it. add() hands out a sequence number, and set_status() uses it later to fill in the answer.
 * Queries return copies, so callers can read them without the lock, but they don't see later
 * status changes. The free functions hash bodies and take form text apart, which query_param()
 * relies on.
 */
#include "tools/sitesim/journal.h"

#include <openssl/evp.h>
#include <strings.h>

#include <thread>

#include "common/text/hex_digit.h"

namespace sitesim {

std::string Journal_Entry::header(const std::string& name) const {
  for (const auto& [k, v] : headers) {
    if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
  }
  return "";
}

std::string Journal_Entry::query_param(const std::string& name) const {
  return form_value(query, name);
}

std::size_t Journal::add(Journal_Entry entry) {
  std::lock_guard<std::mutex> guard(lock_);
  // Number and time are set under the lock, replacing the caller's values, so list order, seq and
  // at agree.
  entry.seq = next_seq_++;
  entry.at = std::chrono::steady_clock::now();
  entries_.push_back(std::move(entry));
  return entries_.back().seq;
}

void Journal::set_status(std::size_t seq, int status) {
  std::lock_guard<std::mutex> guard(lock_);
  // Matches by seq because it stops being the list index after clear(). Searching from the back
  // finds recent requests quickly; a seq already cleared changes nothing.
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    if (it->seq == seq) {
      it->status = status;
      return;
    }
  }
}

std::vector<Journal_Entry> Journal::entries() const {
  std::lock_guard<std::mutex> guard(lock_);
  return entries_;
}

std::vector<Journal_Entry> Journal::find(Peer peer, const std::string& path,
                                         const std::string& method) const {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<Journal_Entry> out;
  for (const auto& e : entries_) {
    if (e.peer == peer && e.path == path && (method.empty() || e.method == method)) {
      out.push_back(e);
    }
  }
  return out;
}

std::size_t Journal::count(Peer peer, const std::string& path, const std::string& method) const {
  std::lock_guard<std::mutex> guard(lock_);
  std::size_t n = 0;
  for (const auto& e : entries_) {
    if (e.peer == peer && e.path == path && (method.empty() || e.method == method)) ++n;
  }
  return n;
}

std::size_t Journal::size() const {
  std::lock_guard<std::mutex> guard(lock_);
  return entries_.size();
}

void Journal::clear() {
  std::lock_guard<std::mutex> guard(lock_);
  // next_seq_ runs on, so a late set_status() for a removed request cannot hit a new one.
  entries_.clear();
}

bool Journal::wait_count(Peer peer, const std::string& path, std::size_t n,
                         std::chrono::milliseconds timeout) const {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  auto pause = std::chrono::microseconds(200);
  // count() takes and releases the lock on each poll, so add() can proceed during the sleep.
  // Holding lock_ here would deadlock, as the mutex is not recursive.
  while (count(peer, path) < n) {
    if (std::chrono::steady_clock::now() >= deadline) return count(peer, path) >= n;
    std::this_thread::sleep_for(pause);
    // Pauses double from 0.2 ms up to 12.8 ms, the first value past the 10 ms test.
    if (pause < std::chrono::milliseconds(10)) pause *= 2;
  }
  return true;
}

std::string sha256_hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr);
  static const char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(len * 2);
  for (unsigned int i = 0; i < len; ++i) {
    out.push_back(hex[digest[i] >> 4]);
    out.push_back(hex[digest[i] & 15]);
  }
  return out;
}

std::string url_decode(const std::string& text) {
  using bo::utils::hex_value;
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      // Needs two hex digits after the percent sign; otherwise the sign is kept, so "100%" stays
      // as it is. Decoded characters are not read again: "%2B" gives a plus, not a blank.
      out.push_back(' ');
    } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
               hex_value(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string form_value(const std::string& form, const std::string& name) {
  std::size_t pos = 0;
  while (pos <= form.size()) {
    std::size_t amp = form.find('&', pos);
    if (amp == std::string::npos) amp = form.size();
    // Splitting comes before decoding, so "%26" inside a value does not end it. Only the first "="
    // divides: "a=b=c" gives "b=c".
    std::string pair = form.substr(pos, amp - pos);
    std::size_t eq = pair.find('=');
    std::string key = url_decode(pair.substr(0, eq));
    if (key == name) return eq == std::string::npos ? "" : url_decode(pair.substr(eq + 1));
    pos = amp + 1;
  }
  return "";
}

}  // namespace sitesim
