#pragma once
// What the effect component remembers of the pack the server offers, from
// one start to the next, in "offer.json" of the staging folder: the offer
// (its address and MD5), the downloads of it that failed, the bytes
// fetched for it, when it may be tried again, whether it was given up, the
// validator of the bytes a partial download holds; and the MD5s of the
// packs refused, which are never fetched or unpacked again.

#include <cstdint>
#include <string>
#include <vector>

namespace mev::svc::basic {

struct Effect_Offer_Record {
  // Refused digests kept, the newest last.
  static constexpr std::size_t max_refused = 32;

  std::string url;
  std::string md5;
  int failures = 0;
  // Body bytes received for this offer, over every attempt and start.
  int64_t fetched = 0;
  // The pack's whole size as the server gave it; -1 while unknown.
  int64_t size = -1;
  // ETag or Last-Modified of the bytes in the partial file.
  std::string validator;
  // Milliseconds since 1970 before which the offer is not tried again.
  int64_t retry_at_ms = 0;
  bool given_up = false;
  // A word of effect_pack_failure.h: why the offer's last download failed
  // or why it was given up.
  std::string failure;

  struct Refusal {
    std::string md5;     // upper-case
    std::string reason;  // a word of effect_pack_failure.h
  };
  std::vector<Refusal> refused;

  // The record at path; a fresh one when there is none. One that does not
  // parse is kept aside as damaged (logged) and a fresh one is used.
  static Effect_Offer_Record load(const std::string& path);
  // Replaces the file as a whole; false (logged) when it cannot be written.
  bool save(const std::string& path) const;

  bool is_offer(const std::string& offer_url, const std::string& offer_md5) const;
  // Another offer: counted from nothing, the refused digests kept.
  void start_offer(const std::string& offer_url, const std::string& offer_md5);
  // The refusal of a pack of that MD5 (any case), or null.
  const Refusal* refusal(const std::string& digest) const;
  // Remembers the digest as refused, for the reason given; the offer of
  // that digest is given up.
  void refuse(const std::string& digest, const char* reason);
};

}  // namespace mev::svc::basic
