#include "common/config/config_manager_json.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <utility>
#include <vector>

#include "common/config/settings_catalogue.h"
#include "common/fs/atomic_file.h"
#include "common/log/log_manager.h"
#include "common/text/text_convert.h"

namespace ebo::utils {
namespace {

// A member's key and its value's text.
using Member = std::pair<std::wstring, std::wstring>;

// Reader of one flat JSON object. Members keep document order; a member
// whose value is an object or an array yields the empty text, a number or a
// literal its text as written. The whole text is checked before anything is
// handed out, so a malformed text merges nothing.
class Flat_Object_Reader {
 public:
  explicit Flat_Object_Reader(const std::wstring& text) : text_(text) {}

  bool read(std::vector<Member>& members) {
    skip_blanks();
    if (!take(L'{')) return false;
    skip_blanks();
    if (!take(L'}')) {
      for (;;) {
        Member member;
        skip_blanks();
        if (!read_string(&member.first)) return false;
        skip_blanks();
        if (!take(L':')) return false;
        skip_blanks();
        if (!read_value(&member.second, 0)) return false;
        members.push_back(std::move(member));
        skip_blanks();
        if (take(L',')) continue;
        if (take(L'}')) break;
        return false;
      }
    }
    skip_blanks();
    return pos_ == text_.size();
  }

 private:
  static constexpr int k_max_depth = 256;

  bool at_end() const { return pos_ >= text_.size(); }
  wchar_t peek() const { return at_end() ? L'\0' : text_[pos_]; }

  bool take(wchar_t c) {
    if (at_end() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }

  void skip_blanks() {
    while (!at_end() && (text_[pos_] == L' ' || text_[pos_] == L'\t' || text_[pos_] == L'\n' ||
                         text_[pos_] == L'\r')) {
      ++pos_;
    }
  }

  bool read_hex4(unsigned& out) {
    if (text_.size() - pos_ < 4) return false;
    out = 0;
    for (int i = 0; i < 4; ++i) {
      const wchar_t c = text_[pos_++];
      out <<= 4;
      if (c >= L'0' && c <= L'9') {
        out |= static_cast<unsigned>(c - L'0');
      } else if (c >= L'a' && c <= L'f') {
        out |= static_cast<unsigned>(c - L'a' + 10);
      } else if (c >= L'A' && c <= L'F') {
        out |= static_cast<unsigned>(c - L'A' + 10);
      } else {
        return false;
      }
    }
    return true;
  }

  bool read_string(std::wstring* out) {
    if (!take(L'"')) return false;
    for (;;) {
      if (at_end()) return false;
      const wchar_t c = text_[pos_++];
      if (c == L'"') return true;
      if (static_cast<unsigned>(c) < 0x20) return false;
      if (c != L'\\') {
        if (out) *out += c;
        continue;
      }
      if (at_end()) return false;
      const wchar_t e = text_[pos_++];
      wchar_t decoded;
      switch (e) {
        case L'"':
        case L'\\':
        case L'/': decoded = e; break;
        case L'b': decoded = L'\b'; break;
        case L'f': decoded = L'\f'; break;
        case L'n': decoded = L'\n'; break;
        case L'r': decoded = L'\r'; break;
        case L't': decoded = L'\t'; break;
        case L'u': {
          unsigned unit = 0;
          if (!read_hex4(unit)) return false;
          decoded = static_cast<wchar_t>(unit);
          if (unit >= 0xD800 && unit <= 0xDBFF) {
            // A high surrogate joins the low one that follows; alone, it
            // cannot stand for a character.
            unsigned low = 0;
            const size_t mark = pos_;
            if (take(L'\\') && take(L'u') && read_hex4(low) && low >= 0xDC00 && low <= 0xDFFF) {
              decoded = static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
            } else {
              pos_ = mark;
              decoded = static_cast<wchar_t>(0xFFFD);
            }
          } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            decoded = static_cast<wchar_t>(0xFFFD);
          }
          break;
        }
        default: return false;
      }
      if (out) *out += decoded;
    }
  }

  bool read_digits() {
    const size_t start = pos_;
    while (!at_end() && text_[pos_] >= L'0' && text_[pos_] <= L'9') ++pos_;
    return pos_ > start;
  }

  bool read_number(std::wstring* out) {
    const size_t start = pos_;
    take(L'-');
    if (take(L'0')) {
    } else if (!read_digits()) {
      return false;
    }
    if (take(L'.') && !read_digits()) return false;
    if (take(L'e') || take(L'E')) {
      if (!take(L'+')) take(L'-');
      if (!read_digits()) return false;
    }
    if (out) out->assign(text_, start, pos_ - start);
    return true;
  }

  bool read_literal(const wchar_t* word, std::wstring* out) {
    const size_t start = pos_;
    for (const wchar_t* c = word; *c; ++c) {
      if (!take(*c)) return false;
    }
    if (out) out->assign(text_, start, pos_ - start);
    return true;
  }

  // Checks a nested object or array and hands out nothing for it.
  bool skip_container(int depth) {
    if (depth >= k_max_depth) return false;
    const wchar_t open = text_[pos_++];
    const wchar_t close = open == L'{' ? L'}' : L']';
    skip_blanks();
    if (take(close)) return true;
    for (;;) {
      skip_blanks();
      if (open == L'{') {
        if (!read_string(nullptr)) return false;
        skip_blanks();
        if (!take(L':')) return false;
        skip_blanks();
      }
      if (!read_value(nullptr, depth + 1)) return false;
      skip_blanks();
      if (take(L',')) continue;
      return take(close);
    }
  }

  bool read_value(std::wstring* out, int depth) {
    switch (peek()) {
      case L'"': return read_string(out);
      case L'{':
      case L'[':
        if (out) out->clear();
        return skip_container(depth);
      case L't': return read_literal(L"true", out);
      case L'f': return read_literal(L"false", out);
      case L'n': return read_literal(L"null", out);
      default: return read_number(out);
    }
  }

  const std::wstring& text_;
  size_t pos_ = 0;
};

void append_unit(std::wstring& out, unsigned unit) {
  static const wchar_t k_hex[] = L"0123456789ABCDEF";
  out += L"\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += k_hex[(unit >> shift) & 0xF];
}

// Escapes like the wide JSON writer this file format came from: printable
// characters up to U+00FF stay as they are, "/" is escaped, the rest
// becomes \uXXXX with upper-case digits (a surrogate pair above U+FFFF).
void append_escaped(std::wstring& out, const std::wstring& text) {
  for (const wchar_t ch : text) {
    const unsigned c = static_cast<unsigned>(ch);
    if (c == 0x20 || c == 0x21 || (c >= 0x23 && c <= 0x2E) || (c >= 0x30 && c <= 0x5B) ||
        (c >= 0x5D && c <= 0xFF)) {
      out += ch;
      continue;
    }
    switch (ch) {
      case L'\b': out += L"\\b"; continue;
      case L'\f': out += L"\\f"; continue;
      case L'\n': out += L"\\n"; continue;
      case L'\r': out += L"\\r"; continue;
      case L'\t': out += L"\\t"; continue;
      case L'/': out += L"\\/"; continue;
      case L'"': out += L"\\\""; continue;
      case L'\\': out += L"\\\\"; continue;
      default: break;
    }
    if (c > 0x10FFFF) {
      append_unit(out, 0xFFFD);
    } else if (c > 0xFFFF) {
      append_unit(out, 0xD800 + ((c - 0x10000) >> 10));
      append_unit(out, 0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      append_unit(out, c);
    }
  }
}

// Decimal text to an unsigned number; 0 for anything that is not entirely
// a number in range.
template <class T>
T parse_unsigned(const std::wstring& text) {
  std::string narrow;
  narrow.reserve(text.size());
  for (const wchar_t c : text) {
    if (c < L'0' || c > L'9') return 0;
    narrow += static_cast<char>(c);
  }
  unsigned long long value = 0;
  const char* end = narrow.data() + narrow.size();
  const auto result = std::from_chars(narrow.data(), end, value);
  if (narrow.empty() || result.ec != std::errc() || result.ptr != end) return 0;
  if (value > std::numeric_limits<T>::max()) return 0;
  return static_cast<T>(value);
}

template <class T>
std::wstring unsigned_text(T value) {
  return std::to_wstring(static_cast<unsigned long long>(value));
}

}  // namespace

template <>
std::wstring Config_Manager_Json::Config_Item<bool>::to_text() const {
  return *static_cast<bool*>(value) ? L"true" : L"false";
}
template <>
void Config_Manager_Json::Config_Item<bool>::set_from_text(const std::wstring& text) {
  *static_cast<bool*>(value) = text == L"true";
}

template <>
std::wstring Config_Manager_Json::Config_Item<unsigned int>::to_text() const {
  return unsigned_text(*static_cast<unsigned int*>(value));
}
template <>
void Config_Manager_Json::Config_Item<unsigned int>::set_from_text(const std::wstring& text) {
  *static_cast<unsigned int*>(value) = parse_unsigned<unsigned int>(text);
}

template <>
std::wstring Config_Manager_Json::Config_Item<unsigned short>::to_text() const {
  return unsigned_text(*static_cast<unsigned short*>(value));
}
template <>
void Config_Manager_Json::Config_Item<unsigned short>::set_from_text(const std::wstring& text) {
  *static_cast<unsigned short*>(value) = parse_unsigned<unsigned short>(text);
}

template <>
std::wstring Config_Manager_Json::Config_Item<unsigned long long>::to_text() const {
  return unsigned_text(*static_cast<unsigned long long*>(value));
}
template <>
void Config_Manager_Json::Config_Item<unsigned long long>::set_from_text(const std::wstring& text) {
  *static_cast<unsigned long long*>(value) = parse_unsigned<unsigned long long>(text);
}

template <>
std::wstring Config_Manager_Json::Config_Item<std::string>::to_text() const {
  return bo::common::to_wide(*static_cast<std::string*>(value));
}
template <>
void Config_Manager_Json::Config_Item<std::string>::set_from_text(const std::wstring& text) {
  *static_cast<std::string*>(value) = bo::common::to_utf8_string(text);
}

template <>
std::wstring Config_Manager_Json::Config_Item<std::wstring>::to_text() const {
  return *static_cast<std::wstring*>(value);
}
template <>
void Config_Manager_Json::Config_Item<std::wstring>::set_from_text(const std::wstring& text) {
  *static_cast<std::wstring*>(value) = text;
}

Config_Manager_Json::Config_Manager_Json() = default;
Config_Manager_Json::~Config_Manager_Json() = default;

int Config_Manager_Json::open() { return 0; }
int Config_Manager_Json::set_defaults() { return 0; }
int Config_Manager_Json::apply() { return 0; }

template <class T>
int Config_Manager_Json::add_typed(const std::wstring& key, T* value) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (items_.count(key)) return -1;
  items_.emplace(key, std::make_unique<Config_Item<T>>(value));
  return 0;
}

int Config_Manager_Json::add_item(const std::wstring& key, bool* value) {
  return add_typed(key, value);
}
int Config_Manager_Json::add_item(const std::wstring& key, unsigned int* value) {
  return add_typed(key, value);
}
int Config_Manager_Json::add_item(const std::wstring& key, unsigned short* value) {
  return add_typed(key, value);
}
int Config_Manager_Json::add_item(const std::wstring& key, unsigned long long* value) {
  return add_typed(key, value);
}
int Config_Manager_Json::add_item(const std::wstring& key, std::string* value) {
  return add_typed(key, value);
}
int Config_Manager_Json::add_item(const std::wstring& key, std::wstring* value) {
  return add_typed(key, value);
}

void Config_Manager_Json::ensure_registered() {
  if (items_.empty()) register_items();
}

int Config_Manager_Json::put(const std::wstring& json_text, bool keep_unknown) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  try {
    ensure_registered();
    std::vector<Member> members;
    if (!Flat_Object_Reader(json_text).read(members)) {
      apply();
      return -1;
    }
    return merge(members, keep_unknown);
  } catch (...) {
    return -1;
  }
}

int Config_Manager_Json::merge(std::vector<Member>& members, bool keep_unknown) {
  for (Member& member : members) {
    auto it = items_.find(member.first);
    if (it != items_.end()) {
      if (!it->second->locked) it->second->set_from_text(member.second);
    } else if (keep_unknown) {
      items_.emplace(member.first, std::make_unique<Config_String_Item>(std::move(member.second)));
    }
  }
  return apply();
}

int Config_Manager_Json::get(std::wstring& out) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  try {
    ensure_registered();
    std::wstring text = L"{\n";
    bool first = true;
    for (const auto& [key, item] : items_) {
      if (!item->persist) continue;
      if (!first) text += L",\n";
      first = false;
      text += L"    \"";
      append_escaped(text, key);
      text += L"\": \"";
      append_escaped(text, item->to_text());
      text += L'"';
    }
    if (!first) text += L'\n';
    text += L"}\n";
    out = std::move(text);
    return 0;
  } catch (...) {
    return -1;
  }
}

int Config_Manager_Json::load(const std::wstring& path) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  path_ = path;
  try {
    const std::string utf8 = bo::common::to_utf8_string(path);
    if (utf8.empty()) return -1;
    bo::utils::remove_stale_temporaries(utf8);
    std::ifstream in(utf8, std::ios::binary);
    if (!in) return -1;
    // Read no further than the cap: a huge file is damaged, not a reason to
    // take gigabytes of memory.
    const uint64_t cap =
        static_cast<uint64_t>(bo::config::setting_int(bo::config::settings::store_max_bytes));
    std::string bytes;
    char block[65536];
    while (bytes.size() <= cap && in.read(block, sizeof(block)).gcount() > 0)
      bytes.append(block, static_cast<std::size_t>(in.gcount()));
    if (in.bad()) return -1;
    ensure_registered();
    std::string problem;
    if (bytes.size() > cap) {
      problem = "larger than " + std::to_string(cap) + " bytes";
    } else {
      // One byte per character: each byte becomes the character of its value.
      std::wstring text;
      text.reserve(bytes.size());
      for (const char c : bytes) text += static_cast<wchar_t>(static_cast<unsigned char>(c));
      bytes = std::string();
      std::vector<Member> members;
      if (Flat_Object_Reader(text).read(members)) return merge(members, true);
      problem = "not a flat JSON object";
    }
    // Kept aside so that the next save does not write over it.
    in.close();
    const std::string aside = bo::utils::keep_damaged_file_aside(utf8);
    bo_log(bo::common::LM_ERROR, "Config_Manager_Json::load: %s is damaged (%s); %s%s\n",
           utf8.c_str(), problem.c_str(),
           aside.empty() ? "it could not be moved aside" : "kept aside as ", aside.c_str());
    apply();
    return -1;
  } catch (...) {
    return -1;
  }
}

int Config_Manager_Json::load(const std::string& utf8_path) {
  const std::wstring wide = bo::common::to_wide(utf8_path);
  if (wide.empty()) return -1;
  return load(wide);
}

int Config_Manager_Json::save() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  try {
    if (path_.empty()) return -1;
    const std::string utf8 = bo::common::to_utf8_string(path_);
    if (utf8.empty()) return -1;
    std::wstring text;
    if (get(text) != 0) return -1;
    std::string bytes;
    bytes.reserve(text.size());
    for (const wchar_t c : text) {
      if (static_cast<unsigned>(c) > 0xFF) return -1;  // the writer escapes these
      bytes += static_cast<char>(static_cast<unsigned char>(c));
    }
    return bo::utils::write_file_atomic(utf8, bytes.data(), bytes.size()) == 0 ? 0 : -1;
  } catch (...) {
    return -1;
  }
}

Config_Manager_Json::Config_Item_Base* Config_Manager_Json::item(const std::wstring& key) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  auto it = items_.find(key);
  return it == items_.end() ? nullptr : it->second.get();
}

bool Config_Manager_Json::item_text(const std::wstring& key, std::wstring& out) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  auto it = items_.find(key);
  if (it == items_.end()) return false;
  out = it->second->to_text();
  return true;
}

std::wstring Config_Manager_Json::path() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return path_;
}

}  // namespace ebo::utils
