#pragma once
// What the effect component remembers of the pack the server offers, from
// one start to the next, in "offer.json" of the staging folder: the offer
// (its address and MD5), the downloads of it that failed, the bytes
// fetched for it, when it may be tried again, whether it was given up, the
// validator of the bytes a partial download holds; the bytes fetched for
// packs of any offer in the last day; and the MD5s of the packs refused,
// which are never fetched or unpacked again.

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

  // Bytes fetched for effect packs, whatever the offer, since day_began_ms
  // (milliseconds since 1970; 0 before the first byte).
  int64_t day_began_ms = 0;
  int64_t day_fetched = 0;

  struct Refusal {
    std::string md5;     // upper-case
    std::string reason;  // a word of effect_pack_failure.h
  };
  std::vector<Refusal> refused;

  // The record at path; a fresh one when there is none. One that does not
  // parse is kept aside as damaged (logged) and a fresh one is used.
  static Effect_Offer_Record load(const std::string& path);
  // The record a file's text holds; false (and why) when it is none.
  static bool parse(const std::string& text, Effect_Offer_Record* record, std::string* error);
  // Replaces the file as a whole; false (logged) when it cannot be written.
  bool save(const std::string& path) const;
  // What save() writes.
  std::string text() const;

  bool is_offer(const std::string& offer_url, const std::string& offer_md5) const;
  // Another offer: counted from nothing, the day's count and the refused
  // digests kept.
  void start_offer(const std::string& offer_url, const std::string& offer_md5);
  // The refusal of a pack of that MD5 (any case), or null.
  const Refusal* refusal(const std::string& digest) const;
  // Remembers the digest as refused, for the reason given; the offer of
  // that digest is given up.
  void refuse(const std::string& digest, const char* reason);

  // The day's count as of now_ms: a day over begins afresh; one that begins
  // later than now (a clock set back, a damaged record) begins now, its
  // count kept, so that no record holds the downloads off for longer than
  // a day. True when it changed.
  bool roll_day(int64_t now_ms, int64_t day_ms);
  // Counts bytes fetched now into the offer and the day.
  void count_fetched(int64_t bytes, int64_t now_ms);
};

}  // namespace mev::svc::basic
