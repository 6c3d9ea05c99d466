/*
 * Cuts and joins path texts without touching the disk; the wide-text functions that need
 * std::filesystem or UTF-8 convert first and turn an exception into their failure value.
 */
#include "common/gui_utils/path_text.h"

#include <filesystem>

#include "common/fs/path_utils.h"
#include "common/text/text_convert.h"

namespace bo::utils {

bool has_parent_path(const std::wstring& path) {
  try {
    const std::filesystem::path p(bo::common::to_utf8_string(path));
    const std::filesystem::path parent = p.parent_path();
    // "/a" has the parent "/", but "/" is its own parent and gives false.
    return !parent.empty() && parent != p;
  } catch (...) {
    return false;
  }
}

std::string path_append(const std::string& base, const std::wstring& part) {
  try {
    const std::string tail = bo::common::to_utf8_string(part);
    if (base.empty()) return tail;
    if (tail.empty()) return base;
    std::string out = base;
    // Both texts are non-empty here, as back and front require.
    if (out.back() != '/' && tail.front() != '/') out += '/';
    out += tail;
    return out;
  } catch (...) {
    return {};
  }
}

std::string file_extension(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

std::string split_at_last(const std::string& text, const std::string& set, bool after) {
  if (set.empty()) return {};
  const size_t at = text.find_last_of(set);
  if (at == std::string::npos) return {};
  // For "a/b/c" and the set "/", the results are "c" and "a/b/".
  return after ? text.substr(at + 1) : text.substr(0, at + 1);
}

bool split_path_w(const std::wstring& path, std::wstring& folder, std::wstring& name) {
  const size_t slash = path.rfind(L'/');
  if (slash == std::wstring::npos) return false;
  // folder must not be the same string as path, because name is still cut from path afterwards.
  folder = path.substr(0, slash + 1);
  name = path.substr(slash + 1);
  return true;
}

std::string path_file_name(const std::string& path) {
  std::string folder, name;
  return path_split(path, folder, name) ? name : path;
}

}  // namespace bo::utils
