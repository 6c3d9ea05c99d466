/*
 * Keeps registry keys as members of one JSON object, named by their full path and holding an
 * object of value records with "type" and "data". Reads go through read_keys, which copies the
 * file's contents under the lock and leaves the search to its callers after release. Changes are
 * handed as a function to update_store, which loads, edits and writes back in a single hold of the
 * lock. A RegEdit caches no contents: the constructor settles open_, and later calls look the key
 * up again, so a key deleted in between makes them fail.
 */
#include "common/platform/registry_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <sstream>
#include <vector>

#include <json/json.h>

#include "common/config/settings_catalogue.h"
#include "common/fs/atomic_file.h"
#include "common/fs/data_folders.h"
#include "common/fs/path_utils.h"
#include "common/json/json_reader.h"
#include "common/log/log_manager.h"
#include "common/text/text_convert.h"

namespace {

constexpr const char* k_type = "type";
constexpr const char* k_data = "data";
constexpr const char* k_sz = "REG_SZ";
constexpr const char* k_dword = "REG_DWORD";
// Counted in UTF-16 without a terminator: 500 characters of two bytes fit exactly, 501 do not.
constexpr std::size_t k_max_string_bytes = 1000;

// Not recursive: a change run by update_store already holds it, so calling read_keys or
// update_store from inside one would deadlock.
std::mutex g_store_lock;

const char* root_name(HKEY root) {
  switch (root) {
    case HKEY_CLASSES_ROOT: return "HKEY_CLASSES_ROOT";
    case HKEY_CURRENT_USER: return "HKEY_CURRENT_USER";
    case HKEY_LOCAL_MACHINE: return "HKEY_LOCAL_MACHINE";
    case HKEY_USERS: return "HKEY_USERS";
  }
  return nullptr;
}

// Root name and path parts joined by "\", empty parts dropped; empty when
// the root is unknown or the path cannot be converted.
std::string key_name(HKEY root, const std::wstring& sub_key) {
  const char* name = root_name(root);
  if (!name) return std::string();
  std::string path = bo::common::to_utf8_string(sub_key);
  // Empty output from non-empty text means the conversion failed; going on would name the root
  // itself instead of the key asked for.
  if (path.empty() && !sub_key.empty()) return std::string();
  std::string out = name;
  std::istringstream parts(path);
  std::string part;
  // HKEY_CURRENT_USER with "\Software\\Aro\" becomes "HKEY_CURRENT_USER\Software\Aro", so stray
  // separators do not make a second key.
  while (std::getline(parts, part, '\\')) {
    if (!part.empty()) out += "\\" + part;
  }
  return out;
}

// Lowers A to Z and nothing else. Bytes of multi-byte UTF-8 characters lie outside that range and
// pass unchanged, so letters beyond ASCII must match exactly.
std::string fold(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The member of object whose name equals name without case; empty when none.
std::string find_member(const Json::Value& object, const std::string& name) {
  if (!object.isObject()) return std::string();
  const std::string wanted = fold(name);
  // A file edited by hand may hold two names that differ only in case; the first one listed wins.
  for (const std::string& member : object.getMemberNames()) {
    if (fold(member) == wanted) return member;
  }
  return std::string();
}

// Needed beside find_member, whose empty answer can mean either no match or a match on the empty
// name of a default value.
bool has_member(const Json::Value& object, const std::string& name) {
  if (!object.isObject()) return false;
  const std::string wanted = fold(name);
  for (const std::string& member : object.getMemberNames()) {
    if (fold(member) == wanted) return true;
  }
  return false;
}

// The mutex keeps threads apart and the flock keeps processes apart, both for the life of the
// object. The flock sits on a separate ".lock" file because a write replaces the store, and a lock
// on the old file would not stop someone who opens the new one.
class Store_Lock {
 public:
  explicit Store_Lock(const std::string& path) : guard_(g_store_lock) {
    // Never through a link: that would create or lock a file elsewhere.
    fd_ = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) {
      bo_log(bo::common::LM_WARNING, "RegEdit: cannot lock %s.lock: %s\n", path.c_str(),
             std::strerror(errno));
      return;
    }
    // Waits until the other holder lets go; a signal that interrupts the wait just starts it
    // again.
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~Store_Lock() {
    // Closing the descriptor gives up the flock. The mutex goes after it, when guard_ is
    // destroyed, the reverse of the order in which they were taken.
    if (fd_ >= 0) ::close(fd_);
  }

 private:
  std::lock_guard<std::mutex> guard_;
  int fd_ = -1;
};

// What reading the store found.
enum class Store_State {
  read,        // the keys (none when there is no file yet)
  damaged,     // a file that is not a store, or larger than any store should be
  unreadable,  // something that cannot be read as a file: nothing is written over it
};

// Reads the whole file without following it anywhere it could block (a
// pipe); false with errno set when it cannot be read.
bool read_whole(const std::string& path, int64_t cap, std::string& text, bool& too_large) {
  too_large = false;
  // O_NONBLOCK lets the open of a pipe without a writer return at once, so that the file type test
  // below can refuse it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0;
  if (ok && !S_ISREG(st.st_mode)) {
    // fstat succeeded, so errno has to be set by hand. A leftover ENOENT here would make
    // read_store take the object for a store that does not exist yet.
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ok = false;
  }
  // Too large is not a read error: the result stays true and too_large carries the news. A file of
  // exactly cap bytes is still accepted.
  if (ok && st.st_size > cap) {
    too_large = true;
  } else if (ok) {
    char buffer[16384];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof(buffer));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) ok = false;
      if (n <= 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
      // A file that grows while it is read is no store either.
      if (static_cast<int64_t>(text.size()) > cap) {
        too_large = true;
        break;
      }
    }
  }
  // close may change errno, and read_store relies on it to tell a missing file from an unreadable
  // one.
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return ok;
}

// Reads the store's keys (empty unless the state is read). Never throws.
Store_State read_store(const std::string& path, Json::Value& keys) {
  keys = Json::Value(Json::objectValue);
  try {
    const int64_t cap = bo::config::setting_int(bo::config::settings::store_max_bytes);
    std::string text;
    bool too_large = false;
    if (!read_whole(path, cap, text, too_large)) {
      if (errno == ENOENT) return Store_State::read;
      bo_log(bo::common::LM_WARNING, "RegEdit: cannot read %s: %s\n", path.c_str(),
             std::strerror(errno));
      return Store_State::unreadable;
    }
    if (too_large) return Store_State::damaged;
    bo::common::Json_Read_Options options;
    options.max_length = static_cast<std::size_t>(cap);
    Json::Value root;
    // Valid JSON is not enough: an array at the top level, for example, also counts as damaged.
    if (!bo::common::read_json_value(text, root, nullptr, options) || !root.isObject())
      return Store_State::damaged;
    keys = root;
    return Store_State::read;
  } catch (const std::exception& e) {
    // An exception proves nothing about the file's contents, so the state is unreadable rather
    // than damaged and update_store leaves the file alone.
    bo_log(bo::common::LM_WARNING, "RegEdit: cannot read %s: %s\n", path.c_str(), e.what());
    keys = Json::Value(Json::objectValue);
    return Store_State::unreadable;
  }
}

// The caller must hold the Store_Lock. When a damaged file cannot be moved aside, nothing is
// written and the answer is false.
bool write_store(const std::string& path, const Json::Value& keys, bool damaged) {
  // A damaged store is kept aside for inspection, never overwritten.
  if (damaged) {
    const std::string aside = bo::utils::keep_damaged_file_aside(path);
    if (aside.empty()) {
      bo_log(bo::common::LM_ERROR, "RegEdit::update: %s is damaged and cannot be moved aside\n",
             path.c_str());
      return false;
    }
    bo_log(bo::common::LM_ERROR,
           "RegEdit::update: %s is damaged; kept aside as %s, a new store replaces it\n",
           path.c_str(), aside.c_str());
  }
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "  ";
  builder["emitUTF8"] = true;
  const std::string text = Json::writeString(builder, keys) + "\n";
  return bo::utils::write_file_atomic(path, text.data(), text.size()) == 0;
}

// Runs change on the store's keys under the lock; writes them back when it
// answers true. false when the store could not be read or written.
bool update_store(const std::function<bool(Json::Value&)>& change) {
  const std::string path = bo::utils::registry_store_path();
  // Taken before the read and held past the write; otherwise a change saved by another process in
  // between would be lost.
  Store_Lock lock(path);
  Json::Value keys;
  const Store_State state = read_store(path, keys);
  if (state == Store_State::unreadable) return false;
  try {
    // A change that answers false leaves the file as it was, even if damaged. A damaged store
    // arrives here with no keys, so setting or deleting finds nothing and declines; creating a key
    // is what replaces it.
    if (!change(keys)) return false;
    return write_store(path, keys, state == Store_State::damaged);
  } catch (const std::exception& e) {
    bo_log(bo::common::LM_ERROR, "RegEdit::update: %s not written: %s\n", path.c_str(), e.what());
    return false;
  }
}

// The state is dropped on purpose of simplicity for readers: a missing, damaged or unreadable
// store looks like one without keys.
Json::Value read_keys() {
  const std::string path = bo::utils::registry_store_path();
  Store_Lock lock(path);
  Json::Value keys;
  read_store(path, keys);
  return keys;
}

// The value record of name under key; null when the key or value is missing.
Json::Value find_value(const std::string& key, const std::wstring& name) {
  const Json::Value keys = read_keys();
  const std::string key_member = find_member(keys, key);
  if (key_member.empty()) return Json::Value();
  const Json::Value& values = keys[key_member];
  const std::string value_name = bo::common::to_utf8_string(name);
  // Without this test a name that cannot be converted would read the key's default value, whose
  // name is empty.
  if (value_name.empty() && !name.empty()) return Json::Value();
  if (!has_member(values, value_name)) return Json::Value();
  return values[find_member(values, value_name)];
}

bool set_value(const std::string& key, const std::wstring& name, const Json::Value& record) {
  const std::string value_name = bo::common::to_utf8_string(name);
  if (value_name.empty() && !name.empty()) return false;
  return update_store([&](Json::Value& keys) {
    const std::string key_member = find_member(keys, key);
    if (key_member.empty()) return false;  // deleted since it was opened
    Json::Value& values = keys[key_member];
    if (!values.isObject()) return false;  // a key that holds no values
    // Keeps the spelling already stored: writing "volume" over "Volume" updates that member
    // instead of adding a second one. The whole record is replaced, so the type may change too.
    std::string member =
        has_member(values, value_name) ? find_member(values, value_name) : value_name;
    values[member] = record;
    return true;
  });
}

// A value record of that type ("type" may be anything in a file edited by
// hand).
bool of_type(const Json::Value& record, const char* type) {
  // The order matters: jsoncpp throws when a non-object is indexed by name or when asString meets
  // an object or array. The null record of a missing value stops at the first test.
  return record.isObject() && record[k_type].isString() && record[k_type].asString() == type;
}

// wchar_t holds a whole code point here, and one above 0xFFFF takes a surrogate pair in UTF-16.
// "a" followed by U+1F600 is 1 + 2 units, so 6 bytes.
std::size_t utf16_bytes(const std::wstring& text) {
  std::size_t units = 0;
  for (wchar_t c : text) units += static_cast<unsigned>(c) > 0xFFFF ? 2 : 1;
  return units * 2;
}

}  // namespace

RegEdit::RegEdit(HKEY root, const std::wstring& sub_key) : RegEdit(root, sub_key, false) {}

RegEdit::RegEdit(HKEY root, const std::wstring& sub_key, bool create)
    : root_(root), sub_key_(sub_key) {
  const std::string key = key_name(root, sub_key);
  // open_ keeps its initial false, so later operations on this object fail without touching the
  // store.
  if (key.empty()) return;
  if (!create) {
    const Json::Value keys = read_keys();
    bo::utils::remove_stale_temporaries(bo::utils::registry_store_path());
    // A root counts as open even without an entry in the file; other keys need one.
    open_ = key.find('\\') == std::string::npos || has_member(keys, key);
    return;
  }
  open_ = update_store([&](Json::Value& keys) {
    // Every missing parent is created with the key.
    size_t pos = key.find('\\');
    // For "HKEY_CURRENT_USER\Software\Aro" the first parent is the bare root, which is skipped,
    // and the second is "HKEY_CURRENT_USER\Software", which is added when missing. The full key
    // follows after the loop.
    while (pos != std::string::npos) {
      const std::string parent = key.substr(0, pos);
      if (parent.find('\\') != std::string::npos && !has_member(keys, parent)) {
        keys[parent] = Json::Value(Json::objectValue);
      }
      pos = key.find('\\', pos + 1);
    }
    if (!has_member(keys, key)) keys[key] = Json::Value(Json::objectValue);
    // True even when the key was already there, so open_ also tells that the store could be
    // written.
    return true;
  });
}

RegEdit::~RegEdit() = default;

bool RegEdit::read_dword(const std::wstring& name, int* out) {
  if (!open_) return false;
  const Json::Value record = find_value(key_name(root_, sub_key_), name);
  // isUInt turns down negative numbers, fractions and values above 4294967295, so asUInt cannot
  // throw.
  if (!of_type(record, k_dword) || !record[k_data].isUInt()) return false;
  // Undoes the cast in write_dword: 4294967295 comes back as -1. A null out merely tests for the
  // value.
  if (out) *out = static_cast<int>(record[k_data].asUInt());
  return true;
}

bool RegEdit::write_dword(const std::wstring& name, int value) {
  if (!open_) return false;
  Json::Value record(Json::objectValue);
  record[k_type] = k_dword;
  // Stored unsigned, -1 as 4294967295; a negative number in the file would fail the isUInt test in
  // read_dword.
  record[k_data] = static_cast<Json::UInt>(static_cast<uint32_t>(value));
  return set_value(key_name(root_, sub_key_), name, record);
}

bool RegEdit::read_string(const std::wstring& name, std::wstring& out) {
  if (!open_) return false;
  const Json::Value record = find_value(key_name(root_, sub_key_), name);
  if (!of_type(record, k_sz) || !record[k_data].isString()) return false;
  const std::string utf8 = record[k_data].asString();
  std::wstring text = bo::common::to_wide(utf8);
  if (text.empty() && !utf8.empty()) return false;
  if (utf16_bytes(text) > k_max_string_bytes) return false;
  // Assigned after the last test, so a failed read leaves the caller's text untouched.
  out = std::move(text);
  return true;
}

bool RegEdit::write_string(const std::wstring& name, const std::wstring& text) {
  if (!open_) return false;
  const std::string utf8 = bo::common::to_utf8_string(text);
  if (utf8.empty() && !text.empty()) return false;
  Json::Value record(Json::objectValue);
  record[k_type] = k_sz;
  record[k_data] = utf8;
  return set_value(key_name(root_, sub_key_), name, record);
}

int RegEdit::delete_value(const std::wstring& name) {
  if (!open_) return EBADF;
  const std::string key = key_name(root_, sub_key_);
  const std::string value_name = bo::common::to_utf8_string(name);
  // update_store answers false both when the change declines and when the write fails; this flag
  // separates ENOENT from EIO.
  bool found = false;
  const bool written = update_store([&](Json::Value& keys) {
    const std::string key_member = find_member(keys, key);
    if (key_member.empty() || !has_member(keys[key_member], value_name)) return false;
    found = true;
    keys[key_member].removeMember(find_member(keys[key_member], value_name));
    return true;
  });
  if (!found) return ENOENT;
  return written ? 0 : EIO;
}

// Objects still open on a deleted key keep open_ true, but their reads and writes fail because the
// key is looked up each time.
bool RegEdit::delete_key_tree(HKEY root, const std::wstring& sub_key) {
  const std::string key = key_name(root, sub_key);
  // A root itself is never deleted.
  if (key.empty() || key.find('\\') == std::string::npos) return false;
  // The closing "\" limits the match to real sub-keys: deleting "Software\Aro" takes
  // "Software\Aro\Users" but spares "Software\AroTools".
  const std::string prefix = fold(key) + "\\";
  return update_store([&](Json::Value& keys) {
    if (!has_member(keys, key)) return false;
    // getMemberNames returns a separate list, so members can be removed while it is walked.
    for (const std::string& member : keys.getMemberNames()) {
      const std::string folded = fold(member);
      if (folded == fold(key) || folded.rfind(prefix, 0) == 0) keys.removeMember(member);
    }
    return true;
  });
}

namespace bo::utils {

bool delete_registry_tree(HKEY root, const std::wstring& sub_key) {
  return RegEdit::delete_key_tree(root, sub_key);
}

std::string registry_store_path() { return path_join_utf8(config_folder_utf8(), "registry.json"); }

}  // namespace bo::utils
