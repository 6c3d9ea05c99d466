/*
 * Loads effect configuration files and hands out their fields. readFile() fetches the bytes under
 * a size limit, and parse() checks them and builds the JSON tree, keeping the source text beside
 * it. The lookups then answer with text or a pointer into the tree, giving an empty result instead
 * of failing when a field is absent or of another kind. The config number functions turn such text
 * into values, with 0 for what is no number.
 */
#include "common/effects/effect_config_document.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <charconv>
#include <memory>

#include <json/value.h>

#include "common/json/json_reader.h"
#include "common/text/text_convert.h"

namespace {

// The result is a view into the caller's characters, so it lives no longer than they do.
std::string_view trimmed(std::string_view text) {
  const auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// The trimmed text has to be a number from end to end, otherwise the result is zero: " +5 " gives
// 5, while "12px", "+-5" and a value too large for T give 0. Callers cannot tell a bad text from a
// real zero.
template <typename T>
T whole_number(std::string_view text) {
  text = trimmed(text);
  // A stream reads a leading "+" too.
  if (text.size() > 1 && text.front() == '+' && text[1] != '-' && text[1] != '+')
    text.remove_prefix(1);
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return T{};
  return value;
}

}  // namespace

int configInt(std::string_view text) { return whole_number<int>(text); }

std::int64_t configInt64(std::string_view text) { return whole_number<std::int64_t>(text); }

double configDouble(std::string_view text) {
  // "inf" and "nan" are no numbers of a configuration file.
  const double value = whole_number<double>(text);
  return std::isfinite(value) ? value : 0.0;
}

bool isValidUtf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  while (p < end) {
    const unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int extra = 0;
    // The smallest code point that needs a sequence of this length; it exposes overlong forms
    // further down.
    unsigned min = 0;
    unsigned cp = 0;
    if ((c & 0xE0) == 0xC0) {
      extra = 1, min = 0x80, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, min = 0x800, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, min = 0x10000, cp = c & 0x07;
    } else {
      return false;
    }
    // The lead byte and its extra bytes must all lie before end: with extra = 2, three bytes left
    // pass and two are refused. This keeps the loop below inside the buffer.
    if (end - p <= extra) return false;
    for (int i = 1; i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    // Refuses overlong forms (C0 80 decodes to 0, below 0x80), surrogates, and values past the
    // Unicode range (F4 90 80 80 gives 0x110000).
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    p += extra + 1;
  }
  return true;
}

EffectConfigDocument::Status EffectConfigDocument::readFile(const std::string& path,
                                                            std::string& bytes) {
  bytes.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // Absence has its own status because catalogues_load() skips a missing file but refuses an
  // unreadable one.
  if (fd < 0) return errno == ENOENT ? Status::missing : Status::unreadable;
  struct stat info;
  Status status = Status::ok;
  // The open descriptor is examined, not the path, so the type and size belong to the very file
  // that is read even if the path is replaced meanwhile.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    status = Status::unreadable;
  } else if (static_cast<std::uint64_t>(info.st_size) > kMaxFileBytes) {
    status = Status::too_large;
  } else {
    bytes.resize(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    // A file that grew meanwhile is read only up to its size at the start;
    // one that shrank is taken as far as it goes.
    bytes.resize(done);
  }
  ::close(fd);
  if (status != Status::ok) bytes.clear();
  return status;
}

const char* EffectConfigDocument::statusText(Status status) {
  switch (status) {
    case Status::ok: return "ok";
    case Status::missing: return "missing";
    // The figure is written out here, not derived from kMaxFileBytes, so the two must be changed
    // together.
    case Status::too_large: return "larger than 10 MiB";
    case Status::unreadable: return "unreadable";
    case Status::not_utf8: return "not UTF-8";
    case Status::not_json: return "not a JSON object";
  }
  return "?";
}

EffectConfigDocument::Status EffectConfigDocument::parse(std::string text) {
  // The old tree goes first, so after a failure m_root is null and nothing of an earlier document
  // remains. Pointers obtained from that tree are invalid from here on.
  m_root = Json::Value();
  // Kept for as long as the tree is, because text() cuts numbers out of it by their offsets.
  m_text = std::move(text);
  if (m_text.size() > kMaxFileBytes) return Status::too_large;
  if (!isValidUtf8(m_text)) return Status::not_utf8;
  bo::common::Json_Read_Options options;
  options.max_length = kMaxFileBytes;
  options.max_depth = kMaxDepth;
  options.max_values = kMaxValues;
  options.allow_duplicate_keys = true;
  Json::Value root;
  if (!bo::common::read_json_value(m_text, root, nullptr, options) || !root.isObject())
    return Status::not_json;
  m_root = std::move(root);
  return Status::ok;
}

// The object must come from this document's latest parse(), since number offsets refer to m_text.
// Null, arrays and objects give an empty text, the same as a missing key.
std::string EffectConfigDocument::text(const Json::Value& object, const char* key) const {
  if (!object.isObject()) return std::string();
  const Json::Value* value = object.find(key, key + std::char_traits<char>::length(key));
  if (!value) return std::string();
  switch (value->type()) {
    case Json::stringValue: {
      const char* begin = nullptr;
      const char* end = nullptr;
      if (!value->getString(&begin, &end)) return std::string();
      // Built from both ends, so a zero character inside the string does not cut it short.
      return std::string(begin, end);
    }
    case Json::intValue:
    case Json::uintValue:
    case Json::realValue: {
      // Returns a number as the file spells it: 1.50 stays "1.50", where a conversion through
      // double would lose the last digit. Offsets that do not fit m_text fall back to the
      // converted value.
      const std::size_t start = static_cast<std::size_t>(value->getOffsetStart());
      const std::size_t limit = static_cast<std::size_t>(value->getOffsetLimit());
      if (start < limit && limit <= m_text.size()) return m_text.substr(start, limit - start);
      return value->asString();
    }
    case Json::booleanValue: return value->asBool() ? "true" : "false";
    default: return std::string();
  }
}

std::wstring EffectConfigDocument::wtext(const Json::Value& object, const char* key) const {
  return bo::common::to_wide(text(object, key));
}

// A non-object parent, a missing key and a value of another type all give null, so one test covers
// them. The pointer belongs to the object passed in.
const Json::Value* EffectConfigDocument::array(const Json::Value& object, const char* key) {
  if (!object.isObject()) return nullptr;
  const Json::Value* value = object.find(key, key + std::char_traits<char>::length(key));
  return value && value->isArray() ? value : nullptr;
}

// Follows the same rules as array(); test the result before going a level deeper, as null cannot
// be passed on as an object.
const Json::Value* EffectConfigDocument::child(const Json::Value& object, const char* key) {
  if (!object.isObject()) return nullptr;
  const Json::Value* value = object.find(key, key + std::char_traits<char>::length(key));
  return value && value->isObject() ? value : nullptr;
}
