/*
 * Moves settings between a flat JSON object and the variables that a subclass has bound to keys.
 * Incoming text from put() or load() is split by read_members() into key and text pairs, merge()
 * hands each text to the item of its key, and apply() runs last. In the other direction get()
 * collects the items' texts into one object, and save() writes it to the path that load()
 * remembered, so load() has to come before save(). The item map and the path are shared by all of
 * these under one recursive lock.
 */
#include "common/config/config_manager_json.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <utility>
#include <vector>

#include <boost/property_tree/ptree.hpp>

#include "common/config/settings_catalogue.h"
#include "common/fs/atomic_file.h"
#include "common/json/json_reader.h"
#include "common/json/json_writer.h"
#include "common/log/log_manager.h"
#include "common/text/text_convert.h"

namespace ebo::utils {
namespace {

// A member's key and its value's text.
using Member = std::pair<std::wstring, std::wstring>;

unsigned escaped_unit(const std::wstring& text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != L'\\' || text[at + 1] != L'u') return 0;
  unsigned unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const wchar_t c = text[i];
    const int digit = c >= L'0' && c <= L'9'   ? c - L'0'
                      : c >= L'a' && c <= L'f' ? c - L'a' + 10
                      : c >= L'A' && c <= L'F' ? c - L'A' + 10
                                               : -1;
    if (digit < 0) return 0;
    unit = unit << 4 | static_cast<unsigned>(digit);
  }
  return unit;
}

bool is_high(unsigned unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low(unsigned unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Older writers left a lone half of a surrogate pair in a text; such a half
// is read as U+FFFD, the way a wide text treats it, rather than losing the
// whole file to the JSON reader that refuses it.
std::wstring lone_surrogates_replaced(const std::wstring& text) {
  std::wstring out;
  out.reserve(text.size());
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const wchar_t c = text[i];
    // An escaped quote does not get here, because the last branch below copies a backslash
    // together with the character after it.
    if (c == L'"') in_string = !in_string;
    if (!in_string || c != L'\\' || i + 1 >= text.size()) {
      out += c;
      continue;
    }
    const unsigned unit = escaped_unit(text, i);
    // A complete pair is copied whole, 12 characters. The index moves by 11 and the loop adds the
    // last step.
    if (is_high(unit) && is_low(escaped_unit(text, i + 6))) {
      out.append(text, i, 12);
      i += 11;
    } else if (is_high(unit) || is_low(unit)) {
      out += L"\\uFFFD";
      i += 5;
    } else {
      out.append(text, i, 2);
      ++i;
    }
  }
  return out;
}

// The members of one JSON object in document order: a member whose value is
// an object or an array gives the empty text, a number or a literal its text
// as written. A text that is not one object gives nothing.
bool read_members(const std::wstring& text, std::vector<Member>& members, std::string* error) {
  // A property tree does not tell an object from an array, so the kind of the root is checked on
  // the text before parsing.
  const std::size_t start = text.find_first_not_of(L" \t\r\n");
  if (start == std::wstring::npos || text[start] != L'{') {
    if (error) *error = "not a JSON object";
    return false;
  }
  boost::property_tree::wptree tree;
  if (!bo::common::read_json_tree(lone_surrogates_replaced(text), tree, error)) return false;
  // empty() on a tree node asks whether it has children, not whether its text is empty.
  for (auto& [key, value] : tree) members.emplace_back(key, value.empty() ? value.data() : L"");
  return true;
}

// Decimal text to an unsigned number; 0 for anything that is not entirely
// a number in range.
template <class T>
T parse_unsigned(const std::wstring& text) {
  std::string narrow;
  narrow.reserve(text.size());
  for (const wchar_t c : text) {
    // Signs, spaces and decimal points end here too, so "-1" and " 5" both give 0.
    if (c < L'0' || c > L'9') return 0;
    narrow += static_cast<char>(c);
  }
  unsigned long long value = 0;
  const char* end = narrow.data() + narrow.size();
  const auto result = std::from_chars(narrow.data(), end, value);
  if (narrow.empty() || result.ec != std::errc() || result.ptr != end) return 0;
  // The number is parsed at full width first and then held against the target type: "70000" for an
  // unsigned short exceeds 65535 and gives 0 instead of wrapping to 4464.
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
// Only the exact text "true" sets the variable; "1", "True" and an empty text all make it false.
template <>
void Config_Manager_Json::Config_Item<bool>::set_from_text(const std::wstring& text) {
  *static_cast<bool*>(value) = text == L"true";
}

template <>
std::wstring Config_Manager_Json::Config_Item<unsigned int>::to_text() const {
  return unsigned_text(*static_cast<unsigned int*>(value));
}
// A text that is not a number in range stores 0; the previous value is not kept.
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

// A base without overrides reports success, so the 0 from apply() becomes the result of a merge.
int Config_Manager_Json::open() { return 0; }
int Config_Manager_Json::set_defaults() { return 0; }
int Config_Manager_Json::apply() { return 0; }

// The map owns the item but not the variable behind it, which must live as long as the item does.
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

// An empty map stands for "not registered yet". Registration waits for first use because a virtual
// call from the base constructor would not reach the subclass. An item added earlier by other
// means keeps register_items() from being called here.
void Config_Manager_Json::ensure_registered() {
  if (items_.empty()) register_items();
}

int Config_Manager_Json::put(const std::wstring& json_text, bool keep_unknown) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  try {
    ensure_registered();
    std::vector<Member> members;
    if (!read_members(json_text, members, nullptr)) {
      apply();
      return -1;
    }
    return merge(members, keep_unknown);
  } catch (...) {
    return -1;
  }
}

// Expects the lock to be held. Items whose key is missing from the list keep their value, and if a
// key comes twice the later text wins. A kept unknown key becomes a persisted text item, so the
// next save writes it back: an unknown 5 returns as "5". The members' texts may be moved out, so
// the list is spent afterwards.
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
    // Pushed, not put: a key may hold a dot.
    boost::property_tree::wptree tree;
    // The map is ordered, so members come out sorted by key, not in the order of the file that was
    // read.
    for (const auto& [key, item] : items_) {
      if (item->persist) tree.push_back({key, boost::property_tree::wptree(item->to_text())});
    }
    std::wstring text;
    if (!bo::common::write_json_wide(tree, text)) return -1;
    // The caller's text is replaced only once the whole object has been written.
    out = std::move(text);
    return 0;
  } catch (...) {
    return -1;
  }
}

int Config_Manager_Json::load(const std::wstring& path) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // Stored before anything can fail, so save() can create a file that did not exist when it was
  // loaded.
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
    // The size is tested before each block, so at most one block is read beyond the cap, which is
    // enough to notice the excess. The last, short block fails the stream but still has a count,
    // so it is appended.
    while (bytes.size() <= cap && in.read(block, sizeof(block)).gcount() > 0)
      bytes.append(block, static_cast<std::size_t>(in.gcount()));
    // A read error says nothing about the content, so the file is left in place and not treated as
    // damaged.
    if (in.bad()) return -1;
    // Has to come before merge(): with no items registered, every key would be stored as an
    // unknown text and the bound variables would stay unset.
    ensure_registered();
    std::string problem;
    if (bytes.size() > cap) {
      problem = "larger than " + std::to_string(cap) + " bytes";
    } else {
      // One byte per character: each byte becomes the character of its value.
      std::wstring text;
      text.reserve(bytes.size());
      // Without the step through unsigned char, a byte such as 0xE9 could be sign-extended where
      // char is signed, instead of becoming U+00E9.
      for (const char c : bytes) text += static_cast<wchar_t>(static_cast<unsigned char>(c));
      bytes = std::string();
      std::vector<Member> members;
      // An empty file fails here as "not a JSON object" and takes the same way aside as a damaged
      // one.
      if (read_members(text, members, &problem)) return merge(members, true);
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

// A path whose conversion comes out empty returns before the remembered path is touched.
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
    // get() takes the lock a second time, which the recursive mutex allows. It also registers the
    // items if that has not happened yet.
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

// Does not trigger registration, so a key is not found until its item has been added. The lock
// ends with the call, which is why the caller needs to hold mutex() while using the pointer.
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
