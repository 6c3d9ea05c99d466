/*
 * Turns the record into compact JSON text and back, and applies the rules that change it. load()
 * hands a bounded read to parse(), which clamps what it finds, and save() writes what text()
 * yields. The methods that change the record work in memory, so a caller has to save() for a
 * change to outlast the process. Digests match in any case because they are raised to upper case
 * on entering the refused list and before they are compared.
 */
#include "host/basic/effect_offer_record.h"

#include <algorithm>
#include <fstream>

#include <json/value.h>
#include <json/writer.h>

#include "common/fs/atomic_file.h"
#include "common/fs/file_utils.h"
#include "common/json/json_reader.h"
#include "common/log/log_manager.h"

namespace mev::svc::basic {
namespace {

// Far larger than any record (32 digests and a few fields).
constexpr std::size_t k_max_record_bytes = 65536;

// Changes ASCII letters alone, whatever the locale: "d41d" becomes "D41D".
std::string upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// Counts and sizes far beyond any pack, so that no sum of them overflows.
constexpr int64_t k_most_bytes = int64_t{1} << 56;

// A missing key reads as null and so gives the fallback, as do text and numbers beyond 64 bits;
// asInt64() is not reached with a value it would throw on.
int64_t int64_of(const Json::Value& value, int64_t fallback) {
  return value.isInt64() ? value.asInt64() : fallback;
}

// The least value differs by field: size passes -1 so that "unknown" survives, the counts pass 0.
// A stored size of -5 becomes -1.
int64_t bytes_of(const Json::Value& value, int64_t fallback, int64_t least) {
  return std::clamp(int64_of(value, fallback), least, k_most_bytes);
}

std::string text_of(const Json::Value& value) { return value.isString() ? value.asString() : ""; }

}  // namespace

Effect_Offer_Record Effect_Offer_Record::load(const std::string& path) {
  Effect_Offer_Record record;
  std::ifstream in(path, std::ios::binary);
  if (!in) return record;
  // One byte more than the limit is asked for, so a larger file reaches parse() as 65537 bytes and
  // exceeds max_length. Cut at exactly 65536 it could be taken for a whole text.
  std::string text(k_max_record_bytes + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // Without this the unread rest of the buffer would stay in the text as NUL characters.
  text.resize(static_cast<std::size_t>(in.gcount()));
  std::string error;
  if (!parse(text, &record, &error)) {
    const std::string aside = bo::utils::keep_damaged_file_aside(path);
    bo_log(bo::common::LM_WARNING,
           "effects: the record of the offered pack %s does not read (%s), kept as %s; it "
           "starts afresh\n",
           path.c_str(), error.c_str(), aside.empty() ? "nothing" : aside.c_str());
    return Effect_Offer_Record();
  }
  return record;
}

// Fills a local record and moves it to *out at the end, so a failure leaves *out as it was. The
// error pointer must not be null.
bool Effect_Offer_Record::parse(const std::string& text, Effect_Offer_Record* out,
                                std::string* error) {
  Json::Value root;
  bo::common::Json_Read_Options options;
  options.max_length = k_max_record_bytes;
  options.max_depth = 4;
  if (!bo::common::read_json_value(text, root, error, options) || !root.isObject()) {
    if (error->empty()) *error = "not an object";
    return false;
  }
  Effect_Offer_Record record;
  record.url = text_of(root["url"]);
  record.md5 = text_of(root["md5"]);
  // Clamped while still 64 bits wide: 5000000000 becomes 1000 instead of being narrowed to some
  // other int.
  record.failures = static_cast<int>(std::clamp<int64_t>(int64_of(root["failures"], 0), 0, 1000));
  record.fetched = bytes_of(root["fetched"], 0, 0);
  record.size = bytes_of(root["size"], -1, -1);
  record.validator = text_of(root["validator"]);
  record.retry_at_ms = int64_of(root["retry_at_ms"], 0);
  // Needs a JSON boolean; 1 or "true" reads as not given up.
  record.given_up = root["given_up"].isBool() && root["given_up"].asBool();
  record.failure = text_of(root["failure"]);
  record.day_began_ms = std::max<int64_t>(0, int64_of(root["day_began_ms"], 0));
  record.day_fetched = bytes_of(root["day_fetched"], 0, 0);
  const Json::Value& refused = root["refused"];
  if (refused.isArray()) {
    for (const Json::Value& entry : refused) {
      // An entry of the wrong kind is passed over and does not fail the whole record.
      if (!entry.isObject() || record.refused.size() >= max_refused) continue;
      const std::string digest = upper(text_of(entry["md5"]));
      if (!digest.empty()) record.refused.push_back({digest, text_of(entry["reason"])});
    }
  }
  *out = std::move(record);
  return true;
}

bool Effect_Offer_Record::save(const std::string& path) const {
  const std::string written_text = text();
  const int written = bo::utils::write_file_atomic(path, written_text.data(), written_text.size());
  if (written != 0) {
    bo_log(bo::common::LM_ERROR,
           "effects: the record of the offered pack %s cannot be written (%d)\n", path.c_str(),
           written);
    return false;
  }
  return true;
}

std::string Effect_Offer_Record::text() const {
  Json::Value root(Json::objectValue);
  root["url"] = url;
  root["md5"] = md5;
  root["failures"] = failures;
  root["fetched"] = static_cast<Json::Int64>(fetched);
  root["size"] = static_cast<Json::Int64>(size);
  root["validator"] = validator;
  root["retry_at_ms"] = static_cast<Json::Int64>(retry_at_ms);
  root["given_up"] = given_up;
  root["failure"] = failure;
  root["day_began_ms"] = static_cast<Json::Int64>(day_began_ms);
  root["day_fetched"] = static_cast<Json::Int64>(day_fetched);
  // The reference points into root, so the appends below fill the array in place; with no refusals
  // an empty array is written.
  Json::Value& list = root["refused"] = Json::Value(Json::arrayValue);
  for (const Refusal& entry : refused) {
    Json::Value item(Json::objectValue);
    item["md5"] = entry.md5;
    item["reason"] = entry.reason;
    list.append(item);
  }
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, root);
}

// The address must match exactly, so the same digest at another address is another offer.
bool Effect_Offer_Record::is_offer(const std::string& offer_url,
                                   const std::string& offer_md5) const {
  return url == offer_url && upper(md5) == upper(offer_md5);
}

// The arguments must not refer to this record's own url or md5, which are overwritten before the
// arguments are read. given_up is false afterwards even for a digest already refused; refusal()
// has to be asked for that.
void Effect_Offer_Record::start_offer(const std::string& offer_url, const std::string& offer_md5) {
  Effect_Offer_Record fresh;
  fresh.refused = std::move(refused);
  fresh.day_began_ms = day_began_ms;
  fresh.day_fetched = day_fetched;
  *this = std::move(fresh);
  url = offer_url;
  md5 = offer_md5;
}

// The pointer leads into the refused list, and a later refuse() may move or erase what it points
// to.
const Effect_Offer_Record::Refusal* Effect_Offer_Record::refusal(const std::string& digest) const {
  const std::string wanted = upper(digest);
  for (const Refusal& entry : refused)
    if (!wanted.empty() && entry.md5 == wanted) return &entry;
  return nullptr;
}

void Effect_Offer_Record::refuse(const std::string& digest, const char* reason) {
  const std::string added = upper(digest);
  // An empty digest would otherwise match a fresh record's empty md5 and give that offer up.
  if (added.empty()) return;
  if (upper(md5) == added) {
    given_up = true;
    failure = reason;
  }
  // A digest already listed takes the new reason but keeps its place, so it does not become the
  // newest. A 33rd digest pushes out the first one.
  for (Refusal& entry : refused) {
    if (entry.md5 == added) {
      entry.reason = reason;
      return;
    }
  }
  refused.push_back({added, reason});
  if (refused.size() > max_refused) refused.erase(refused.begin());
}

bool Effect_Offer_Record::roll_day(int64_t now_ms, int64_t day_ms) {
  if (day_began_ms > now_ms) {
    day_began_ms = now_ms;
    return true;
  }
  // With a start of 1000 and a day of 86400000, the count stands at 86400999 and is cleared at
  // 86401000.
  if (day_began_ms > 0 && now_ms - day_began_ms < day_ms) return false;
  const bool changed = day_began_ms != 0 || day_fetched != 0;
  // Zero, not now_ms: the next day begins with the first byte that count_fetched() sees.
  day_began_ms = 0;
  day_fetched = 0;
  return changed;
}

// Call roll_day() first, or the bytes are added to a day that is already over. A transfer that
// brought nothing starts no day.
void Effect_Offer_Record::count_fetched(int64_t bytes, int64_t now_ms) {
  if (bytes <= 0) return;
  fetched += bytes;
  if (day_began_ms == 0) day_began_ms = now_ms;
  day_fetched += bytes;
}

}  // namespace mev::svc::basic
