// Feeds arbitrary bytes to the reader of the effect component's record of
// the offered pack ("offer.json"). A record read must hold only what the
// reader allows (counts that are not negative, refused digests in upper
// case and no more of them than it keeps), count on without overflow, and
// read back from what it writes as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/basic/effect_offer_record.h"

using mev::svc::basic::Effect_Offer_Record;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 17)) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  Effect_Offer_Record record;
  std::string error;
  if (!Effect_Offer_Record::parse(text, &record, &error)) {
    if (error.empty()) std::abort();
    return 0;
  }
  if (record.failures < 0 || record.fetched < 0 || record.day_fetched < 0 ||
      record.day_began_ms < 0 || record.size < -1 ||
      record.refused.size() > Effect_Offer_Record::max_refused)
    std::abort();
  for (const Effect_Offer_Record::Refusal& entry : record.refused)
    for (char c : entry.md5)
      if (c >= 'a' && c <= 'z') std::abort();

  Effect_Offer_Record again;
  if (!Effect_Offer_Record::parse(record.text(), &again, &error) || again.text() != record.text())
    std::abort();

  const int64_t now_ms = 4102444800000;  // 2100
  record.roll_day(now_ms, Effect_Offer_Record::max_refused);
  if (record.day_began_ms > now_ms) std::abort();
  record.count_fetched(int64_t{1} << 40, now_ms);
  if (record.day_fetched < (int64_t{1} << 40) || record.fetched < (int64_t{1} << 40)) std::abort();
  return 0;
}
