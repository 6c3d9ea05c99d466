/*
 * Builds and checks local paths of effect files. isSafeComponent judges a text alone, before it is
 * joined to a folder, while staysUnder asks the file system and therefore needs a root that
 * exists. removeFileUnder relies on staysUnder before it unlinks.
 */
#include "services/gui/datacenter/effect_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "common/fs/directories.h"
#include "common/text/text_convert.h"

namespace fs = std::filesystem;

namespace effect_paths {

namespace {

constexpr unsigned kFolderMode = 0700;

std::string utf8(const std::wstring& path) { return bo::common::to_utf8_string(path); }

}  // namespace

bool isSafeComponent(const std::wstring& part) {
  if (part == L"." || part == L"..") return false;
  for (wchar_t c : part)
    if (c == L'/' || c == L'\\' || c == L'\0') return false;
  return true;
}

std::wstring folderOf(const std::wstring& root, const std::wstring& first,
                      const std::wstring& second) {
  std::wstring folder = root;
  if (folder.empty() || folder.back() != L'/') folder += L'/';
  // Empty parts are skipped: "/e" with "font" and no second part gives "/e/font/".
  for (const std::wstring* part : {&first, &second}) {
    if (part->empty()) continue;
    folder += *part;
    folder += L'/';
  }
  return folder;
}

bool staysUnder(const std::wstring& root, const std::wstring& path) {
  std::error_code ec;
  const fs::path base = fs::canonical(fs::path(utf8(root)), ec);
  if (ec) return false;
  // The weak form accepts a path whose last parts do not exist yet, as for a file about to be
  // downloaded.
  const fs::path target = fs::weakly_canonical(fs::path(utf8(path)), ec);
  if (ec) return false;
  auto b = base.begin();
  auto t = target.begin();
  // Compared by component, not by character, so "/e/ab" does not count as inside "/e/a".
  for (; b != base.end(); ++b, ++t)
    if (t == target.end() || *t != *b) return false;
  // Something must follow the root's last component (a trailing "/" gives
  // an empty one, which names the root itself).
  for (; t != target.end(); ++t)
    if (!t->empty()) return true;
  return false;
}

bool makeFolder(const std::wstring& folder) {
  return bo::utils::create_directories_w(folder, kFolderMode) == 0 || exists(folder);
}

bool exists(const std::wstring& path) {
  struct stat info;
  const std::string p = utf8(path);
  return !p.empty() && ::stat(p.c_str(), &info) == 0;
}

bool removeFileUnder(const std::wstring& root, const std::wstring& path) {
  if (path.empty() || path.back() == L'/' || !staysUnder(root, path)) return false;
  const std::string p = utf8(path);
  struct stat info;
  // lstat looks at a link itself, so a link to a folder is not taken for a folder and unlink
  // removes only the link.
  if (::lstat(p.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return false;
  return ::unlink(p.c_str()) == 0;
}

}  // namespace effect_paths
