/*
 * Builds and takes apart paths as plain text, without asking the file system, so a symbolic link
 * before ".." is not followed. One join template serves narrow and wide strings behind the public
 * joining functions. Only path_combine_w also normalizes; the other joins keep "." and ".." as
 * given.
 */
#include "common/fs/path_utils.h"

#include <climits>
#include <vector>

namespace bo::utils {
namespace {

template <class Str>
Str join(const Str& folder, const Str& name) {
  if (folder.empty()) return name;
  Str out = folder;
  if (out.back() != '/') out += '/';
  out += name;
  return out;
}

// Lexical clean-up: collapses repeated separators, drops "." parts and
// resolves ".." against the part before it (".." at the root stays at the
// root; leading ".." of a relative path are kept).
template <class Str>
Str normalize(const Str& path) {
  // For "/a/./b//../c/" the parts end as a and c, and the result is "/a/c/".
  const bool absolute = !path.empty() && path.front() == '/';
  const bool trailing = path.size() > 1 && path.back() == '/';
  std::vector<Str> parts;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t next = path.find('/', pos);
    if (next == Str::npos) next = path.size();
    Str part = path.substr(pos, next - pos);
    pos = next + 1;
    if (part.empty() || (part.size() == 1 && part[0] == '.')) continue;
    if (part.size() == 2 && part[0] == '.' && part[1] == '.') {
      if (!parts.empty() &&
          !(parts.back().size() == 2 && parts.back()[0] == '.' && parts.back()[1] == '.')) {
        parts.pop_back();
        continue;
      }
      // Nothing is left to step back over: at the root ".." is dropped, while a relative "../x"
      // keeps it.
      if (absolute) continue;
    }
    parts.push_back(std::move(part));
  }
  Str out;
  if (absolute) out += '/';
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '/';
    out += parts[i];
  }
  if (trailing && !parts.empty()) out += '/';
  // A path that cancels out, such as "a/..", becomes "." so that it does not look like the empty
  // text path_combine_w returns for an overlong result.
  if (out.empty() && !path.empty()) out += '.';
  return out;
}

}  // namespace

std::wstring path_join(const std::wstring& folder, const std::wstring& name) {
  return join(folder, name);
}

std::string path_join_utf8(const std::string& folder, const std::string& name) {
  return join(folder, name);
}

std::string path_join_w(const char* folder, const char* name) {
  return join(std::string(folder ? folder : ""), std::string(name ? name : ""));
}

std::wstring path_combine_w(const std::wstring& folder, const std::wstring& name) {
  std::wstring combined;
  if (!name.empty() && name.front() == L'/') {
    combined = name;
  } else {
    combined = join(folder, name);
  }
  if (combined.empty()) return combined;
  std::wstring out = normalize(combined);
  // PATH_MAX counts the closing NUL, so a text of that length is already too long.
  if (out.size() >= PATH_MAX) return std::wstring();
  return out;
}

std::string native_path(const std::string& path) {
  std::string out = path;
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  // The backslashes have been turned by now, hence "//?/". The prefix goes before the drive test,
  // so "\\?\C:\a" ends as "/a".
  if (out.rfind("//?/", 0) == 0) out.erase(0, 4);
  const bool drive = out.size() >= 2 && out[1] == ':' &&
                     ((out[0] >= 'A' && out[0] <= 'Z') || (out[0] >= 'a' && out[0] <= 'z'));
  if (drive) {
    out.erase(0, 2);
    // A drive-relative "C:a" becomes "/a" and a bare "C:" becomes "/".
    if (out.empty() || out[0] != '/') out = std::string(1, '/') + out;
  }
  return out;
}

bool path_split(const std::string& path, std::string& folder_out, std::string& name_out) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return false;
  folder_out = path.substr(0, slash + 1);
  name_out = path.substr(slash + 1);
  return true;
}

std::string path_folder(const std::string& path) {
  std::string folder;
  std::string name;
  if (!path_split(path, folder, name)) return std::string();
  return folder;
}

}  // namespace bo::utils
