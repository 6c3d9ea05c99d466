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

// A DOM node costs about a hundred bytes; a hostile file made only of
// tiny values would otherwise turn 10 MiB into a gigabyte. Real files
// stay far below this count (5,000 items are some 200,000 values).
constexpr std::size_t kMaxValues = 1000000;

std::string_view trimmed(std::string_view text) {
  const auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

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

// Counts the values outside strings and the deepest nesting, so that a
// file too big or too deep for the DOM is refused before it is built.
bool within_limits(std::string_view text) {
  std::size_t values = 0;
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        ++values;
        break;
      case '[':
      case '{':
        if (++depth > EffectConfigDocument::kMaxDepth) return false;
        ++values;
        break;
      case ']':
      case '}': --depth; break;
      case ',':
      case ':': ++values; break;
      default: break;
    }
    if (values > kMaxValues) return false;
  }
  return true;
}

// A strict JSON grammar check that builds nothing: the version scan's
// reader. Remembers the top-level value of one key.
class Json_Scanner {
 public:
  Json_Scanner(std::string_view text, std::string_view key) : s_(text), key_(key) {}

  bool run(std::string& found) {
    skip();
    if (i_ >= s_.size() || s_[i_] != '{') return false;
    if (!value(0)) return false;
    skip();
    if (i_ != s_.size()) return false;
    found = std::move(found_);
    return true;
  }

 private:
  void skip() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r'))
      ++i_;
  }
  bool literal(std::string_view word) {
    if (s_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }
  bool hex4(unsigned& v) {
    if (i_ + 4 > s_.size()) return false;
    v = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = s_[i_++];
      v <<= 4;
      if (c >= '0' && c <= '9') {
        v |= unsigned(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        v |= unsigned(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        v |= unsigned(c - 'A' + 10);
      } else {
        return false;
      }
    }
    return true;
  }
  static void put_utf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
      out += char(cp);
    } else if (cp < 0x800) {
      out += char(0xC0 | cp >> 6);
      out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += char(0xE0 | cp >> 12);
      out += char(0x80 | (cp >> 6 & 0x3F));
      out += char(0x80 | (cp & 0x3F));
    } else {
      out += char(0xF0 | cp >> 18);
      out += char(0x80 | (cp >> 12 & 0x3F));
      out += char(0x80 | (cp >> 6 & 0x3F));
      out += char(0x80 | (cp & 0x3F));
    }
  }
  // A string; its content goes to out when out is given.
  bool string(std::string* out) {
    ++i_;  // the opening quote
    while (i_ < s_.size()) {
      const char c = s_[i_++];
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        if (out) *out += c;
        continue;
      }
      if (i_ >= s_.size()) return false;
      const char e = s_[i_++];
      char plain = 0;
      switch (e) {
        case '"': plain = '"'; break;
        case '\\': plain = '\\'; break;
        case '/': plain = '/'; break;
        case 'b': plain = '\b'; break;
        case 'f': plain = '\f'; break;
        case 'n': plain = '\n'; break;
        case 'r': plain = '\r'; break;
        case 't': plain = '\t'; break;
        case 'u': {
          unsigned cp = 0;
          if (!hex4(cp)) return false;
          if (cp >= 0xD800 && cp < 0xDC00) {
            unsigned low = 0;
            if (!literal("\\u") || !hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return false;
          }
          if (out) put_utf8(*out, cp);
          continue;
        }
        default: return false;
      }
      if (out) *out += plain;
    }
    return false;
  }
  bool digits() {
    const std::size_t start = i_;
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    return i_ > start;
  }
  bool number() {
    if (s_[i_] == '-') ++i_;
    if (i_ < s_.size() && s_[i_] == '0') {
      ++i_;
    } else if (!digits()) {
      return false;
    }
    if (i_ < s_.size() && s_[i_] == '.') {
      ++i_;
      if (!digits()) return false;
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      ++i_;
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (!digits()) return false;
    }
    return true;
  }
  bool value(int depth, std::string* out = nullptr) {
    skip();
    if (i_ >= s_.size()) return false;
    const char c = s_[i_];
    if (c == '"') return string(out);
    if (c == '{' || c == '[') {
      if (depth >= EffectConfigDocument::kMaxDepth) return false;
      return c == '{' ? object(depth + 1) : array(depth + 1);
    }
    if (c == 't') return literal("true") && (!out || (*out = "true", true));
    if (c == 'f') return literal("false") && (!out || (*out = "false", true));
    if (c == 'n') return literal("null");
    const std::size_t start = i_;
    if (!number()) return false;
    if (out) out->assign(s_.substr(start, i_ - start));
    return true;
  }
  bool object(int depth) {
    ++i_;
    skip();
    if (i_ < s_.size() && s_[i_] == '}') return ++i_, true;
    for (;;) {
      skip();
      if (i_ >= s_.size() || s_[i_] != '"') return false;
      std::string name;
      if (!string(&name)) return false;
      skip();
      if (i_ >= s_.size() || s_[i_++] != ':') return false;
      // The last occurrence at the top level counts, as in the document
      // the load builds.
      const bool wanted = depth == 1 && name == key_;
      std::string text;
      if (!value(depth, wanted ? &text : nullptr)) return false;
      if (wanted) found_ = std::move(text);
      skip();
      if (i_ >= s_.size()) return false;
      if (s_[i_] == ',') {
        ++i_;
        continue;
      }
      if (s_[i_] == '}') return ++i_, true;
      return false;
    }
  }
  bool array(int depth) {
    ++i_;
    skip();
    if (i_ < s_.size() && s_[i_] == ']') return ++i_, true;
    for (;;) {
      if (!value(depth)) return false;
      skip();
      if (i_ >= s_.size()) return false;
      if (s_[i_] == ',') {
        ++i_;
        continue;
      }
      if (s_[i_] == ']') return ++i_, true;
      return false;
    }
  }

  std::string_view s_;
  std::string_view key_;
  std::size_t i_ = 0;
  std::string found_;
};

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
    if (end - p <= extra) return false;
    for (int i = 1; i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    p += extra + 1;
  }
  return true;
}

EffectConfigDocument::Status EffectConfigDocument::readFile(const std::string& path,
                                                            std::string& bytes) {
  bytes.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? Status::missing : Status::unreadable;
  struct stat info;
  Status status = Status::ok;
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
    case Status::too_large: return "larger than 10 MiB";
    case Status::unreadable: return "unreadable";
    case Status::not_utf8: return "not UTF-8";
    case Status::not_json: return "not a JSON object";
  }
  return "?";
}

EffectConfigDocument::Status EffectConfigDocument::parse(std::string text) {
  m_root = Json::Value();
  m_text = std::move(text);
  if (m_text.size() > kMaxFileBytes) return Status::too_large;
  if (!isValidUtf8(m_text)) return Status::not_utf8;
  if (!within_limits(m_text)) return Status::not_json;
  // The DOM reader takes more than JSON (leading zeros, raw control
  // characters in texts); the strict check first, so that the load and the
  // version scan judge every file alike.
  std::string unused;
  if (!Json_Scanner(m_text, std::string_view()).run(unused)) return Status::not_json;
  return build();
}

EffectConfigDocument::Status EffectConfigDocument::parseScanned(std::string text) {
  m_root = Json::Value();
  m_text = std::move(text);
  return build();
}

EffectConfigDocument::Status EffectConfigDocument::build() {
  bo::common::Json_Read_Options options;
  options.max_length = kMaxFileBytes;
  options.max_depth = kMaxDepth;
  options.allow_duplicate_keys = true;
  Json::Value root;
  if (!bo::common::read_json_value(m_text, root, nullptr, options) || !root.isObject())
    return Status::not_json;
  m_root = std::move(root);
  return Status::ok;
}

EffectConfigDocument::Status EffectConfigDocument::scanTopLevel(std::string_view text,
                                                                const char* key,
                                                                std::string& value) {
  value.clear();
  if (text.size() > kMaxFileBytes) return Status::too_large;
  if (!isValidUtf8(text)) return Status::not_utf8;
  if (!within_limits(text)) return Status::not_json;
  return Json_Scanner(text, key).run(value) ? Status::ok : Status::not_json;
}

std::string EffectConfigDocument::text(const Json::Value& object, const char* key) const {
  if (!object.isObject()) return std::string();
  const Json::Value* value = object.find(key, key + std::char_traits<char>::length(key));
  if (!value) return std::string();
  switch (value->type()) {
    case Json::stringValue: {
      const char* begin = nullptr;
      const char* end = nullptr;
      if (!value->getString(&begin, &end)) return std::string();
      return std::string(begin, end);
    }
    case Json::intValue:
    case Json::uintValue:
    case Json::realValue: {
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

const Json::Value* EffectConfigDocument::array(const Json::Value& object, const char* key) {
  if (!object.isObject()) return nullptr;
  const Json::Value* value = object.find(key, key + std::char_traits<char>::length(key));
  return value && value->isArray() ? value : nullptr;
}

const Json::Value* EffectConfigDocument::child(const Json::Value& object, const char* key) {
  if (!object.isObject()) return nullptr;
  const Json::Value* value = object.find(key, key + std::char_traits<char>::length(key));
  return value && value->isObject() ? value : nullptr;
}
